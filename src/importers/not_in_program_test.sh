#!/usr/bin/env bash
# The command-line program holds no importer: nothing of it can fill the
# registry or run a fetcher, whatever command is given.
set -euo pipefail
program="$1"
found=$(nm -C "$program" | grep -c ' morvelin::importer::' || true)
if [ "$found" != "0" ]; then
  echo "the program holds $found importer symbols:" >&2
  nm -C "$program" | grep ' morvelin::importer::' | head -5 >&2
  exit 1
fi
echo "no importer in $program"
