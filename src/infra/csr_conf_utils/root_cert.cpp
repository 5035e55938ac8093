/*
 * Makes a self-signed root: rootTemplate fills serial, validity and subject, the caller adds the
 * id of the signer's public key, and the template is signed as its own issuer. The classic and
 * ML-DSA overloads each follow this path and end in parsed, which reads the new DER back into the
 * returned object; the RSA overload wraps its key and joins the classic one. A step that fails
 * ends the call with its error.
 */
#include "infra/csr_conf_utils/root_cert.h"

#include <openssl/rand.h>

#include "core/urlx.h"
#include "infra/crypto_ex/pq_engines.h"
#include "infra/csr_conf_utils/csr_template.h"
#include "infra/pki_utils/cert_builder.h"
#include "infra/pki_utils/encodings.h"

namespace morvelin::csr_conf_utils {
namespace {

using pki_utils::Bytes;
constexpr int64_t kSecondsPerDay = 86400;

// A positive serial number of 127 bits whose top bit is set, so that every
// root has 126 random bits and the same encoded length.
Result<Bytes> RandomSerial() {
  Bytes serial(16);
  if (RAND_bytes(serial.data(), static_cast<int>(serial.size())) != 1)
    return Fail("failed to generate serial number");
  // The mask clears the two top bits and the OR sets the second: 0xff becomes 0x7f, 0x00 becomes
  // 0x40. With the sign bit clear DER adds no padding byte, and the first byte is never zero, so
  // the number takes 16 bytes.
  serial[0] = static_cast<uint8_t>((serial[0] & 0x3f) | 0x40);
  return serial;
}

}  // namespace

namespace {

// The root's template, from the configuration file or the template's own
// subject fields; the caller sets the signature algorithm and key id.
Result<pki_utils::CertificateTemplate> rootTemplate(const types::CertificateTemplateInfo& info) {
  pki_utils::CertificateTemplate tmpl;
  Time now = Time::Now();
  // Ten seconds back, so that a verifier whose clock runs slightly behind still accepts a new
  // root.
  tmpl.NotBefore = now.Add(Seconds(-10));
  // TTL counts days from now, not from NotBefore: 365 gives 31,536,000 seconds.
  tmpl.NotAfter = Time::Unix(now.UnixSeconds() + info.TTL * kSecondsPerDay, now.nsec);
  MORVELIN_TRY(serial, RandomSerial());
  tmpl.SerialNumber = std::move(serial);

  if (!info.CsrCNFBase64.empty()) {
    auto text = urlx::Base64StdDecode(info.CsrCNFBase64);
    if (!text) return Fail(Wrapf(text.error(), "failed to decode conf file data: {}"));
    auto fromFile = ParseConfFile(*text);
    if (!fromFile) return Fail(Wrapf(fromFile.error(), "failed to parse conf file data: {}"));
    // The file's IP addresses were checked by the reader; a root carries
    // none of them.
    tmpl.Subject = std::move(fromFile->Subject);
    // KeyUsage, ExtKeyUsage and the CA fields are not set in this branch; the extensions the file
    // asks for come in here.
    tmpl.ExtraExtensions = std::move(fromFile->ExtraExtensions);
    tmpl.DNSNames = std::move(fromFile->DNSNames);
    tmpl.URIs = std::move(fromFile->URIs);
    tmpl.EmailAddresses = std::move(fromFile->EmailAddresses);
  } else {
    tmpl.Subject.Country = {info.Country};
    tmpl.Subject.Organization = {info.Organization};
    tmpl.Subject.Locality = {info.Locality};
    tmpl.Subject.Province = {info.Province};
    tmpl.Subject.CommonName = info.CommonName;
    tmpl.KeyUsage = types::kKeyUsageDigitalSignature | types::kKeyUsageCertSign;
    tmpl.ExtKeyUsage = {types::kExtKeyUsageClientAuth, types::kExtKeyUsageServerAuth};
    tmpl.BasicConstraintsValid = true;
    tmpl.IsCA = true;
  }
  return tmpl;
}

Result<types::X509Cert> parsed(const Bytes& der) {
  return types::X509Cert::ParseDER(std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
}

}  // namespace

Result<types::X509Cert> CreateSignedRootCertFromTemplate(types::CertificateTemplateInfo* info,
                                                         const pki_utils::Signer* signer) {
  if (signer == nullptr) return Fail("must supply private key");
  if (info == nullptr) return Fail("must supply certificate template info");
  if (info->HashAlgorithm.empty()) info->HashAlgorithm = "sha256";
  // Resolved before the template, so an unsupported key or hash fails before a serial is drawn or
  // the configuration file is read.
  MORVELIN_TRY(algorithm, getSignatureAlgorithm(*signer, info->HashAlgorithm));
  MORVELIN_TRY(tmpl, rootTemplate(*info));
  tmpl.SignatureAlgorithm = algorithm;

  pki_utils::KeyHandle publicKey = signer->Public();
  MORVELIN_TRY(keyId, pki_utils::hashRsaPublicKey(publicKey.get()));
  tmpl.SubjectKeyId = std::move(keyId);

  // The template stands for both subject and issuer, and publicKey is the signer's own, which
  // makes the certificate self-signed.
  MORVELIN_TRY(der, pki_utils::CreateCertificate(tmpl, tmpl, publicKey, *signer, /*keyUsageCritical=*/true));
  return parsed(der);
}

Result<types::X509Cert> CreateSignedRootCertFromTemplate(types::CertificateTemplateInfo* info,
                                                         const crypto_ex::MlDsaSigner& signer) {
  if (info == nullptr) return Fail("must supply certificate template info");
  if (info->HashAlgorithm.empty()) info->HashAlgorithm = "sha256";
  MORVELIN_TRY(tmpl, rootTemplate(*info));
  tmpl.SubjectKeyId = crypto_ex::HashData(crypto_ex::Hash::SHA256, signer.Public());
  // The signer supplies its AlgorithmIdentifier here, so the template's SignatureAlgorithm stays
  // unset; the lambda signs the encoded TBSCertificate.
  MORVELIN_TRY(der, pki_utils::CreateCertificateWithSpki(
                        tmpl, tmpl, signer.Public(), signer.AlgorithmIdentifier(),
                        [&](crypto_ex::ByteView tbs) { return signer.Sign(tbs); }, /*keyUsageCritical=*/true));
  return parsed(der);
}

Result<types::X509Cert> CreateSignedRootCertFromTemplate(types::CertificateTemplateInfo* info,
                                                         const crypto_ex::RsaPrivateKey& signer) {
  // The wrapper may live on this frame: signing is over when the forwarded call returns.
  pki_utils::KeySigner keySigner(pki_utils::ShareKey(signer.pkey()));
  return CreateSignedRootCertFromTemplate(info, &keySigner);
}

}  // namespace morvelin::csr_conf_utils
