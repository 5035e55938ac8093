#!/usr/bin/env bash
# The one rule of a safe scratch folder, held by one table of cases to both
# of its makers: the test programs' NewOpenedFolder (src/core/testing/
# scratch_dir.h, run through opened_folder_probe) and scripts/untouched-home's
# `untouched_home.py folder`. Each is given the same parent and the same
# stand-in for another account (a program run between the folder's making
# and the setting of its mode); each must make the folder, or refuse with the
# same message and leave what stands there as it is.
#   scratch_folder_twins_test.sh <repository root> <opened_folder_probe>
set -euo pipefail
root=${1:?repository root}
probe=${2:?opened_folder_probe}
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed() {
  echo "FAILED: $1" >&2
  fail=1
}

mkdir -m 0700 "$work/closed"
echo s >"$work/closed/secret"
# The stand-ins: each puts something of its own where the folder was made.
seam() {
  cat >"$work/seam-$1" <<SEAM
#!/bin/sh
echo "\$1" >"$work/made"
mv "\$1" "\$1.aside" || exit 1
$2
SEAM
  chmod +x "$work/seam-$1"
}
seam link 'ln -s '"$work"'/closed "$1"'
seam subfolder 'mkdir -m 0700 "$1" && mkdir "$1/sub"'
seam file 'mkdir -m 0700 "$1" && echo p >"$1/planted"'
seam open 'mkdir -m 0755 "$1" && chmod 0755 "$1"'

# NAME | PARENT MODE | PARENT OWNER (- for this account) | STAND-IN (- for none) | MESSAGE
# (@P: the parent, @M: the folder made; "" for a folder made, mode 0711).
cases='a clean parent|0700|-|-|
a sticky parent others may write|1777|-|-|
a parent others may write|0777|-|-|refusing to make a folder in @P: other accounts can write it and it has no sticky bit (mode 0777)
a parent its group may write|0770|-|-|refusing to make a folder in @P: other accounts can write it and it has no sticky bit (mode 0770)
a parent of another account|0755|65534|-|refusing to make a folder in @P: it belongs to another account (uid 65534)
a sticky parent of another account|1777|65534|-|refusing to make a folder in @P: it belongs to another account (uid 65534)
a link put in its place|0700|-|link|the folder @M was replaced before its mode was set (Not a directory)
a folder with another in it|0700|-|subfolder|the folder @M was replaced before its mode was set (not the empty folder made)
a folder with a file in it|0700|-|file|the folder @M was replaced before its mode was set (not the empty folder made)
a folder others may enter|0700|-|open|the folder @M was replaced before its mode was set (not the empty folder made)'

n=0
while IFS='|' read -r name mode owner standin want; do
  if [ "$owner" != - ] && [ "$(id -u)" != 0 ]; then
    echo "not run without root: $name"
    continue
  fi
  for maker in probe script; do
    n=$((n + 1))
    parent=$work/parent$n
    mkdir "$parent"
    chmod "$mode" "$parent"
    [ "$owner" = - ] || chown "$owner" "$parent"
    rm -f "$work/made"
    seam_env=()
    [ "$standin" = - ] || seam_env=(MORVELIN_TEST_FOLDER_SEAM="$work/seam-$standin")
    got=0
    if [ "$maker" = probe ]; then
      out=$(env "${seam_env[@]}" "$probe" "$parent" mv-twin 0711 2>&1) || got=$?
    else
      out=$(env "${seam_env[@]}" python3 "$root/scripts/untouched_home.py" folder "$parent" mv-twin- 0711 2>&1) || got=$?
      out=${out#untouched-home: }
    fi
    if [ -z "$want" ]; then
      if [ "$got" != 0 ] || [ ! -d "$out" ] || [ "$(stat -c %a "$out")" != 711 ] || [ "${out%/*}" != "$parent" ]; then
        failed "$name ($maker): exit $got, want a folder of mode 0711 in $parent: $out"
      fi
    else
      made=$(cat "$work/made" 2>/dev/null || true)
      expected=${want//@P/$parent}
      expected=${expected//@M/$made}
      [ "$got" = 2 ] || failed "$name ($maker): exit $got, want 2: $out"
      [ "$out" = "$expected" ] || failed "$name ($maker): said '$out', want '$expected'"
      if [ "$standin" = - ] && [ -n "$(ls -A "$parent")" ]; then failed "$name ($maker): a folder was made in $parent"; fi
      [ "$(stat -c %a "$work/closed")" = 700 ] || failed "$name ($maker): the link's folder was opened"
      if [ -n "$made" ] && [ -d "$made.aside" ] && [ "$(stat -c %a "$made.aside")" != 700 ]; then
        failed "$name ($maker): the folder set aside was given a mode"
      fi
    fi
    chmod -R u+rwx "$parent" 2>/dev/null || true
    rm -rf "$parent"
  done
done <<<"$cases"

[ "$fail" = 0 ] && echo "both makers of a scratch folder follow one table of cases"
exit "$fail"
