// Item values protected on the client before upload: encrypted under the QMX
// key the upload credentials name, or handed to the customer's gateway when
// that key is a classic key.
#include "sdk/internal/ops_helpers.h"
#include "sdk/internal/secret_write_protect.h"

#include <openssl/evp.h>

namespace morvelin::sdk::internal {

namespace {

bool acceptsQmxProtection(std::string_view t) {
  return t == "STATIC_SECRET" || t == "DYNAMIC_SECRET" || t == "ROTATED_SECRET" || t == "CERTIFICATE" ||
         t == "OIDC_CLIENT";
}

// Checks the item type, then encrypts the value. A static secret's empty
// value is encrypted too: kept as an empty encrypted text, it could not be
// told from a reply that lost its value, which a read refuses
// (ClientImpl::readSecretValue). Another item's empty value stays an empty
// encrypted text.
Result<std::string> protectWithQmxKey(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                      const std::string& value, const std::string& keyName,
                                      std::string_view itemType) {
  if (!acceptsQmxProtection(itemType)) return Fail("unsupported item type {}", itemType);
  MORVELIN_TRY_VOID(c.GetDUZCreds());
  if (value.empty() && itemType != "STATIC_SECRET") return std::string();
  return c.encryptSecret(reply.Creds, value, keyName);
}

}  // namespace

std::string withoutDefaultKeyMarker(const std::string& keyName) {
  return keyName.find("__account-def-secrets-key__") == std::string::npos ? keyName : std::string();
}

duz::CreateItemRequestParams newSecretCreateRequest(
    const std::string& name, std::string_view itemType, const std::string& metadata,
    const std::vector<std::string>& tags, std::optional<bool> deleteProtection,
    const std::vector<types::ItemCustomFieldsDetails>& fields) {
  duz::CreateItemRequestParams req;
  req.ItemName = name;
  req.ItemType = types::ItemType(itemType);
  req.Size = 0;
  req.ItemMetadata = metadata;
  req.Tags = joinTags(tags);
  req.ItemProtected = deleteProtection;
  req.ItemCustomFieldsDetails = fields;
  return req;
}

Result<duz::DerivationCredsReplyObj> obtainUploadSecretCreds(ClientImpl& c, const std::string& name,
                                                             const std::string& keyName,
                                                             types::ItemAccessibility accessibility) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  duz::GetUploadSecretCredsReqParams p;
  p.SecretName = name;
  p.ProtectionKeyName = keyName;
  p.ItemAccessibility = accessibility;
  MORVELIN_TRY(reply, c.GetDuzApi()->GetUploadSecretCredentials(creds, p));
  return reply.value_or(duz::DerivationCredsReplyObj{});
}

Result<void> createItemProtectedWithQmxKey(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                           const std::string& value, const std::string& keyName,
                                           types::SetItemRequestBodyParams& body,
                                           duz::CreateItemRequestParams& req) {
  MORVELIN_TRY(enc, protectWithQmxKey(c, reply, value, keyName, req.ItemType));
  if (req.ItemType == "DYNAMIC_SECRET") {
    req.DynamicSecretEncDetails = enc;
    req.UploadDynamicSecretDetailsCreds = reply.Creds.Credentials;
  } else {
    body.SecretValue = types::BodySecretValue{reply.Creds.Credentials, enc};
  }
  MORVELIN_TRY(creds, c.GetDUZCreds());
  MORVELIN_TRY_VOID(c.GetDuzApi()->CreateItem(creds, req, body, std::nullopt));
  return {};
}

Result<void> createItemProtected(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                 const std::string& value, const std::string& keyName,
                                 types::SetItemRequestBodyParams& body, duz::CreateItemRequestParams& req) {
  if (reply.ProtectionKeyType != kClassicKeyProtection)
    return createItemProtectedWithQmxKey(c, reply, value, keyName, body, req);
  types::BodySecretWithClassicKeyValue v;
  v.ProtectionClassicKeyDetails = reply.ProtectionClassicKeyDetails;
  v.SecretPlainVals["SECRET"] = value;
  body.SecretWithClassicKeyValue = std::move(v);
  return GatewayCreateItemWithClassicKeyProtection(c, req, body);
}

Result<std::string> updateItemProtectedWithQmxKey(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                                  const std::string& value, const std::string& keyName,
                                                  types::SetItemRequestBodyParams& body,
                                                  duz::UpdateItemRequestParams& req,
                                                  std::string_view itemType) {
  MORVELIN_TRY(enc, protectWithQmxKey(c, reply, value, keyName, itemType));
  const bool dynamic = itemType == "DYNAMIC_SECRET";
  if (dynamic) {
    req.DynamicSecretEncDetails = enc;
    req.UploadDynamicSecretDetailsCreds = reply.Creds.Credentials;
  } else if (!reply.Creds.Credentials.empty()) {
    req.UploadSecretCreds = reply.Creds.Credentials;
    req.SecretEncVal = enc;
    body.SecretValue = types::BodySecretValue{reply.Creds.Credentials, enc};
  }
  MORVELIN_TRY(creds, c.GetDUZCreds());
  MORVELIN_TRY_VOID(c.GetDuzApi()->UpdateItem(creds, req, body));
  return dynamic && !enc.empty() ? detailsSummary(enc) : std::string();
}

Result<std::string> updateItemProtected(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                        const std::string& value, const std::string& keyName,
                                        types::SetItemRequestBodyParams& body,
                                        duz::UpdateItemRequestParams& req, std::string_view itemType) {
  if (reply.ProtectionKeyType == kClassicKeyProtection)
    return updateItemProtectedWithClassicKey(c, reply, value, body, req, itemType);
  return updateItemProtectedWithQmxKey(c, reply, value, keyName, body, req, itemType);
}

Result<std::string> updateItemProtectedWithClassicKey(ClientImpl& c,
                                                      const duz::DerivationCredsReplyObj& reply,
                                                      const std::string& value,
                                                      types::SetItemRequestBodyParams& body,
                                                      const duz::UpdateItemRequestParams& req,
                                                      std::string_view itemType) {
  types::BodySecretWithClassicKeyValue v;
  v.ProtectionClassicKeyDetails = reply.ProtectionClassicKeyDetails;
  if (!value.empty()) v.SecretPlainVals["SECRET"] = value;
  body.SecretWithClassicKeyValue = std::move(v);
  return GatewayUpdateItemWithClassicKeyProtection(c, req, body, itemType);
}

Result<types::EncryptInfoOutput> SecretDecryptInfo(ClientImpl& c, const duz::FragmentsDerivationsCreds& creds,
                                                   const std::string& keyName, bool withoutGateway) {
  MORVELIN_TRY(key, withoutGateway ? c.FetchSecretEncryptionKeyWithoutGatway(creds, keyName, "", 0)
                                   : c.FetchSecretEncryptionKey(creds, keyName, "", 0));
  types::EncryptInfoOutput out;
  out.ItemVersion = creds.ItemVersion;
  out.ItemType = creds.ItemType;
  out.DerivedKey = std::move(key.Key);
  return out;
}

std::string detailsSummary(std::string_view encrypted) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(encrypted.data(), encrypted.size(), digest, &len, EVP_md5(), nullptr);
  return crypto_ex::Base64Encode(crypto_ex::ByteView(digest, len));
}

}  // namespace morvelin::sdk::internal
