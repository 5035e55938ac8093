#include <gtest/gtest.h>

#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class Roles : public forwardtest::ForwardTest {};

TEST_F(Roles, ListingsForwardOneRequest) {
  Run({
      {"list roles", "ListRoles",
       [](AdminClient& c) { return AsJson(c.ListRoles({.Filter = "ops", .PaginationToken = "pg-2"})); }, "GET",
       "/roles", "filter=ops&pagination_token=pg-2", std::nullopt, R"({"next_page":"pg-3"})",
       {R"("next_page":"pg-3")"}},
      {"list roles in path", "ListRolesInPath",
       [](AdminClient& c) {
         duz::ListRolesInPathInput in;
         in.Path = "/team";
         return AsJson(c.ListRolesInPath(in));
       },
       "GET", "/roles-in-path", "filter=&includes_folders=false&path=%2Fteam", std::nullopt, R"({"next_page":"n"})", {R"("next_page":"n")"}},
      {"list roles in path by id", "ListRolesInPathById",
       [](AdminClient& c) {
         duz::ListRolesInPathByIdInput in;
         in.RoleId = 77;
         return AsJson(c.ListRolesInPathById(in));
       },
       "GET", "/roles-in-path-by-id", "filter=&includes_folders=false&role_id=77", std::nullopt, "null", {"null"}},
      {"role folders", "ListRolesFolders",
       [](AdminClient& c) {
         types::ListFoldersInput in;
         in.ItemsPerPage = 5;
         return AsJson(c.ListRolesFolders(in));
       },
       "GET", "/roles-folders", "items=5", std::nullopt, R"({"folders":["/a"]})", {R"("/a")"}},
  });
}

TEST_F(Roles, EachOperationForwardsOneRequest) {
  types::CreateRoleComposeInput compose;
  compose.RoleName = " team / ops ";
  compose.Associations = {{.AuthMethodName = "am", .SubClaims = {{"groups", {"admins", "dev"}}}}};

  types::UpdateRoleInput update;
  update.Name = " old ";
  update.NewName = " new / name ";
  update.NewComment = "c";
  update.Rules.Admin = true;

  Run({
      {"create role trims the name and sends empty rules", "CreateRole",
       [](AdminClient& c) { return AsJson(c.CreateRole({.Name = " team / ops ", .Comment = "x"})); }, "POST", "/role",
       "role_name=team%2Fops", R"({"new_role_name":"team/ops","rules":{"path_rules":null,"admin":false},"comment":"x"})",
       "", {"{}"}},
      {"create role with associations", "CreateRoleCompose",
       [&](AdminClient& c) { return AsJson(c.CreateRoleCompose(compose)); }, "POST", "/role/compose",
       "role_name=team%2Fops",
       R"({"associations":[{"auth_method_name":"am","sub_claims_base64":"eyJncm91cHMiOlsiYWRtaW5zIiwiZGV2Il19","sub_claims_case_sensitive":false}]})",
       "", {"{}"}},
      {"get role", "GetRole", [](AdminClient& c) { return AsJson(c.GetRole({.Name = "/r"})); }, "GET", "/role/",
       "role_id=&role_name=%2Fr", std::nullopt, R"({"role_name":"/r"})", {R"("role_name":"/r")"}},
      {"update role trims only the new name", "UpdateRole", [&](AdminClient& c) { return AsJson(c.UpdateRole(update)); },
       "PUT", "/role/", "role_name=+old+",
       R"({"new_role_name":"new/name","rules":{"path_rules":null,"admin":true},"comment":"c"})", "", {"{}"}},
      {"delete role", "DeleteRole", [](AdminClient& c) { return AsJson(c.DeleteRole({.Name = "/r"})); }, "DELETE",
       "/role/", "role_name=%2Fr", std::nullopt, "", {"{}"}},
      {"create association", "CreateRoleAuthMethodAssoc",
       [](AdminClient& c) {
         return AsJson(c.CreateRoleAuthMethodAssoc(
             {.RoleName = "/r",
              .AuthMethodName = "/am",
              .SubClaims = {{"groups", {"admins", "dev"}}, {"department", {"sales"}}}}));
       },
       "POST", "/role-auth-method-assoc",
       "associated_name=%2Fam&role_name=%2Fr&sub_claims_base64="
       "eyJkZXBhcnRtZW50IjpbInNhbGVzIl0sImdyb3VwcyI6WyJhZG1pbnMiLCJkZXYiXX0%3D&sub_claims_case_sensitive=false",
       std::nullopt, R"({"assoc_id":"ass-1"})", {R"({"assoc_id":"ass-1"})"}},
      {"update association without conditions", "UpdateRoleAuthMethodAssoc",
       [](AdminClient& c) { return AsJson(c.UpdateRoleAuthMethodAssoc({.AssociationID = "ass-1"})); }, "PUT",
       "/role-auth-method-assoc", "assoc_id=ass-1&sub_claims_base64=bnVsbA%3D%3D&sub_claims_case_sensitive=false",
       std::nullopt, "", {"{}"}},
      {"describe association", "GetRoleAuthMethodAssoc",
       [](AdminClient& c) { return AsJson(c.DescribeRoleAuthMethodAssoc({.AssociationID = "ass-1"})); }, "GET",
       "/role-auth-method-assoc", "assoc_id=ass-1", std::nullopt, R"({"assoc_id":"ass-1"})", {"ass-1"}},
      {"delete association", "DeleteRoleAuthMethodAssoc",
       [](AdminClient& c) { return AsJson(c.DeleteRoleAuthMethodAssoc({.AssociationID = "ass-1"})); }, "DELETE",
       "/role-auth-method-assoc", "assoc_id=ass-1", std::nullopt, "", {"{}"}},
  });
}

TEST_F(Roles, WithoutCredentialsNothingIsSent) {
  auto c = forwardtest::ClientWithoutCredentials(duz_->BaseUrl());
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->CreateRole({.Name = "/r"}).has_value());
  EXPECT_FALSE(c->CreateRoleAuthMethodAssoc({.RoleName = "/r"}).has_value());
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

}  // namespace
}  // namespace morvelin::sdk::internal
