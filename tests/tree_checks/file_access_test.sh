#!/usr/bin/env bash
# scripts/check-file-access on a copy of the tree: the copy as it is passes;
# each road to a file around infra/fsutil, planted in one file, fails the
# check naming that file and line; what is no such road (a member named
# open, a comment, a string, test code, the gate itself) passes; and the
# allow-list's faults (no reason, no file, no use) fail it too.
#   file_access_test.sh <repository root>
set -euo pipefail
root=${1:?repository root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# expect NAME STATUS OUTPUT-LINE COMMAND...
. "$root/tests/tree_checks/expect.sh"

tree=$work/tree
mkdir -p "$tree/scripts"
cp -R "$root/src" "$tree/src"
cp "$root/scripts/check-file-access.allow" "$tree/scripts/"
check() { python3 "$root/scripts/check-file-access" "$tree"; }
closing="every file access of src/ goes through infra/fsutil"

expect "the tree as it is" 0 "$closing" check

# plant FILE LINE...: appends the lines to FILE until the next unplant; $at
# is the number of the first line planted.
plant() {
  planted=$1
  shift
  cp "$planted" "$work/planted"
  at=$(($(wc -l <"$planted") + 1))
  printf '%s\n' "$@" >>"$planted"
}
unplant() { cp "$work/planted" "$planted"; }

# exactly NAME COMMAND...: the command exits 1 and prints the lines of the
# array `lines`, and no other line on standard output.
exactly() {
  local name=$1 got=0
  shift
  "$@" >"$work/out" 2>"$work/err" || got=$?
  if [ "$got" != 1 ]; then
    echo "FAILED: $name: exit $got, want 1; output:" >&2
    cat "$work/out" "$work/err" >&2
    fail=1
    return
  fi
  if ! diff <(printf '%s\n' "${lines[@]}" | sort) <(sort "$work/out") >&2; then
    echo "FAILED: $name: the lines above differ (< wanted, > printed)" >&2
    fail=1
  fi
}

# Each row: the symbol named, then the line planted (a function of its own),
# each in a file of its own beside the real ones; and the lines that are no
# road to a file (a member named open, a comment, a string, a road of the
# gate), planted too, which must name nothing.
rows=(
  "ifstream|void plantedRead() { std::ifstream in(\"/etc/hostname\"); }"
  "ofstream|void plantedRead() { std::ofstream out(\"/tmp/x\"); }"
  "fstream|void plantedRead() { std::fstream both(\"/tmp/x\"); }"
  "open|int plantedRead() { return ::open(\"/etc/hostname\", O_RDONLY); }"
  "open|void plantedRead() { int fd = open(\"/etc/hostname\", O_RDONLY); (void)fd; }"
  "openat|void plantedRead() { (void)openat(AT_FDCWD, \"x\", O_RDONLY); }"
  "fopen|void plantedRead() { FILE* f = std::fopen(\"/etc/hostname\", \"r\"); (void)f; }"
  "freopen|void plantedRead() { (void)freopen(\"/tmp/x\", \"w\", stdout); }"
  "creat|void plantedRead() { (void)creat(\"/tmp/x\", 0600); }"
  "opendir|void plantedRead() { (void)opendir(\"/tmp\"); }"
  "dlopen|void plantedRead() { (void)dlopen(\"libz.so.1\", RTLD_NOW); }"
  "popen|void plantedRead() { (void)popen(\"cat /etc/hostname\", \"r\"); }"
  "mkstemp|void plantedRead() { char t[] = \"/tmp/xXXXXXX\"; (void)mkstemp(t); }"
  "SYS_openat2|void plantedRead() { (void)syscall(SYS_openat2, AT_FDCWD, \"x\", nullptr, 0); }"
  "fsutil::ReadFile|void plantedRead() { (void)fsutil::ReadFile(\"/etc/hostname\"); }"
  "config::ReadFile|void plantedRead() { (void)config::ReadFile(\"/etc/hostname\"); }"
  "fsutil::ReadRegularFile|void plantedRead() { (void)fsutil::ReadRegularFile(\"/etc/hostname\", 10); }"
  "fsutil::WriteFileAtomic|void plantedRead() { (void)fsutil::WriteFileAtomic(\"/tmp/x\", \"\"); }"
  "filesystem::copy_file|void plantedRead() { std::filesystem::copy_file(\"/etc/hostname\", \"/tmp/x\"); }"
  "filesystem::directory_iterator|void plantedRead() { std::filesystem::directory_iterator it(\"/tmp\"); }"
)
passes=(
  "void plantedMember(Conn& c) { c.open(1); }"
  "void plantedPointer(Conn* c) { c->open(1); }"
  "Result<int> Planted::open(int n) { return n; }"
  "Icu open() { return Icu(); }"
  "// std::ifstream in(\"/etc/hostname\"); ::open(\"x\", 0);"
  "/* fopen(\"x\", \"r\") */"
  "const char* kPlanted = \"fopen( ::open( std::ifstream dlopen(\";"
  "void plantedRead() { (void)fsutil::ReadNamedFile(\"/etc/hostname\"); }"
  "void plantedRead() { (void)fsutil::OpenFoundFile(\"/etc/hostname\"); }"
)
lines=()
folder=src/client/commands/auth
i=0
for row in "${rows[@]}"; do
  i=$((i + 1))
  file=$folder/planted_$i.cpp
  printf '#include <fstream>\n%s\n' "${row#*|}" >"$tree/$file"
  lines+=("$file:2: ${row%%|*} goes around infra/fsutil")
done
printf '%s\n' "${passes[@]}" >"$tree/$folder/planted_passes.cpp"
# Through a namespace alias, two lines down.
printf 'namespace fsx = std::filesystem;\nvoid plantedRead() { fsx::copy("/a", "/b"); }\n' >"$tree/$folder/planted_alias.cpp"
lines+=("$folder/planted_alias.cpp:2: filesystem::copy goes around infra/fsutil")
# Unqualified in the configuration's namespace, which takes fsutil's names in.
printf 'namespace morvelin::config {\nvoid plantedRead() { (void)ReadFile("/etc/hostname"); }\n}\n' \
  >"$tree/src/client/config/planted.cpp"
lines+=("src/client/config/planted.cpp:2: ReadFile goes around infra/fsutil")
# Added to a file of the program, after its last line.
host=$folder/auth.cpp
plant "$tree/$host" "void plantedRead() { std::ifstream in(\"/etc/hostname\"); }"
lines+=("$host:$at: ifstream goes around infra/fsutil")
exactly "each planted road, and nothing else" check
unplant
rm "$tree/$folder"/planted_*.cpp "$tree/src/client/config/planted.cpp"

# Test code and the gate itself are out of the check's scope.
for file in $folder/auth_planted_test.cpp $folder/planted_testing.h $folder/testing/planted.h \
  src/infra/fsutil/planted.cpp; do
  mkdir -p "$(dirname "$tree/$file")"
  printf '#include <fstream>\nvoid plantedRead() { std::ifstream in("/etc/hostname"); }\n' >"$tree/$file"
done
expect "test code and the gate" 0 "$closing" check
rm -r "$tree/$folder/auth_planted_test.cpp" "$tree/$folder/planted_testing.h" "$tree/$folder/testing" \
  "$tree/src/infra/fsutil/planted.cpp"

# The allow-list.
allow=$tree/scripts/check-file-access.allow
plant "$tree/$host" "void plantedRead() { std::ifstream in(\"/etc/hostname\"); }"
cp "$allow" "$work/allow"
printf '%s\n' "$host:ifstream  # a planted exception" >>"$allow"
expect "an exception listed with its reason" 0 "$closing" check
n=$(wc -l <"$allow")
printf '%s\n' "$host:fopen  # a planted exception" >>"$allow"
expect "an exception that matches no use" 1 \
  "scripts/check-file-access.allow:$((n + 1)): $host:fopen matches no use: the exception is no longer needed" check
cp "$work/allow" "$allow"
printf '%s\n' "$host:ifstream" >>"$allow"
expect "an exception without its reason" 1 "scripts/check-file-access.allow:$n: $host:ifstream gives no reason" check
cp "$work/allow" "$allow"
printf '%s\n' "src/client/commands/auth/no_such_file.cpp:ifstream  # gone" >>"$allow"
expect "an exception that names no file" 1 \
  "scripts/check-file-access.allow:$n: src/client/commands/auth/no_such_file.cpp:ifstream names no file" check
cp "$work/allow" "$allow"
unplant

expect "the tree as it was" 0 "$closing" check

if [ "$fail" != 0 ]; then
  echo "file_access_test.sh: failed" >&2
  exit 1
fi
echo "the file-access check passes the tree and names each planted road"
