// Certificate-request templates: read from a configuration file (subject,
// requested extensions, alternative names) or built from the platform's CSR
// request record; the signature algorithm by key type and hash; the private
// key of a classic key that signs a request.
#pragma once

#include <string_view>

#include "core/error.h"
#include "infra/pki_utils/x509_types.h"
#include "infra/types/certificate_ops.h"
#include "infra/types/classic_keys.h"

namespace morvelin::csr_conf_utils {

// The request template of a configuration file's text (see cnf.h for the
// file). Errors: "failed to parse cnf: %w", "failed to parse basic
// constraints: %w", "failed to parse key usage: %w", "failed to parse
// extended key usage: %w", "failed to parse extra extension: %w", "cannot
// parse url %s: %w", "invalid IP address %s".
Result<pki_utils::CertificateRequestTemplate> ParseConfFile(std::string_view text);

// The request template of a CSR request record: subject, SANs, signature
// algorithm, and the key-usage (always) and extended-key-usage extensions.
Result<pki_utils::CertificateRequestTemplate> GetCertificateRequestTemplate(const types::CreateCsrInfo& info);

// SHA-256/384/512 with RSA or ECDSA by key type and hash name (lower-cased);
// kUnknownSignatureAlgorithm for any other pair.
int toSignatureAlgorithm(std::string_view hashName, std::string_view keyType);

// The private key of an RSA or EC classic key value (PEM or DER); "unsupported
// algorithm type %s for generating CSR" for other types.
Result<pki_utils::KeyHandle> parseKeyValueByType(const types::ClassicKeyType& keyType, pki_utils::ByteView value);

// The root-certificate signature algorithm for a signer and a hash name.
Result<int> getSignatureAlgorithm(const pki_utils::Signer& signer, std::string_view hashName);

}  // namespace morvelin::csr_conf_utils
