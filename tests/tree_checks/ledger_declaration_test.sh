#!/usr/bin/env bash
# Every row of the registration ledger declares what its command prints or
# writes of its reply, or the tree does not compile: the declaration
# (ledger::HandsOver) has no default, so a row that leaves it out fails for
# want of it (exit 1 of compile), as does one whose text is not "nothing"
# or that declares a member without its noun, where a row that gives its
# members, or "nothing", and the ledger itself compile.
# ledger_declaration_test.sh ROOT COMPILER
set -uo pipefail
root=$1 cxx=$2
. "$root/tests/tree_checks/expect.sh"
fail=0
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
compile() {
  printf '#include "client/registration_ledger.h"\nusing namespace morvelin::client::ledger;\nconst LedgerRow rows[] = {\n%s\n};\nint main() { return rows[0].hidden; }\n' \
    "$1" >"$scratch/rows.cpp"
  local out
  out=$("$cxx" -std=c++23 -fsyntax-only -I"$root/src" "$scratch/rows.cpp" 2>&1) && return 0
  grep -q 'HandsOver' <<<"$out" && return 1
  echo "$out"
  return 2
}
expect "a row that declares what it hands over" 0 "" compile '{"get-thing", "", "", "get-thing", "", kShown, kNode, {{"token", Form::UidToken, "token"}}},'
expect "a row that declares a member without its noun" 1 "" compile '{"get-thing", "", "", "get-thing", "", kShown, kNode, {{"token", Form::UidToken, ""}}},'
expect "a row that declares a word other than nothing" 1 "" compile '{"get-thing", "", "", "get-thing", "", kShown, kNode, "token"},'
expect "a row that declares nothing handed over" 0 "" compile '{"list-things", "", "", "list-things", "", kShown, kNode, "nothing"},'
expect "the ledger" 0 "" compile '#include "client/registration_ledger.inc"'
expect "a row without a declaration" 1 "" compile '{"get-thing", "", "", "get-thing", "", kShown, kNode},'
expect "a row without a declaration among others" 1 "" compile \
  '{"list-things", "", "", "list-things", "", kShown, kNode, "nothing"}, {"get-thing", "", "", "get-thing", "", kHidden, kNode},'
[ "$fail" = 0 ] || exit 1
echo "every row of the registration ledger declares what its reply hands over, or the tree does not compile"
