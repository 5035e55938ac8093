// The self-signed root certificate of a classic key, made from the key's
// certificate template: either from the configuration file the template
// carries or from the template's own subject fields.
#pragma once

#include "core/error.h"
#include "infra/crypto_ex/pq_engines.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/pki_utils/x509_types.h"
#include "infra/types/cert_issuers.h"
#include "infra/types/certificates.h"

namespace morvelin::csr_conf_utils {

// Builds and signs the root certificate with `signer` (a pki_utils::KeySigner
// over an RSA or ECDSA private key) and returns it parsed. An empty
// info->HashAlgorithm is set to "sha256" in the caller's record. Errors:
// "must supply private key", "must supply certificate template info",
// "unsupported hash algorithm %q for RSA key" / "... for ECDSA key", "private
// key must be an RSA, ECDSA or ML-DSA key, but got: %T", "failed to decode
// conf file data: %w", "failed to parse conf file data: %w".
Result<types::X509Cert> CreateSignedRootCertFromTemplate(types::CertificateTemplateInfo* info,
                                                         const pki_utils::Signer* signer);
// The same signed by an ML-DSA key (pure ML-DSA over the TBSCertificate;
// the hash algorithm is not used).
Result<types::X509Cert> CreateSignedRootCertFromTemplate(types::CertificateTemplateInfo* info,
                                                         const crypto_ex::MlDsaSigner& signer);
// The same with an RSA key of the crypto engines as signer.
Result<types::X509Cert> CreateSignedRootCertFromTemplate(types::CertificateTemplateInfo* info,
                                                         const crypto_ex::RsaPrivateKey& signer);

}  // namespace morvelin::csr_conf_utils
