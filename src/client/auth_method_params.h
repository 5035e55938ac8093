// The flags every auth-method command shares (`AuthMethodParams`) and the
// code that turns them into the common create input and into a complete
// update request of the common settings.
//
// An update names the settings it replaces (its update modes); a setting the
// user did not give must not be named, or the platform would clear it (an
// absent --bound-ips would empty the client allow-list). Commands that embed
// AuthMethodParams therefore call NoteGivenFlags in their pre-run step:
//
//   Result<void> PreRun(const RunContext&, cli::Context& fctx, bool) override {
//     Params.NoteGivenFlags(fctx);
//     ...
//   }
//
// In a relayed run the gateway's command line holds exactly the keys of the
// relay body, so the same call sees what the caller gave.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/optional_values.h"
#include "client/param_blocks.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/auth_method_io.h"
#include "sdk/client.h"

namespace morvelin::cli {
class Context;
}

namespace morvelin::client {

struct AuthMethodParams {
  std::string AuthMethodName;
  std::string Description;
  OptionalString Owner;
  int64_t AccessExpires = 0;
  std::vector<std::string> CIDRWhitelist;
  std::vector<std::string> GWCIDRWhitelist;
  bool ForceSubClaims = false;
  int64_t JwtTtl = 0;
  std::vector<std::string> ProductTypes;
  std::vector<std::string> AllowedClientTypes;
  std::vector<std::string> AuditLogsClaims;
  std::vector<std::string> ExpirationEventsInDays;
  client::ObjectProtected ObjectProtected;

  void Reflect(reflect::DeferredFields auto& f) {
    f("AuthMethodName", AuthMethodName,
      R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Auth Method name" json:"name")x");
    f("Description", Description,
      R"x(cli:"description" usage:"Auth Method description" json:"description")x");
    f("Owner", Owner,
      R"x(cli:"owner" usage:"Auth Method owner (free text, up to 255 characters). On update only: omit to keep the current owner, or pass an empty value to clear it" json:"owner,omitempty")x");
    f("AccessExpires", AccessExpires,
      R"x(cli:"access-expires" dft:"0" usage:"Access expiration date in Unix timestamp (select 0 for access without expiry date)" json:"access-expires")x");
    f("CIDRWhitelist", CIDRWhitelist,
      R"x(cli:"bound-ips" usage:"A comma-separated CIDR block list to allow client access" json:"bound-ips")x");
    f("GWCIDRWhitelist", GWCIDRWhitelist,
      R"x(cli:"gw-bound-ips" usage:"A comma-separated CIDR block list as a trusted Gateway entity" json:"gw-bound-ips")x");
    f("ForceSubClaims", ForceSubClaims,
      R"x(cli:"force-sub-claims" relay:"optional" usage:"enforce role-association must include sub claims" json:"force-sub-claims")x");
    f("JwtTtl", JwtTtl,
      R"x(cli:"jwt-ttl" dft:"0" usage:"creds expiration time in minutes. If not set, use default according to account settings (see get-account-settings)" json:"jwt-ttl")x");
    f("ProductTypes", ProductTypes,
      R"x(cli:"product-type" usage:"Choose the relevant product type for the auth method [sm, tvx, pm, dp, ca, kvt]" json:"product-type")x");
    f("AllowedClientTypes", AllowedClientTypes,
      R"x(cli:"allowed-client-type" usage:"limit the auth method usage for specific client types [cli,ui,gateway-admin,sdk,mobile,extension]" json:"allowed-client-type")x");
    f("AuditLogsClaims", AuditLogsClaims,
      R"x(cli:"audit-logs-claims" usage:"Subclaims to include in audit logs. e.g \"--audit-logs-claims email --audit-logs-claims username\"" json:"audit-logs-claims")x");
    f("ExpirationEventsInDays", ExpirationEventsInDays,
      R"x(cli:"expiration-event-in" usage:"How many days before the expiration of the auth method would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5" json:"expiration-event-in")x");
    f.Embed("ObjectProtected", ObjectProtected);
  }

  // Records which of the block's flags this run was given.
  void NoteGivenFlags(const cli::Context& fctx);
  // For callers that fill the block in code: the flag (long name) counts as given.
  void MarkGiven(std::string_view flag);
  // Whether the flag was given. Before NoteGivenFlags or MarkGiven a flag
  // counts as given only when its field holds a value, so nothing is cleared
  // that the caller did not ask to clear.
  bool Given(std::string_view flag) const;

 private:
  std::optional<std::set<std::string, std::less<>>> givenFlags;
};

// The MFA settings of the auth-method kinds that offer MFA, as the common
// update reads them: whether --enable-mfa was given, and the resolved kind.
struct AuthMethodMfa {
  std::optional<std::string> EnableMfa;
  types::MFAType mfaType;
};

struct commonUpdateAuthMethodInput {
  sdk::Client* Client = nullptr;
  AuthMethodParams Params;
  std::optional<types::SubClaimsDelimiters> SubClaimsDelimiters;  // absent: flag not given
  std::string NewName;
  AuthMethodMfa Mfa;
  std::string AccessType;
  bool UidExpirationEventsGiven = false;
  std::vector<types::UidExpirationEvent> UidExpirationEvents;
};

// 0, or 5 to 720 minutes.
Result<void> validateJwtTtlInputParam(int64_t minutes);
// Not given: nullopt; cleared: ""; a JSON string: its text.
Result<std::optional<std::string>> authMethodOwnerUpdate(const OptionalString& owner);
Result<std::vector<types::Product>> validateProductTypesInputParam(const std::vector<std::string>& types);
Result<std::vector<types::AuthExpirationEvent>> parseExpirationEvents(const std::vector<std::string>& days);
Result<std::vector<types::UidExpirationEvent>> parseUidExpirationEvents(
    const std::vector<std::string>& percents);
Result<void> validateAuthNotificationEvent(int64_t accessExpires, const std::vector<std::string>& days);
// Fills empty IP allow-lists from the account's settings.
Result<void> adaptInputWithAccountDetails(sdk::Client& client, types::CreateAuthMethodCommonInput& input);

Result<types::CreateAuthMethodCommonInput> validateCreateAuthMethodCommonParams(
    sdk::Client& client, const std::string& accessType, const AuthMethodParams& params);
// Checks the common flags and builds the update of the common settings.
Result<types::UpdateAuthMethodInput> buildCommonUpdateAuthMethodInput(const commonUpdateAuthMethodInput& input);
// Builds the update of the common settings and sends it (UpdateAuthMethod).
Result<sdk::UpdateAuthMethodOutput> commonUpdateAuthMethodWithInput(const commonUpdateAuthMethodInput& input);
Result<sdk::UpdateAuthMethodOutput> commonUpdateAuthMethod(
    sdk::Client& client, const std::optional<types::SubClaimsDelimiters>& subClaimsDelimiters,
    const std::string& newName, const std::string& accessType, const AuthMethodParams& params);

}  // namespace morvelin::client
