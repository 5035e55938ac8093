#!/usr/bin/env bash
# The C++ run-time symbols that a program carrying a static libstdc++ must
# export so that the modules (lib<name>.so, linked without a C++ run-time of
# their own) resolve against it when they are opened.
#
#   runtime_exports.sh <out.rsp> <c++ compiler> <module.so>...
#
# Writes linker options (one per line) that pull each needed symbol from the
# static run-time and export it. Fails, naming the symbols, when a module
# needs something that neither the run-time nor the libraries it was linked
# with define: the check that --no-undefined makes for other shared objects.
set -euo pipefail
out=${1:?output file}
cxx=${2:?compiler}
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

names() { sed -e 's/@.*//' | LC_ALL=C sort -u; }

# What the static run-time defines (the unwinder is the system's shared one,
# libgcc_s, which the program and the modules link).
for a in libstdc++.a; do
  f=$("$cxx" -print-file-name="$a")
  [ -f "$f" ] || { echo "runtime_exports.sh: $a not found" >&2; exit 1; }
  nm -g --defined-only "$f" 2>/dev/null | awk 'NF == 3 { print $3 }'
done | names >"$tmp/runtime"

: >"$tmp/needed"
fail=0
for m in "$@"; do
  nm -D --undefined-only "$m" | awk '$1 == "U" { print $2 }' | names >"$tmp/undef"
  # What the module's own libraries (libc and the unwinder included) define.
  # The shared C++ run-time that a library of the module's brings along is
  # none of them: what the module itself needs of a C++ run-time is the
  # program's.
  ldd "$m" | awk '/=>/ && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' |
    grep -Ev '/libstdc\+\+\.so' | while read -r lib; do
    nm -D --defined-only "$lib" | awk 'NF == 3 { print $3 }'
  done | names >"$tmp/libs"
  LC_ALL=C comm -23 "$tmp/undef" "$tmp/libs" >"$tmp/rest"
  LC_ALL=C comm -23 "$tmp/rest" "$tmp/runtime" >"$tmp/missing"
  if [ -s "$tmp/missing" ]; then
    echo "runtime_exports.sh: $(basename "$m") uses undefined symbols:" >&2
    sed 's/^/  /' "$tmp/missing" >&2
    fail=1
  fi
  LC_ALL=C comm -12 "$tmp/rest" "$tmp/runtime" >>"$tmp/needed"
done
[ "$fail" = 0 ] || exit 1

LC_ALL=C sort -u "$tmp/needed" | awk '{ print "-Wl,--undefined=" $1; print "-Wl,--export-dynamic-symbol=" $1 }' >"$tmp/out"
# Rewritten only on change, so the program is relinked only then.
if ! cmp -s "$tmp/out" "$out" 2>/dev/null; then
  mv "$tmp/out" "$out"
fi
