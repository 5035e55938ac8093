#!/usr/bin/env bash
# scripts/check-child-environment on small trees of its own: it passes the
# repository and a clean tree, and fails, naming the file, the line and the
# symbol, on each use of the process's environment table or start of a
# program that hands it over by itself; test code and the helper's own unit
# are out of its scope.
#   child_environment_test.sh <repository root>
set -euo pipefail
root=${1:?repository root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
. "$root/tests/tree_checks/expect.sh"
check() { python3 "$root/scripts/check-child-environment" "$1"; }
closing="every program the process starts gets its environment from core/child_environment"

expect "the repository" 0 "$closing" check "$root"

tree=$work/tree
mkdir -p "$tree"/src/{core,client,remote/testing}
cat >"$tree/src/core/child_environment.cpp" <<'X'
extern char** environ;
char** Table() { return environ; }
X
cat >"$tree/src/client/spawn.cpp" <<'X'
// environ, execvp( and system( in a comment are no use.
const char* text = "environ execv( popen(";
int Start(char** envp) { return posix_spawn(nullptr, "x", nullptr, nullptr, nullptr, envp); }
int Other() { return runner.system("x") + Tool::execv("x"); }
X
cat >"$tree/src/remote/testing/helper.h" <<'X'
extern char** environ;
X
cat >"$tree/src/client/spawn_test.cpp" <<'X'
int Run() { return std::system("true"); }
X
expect "a clean tree" 0 "$closing" check "$tree"

planted=(
  "extern char** environ;|src/client/planted.cpp:1: environ"
  "int f() { return execvp(\"x\", nullptr); }|src/client/planted.cpp:1: execvp"
  "int f() { return ::execv(\"x\", nullptr); }|src/client/planted.cpp:1: execv"
  "int f() { return std::system(\"x\"); }|src/client/planted.cpp:1: system"
  "void* f() { return popen(\"x\", \"r\"); }|src/client/planted.cpp:1: popen"
  "char** f() { return ::__environ; }|src/client/planted.cpp:1: __environ"
)
for p in "${planted[@]}"; do
  printf '%s\n' "${p%%|*}" >"$tree/src/client/planted.cpp"
  expect "planted: ${p%%|*}" 1 "${p#*|}" check "$tree"
done
rm "$tree/src/client/planted.cpp"

[ "$fail" = 0 ] || exit 1
echo "the child-environment check passes clean trees and names each planted use"
