// Test fixture of the remote-call tests: one real sshd for the test program
// (with a host certificate, so that pinning by the certified key can be
// shown), the SSH host that logs in to it with the fixture's client key and
// pins its host key, and the account that runs the commands.
//
//   RemoteSshdTest: SetUp skips (fails under CI) when sshd cannot start.
//   RemoteHost h = keyHost();          // ssh, 127.0.0.1, the sshd's port
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/testing/skip.h"
#include "gateway/kvt/remote_exec.h"
#include "gateway/kvt/remote_host.h"
#include "infra/pki_utils/ssh_cert.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "remote/ssh/sshd_testing.h"

namespace morvelin::kvt::testing {

using remote::ssh::testing::CurrentUser;

inline remote::ssh::testing::Sshd& TheRemoteSshd() {
  static remote::ssh::testing::Sshd s({.hostCertificate = true});
  return s;
}

// The OpenSSH fingerprint of an authorized-key line.
inline std::string FingerprintOf(const std::string& line) {
  auto key = pki_utils::ParseAuthorizedKey(line);
  return key ? sshKeyFingerprint(*key) : "";
}

class RemoteSshdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TheRemoteSshd().error.empty()) MORVELIN_SKIP_UNLESS_CI(TheRemoteSshd().error);
  }
  remote::ssh::testing::Sshd& sshd() { return TheRemoteSshd(); }
  // A key login to the fixture's sshd, its host key pinned.
  RemoteHost keyHost() {
    RemoteHost h;
    h.Protocol = kRemoteSSH;
    h.Host = "127.0.0.1";
    h.Port = sshd().port();
    h.Username = CurrentUser();
    h.PrivateKey = sshd().clientKey();
    h.HostKeyFingerprint = FingerprintOf(sshd().hostKeyLine());
    return h;
  }
  // Where files of a test go on the "remote" host (this machine).
  std::string dir() { return sshd().dir(); }
};

// The one text member of a row, "" when absent.
inline std::string Text(const ResultRow& row, const std::string& key) {
  auto it = row.find(key);
  if (it == row.end()) return "";
  const auto* s = it->second.As<std::string>();
  return s != nullptr ? *s : "";
}
inline int64_t Int(const ResultRow& row, const std::string& key) {
  auto it = row.find(key);
  const auto* v = it == row.end() ? nullptr : it->second.As<int64_t>();
  return v != nullptr ? *v : -12345;
}

}  // namespace morvelin::kvt::testing
