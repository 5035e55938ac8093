#!/usr/bin/env bash
# closing_line.sh LINE COMMAND...: runs a check of the tree and passes only
# when it exits 0 and the last line it prints is LINE, the line it closes
# with once every case has run. A check cut short, or one that reports its
# faults and still exits 0, fails here.
set -uo pipefail
want=${1:?closing line}
shift
out=$("$@")
status=$?
printf '%s\n' "$out"
last=$(tail -n 1 <<<"$out")
if [ "$status" != 0 ]; then
  echo "closing_line.sh: the check exited $status" >&2
  exit 1
fi
if [ "$last" != "$want" ]; then
  echo "closing_line.sh: the check ended without its closing line '$want'" >&2
  exit 1
fi
