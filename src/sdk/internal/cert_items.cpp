/*
 * Creates, updates and reads certificate items, and signs CSRs and CRLs with keys that are items
 * themselves. Creating and updating first obtain upload credentials, and for creation the
 * protection key type in that reply decides whether the gateway gets the private key or the client
 * encrypts it. Reading describes the item, obtains access credentials for the described name,
 * decrypts the key by the matching road and may pack the result into a container. Signing goes
 * through qmxSigner for a QMX key and through a parsed classic key otherwise. State is held by the
 * ClientImpl that is passed in.
 */
#include "sdk/internal/cert_items.h"

#include "infra/crypto_ex/adapter.h"
#include "infra/csr_conf_utils/csr_template.h"
#include "infra/pki_utils/crl.h"
#include "infra/pki_utils/csr.h"
#include "infra/utils/utils.h"
#include "sdk/internal/cert_download.h"
#include "sdk/internal/classic_key_value.h"
#include "sdk/internal/qmx_rsa.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {

namespace {

constexpr std::string_view kCertificateItemType = "CERTIFICATE";

// An absent reply turns into a default-constructed object, not an error, so callers see an empty
// protection key type and take the road that is not classic. A failure to get the account
// credentials comes back through the same error.
Result<duz::DerivationCredsReplyObj> obtainUploadCertificateCreds(ClientImpl& c, const std::string& name,
                                                                  const std::string& keyName) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  duz::GetUploadSecretCredsReqParams p;
  p.SecretName = name;
  p.ProtectionKeyName = keyName;
  MORVELIN_TRY(reply, c.GetDuzApi()->GetUploadCertificateCredentials(creds, p));
  return reply.value_or(duz::DerivationCredsReplyObj{});
}

// Keeps three states apart: unset gives an empty text, true gives "true" and false gives "false",
// so an explicit no differs from a choice that was not made.
std::string createNewVersionText(const std::optional<bool>& v) {
  if (!v) return "";
  return *v ? "true" : "false";
}

// The update request of steps shared by both update roads.
duz::UpdateItemRequestParams certificateUpdateRequest(const types::UpdateCertificateValueInput& in,
                                                      bool withFingerprint) {
  duz::UpdateItemRequestParams req;
  req.CurrentItemName = in.Name;
  // The new name equals the current one, so an update made here does not rename the item.
  req.NewItemName = in.Name;
  req.CreateNewVersion = createNewVersionText(in.CreateNewVersion);
  req.ItemMetadata = in.Metadata;
  req.AddTags = joinTags(in.AddTags);
  req.RemoveTags = joinTags(in.RemoveTags);
  req.ItemProtected = in.ItemProtected;
  // The token road passes false, and the expected fingerprint is then left out of the request even
  // if the caller set it.
  if (withFingerprint) req.ExpectedCertificateFingerprint = in.ExpectedCertificateFingerprint;
  return req;
}

// A private key from a classic key's type and value.
Result<pki_utils::KeyHandle> parseKey(const types::ClassicKeyType& type, pki_utils::ByteView value) {
  return csr_conf_utils::parseKeyValueByType(type, value);
}

// Owns copies of what it needs from the description, so it stays valid after the describe reply is
// gone.
struct qmxKey {
  std::string name;  // as the describe gives it
  crypto_ex::RsaPublicKey pub;
  std::string itemType;  // RSA1024 ... RSA4096
};

// The RSA public key of a QMX RSA key item, described by name.
Result<qmxKey> qmxKeyOf(ClientImpl& c, const std::string& name) {
  DescribeItemInput d;
  d.Name = name;
  MORVELIN_TRY(described, c.DescribeItem(d));
  // A describe call can succeed and still carry no item, so this has to come before the first use
  // of described.Item.
  if (!described.Item) return Fail("item {} not found", name);
  // The item holds its public key as base64 text over the encoded key, hence two steps before
  // there is a usable key.
  MORVELIN_TRY(der, crypto_ex::Base64Decode(described.Item->PublicValue));
  MORVELIN_TRY(pub, crypto_ex::SharedCryptoAdapter().Rsa()->BytesToPubKey(der));
  return qmxKey{described.Item->ItemName, std::move(pub), described.Item->ItemType.str()};
}

