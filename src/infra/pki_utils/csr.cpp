/*
 * Reads certificate requests into plain fields and builds new ones, with OpenSSL parsing the input
 * and the der helpers writing the output. ParseCSR is the common entry for reading: it checks the
 * request's signature, then the extract functions turn its key, names and extensions into text. On
 * the building side BuildRequestInfo makes the bytes to be signed, and the signature comes either
 * from a Signer in the same call or from outside in a second step. The last functions serve that
 * second way with partial RSA signatures.
 */
#include "infra/pki_utils/csr.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/pki_utils/cert_builder.h"
#include "infra/types/certificate_ops.h"

namespace morvelin::pki_utils {

namespace {

const Oid kOidSubjectAltName{2, 5, 29, 17};
const Oid kOidExtKeyUsage{2, 5, 29, 37};
const Oid kOidExtensionRequest{1, 2, 840, 113549, 1, 9, 14};

// An empty list gives an empty string. Items are not escaped, so one that contains a comma can't
// be told from two.
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ',';
    out += parts[i];
  }
  return out;
}

// Puts the cause after a fixed prefix, as in "can't parse provided CSR. error: x509: malformed
// public key".
Error ParseError(std::string_view what) {
  return Wrapf(Error(std::string(what)), "can't parse provided CSR. error: {}");
}

// The request's extensions (those of its extensionRequest attribute).
Result<std::vector<Extension>> RequestExtensions(X509_REQ* req) {
  std::vector<Extension> out;
  STACK_OF(X509_EXTENSION)* exts = X509_REQ_get_extensions(req);
  // A null stack counts as a request without extensions, not as an error.
  if (exts == nullptr) return out;
  const int n = sk_X509_EXTENSION_num(exts);
  for (int i = 0; i < n; ++i) {
    X509_EXTENSION* ext = sk_X509_EXTENSION_value(exts, i);
    const ASN1_OBJECT* obj = X509_EXTENSION_get_object(ext);
    // The first call only measures; the second writes and moves its pointer forward, which is why
    // it gets the copy p.
    const int len = i2d_ASN1_OBJECT(obj, nullptr);
    Bytes oidDer(static_cast<size_t>(std::max(len, 0)));
    unsigned char* p = oidDer.data();
    if (len <= 0 || i2d_ASN1_OBJECT(obj, &p) != len) {
      sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
      return Fail("x509: malformed extension OID field");
    }
    // OpenSSL writes the whole element, so the tag and length are stripped before the OID content
    // is parsed.
    auto element = der::Read(oidDer);
    auto oid = element ? der::ParseOidContent(element->content) : Result<Oid>(Fail("x509: malformed extension"));
    if (!oid) {
      // The stack belongs to this function, so each way out after the null check has to free it,
      // early returns included.
      sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
      return Fail("x509: malformed extension OID field");
    }
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
    // The value is copied because its memory goes away with the stack below.
    out.push_back(Extension{*oid, X509_EXTENSION_get_critical(ext) > 0,
                            Bytes(data->data, data->data + data->length)});
  }
  sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
  return out;
}

// The names of a subject alternative name extension.
Result<void> ReadSANs(ByteView value, ParsedCSR& csr) {
  MORVELIN_TRY(seq, der::Read(value));
  if (seq.tag != der::kSequence) return Fail("x509: invalid subject alternative names");
  MORVELIN_TRY(names, der::ReadAll(seq.content));
  for (const auto& name : names) {
    const std::string text(reinterpret_cast<const char*>(name.content.data()), name.content.size());
    // These tags are the context class bit 0x80 plus the name's number in the standard: 1 is an
    // email address, 2 a DNS name, 6 a URI and 7 an IP address. Other kinds, such as directory
    // names, are skipped without an error.
    switch (name.tag) {
      case 0x82: csr.DNSNames.push_back(text); break;
      case 0x81: csr.EmailAddresses.push_back(text); break;
      case 0x86: csr.URIs.push_back(text); break;
      case 0x87:
        // Addresses are raw bytes here, 4 for IPv4 and 16 for IPv6.
        if (name.content.size() != 4 && name.content.size() != 16) {
          return Fail("x509: cannot parse IP address of length {}", name.content.size());
        }
        csr.IPAddresses.emplace_back(name.content.begin(), name.content.end());
        break;
      default: break;
    }
  }
  return {};
}

