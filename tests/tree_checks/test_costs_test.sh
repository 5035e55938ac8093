#!/usr/bin/env bash
# scripts/check-test-costs passes a tree whose costs file names only its
# tests, and names each planted fault: a row of a test there is not, a row
# twice, a line that is no row, a bound past the run's; where a test program
# is not built it cannot tell and exits 77. cmake/test-bounds.cmake gives a
# test of more than 30 s three times its cost, never past the run's 300 s.
# Each tree is a small CMake project of its own, listed by ctest.
#   test_costs_test.sh <repository root>
set -euo pipefail
root=${1:?repository root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
say() {
  echo "FAILED: $*" >&2
  fail=1
}

# tree NAME CMAKE-LINES: a configured project in $work/NAME/build whose
# tests the lines add (their commands never run here).
tree() {
  mkdir -p "$work/$1/src"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(costs NONE)\nenable_testing()\n%s\n' "$2" \
    >"$work/$1/src/CMakeLists.txt"
  cmake -S "$work/$1/src" -B "$work/$1/build" >/dev/null
}
# check NAME COSTS-TEXT: runs the check on tree NAME with a costs file of
# that text; its output in $work/out, its status in $status.
check() {
  printf '%s' "$2" >"$work/$1/costs.txt"
  status=0
  python3 "$root/scripts/check-test-costs" "$work/$1/costs.txt" "$work/$1/build" 300 >"$work/out" 2>&1 || status=$?
}

tree plain 'add_test(NAME A.One COMMAND true)
add_test(NAME A.Two COMMAND true)
add_test(NAME Sub/B.Three/0 COMMAND true)
set_tests_properties(A.Two PROPERTIES TIMEOUT 300)'
rows=$'A.One 1 40.5\nSub/B.Three/0 1 3.0\n'

# 1. Every row names a test, no bound past the run's: it passes, closing
#    with its line, and leaves nothing in the build folder.
before=$(cd "$work/plain/build" && find . | sort)
check plain "$rows"
[ "$status" = 0 ] || say "a clean tree exited $status: $(cat "$work/out")"
[ "$(tail -n 1 "$work/out")" = "every row of the costs file names a test, and no test's bound is past the run's" ] ||
  say "no closing line: $(cat "$work/out")"
[ "$(cd "$work/plain/build" && find . | sort)" = "$before" ] || say "the check wrote in the build folder"

# 2. A planted row of a test there is not, one row twice, a line that is
#    no row: each is named with its line, and the check fails.
check plain "${rows}Planted.NoSuchTestQz7 1 40.0"$'\nA.One 1 2.0\nA.Two one 3.0\n'
[ "$status" = 1 ] || say "planted rows exited $status: $(cat "$work/out")"
for want in "check-test-costs: $work/plain/costs.txt:3: Planted.NoSuchTestQz7 is no test of this tree" \
  "check-test-costs: $work/plain/costs.txt:4: A.One has a row already" \
  "check-test-costs: $work/plain/costs.txt:5: not a row of a name, its runs and its seconds: 'A.Two one 3.0'"; do
  grep -qxF -- "$want" "$work/out" || say "not named: $want; got: $(cat "$work/out")"
done
grep -q "names a test" "$work/out" && say "a failed check printed its closing line"

# 3. A test whose bound is past the run's is named.
tree long 'add_test(NAME A.One COMMAND true)
add_test(NAME A.Long COMMAND true)
set_tests_properties(A.Long PROPERTIES TIMEOUT 960)'
check long 'A.One 1 40.5'$'\n'
[ "$status" = 1 ] || say "a bound past the run's exited $status: $(cat "$work/out")"
grep -qxF "check-test-costs: A.Long: a bound of 960 s, past the run's 300 s" "$work/out" ||
  say "the long bound is not named: $(cat "$work/out")"

# 4. A test program not built (gtest_discover_tests leaves a test of that
#    name in its place): the check cannot tell, says so and exits 77; a
#    bound past the run's is still named.
tree partial 'add_test(NAME A.One COMMAND true)
add_test(NAME some_test_NOT_BUILT COMMAND some_test_NOT_BUILT)'
check partial "Planted.NoSuchTestQz7 1 40.0"$'\n'
[ "$status" = 77 ] || say "a tree with a program not built exited $status: $(cat "$work/out")"
grep -qxF "check-test-costs: cannot tell which rows name tests: these test programs are not built: some_test" \
  "$work/out" || say "the program not built is not named: $(cat "$work/out")"

# 5. The bounds cmake/test-bounds.cmake declares: three times the cost of a
#    test past 30 s (its whole seconds and one), at most the run's 300 s;
#    none for the others. The tests are added as gtest_discover_tests adds
#    them, by a file ctest includes before the bounds.
mkdir -p "$work/bounds/src/cmake" "$work/bounds/src/tests"
cp "$root/cmake/test-bounds.cmake" "$work/bounds/src/cmake/"
printf 'Heavy.Long 1 95.5\nHeavy.Longest 1 150.0\nHeavy.Edge 1 30.0\nLight.Short 1 29.9\n' \
  >"$work/bounds/src/tests/ctest-costs.txt"
printf 'foreach(t Heavy.Long Heavy.Longest Heavy.Edge Light.Short)\n  add_test(${t} true)\nendforeach()\n' \
  >"$work/bounds/src/discovered.cmake"
tree bounds 'set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_SOURCE_DIR}/discovered.cmake
  ${CMAKE_SOURCE_DIR}/cmake/test-bounds.cmake)'
got=$(cd "$work" && ctest --test-dir "$work/bounds/build" --show-only=json-v1 | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    p = {x["name"]: x["value"] for x in t.get("properties", [])}
    print(t["name"], "%g" % p["TIMEOUT"] if "TIMEOUT" in p else "-")')
want=$'Heavy.Long 288\nHeavy.Longest 300\nHeavy.Edge 93\nLight.Short -'
[ "$got" = "$want" ] || say "declared bounds: $got"

[ "$fail" = 0 ] || exit 1
echo "the costs check passes a clean tree and names each planted row and bound"
