// Helpers of the cloud identity tests: environment variables set for one
// scope, and fresh RSA key pairs.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/scoped_env.h"
#include "infra/morvelin_api/auth/test_keys.h"

namespace morvelin::platform::testing {

using ::morvelin::testing::ScopedEnv;

using RsaKeyPair = auth::testkeys::KeyPair;
inline RsaKeyPair NewRsaKeyPair() { return auth::testkeys::NewRsa(); }
// Whether `sig` is a valid RSA SHA-256 signature of `data` under the PEM public key.
inline bool VerifyRsaSha256(const std::string& publicPem, std::string_view data, std::string_view sig) {
  return auth::testkeys::Verify(publicPem, std::string(data), std::string(sig));
}

}  // namespace morvelin::platform::testing
