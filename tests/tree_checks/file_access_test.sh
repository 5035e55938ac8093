#!/usr/bin/env bash
# scripts/check-file-access on a copy of the tree: the copy as it is passes;
# each road to a file around infra/fsutil, planted in one file, fails the
# check naming that file and line; what is no such road (a member named
# open, a comment, a string, test code, the gate's own roads) passes; a
# change of a name by its path within the gate fails it; and the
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
  # What changes a file by its path.
  "rename|void plantedChange() { (void)::rename(\"/tmp/a\", \"/tmp/b\"); }"
  "rename|void plantedChange() { (void)std::rename(\"/tmp/a\", \"/tmp/b\"); }"
  "renameat|void plantedChange() { (void)renameat(AT_FDCWD, \"a\", AT_FDCWD, \"b\"); }"
  "unlink|void plantedChange() { (void)unlink(\"/tmp/a\"); }"
  "unlinkat|void plantedChange() { (void)::unlinkat(AT_FDCWD, \"a\", 0); }"
  "remove|void plantedChange() { (void)std::remove(\"/tmp/a\"); }"
  "remove|void plantedChange() { (void)::std::remove(\"/tmp/a\"); }"
  "rename|void plantedChange() { (void)std :: rename(\"/tmp/a\", \"/tmp/b\"); }"
  "rmdir|void plantedChange() { (void)rmdir(\"/tmp/a\"); }"
  "mkdir|void plantedChange() { (void)::mkdir(\"/tmp/a\", 0755); }"
  "mkdirat|void plantedChange() { (void)mkdirat(AT_FDCWD, \"a\", 0755); }"
  "mkfifo|void plantedChange() { (void)mkfifo(\"/tmp/a\", 0600); }"
  "mknod|void plantedChange() { (void)mknod(\"/tmp/a\", S_IFIFO | 0600, 0); }"
  "chmod|void plantedChange() { (void)::chmod(\"/tmp/a\", 0755); }"
  "fchmodat|void plantedChange() { (void)fchmodat(AT_FDCWD, \"a\", 0755, 0); }"
  "chown|void plantedChange() { (void)chown(\"/tmp/a\", 0, 0); }"
  "lchown|void plantedChange() { (void)lchown(\"/tmp/a\", 0, 0); }"
  "symlink|void plantedChange() { (void)symlink(\"/etc/passwd\", \"/tmp/a\"); }"
  "link|void plantedChange() { (void)link(\"/tmp/a\", \"/tmp/b\"); }"
  "utime|void plantedChange() { (void)utime(\"/tmp/a\", nullptr); }"
  "utimes|void plantedChange() { (void)utimes(\"/tmp/a\", nullptr); }"
  "utimensat|void plantedChange() { (void)utimensat(AT_FDCWD, \"a\", nullptr, 0); }"
  "setxattr|void plantedChange() { (void)setxattr(\"/tmp/a\", \"user.x\", \"1\", 1, 0); }"
  "filesystem::remove|void plantedChange() { std::filesystem::remove(\"/tmp/a\"); }"
  "filesystem::remove_all|void plantedChange() { std::filesystem::remove_all(\"/tmp/a\"); }"
  "filesystem::rename|void plantedChange() { std::filesystem::rename(\"/tmp/a\", \"/tmp/b\"); }"
  "filesystem::permissions|void plantedChange() { std::filesystem::permissions(\"/tmp/a\", std::filesystem::perms::all); }"
  "filesystem::create_directory|void plantedChange() { std::filesystem::create_directory(\"/tmp/a\"); }"
  "filesystem::create_directories|void plantedChange() { std::filesystem::create_directories(\"/tmp/a/b\"); }"
  "filesystem::last_write_time|void plantedChange(std::filesystem::file_time_type t) { std::filesystem::last_write_time(\"/tmp/a\", t); }"
  "filesystem::create_symlink|void plantedChange() { std::filesystem::create_symlink(\"/etc/passwd\", \"/tmp/a\"); }"
  "filesystem::remove_all|void plantedChange(const std::filesystem::path& p) { remove_all(p); }"
  "filesystem::create_directories|void plantedChange(const std::filesystem::path& p) { create_directories(p); }"
  "SYS_unlinkat|void plantedChange() { (void)syscall(SYS_unlinkat, AT_FDCWD, \"a\", 0); }"
  "__NR_openat|void plantedRead() { (void)syscall(__NR_openat, AT_FDCWD, \"a\", O_RDONLY); }"
  "__NR_renameat2|void plantedChange() { (void)syscall(__NR_renameat2, AT_FDCWD, \"a\", AT_FDCWD, \"b\", 0); }"
  # A digit separator opens no character literal, in a decimal, hex or
  # binary number; a name's prefix before a quote (u8) is no number.
  "unlink|constexpr int kMost = 1'000; (void)::unlink(p); char sep = '/';"
  "unlink|constexpr unsigned kMask = 0xff'ff; void plantedChange() { (void)unlink(\"/a\"); char c = 'x'; }"
  "unlink|constexpr unsigned kBits = 0b1010'0101u; void plantedChange() { (void)unlink(\"/a\"); char c = 'x'; }"
  "unlink|constexpr double kBig = 1'000.5e-1; void plantedChange() { (void)unlink(\"/a\"); char c = 'x'; }"
  "unlink|auto c = u8'x'; void plantedChange() { (void)::unlink(\"/a\"); } auto d = u8'y';"
  # The openers of the libraries the program links.
  "BIO_new_file|void plantedRead() { BIO* b = BIO_new_file(\"/tmp/a.pem\", \"r\"); (void)b; }"
  "BIO_read_filename|void plantedRead(BIO* b) { (void)BIO_read_filename(b, \"/tmp/a.pem\"); }"
  "SSL_CTX_use_certificate_file|void plantedRead(SSL_CTX* c) { SSL_CTX_use_certificate_file(c, \"/tmp/a.pem\", 1); }"
  "SSL_CTX_use_PrivateKey_file|void plantedRead(SSL_CTX* c) { SSL_CTX_use_PrivateKey_file(c, \"/tmp/k.pem\", 1); }"
  "SSL_CTX_load_verify_locations|void plantedRead(SSL_CTX* c) { SSL_CTX_load_verify_locations(c, \"/tmp/ca.pem\", nullptr); }"
  "SSL_CTX_set_default_verify_paths|void plantedRead(SSL_CTX* c) { SSL_CTX_set_default_verify_paths(c); }"
  "X509_STORE_load_locations|void plantedRead(X509_STORE* s) { X509_STORE_load_locations(s, \"/tmp/ca.pem\", nullptr); }"
  "OSSL_PROVIDER_load|void plantedRead() { (void)OSSL_PROVIDER_load(nullptr, \"/tmp/evil.so\"); }"
  "toml::parse_file|void plantedRead() { auto t = toml::parse_file(\"/tmp/a.toml\"); }"
  "YAML::LoadFile|void plantedRead() { auto y = YAML::LoadFile(\"/tmp/a.yaml\"); }"
  "gzopen|void plantedRead() { (void)gzopen(\"/tmp/a.gz\", \"rb\"); }"
  "ssh_pki_import_privkey_file|void plantedRead(ssh_key* k) { ssh_pki_import_privkey_file(\"/tmp/id\", nullptr, nullptr, nullptr, k); }"
  "set_ca_cert_path|void plantedRead(httplib::SSLClient& c) { c.set_ca_cert_path(\"/tmp/ca.pem\"); }"
  "CURLOPT_CAINFO|void plantedRead(CURL* e) { curl_easy_setopt(e, CURLOPT_CAINFO, \"/tmp/ca.pem\"); }"
  "CURLOPT_SSLCERT|void plantedRead(CURL* e) { curl_easy_setopt(e, CURLOPT_SSLCERT, \"/tmp/c.pem\"); }"
  "CURLOPT_SSLKEY|void plantedRead(CURL* e) { curl_easy_setopt(e, CURLOPT_SSLKEY, \"/tmp/k.pem\"); }"
  "CURLOPT_COOKIEFILE|void plantedRead(CURL* e) { curl_easy_setopt(e, CURLOPT_COOKIEFILE, \"\"); }"
  "CURLOPT_COOKIEJAR|void plantedRead(CURL* e) { curl_easy_setopt(e, CURLOPT_COOKIEJAR, \"/tmp/jar\"); }"
  "CURLOPT_NETRC|void plantedRead(CURL* e) { curl_easy_setopt(e, CURLOPT_NETRC, 1L); }"
  "LDAP_OPT_X_TLS_CERTFILE|void plantedRead(LDAP* l) { ldap_set_option(l, LDAP_OPT_X_TLS_CERTFILE, \"/tmp/c.pem\"); }"
  "MYSQL_OPT_SSL_CA|void plantedRead(MYSQL* m) { mysql_optionsv(m, MYSQL_OPT_SSL_CA, \"/tmp/ca.pem\"); }"
  "SSH_OPTIONS_KNOWNHOSTS|void plantedRead(ssh_session s) { ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, \"/tmp/kh\"); }"
  "krb5_kt_resolve|void plantedRead(krb5_context c, krb5_keytab* k) { krb5_kt_resolve(c, \"FILE:/tmp/kt\", k); }"
  "MONGOC_URI_TLSCAFILE|void plantedRead(mongoc_uri_t* u) { mongoc_uri_set_option_as_utf8(u, MONGOC_URI_TLSCAFILE, \"/a\"); }"
  "mongoc_ssl_opt_t::ca_file|void plantedRead(mongoc_ssl_opt_t& t) { t.ca_file = \"/tmp/ca.pem\"; }"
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
  "void plantedAlgorithm(std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), 0), v.end()); }"
  "void plantedAlgorithm(std::vector<int>& v) { (void)std::ranges::remove(v, 0); }"
  "void plantedMember(Cache& c) { c.remove(\"k\"); c.rename(\"a\", \"b\"); p->link(1); }"
  "void plantedNoPath(CURL* e) { curl_easy_setopt(e, CURLOPT_CAINFO, nullptr); curl_easy_setopt(e, CURLOPT_CAPATH, NULL); }"
  "void plantedBlob(CURL* e, curl_blob* b) { curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, b); curl_easy_setopt(e, CURLOPT_SSLCERT_BLOB, b); }"
  "void plantedRead() { (void)fsutil::RenameOwnFile(\"/tmp/a\", \"/tmp/b\"); (void)fsutil::MoveFileAndSet(\"/a\", \"/b\", 0755); }"
  "void plantedRead() { (void)fsutil::RemoveOwnFile(\"/a\"); (void)fsutil::RemoveSystemFile(\"/b\"); (void)fsutil::RemoveTempFile(\"/c\"); }"
  "void plantedRead(int fd) { (void)::fchmod(fd, 0600); (void)fchown(fd, 0, 0); }"
  "bool plantedCompare(const mongoc_ssl_opt_t& t) { return t.ca_file == nullptr; }"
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
printf 'namespace fsx = std::filesystem;\nvoid plantedChange() { fsx::remove_all("/a"); fsx::permissions("/a", fsx::perms::all); }\n' \
  >"$tree/$folder/planted_alias_change.cpp"
