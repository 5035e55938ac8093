/*
 * Turns the SCIM flags into a settings record, checks it, saves it, and reports the provisioning
 * status. A create starts from an empty record and an update from the stored one; both then merge
 * the flags, look up the bearer and validate the whole record. The result goes to
 * saveScimSettings, which is the one step here that writes to the platform. An empty optional
 * means no SCIM flag was given and passes through the save untouched.
 */
#include "client/commands/auth_methods/auth_method_scim.h"

#include "client/commands/common/command_factory_def.h"
#include "core/strconv.h"

namespace morvelin::commands {

// A flag counts as given when its text is not empty, so scim-enabled set to "false" counts. It
// also follows that an empty value cannot clear a stored setting.
bool AuthMethodScim::anyGiven() const {
  return !ScimEnabled.empty() || !ScimBearerAccessId.empty() || !ScimEndpoint.empty() ||
         !ScimGatewayUrl.empty();
}

Result<void> AuthMethodScim::mergeScimFlags(types::ScimSettings& s) const {
  if (!ScimEnabled.empty()) {
    auto b = strconv::ParseBool(ScimEnabled);
    if (!b) return Fail("invalid value for scim-enabled: {}", ScimEnabled);
    s.Enabled = *b;
  }
  if (!ScimBearerAccessId.empty()) s.BearerAccessId = ScimBearerAccessId;
  if (!ScimEndpoint.empty()) s.Endpoint = types::ScimEndpoint(ScimEndpoint);
  if (!ScimGatewayUrl.empty()) {
    std::string url = ScimGatewayUrl;
    while (url.ends_with('/')) url.pop_back();
    s.GatewayUrl = std::move(url);
    // A gateway URL without an endpoint implies the private one. On an update this also replaces a
    // stored "public"; to keep that, the endpoint flag has to be given as well.
    if (ScimEndpoint.empty()) s.Endpoint = types::ScimEndpoint("private");
  }
  MORVELIN_TRY_VOID(types::ValidateGatewayUrl(&s));
  return types::ValidateEndpoint(&s);
}

Result<void> AuthMethodScim::validateScimBearer(sdk::Client& client) const {
  if (ScimBearerAccessId.empty()) return {};
  types::GetAuthMethodInput in;
  in.AccessId = ScimBearerAccessId;
  auto got = client.GetAuthMethod(in);
  if (!got) return Fail(Wrapf(got.error(), "invalid scim-bearer-access-id {}: {}", ScimBearerAccessId));
  // A reply without a record is refused just like one of another type.
  if (!got->AuthMethod || got->AuthMethod->AccessInfo.AccessRulesType != "api_key") {
    return Fail("invalid scim-bearer-access-id {}: must be an API Key auth method", ScimBearerAccessId);
  }
  return {};
}

namespace {
// The check the platform client makes when saving, run on a copy so the
// record is refused before anything is written.
Result<void> checkWholeRecord(const types::ScimSettings& s) {
  // Validate takes a pointer to a record it may change, so the caller's settings stay exactly as
  // merged.
  types::ScimSettings copy = s;
  return types::Validate(&copy);
}
}  // namespace

Result<std::optional<types::ScimSettings>> AuthMethodScim::newScimSettings(sdk::Client& client) const {
  if (!anyGiven()) return std::optional<types::ScimSettings>();
  types::ScimSettings s;
  // The flags are merged first, so a malformed one is refused before the bearer lookup calls the
  // platform.
  MORVELIN_TRY_VOID(mergeScimFlags(s));
  MORVELIN_TRY_VOID(validateScimBearer(client));
  MORVELIN_TRY_VOID(checkWholeRecord(s));
  return std::optional<types::ScimSettings>(std::move(s));
}

Result<std::optional<types::ScimSettings>> AuthMethodScim::updateScimSettings(
    sdk::Client& client, const types::AuthMethod& stored) const {
  if (!anyGiven()) return std::optional<types::ScimSettings>();
  // Starting from the stored settings keeps every field whose flag was not given.
  types::ScimSettings s = stored.AccessInfo.Scim.value_or(types::ScimSettings{});
  MORVELIN_TRY_VOID(mergeScimFlags(s));
  MORVELIN_TRY_VOID(validateScimBearer(client));
  MORVELIN_TRY_VOID(checkWholeRecord(s));
  return std::optional<types::ScimSettings>(std::move(s));
}

Result<std::string> saveScimSettings(sdk::Client& client, const std::string& name,
                                     const std::string& rulesType,
                                     const std::optional<types::ScimSettings>& settings) {
  if (!settings) return std::string();
  types::UpdateAuthMethodScimSettingsInput in;
  in.Name = name;
  in.RulesType = rulesType;
  in.Scim = settings;
  MORVELIN_TRY_VOID(client.UpdateAuthMethodScimSettings(in));
  types::GetScimStatusInput st;
  st.AuthMethodName = name;
  auto status = client.GetScimStatus(st);
  // The settings are already saved at this point, so an unreadable status gives an empty URL
  // instead of an error.
  if (!status || !*status) return std::string();
  return (*status)->BaseUrl;
}

client::RunResult getScimStatus::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::GetScimStatusInput in;
  in.AuthMethodName = AuthMethodName;
  auto status = client->GetScimStatus(in);
  if (!status) return Wrapf(status.error(), "failed to get SCIM status. Error: {}");
  // An answer that holds no status is shown as a default one, not as a failure.
  if (!*status) return client::RunResult::Of(types::ScimStatus{});
  return client::RunResult::Of(**status);
}

}  // namespace morvelin::commands

MORVELIN_COMMAND_FACTORY(morvelin::commands::getScimStatus)
