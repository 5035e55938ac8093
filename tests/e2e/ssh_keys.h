// SSH key pairs made at test time by ssh-keygen, for the tests that send or
// store private keys.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ssh_cert_signer.h"

namespace morvelin::e2e {

// A private key of the given ssh-keygen type ("ed25519", "rsa", "ecdsa") and
// size (0: the tool's default), without a passphrase, written to
// dir/name (the public half beside it as dir/name.pub). Returns the private
// key's path; "" when ssh-keygen failed.
inline std::string MakeSshKey(const std::string& dir, const std::string& name, const std::string& type,
                              int bits = 0) {
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + name;
  std::vector<std::string> args{"ssh-keygen", "-q", "-t", type, "-N", "", "-f", path};
  if (bits > 0) args.insert(args.begin() + 4, {"-b", std::to_string(bits)});
  return Tool(args).exitCode == 0 ? path : "";
}

}  // namespace morvelin::e2e
