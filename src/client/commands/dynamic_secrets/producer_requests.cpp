#include "client/commands/dynamic_secrets/producer_requests.h"

#include <string_view>
#include <utility>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/item_custom_fields.h"
#include "core/json.h"
#include "core/strconv.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

constexpr const char* kItemType = "DYNAMIC_SECRET";
constexpr const char* kProducerPath = "/config/ds_producer";

// One switch: nothing when empty, else a boolean word.
Result<void> policySwitch(const std::string& text, std::string_view flag, std::optional<bool>& into, bool& any) {
  if (text.empty()) return {};
  auto b = strconv::ParseBool(text);
  if (!b) return Fail(Error(std::string(flag) + " value must be \"true\" or \"false\""));
  into = *b;
  any = true;
  return {};
}

struct UpdategatewayConfigReplyObj {
  std::string ConfigValidationError;
  void Reflect(reflect::Fields& f) {
    f("ConfigValidationError", ConfigValidationError, R"(json:"config_validation_err")");
  }
};

// The steps both requests share before anything is sent: skip-dry-run, the
// custom fields, the trimmed name, the gateway URL and the credentials.
Result<ReqHeaders> prepare(sdk::Client* client, std::string& gatewayUrl, DSProducerDetails& details,
                           const std::map<std::string, std::string>& customFields, const client::ResourceDS& ds) {
  details.DSProducer.SkipDryRun = ds.SkipDryRun.Ptr();
  MORVELIN_TRY(fields, ValidateAndCollectItemCustomFieldsInput(client, kItemType, customFields,
                                                               details.DSProducer.ItemCustomFieldsDetails));
  details.DSProducer.ItemCustomFieldsDetails = std::move(fields);
  utils::TrimSpacesInObjectName(details.DSProducer.DynamicSecretName);
  MORVELIN_TRY_VOID(validateGatewayUrl(&gatewayUrl));
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  return std::move(*auth);
}

}  // namespace

Result<std::optional<types::PasswordPolicyInfo>> getExplicitDSPasswordPolicyInfo(const DSPasswordPolicyArgs* args) {
  if (args == nullptr) return std::optional<types::PasswordPolicyInfo>();
  const auto& p = args->PasswordPolicyWithoutLength;
  types::PasswordPolicyInfo info;
  bool any = false;
  const std::string capital =
      p.UseCapitalLettersV2 && !p.UseCapitalLettersV2->empty() ? *p.UseCapitalLettersV2 : p.UseCapitalLetters;
  MORVELIN_TRY_VOID(policySwitch(capital, "--password-policy-contains-capital-letters", info.UseCapitalLetters, any));
  MORVELIN_TRY_VOID(policySwitch(p.UseLowerLetters, "--password-policy-contains-lower-letters", info.UseLowerLetters, any));
  MORVELIN_TRY_VOID(policySwitch(p.UseNumbers, "--password-policy-contains-numbers", info.UseNumbers, any));
  MORVELIN_TRY_VOID(policySwitch(p.UseSpecialCharacters, "--password-policy-contains-special-characters",
                                 info.UseSpecialCharacters, any));
  if (!any) return std::optional<types::PasswordPolicyInfo>();
  return std::optional<types::PasswordPolicyInfo>(info);
}

Result<void> validateDSPasswordPolicyArgs(DSPasswordPolicyArgs* args) {
  if (args == nullptr) return {};
  args->passwordPolicyInfo.reset();
  MORVELIN_TRY(info, getExplicitDSPasswordPolicyInfo(args));
  args->passwordPolicyInfo = std::move(info);
  return {};
}

Result<void> createProducer(sdk::Client* client, std::string gatewayUrl, DSProducerDetails& details,
                            const std::map<std::string, std::string>& customFields, const client::ResourceDS& ds) {
  MORVELIN_TRY(auth, prepare(client, gatewayUrl, details, customFields, ds));
  auto reply = doMorvelinReqWithLongTimeout("POST", gatewayUrl, kProducerPath, "create ds producer", nullptr,
                                            ReqBody::Of(details), &auth, {201});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to create producer: {}"));
  // The reply's keys overwrite what was sent; the kind record stays.
  if (auto r = json::Unmarshal(reply.Body, details); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal producer response: {}"));
  }
  return {};
}

Result<void> updateProducer(sdk::Client* client, std::string gatewayUrl, const std::string& currentName,
                            DSProducerDetails& details, const std::map<std::string, std::string>& customFields,
                            const client::ResourceDS& ds) {
  MORVELIN_TRY(auth, prepare(client, gatewayUrl, details, customFields, ds));
  auto described = client->DescribeItem(sdk::DescribeItemInput{.Name = currentName});
  if (!described) return Fail(Wrapf(described.error(), "failed to get producer: {}"));
  const int64_t id = described->Item ? described->Item->ItemID : 0;
  auto reply = doMorvelinReq("PUT", gatewayUrl, std::string(kProducerPath) + "/" + std::to_string(id),
                             "update ds producer", nullptr, ReqBody::Of(details), &auth, {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to update producer: {}"));
  UpdategatewayConfigReplyObj out;
  (void)json::Unmarshal(reply.Body, out);
  if (!out.ConfigValidationError.empty()) {
    return Fail(Error("Producer details were updated, but it might not work properly. error: " +
                      out.ConfigValidationError));
  }
  return {};
}

Result<std::string> getProducerId(const std::string& name, sdk::Client* client) {
  auto described = client->DescribeItem(sdk::DescribeItemInput{.Name = name});
  if (!described) return Fail(Wrapf(described.error(), "failed to get producer description: {}"));
  return std::to_string(described->Item ? described->Item->ItemID : 0);
}

}  // namespace morvelin::commands
