#!/usr/bin/env bash
# Every temporary the program writes beside another file is named by an
# fsutil::OutputFile::Naming (the file-access check sends every other road
# through infra/fsutil), and a naming whose tail lacks the program's mark
# ("morvelin-tmp-" before its six random letters) does not compile: the
# compiler judges each naming by what it is, not by the name of the
# function around it. Here: a marked naming compiles; an unmarked one and
# one with the mark away from the random part do not, for want of the mark
# (exit 1 of compile); nor does one made at run time, whose text no compiler
# can judge (exit 2).
# temporary_mark_test.sh ROOT COMPILER
set -uo pipefail
root=$1 cxx=$2
. "$root/tests/tree_checks/expect.sh"
fail=0
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
compile() {
  printf '#include "infra/fsutil/output_file.h"\n#include <string>\nnamespace f = morvelin::fsutil;\n%s\nint main() { return 0; }\n' \
    "$1" >"$scratch/naming.cpp"
  local out
  out=$("$cxx" -std=c++23 -fsyntax-only -I"$root/src" "$scratch/naming.cpp" 2>&1) && return 0
  grep -q 'unmarkedTemporaryName' <<<"$out" && return 1
  echo "$out"
  return 2
}
expect "a marked naming" 0 "" compile 'constexpr f::OutputFile::Naming n{".", ".part.morvelin-tmp-XXXXXX"};'
expect "a marked naming without the name" 0 "" compile 'constexpr f::OutputFile::Naming n{"a-", "morvelin-tmp-XXXXXX.tmp", true};'
expect "an unmarked naming" 1 "" compile 'constexpr f::OutputFile::Naming n{".", ".tmp-XXXXXX"};'
expect "an unmarked naming passed to a call" 1 "" compile \
  'bool t(const std::string& s) { return f::OutputFile::IsTemporaryName(s, {"", ".tmp.XXXXXX"}); }'
expect "the mark away from the random part" 1 "" compile \
  'constexpr f::OutputFile::Naming n{".morvelin-tmp-", ".XXXXXX"};'
expect "a naming made at run time" 2 "" compile \
  'f::OutputFile::Naming m(const std::string& s) { return f::OutputFile::Naming{".", std::string_view(s)}; }'
[ "$fail" = 0 ] || exit 1
echo "every temporary's naming carries the program's mark, or the tree does not compile"
