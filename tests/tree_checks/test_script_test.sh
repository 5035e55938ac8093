#!/usr/bin/env bash
# scripts/test runs the fuzz step whatever the tests found, then fails
# naming each step that failed: run against a root whose build, test run
# and fuzz steps are stand-ins that pass or fail as a row asks.
#   test_script_test.sh <repository root>
set -euo pipefail
root=${1:?repository root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

stub=$work/root
mkdir -p "$stub/scripts" "$stub/tests"
cp "$root/scripts/test" "$stub/scripts/"
: >"$stub/tests/ctest-costs.txt"
: >"$stub/scripts/test-accounts"
printf '#!/bin/sh\nexit 0\n' >"$stub/scripts/build"
# The test run says what it left, as scripts/untouched-home does.
printf '#!/bin/sh\n[ "$TESTS" = 0 ] || echo "untouched-home: the run left new entries at the top of /tmp:"\nexit "$TESTS"\n' \
  >"$stub/scripts/untouched-home"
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
tests_failed="the tests failed or left files behind (exit 1; untouched-home names above what was left)"
row 0 0 0 0 "the fuzz targets ran"
row 1 0 0 1 "untouched-home: the run left new entries at the top of /tmp:" "the fuzz targets ran" "$tests_failed"
row 1 0 3 1 "the fuzz targets ran" "$tests_failed" "the fuzz step failed (exit 3)"
row 0 0 3 1 "the fuzz targets ran" "the fuzz step failed (exit 3)"
row 1 1 0 1 "the fuzz targets' build failed" "$tests_failed" "the fuzz step failed (exit 1)"

[ "$fail" = 0 ] && echo "scripts/test runs the fuzz step whatever the tests found and names each failed step"
exit "$fail"
