#!/usr/bin/env bash
# Start-up cost of `morvelin --version` against a process that does nothing.
# Usage: bench/startup.sh [build-dir]   (configures with -DMORVELIN_BENCH=ON)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build-bench}"
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVELIN_BENCH=ON -DMORVELIN_TESTS=OFF >/dev/null
cmake --build "$build" --target morvelin noop >/dev/null
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" hyperfine -N --warmup 20 --runs 300 \
  "$build/bench/noop" \
  "$build/src/client/morvelin --version"
