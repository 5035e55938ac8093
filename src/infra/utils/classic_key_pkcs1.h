// RSAES-PKCS1-v1_5 decryption with a classic RSA key's material, shared by
// the client's classic-key operation and the offline decrypt command.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "infra/types/classic_keys.h"

namespace morvelin::utils {

// Decrypts in.InputData with the key value's material (PKCS#8 DER, PKCS#1
// DER, PEM or OpenSSH text). `keyId` names the key in messages.
// "Specified key %v has type %v and cannot be used for decrypt PKCS1v15
// operation", "failed to parse private key: %w", "failed to decrypt: %w".
Result<std::vector<uint8_t>> DecryptClassicKeyPkcs1(const types::GetClassicKeyValueOutput& key,
                                                    const std::string& keyId,
                                                    const types::ClassicKeyActionsInput& in);

}  // namespace morvelin::utils
