/*
 * Turns stored role associations into an evaluator for one caller, in two steps. The first builds
 * the rules of each association without looking at the caller. BuildRbacObject then picks the
 * associations whose conditions the caller's sub-claims meet and passes on their rules, expanded
 * where they hold placeholders. It works on clones, so one built list can serve many callers.
 */
#include "infra/rbac/reverse_rbac/reverse_rbac.h"

#include "infra/authentication/subclaims.h"

namespace morvelin::reverse_rbac {

rbac::PathRule clonePathRule(const rbac::PathRule& rule) {
  rbac::PathRule c = rule;
  // The copy above still points to the source's Permissions object; a new one keeps changes to the
  // clone out of the source.
  if (rule.Permissions) c.Permissions = std::make_shared<rbac::PathPermissions>(*rule.Permissions);
  c.Internal.IndexNode.reset();
  return c;  // lists and texts are copied by value
}

Result<std::vector<AuthMethodAssociatedRole>> RbacClientToModelsAuthMethodAssociatedRole(
    const types::ReverseRBACClient& client) {
  std::vector<AuthMethodAssociatedRole> out;
  for (const auto& assoc : client.Assocs) {
    if (!assoc) continue;
    AuthMethodAssociatedRole r;
    r.AssociationId = assoc->AssociationID;
    r.RoleId = assoc->RoleId;
    r.RoleName = assoc->RoleName;
    r.RBACRole.Admin = assoc->Rules.Admin;
    MORVELIN_TRY(rules, rbac::BuildPathRules(assoc->Rules.PathRules));
    for (rbac::PathRule& rule : rules) r.RBACRole.PathRules.push_back(std::make_shared<rbac::PathRule>(std::move(rule)));
    r.AuthMethodSubClaims = std::make_shared<const SubClaims>(assoc->AuthMethodSubClaims);
    r.IsSubClaimsCaseSensitive = assoc->IsSubClaimsCaseSensitive;
    r.IsSubclaimsWithOperator = assoc->IsSubclaimsWithOperator;
    out.push_back(std::move(r));
  }
  return out;
}

Result<RbacObject> BuildRbacObject(const std::vector<AuthMethodAssociatedRole>& roles, const SubClaims& clientSubClaims,
                                   std::string_view accessId) {
  static const SubClaims kNone;
  RbacObject out;
  for (const AuthMethodAssociatedRole& assoc : roles) {
    const SubClaims& conditions = assoc.AuthMethodSubClaims ? *assoc.AuthMethodSubClaims : kNone;
    if (!authentication::IsClientSubClaimsMatchRoleAssoc(conditions, clientSubClaims, assoc.IsSubClaimsCaseSensitive,
                                                         accessId)) {
      continue;
    }
    auto role = std::make_shared<rbac::Role>();
    role->Admin = assoc.RBACRole.Admin;
    role->Name = assoc.RoleName;
    role->Id = assoc.RoleId;
    for (const auto& rule : assoc.RBACRole.PathRules) {
      // Construction below runs with validation on and refuses an expired rule, so a single one
      // left in would cost the caller the whole object.
      if (!rule || rule->IsExpired()) continue;
      rbac::PathRule c = clonePathRule(*rule);
      // The type is filled in before the expansion, which takes this clone as its input.
      if (c.Type.empty()) c.Type = "item-rule";
      if (c.WithTemplate) {
        for (rbac::PathRule& x : rbac::ApplyTemplateOnPath(c, clientSubClaims)) {
          role->PathRules.push_back(std::make_shared<rbac::PathRule>(std::move(x)));
        }
      } else {
        role->PathRules.push_back(std::make_shared<rbac::PathRule>(std::move(c)));
      }
    }
    // A role left without rules is still added, since it may carry the Admin flag.
    out.Roles.push_back(std::move(role));
  }
  MORVELIN_TRY(obj, rbac::NewRbacWithRulesValidation(out.Roles, false));
  out.Rbac = std::move(obj);
  return out;
}

}  // namespace morvelin::reverse_rbac
