/*
 * Checks OIDC records and supplies the defaults a client falls back on. Validation works by early
 * return: the first broken rule yields its message and later rules are not reached, so the order
 * of checks decides what a user sees. The last line compiles the records' type descriptions for
 * the whole program.
 */
#include "infra/morvelin_api/auth/oidc.h"

#include "infra/utils/validators.h"

namespace morvelin::oidc {

Result<void> AccessOrGroupPermissionAssignment::Valid() const {
  // Inside the struct the plain name means the string member, hence the qualified type.
  const oidc::AssignmentType type(AssignmentType);
  if (type.empty()) return Fail("assigment type is required");
  if (type.IsAuthMethod()) {
    if (AccessPermissionAssignment.AccessID.empty())
      return Fail("access id is required with auth method assignment");
    // The group id must be empty so that an entry can't name both kinds of target.
    if (!GroupPermissionAssignment.GroupId.empty()) return Fail("group id not allowed with auth assignment");
    return {};
  }
  if (type.IsGroup()) {
    if (GroupPermissionAssignment.GroupId.empty()) return Fail("group id is required with group assignment");
    if (!AccessPermissionAssignment.AccessID.empty())
      return Fail("access id not allowed with group assignment");
    if (!AccessPermissionAssignment.SubClaims.empty())
      return Fail("sub cliams are not allowed with group assignment");
    return {};
  }
  return Fail("uknown assigment type {}", AssignmentType);
}

// Does not validate: entries of other types are skipped and duplicates are kept.
std::vector<std::string> GroupIds(const AccessOrGroupPermissionAssignments& list) {
  std::vector<std::string> out;
  for (const auto& a : list) {
    if (oidc::AssignmentType(a.AssignmentType).IsGroup()) out.push_back(a.GroupPermissionAssignment.GroupId);
  }
  return out;
}

// Tests only that the required parts are present.
Result<void> Client::Valid() const {
  if (ClientId.empty()) return Fail("missing client id");
  if (AccountId.empty()) return Fail("missing account id");
  if (HashedSecret.empty()) return Fail("missing hashed secret");
  if (ClientSharedParams.GrantTypes.empty()) return Fail("missing grant types");
  if (ClientSharedParams.ResponseTypes.empty()) return Fail("missing response types");
  if (ClientSharedParams.Scopes.empty()) return Fail("missing scopes");
  if (ClientSharedParams.AccessPermissionAssignment.empty())
    return Fail("missing access permission assignment");
  return {};
}

// Valid refuses an empty list, so the default matters only for clients that have not passed it.
std::vector<std::string> Client::GetGrantTypes() const {
  if (ClientSharedParams.GrantTypes.empty()) return {"authorization_code"};
  return ClientSharedParams.GrantTypes;
}

std::vector<std::string> Client::GetResponseTypes() const {
  if (ClientSharedParams.ResponseTypes.empty()) return {"code"};
  return ClientSharedParams.ResponseTypes;
}

// Fixed for all clients; the empty string is an entry of its own.
std::vector<std::string> Client::GetResponseModes() const { return {"", "fragment", "query", "form_post"}; }

Result<void> AuthServerConfiguration::ValidSigningAlgorithm() const { return SigningAlgorithm.Valid(); }

Result<void> AuthServerConfiguration::ValidTtls() const {
  auto keyRotation = utils::ParseTtlWithDays(KeyRotationTtl);
  if (!keyRotation) return Fail("{} is not a valid duration for key rotation ttl", KeyRotationTtl);
  // Exactly 24 hours passes, so "1d" is accepted and "23h" is not.
  if (*keyRotation < Hours(24)) {
    return Fail("{} is not a valid duration for key rotation ttl - minimum of 24 hours", KeyRotationTtl);
  }
  auto validation = utils::ParseTtlWithDays(ValidationTtl);
  if (!validation) return Fail("{} is not a valid duration for key validation ttl", ValidationTtl);
  auto idToken = ParseDuration(IdTokenTtl);
  if (!idToken) return Fail("{} is not a valid duration for id token ttl", IdTokenTtl);
  // Equal values pass: with a validation TTL of "1d", an id token TTL of "24h" is accepted and
  // "25h" is refused.
  if (*idToken > *validation) return Fail("validation ttl must be higher than id token ttl");
  auto accessToken = ParseDuration(AccessTokenTtl);
  if (!accessToken) return Fail("{} is not a valid duration for access token ttl", AccessTokenTtl);
  if (*accessToken > *validation) return Fail("validation ttl must be higher than access token ttl");
  return {};
}

Result<void> AuthServerConfiguration::Valid() const {
  MORVELIN_TRY_VOID(ValidSigningAlgorithm());
  return ValidTtls();
}

}  // namespace morvelin::oidc

// Expands the header's list, so a record added there is compiled here without further change.
MORVELIN_AUTH_OIDC_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
