// The JKS keystore writer (magic FEEDFEED, version 2): private-key entries
// protected with the keystore's own key protector and trusted-certificate
// entries, closed by the keystore's SHA-1 integrity hash.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/types/certificates.h"

namespace morvelin::encoding_ex::certificate::jks {

// With a key: one private-key entry under the alias, holding the whole chain.
// Without: one trusted-certificate entry per certificate, "<alias>-<index>".
// An empty alias is "certificate". Errors: "no certificates provided to
// encode", "failed to marshal private key: %w", "failed to add private key
// entry: %w", "failed to add certificate entry: %w", "failed to encode
// keystore: %w".
Result<std::string> EncodeWithAlias(const std::vector<types::X509Cert>& certs, const types::PrivateKey* key,
                                    std::string_view password, std::string_view alias);

// The keystore's integrity hash over `body`: SHA-1 of the password as
// UTF-16BE, the text "Mighty Aphrodite" and the body.
std::string IntegrityHash(std::string_view password, std::string_view body);
// The password as the keystore hashes it: UTF-16BE of its UTF-8 text.
std::string PasswordBytes(std::string_view password);

}  // namespace morvelin::encoding_ex::certificate::jks
