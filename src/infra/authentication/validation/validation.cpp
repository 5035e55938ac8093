/*
 * Decides from cached data whether a client may use an auth method. The cached check stops at its
 * first failure; its last step works out an access type and hands over to the client-type chain.
 * That chain fills in a missing allowed list from the type's defaults, judges whether a given list
 * is narrower than those defaults, and then matches the client's declared type. No state is kept
 * between calls, but the environment is read each time the cached client-type check gets as far as
 * the chain.
 */
#include "infra/authentication/validation/validation.h"

#include <cstdlib>

#include "core/gotime.h"
#include "core/strconv.h"
#include "infra/types/tables.h"
#include "infra/types/text_ops.h"
#include "infra/utils/netip.h"

namespace morvelin::validation {
namespace {

// Empty, or exactly one empty text.
bool isUnset(const std::vector<std::string>& allowed) {
  return allowed.empty() || (allowed.size() == 1 && allowed[0].empty());
}

// Pieces are neither trimmed nor dropped: "a, b" gives "a" and " b", and an empty text gives one
// empty piece, so an empty client IP is still put to the range check.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    size_t p = s.find(sep, at);
    out.emplace_back(s.substr(at, p == std::string_view::npos ? std::string_view::npos : p - at));
    if (p == std::string_view::npos) return out;
    at = p + 1;
  }
}

std::string displayName(const std::string& clientType) {
  const auto& labels = types::ClientTypeBucketLabels();
  auto it = labels.find(types::textops::ToLower(clientType));
  return it != labels.end() ? it->second : clientType;
}

Result<void> validateCachedClientType(const types::AuthMethodAccessInfo& info, std::string_view clientType) {
  std::string rulesType = info.AccessRulesType;
  // A stored type wins. Without one, the first rules present in the order below name it, since the
  // defaults are looked up by type.
  if (rulesType.empty()) {
    if (info.OIDCAccessRules) {
      rulesType = "oidc";
    } else if (info.SamlAccessRules) {
      rulesType = "saml2";
    } else if (info.KubernetesAccessRules) {
      rulesType = "k8s";
    }
  }
  // With neither a list nor a type there is nothing to compare with, so the client passes.
  if (!isUnset(info.AllowedClientTypes) || !rulesType.empty()) {
    return ValidateClientTypeRestriction(clientType, info.AllowedClientTypes, rulesType, info.EnforceClientType,
                                         isClientTypeStrictUnknownEnabled(), "client is not authorized to use");
  }
  return {};
}

}  // namespace

bool isClientTypeStrictUnknownEnabled() {
  const char* v = std::getenv("AUTH_CLIENT_TYPE_STRICT_UNKNOWN");
  if (v == nullptr) return false;
  auto b = strconv::ParseBool(v);
  // A value that does not parse counts as off.
  return b && *b;
}

Result<void> ValidateCachedAuthMethodRestrictions(const types::AuthMethodAccessInfo* info, std::string_view clientIp,
                                                  std::string_view clientType) {
  if (info == nullptr) return {};
  // Zero or a negative time means no expiry.
  if (info->AccessExpires > 0 && Time::Now().After(Time::Unix(info->AccessExpires))) {
    return Fail("auth method expired");
  }
  if (!info->KubernetesAccessRules) MORVELIN_TRY_VOID(ValidateClientIPAgainstCIDR(clientIp, info->CIDRWhitelist));
  return validateCachedClientType(*info, clientType);
}

Result<void> ValidateClientIPAgainstCIDR(std::string_view clientIp, std::string_view cidrList) {
  if (cidrList.empty()) return {};
  std::vector<std::string> blocks = split(cidrList, ',');
  // Each address in the list must match some block; one outside them all refuses the request, and
  // the message shows the whole list as received.
  for (const std::string& ip : split(clientIp, ',')) {
    MORVELIN_TRY(match, utils::IsIpMatchCIDRs(types::textops::TrimSpace(ip), blocks));
    if (!match) return Fail("Client IP {} is not allowed access", clientIp);
  }
  return {};
}

Result<std::vector<std::string>> ResolveAllowedClientTypes(const std::vector<std::string>& allowed,
                                                           std::string_view accessRulesType) {
  if (isUnset(allowed)) return types::GetDefaultAllowedClientTypes(accessRulesType);
  return allowed;
}

bool IsExplicitClientTypeRestriction(const std::vector<std::string>& allowed, std::string_view accessRulesType) {
  if (isUnset(allowed)) return false;
  auto defaults = types::GetDefaultAllowedClientTypes(accessRulesType);
  // No defaults to compare with, so a list that is set counts as explicit.
  if (!defaults) return true;
  for (const std::string& d : *defaults) {
    bool present = false;
    for (const std::string& a : allowed) {
      present = present || types::textops::EqualFold(types::textops::TrimSpace(a), d);
    }
    // One missing default makes the list a restriction; extra entries do not matter. For
    // "api_key", {"cli"} is explicit, while a list naming all the defaults is not.
    if (!present) return true;
  }
  return false;
}

Result<void> ValidateClientTypeRestriction(std::string_view clientType, const std::vector<std::string>& allowed,
                                           std::string_view accessRulesType, bool enforce, bool strict,
                                           std::string_view prefix) {
  // An unset list with an unknown access type fails here, even when enforce is false.
  MORVELIN_TRY(list, ResolveAllowedClientTypes(allowed, accessRulesType));
  bool explicitRestriction = strict && IsExplicitClientTypeRestriction(allowed, accessRulesType);
  return ValidateClientTypeAllowedStrict(clientType, list, enforce, explicitRestriction, prefix);
}

Result<void> ValidateClientTypeAllowedStrict(std::string_view clientType, const std::vector<std::string>& allowed,
                                             bool enforce, bool explicitRestriction, std::string_view prefix) {
  std::string header(clientType);
  // A proxy that declared no client is treated as undeclared only under an explicit restriction;
  // otherwise it goes on as "curl_proxy".
  if (types::IsProxyUndeclaredClientType(header)) header = explicitRestriction ? "api-undeclared" : "curl_proxy";
  std::string ct = types::GetClientTypeFromHeader(header);
  if (explicitRestriction) {
    if (auto [bucket, ok] = types::InternalClientTypeBucket(header); ok) ct = bucket;
  }
  if (types::IsSupportedClientTypeLimit(ct)) {
    if (!enforce || std::find(allowed.begin(), allowed.end(), ct) != allowed.end()) return {};
    return Fail("{} {}", prefix, displayName(ct));
  }
  // What is left is a type outside the supported ones. It is refused only when enforcement is on
  // and a non-empty explicit list applies: with {"cli"} in strict mode "robot" fails, and without
  // strict mode it passes.
  if (!explicitRestriction || allowed.empty() || !enforce) return {};
  if (ct.empty() || types::IsUndeclaredClientType(ct)) return Fail("{} a missing client type", prefix);
  return Fail("{} an unrecognized client type", prefix);
}

}  // namespace morvelin::validation
