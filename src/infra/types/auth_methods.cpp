/*
 * Checks and derives values of the auth method records: limits on delimiters, offline minting, the
 * cache lifetime and the decoding of a stored column. The functions share no state and may be
 * called in any order. The last line emits the field descriptions that other units only declare.
 */
#include "infra/types/auth_methods.h"

#include "core/gofmt.h"
#include "core/json.h"

namespace morvelin::types {

Result<void> ValidateSubClaimsDelimiters(const SubClaimsDelimiters& d) {
  constexpr size_t kMaxCount = 4;
  constexpr size_t kMaxSize = 4;
  if (d.size() > kMaxCount) {
    return Fail("invalid amount of delimiters. Max supported amount of delimiters is: {}", kMaxCount);
  }
  for (const std::string& s : d) {
    // size() counts bytes: two three-byte UTF-8 characters make 6 and are rejected.
    if (s.empty() || s.size() > kMaxSize) {
      return Fail("invalid sub claims delimiter length, delimiter: {}. delimiter max size: {}", s, kMaxSize);
    }
  }
  return {};
}

bool SupportsOfflineTokenMint(const AuthMethodAccessInfo* info) {
  if (info == nullptr) return false;
  const std::string& t = info->AccessRulesType;
  if (t == "saml2" || t == "oidc" || t == "k8s") return true;
  // Rules that are present count even without a matching type name, so an empty rules_type with
  // OIDC rules gives true.
  return info->SamlAccessRules.has_value() || info->OIDCAccessRules.has_value() ||
         info->KubernetesAccessRules.has_value();
}

Duration JwtCacheTTL(const AuthMethodAccessInfo& info, Duration override) {
  if (override.ns > 0) return override;
  int64_t minutes = info.JwtTtl > 0 ? info.JwtTtl : 60;
  return Minutes(minutes);
}

Result<void> AuthMethodAccessInfo::Scan(const Any& value) {
  if (const auto* bytes = value.As<std::vector<uint8_t>>()) {
    return json::Unmarshal(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                           *this);
  }
  return Fail("value field must be a []byte, got {} instead", gofmt::TypeName(value));
}

}  // namespace morvelin::types

MORVELIN_TYPES_AUTH_METHODS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