lines+=("$folder/planted_alias_change.cpp:2: filesystem::remove_all goes around infra/fsutil")
lines+=("$folder/planted_alias_change.cpp:2: filesystem::permissions goes around infra/fsutil")
# In a file that takes std::filesystem's names in, unqualified.
printf 'using namespace std::filesystem;\nvoid plantedChange() { copy("/a", "/b"); }\n' >"$tree/$folder/planted_using.cpp"
lines+=("$folder/planted_using.cpp:2: filesystem::copy goes around infra/fsutil")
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

# Within the gate a name is changed only in a folder its walk opened, by
# the folder's descriptor: a change by the path, planted in a file of the
# gate's or added to one, fails; one on a descriptor passes.
gate=src/infra/fsutil
printf '%s\n' '#include <cstdio>' \
  'int plantedRename(const char* a, const char* b) { return ::rename(a, b); }' \
  'int plantedUnlink(const char* a) { return unlink(a); }' \
  'int plantedRemove(const char* a) { return std::remove(a); }' \
  'int plantedRmdir(const char* a) { return rmdir(a); }' \
  'int plantedAt(const char* a) { return ::unlinkat(AT_FDCWD, a, 0) + renameat(AT_FDCWD, a, AT_FDCWD, a); }' \
  'void plantedAll(const char* a) { std::filesystem::remove_all(a); }' \
  'long plantedNumber(const char* a) { return syscall(SYS_unlinkat, AT_FDCWD, a, 0); }' \
  'int plantedJudged(int dir, const char* a) { return ::unlinkat(dir, a, 0) + ::renameat(dir, a, dir, a); }' \
  'void plantedAlgorithm(std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), 0), v.end()); }' \
  >"$tree/$gate/planted.cpp"
host_gate=$gate/gate_changes.cpp
plant "$tree/$host_gate" 'int plantedPlain(const char* a, const char* b) { return ::rename(a, b); }'
lines=(
  "$gate/planted.cpp:2: rename changes a name by its path within the gate"
  "$gate/planted.cpp:3: unlink changes a name by its path within the gate"
  "$gate/planted.cpp:4: remove changes a name by its path within the gate"
  "$gate/planted.cpp:5: rmdir changes a name by its path within the gate"
  "$gate/planted.cpp:6: unlinkat changes a name by its path within the gate"
  "$gate/planted.cpp:6: renameat changes a name by its path within the gate"
  "$gate/planted.cpp:7: filesystem::remove_all changes a name by its path within the gate"
  "$gate/planted.cpp:8: SYS_unlinkat changes a name by its path within the gate"
  "$host_gate:$at: rename changes a name by its path within the gate"
)
exactly "each change of a name by its path within the gate, and nothing else" check
unplant
rm "$tree/$gate/planted.cpp"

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
