// PKCS #10 certificate signing requests: reading a user's request, creating
// one signed by a key or any signer, and completing one around a signature
// combined from the key-fragment servers' partial results.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/pki_utils/extra_extensions.h"
#include "infra/pki_utils/x509_types.h"

namespace morvelin::types {
struct CreateCsrInfo;
struct ClassicKeyType;
}  // namespace morvelin::types
namespace morvelin::duz {
struct CSRAccessCredsReplyObj;
}

namespace morvelin::pki_utils {

// What is read from a user's CSR.
struct CSRObj {
  std::string KeyData;  // base64 of the public key's PEM text
  std::string CommonName;
  std::string AltNames;  // DNS names joined with ","
  std::string URISANs;
  std::string IpAddrs;
  Bytes Raw;  // the PEM bytes as received
  pki_utils::ExtraExtensions ExtraExtensions;
  std::string ExtKeyUsage;  // "serverauth", "clientauth", "codesigning" joined with ","
};

enum class PublicKeyAlgorithm { Unknown, RSA, DSA, ECDSA, Ed25519 };

// A parsed request (its own signature verified).
struct ParsedCSR {
  Bytes Raw;  // DER
  PublicKeyAlgorithm Algorithm = PublicKeyAlgorithm::Unknown;
  int AlgorithmNid = 0;  // OpenSSL's number of the key type
  KeyHandle PublicKey;
  std::string CommonName;
  std::vector<std::string> DNSNames, EmailAddresses, URIs;
  std::vector<Bytes> IPAddresses;
  std::vector<Extension> Extensions;  // of the extensionRequest attribute
};

// The first PEM block of `data` (its type is not examined) as a PKCS #10
// request whose signature verifies.
Result<ParsedCSR> ParseCSR(ByteView data);
Result<CSRObj> ExtractCSRDataFromPem(ByteView pem);
Result<CSRObj> ExtractCSRDataFromBase64(std::string_view text);
// PEM text of the request's public key.
Result<std::string> ExtractPublicKeyFromCsr(std::string_view pem);
Result<std::string> extractPublicKey(const ParsedCSR& csr);
std::string extractExtKeyUsageFromCSR(const std::vector<Extension>& extensions);

// The template and key readers of the template package (csr_conf_utils:
// GetCertificateRequestTemplate and parseKeyValueByType), which builds on
// this package and is therefore handed in by the caller.
using RequestTemplateFunc = std::function<Result<CertificateRequestTemplate>(const types::CreateCsrInfo&)>;
// A private key from a classic key's type and value.
using KeyValueParser = std::function<Result<KeyHandle>(const types::ClassicKeyType&, ByteView)>;

// The request signed by the key of the information (followed by the key's
// PEM when the information asks to export it).
Result<std::string> CreateCsr(const types::CreateCsrInfo& info, const RequestTemplateFunc& getTemplate,
                              const KeyValueParser& parseKey);
Result<std::string> CreateCsrWithSigner(const types::CreateCsrInfo& info, const Signer& signer,
                                        const RequestTemplateFunc& getTemplate);
// PEM "CERTIFICATE REQUEST" of the template, signed by `signer` with the
// template's signature algorithm.
Result<std::string> CreateCertificateRequest(const CertificateRequestTemplate& tmpl, const Signer& signer);

// The restricted cipher and the signer key of CSR access credentials.
struct CSRSigningInput {
  Bytes Cipher;
  crypto_ex::RsaPublicKey SignerKey;
};
Result<CSRSigningInput> PrepareCSRAccessCredsSigning(const duz::CSRAccessCredsReplyObj* creds);
// An RSA public key from base64 of its DER SubjectPublicKeyInfo.
Result<crypto_ex::RsaPublicKey> ParseRSAPublicKeyBase64(std::string_view text);
// Combines the partial results into the signature and encodes the request.
Result<std::string> AssembleCSRFromMPCDecryptResults(const crypto_ex::RsaPublicKey& signerKey, ByteView cipher,
                                                     const std::vector<crypto_ex::BigInt>& partials,
                                                     const types::CreateCsrInfo& info,
                                                     const RequestTemplateFunc& getTemplate);
Result<std::string> CreateCSRBySignature(ByteView signature, const CertificateRequestTemplate* tmpl,
                                         const KeyHandle& signerKey);
struct CSRRequestTBS {
  Bytes TBS;
  Bytes AlgorithmIdentifier;
};
Result<CSRRequestTBS> buildCSRRequestTBS(const CertificateRequestTemplate* tmpl, const KeyHandle& signerKey);
Result<std::vector<Extension>> buildCSRExtensions(const CertificateRequestTemplate& tmpl);

}  // namespace morvelin::pki_utils
