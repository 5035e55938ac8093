// Classic key creation: material, certificate, and the store under the
// protection key the upload credentials name.
#include "sdk/internal/classic_key_create.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "infra/crypto_ex/bytes.h"
#include "infra/csr_conf_utils/root_cert.h"
#include "infra/pki_utils/encodings.h"
#include "sdk/internal/classic_key_gateway.h"
#include "sdk/internal/classic_key_material.h"
#include "sdk/internal/ops_helpers.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {

namespace {

// Material (stored bytes) and the standard base64 text stored for it.
struct Material {
  crypto_ex::Bytes bytes;
  std::string base64;
  std::string publicKey;
};

Result<Material> materialOf(const types::CreateClassicKeyInput& in) {
  Material m;
  if (in.ValueBase64.empty()) {
    MORVELIN_TRY(gen, generateKeyBase64ByType(in.KeyType));
    MORVELIN_TRY(bytes, crypto_ex::Base64Decode(gen.ValueBase64));
    return Material{std::move(bytes), std::move(gen.ValueBase64), std::move(gen.PublicKeyBase64)};
  }
  auto given = crypto_ex::Base64Decode(in.ValueBase64);
  if (!given) return Fail("Key value not in Base64 format");
  MORVELIN_TRY(checked, validateKeyByType(*given, in.KeyType));
  // Post-quantum material is stored in the form validation re-encodes;
  // every other type keeps the caller's text.
  m.base64 = in.KeyType.IsMlDsa() ? crypto_ex::Base64Encode(checked) : in.ValueBase64;
  m.bytes = std::move(checked);
  return m;
}

}  // namespace

Result<void> certificateMatchesKey(std::string_view certificate, crypto_ex::ByteView material,
                                   const types::ClassicKeyType& keyType) {
  if (!keyType.IsRsa() && !keyType.IsEllipticCurve() && !keyType.IsMlDsa()) return {};
  MORVELIN_TRY(certs, pki_utils::parseCertificateChain(pki_utils::decodeBase64(certificate)));
  MORVELIN_TRY(spki, extractPublicKeyFromPrivate(material, keyType));
  if (keyType.IsMlDsa()) {
    // No library key for ML-DSA: the encoded public keys are compared.
    unsigned char* der = nullptr;
    const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(static_cast<const X509*>(certs.front().Handle())), &der);
    const bool same = n > 0 && crypto_ex::Bytes(der, der + n) == spki;
    OPENSSL_free(der);
    if (!same) return Fail("private key does not match certificate");
    return {};
  }
  const unsigned char* p = spki.data();
  EVP_PKEY* keyPub = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
  const EVP_PKEY* certPub = X509_get0_pubkey(static_cast<const X509*>(certs.front().Handle()));
  const bool same = keyPub != nullptr && certPub != nullptr && EVP_PKEY_eq(keyPub, certPub) == 1;
  EVP_PKEY_free(keyPub);
  if (!same) return Fail("private key does not match certificate");
  return {};
}

Result<EncryptedClassicKey> encryptClassicKeyValues(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                                    const std::string& value, const std::string& cert,
                                                    const std::string& protectionKey, bool keepValueCause) {
  EncryptedClassicKey out;
  auto encValue = c.encryptSecret(reply.Creds, value, protectionKey);
  if (!encValue) {
    if (keepValueCause) return Fail(newApiErr(encValue.error(), "failed to encrypt classic key value"));
    return Fail("failed to encrypt classic key value");
  }
  out.Value = std::move(*encValue);
  if (!cert.empty()) {
    auto encCert = c.encryptSecret(reply.Creds, cert, protectionKey);
    if (!encCert) return Fail("failed to encrypt certificate value");
    out.Certificate = std::move(*encCert);
  }
  return out;
}

Result<types::X509Cert> createSelfSignedCertificate(const types::CertificateTemplateInfo& info,
                                                    const types::ClassicKeyType& keyType,
                                                    const std::string& valueBase64) {
  if (keyType.IsMlDsa()) {
    MORVELIN_TRY(material, crypto_ex::Base64Decode(valueBase64));
    MORVELIN_TRY(signer, mlDsaSigner(material, keyType));
    types::CertificateTemplateInfo tmpl = info;
    return csr_conf_utils::CreateSignedRootCertFromTemplate(&tmpl, *signer);
  }
  if (!keyType.IsRsa() && !keyType.IsEllipticCurve())
    return Fail("self signed certificate is not supported for non RSA/EC keys");
  MORVELIN_TRY(der, crypto_ex::Base64Decode(valueBase64));
  MORVELIN_TRY(signer, types::ParsePrivateKeyDER(crypto_ex::AsString(der)));
  const pki_utils::KeySigner keySigner(
      pki_utils::ShareKey(const_cast<EVP_PKEY*>(static_cast<const EVP_PKEY*>(signer.Handle()))));
  types::CertificateTemplateInfo tmpl = info;
  return csr_conf_utils::CreateSignedRootCertFromTemplate(&tmpl, &keySigner);
}