// The classic key's value and type, fetched by name.
Result<types::GetClassicKeyValueOutput> classicKeyValueByName(ClientImpl& c, const std::string& name,
                                                              bool ignoreCache) {
  types::GetClassicKeyValueInput in;
  in.ItemName = name;
  // SignCrl passes true and CreateCsr passes false, so a CRL asks for a freshly read key while a
  // CSR accepts a cached one.
  in.IgnoreCache = ignoreCache;
  auto v = getClassicKeyValue(c, in);
  if (!v) return Fail(Wrapf(v.error(), "failed to get classic key value: {}"));
  return std::move(*v);
}

}  // namespace

// ---- qmxSigner ----

qmxSigner::qmxSigner(ClientImpl& c, std::string keyName, crypto_ex::RsaPublicKey key)
    : c_(c), keyName_(std::move(keyName)), key_(std::move(key)) {}

// Answered from the stored public key, without a call to a server.
pki_utils::KeyHandle qmxSigner::Public() const { return pki_utils::KeyOf(key_); }

// Only the digest is handed on, with the key named by keyName_. The hash function in opts has to
// be the one that produced the digest, because PKCS #1 v1.5 writes the hash's identifier into the
// signed block.
Result<Bytes> qmxSigner::Sign(crypto_ex::ByteView digest, const pki_utils::SignerOpts& opts) const {
  return signPKCS1v15(c_, keyName_, "", 0, 0, opts.HashFunc, false, digest);
}

// ---- certificate items ----

Result<types::CreateCertificateOutput> CreateCertificate(ClientImpl& c, const types::CreateCertificateInput& in) {
  // The name without its marker is used both to ask for the credentials and to encrypt, so the two
  // steps speak of the same key.
  const std::string keyName = withoutDefaultKeyMarker(in.ProtectionKey);
  std::string name = in.Name;
  // Trimmed before the first use, so the create request, the credentials and the read-back share
  // one name: " /certs/www " becomes "/certs/www".
  utils::TrimSpacesInObjectName(name);
  duz::CreateItemRequestParams req =
      newSecretCreateRequest(name, kCertificateItemType, in.Metadata, in.Tags, in.ItemProtected,
                             in.ItemCustomFieldsDetails);
  types::SetItemRequestBodyParams body;
  body.CertificateInfo = in.Body;

  auto reply = obtainUploadCertificateCreds(c, name, keyName);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain upload secret credentials"));
  // Under classic-key protection the plain private key goes into the body for the gateway. On the
  // other road the body holds just the certificate information at this point, and the key is
  // passed separately to be encrypted.
  if (reply->ProtectionKeyType == kClassicKeyProtection) {
    types::BodySecretWithClassicKeyValue v;
    v.ProtectionClassicKeyDetails = reply->ProtectionClassicKeyDetails;
    v.SecretPlainVals[std::string(kPlainSecret)] = in.PrivateKeyPem;
    body.SecretWithClassicKeyValue = std::move(v);
    MORVELIN_TRY_VOID(GatewayCreateItemWithClassicKeyProtection(c, req, body));
  } else {
    MORVELIN_TRY_VOID(createItemProtectedWithQmxKey(c, *reply, in.PrivateKeyPem, keyName, body, req));
  }

  // The ids come from reading the item again by name. An error from here on does not mean that
  // nothing was created, since the item is already stored.
  MORVELIN_TRY(creds, c.GetDUZCreds());
  DescribeItemInput d;
  d.Name = name;
  MORVELIN_TRY(item, c.GetDuzApi()->GetItem(creds, d));
  types::CreateCertificateOutput out;
  out.ItemId = item.ItemID;
  out.DisplayId = item.DisplayId;
  return out;
}

Result<void> UpdateCertificateValue(ClientImpl& c, const types::UpdateCertificateValueInput& in) {
  duz::UpdateItemRequestParams req = certificateUpdateRequest(in, true);
  auto reply = obtainUploadCertificateCreds(c, in.Name, in.ProtectionKey);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain upload secret credentials"));
  types::SetItemRequestBodyParams body;
  body.CertificateInfo = in.Body;
  body.UpdateOnlyInfo = true;
  MORVELIN_TRY_VOID(updateItemProtected(c, *reply, in.PrivateKeyPem, in.ProtectionKey, body, req, kCertificateItemType));
  return {};
}

