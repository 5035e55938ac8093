#!/usr/bin/env bash
# Two runs of scripts/build in one build folder, and of scripts/fuzz --build
# in the checkout's fuzz tree, started together: the second waits for the
# first, says so, and passes; the two builds never run at once. Run against
# a root whose package step is a stand-in, with a stand-in cmake that holds
# its build until the test lets it go.
#   side_by_side_test.sh <repository root>
set -euo pipefail
root=${1:?repository root}
work=$(mktemp -d)
trap 'touch "$work/go"; wait; rm -rf "$work"' EXIT
fail=0
say() {
  echo "FAILED: $*" >&2
  fail=1
}

stub=$work/root
mkdir -p "$stub/scripts" "$work/bin"
cp "$root/scripts/build" "$root/scripts/fuzz" "$stub/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$stub/scripts/install-deps"
: >"$stub/scripts/ccache-env"
# cmake: a configure makes the build files; a build notes its start, waits
# for the test's word, and notes its end.
cat >"$work/bin/cmake" <<STUB
#!/bin/bash
if [ "\$1" != --build ]; then
  while [ \$# -gt 0 ]; do
    if [ "\$1" = -B ]; then
      mkdir -p "\$2"
      : >"\$2/build.ninja"
      echo MORVELIN_WERROR:BOOL=ON >"\$2/CMakeCache.txt"
    fi
    shift
  done
  exit 0
fi
echo start >>"$work/calls"
until [ -e "$work/go" ]; do sleep 0.1; done
echo end >>"$work/calls"
STUB
printf '#!/bin/sh\necho "one_fuzz: phony"\n' >"$work/bin/ninja"
chmod +x "$stub/scripts/"* "$work/bin/"*

# until_line FILE TEXT: waits (up to a minute) until FILE holds a line
# beginning with TEXT.
until_line() {
  local i
  for i in $(seq 600); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# pair NAME WAITING-LINE COMMAND...: two runs of the command at once.
pair() {
  local name=$1 waiting=$2 a b status
  shift 2
  rm -f "$work/calls" "$work/go"
  PATH="$work/bin:$PATH" "$@" >"$work/$name.a" 2>&1 &
  a=$!
  until_line "$work/calls" start || say "$name: the first build did not start"
  PATH="$work/bin:$PATH" "$@" >"$work/$name.b" 2>&1 &
  b=$!
  until_line "$work/$name.b" "$waiting" || say "$name: no word of the wait: $(cat "$work/$name.b")"
  [ "$(cat "$work/calls")" = start ] || say "$name: the builds ran at once: $(cat "$work/calls")"
  touch "$work/go"
  for run in "$a" "$b"; do
    status=0
    wait "$run" || status=$?
    [ "$status" = 0 ] || say "$name: a run exited $status: $(cat "$work/$name.a" "$work/$name.b")"
  done
  [ "$(tr '\n' ' ' <"$work/calls")" = "start end start end " ] ||
    say "$name: the builds ran at once: $(cat "$work/calls")"
}
pair build "scripts/build: waiting for another build or test run in $work/build to finish" \
  env MORVELIN_BUILD_DIR="$work/build" bash "$stub/scripts/build"
pair fuzz "scripts/fuzz: waiting for another build or run of $stub/build-fuzz to finish" \
  bash "$stub/scripts/fuzz" --build

[ "$fail" = 0 ] || exit 1
echo "builds of one folder started together run one after the other"
