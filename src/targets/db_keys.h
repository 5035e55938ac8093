// Client private keys of database targets: a key given with a passphrase is
// decrypted (legacy PEM encryption or encrypted PKCS#8) and handed to the
// driver as unencrypted PKCS#8 PEM ("PRIVATE KEY").
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::targets {

// Legacy encrypted PEM first, then encrypted PKCS#8; when both fail,
// "failed to decrypt client private key: %w" with the first attempt's error.
Result<std::string> DecryptPrivateKeyWithPassphrase(std::string_view pem, std::string_view passphrase);
// The first PEM block as an encrypted PKCS#8 key; the key as unencrypted
// PKCS#8 PEM.
Result<std::string> decryptPrivateKeyWithPkcs8(std::string_view pem, std::string_view passphrase);
// Whether the text holds a private key that needs no passphrase.
bool isUnencryptedPrivateKey(std::string_view pem);
// The decoded key; with a passphrase the decrypted one. A plain key given
// with a passphrase fails with "<prefix>: passphrase was provided but client
// private key is not encrypted". A base64 failure reads `decodeMessage: %w`.
Result<std::string> decodeClientPrivateKey(std::string_view base64Key, std::string_view passphrase,
                                           std::string_view prefix, std::string_view decodeMessage);

}  // namespace morvelin::targets