std::string CommonNameOf(X509_REQ* req) {
  std::string cn;
  X509_NAME* subject = X509_REQ_get_subject_name(req);
  // The last common name wins, as with names read attribute by attribute.
  for (int i = -1; (i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) >= 0;) {
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i)));
    // A failed conversion returns a negative length and keeps the name found so far. With two
    // common names "a" and "b" the result is "b"; with none it is empty.
    if (len >= 0) cn.assign(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
    OPENSSL_free(utf8);
  }
  return cn;
}

// Serves the message for unsupported keys; an algorithm without a name here is shown as "0".
std::string AlgorithmName(const ParsedCSR& csr) {
  switch (csr.Algorithm) {
    case PublicKeyAlgorithm::RSA: return "RSA";
    case PublicKeyAlgorithm::DSA: return "DSA";
    case PublicKeyAlgorithm::ECDSA: return "ECDSA";
    case PublicKeyAlgorithm::Ed25519: return "Ed25519";
    default: return "0";
  }
}

std::string PemText(std::string_view type, ByteView der) { return crypto_ex::internal::EncodePem(type, der); }

}  // namespace

Result<ParsedCSR> ParseCSR(ByteView data) {
  auto block = crypto_ex::internal::DecodeFirstPem(data);
  if (!block) return Fail("csr contains no data");
  const unsigned char* p = block->Der.data();
  std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(
      d2i_X509_REQ(nullptr, &p, static_cast<long>(block->Der.size())), X509_REQ_free);
  // The decoder moves p past what it consumed, so a p short of the end means extra bytes after the
  // request, which are refused like a malformed one.
  if (!req || p != block->Der.data() + block->Der.size()) {
    return Fail(ParseError(crypto_ex::internal::LastOpenSslError("x509: malformed certificate request")));
  }
  ParsedCSR csr;
  csr.Raw = block->Der;
  // OpenSSL only lends this key and req is freed on return, so the result needs a handle of its
  // own.
  csr.PublicKey = ShareKey(X509_REQ_get0_pubkey(req.get()));
  if (!csr.PublicKey) return Fail(ParseError("x509: malformed public key"));
  // A request is only as good as its proof of possession: one whose own
  // signature does not verify is refused.
  if (X509_REQ_verify(req.get(), csr.PublicKey.get()) != 1) {
    return Fail(ParseError("x509: certificate request signature is invalid"));
  }
  csr.AlgorithmNid = EVP_PKEY_get_base_id(csr.PublicKey.get());
  switch (csr.AlgorithmNid) {
    case EVP_PKEY_RSA: csr.Algorithm = PublicKeyAlgorithm::RSA; break;
    case EVP_PKEY_DSA: csr.Algorithm = PublicKeyAlgorithm::DSA; break;
    case EVP_PKEY_EC: csr.Algorithm = PublicKeyAlgorithm::ECDSA; break;
    case EVP_PKEY_ED25519: csr.Algorithm = PublicKeyAlgorithm::Ed25519; break;
    // An unknown key type is no error at this point; extractPublicKey refuses it when the key is
    // wanted.
    default: csr.Algorithm = PublicKeyAlgorithm::Unknown; break;
  }
  csr.CommonName = CommonNameOf(req.get());
  auto exts = RequestExtensions(req.get());
  if (!exts) return Fail(ParseError(exts.error().Message()));
  csr.Extensions = std::move(*exts);
  for (const Extension& ext : csr.Extensions) {
    // ReadSANs appends to the name lists and leaves csr.Extensions alone, so the loop's reference
    // stays valid.
    if (ext.Id != kOidSubjectAltName) continue;
    auto sans = ReadSANs(ext.Value, csr);
    if (!sans) return Fail(ParseError(sans.error().Message()));
  }
  return csr;
}

