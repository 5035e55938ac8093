// The rules of one caller from an auth method's role associations: the
// roles whose sub-claims conditions the caller meets, without expired rules,
// with placeholder rules expanded by the caller's sub-claims.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/error.h"
#include "infra/rbac/rbac.h"
#include "infra/types/reverse_rbac.h"

namespace morvelin::reverse_rbac {

using SubClaims = std::map<std::string, std::vector<std::string>>;

// One association, with its rules built for evaluation.
struct AuthMethodAssociatedRole {
  std::string AssociationId;
  int64_t RoleId = 0;
  std::string RoleName;
  rbac::Role RBACRole;
  std::shared_ptr<const SubClaims> AuthMethodSubClaims;  // the record's map, shared
  SubClaims AuthMethodSubClaimsInternal;
  bool IsSubClaimsCaseSensitive = false;
  bool IsSubclaimsWithOperator = false;
};

Result<std::vector<AuthMethodAssociatedRole>> RbacClientToModelsAuthMethodAssociatedRole(
    const types::ReverseRBACClient& client);

struct RbacObject {
  std::shared_ptr<rbac::RBAC> Rbac;
  std::vector<std::shared_ptr<rbac::Role>> Roles;
};

// The object and its roles; the error is that of building the object.
Result<RbacObject> BuildRbacObject(const std::vector<AuthMethodAssociatedRole>& roles, const SubClaims& clientSubClaims,
                                   std::string_view accessId);

// A deep copy: own permissions, capability lists and assigners; no index node.
rbac::PathRule clonePathRule(const rbac::PathRule& rule);

}  // namespace morvelin::reverse_rbac
