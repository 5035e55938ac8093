// X.509 certificates issued by a PKI certificate issuer. The account service
// fixes every field of the new certificate and hands out the message to be
// signed; the signature comes from the customer's gateway (classic signer
// key), from a public certificate authority through the gateway, or from the
// key-fragment servers (QMX signer key), in which case the certificate is
// assembled here around the combined signature, checked against the issuer
// key and stored in the issuer's storage folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "infra/crypto_ex/bigint.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/pki_utils/x509_types.h"
#include "infra/types/certificates.h"
#include "infra/types/keys.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// What an issuance yields besides the error.
struct signPKICertResult {
  std::optional<types::X509Cert> cert;
  Bytes certPem;    // the certificate's PEM, then the issuer chain
  Bytes parentPem;  // base64 of the first issuer certificate's DER
  std::string readingToken;
  std::string certDisplayId;
  int64_t certItemId = 0;
  bool isPublicCa = false;
  std::optional<types::HTTPChallengeInfo> httpChallenge;
};

// Issues the certificate the request asks for through the issuer it names.
// A given private key must match the public key ("public and private keys
// do not match. not a key pair"); the public key must be RSA or ECDSA PEM
// ("failed to convert public key to PEM"); refused credentials give "failed
// to obtain a PKI public key certification".
Result<signPKICertResult> signPKICert(ClientImpl& c, const types::SignPKICertInput& in);

// The QMX road: signature from the key-fragment servers, certificate built
// here, verified with the issuer key and stored (unless for a subordinate
// CA). Returns the certificate, the PEM chain and the parent.
struct qmxPKICert {
  types::X509Cert cert;
  Bytes pem;
  Bytes parent;
};
Result<qmxPKICert> signPKICertificateWithQmxKey(ClientImpl& c, const types::SignPKICertInput& in,
                                                const duz::CertIssuerAccessCredsReplyObj& reply,
                                                const pki_utils::KeyHandle& clientPublicKey);

// The checks a URI must pass to be put into a certificate: no control
// characters or blanks, well-formed percent escapes, and a scheme before a
// leading colon.
Result<void> checkCertificateURI(const std::string& uri);

// The error for an IP address of the reply that does not parse.
using invalidPKILeafIPErr = std::function<Error(const std::string& ip)>;
// "failed to parse ip: %v".
Error invalidPKILeafIPErrScep(const std::string& ip);
// The same text through newApiErr, with the parse failure as its cause.
Error invalidPKILeafIPErrLegacy(const std::string& ip);

// The issuer certificate of a reply (empty record when the reply has none):
// "failed to extract signer certificate" / "failed to parse signer
// certificate" through newApiErr.
Result<pki_utils::CertificateTemplate> signerCertificateFromCreds(const duz::CertIssuerAccessCredsReplyObj& reply);
// The issuer's RSA public key of a reply: "failed to extract signer public
// key value" / "failed to decode signer public key value" through newApiErr.
Result<crypto_ex::RsaPublicKey> signerPubKeyFromCreds(const duz::CertIssuerAccessCredsReplyObj& reply);

// The certificate the reply describes, around the signature combined from
// the partial results; the signature must verify with the issuer key over
// the certificate's signed part. Returns the certificate and its PEM block.
struct signedPKILeaf {
  types::X509Cert cert;
  Bytes pem;
};
Result<signedPKILeaf> createSignedPKILeafFromCreds(const duz::CertIssuerAccessCredsReplyObj& reply,
                                                   const pki_utils::CertificateTemplate& issuerCert,
                                                   const crypto_ex::RsaPublicKey& issuerKey,
                                                   const pki_utils::KeyHandle& clientPublicKey,
                                                   crypto_ex::ByteView message, const invalidPKILeafIPErr& ipErr,
                                                   const std::vector<crypto_ex::BigInt>& partials);

// Stores an issued certificate in the issuer's storage folder (nothing when
// the issuer has none) under the name the platform derives from the common
// name (else the serial number).
Result<void> updateCertificatePemWithToken(ClientImpl& c, const std::string& issuerName,
                                           const std::string& commonName, const std::string& token,
                                           const types::X509Cert& cert, crypto_ex::ByteView pemChain,
                                           const std::string& privateKeyPem);

// The CSR of CSR access credentials, signed by the key-fragment servers.
Result<std::string> CompleteCSRFromAccessCreds(ClientImpl& c, const duz::CSRAccessCredsReplyObj& reply);

}  // namespace morvelin::sdk::internal
