#include "client/auth_method_params.h"

#include <set>

#include "cli/context.h"
#include "core/any.h"
#include "core/json.h"
#include "core/strconv.h"
#include "infra/types/access_types.h"
#include "infra/types/client_types.h"
#include "infra/types/text_ops.h"

namespace morvelin::client {

namespace {

constexpr int64_t kMinJwtTtl = 5;
constexpr int64_t kMaxJwtTtl = 720;
constexpr int64_t kSecondsPerDay = 86400;
// The largest day count whose nanoseconds fit a signed 64-bit number.
constexpr int64_t kMaxEventDays = 106751;
constexpr size_t kMaxUidThresholds = 2;
constexpr int64_t kMinUidPercent = 1;
constexpr int64_t kMaxUidPercent = 99;

// The flags whose update modes are named only when they were given.
constexpr std::string_view kDescriptionFlag = "description";
constexpr std::string_view kAccessExpiresFlag = "access-expires";
constexpr std::string_view kBoundIpsFlag = "bound-ips";
constexpr std::string_view kGwBoundIpsFlag = "gw-bound-ips";
constexpr std::string_view kForceSubClaimsFlag = "force-sub-claims";
constexpr std::string_view kJwtTtlFlag = "jwt-ttl";
constexpr std::string_view kProductTypeFlag = "product-type";
constexpr std::string_view kAuditLogsClaimsFlag = "audit-logs-claims";
constexpr std::string_view kNotedFlags[] = {kDescriptionFlag, kAccessExpiresFlag,  kBoundIpsFlag,
                                            kGwBoundIpsFlag,  kForceSubClaimsFlag, kJwtTtlFlag,
                                            kProductTypeFlag, kAuditLogsClaimsFlag};

Error invalidInput(Error cause) { return Wrapf(std::move(cause), "failed to validate input: {}"); }

}  // namespace

void AuthMethodParams::NoteGivenFlags(const cli::Context& fctx) {
  if (!givenFlags) givenFlags.emplace();
  for (auto flag : kNotedFlags) {
    const std::string name(flag);
    if (fctx.IsSet({"--" + name, "-" + name})) givenFlags->insert(name);
  }
}

void AuthMethodParams::MarkGiven(std::string_view flag) {
  if (!givenFlags) givenFlags.emplace();
  givenFlags->insert(std::string(flag));
}

bool AuthMethodParams::Given(std::string_view flag) const {
  if (givenFlags) return givenFlags->count(flag) > 0;
  if (flag == kDescriptionFlag) return !Description.empty();
  if (flag == kAccessExpiresFlag) return AccessExpires != 0;
  if (flag == kBoundIpsFlag) return !CIDRWhitelist.empty();
  if (flag == kGwBoundIpsFlag) return !GWCIDRWhitelist.empty();
  if (flag == kForceSubClaimsFlag) return ForceSubClaims;
  if (flag == kJwtTtlFlag) return JwtTtl != 0;
  if (flag == kProductTypeFlag) return !ProductTypes.empty();
  if (flag == kAuditLogsClaimsFlag) return !AuditLogsClaims.empty();
  return false;
}

Result<void> validateJwtTtlInputParam(int64_t minutes) {
  if (minutes == 0 || (minutes >= kMinJwtTtl && minutes <= kMaxJwtTtl)) return {};
  return Fail("jwtTtl range is {} to {} minutes", kMinJwtTtl, kMaxJwtTtl);
}

Result<std::optional<std::string>> authMethodOwnerUpdate(const OptionalString& owner) {
  if (owner.Raw().empty()) return std::optional<std::string>();
  auto v = json::ParseAny(owner.Raw());
  if (v && v->IsNil()) return std::optional<std::string>(std::string());
  if (v) {
    if (const auto* s = v->As<std::string>()) return std::optional<std::string>(*s);
  }
  return Fail("owner must be a string");
}

Result<std::vector<types::Product>> validateProductTypesInputParam(
    const std::vector<std::string>& productTypes) {
  std::vector<types::Product> out;
  if (productTypes.empty() || (productTypes.size() == 1 && productTypes[0].empty())) return out;
  std::vector<std::string> names;
  if (productTypes.size() > 1) {
    std::set<std::string> seen;
    for (const auto& p : productTypes) {
      if (!p.empty() && seen.insert(p).second) names.push_back(p);
    }
  } else {
    names = productTypes;
  }
  std::set<std::string> codes;
  for (const auto& n : names) {
    MORVELIN_TRY(code, types::GetProductFromStringForAuthMethodClassification(n));
    if (codes.insert(code.str()).second) out.push_back(code);
  }
  return out;
}

Result<std::vector<types::AuthExpirationEvent>> parseExpirationEvents(const std::vector<std::string>& days) {
  std::vector<types::AuthExpirationEvent> events;
  for (const auto& d : days) {
    auto n = strconv::ParseInt(d, 10, 64);
    // A count whose nanoseconds overflow is refused like a count that is no
    // number: its seconds would be meaningless.
    if (!n || *n > kMaxEventDays || *n < -kMaxEventDays) return Fail("{} is not a valid amount of days", d);
    events.push_back(types::AuthExpirationEvent{*n * kSecondsPerDay});
  }
  return events;
}

Result<std::vector<types::UidExpirationEvent>> parseUidExpirationEvents(
    const std::vector<std::string>& percents) {
  std::vector<types::UidExpirationEvent> events;
  if (percents.empty()) return events;
  if (percents.size() > kMaxUidThresholds) {
    return Fail("uid expiration events support at most {} thresholds", kMaxUidThresholds);
  }
  std::set<int64_t> seen;
  for (const auto& p : percents) {
    auto n = strconv::ParseInt(p, 10, 64);
    if (!n) return Fail("{} is not a valid percent value", strconv::Quote(p));
    if (*n < kMinUidPercent || *n > kMaxUidPercent) {
      return Fail("percent {} must be between {} and {}", *n, kMinUidPercent, kMaxUidPercent);
    }
    if (!seen.insert(*n).second) return Fail("duplicate percent value {}", *n);
    events.push_back(types::UidExpirationEvent{*n});
  }
  return events;
}

Result<void> validateAuthNotificationEvent(int64_t accessExpires, const std::vector<std::string>& days) {
  if (!days.empty() && accessExpires == 0) {
    return Fail("expiration events can't be set without setting expiration time");
  }
  return {};
}

Result<void> adaptInputWithAccountDetails(sdk::Client& client, types::CreateAuthMethodCommonInput& input) {
  if (!input.CIDRWhitelist.empty() && !input.GWCIDRWhitelist.empty()) return {};
  auto details = client.GetAccountDetails();
  if (!details) return Fail("failed to get account details with the error: {}", details.error().Message());
  if (!details->GeneralSettings) return {};
  const auto& settings = *details->GeneralSettings;
  if (input.CIDRWhitelist.empty() && settings.AllowedClientsIps.CIDRWhitelist) {
    for (auto part : types::textops::Split(*settings.AllowedClientsIps.CIDRWhitelist, ",")) {
      input.CIDRWhitelist.emplace_back(part);
    }
  }
  if (input.GWCIDRWhitelist.empty() && settings.AllowedTrustedGatewaysIps.CIDRWhitelist) {
    for (auto part : types::textops::Split(*settings.AllowedTrustedGatewaysIps.CIDRWhitelist, ",")) {
      input.GWCIDRWhitelist.emplace_back(part);
    }
  }
  return {};
}

Result<types::CreateAuthMethodCommonInput> validateCreateAuthMethodCommonParams(
    sdk::Client& client, const std::string& accessType, const AuthMethodParams& params) {
  if (auto r = validateJwtTtlInputParam(params.JwtTtl); !r) return Fail(invalidInput(r.error()));
  auto owner = authMethodOwnerUpdate(params.Owner);
  if (!owner) return Fail(invalidInput(owner.error()));
  auto products = validateProductTypesInputParam(params.ProductTypes);
  if (!products) return Fail(invalidInput(products.error()));
  auto events = parseExpirationEvents(params.ExpirationEventsInDays);
  if (!events) return Fail(invalidInput(events.error()));
  MORVELIN_TRY_VOID(validateAuthNotificationEvent(params.AccessExpires, params.ExpirationEventsInDays));
  if (auto r = types::ValidateClientTypes(params.AllowedClientTypes, accessType, false); !r) {
    return Fail(invalidInput(r.error()));
  }

  types::CreateAuthMethodCommonInput in;
  in.SetEvents = true;
  in.Name = params.AuthMethodName;
  in.Description = params.Description;
  in.AccessExpires = params.AccessExpires;
  in.CIDRWhitelist = params.CIDRWhitelist;
  in.GWCIDRWhitelist = params.GWCIDRWhitelist;
  in.AllowedClientTypes = params.AllowedClientTypes;
  in.ForceSubClaims = params.ForceSubClaims;
  in.JwtTtl = params.JwtTtl;
  in.AuditLogsClaims = params.AuditLogsClaims;
  in.Owner = owner->value_or("");
  in.ProductTypes = std::move(*products);
  in.ExpirationEvents = std::move(*events);
  in.DeleteProtection = ParseStrictBool(params.ObjectProtected.GetObjectProtected());
  MORVELIN_TRY_VOID(adaptInputWithAccountDetails(client, in));
  return in;
}

Result<types::UpdateAuthMethodInput> buildCommonUpdateAuthMethodInput(const commonUpdateAuthMethodInput& input) {
  const AuthMethodParams& p = input.Params;
  if (auto r = validateJwtTtlInputParam(p.JwtTtl); !r) return Fail(invalidInput(r.error()));
  std::string newName = input.NewName.empty() ? p.AuthMethodName : input.NewName;
  std::optional<bool> deleteProtection;
  if (const std::string& text = p.ObjectProtected.GetObjectProtected(); !text.empty()) {
    auto b = strconv::ParseBool(text);
    if (!b) return Fail(Wrapf(b.error(), "failed to validate parameter: {}"));
    deleteProtection = *b;
  }
  auto events = parseExpirationEvents(p.ExpirationEventsInDays);
  if (!events) return Fail(invalidInput(events.error()));
  MORVELIN_TRY_VOID(validateAuthNotificationEvent(p.AccessExpires, p.ExpirationEventsInDays));
  if (auto r = types::ValidateClientTypes(p.AllowedClientTypes, input.AccessType, false); !r) {
    return Fail(invalidInput(r.error()));
  }

  types::UpdateAuthMethodInput in;
  in.SetEvents = true;
  in.Name = p.AuthMethodName;
  in.NewName = newName;
  in.Description = p.Description;
  in.AccessExpires = p.AccessExpires;
  in.CIDRWhitelist = p.CIDRWhitelist;
  in.GWCIDRWhitelist = p.GWCIDRWhitelist;
  in.AllowedClientTypes = p.AllowedClientTypes;
  in.ForceSubClaims = p.ForceSubClaims;
  in.JwtTtl = p.JwtTtl;
  in.AuditLogsClaims = p.AuditLogsClaims;
  in.DeleteProtection = deleteProtection;
  in.ExpirationEvents = std::move(*events);
  // One mode per common setting that was given: naming a setting replaces
  // it, so an absent flag must keep the stored value (an explicitly empty
  // one still clears it).
  const std::pair<std::string_view, const types::UpdateAccessMode*> modes[] = {
      {kAccessExpiresFlag, &types::kUpdateExp},      {kForceSubClaimsFlag, &types::kUpdateForceSubClaims},
      {kBoundIpsFlag, &types::kUpdateCIDR},          {kGwBoundIpsFlag, &types::kUpdateGwCIDR},
      {kJwtTtlFlag, &types::kUpdateJwtTTL},          {kAuditLogsClaimsFlag, &types::kUpdateAuditLogsClaims},
      {kDescriptionFlag, &types::kUpdateDescription}};
  for (const auto& [flag, mode] : modes) {
    if (p.Given(flag)) in.UpdateModes.push_back(*mode);
  }

  auto owner = authMethodOwnerUpdate(p.Owner);
  if (!owner) return Fail(invalidInput(owner.error()));
  in.Owner = *owner;
  if (input.UidExpirationEventsGiven) {
    in.UidExpirationEvents = input.UidExpirationEvents;
    in.SetUidExpirationEvents = true;
  }
  const auto& clientTypes = p.AllowedClientTypes;
  if (!clientTypes.empty() && !(clientTypes.size() == 1 && clientTypes[0].empty())) {
    in.UpdateModes.push_back(types::kUpdateAllowedClientType);
  }
  if (p.Given(kProductTypeFlag)) {
    auto products = validateProductTypesInputParam(p.ProductTypes);
    if (!products) return Fail(invalidInput(products.error()));
    in.ProductTypes = std::move(*products);
    in.UpdateModes.push_back(types::kUpdateProductTypes);
  }
  if (input.SubClaimsDelimiters) {
    MORVELIN_TRY_VOID(types::ValidateSubClaimsDelimiters(*input.SubClaimsDelimiters));
    in.SubClaimsDelimiters = *input.SubClaimsDelimiters;
    in.UpdateModes.push_back(types::kUpdateSubClaimsDelimiters);
  }
  if (input.Mfa.EnableMfa) {
    in.UpdateModes.push_back(types::kUpdateMfa);
    in.MfaType = input.Mfa.mfaType;
  }
  return in;
}

Result<sdk::UpdateAuthMethodOutput> commonUpdateAuthMethodWithInput(const commonUpdateAuthMethodInput& input) {
  MORVELIN_TRY(in, buildCommonUpdateAuthMethodInput(input));
  if (input.Client == nullptr) return Fail("no platform client");
  return input.Client->UpdateAuthMethod(in);
}

Result<sdk::UpdateAuthMethodOutput> commonUpdateAuthMethod(
    sdk::Client& client, const std::optional<types::SubClaimsDelimiters>& subClaimsDelimiters,
    const std::string& newName, const std::string& accessType, const AuthMethodParams& params) {
  commonUpdateAuthMethodInput in;
  in.Client = &client;
  in.Params = params;
  in.SubClaimsDelimiters = subClaimsDelimiters;
  in.NewName = newName;
  in.AccessType = accessType;
  return commonUpdateAuthMethodWithInput(in);
}

}  // namespace morvelin::client
