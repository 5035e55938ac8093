#include "infra/types/gateway_tokens.h"

#include "core/gotime.h"

namespace morvelin::types {

namespace {

Result<void> CheckClaims(const StandardClaims& claims, const TokenType& type, std::string_view want,
                         int64_t nowUnix) {
  MORVELIN_TRY_VOID(claims.Valid(nowUnix));
  if (type != want) return Fail("unsupported token type: {}", type.str());
  return {};
}

}  // namespace

Result<void> KubernetesClaims::Valid(int64_t nowUnix) const {
  return CheckClaims(StandardClaims, TokenType, "k8s", nowUnix);
}
Result<void> KubernetesClaims::Valid() const { return Valid(Time::Now().UnixSeconds()); }

Result<void> LDAPClaims::Valid(int64_t nowUnix) const {
  return CheckClaims(StandardClaims, TokenType, "ldap", nowUnix);
}
Result<void> LDAPClaims::Valid() const { return Valid(Time::Now().UnixSeconds()); }

}  // namespace morvelin::types

MORVELIN_TYPES_GATEWAY_TOKENS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
