// OpenPGP operations with GPG classic keys ("GPGRSA1024".."GPGRSA4096",
// "GPGEd25519" and "GPG"): the key's item is read, its armored private key
// fetched through getClassicKeyValue, and the operation done here with the
// OpenPGP library. The public GPG operations of the client forward to these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "infra/crypto_ex/bytes.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// A pass phrase, or none.
using Passphrase = std::optional<std::string>;

// The armored message of the plain text encrypted to the key. A version
// below 1 means the key's latest.
Result<Bytes> encryptGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                         int64_t itemId, int32_t version, crypto_ex::ByteView plain);

// The plain text of an armored or binary OpenPGP message. A version below 1
// means the key's latest.
Result<Bytes> decryptGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                         int64_t itemId, int32_t version, crypto_ex::ByteView cipher,
                         const Passphrase& passphrase);

// The message encrypted to the key's public key and signed with the key,
// armored (latest version).
Result<Bytes> signGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId, int64_t itemId,
                      crypto_ex::ByteView message, const Passphrase& passphrase);

// The armored clear-text signature of the message (latest version).
Result<std::string> signClearTextGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                     int64_t itemId, crypto_ex::ByteView message,
                                     const Passphrase& passphrase);

// No error when a message made by signGPG decrypts with the key and carries
// the key's valid signature.
Result<void> verifyGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId, int64_t itemId,
                       crypto_ex::ByteView signedMessage, const Passphrase& passphrase);

// No error when the clear-text signature is a valid one of the key; the pass
// phrase is not used.
Result<void> verifyClearTextGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                int64_t itemId, crypto_ex::ByteView clearSigned, const Passphrase& passphrase);

// Whether the key's private key is protected by a pass phrase. Any failure
// comes back as the error (the key counts as locked then).
Result<bool> isLockedKeyGPG(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                            int64_t itemId);

}  // namespace morvelin::sdk::internal
