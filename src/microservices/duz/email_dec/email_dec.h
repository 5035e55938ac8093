// The decryption of the e-mail addresses that event records keep encrypted.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::email_dec {

// Installs the e-mail encryption key (standard Base64 of the key bytes), a
// setting of the service configuration.
void SetEmailEncryptionKey(std::string base64Key);
// The plain address of an encrypted one (standard Base64 of an AES-SIV
// ciphertext without associated data): "decryptEmail: failed to decode
// base64, error=%s" for a bad key, "decryptEmail: failed to decrypt,
// error=%s" otherwise.
Result<std::string> DecryptEmail(const std::string& encrypted);

}  // namespace morvelin::email_dec
