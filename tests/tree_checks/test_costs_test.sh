#!/usr/bin/env bash
# scripts/check-test-costs passes a tree whose costs file names only its
# tests, and names each planted fault: a row of a test there is not, a row
# twice, a line that is no row, a bound past the run's; where a test program
# is not built it cannot tell, says so and exits 77, or fails under CI.
# Against what a run measured (ctest's cost data before and after it), it
# passes rows near the run's times, at the run's pace however slow the run
# was, and names a stale row and a test past 30 s without a row; with no
# cost data it cannot judge, and fails under CI. Its writing of the rows
# from a run gives rows it then passes. cmake/test-bounds.cmake gives a
# test of more than 30 s six times its cost, never past the run's 300 s.
# Each tree is a small CMake project of its own, listed by ctest. The check
# runs outside CI (CI unset) but where a case sets CHECK_CI.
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
  CI=${CHECK_CI-} python3 "$root/scripts/check-test-costs" "$work/$1/costs.txt" "$work/$1/build" 300 >"$work/out" 2>&1 ||
    status=$?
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
grep -qxF "check-test-costs: cannot judge: which rows name tests is unknown: these test programs are not built: some_test" \
  "$work/out" || say "the program not built is not named: $(cat "$work/out")"
CHECK_CI=true check partial "Planted.NoSuchTestQz7 1 40.0"$'\n'
[ "$status" = 1 ] || say "under CI, a tree with a program not built exited $status: $(cat "$work/out")"
grep -qxF "check-test-costs: cannot judge, which fails under CI: which rows name tests is unknown: these test programs are not built: some_test" \
  "$work/out" || say "under CI, the program not built is not named: $(cat "$work/out")"

# 4b. Against a run's times. measure NAME BEFORE AFTER COSTS: the check of
#     costs file COSTS against ctest's cost data BEFORE and AFTER the run.
measure() {
  mkdir -p "$work/$1"
  printf '%s' "$2" >"$work/$1/before.txt"
  [ -z "$3" ] || printf '%s' "$3" >"$work/$1/after.txt"
  printf '%s' "$4" >"$work/$1/costs.txt"
  status=0
  CI=${CHECK_CI-} python3 "$root/scripts/check-test-costs" --measured "$work/$1/before.txt" "$work/$1/after.txt" \
    "$work/$1/costs.txt" >"$work/out" 2>&1 || status=$?
}
rows=$'M.Heavy 1 60.0\nM.Mid 1 20.0\nM.Small 1 5.0\n'
# The cost data before the run is the costs file (a fresh build folder) and
# ctest averages each test's runs: a run of 66 s after a row of 60 s leaves
# 63 s over 2 runs. M.Quick took 1 s, its first run.
near=$'M.Heavy 2 63.0\nM.Mid 2 21.0\nM.Small 2 5.5\nM.Quick 1 1.0\n---\n'
measure near "$rows" "$near" "$rows"
[ "$status" = 0 ] || say "rows near the run's times exited $status: $(cat "$work/out")"
grep -qxF "the run's pace: its tests took 1.10 times their rows (the median of 3)" "$work/out" ||
  say "no pace of the run: $(cat "$work/out")"
# A run two and a half times as slow throughout judges no row by that alone.
slow=$'M.Heavy 2 105.0\nM.Mid 2 35.0\nM.Small 2 8.75\nM.Quick 1 2.5\n'
measure slow "$rows" "$slow" "$rows"
[ "$status" = 0 ] || say "a slow run exited $status: $(cat "$work/out")"
# A planted stale row (M.Mid took 60 s, 50 s at the run's pace, against its 20 s),
# and a test past 30 s without a row (M.New): each named, and it fails.
stale=$'M.Heavy 2 63.0\nM.Mid 2 40.0\nM.Small 2 5.5\nM.Quick 1 1.0\nM.New 1 45.0\n'
measure stale "$rows" "$stale" "$rows"
[ "$status" = 1 ] || say "a stale row and a heavy test without one exited $status: $(cat "$work/out")"
for want in "check-test-costs: $work/stale/costs.txt:2: M.Mid's row says 20 s, and the run took 60.0 s (50.0 s at the rows' pace): beyond half or twice of that" \
  "check-test-costs: M.New took 45.0 s (37.5 s at the rows' pace), past 30 s, and has no row in $work/stale/costs.txt"; do
  grep -qxF -- "$want" "$work/out" || say "not named: $want; got: $(cat "$work/out")"
done
grep -q "near what the run measured" "$work/out" && say "a failed check printed its closing line"
# A row far from a time that is within 10 s of it is no fault (M.Small: 5 s
# against 12 s), nor is a test that did not pass in the run (no run more).
measure loose "$rows" $'M.Heavy 2 63.0\nM.Mid 2 21.0\nM.Small 2 8.5\n' "$rows"
[ "$status" = 0 ] || say "a row within 10 s of its time exited $status: $(cat "$work/out")"
# No cost data left by a run: it cannot judge, says so, and fails under CI.
measure missing "$rows" "" "$rows"
[ "$status" = 77 ] || say "no cost data exited $status: $(cat "$work/out")"
grep -qxF "check-test-costs: cannot judge: no cost data at $work/missing/after.txt: no run of ctest left it" \
  "$work/out" || say "no cost data is not told: $(cat "$work/out")"
CHECK_CI=true measure missing "$rows" "" "$rows"
[ "$status" = 1 ] || say "under CI, no cost data exited $status: $(cat "$work/out")"
grep -qxF "check-test-costs: cannot judge, which fails under CI: no cost data at $work/missing/after.txt: no run of ctest left it" \
  "$work/out" || say "under CI, no cost data is not told: $(cat "$work/out")"
# The rows written from the stale run: the run's times of the tests past
# 3 s, heaviest first, and the rows of tests it did not time as they were;
# the check then passes them against that run.
measure written "$rows" "$stale" $'M.Gone 1 7.0\n'"$rows"
python3 "$root/scripts/check-test-costs" --write "$work/written/before.txt" "$work/written/after.txt" \
  "$work/written/costs.txt" >"$work/out" 2>&1 || say "the rows could not be written: $(cat "$work/out")"
[ "$(cat "$work/written/costs.txt")" = $'M.Heavy 1 66.0\nM.Mid 1 60.0\nM.New 1 45.0\nM.Gone 1 7.0\nM.Small 1 6.0' ] ||
  say "written rows: $(cat "$work/written/costs.txt")"
python3 "$root/scripts/check-test-costs" --measured "$work/written/before.txt" "$work/written/after.txt" \
  "$work/written/costs.txt" >"$work/out" 2>&1 || say "the written rows do not pass: $(cat "$work/out")"

# 5. The bounds cmake/test-bounds.cmake declares: six times the cost of a
#    test past 30 s (its whole seconds and one), at most the run's 300 s;
#    none for the others. The tests are added as gtest_discover_tests adds
#    them, by a file ctest includes before the bounds.
mkdir -p "$work/bounds/src/cmake" "$work/bounds/src/tests"
cp "$root/cmake/test-bounds.cmake" "$work/bounds/src/cmake/"
printf 'Heavy.Long 1 40.5\nHeavy.Longest 1 150.0\nHeavy.Edge 1 30.0\nLight.Short 1 29.9\n' \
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
want=$'Heavy.Long 246\nHeavy.Longest 300\nHeavy.Edge 186\nLight.Short -'
[ "$got" = "$want" ] || say "declared bounds: $got"

[ "$fail" = 0 ] || exit 1
echo "the costs check passes a clean tree and names each planted row and bound"
