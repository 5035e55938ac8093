#!/usr/bin/env bash
# Start-up cost of `morvelin --version` against a process that does nothing.
# Usage: bench/startup.sh [build-dir] [hyperfine options and commands...]
# The build directory is configured with -DMORVELIN_BENCH=ON (an existing one
# keeps its other settings) and the two programs are brought up to date first,
# unless MORVELIN_BENCH_BUILT=1 says the caller has just built them.
# The program runs with HOME set to a fresh folder and non-interactive, so no
# first-run set-up is timed; extra hyperfine options may follow the build dir.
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
trap 'rm -rf "$home"' EXIT
export HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true
# One run first, so that anything the program writes on a first start is there.
"$build/src/client/morvelin" --version >/dev/null
hyperfine -N --warmup 20 --runs 300 "$@" \
  "$build/bench/noop" \
  "$build/src/client/morvelin --version"
