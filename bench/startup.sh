#!/usr/bin/env bash
# Start-up cost of `morvelin --version` against a process that does nothing.
# Usage: bench/startup.sh [build-dir] [hyperfine options and commands...]
# The build directory is configured with -DMORVELIN_BENCH=ON (an existing one
# keeps its other settings) and the two programs are brought up to date first,
# unless MORVELIN_BENCH_BUILT=1 says the caller has just built them.
# The program runs with HOME set to a fresh folder and non-interactive, so no
# first-run set-up is timed; extra hyperfine options may follow the build dir.
# Both programs are timed as installed copies, in the folder MORVELIN_BENCH_BIN
# names (a fresh one by default; extra commands name the copies there): a file
# the linker has just written sits in the page cache in small pieces, so each
# start of it maps its pages in small steps (0.3 to 0.8 ms more per run on the
# benchmark machine), while a file copied into place, as an installation does,
# is cached in large ones.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build-bench}"
shift || true
if [ "${MORVELIN_BENCH_BUILT:-}" != 1 ]; then
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DMORVELIN_BENCH=ON >/dev/null
  else
    cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVELIN_BENCH=ON -DMORVELIN_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target morvelin noop >/dev/null
fi
home=$(mktemp -d)
bin="${MORVELIN_BENCH_BIN:-$home/bin}"
trap 'rm -rf "$home"' EXIT
install -D -m 755 "$build/src/client/morvelin" "$bin/morvelin"
install -D -m 755 "$build/bench/noop" "$bin/noop"
export HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true
# One run first, so that anything the program writes on a first start is there.
"$bin/morvelin" --version >/dev/null
hyperfine -N --warmup 20 --runs 300 "$@" \
  "$bin/noop" \
  "$bin/morvelin --version"
