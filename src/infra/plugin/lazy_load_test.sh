#!/usr/bin/env bash
# Checks that libcurl, libjq, libldap, libssh, ICU and the MongoDB driver are
# loaded only by processes that use them.
#   lazy_load_test.sh ldd <morvelin> [static|shared]
#       the program does not link them (nor, when its C++ run-time is
#       static, the shared one, whose unwinder it links: libgcc_s), holds
#       no copy of the C library's `environ`, and `--version` does not
#       load them;
#   lazy_load_test.sh modules <module_probe> <module_probe_bare> <module dir>
#       a program that carries its modules loads them from itself, a copy
#       of it alone in a folder of its own included, and never a module file
#       beside it or in its ../lib; one that carries none (the test
#       programs) finds them in the build tree, beside the program and in
#       <program dir>/../lib, and a copy with no module fails cleanly;
#   lazy_load_test.sh bindings <runtime_probe> <its arguments>...
#       opened in a process linked as the program is, each module binds to
#       the program's C++ run-time, never to a shared one its libraries
#       bring, and to the system's one unwinder, and no library of another
#       vendor's binds to the program's.
set -euo pipefail
mode=${1:?mode}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

case "$mode" in
ldd)
  bin=${2:?morvelin}
  # Read once: a `grep -q` that stops at its first match would end ldd by
  # SIGPIPE, which pipefail takes for a failure of the pipe.
  linked=$(ldd "$bin")
  if grep -E 'lib(curl|jq|onig|ssl|crypto|ldap|lber|ssh|icuuc|icudata|mongoc-1\.0|bson-1\.0)\.' <<<"$linked"; then
    echo "FAILED: $bin links the libraries above" >&2
    fail=1
  fi
  # The C++ run-time is the program's own copy, shared with the modules;
  # the unwinder is the system's, shared with every library in the process.
  if [ "${3:-static}" = static ] && grep -E 'libstdc\+\+\.' <<<"$linked"; then
    echo "FAILED: $bin links the shared C++ run-time" >&2
    fail=1
  fi
  if [ "${3:-static}" = static ] && ! grep -qE 'libgcc_s\.so' <<<"$linked"; then
    echo "FAILED: $bin does not link the system's unwinder (libgcc_s)" >&2
    fail=1
  fi
  # Code bound to its own dependencies first sees the C library's environ:
  # a copy the program held would be the only one set.
  if readelf -rW "$bin" | grep -E 'R_X86_64_COPY .* _{0,2}environ@'; then
    echo "FAILED: $bin holds a copy of the C library's environ (above)" >&2
    fail=1
  fi
  mkdir "$tmp/home"
  HOME="$tmp/home" MORVELIN_CLI_NON_INTERACTIVE=true LD_DEBUG=files LD_DEBUG_OUTPUT="$tmp/ld" \
    "$bin" --version >/dev/null
  # A module the program carries is handed to the loader as a memory file
  # (/proc/self/fd/<n>).
  if cat "$tmp"/ld.* | grep -E 'file=([^ ]*lib(curl|jq|onig|icuuc|mongoc-1\.0|bson-1\.0|morvelin_)|/proc/self/fd/)'; then
    echo "FAILED: '$bin --version' loads the libraries above" >&2
    fail=1
  fi
  ;;
modules)
  carrying=${2:?module_probe}
  probe=${3:?module_probe_bare}
  libdir=${4:?module dir}
  run() {  # <what> <probe> <mode>
    if ! "$2" "$3"; then
      echo "FAILED: $1" >&2
      fail=1
    fi
  }
  run "the modules a program carries" "$carrying" loaded
  # A copy alone, and one with module files of no use to it beside it and
  # in its ../lib (a planted file would be any other): it loads its own.
  mkdir -p "$tmp/alone" "$tmp/planted/bin" "$tmp/planted/lib"
  cp "$carrying" "$tmp/alone/"
  run "the modules a copy alone carries" "$tmp/alone/$(basename "$carrying")" loaded
  cp "$carrying" "$tmp/planted/bin/"
  for m in libmorvelin_http.so libmorvelin_jq.so; do
    printf 'not a module\n' >"$tmp/planted/bin/$m"
    printf 'not a module\n' >"$tmp/planted/lib/$m"
  done
  run "the modules carried, not the files beside and below" "$tmp/planted/bin/$(basename "$carrying")" loaded

  run "modules from the build tree" "$probe" loaded

  mkdir -p "$tmp/app/bin" "$tmp/app/lib" "$tmp/side" "$tmp/bare/bin"
  cp "$probe" "$tmp/app/bin/"
  cp "$libdir"/libmorvelin_*.so "$tmp/app/lib/"
  run "modules in <program dir>/../lib" "$tmp/app/bin/$(basename "$probe")" loaded

  cp "$probe" "$libdir"/libmorvelin_*.so "$tmp/side/"
  run "modules beside the program" "$tmp/side/$(basename "$probe")" loaded

  # A copy outside the build tree does not look there.
  cp "$probe" "$tmp/bare/bin/"
  run "no module anywhere" "$tmp/bare/bin/$(basename "$probe")" missing
  ;;
bindings)
  probe=${2:?runtime_probe}
  shift 2
  LD_DEBUG=bindings LD_DEBUG_OUTPUT="$tmp/ld" "$probe" "$@"
  # "binding file <from> [n] to <to> [n]: normal symbol `<name>'"
  sed -nE 's/.*binding file ([^ ]+) \[[0-9]+\] to ([^ ]+) \[[0-9]+\]: [a-z]+ symbol `([^'"'"']+)'"'"'.*/\1 \2 \3/p' \
    "$tmp"/ld.* >"$tmp/bindings"
  if [ ! -s "$tmp/bindings" ]; then
    echo "FAILED: the loader reported no binding" >&2
    fail=1
  fi
  if grep -E '/libmorvelin_[a-z0-9]+\.so [^ ]*/libstdc\+\+\.so' "$tmp/bindings"; then
    echo "FAILED: a module binds to a shared C++ run-time, not the program's (above)" >&2
    fail=1
  fi
  if awk '$1 ~ /\/libmorvelin_[a-z0-9]+\.so$/ && $3 ~ /^_Unwind_/ && $2 !~ /\/libgcc_s\.so/' "$tmp/bindings" |
    grep .; then
    echo "FAILED: a module binds to an unwinder other than the system's (above)" >&2
    fail=1
  fi
  # Of the C++ run-time: the mangled names, the exception handling's and the
  # unwinder's (a C library's data the program holds, stderr, is no part).
  if awk -v probe="$probe" '$1 !~ /\/libmorvelin_[a-z0-9]+\.so$/ && $1 != probe && $2 == probe &&
      $3 ~ /^(_Z|__cxa_|__gxx_|_Unwind_)/' "$tmp/bindings" | grep .; then
    echo "FAILED: a library of another vendor's binds to the program's C++ run-time (above)" >&2
    fail=1
  fi
  ;;
*)
  echo "usage: $0 ldd <morvelin> | modules <module_probe> <module_probe_bare> <module dir> | bindings <runtime_probe> <arguments>" >&2
  exit 2
  ;;
esac
if [ "$fail" = 0 ]; then echo "lazy_load_test $mode: ok"; fi
exit "$fail"
