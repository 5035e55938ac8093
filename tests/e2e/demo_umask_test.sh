#!/usr/bin/env bash
# The demo's own steps (scripts/demo) work under umask 002, the usual umask
# of accounts that each have a private group, and under 077:
#   demo_umask_test.sh <repository root> <morvelin> <morvelin-fake-platform>
# For each umask, the program (one file, which carries its modules) and the
# fake platform are copied into a tree made under that umask, as a fresh
# clone's build is (folders 0775 and files 0664 or 0775 under 002, of the
# account's own group), and the demo runs from there: it configures, stores
# a secret and reads it back.
set -euo pipefail
root=${1:?repository root}
morvelin=${2:?morvelin}
platform=${3:?morvelin-fake-platform}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
for mask in 002 077; do
  tree="$work/clone-$mask"
  out="$work/out-$mask"
  (
    umask "$mask"
    mkdir -p "$tree/build/bin"
    cp "$morvelin" "$tree/build/bin/morvelin"
    cp "$platform" "$tree/build/bin/morvelin-fake-platform"
    # Not the run's own TMPDIR: a folder made under the umask, as the rest.
    mkdir "$tree/tmp"
    TMPDIR="$tree/tmp" "$root/scripts/demo" "$tree/build/bin/morvelin" "$tree/build/bin/morvelin-fake-platform"
  ) >"$out" 2>&1 || {
    echo "FAILED: under umask $mask the demo exited $?:" >&2
    cat "$out" >&2
    fail=1
    continue
  }
  want_mode=$([ "$mask" = 002 ] && echo 775 || echo 700)
  for d in "$tree/build" "$tree/build/bin" "$tree/tmp"; do
    mode=$(stat -c %a "$d")
    if [ "$mode" != "$want_mode" ]; then
      echo "FAILED: under umask $mask $d has mode $mode, not $want_mode" >&2
      fail=1
    fi
  done
  if ! grep -qx 's3cret, stored encrypted' "$out"; then
    echo "FAILED: under umask $mask the demo did not read the secret back:" >&2
    cat "$out" >&2
    fail=1
  fi
  if [ -n "$(ls -A "$tree/tmp")" ]; then
    echo "FAILED: under umask $mask the demo left $(ls -A "$tree/tmp") behind" >&2
    fail=1
  fi
done
[ "$fail" -eq 0 ] && echo "the demo runs under umask 002 and 077"
exit "$fail"