// RSA keys are converted by the shared adapter, while EC keys are encoded from the OpenSSL handle.
// Other algorithms are refused, so a DSA request parses but fails here with "DSA" in the message.
Result<std::string> extractPublicKey(const ParsedCSR& csr) {
  const auto& adapter = crypto_ex::SharedCryptoAdapter();
  if (csr.Algorithm == PublicKeyAlgorithm::RSA) {
    auto key = crypto_ex::RsaPublicKey::FromPkey(csr.PublicKey);
    if (!key) return Fail("failed to parse RSA public key from CSR");
    auto pem = adapter.Rsa()->ConvertPublicKeyToPEM(*key);
    if (!pem) return Fail(Wrapf(pem.error(), "failed to convert public KEY to PEM: {}"));
    return pem;
  }
  if (csr.Algorithm == PublicKeyAlgorithm::ECDSA) {
    // Algorithm and PublicKey are separate fields that a caller could fill in differently, so the
    // key's real type is checked again.
    if (!csr.PublicKey || EVP_PKEY_get_base_id(csr.PublicKey.get()) != EVP_PKEY_EC) {
      return Fail("failed to parse ECDSA public key from CSR");
    }
    // The ECDSA engine's form ("PUBLIC KEY" around the SubjectPublicKeyInfo),
    // for every curve a request may carry.
    auto der = MarshalPKIXPublicKey(csr.PublicKey);
    if (!der) return Fail(Wrapf(der.error(), "failed to convert public KEY to PEM: {}"));
    return PemText("PUBLIC KEY", *der);
  }
  return Fail("CSR signed with unsupported private key algorithm: {}", AlgorithmName(csr));
}

// Uses the first extended key usage extension and keeps the request's order. Usages other than the
// three below are dropped: server auth, client auth and email protection give
// "serverauth,clientauth". A malformed value yields an empty string, the same as a missing
// extension, so callers can't tell them apart.
std::string extractExtKeyUsageFromCSR(const std::vector<Extension>& extensions) {
  for (const Extension& ext : extensions) {
    if (ext.Id != kOidExtKeyUsage) continue;
    auto seq = der::Read(ext.Value);
    if (!seq || seq->tag != der::kSequence) return {};
    auto oids = der::ReadAll(seq->content);
    if (!oids) return {};
    std::vector<std::string> names;
    for (const auto& e : *oids) {
      if (e.tag != der::kOid) return {};
      auto oid = der::ParseOidContent(e.content);
      if (!oid) return {};
      const std::string text = OidString(*oid);
      if (text == "1.3.6.1.5.5.7.3.1") names.push_back("serverauth");
      if (text == "1.3.6.1.5.5.7.3.2") names.push_back("clientauth");
      if (text == "1.3.6.1.5.5.7.3.3") names.push_back("codesigning");
    }
    return Join(names);
  }
  return {};
}

Result<CSRObj> ExtractCSRDataFromPem(ByteView pem) {
  auto csr = ParseCSR(pem);
  if (!csr) return Fail(Wrapf(csr.error(), "invalid CSR data received: {}"));
  MORVELIN_TRY(keyPem, extractPublicKey(*csr));
  CSRObj out;
  // The key is encoded twice: base64 is applied to the whole PEM text, header lines included, not
  // to the DER.
  out.KeyData = crypto_ex::Base64Encode(crypto_ex::AsBytes(keyPem));
  out.CommonName = csr->CommonName;
  out.AltNames = Join(csr->DNSNames);
  out.URISANs = Join(csr->URIs);
  std::vector<std::string> ips;
  for (const Bytes& ip : csr->IPAddresses) ips.push_back(IPString(ip));
  out.IpAddrs = Join(ips);
  // Raw keeps the input as it was received, whereas ParsedCSR's Raw holds the decoded DER.
  out.Raw.assign(pem.begin(), pem.end());
  MORVELIN_TRY(extra, CopyExtraExtensions(csr->Extensions));
  out.ExtraExtensions = std::move(extra);
  out.ExtKeyUsage = extractExtKeyUsageFromCSR(csr->Extensions);
  return out;
}

// The base64 layer wraps the PEM text, so decoding it leads into the same path as a plain PEM
// request. The decoder's own error is replaced by a fixed message.
Result<CSRObj> ExtractCSRDataFromBase64(std::string_view text) {
  auto pem = crypto_ex::Base64Decode(text);
  if (!pem) return Fail("failed to decode CSR data from base64");
  return ExtractCSRDataFromPem(*pem);
}

