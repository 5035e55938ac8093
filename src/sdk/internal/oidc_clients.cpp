// The account's OIDC provider configuration and its OIDC clients. A client's
// id and secret are made here; the platform receives the secret's bcrypt hash
// inside a client record the authentication service signs, and the secret
// itself only as the item's value, protected like any secret value.
#include "core/json.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/utils/utils.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/ops_helpers.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {
namespace {

constexpr std::string_view kOidcClientItemType = "OIDC_CLIENT";
constexpr std::string_view kDefaultConfiguration = "default";

Result<std::string> newClientId() {
  MORVELIN_TRY(id, crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomString(
                       20, "0123456789abcdefghijklmnopqrstuvwxyz"));
  return "c-" + id;
}

// 32 random bytes as 64 lower-case hexadecimal characters.
Result<std::string> newClientSecret() {
  static constexpr char kHex[] = "0123456789abcdef";
  MORVELIN_TRY(raw, crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomBytes(32));
  std::string out;
  out.reserve(64);
  for (auto b : raw) {
    const auto c = static_cast<unsigned char>(b);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

struct secretAndHash {
  std::string secret, hash;
};

Result<secretAndHash> newSecretAndHash() {
  auto secret = newClientSecret();
  if (!secret) return Fail(Wrapf(secret.error(), "failed to generate secret: {}"));
  auto hash = bcryptHash(*secret);
  if (!hash) return Fail(Wrapf(hash.error(), "failed to generate secret: {}"));
  return secretAndHash{std::move(*secret), std::move(*hash)};
}

// The client record signed by the authentication service, as the item body
// carries it.
Result<types::SetOidcClientInfo> signClient(ClientImpl& c, oidc::Client client, bool update,
                                            std::string_view failure) {
  auto mgr = c.GetCredsManager();
  Result<std::string> authCreds = mgr ? mgr->GetAuthCreds() : Fail("no credentials manager");
  if (!authCreds) return Fail(Wrapf(authCreds.error(), "failed to get auth creds: {}"));
  oidc::OidcSignSetClientRequest req;
  req.Client = std::move(client);
  req.Update = update;
  auto token = c.GetAuthApi()->SignSetOidcClientRequest(req, *authCreds);
  if (!token) return Fail(Error(fmt::format("{}: {}", failure, token.error().Message()), token.error()));
  types::SetOidcClientInfo info;
  info.SetOidcClientSignedRequest = std::move(*token);
  return info;
}

Result<duz::DerivationCredsReplyObj> obtainUploadOidcClientCreds(ClientImpl& c, const std::string& name,
                                                                 const std::string& keyName,
                                                                 types::ItemAccessibility accessibility) {
  auto run = [&]() -> Result<duz::DerivationCredsReplyObj> {
    MORVELIN_TRY(creds, c.GetDUZCreds());
    duz::GetUploadSecretCredsReqParams p;
    p.SecretName = name;
    p.ProtectionKeyName = keyName;
    p.ItemAccessibility = accessibility;
    MORVELIN_TRY(reply, c.GetDuzApi()->GetUploadOidcClientCredentials(creds, p));
    return reply.value_or(duz::DerivationCredsReplyObj{});
  };
  auto reply = run();
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain upload oidc client secret credentials"));
  return reply;
}

Result<types::Item> describeOidcClient(ClientImpl& c, const std::string& name) {
  DescribeItemInput in;
  in.Name = name;
  auto out = c.DescribeItem(in);
  if (!out) return Fail(Wrapf(out.error(), "cannot retrieve oidc client {}: {}", name));
  if (!out->Item) return Fail("cannot retrieve oidc client {}: item not found", name);
  return std::move(*out->Item);
}

// The shared parameters an item carries, in the signed record's form.
Result<oidc::ClientSharedParams> sharedParamsOf(const types::Item& item) {
  oidc::ClientSharedParams out;
  const auto& info = item.ItemGeneralInfo->OidcClientInfo;
  if (!info) return out;
  MORVELIN_TRY(text, json::Marshal(info->ClientSharedParams));
  MORVELIN_TRY_VOID(json::Unmarshal(text, out));
  return out;
}

std::string clientIdOf(const types::Item& item) {
  const auto& info = item.ItemGeneralInfo->OidcClientInfo;
  return info ? info->ClientId : std::string();
}

// Re-stores the secret beside a newly signed client record, protected with
// the key the upload credentials name.
Result<void> storeClient(ClientImpl& c, const types::Item& item, const std::string& secret,
                         oidc::Client client, const std::string& uploadKeyName, const std::string& encryptKeyName) {
  MORVELIN_TRY(signedInfo, signClient(c, std::move(client), true, "failed to sign create oidc client request"));
  MORVELIN_TRY(reply, obtainUploadOidcClientCreds(c, item.ItemName, uploadKeyName, item.ItemAccessibility));
  duz::UpdateItemRequestParams req;
  req.CurrentItemName = item.ItemName;
  types::SetItemRequestBodyParams body;
  body.OidcClientInfo = std::move(signedInfo);
  if (reply.ProtectionKeyType == kClassicKeyProtection) {
    MORVELIN_TRY_VOID(updateItemProtectedWithClassicKey(c, reply, secret, body, req, kOidcClientItemType));
    return {};
  }
  MORVELIN_TRY_VOID(updateItemProtectedWithQmxKey(c, reply, secret, encryptKeyName, body, req, kOidcClientItemType));
  return {};
}

}  // namespace

Result<oidc::AuthServerConfiguration> ClientImpl::GetOidcConfiguration() {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(out, duzApi_->GetOidcConfiguration(std::string(kDefaultConfiguration), creds));
  return std::move(out.AuthServerConfiguration);
}

Result<void> ClientImpl::SetOidcConfiguration(const oidc::AuthServerConfiguration& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  oidc::OidcSetConfigurationRequest req;
  req.Configuration = in;
  return duzApi_->SetOidcConfiguration(req, creds);
}

Result<void> ClientImpl::DeleteOidcConfiguration() {
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->DeleteOidcConfiguration(std::string(kDefaultConfiguration), creds);
}

Result<oidc::CreateClientOutput> ClientImpl::CreateOidcClient(const oidc::CreateClientInput& given) {
  oidc::CreateClientInput in = given;
  utils::TrimSpacesInObjectName(in.ItemName);
  auto id = newClientId();
  if (!id) return Fail(Wrapf(id.error(), "failed to client id: {}"));
  MORVELIN_TRY(secret, newSecretAndHash());

  oidc::Client client;
  client.ClientId = *id;
  client.HashedSecret = secret.hash;
  client.ClientSharedParams = in.ClientSharedParams;
  MORVELIN_TRY(signedInfo, signClient(*this, std::move(client), false, "failed to sign create oidc client request"));
  MORVELIN_TRY(reply, obtainUploadOidcClientCreds(*this, in.ItemName, withoutDefaultKeyMarker(in.ProtectionKey),
                                                  in.ItemAccessibility));

  duz::CreateItemRequestParams req = newSecretCreateRequest(in.ItemName, kOidcClientItemType, in.Description, in.Tags,
                                                            in.ItemProtected, in.ItemCustomFieldsDetails);
  req.ItemAccessibility = in.ItemAccessibility;
  types::SetItemRequestBodyParams body;
  body.OidcClientInfo = std::move(signedInfo);
  MORVELIN_TRY_VOID(createItemProtected(*this, reply, secret.secret, in.ProtectionKey, body, req));
  return oidc::CreateClientOutput{*id, secret.secret};
}

Result<void> ClientImpl::UpdateOidcClient(const oidc::UpdateClientInput& in) {
  MORVELIN_TRY(item, describeOidcClient(*this, in.ItemName));
  MORVELIN_TRY(current, GetOidcClientSecret(item.ItemName, 0, "", 0));
  auto hash = bcryptHash(current.ClientSecret);
  if (!hash) return Fail(Wrapf(hash.error(), "failed to generate secret: {}"));
  oidc::Client client;
  client.ClientId = clientIdOf(item);
  client.HashedSecret = *hash;
  client.ClientSharedParams = in.ClientSharedParams;
  // The upload credentials are asked for the key as given; the value is
  // encrypted under the account's default key when the name holds its marker.
  types::Item target = item;
  target.ItemName = in.ItemName;
  return storeClient(*this, target, current.ClientSecret, std::move(client), in.ProtectionKey,
                     withoutDefaultKeyMarker(in.ProtectionKey));
}

Result<oidc::GetClientSecretOutput> ClientImpl::RotateOidcClientSecret(const std::string& itemName) {
  MORVELIN_TRY(item, describeOidcClient(*this, itemName));
  MORVELIN_TRY(secret, newSecretAndHash());
  oidc::Client client;
  client.ClientId = clientIdOf(item);
  client.HashedSecret = secret.hash;
  MORVELIN_TRY(shared, sharedParamsOf(item));
  client.ClientSharedParams = std::move(shared);
  MORVELIN_TRY_VOID(
      storeClient(*this, item, secret.secret, std::move(client), item.ProtectionKeyName, item.ProtectionKeyName));
  return oidc::GetClientSecretOutput{secret.secret};
}

Result<oidc::GetClientSecretOutput> ClientImpl::GetOidcClientSecret(const std::string& itemName, int64_t itemId,
                                                                    const std::string& displayId, int32_t version) {
  MORVELIN_TRY(creds, GetDUZCreds());
  DescribeItemInput d;
  d.Name = itemName;
  d.ItemVersion = version;
  d.ID = itemId;
  d.DisplayId = displayId;
  MORVELIN_TRY(described, DescribeItem(d));
  const std::string name = described.Item ? described.Item->ItemName : itemName;

  duz::GetSecretAccessCredsReqParams p;
  p.ItemName = name;
  p.ItemVersion = version;
  auto access = duzApi_->GetOidcClientAccessCredentials(creds, p);
  if (!access) return Fail(newApiErr(access.error(), "failed to obtain oidc client access credentials"));
  const duz::SecretAccessCredsReplyObj r = access->value_or(duz::SecretAccessCredsReplyObj{});

  oidc::GetClientSecretOutput out;
  if (r.ProtectionKeyType == kClassicKeyProtection) {
    if (!r.ProtectionClassicKeyDetails) {
      return Fail(newApiErr(Error("missing classic key details"), "failed to decrypt oidc client secret"));
    }
    auto values = GatewayDecryptItemWithClassicKeyProtection(0, name, version, std::string(kOidcClientItemType),
                                                             *r.ProtectionClassicKeyDetails);
    if (!values) return Fail(newApiErr(values.error(), "failed to decrypt oidc client secret"));
    if (auto it = values->find("SECRET"); it != values->end()) out.ClientSecret = it->second;
    return out;
  }
  if (!r.SecretEncVal || r.SecretEncVal->empty()) return out;
  auto plain = decryptSecret(r.ProtectionKeyDerivationCreds, *r.SecretEncVal, name);
  if (!plain) return Fail(Wrapf(plain.error(), "failed to decrypt oidc client secret: {}"));
  out.ClientSecret = std::move(*plain);
  return out;
}

}  // namespace morvelin::sdk::internal
