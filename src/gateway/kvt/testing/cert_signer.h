// Test support: a certificate signer that signs with the test user CA of
// the fake classic-key signer (or answers as told) and records what it was
// asked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fake/cert_signers.h"
#include "gateway/kvt/ssh_cert_login.h"

namespace morvelin::kvt::testing {

class TestSigner : public CertSigner {
 public:
  explicit TestSigner(fake::SshCertSigner& ca) : ca_(ca) {}
  Result<types::SignSSHCertOutput> SignSSHCert(const types::SignSSHCertInput& in) override {
    seen.push_back(in);
    if (answer) return answer(in);
    const std::string cert = ca_.SignKey(std::string(in.ClientPublicKey.begin(), in.ClientPublicKey.end()), in.Username);
    return types::SignSSHCertOutput{types::Bytes(cert.begin(), cert.end())};
  }
  std::function<Result<types::SignSSHCertOutput>(const types::SignSSHCertInput&)> answer;
  std::vector<types::SignSSHCertInput> seen;

 private:
  fake::SshCertSigner& ca_;
};

}  // namespace morvelin::kvt::testing
