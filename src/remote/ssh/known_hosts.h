// The OpenSSH known_hosts format: host patterns (hashed names, "*" and "?"
// wildcards, "!" negations, "[host]:port" for ports other than 22), the
// "@cert-authority" and "@revoked" markers, and a checker that reports an
// unknown host or a changed key with the file and line of every key on
// record for the host. No libssh here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/pki_utils/ssh_cert.h"

namespace morvelin::remote::ssh {

// A key on record: where it was read and what it is.
struct KnownKey {
  std::string File;
  int Line = 0;
  pki_utils::SshPublicKey Key;
};

// The payload of a host-key refusal (find it with As<KnownHostsKeyError>()):
// the keys on record for the host, none when the host is not listed.
struct KnownHostsKeyError {
  std::vector<KnownKey> Want;
};

// "host" for port 22, "[host]:port" otherwise; a bare host stays as it is.
std::string knownHostsAddress(const std::string& address);

// Whether one pattern names the address (in known_hosts form): a hashed
// pattern ("|1|salt|hash", HMAC-SHA1 of the address under the salt, compared
// in constant time) or an exact name. Wildcards are not evaluated here.
bool knownHostMatches(std::string_view pattern, const std::string& address);

// The host-key algorithms that stand for a key type: "ssh-rsa" is
// "rsa-sha2-512", "rsa-sha2-256", "ssh-rsa"; any other type itself.
std::vector<std::string> hostKeyAlgorithmsFor(const std::string& keyType);

// The algorithms of the file's unmarked entries whose patterns name the
// address ("host:port"), in file order; reading stops at the first entry that
// cannot be parsed. An unreadable file gives none.
std::vector<std::string> knownHostKeyAlgorithms(const std::string& file, const std::string& address);

class KnownHosts {
 public:
  // Reads every file; the first entry that cannot be parsed fails the whole
  // read ("<file>:<line>: <reason>").
  static Result<KnownHosts> Load(const std::vector<std::string>& files);
  // Accepts the key when an entry for the address ("host:port", compared in
  // lower case) holds it. An unknown host and a different key are refusals
  // carrying KnownHostsKeyError; a revoked key is a plain refusal.
  Result<void> Check(const std::string& address, const pki_utils::SshPublicKey& key) const;

 private:
  struct Entry {
    std::string marker;
    std::vector<std::string> patterns;
    KnownKey key;
  };
  std::vector<Entry> entries_;
};

}  // namespace morvelin::remote::ssh