Result<void> UpdateCertificateValueWithToken(ClientImpl& c, const types::UpdateCertificateValueInput& in) {
  // The private key decides the road: with one, upload credentials are obtained and the key is
  // protected; without one, the certificate information goes out directly and no upload
  // credentials are requested.
  if (!in.PrivateKeyPem.empty()) return UpdateCertificateValue(c, in);
  MORVELIN_TRY(creds, c.GetDUZCreds());
  duz::UpdateItemRequestParams req = certificateUpdateRequest(in, false);
  types::SetItemRequestBodyParams body;
  body.CertificateInfo = in.Body;
  return c.GetDuzApi()->UpdateCertificatePemWithToken(creds, req, body);
}

// The item may be given by name, id or display id. It is described first because the access
// credentials are requested by item name, which the caller may not have supplied.
Result<types::GetCertificateValueOutput> GetCertificateValue(ClientImpl& c, const types::GetCertificateValueInput& in) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  DescribeItemInput d;
  d.Name = in.ItemName;
  d.ID = in.ItemId;
  d.DisplayId = in.DisplayId;
  d.ItemVersion = in.Version;
  d.InternalUse = in.InternalUse;
  MORVELIN_TRY(described, c.DescribeItem(d));
  if (!described.Item) return Fail("certificate item not found");
  const types::Item& item = *described.Item;

  duz::GetSecretAccessCredsReqParams p;
  p.ItemName = item.ItemName;
  p.ItemVersion = in.Version;
  p.InternalUse = in.InternalUse;
  auto access = c.GetDuzApi()->GetCertificateAccessCredentials(creds, p);
  if (!access) return Fail(newApiErr(access.error(), "failed to obtain certificate access credentials"));
  const duz::SecretAccessCredsReplyObj reply = access->value_or(duz::SecretAccessCredsReplyObj{});

  std::string privateKey;
  if (reply.ProtectionKeyType == kClassicKeyProtection) {
    if (!reply.ProtectionClassicKeyDetails) return Fail("failed to decrypt certificate, error: missing protection details");
    auto values = c.GatewayDecryptItemWithClassicKeyProtection(item.ItemID, item.ItemName, in.Version,
                                                               std::string(kCertificateItemType),
                                                               *reply.ProtectionClassicKeyDetails);
    if (!values) return Fail(newApiErr(values.error(), "failed to decrypt certificate"));
    // A gateway answer without this entry leaves privateKey empty and is not an error yet; the
    // check against CertificateHasPrivateKey below decides whether that is acceptable.
    if (auto it = values->find(std::string(kPlainSecret)); it != values->end()) privateKey = it->second;
  } else if (reply.SecretEncVal && !reply.SecretEncVal->empty()) {
    auto plain = c.decryptSecret(reply.ProtectionKeyDerivationCreds, *reply.SecretEncVal, item.ItemName);
    if (!plain) return Fail(Wrapf(plain.error(), "error decrypting private key: {}"));
    privateKey = std::move(*plain);
  }

  types::GetCertificateValueOutput out;
  // The first non-zero value wins: the version in the reply, then the requested one, then the
  // item's last. With 0 in the reply, 0 requested and a last version of 3, the result is 3.
  out.Version = reply.SecretVersion != 0 ? reply.SecretVersion : (in.Version != 0 ? in.Version : item.LastVersion);
  const types::CertificateChainInfo chain =
      item.ItemGeneralInfo->CertificateChainInfo.value_or(types::CertificateChainInfo{});
  // An item that holds a private key and a reply without it: the key is
  // not silently dropped.
  if (chain.CertificateHasPrivateKey && privateKey.empty()) return Fail(NoValueInReply(item.ItemName));
  MORVELIN_TRY(pem, resolveCertificatePem(chain, in.LeafOnly));
  out.CertificatePem = std::move(pem);
  out.PrivateKeyPem = std::move(privateKey);
  out.Format = chain.CertificateFormat;
  MORVELIN_TRY(encoded, buildEncodedCertificate(out.CertificatePem, out.PrivateKeyPem, in.DownloadFormat.str(),
                                                in.Password, in.IncludePrivateKey));
  // An empty result means that no container was produced, and the PEM fields stay as they are.
  // Otherwise both are cleared, so the private key is not returned a second time outside the
  // container.
  if (!encoded.empty()) {
    out.EncodedCertificate = std::move(encoded);
    out.CertificatePem.clear();
    out.PrivateKeyPem.clear();
  }
  return out;
}

