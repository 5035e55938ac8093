#!/usr/bin/env bash
# Checks the layout of the command families:
#   command_families_test.sh <src/client/commands>
# every file sits in a family folder or in common/; a family's files include
# no other family's folder (common/ and the lower layers only); common/
# includes no family folder.
set -euo pipefail
dir=${1:?commands folder}
cd "$dir"
fail=0

for f in *; do
  if [ ! -d "$f" ]; then
    echo "FAILED: $dir/$f is outside every family folder" >&2
    fail=1
  fi
done

for family in */; do
  family=${family%/}
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    inc=${rest#*:}
    target=$(sed -E 's|.*#include "client/commands/([^/"]+)/.*|\1|' <<<"$inc")
    if [ "$target" != "$family" ] && [ "$target" != common ]; then
      echo "FAILED: $dir/$file:$line includes another family's file: $inc" >&2
      fail=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"client/commands/[^/"]+/' "$family" || true)
  # A path that climbs out of the folder gets round the rule above.
  if grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*\.\./' "$family" >&2; then
    echo "FAILED: the includes above climb out of $family/" >&2
    fail=1
  fi
done

[ "$fail" = 0 ] && echo "every family includes only its own folder and common/"
exit "$fail"