Result<types::Item> createClassicKey(ClientImpl& c, types::CreateClassicKeyInput in) {
  if (!in.ValueBase64.empty() && in.AutoRotate) {
    return Fail(
        "Invalid input while trying to create classic key {}. Auto Rotation cannot be enabled if classic key value "
        "is provided by user",
        in.Name);
  }
  const std::string protectionKey = withoutDefaultKeyMarker(in.ProtectionKey);
  MORVELIN_TRY(material, materialOf(in));

  if (in.CertificateTemplateInfo && in.CertificateTemplateInfo->SelfSignedEnabled) {
    MORVELIN_TRY(cert, createSelfSignedCertificate(*in.CertificateTemplateInfo, in.KeyType, material.base64));
    MORVELIN_TRY(pem, pki_utils::DerToPem(crypto_ex::AsString(cert.Raw())));
    in.Certificate = std::move(pem);
  }

  types::SetClassicKeyDetailsInfo details;
  std::string certText;
  if (!in.Certificate.empty()) {
    MORVELIN_TRY_VOID(pki_utils::ValidateCertificateChain(in.Certificate, true));
    // A certificate is stored for the key it certifies, never for another.
    MORVELIN_TRY_VOID(certificateMatchesKey(in.Certificate, material.bytes, in.KeyType));
    certText = crypto_ex::Base64Encode(crypto_ex::AsBytes(in.Certificate));
    MORVELIN_TRY(facts, pki_utils::GetNotAfterAndSerialFromCertificate(in.Certificate));
    details.NotAfter = facts.NotAfter;
    details.SerialNumber = std::move(facts.SerialNumber);
  }

  duz::CreateItemRequestParams req;
  req.ItemName = in.Name;
  req.ItemType = types::ItemType("CLASSIC_KEY");
  req.ItemSubType = in.Subtype;
  req.Size = 0;
  req.ItemMetadata = in.Metadata;
  req.Tags = joinTags(in.Tags);
  req.ClassicKeyType = in.KeyType;
  req.IsProvidedByUser = !in.ValueBase64.empty();
  req.IsUnexportable = in.IsUnexportable;
  req.ItemProtected = in.ItemProtected;
  req.ItemAccessibility = in.ItemAccessibility;
  req.ItemCustomFieldsDetails = in.ItemCustomFieldsDetails;
  req.IsKmipOperation = in.IsKmipOperation;

  details.AutoRotate = in.AutoRotate;
  details.RotationInterval = in.RotationInterval;
  details.ClassicKeyAttributes = in.Attributes;
  details.SetClassicKeyAttributes = true;
  details.GWClusterID = in.GWClusterID;
  details.NextRotationEvents = in.NextRotationEvents;
  details.Username = in.Username;
  details.Websites = in.Websites;
  details.CredentialId = in.CredentialId;

  auto reply = obtainUploadSecretCreds(c, in.Name, protectionKey, types::ItemAccessibility{});
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain upload secret credentials"));

  auto item = reply->ProtectionKeyType == kClassicKeyProtection
                  ? createClassicKeyProtectedWithClassicKey(c, *reply, material.base64, certText, req, details,
                                                            in.CertificateTemplateInfo, in.CertificateFormat,
                                                            in.ExpirationEvents)
                  : createClassicKeyProtectedWithQmxKey(c, *reply, material.base64, certText, protectionKey, req,
                                                        details, in.CertificateTemplateInfo, in.CertificateFormat,
                                                        in.ExpirationEvents);
  if (!item) return item;
  item->ItemGeneralInfo->ClassicKeyInfo->PublicKey = material.publicKey;
  return item;
}

Result<types::Item> createClassicKeyProtectedWithQmxKey(
    ClientImpl& c, const duz::DerivationCredsReplyObj& reply, const std::string& value, const std::string& cert,
    const std::string& protectionKey, duz::CreateItemRequestParams req, const types::SetClassicKeyDetailsInfo& details,
    const std::optional<types::CertificateTemplateInfo>& tmpl, const types::CertificateFormat& format,
    const std::vector<types::CertificateExpirationEvent>& events) {
  MORVELIN_TRY(enc, encryptClassicKeyValues(c, reply, value, cert, protectionKey, false));
  req.UploadSecretCreds = reply.Creds.Credentials;
  req.SecretEncVal = std::move(enc.Value);
  req.ClassicKeyEncCert = std::move(enc.Certificate);
  types::SetItemRequestBodyParams body;
  body.ClassicKeyDetailsInfo = details;
  body.CertificateTemplateInfo = tmpl;
  body.CertificateFormat = format;
  body.KeyCertificateExpirationEvent = events;
  body.NextRotationEvents = details.NextRotationEvents;
  return createDuzItem(c, req, body);
}

Result<types::Item> createClassicKeyProtectedWithClassicKey(
    ClientImpl& c, const duz::DerivationCredsReplyObj& reply, const std::string& value, const std::string& cert,
    const duz::CreateItemRequestParams& req, types::SetClassicKeyDetailsInfo details,
    const std::optional<types::CertificateTemplateInfo>& tmpl, const types::CertificateFormat& format,
    const std::vector<types::CertificateExpirationEvent>& events) {
  types::BodySecretWithClassicKeyValue values;
  values.ProtectionClassicKeyDetails = reply.ProtectionClassicKeyDetails;
  values.SecretPlainVals["SECRET"] = value;
  if (!cert.empty()) {
    values.SecretPlainVals["CLASSIC_KEY_CERT"] = cert;
    MORVELIN_TRY(facts, pki_utils::GetNotAfterAndSerialFromCertificate(cert));
    details.NotAfter = facts.NotAfter;
    details.SerialNumber = std::move(facts.SerialNumber);
  }
  return GatewayCreateClassicKeyWithClassicKeyProtection(c, req, details, values, tmpl, format, events);
}

Result<types::Item> createDuzItem(ClientImpl& c, const duz::CreateItemRequestParams& req,
                                  const types::SetItemRequestBodyParams& body) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  MORVELIN_TRY_VOID(c.GetDuzApi()->CreateItem(creds, req, body, std::nullopt));
  types::DescribeItemInput d;
  d.Name = req.ItemName;
  d.ItemAccessibility = req.ItemAccessibility;
  return c.GetDuzApi()->GetItem(creds, d);
}

}  // namespace morvelin::sdk::internal
