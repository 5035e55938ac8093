// A fresh API key: an ECDSA P-256 key pair of which only the public half is
// sent (base64 of its SubjectPublicKeyInfo DER) and the private scalar is
// handed to the caller once as the access key.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::sdk::internal {

inline constexpr const char* kApiKeyAlgorithm = "ECDSA_P256_SHA256";

struct ApiKey {
  std::string PublicKey;  // standard base64 of the SubjectPublicKeyInfo DER
  std::string AccessKey;  // standard base64 of the scalar, big-endian, no leading zero bytes
};

// Failures: "api key generation failed" / "failed to marshal API public key"
// (through newApiErr).
Result<ApiKey> GenerateApiKey();

}  // namespace morvelin::sdk::internal
