// Service-side helpers: the access type an access id names by its tag
// character, and the decryption of e-mail addresses that event records keep
// encrypted.
#pragma once

#include <string>
#include <utility>

#include "core/error.h"

namespace morvelin::gateway {

// The type of the tag at the fifteenth character ("k" -> "k8s"); found is
// false for shorter ids and unknown tags.
std::pair<std::string, bool> GetAccessTypeFromId(const std::string& id);

// Installs the e-mail encryption key (standard Base64 of the key bytes), a
// setting of the service configuration.
void SetEmailEncryptionKey(std::string base64Key);
// The plain address of an encrypted one (standard Base64 of an AES-SIV
// ciphertext without associated data): "decryptEmail: failed to decode
// base64, error=%s" for a bad key, "decryptEmail: failed to decrypt,
// error=%s" otherwise.
Result<std::string> DecryptEmail(const std::string& encrypted);

// Standard Base64 of an AES-SIV ciphertext (no associated data) opened under
// the key: "failed to base64 decode encrypted value: %v. Error: %v",
// "failed to decrypt decoded value value: %v. Error: %v".
Result<std::string> Decrypt(const std::string& encrypted, const std::string& key);

}  // namespace morvelin::gateway
