// Renewal of a certificate item that a PKI issuer issued: a CSR built from
// the old certificate's facts with the same key, a classic key's or a newly
// generated one, signed through the issuer, and the private key stored with
// the new certificate item.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "infra/types/certificate_ops.h"
#include "infra/types/keys.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

Result<types::SignPKICertOutput> renewPKICert(ClientImpl& c, const std::string& itemName, int64_t itemId,
                                              const std::string& displayId, const std::string& keyName,
                                              bool generateKey, const std::string& issuerName);

// The checks of a renewal, in order; `issuer` is the issuer item read for the
// renewal, when one was.
Result<void> validationForRenewal(const types::Item& cert, const types::Item* issuer);

// The old certificate's key type: "EC<size>" for ECDSA, "<algorithm><size>"
// for other named algorithms; without a name "EC256" for an ECDSA
// signature, else "RSA2048".
std::string getClassicKeyType(const types::CertificateInfo& leaf);

// "serverauth", "clientauth", "codesigning" for 1, 2, 3, in order, joined
// with ","; other usages are dropped.
std::string extKeyUsagesToCSRString(const std::vector<int>& usages);

// The key as PEM: "EC PRIVATE KEY" (SEC 1) for EC types, "RSA PRIVATE KEY"
// (PKCS #1) for RSA types; "private key type is not sopported: %v" for
// others.
Result<std::string> ConvertPrivateKeyBytesToEncodedPEM(crypto_ex::ByteView key, const std::string& keyType);

}  // namespace morvelin::sdk::internal