Result<types::GetCertificateValueOutput> GetCertificateValueWithToken(ClientImpl& c,
                                                                      const types::GetCertificateWithTokenInput& in) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  auto item = c.GetDuzApi()->GetCertificateWithToken(in.DisplayId, in.Token, in.PKICertIssuerName, creds);
  if (!item) return Fail(Wrapf(item.error(), "failed to get certificate value with token: {}"));
  types::GetCertificateValueOutput out;
  // An item without chain information still gives a successful result, with an empty PEM and
  // format. The private key is not filled in on this road.
  if (const auto& chain = item->ItemGeneralInfo->CertificateChainInfo) {
    out.CertificatePem = chain->CertificatePem;
    out.Format = chain->CertificateFormat;
  }
  return out;
}

Result<std::string> SignCrl(ClientImpl& c, const types::SignCrlInput& in) {
  // Both checks come before any key is looked up, so incomplete input fails without a request.
  if (!in.Template) return Fail("crl template is required");
  if (!in.SignerCert) return Fail("signer cert is required");
  // The key source is chosen in this order: a QMX key item, then a key value in the input, then
  // the classic key named by SigningKeyName.
  if (in.IsQmxKey) {
    MORVELIN_TRY(key, qmxKeyOf(c, in.SigningKeyName));
    qmxSigner signer(c, key.name, std::move(key.pub));
    return pki_utils::SignCrlrWithSigner(in, signer);
  }
  if (!in.KeyValue.empty()) return pki_utils::SignCrl(in, parseKey);
  MORVELIN_TRY(value, classicKeyValueByName(c, in.SigningKeyName, true));
  // The input is const, so the fetched key goes into a copy. Type and value are set together
  // because parseKey reads the value according to the type.
  types::SignCrlInput withKey = in;
  withKey.KeyType = value.KeyType;
  withKey.KeyValue = value.Value;
  return pki_utils::SignCrl(withKey, parseKey);
}

Result<std::string> CreateCsr(ClientImpl& c, const types::CreateCsrInfo& in) {
  if (in.IsQmxKey) {
    MORVELIN_TRY(key, qmxKeyOf(c, in.KeyName));
    qmxSigner signer(c, in.KeyName, std::move(key.pub));
    // The signature algorithm follows the key type and the requested hash;
    // without a type the hash would be ignored.
    types::CreateCsrInfo typed = in;
    if (typed.KeyType.str().empty()) typed.KeyType = types::ClassicKeyType(key.itemType);
    return pki_utils::CreateCsrWithSigner(typed, signer, csr_conf_utils::GetCertificateRequestTemplate);
  }
  types::CreateCsrInfo withKey = in;
  // A key value supplied by the caller is used with the caller's type and nothing is fetched. A
  // fetched value brings its own type, which replaces whatever type the input named.
  if (withKey.KeyValue.empty()) {
    MORVELIN_TRY(value, classicKeyValueByName(c, in.KeyName, false));
    withKey.KeyType = value.KeyType;
    withKey.KeyValue = value.Value;
  }
  return pki_utils::CreateCsr(withKey, csr_conf_utils::GetCertificateRequestTemplate, parseKey);
}

}  // namespace morvelin::sdk::internal

namespace morvelin::sdk::internal {

// Asks for no credentials first, so it also works for a client that cannot authenticate.
Result<std::string> ClientImpl::GetSignedCrl(const std::string& accountId, const std::string& certIssuerId,
                                             bool noCrlBuild) {
  return GetDuzApi()->GetSignedCrl(accountId, certIssuerId, noCrlBuild);
}

}  // namespace morvelin::sdk::internal
