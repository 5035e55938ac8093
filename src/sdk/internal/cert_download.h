// Download formats of a certificate value: the PEM to hand out (whole chain
// or leaf alone) and, for "pfx" and "jks", that PEM packed with an optional
// private key into a password-protected container.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/types/certificates.h"

namespace morvelin::sdk::internal {

// The whole chain, or with leafOnly the leaf kept for an item issued with a
// split chain ("certificate was not issued with split certificate chain
// enabled, leaf-only download is unavailable" otherwise).
Result<std::string> resolveCertificatePem(const types::CertificateChainInfo& chain, bool leafOnly);

// Standard base64 of the "pfx" (PKCS#12) or "jks" container of the PEM,
// with the private key when includePrivateKey; "" for the formats "" and
// "pem". Errors: "unsupported download format: %s", "password is required
// for %s format", "failed to parse certificate: %w", "certificate has no
// private key to include", "failed to parse private key: %w", "failed to
// encode certificate as %s: %w".
Result<std::string> buildEncodedCertificate(std::string_view certificatePem, std::string_view privateKeyPem,
                                            std::string_view format, std::string_view password,
                                            bool includePrivateKey);

}  // namespace morvelin::sdk::internal
