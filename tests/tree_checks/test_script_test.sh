#!/usr/bin/env bash
# scripts/test runs the fuzz step whatever the tests found, then fails
# naming each step that failed, and tells apart a test run that could not
# start or ran no test, tests that failed (named) and files left behind: run
# against a root whose build, test run and fuzz steps are stand-ins that
# pass or fail as a row asks.
#   test_script_test.sh <repository root>
set -euo pipefail
root=${1:?repository root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset MORVELIN_TEST_COSTS
fail=0

stub=$work/root
mkdir -p "$stub/scripts" "$stub/tests"
cp "$root/scripts/test" "$root/scripts/ctest_verdict.py" "$root/scripts/check-test-costs" "$stub/scripts/"
: >"$stub/tests/ctest-costs.txt"
: >"$stub/scripts/test-accounts"
printf '#!/bin/sh\nexit 0\n' >"$stub/scripts/build"
# The test run, as scripts/untouched-home running ctest does: TESTS says
# what happens. pass: 2 tests pass; fail: one of 3 fails; left: 2 pass and
# a file is left; heavy: 2 pass, one of them past 30 s, which has no row;
# none: ctest finds no test; nostart: ctest cannot start. A run that ran
# tests leaves ctest's cost data of those that passed.
cat >"$stub/scripts/untouched-home" <<'STUB'
#!/bin/bash
junit= dir=
while [ $# -gt 0 ]; do
  [ "$1" = --output-junit ] && junit=$2
  [ "$1" = --test-dir ] && dir=$2
  shift
done
# timed NAME=SECONDS...: ctest's cost data after a run that timed these
# tests so, each one run more than before.
timed() {
  local data="$dir/Testing/Temporary/CTestCostData.txt" t runs out=
  for t in "$@"; do
    runs=$(awk -v n="${t%=*}" '$1 == n { print $2 }' "$data")
    out+="${t%=*} $((${runs:-0} + 1)) ${t#*=}"$'\n'
  done
  printf '%s' "$out" >"$data"
}

cases() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="x" tests="%s" failures="%s">\n' "$1" "$2"
  shift 2
  printf '%s\n' "$@"
  echo '</testsuite>'
}
passed() { echo "<testcase name=\"$1\" classname=\"$1\" time=\"0.1\" status=\"run\"/>"; }
failed() { echo "<testcase name=\"$1\" classname=\"$1\" time=\"0.1\" status=\"fail\"><failure message=\"Failed\"/></testcase>"; }
case $TESTS in
pass) cases 2 0 "$(passed A.One)" "$(passed A.Two)" >"$junit"; timed A.One=0.1 A.Two=0.1; exit 0 ;;
fail) cases 3 1 "$(passed A.One)" "$(failed A.Two)" "$(passed A.Three)" >"$junit"; timed A.One=0.1 A.Three=0.1; exit 8 ;;
heavy)
  cases 2 0 "$(passed A.One)" "$(passed A.Heavy)" >"$junit"
  timed A.One=0.1 A.Heavy=45.0
  exit 0 ;;
left)
  cases 2 0 "$(passed A.One)" "$(passed A.Two)" >"$junit"
  timed A.One=0.1 A.Two=0.1
  echo "untouched-home: the run left new entries at the top of /tmp:" >&2
  echo "  leftover" >&2
  echo "untouched-home: the run left new entries at the top of /tmp:" >>"$MORVELIN_UNTOUCHED_REPORT"
  exit 1 ;;
none) echo "No tests were found!!!"; cases 0 0 >"$junit"; exit 0 ;;
nostart) echo 'Failed to change working directory to "/nowhere/build" : No such file or directory' >&2; exit 1 ;;
esac
STUB
cat >"$stub/scripts/fuzz" <<'STUB'
#!/bin/sh
if [ "$1" = --build ]; then exit "$FUZZ_BUILD"; fi
echo "the fuzz targets ran"
exit "$FUZZ"
STUB
chmod +x "$stub/scripts/"*

# row TESTS FUZZ_BUILD FUZZ STATUS LINES...: the exit status and the lines
# the run prints (each whole) of its closing part.
row() {
  local tests=$1 fuzz_build=$2 fuzz=$3 want=$4 got=0 out line
  shift 4
  out=$(TESTS=$tests FUZZ_BUILD=$fuzz_build FUZZ=$fuzz MORVELIN_BUILD_DIR=$work/build bash "$stub/scripts/test" 2>&1) ||
    got=$?
  if [ "$got" != "$want" ]; then
    echo "FAILED: tests $tests, fuzz build $fuzz_build, fuzz $fuzz: exit $got, want $want:" >&2
    echo "$out" >&2
    fail=1
  fi
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$out" && continue
    echo "FAILED: tests $tests, fuzz build $fuzz_build, fuzz $fuzz: no line '$line' in:" >&2
    echo "$out" >&2
    fail=1
  done
}
row pass 0 0 0 "the fuzz targets ran" "tests: 2 passed, 0 failed"
row fail 0 0 1 "the tests failed: 1 of 3 failed: A.Two" "the fuzz targets ran" "tests: 2 passed, 1 failed"
row left 0 0 1 "untouched-home: the run left new entries at the top of /tmp:" "the fuzz targets ran" \
  "the tests left files behind: untouched-home: the run left new entries at the top of /tmp:" "tests: 2 passed, 0 failed"
row none 0 0 1 "the tests did not run: ctest ran no test: No tests were found!!!" "the fuzz targets ran"
row nostart 0 0 1 "the fuzz targets ran" \
  'the tests did not run: ctest could not start or ended without its report (exit 1): Failed to change working directory to "/nowhere/build" : No such file or directory'
row heavy 0 0 0 "the fuzz targets ran" "tests: 2 passed, 0 failed" \
  "check-test-costs: A.Heavy took 45.0 s (45.0 s at the rows' pace), past 30 s, and has no row in $stub/tests/ctest-costs.txt" \
  "the tests' costs file is not what the run measured (exit 1): told, not failed (MORVELIN_TEST_COSTS=strict fails it)"
MORVELIN_TEST_COSTS=strict row heavy 0 0 1 "the fuzz targets ran" "tests: 2 passed, 0 failed" \
  "check-test-costs: A.Heavy took 45.0 s (45.0 s at the rows' pace), past 30 s, and has no row in $stub/tests/ctest-costs.txt" \
  "the tests' costs file is not what the run measured (exit 1)"
row fail 0 3 1 "the fuzz targets ran" "the tests failed: 1 of 3 failed: A.Two" "the fuzz step failed (exit 3)"
row pass 0 3 1 "the fuzz targets ran" "the fuzz step failed (exit 3)" "tests: 2 passed, 0 failed"
row left 1 0 1 "the fuzz targets' build failed" \
  "the tests left files behind: untouched-home: the run left new entries at the top of /tmp:" "the fuzz step failed (exit 1)"
# The last line is the count of the tests, where any ran.
out=$(TESTS=pass FUZZ_BUILD=0 FUZZ=0 MORVELIN_BUILD_DIR=$work/build bash "$stub/scripts/test" 2>&1) || true
[ "$(tail -n 1 <<<"$out")" = "tests: 2 passed, 0 failed" ] || {
  echo "FAILED: the run does not end with the count of its tests:" >&2
  echo "$out" >&2
  fail=1
}

# A run whose tests pass and whose costs are as its rows passes.
row pass 0 0 0 "every test past 30 s has a row, and every row is near what the run measured"

[ "$fail" = 0 ] && echo "scripts/test runs the fuzz step whatever the tests found and names each failed step"
exit "$fail"
