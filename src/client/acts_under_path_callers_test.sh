#!/usr/bin/env bash
# acts_under_path_callers_test.sh SRC: every command that calls an operation
# over everything under a path refuses an empty or blank one. The operations
# are found in the client's operation tables by their names (a delete "in
# path", a move of objects, a sync of a whole folder), so that a new one is
# judged without being listed; each file of the command families that calls
# one must be a command of the runner's rule (ActsUnderAPath, in the file or
# its header). Closes with "every command over a path refuses a blank one".
set -euo pipefail
src=${1:?source folder}
ops=$(sed -n 's/^CLIENT_OP(\([A-Za-z0-9_]*\),.*/\1/p' "$src"/sdk/ops/*.def |
  grep -E '^(Delete[A-Za-z0-9]*InPath|Move[A-Za-z0-9]*Objects|[A-Za-z0-9]*SyncAllFolder)$' | sort -u)
count=$(wc -w <<<"$ops")
# The tables hold at least the deletes of items, roles, targets and auth
# methods in a path and the move of objects: a check that finds fewer read
# nothing.
if [ "$count" -lt 5 ]; then
  echo "found only $count operations over a path in $src/sdk/ops: the check reads nothing" >&2
  exit 1
fi
faults=0 callers=0
for op in $ops; do
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    callers=$((callers + 1))
    header=${file%.cpp}.h
    if ! grep -q 'ActsUnderAPath' "$file" && ! { [ -f "$header" ] && grep -q 'ActsUnderAPath' "$header"; }; then
      echo "$file calls $op, an operation over everything under a path, and no command of it refuses a blank path (ActsUnderAPath)"
      faults=$((faults + 1))
    fi
  done < <(grep -rlE "(->|\.)$op\(" "$src/client/commands" --include='*.cpp' | grep -v '_test\.cpp$' || true)
done
if [ "$callers" -eq 0 ]; then
  echo "no command calls an operation over a path: the check reads nothing" >&2
  exit 1
fi
[ "$faults" -eq 0 ] || exit 1
echo "every command over a path refuses a blank one"
