#!/usr/bin/env bash
# A json::View refers to the value it was made from, so a view of a
# temporary does not compile: it would outlive what it reads (the value
# dies at the end of the line that made the view). Here: a view of a value
# that outlives it compiles; a view of an Any made in place, of one moved
# from and of the result of a call do not, for the deleted overload
# (exit 1 of compile).
# view_of_temporary_test.sh ROOT COMPILER
set -uo pipefail
root=$1 cxx=$2
. "$root/tests/tree_checks/expect.sh"
fail=0
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
compile() {
  printf '#include "core/json_view.h"\n#include <string>\n#include <utility>\nusing namespace morvelin;\n%s\nint main() { return 0; }\n' \
    "$1" >"$scratch/view.cpp"
  local out
  out=$("$cxx" -std=c++23 -fsyntax-only -I"$root/src" "$scratch/view.cpp" 2>&1) && return 0
  grep -q 'deleted' <<<"$out" && return 1
  echo "$out"
  return 2
}
expect "a view of a value that outlives it" 0 "" compile \
  'bool f(const Any& a) { const json::View v = json::View::Of(a); return v.IsNull(); }'
expect "a view of an Any made in place" 1 "" compile \
  'bool f() { const json::View v = json::View::Of(Any::Of(std::string("x"))); return v.IsNull(); }'
expect "a view of an Any moved from" 1 "" compile \
  'bool f(Any a) { const json::View v = json::View::Of(std::move(a)); return v.IsNull(); }'
expect "a view of what a call returns" 1 "" compile \
  'Any make(); bool f() { return json::View::Of(make()).IsNull(); }'
[ "$fail" = 0 ] || exit 1
echo "a view of a temporary value does not compile"
