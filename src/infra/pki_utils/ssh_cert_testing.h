// Test helpers for SSH certificates: an Ed25519 public key blob made with
// OpenSSL, and the system's ssh-keygen listing of a certificate line, when
// ssh-keygen is installed.
#pragma once

#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>

#include "infra/pki_utils/ssh_cert.h"

namespace morvelin::pki_utils::testing {

inline void PutSshString(SshBytes& out, std::string_view s) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(s.size() >> shift));
  out.insert(out.end(), s.begin(), s.end());
}

// The wire blob of a fresh Ed25519 public key.
inline SshBytes NewEd25519Blob() {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  std::array<uint8_t, 32> raw{};
  size_t len = raw.size();
  EVP_PKEY_get_raw_public_key(k, raw.data(), &len);
  EVP_PKEY_free(k);
  SshBytes blob;
  PutSshString(blob, "ssh-ed25519");
  PutSshString(blob, std::string_view(reinterpret_cast<const char*>(raw.data()), len));
  return blob;
}

// `ssh-keygen -L -f` of the line (its output and status), or nothing when
// ssh-keygen is not installed. ssh-keygen checks the certificate's signature
// while it reads it.
struct KeygenListing {
  int status = -1;
  std::string output;
};
inline std::optional<KeygenListing> SshKeygenList(const std::string& line) {
  if (system("command -v ssh-keygen >/dev/null 2>&1") != 0) return std::nullopt;
  char path[] = "/tmp/mv-sshcert-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  std::ofstream(path) << line;
  KeygenListing out;
  FILE* p = popen(("ssh-keygen -L -f " + std::string(path) + " 2>&1").c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.output.append(buf.data(), n);
  const int st = pclose(p);
  out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  ::unlink(path);
  return out;
}

}  // namespace morvelin::pki_utils::testing
