// Test fixture of the certificate-issuer and signing operations: the secret
// write fixture's scripted account service, fake gateway and client, with
// request lookups by server.
#pragma once

#include "sdk/internal/secret_write_testing.h"

namespace morvelin::sdk::internal {
namespace {

class CertSigning : public SecretWrite {
 protected:
  // The requests to a server with this method and path, in order.
  static std::vector<RecordedRequest> sent(FakeServer& s, const std::string& method,
                                           const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : s.Requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }
};

}  // namespace
}  // namespace morvelin::sdk::internal
