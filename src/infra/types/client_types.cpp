#include "infra/types/client_types.h"

#include <algorithm>
#include <set>

#include "infra/types/access_types.h"
#include "infra/types/tables.h"
#include "infra/types/text_ops.h"

namespace morvelin::types {

std::string GetClientTypeFromHeader(std::string_view header) {
  std::string_view trimmed = textops::TrimSpace(header);
  if (auto v = LookupClientTypeByHeader(textops::ToLower(trimmed))) return *v;
  return std::string(trimmed);
}

std::pair<std::string, bool> InternalClientTypeBucket(std::string_view name) {
  auto v = LookupInternalClientTypeBucket(textops::ToLower(textops::TrimSpace(name)));
  if (!v) return {"", false};
  return {*v, true};
}

bool IsUndeclaredClientType(std::string_view clientType) {
  return textops::EqualFold(textops::TrimSpace(clientType), "api-undeclared");
}

bool IsProxyUndeclaredClientType(std::string_view clientType) {
  return textops::EqualFold(textops::TrimSpace(clientType), "curl_proxy-undeclared");
}

bool IsSupportedClientTypeLimit(std::string_view clientType) {
  return ClientTypeBucketLabels().contains(textops::ToLower(GetClientTypeFromHeader(clientType)));
}

Result<std::vector<std::string>> GetDefaultAllowedClientTypes(std::string_view accessType) {
  auto types = LookupDefaultClientTypes(accessType);
  if (!types) return Fail("access rule not found: {}", accessType);
  return *types;
}

Result<std::vector<std::string>> ValidateClientTypes(std::vector<std::string> clientTypes,
                                                     std::string_view accessType, bool filter) {
  for (std::string& t : clientTypes) t = textops::ToLower(t);
  if (clientTypes.size() >= 2) {
    std::set<std::string> unique(clientTypes.begin(), clientTypes.end());
    clientTypes.assign(unique.begin(), unique.end());
  }
  std::erase(clientTypes, std::string());
  if (clientTypes.empty()) {
    if (!accessType.empty()) return GetDefaultAllowedClientTypes(accessType);
    std::vector<std::string> all;
    for (const auto& [type, label] : ClientTypeBucketLabels()) all.push_back(type);
    return all;
  }
  if (!accessType.empty()) {
    if (!LookupDefaultClientTypes(accessType)) return Fail("invalid access type: {}", accessType);
    if (filter) {
      std::erase_if(clientTypes,
                    [&](const std::string& t) { return !DefaultClientTypeAllowed(accessType, t); });
      return clientTypes;
    }
    for (const std::string& t : clientTypes) {
      if (!DefaultClientTypeAllowed(accessType, t)) return Fail("not allowed client type: {}", t);
    }
    return clientTypes;
  }
  for (const std::string& t : clientTypes) {
    if (!IsSupportedClientTypeLimit(t)) return Fail("invalid client type: {}", t);
  }
  return clientTypes;
}

Result<void> ValidateMinimulAccountSettingsAllowedClientType(const std::vector<std::string>& clientTypes,
                                                             bool lock) {
  if (!lock) return {};
  for (const std::string& t : clientTypes) {
    if (t == "cli" || t == "ui") return {};
  }
  return Fail(Error("Lock can only be enabled if either CLI or WebUI client type is selected."));
}

bool AuthViaGwConfig::IsEnabled() const { return !textops::TrimSpace(AuthorizedGwClusterName).empty(); }

}  // namespace morvelin::types

MORVELIN_TYPES_CLIENT_TYPES_RECORDS(MORVELIN_REFLECT_INSTANTIATE)

namespace morvelin::types {

// Defined once here rather than in every unit that includes the header, and
// made before the objects of the other units, which may read them.
[[gnu::init_priority(101)]] const std::vector<std::string> kTvxHeaders = {"Morvelin-Tvx-Client-Ip", "Morvelin-Tvx-Target-Host",
                                                                              "Morvelin-Tvx-User-Unique-Id", "Morvelin-Tvx-Session-Id"};

}  // namespace morvelin::types
