/*
 * Runs stored associations through conversion and BuildRbacObject and checks the roles, rules and
 * answers that come out. Stored and Assoc make the records, and Read asks the finished evaluator
 * one read question. The middle test starts from rules built by rbac itself, since it needs an
 * expired rule and one without a type.
 */
#include "infra/rbac/reverse_rbac/reverse_rbac.h"

#include <gtest/gtest.h>

namespace morvelin::reverse_rbac {
namespace {

types::PathRule Stored(std::string path, std::vector<std::string> caps, std::string type = "item-rule") {
  types::PathRule r;
  r.Path = std::move(path);
  r.Type = types::PathRuleType(type);
  r.Capabilities = std::move(caps);
  return r;
}

// Without conditions the association fits a caller whatever its sub-claims are, as association 2
// shows.
types::AuthMethodRoleAssociation Assoc(int64_t id, std::vector<types::PathRule> rules, SubClaims conditions = {},
                                       bool admin = false) {
  types::AuthMethodRoleAssociation a;
  a.AssociationID = "assoc-" + std::to_string(id);
  a.RoleId = id;
  a.RoleName = "role-" + std::to_string(id);
  a.Rules.PathRules = std::move(rules);
  a.Rules.Admin = admin;
  a.AuthMethodSubClaims = std::move(conditions);
  return a;
}

bool Read(const RbacObject& o, const std::string& path) {
  return o.Rbac->AllowOperation({.Operation = "read", .Path = path, .RuleType = "item-rule"}).value().Allowed;
}

TEST(ReverseRbac, RolesFromAssociations) {
  types::ReverseRBACClient client;
  client.Assocs = {Assoc(1, {Stored("/teams/{{team}}/*", {"read"})}, {{"groups", {"eng"}}}),
                   Assoc(2, {Stored("/open/*", {"read"})}),
                   Assoc(3, {Stored("/ops/*", {"read"})}, {{"dept", {"ops"}}})};
  auto roles = RbacClientToModelsAuthMethodAssociatedRole(client);
  ASSERT_TRUE(roles) << roles.error().Message();
  ASSERT_EQ(roles->size(), 3u);
  EXPECT_EQ((*roles)[0].AssociationId, "assoc-1");

  auto obj = BuildRbacObject(*roles, {{"groups", {"eng"}}, {"team", {"red", "blue", "*", "x+y"}}}, "p-1");
  ASSERT_TRUE(obj) << obj.error().Message();
  ASSERT_EQ(obj->Roles.size(), 2u);  // the "dept" condition is not met
  // Of the four team values only red and blue yield a rule; * and x+y hold wildcard characters,
  // which would widen the grant, and produce none.
  ASSERT_EQ(obj->Roles[0]->PathRules.size(), 2u);
  // The final * of the pattern is kept as IsPrefix and not in the path, so /teams/red/app matches
  // by its beginning.
  EXPECT_EQ(obj->Roles[0]->PathRules[0]->Path, "/teams/red/");
  EXPECT_EQ(obj->Roles[0]->PathRules[1]->Path, "/teams/blue/");
  EXPECT_TRUE(obj->Roles[0]->PathRules[0]->IsPrefix);
  EXPECT_EQ(obj->Roles[0]->Name, "role-1");
  EXPECT_TRUE(Read(*obj, "/teams/red/app"));
  EXPECT_FALSE(Read(*obj, "/teams/green/app"));
  EXPECT_TRUE(Read(*obj, "/open/x"));
  EXPECT_FALSE(Read(*obj, "/ops/x"));
  // The cached record is not changed by the expansion.
  EXPECT_TRUE((*roles)[0].RBACRole.PathRules[0]->WithTemplate);
}

TEST(ReverseRbac, ExpiredTypelessAndAdminRules) {
  std::vector<AuthMethodAssociatedRole> roles(2);
  auto expired = std::make_shared<rbac::PathRule>(*rbac::DefaultModel().NewPathRule("/x", "item-rule", {"read"}));
  expired->TtlSeconds = 1;
  // Five seconds old with a lifetime of one, the rule is dropped before construction, which is why
  // validation does not fail here.
  expired->CreationTime = Time::Now().Add(Seconds(-5));
  auto typeless = std::make_shared<rbac::PathRule>(*rbac::DefaultModel().NewPathRule("/y", "", {"read"}));
  roles[0].RoleId = 4;
  roles[0].RBACRole.PathRules = {expired, typeless};
  roles[1].RoleId = 5;
  roles[1].RBACRole.Admin = true;
  // Only the first role goes in, so that the answers for /x and /y come from its rules and not
  // from the admin role added below.
  auto obj = BuildRbacObject({roles[0]}, {}, "p-1");
  ASSERT_TRUE(obj) << obj.error().Message();
  ASSERT_EQ(obj->Roles[0]->PathRules.size(), 1u);
  EXPECT_EQ(obj->Roles[0]->PathRules[0]->Type, "item-rule");
  EXPECT_EQ(typeless->Type, "");  // a clone was retyped
  EXPECT_FALSE(Read(*obj, "/x"));
  EXPECT_TRUE(Read(*obj, "/y"));
  obj = BuildRbacObject(roles, {}, "p-1");
  EXPECT_TRUE(obj->Rbac->IsAdmin());
  EXPECT_EQ(obj->Rbac->AdminRoleId(), 5);
}

TEST(ReverseRbac, RefusedStoredRule) {
  types::ReverseRBACClient client;
  client.Assocs = {Assoc(1, {Stored("/a", {"read"}, "folder-rule")})};
  auto roles = RbacClientToModelsAuthMethodAssociatedRole(client);
  // One refused rule fails the whole conversion, so no partial list of roles is returned.
  ASSERT_FALSE(roles);
  EXPECT_EQ(roles.error().Message(), "invalid rule type \"folder-rule\"");
}

}  // namespace
}  // namespace morvelin::reverse_rbac
