#!/usr/bin/env bash
# The command-line program holds no importer: nothing of it can fill the
# registry or run a fetcher, whatever command is given. The check reads the
# program's symbol table, so a program without one (stripped) or a missing
# nm fails it rather than passing unread.
set -euo pipefail
program="$1"
if ! command -v nm >/dev/null; then
  echo "nm is not installed: the program's symbols cannot be read" >&2
  exit 1
fi
symbols=$(nm -C "$program" 2>&1) || {
  echo "nm cannot read $program: $symbols" >&2
  exit 1
}
total=$(printf '%s\n' "$symbols" | grep -c ' [TtDdBbRrWw] ' || true)
if [ "$total" = "0" ]; then
  echo "nm lists no symbol of $program (stripped?): the check cannot be made" >&2
  exit 1
fi
# The program's own code is there to be read: its entry and command names.
if ! grep -q ' morvelin::' <<<"$symbols"; then
  echo "nm lists no morvelin symbol of $program: the check cannot be made" >&2
  exit 1
fi
found=$(printf '%s\n' "$symbols" | grep -c ' morvelin::importer::' || true)
if [ "$found" != "0" ]; then
  echo "the program holds $found importer symbols:" >&2
  printf '%s\n' "$symbols" | grep ' morvelin::importer::' | head -5 >&2
  exit 1
fi
echo "no importer among the $total symbols of $program"
