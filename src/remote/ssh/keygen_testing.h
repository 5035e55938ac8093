// Test helpers: private keys written by the system's ssh-keygen into a
// temporary folder, in its default OpenSSH format or another one, with or
// without a passphrase.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::remote::ssh::testing {

struct Keygen {
  std::string type;        // -t
  std::string bits;        // -b, when not empty
  std::string passphrase;  // -N
  std::string cipher;      // -Z, when not empty
  std::string rounds;      // -a, when not empty
  std::string format;      // -m (e.g. "PEM"), when not empty
  std::string name;        // the file's name; by default type, bits and "p" when protected
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string KeygenPath(const pki_testing::TempDir& dir, const Keygen& k) {
  return dir.path() + "/" + (k.name.empty() ? k.type + k.bits + (k.passphrase.empty() ? "" : "p") : k.name);
}

// Writes the key and its ".pub" file (no comment) and returns the private
// key's text. Passphrases are quoted for the shell in single quotes.
inline std::string SshKeygen(const pki_testing::TempDir& dir, const Keygen& k) {
  std::string path = KeygenPath(dir, k);
  std::string cmd = "ssh-keygen -q -C '' -t " + k.type + " -N '" + k.passphrase + "' -f " + path;
  if (!k.bits.empty()) cmd += " -b " + k.bits;
  if (!k.cipher.empty()) cmd += " -Z " + k.cipher;
  if (!k.rounds.empty()) cmd += " -a " + k.rounds;
  if (!k.format.empty()) cmd += " -m " + k.format;
  auto [out, rc] = pki_testing::RunCommand(cmd);
  EXPECT_EQ(rc, 0) << cmd << ": " << out;
  return ReadFile(path);
}

inline std::string SshKeygen(const pki_testing::TempDir& dir, const std::string& type, const std::string& bits,
                             const std::string& passphrase = "") {
  return SshKeygen(dir, Keygen{.type = type, .bits = bits, .passphrase = passphrase});
}

// The public key line ssh-keygen wrote beside the key, without its line feed.
inline std::string KeygenPublicLine(const pki_testing::TempDir& dir, const Keygen& k) {
  std::string line = ReadFile(KeygenPath(dir, k) + ".pub");
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

// The PEM text with the label `from` of its BEGIN and END lines replaced by `to`.
inline std::string RelabelPem(std::string pem, const std::string& from, const std::string& to) {
  for (std::string edge : {"-----BEGIN ", "-----END "}) {
    auto at = pem.find(edge + from + "-----");
    EXPECT_NE(at, std::string::npos) << edge << from;
    if (at != std::string::npos) pem.replace(at + edge.size(), from.size(), to);
  }
  return pem;
}

}  // namespace morvelin::remote::ssh::testing