Result<std::string> ExtractPublicKeyFromCsr(std::string_view pem) {
  auto csr = ParseCSR(crypto_ex::AsBytes(pem));
  if (!csr) return Fail(Wrapf(csr.error(), "invalid CSR data received: {}"));
  auto key = extractPublicKey(*csr);
  if (!key) return Fail(Wrapf(key.error(), "invalid key data to decode: {}"));
  return key;
}

Result<std::vector<Extension>> buildCSRExtensions(const CertificateRequestTemplate& tmpl) {
  std::vector<Extension> out;
  const bool hasSANs =
      !tmpl.DNSNames.empty() || !tmpl.EmailAddresses.empty() || !tmpl.IPAddresses.empty() || !tmpl.URIs.empty();
  bool sanGiven = false;
  // A subject alternative name extension supplied by the caller wins over the name lists, because
  // a request must not carry the same extension twice. With DNS names and such an extra, only the
  // extra is written.
  for (const Extension& e : tmpl.ExtraExtensions) sanGiven = sanGiven || e.Id == kOidSubjectAltName;
  if (hasSANs && !sanGiven) {
    MORVELIN_TRY(value, marshalSANs(tmpl.DNSNames, tmpl.EmailAddresses, tmpl.IPAddresses, tmpl.URIs));
    out.push_back(Extension{kOidSubjectAltName, false, std::move(value)});
  }
  out.insert(out.end(), tmpl.ExtraExtensions.begin(), tmpl.ExtraExtensions.end());
  return out;
}

namespace {

// Ties the bytes to be signed to the parameters they were built for, so that the signing step and
// the outer envelope use the same algorithm.
struct RequestInfo {
  Bytes TBS;
  SigningParams Params;
};

Result<RequestInfo> BuildRequestInfo(const CertificateRequestTemplate* tmpl, const KeyHandle& key) {
  if (tmpl == nullptr) return Fail("csr template is required");
  MORVELIN_TRY(params, signingParamsForPublicKey(key, tmpl->SignatureAlgorithm));
  MORVELIN_TRY(pub, marshalPublicKey(key));
  MORVELIN_TRY(extensions, buildCSRExtensions(*tmpl));
  Bytes attributes;
  if (!extensions.empty()) {
    // An attribute is an OID followed by a set of values; the whole extension list is the single
    // value in that set.
    attributes = der::Sequence(
        {der::ObjectIdentifier(kOidExtensionRequest), der::SetOf({MarshalExtensions(extensions)})});
  }
  MORVELIN_TRY(subject, MarshalName(tmpl->Subject));
  // Version 0 stands for version 1. The attributes field is mandatory, so without extensions it is
  // still written, with empty content (a0 00). Its implicit tag takes the place of the set header,
  // which is why the attribute goes straight inside.
  Bytes tbs = der::Sequence({der::Integer(0), subject, SubjectPublicKeyInfo(pub),
                             der::TLV(der::kContext | der::kConstructed | 0, attributes)});
  return RequestInfo{std::move(tbs), std::move(params)};
}

std::string RequestPEM(const RequestInfo& info, ByteView signature) {
  return PemText("CERTIFICATE REQUEST", SignedEnvelope(info.TBS, info.Params.AlgorithmIdentifier, signature));
}

}  // namespace

// First half of signing in two steps: the caller gets the bytes and algorithm, has them signed
// elsewhere and passes the signature to CreateCSRBySignature.
Result<CSRRequestTBS> buildCSRRequestTBS(const CertificateRequestTemplate* tmpl, const KeyHandle& signerKey) {
  MORVELIN_TRY(info, BuildRequestInfo(tmpl, signerKey));
  return CSRRequestTBS{std::move(info.TBS), std::move(info.Params.AlgorithmIdentifier)};
}

// Builds the request bytes anew instead of taking them from the caller. Template and key must
// therefore equal those given to buildCSRRequestTBS, or the signature won't match the request. The
// signature is embedded as given.
Result<std::string> CreateCSRBySignature(ByteView signature, const CertificateRequestTemplate* tmpl,
                                         const KeyHandle& signerKey) {
  MORVELIN_TRY(info, BuildRequestInfo(tmpl, signerKey));
  return RequestPEM(info, signature);
}

