// Certificates assembled around a signature: the deterministic DER of a
// TBSCertificate from a template, a parent certificate and the keys, so that
// a signature computed elsewhere over the same encoding (by the key-fragment
// servers) completes it; and the same encoders signing through a Signer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/pki_utils/x509_types.h"

namespace morvelin::pki_utils {

// The signed certificate (DER) for `signature` over the TBSCertificate built
// from the template, the parent's subject and subject key identifier, the
// subject's public key and the signer's public key.
Result<Bytes> CreateCertificateBySignature(ByteView signature, const CertificateTemplate& tmpl,
                                           const CertificateTemplate& parent, const KeyHandle& subjectPublicKey,
                                           const KeyHandle& signerPublicKey, bool keyUsageCritical);

// The same certificate signed by `signer` (its public key is the signer
// key); the signature is checked against the signer's public key before the
// certificate is returned.
Result<Bytes> CreateCertificate(const CertificateTemplate& tmpl, const CertificateTemplate& parent,
                                const KeyHandle& subjectPublicKey, const Signer& signer, bool keyUsageCritical);

// A certificate for a subject key given as SubjectPublicKeyInfo DER, signed
// by `sign` over the TBSCertificate as a whole (a signer that hashes
// nothing itself, such as ML-DSA) under `algorithmIdentifier`.
Result<Bytes> CreateCertificateWithSpki(const CertificateTemplate& tmpl, const CertificateTemplate& parent,
                                        ByteView subjectSpki, ByteView algorithmIdentifier,
                                        const std::function<Result<Bytes>(ByteView)>& sign, bool keyUsageCritical);

// The signature algorithm for a signer key and a requested algorithm (0:
// the key's default).
struct SigningParams {
  std::optional<crypto_ex::Hash> HashFunc;  // none for Ed25519
  bool PSS = false;
  Bytes AlgorithmIdentifier;  // DER SEQUENCE { oid, params }
};
Result<SigningParams> signingParamsForPublicKey(const KeyHandle& key, int requestedAlgorithm);

// SubjectPublicKeyInfo parts: the key bytes (the BIT STRING content) and the
// DER algorithm identifier.
struct MarshaledPublicKey {
  Bytes KeyBytes;
  Bytes AlgorithmIdentifier;
};
Result<MarshaledPublicKey> marshalPublicKey(const KeyHandle& key);
// DER SubjectPublicKeyInfo from marshalPublicKey's parts.
Bytes SubjectPublicKeyInfo(const MarshaledPublicKey& key);

// The raw subject when set, else the DER RDNSequence of the name.
Result<Bytes> subjectBytes(const CertificateTemplate& cert);
Result<Bytes> MarshalName(const types::X509Name& name);

Result<std::vector<Extension>> buildExtensions(const CertificateTemplate& tmpl, bool subjectIsEmpty,
                                               bool keyUsageCritical, ByteView authorityKeyId);
// DER GeneralNames of the subject alternative names.
Result<Bytes> marshalSANs(const std::vector<std::string>& dnsNames, const std::vector<std::string>& emailAddresses,
                          const std::vector<Bytes>& ipAddresses, const std::vector<std::string>& uris);
// RFC 4055 RSASSA-PSS-params for SHA-256, SHA-384 or SHA-512.
Bytes rsaPSSParameters(crypto_ex::Hash hash);
// Named-curve OID of an OpenSSL curve NID (P-224, P-256, P-384, P-521).
std::optional<Oid> oidFromNamedCurve(int curveNid);
// "x509: %q cannot be encoded as an IA5String".
Result<void> isIA5String(std::string_view text);

// SEQUENCE OF Extension.
Bytes MarshalExtensions(const std::vector<Extension>& extensions);
// SEQUENCE { tbs, algorithm identifier, BIT STRING signature }.
Bytes SignedEnvelope(ByteView tbs, ByteView algorithmIdentifier, ByteView signature);
// Hashes `tbs` as the parameters say and has the signer sign it.
Result<Bytes> SignTBS(ByteView tbs, const SigningParams& params, const Signer& signer);

}  // namespace morvelin::pki_utils
