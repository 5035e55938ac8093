// The decryption of a value encrypted with a service key.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::encryption_helpers {

// Standard Base64 of an AES-SIV ciphertext (no associated data) opened under
// the key: "failed to base64 decode encrypted value: %v. Error: %v" before
// any decryption, "failed to decrypt decoded value value: %v. Error: %v".
// Never partial plaintext.
Result<std::string> Decrypt(const std::string& encrypted, const std::string& key);

}  // namespace morvelin::encryption_helpers
