// Gateway file items: static secrets of sub-type "file" protected by a
// classic key at the customer's gateway. The content goes straight to the
// gateway's REST interface and is read back from there; the account service
// only names the classic key and the gateway.
#include "core/json.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/utils/utils.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {

namespace {

constexpr const char* kFileItemPath = "/api/item/secret";
constexpr const char* kFileItemValuePath = "/api/item/secret/value";

struct gatewayFileItemValueBody {
  std::string ItemValue;
  std::optional<types::StaticSecretDetailsInfo> StaticSecretInfo;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(ItemValue, R"(json:"item_value")");
    MV_FIELD(StaticSecretInfo, R"(json:"static_secret_info,omitempty")");
    MV_FIELD(ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
  }
};

struct gatewayFileItemValueReply {
  std::string Value;
  void Reflect(reflect::Fields& f) { MV_FIELD(Value, R"(json:"value")"); }
};

// Only a classic key held at a known gateway can keep a file item.
Result<types::ProtectionClassicKeyDetails> fileItemGateway(
    const std::string& keyType, const std::optional<types::ProtectionClassicKeyDetails>& details,
    const std::string& gatewayURL) {
  if (keyType != kClassicKeyProtection || !details)
    return Fail("gateway file item flow requires a classic protection key");
  types::ProtectionClassicKeyDetails out = *details;
  if (const std::string given = utils::TrimSpace(gatewayURL); !given.empty()) out.GatewayUrl = given;
  if (out.GatewayUrl.empty()) return Fail("gateway file item flow requires a gateway URL");
  return out;
}

Result<types::ProtectionClassicKeyDetails> getGatewayFileItemClassicKeyDetails(
    ClientImpl& c, const std::string& name, const std::string& keyName,
    types::ItemAccessibility accessibility, const std::string& gatewayURL) {
  auto reply = obtainUploadSecretCreds(c, name, keyName, accessibility);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain upload secret credentials"));
  return fileItemGateway(reply->ProtectionKeyType, reply->ProtectionClassicKeyDetails, gatewayURL);
}

Result<types::ProtectionClassicKeyDetails> getGatewayFileItemAccessClassicKeyDetails(
    ClientImpl& c, const types::GetGatewayFileItemValueInput& in) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  duz::GetSecretAccessCredsReqParams p;
  p.ItemName = in.Name;
  p.Id = in.ID;
  p.ItemVersion = in.Version;
  p.ItemAccessibility = in.ItemAccessibility;
  auto reply = c.GetDuzApi()->GetSecretAccessCredentials(creds, p);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain file item access credentials"));
  const duz::SecretAccessCredsReplyObj r = reply->value_or(duz::SecretAccessCredsReplyObj{});
  return fileItemGateway(r.ProtectionKeyType, r.ProtectionClassicKeyDetails, in.GatewayUrl);
}

// The item's settings as the gateway takes them; metadata and tags only on
// a create.
urlx::Values gatewayFileItemSecretParams(const types::GatewayFileItemValueInput& in, bool create) {
  urlx::Values q;
  q["item_name"] = {in.Name};
  q["item_type"] = {"STATIC_SECRET"};
  q["item_sub_type"] = {"file"};
  q["item_accessibility"] = {std::to_string(in.ItemAccessibility.value)};
  if (create) {
    if (!in.Metadata.empty()) q["item_metadata"] = {in.Metadata};
    if (!in.Tags.empty()) q["tags"] = {joinTags(in.Tags)};
  }
  if (!in.ProtectionKey.empty()) q["protection_key_name"] = {in.ProtectionKey};
  if (in.ItemProtected) q["delete_protection"] = {*in.ItemProtected ? "true" : "false"};
  return q;
}

Result<void> writeGatewayFileItem(ClientImpl& c, const types::GatewayFileItemValueInput& in, bool create) {
  MORVELIN_TRY(details, getGatewayFileItemClassicKeyDetails(c, in.Name, in.ProtectionKey,
                                                            in.ItemAccessibility, in.GatewayUrl));
  MORVELIN_TRY(headers, c.createAuthHeader());
  const urlx::Values query = gatewayFileItemSecretParams(in, create);
  gatewayFileItemValueBody body;
  body.ItemValue = in.Value;
  if (in.Body) body.StaticSecretInfo = in.Body->StaticSecretInfo;
  body.ItemCustomFieldsDetails = in.ItemCustomFieldsDetails;
  MORVELIN_TRY(text, json::Marshal(body));
  const std::string path = create ? kFileItemPath : kFileItemValuePath;
  auto reply = create ? doMorvelinReq("POST", details.GatewayUrl, path, "create gateway file item", &query,
                                      &text, &headers, {201})
                      : doMorvelinReq("PUT", details.GatewayUrl, path, "update gateway file item value",
                                      &query, &text, &headers, {202});
  if (reply.err) {
    return Fail(common::NewError(common::ErrCodeSendFailed, fmt::format("Failed to send request to {}", path),
                                 *reply.err));
  }
  return {};
}

}  // namespace

Result<types::CreateSecretOutput> ClientImpl::CreateGatewayFileItem(
    const types::GatewayFileItemValueInput& in) {
  MORVELIN_TRY_VOID(writeGatewayFileItem(*this, in, true));
  return types::CreateSecretOutput{};
}

Result<void> ClientImpl::UpdateGatewayFileItemValue(const types::GatewayFileItemValueInput& in) {
  return writeGatewayFileItem(*this, in, false);
}

Result<types::GetSecretValueOutput> ClientImpl::GetGatewayFileItemValue(
    const types::GetGatewayFileItemValueInput& in) {
  MORVELIN_TRY(details, getGatewayFileItemAccessClassicKeyDetails(*this, in));
  MORVELIN_TRY(headers, createAuthHeader());
  urlx::Values query;
  query["item_sub_type"] = {"file"};
  query["item_accessibility"] = {std::to_string(in.ItemAccessibility.value)};
  if (!in.Name.empty()) query["item_name"] = {in.Name};
  if (in.ID != 0) query["item_id"] = {std::to_string(in.ID)};
  if (in.Version != 0) query["item_version"] = {std::to_string(in.Version)};
  auto reply = doMorvelinReq("GET", details.GatewayUrl, kFileItemValuePath, "get gateway file item value",
                             &query, nullptr, &headers, {202});
  if (reply.err) {
    return Fail(common::NewError(common::ErrCodeSendFailed,
                                 fmt::format("Failed to send request to {}", kFileItemValuePath),
                                 *reply.err));
  }
  gatewayFileItemValueReply out;
  if (auto r = json::Unmarshal(reply.body, out); !r) {
    return Fail(common::NewError(common::ErrCodeUnmarshal,
                                 "Failed to unmarshal gateway file item value reply", r.error()));
  }
  types::GetSecretValueOutput result;
  result.Value = std::move(out.Value);
  return result;
}

}  // namespace morvelin::sdk::internal
