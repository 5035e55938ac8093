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

}  // namespace
}  // namespace morvelin::sdk::internal
