// The client side of classic-key protection at the customer's gateway: plain
// values sent there for protection and storage, stored objects decrypted
// there, and vaultless tokenization with a classic key.
#include "sdk/internal/classic_key_gateway.h"

#include "core/json.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::sdk::internal {

namespace {

constexpr const char* kItemPath = "/api/item-with-classic-protection-key";
constexpr const char* kClassicKeyPath = "/api/classic-key-with-classic-protection-key";
constexpr const char* kDecryptPath = "/api/decrypt-item-with-classic-protection-key";
constexpr const char* kTokenizePath = "/api/vaultless-tokenize-with-classic-key";
constexpr const char* kDetokenizePath = "/api/vaultless-detokenize-with-classic-key";

struct UpdateItemWithClassicKeyBodyParams {
  types::ItemType ItemType;
  duz::UpdateItemBodyParams Update;
  void Reflect(reflect::Fields& f) {
    f("ItemType", ItemType, R"(json:"item_type")");
    f.Embed("UpdateItemBodyParams", Update);
  }
};

struct UpdateItemProtectedWithClassicKeyReplyObj {
  std::string Summery;
  void Reflect(reflect::Fields& f) { f("Summery", Summery, R"(json:"summery")"); }
};

struct CreateClassicKeyParams {
  duz::CreateItemRequestParams CreateItemReqParams;
  types::SetClassicKeyDetailsInfo ClassicKeyDetails;
  std::optional<types::BodySecretWithClassicKeyValue> SecretWithClassicKeyValue;
  std::optional<types::CertificateTemplateInfo> CertificateTemplateInfo;
  types::CertificateFormat CertificateFormat;
  std::vector<types::CertificateExpirationEvent> ExpirationEvents;
  void Reflect(reflect::Fields& f) {
    f("CreateItemReqParams", CreateItemReqParams, R"(json:"create_item_req_params")");
    f("ClassicKeyDetails", ClassicKeyDetails, R"(json:"classic_key_details")");
    f("SecretWithClassicKeyValue", SecretWithClassicKeyValue,
      R"(json:"secret_with_classic_key_value,omitempty")");
    f("CertificateTemplateInfo", CertificateTemplateInfo, R"(json:"certificate_template_info")");
    f("CertificateFormat", CertificateFormat, R"(json:"certificate_format,omitempty")");
    f("ExpirationEvents", ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};

struct UpdateClassicKeyParams {
  duz::UpdateItemRequestParams UpdateItemReqParams;
  std::optional<types::BodySecretWithClassicKeyValue> SecretWithClassicKeyValue;
  types::SetClassicKeyDetailsInfo ClassicKeyDetails;
  void Reflect(reflect::Fields& f) {
    f("UpdateItemReqParams", UpdateItemReqParams, R"(json:"update_item_req_params")");
    f("SecretWithClassicKeyValue", SecretWithClassicKeyValue,
      R"(json:"secret_with_classic_key_value,omitempty")");
    f("ClassicKeyDetails", ClassicKeyDetails, R"(json:"classic_key_details")");
  }
};

struct GetItemProtectedWithClassicKeyReqBodyParam {
  int64_t ItemId = 0;
  std::string ItemName;
  int32_t ItemVersion = 0;
  std::string ItemType;
  std::optional<types::ProtectionClassicKeyDetails> ProtectionClassicKeyDetails;
  void Reflect(reflect::Fields& f) {
    f("ItemId", ItemId, R"(json:"item_id")");
    f("ItemName", ItemName, R"(json:"item_name")");
    f("ItemVersion", ItemVersion, R"(json:"item_version,omitempty")");
    f("ItemType", ItemType, R"(json:"item_type")");
    f("ProtectionClassicKeyDetails", ProtectionClassicKeyDetails,
      R"(json:"protection_classic_key_details,omitempty")");
  }
};

struct DecryptItemProtectedWithClassicKeyReplyObj {
  std::map<std::string, std::string> PlainValues;
  void Reflect(reflect::Fields& f) { f("PlainValues", PlainValues, R"(json:"plain_values")"); }
};

struct TokenizeDetokenizeWithClassicKeyParams {
  types::EncryptDecryptWithTokenizerInput Input;
  std::optional<types::ProtectionClassicKeyDetails> ClassicKeyDetails;
  void Reflect(reflect::Fields& f) {
    f.Embed("EncryptDecryptWithTokenizerInput", Input);
    f("ClassicKeyDetails", ClassicKeyDetails, R"(json:"classic_key_details,omitempty")");
  }
};

// The gateway URL of the protection details.
Result<std::string> gatewayOf(const std::optional<types::ProtectionClassicKeyDetails>& details) {
  if (!details) return Fail("missing classic key details");
  return details->GatewayUrl;
}

Result<std::string> gatewayOf(const types::SetItemRequestBodyParams& body) {
  if (!body.SecretWithClassicKeyValue) return Fail("missing classic key details");
  return gatewayOf(body.SecretWithClassicKeyValue->ProtectionClassicKeyDetails);
}

// One gateway call: the authorization header, the JSON body, the one
// accepted status; the reply body, or the send failure as an ApiError of
// code 0 naming the path.
template <class Body>
Result<std::string> send(ClientImpl& c, const char* method, const std::string& gatewayURL, const char* path,
                         const std::string& phrase, const urlx::Values* query, const Body& body,
                         int accepted) {
  MORVELIN_TRY(headers, c.createAuthHeader());
  MORVELIN_TRY(text, json::Marshal(body));
  auto reply = doMorvelinReq(method, gatewayURL, path, phrase, query, &text, &headers, {accepted});
  if (reply.err) {
    return Fail(common::NewError(common::ErrCodeSendFailed, fmt::format("Failed to send request to {}", path),
                                 *reply.err));
  }
  return std::move(reply.body);
}

template <class Out>
Result<Out> decodeOrFail(const std::string& body) {
  Out out;
  if (auto r = json::Unmarshal(body, out); !r) return Fail("unable to decode response");
  return out;
}

template <class Out>
Result<Out> tokenizeCall(ClientImpl& c, const char* path, const std::string& tokenizerName,
                         const std::string& text, const types::Bytes& tweak, bool ignoreCache,
                         const std::optional<types::ProtectionClassicKeyDetails>& details) {
  MORVELIN_TRY(gatewayURL, gatewayOf(details));
  TokenizeDetokenizeWithClassicKeyParams body{{tokenizerName, text, tweak, ignoreCache}, details};
  MORVELIN_TRY(reply,
               send(c, "POST", gatewayURL, path, "get item with classic key protection", nullptr, body, 200));
  return decodeOrFail<Out>(reply);
}

}  // namespace

Result<void> GatewayCreateItemWithClassicKeyProtection(ClientImpl& c, const duz::CreateItemRequestParams& req,
                                                       const types::SetItemRequestBodyParams& body) {
  MORVELIN_TRY(gatewayURL, gatewayOf(body));
  MORVELIN_TRY_VOID(send(c, "POST", gatewayURL, kItemPath, "create item with classic key protection", nullptr,
                         duz::CreateItemBodyParams{req, std::nullopt, body}, 201));
  return {};
}

Result<std::string> GatewayUpdateItemWithClassicKeyProtection(ClientImpl& c,
                                                              const duz::UpdateItemRequestParams& req,
                                                              const types::SetItemRequestBodyParams& body,
                                                              std::string_view itemType) {
  MORVELIN_TRY(gatewayURL, gatewayOf(body));
  UpdateItemWithClassicKeyBodyParams params{types::ItemType(itemType), {req, body}};
  MORVELIN_TRY(reply, send(c, "PUT", gatewayURL, kItemPath, "update item with classic key protection",
                           nullptr, params, 202));
  UpdateItemProtectedWithClassicKeyReplyObj out;
  if (auto r = json::Unmarshal(reply, out); !r) {
    return Fail(common::NewError(common::ErrCodeUnmarshal, "Failed to unmarshal update item reply object",
                                 r.error()));
  }
  return out.Summery;
}

Result<types::Item> GatewayCreateClassicKeyWithClassicKeyProtection(
    ClientImpl& c, const duz::CreateItemRequestParams& req, const types::SetClassicKeyDetailsInfo& details,
    const types::BodySecretWithClassicKeyValue& values,
    const std::optional<types::CertificateTemplateInfo>& certificateTemplate,
    const types::CertificateFormat& certificateFormat,
    const std::vector<types::CertificateExpirationEvent>& expirationEvents) {
  MORVELIN_TRY(gatewayURL, gatewayOf(values.ProtectionClassicKeyDetails));
  CreateClassicKeyParams body{req, details, values, certificateTemplate, certificateFormat, expirationEvents};
  MORVELIN_TRY(reply, send(c, "POST", gatewayURL, kClassicKeyPath,
                           "create classic key with classic key protection", nullptr, body, 201));
  types::Item item;
  if (auto r = json::Unmarshal(reply, item); !r) {
    return Fail(common::NewError(common::ErrCodeUnmarshal,
                                 "Failed to unmarshal create classic key reply object", r.error()));
  }
  return item;
}

Result<void> GatewayUpdateClassicKeyWithClassicKeyProtection(
    ClientImpl& c, const duz::UpdateItemRequestParams& req,
    const types::BodySecretWithClassicKeyValue& values, const types::SetClassicKeyDetailsInfo& details) {
  MORVELIN_TRY(gatewayURL, gatewayOf(values.ProtectionClassicKeyDetails));
  UpdateClassicKeyParams body{req, values, details};
  MORVELIN_TRY_VOID(send(c, "PUT", gatewayURL, kClassicKeyPath,
                         "update classic key with classic key protection", nullptr, body, 202));
  return {};
}

Result<types::EncryptWithTokenizerOutput> GatewayVaultlessTokenizeWithClassicKey(
    ClientImpl& c, const std::string& tokenizerName, const std::string& text, const types::Bytes& tweak,
    bool ignoreCache, const std::optional<types::ProtectionClassicKeyDetails>& details) {
  return tokenizeCall<types::EncryptWithTokenizerOutput>(c, kTokenizePath, tokenizerName, text, tweak,
                                                         ignoreCache, details);
}

Result<types::DecryptWithTokenizerOutput> GatewayVaultlessDetokenizeWithClassicKey(
    ClientImpl& c, const std::string& tokenizerName, const std::string& text, const types::Bytes& tweak,
    bool ignoreCache, const std::optional<types::ProtectionClassicKeyDetails>& details) {
  return tokenizeCall<types::DecryptWithTokenizerOutput>(c, kDetokenizePath, tokenizerName, text, tweak,
                                                         ignoreCache, details);
}

Result<std::map<std::string, std::string>> ClientImpl::GatewayDecryptItemWithClassicKeyProtection(
    int64_t itemId, const std::string& itemName, int32_t version, const std::string& itemType,
    const types::ProtectionClassicKeyDetails& details) {
  GetItemProtectedWithClassicKeyReqBodyParam body{itemId, itemName, version, itemType, details};
  if (body.ItemType.empty()) body.ItemType = details.ProtectedItemType;
  MORVELIN_TRY(reply, send(*this, "POST", details.GatewayUrl, kDecryptPath,
                           "get item with classic key protection", nullptr, body, 200));
  MORVELIN_TRY(out, decodeOrFail<DecryptItemProtectedWithClassicKeyReplyObj>(reply));
  return std::move(out.PlainValues);
}

Result<std::string> ClientImpl::GatewayDecryptItemWithClassicKeyProtectionSecret(
    int64_t itemId, const std::string& itemName, int32_t version, const std::string& itemType,
    const types::ProtectionClassicKeyDetails& details) {
  MORVELIN_TRY(values,
               GatewayDecryptItemWithClassicKeyProtection(itemId, itemName, version, itemType, details));
  // An empty secret value is legitimate, and the gateway leaves it out.
  auto it = values.find(std::string(kPlainSecret));
  return it == values.end() ? std::string() : it->second;
}

}  // namespace morvelin::sdk::internal
