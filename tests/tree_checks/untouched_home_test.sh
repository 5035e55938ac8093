#!/usr/bin/env bash
# scripts/untouched-home, which the test run goes through: the command runs
# with a HOME and a temporary folder of its own (TMPDIR, TEST_TMPDIR), a run
# that leaves nothing passes, and one that leaves a file in its temporary
# folder or a new entry at the top of /tmp fails, naming it; the command's
# own failure wins.
#   untouched_home_test.sh <repository root>
# The other tests of a parallel run may make entries at the top of /tmp and
# of TMPDIR meanwhile: the runs that must pass leave them out
# (MORVELIN_TEST_TMP_OTHERS), and those that must fail are only asked for
# the line that names what they left.
set -euo pipefail
root=${1:?repository root}
run=$root/scripts/untouched-home
fail=0

# expect NAME STATUS OUTPUT-LINE COMMAND...
. "$(dirname "$0")/expect.sh"

# The folders the command is given: fresh, apart, and not the caller's.
outer_tmp=${TMPDIR:-/tmp}
check='[ -d "$HOME" ] && [ -d "$TMPDIR" ] && [ "$TEST_TMPDIR" = "$TMPDIR" ] && [ "$HOME" != "$TMPDIR" ] &&
  [ "$TMPDIR" != "$0" ] && [ -z "$(ls -A "$TMPDIR")" ] && d=$(mktemp -d) && [ "${d%/*}" = "$TMPDIR" ] &&
  rm -rf "$d"'
MORVELIN_TEST_TMP_OTHERS='*' expect "a run that leaves nothing" 0 "" "$run" sh -c "$check" "$outer_tmp"

MORVELIN_TEST_TMP_OTHERS='*' expect "a file left in the temporary folder" 1 "  f left.pem" \
  "$run" sh -c 'mkdir "$TMPDIR/mine" && rmdir "$TMPDIR/mine" && touch "$TMPDIR/left.pem"'

probe=$(mktemp -u /tmp/mv-untouched-probe-XXXXXX)
expect "a new entry at the top of /tmp" 1 "  ${probe##*/}" "$run" mkdir "$probe"
[ -d "$probe" ] || {
  echo "FAILED: the probe $probe was not made" >&2
  fail=1
}
rmdir "$probe" 2>/dev/null || true
# Named among the others' entries, the same entry is not counted (the run
# may still fail on what other programs made meanwhile).
out=$(MORVELIN_TEST_TMP_OTHERS="tmp.* mv-untouched-probe-*" "$run" mkdir "$probe" 2>&1) || true
if grep -qxF -- "  ${probe##*/}" <<<"$out"; then
  echo "FAILED: an entry named in MORVELIN_TEST_TMP_OTHERS was counted:" >&2
  echo "$out" >&2
  fail=1
fi
rmdir "$probe" 2>/dev/null || true
# Nor is the temporary folder of another run of the script beside this one.
beside=$(mktemp -u /tmp/morvelin-tmp-XXXXXX)
out=$("$run" mkdir "$beside" 2>&1) || true
if grep -qxF -- "  ${beside##*/}" <<<"$out"; then
  echo "FAILED: the temporary folder of another run beside this one was counted:" >&2
  echo "$out" >&2
  fail=1
fi
rmdir "$beside" 2>/dev/null || true

MORVELIN_TEST_TMP_OTHERS='*' expect "the command's own failure" 3 "" "$run" sh -c 'touch "$TMPDIR/x"; exit 3'

[ "$fail" = 0 ] && echo "untouched-home passes a clean run and names what a run left"
exit "$fail"