Result<std::string> CreateCertificateRequest(const CertificateRequestTemplate& tmpl, const Signer& signer) {
  // The signer's own public key goes into the request, so the signature made next proves
  // possession of that key.
  MORVELIN_TRY(info, BuildRequestInfo(&tmpl, signer.Public()));
  MORVELIN_TRY(signature, SignTBS(info.TBS, info.Params, signer));
  return RequestPEM(info, signature);
}

Result<std::string> CreateCsrWithSigner(const types::CreateCsrInfo& info, const Signer& signer,
                                        const RequestTemplateFunc& getTemplate) {
  MORVELIN_TRY(tmpl, getTemplate(info));
  return CreateCertificateRequest(tmpl, signer);
}

Result<std::string> CreateCsr(const types::CreateCsrInfo& info, const RequestTemplateFunc& getTemplate,
                              const KeyValueParser& parseKey) {
  MORVELIN_TRY(key, parseKey(info.KeyType, info.KeyValue));
  std::string keyPem;
  if (info.ExportPrivateKey) {
    // A null key gets the type NONE, which leads to the export error instead of a read through a
    // null pointer.
    const int type = key ? EVP_PKEY_get_base_id(key.get()) : EVP_PKEY_NONE;
    auto der = crypto_ex::internal::EncodeTypeSpecificPrivate(key.get());
    if (!der || (type != EVP_PKEY_RSA && type != EVP_PKEY_EC)) {
      // Two failures share this branch: an encoding error is passed on, while a key that encodes
      // but is neither RSA nor EC gets its own text.
      return Fail(Wrapf(der ? Error("x509: only RSA and EC private keys can be exported") : der.error(),
                        "failed to export private key {}"));
    }
    // The label has to name the type-specific encoding, since readers choose their parser by it.
    keyPem = PemText(type == EVP_PKEY_RSA ? "RSA PRIVATE KEY" : "EC PRIVATE KEY", *der);
  }
  KeySigner signer(key);
  MORVELIN_TRY(csr, CreateCsrWithSigner(info, signer, getTemplate));
  // The request comes first, so ParseCSR, which decodes the first PEM block, can still read the
  // combined text. Without export keyPem is empty and the request stands alone.
  return csr + keyPem;
}

Result<crypto_ex::RsaPublicKey> ParseRSAPublicKeyBase64(std::string_view text) {
  auto der = crypto_ex::Base64Decode(text);
  if (!der) return Fail(Wrapf(der.error(), "failed to decode public key value: {}"));
  return crypto_ex::SharedCryptoAdapter().Rsa()->BytesToPubKey(*der);
}

Result<CSRSigningInput> PrepareCSRAccessCredsSigning(const duz::CSRAccessCredsReplyObj* creds) {
  if (creds == nullptr) return Fail("missing csr access credentials");
  // Keys of this type are turned away before anything is decoded, so the error is the same
  // whatever the other fields hold.
  if (creds->KeyItemType == "CLASSIC_KEY") return Fail("classic key CSR must be generated through gateway");
  MORVELIN_TRY(cipher, crypto_ex::Base64Decode(creds->KeySigningCreds.RestrictedCipher));
  auto key = ParseRSAPublicKeyBase64(creds->SignerPubKeyBase64);
  if (!key) return Fail(Wrapf(key.error(), "failed to parse signer public key: {}"));
  return CSRSigningInput{std::move(cipher), std::move(*key)};
}

// Combines the partial results over cipher into one PKCS#1 v1.5 signature, then wraps it in a
// request rebuilt from info. The template must come out the same as when cipher was prepared: a
// changed subject or name alters the signed bytes, and the finished request would fail
// verification in ParseCSR.
Result<std::string> AssembleCSRFromMPCDecryptResults(const crypto_ex::RsaPublicKey& signerKey, ByteView cipher,
                                                     const std::vector<crypto_ex::BigInt>& partials,
                                                     const types::CreateCsrInfo& info,
                                                     const RequestTemplateFunc& getTemplate) {
  auto signature = crypto_ex::SharedCryptoAdapter().Rsa()->MpcPostSignPKCS1v15(partials, signerKey, cipher);
  if (!signature) return Fail(Wrapf(signature.error(), "failed to complete csr signature: {}"));
  MORVELIN_TRY(tmpl, getTemplate(info));
  return CreateCSRBySignature(*signature, &tmpl, KeyOf(signerKey));
}

}  // namespace morvelin::pki_utils
