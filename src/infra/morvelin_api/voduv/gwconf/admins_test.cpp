#include "infra/morvelin_api/voduv/gwconf/admins.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

AllowedAccessOld Entry(const std::string& id, std::optional<ClaimValues> claims, bool valid = true,
                       bool login = true) {
  AllowedAccessOld a;
  a.AccId = id;
  a.SubClaims.value = std::move(claims);
  a.IsValid = valid;
  a.AllowedsLogin = login;
  return a;
}

TEST(AdminsConfigPart, FindAdmin) {
  AdminsConfigPart p;
  EXPECT_FALSE(p.FindAdmin("p-any", {}, false));
  p.AddAdmins({Entry("p-open", std::nullopt), Entry("p-nologin", std::nullopt, true, false),
               Entry("p-invalid", std::nullopt, false, true),
               Entry("p-groups", ClaimValues{{"groups", {"a", "b"}}}), Entry("p-none", ClaimValues{})});
  AllowedAccessOld mismatched = Entry("p-other", std::nullopt);
  p.Allowed["p-key"] = mismatched;  // kept under a key that is not its access id

  struct Case {
    const char* id;
    ClaimValues caller;
    bool loginOnly;
    bool want;
  };
  for (const auto& c : std::vector<Case>{
           {"p-open", {}, true, true},
           {"p-nologin", {}, false, true},
           {"p-nologin", {}, true, false},
           {"p-invalid", {{"groups", {"a"}}}, false, false},
           {"p-groups", {{"groups", {"x", "b"}}}, true, true},
           {"p-groups", {{"groups", {"c"}}}, true, false},
           {"p-groups", {{"teams", {"a"}}}, true, false},
           {"p-groups", {}, true, false},
           {"p-none", {{"groups", {"a"}}}, false, false},
           {"p-key", {}, false, false},
           {"p-missing", {}, false, false},
       }) {
    EXPECT_EQ(p.FindAdmin(c.id, c.caller, c.loginOnly), c.want) << c.id << " loginOnly=" << c.loginOnly;
  }
}

TEST(AdminsConfigPart, AddAdminsMerges) {
  AdminsConfigPart p;
  AllowedAccessOld held = Entry("p-1", ClaimValues{{"groups", {"a", "b"}}, {"team", {"t"}}});
  held.Hash = "h1";
  held.Editable = true;
  held.AccessPermissions = {AccessPermission("general")};
  held.Name = "old";
  p.AddAdmins({held});
  ASSERT_EQ(p.Allowed.size(), 1u);

  AllowedAccessOld given = Entry("p-1", ClaimValues{{"groups", {"b", "c"}}}, false, false);
  given.Name = "new";
  given.ErrMsg = "broken";
  given.AllowedApi = true;
  given.AccessRulesType = "saml2";
  given.Hash = "h2";
  p.AddAdmins({given});
  const auto& e = p.Allowed.at("p-1");
  auto groups = e.SubClaims.value->at("groups");
  std::ranges::sort(groups);
  EXPECT_EQ(groups, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(e.SubClaims.value->at("team"), (std::vector<std::string>{"t"}));
  EXPECT_EQ(e.Hash, "h1");
  EXPECT_TRUE(e.Editable);
  EXPECT_EQ(e.AccessPermissions.size(), 1u);
  EXPECT_FALSE(e.IsValid);
  EXPECT_FALSE(e.AllowedsLogin);
  EXPECT_TRUE(e.AllowedApi);
  EXPECT_EQ(e.Name, "new");
  EXPECT_EQ(e.ErrMsg, "broken");
  EXPECT_EQ(e.AccessRulesType, "saml2");

  // Sub-claims given to an entry that had none start from an empty map.
  p.AddAdmins({Entry("p-2", std::nullopt)});
  p.AddAdmins({Entry("p-2", ClaimValues{{"g", {"x"}}})});
  EXPECT_EQ(*p.Allowed.at("p-2").SubClaims.value, (ClaimValues{{"g", {"x"}}}));
}

TEST(AdminsConfigPart, ListsRemoveAndDeleteAll) {
  AdminsConfigPart p;
  EXPECT_TRUE(p.GetAllAllow().empty());
  p.AddAdmins({Entry("p-1", std::nullopt), Entry("p-2", std::nullopt, true, false),
               Entry("p-3", std::nullopt, false, true)});
  EXPECT_EQ(p.GetAllAllow().size(), 3u);
  auto login = p.GetAllowLogin();
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].AccId, "p-1");
  p.RemoveAdmins({Entry("p-9", std::nullopt)});
  EXPECT_EQ(p.GetAllAllow().size(), 3u);
  p.RemoveAdmins({Entry("p-2", std::nullopt)});
  EXPECT_EQ(p.GetAllAllow().size(), 2u);
  p.DeleteAll();
  EXPECT_TRUE(p.GetAllAllow().empty());
  auto out = json::Marshal(p);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, R"({"allowed_access":null})");
}

TEST(AdminsConfigPart, JsonKeepsAbsentAndEmptySubClaimsApart) {
  AdminsConfigPart p;
  ASSERT_TRUE(p.Scan(testing::StoredBytes(
      R"({"allowed_access":{"p-a":{"acc_id":"p-a","is_valid":true},"p-b":{"acc_id":"p-b","is_valid":true,"sub_claims":{}},)"
      R"("p-c":{"acc_id":"p-c","is_valid":true,"sub_claims":{"g":["x"]},"access_permissions":["general","defaults"]}}})")));
  EXPECT_FALSE(p.Allowed.at("p-a").SubClaims.value.has_value());
  ASSERT_TRUE(p.Allowed.at("p-b").SubClaims.value.has_value());
  EXPECT_TRUE(p.FindAdmin("p-a", {}, false));
  EXPECT_FALSE(p.FindAdmin("p-b", {{"g", {"x"}}}, false));
  EXPECT_TRUE(p.FindAdmin("p-c", {{"g", {"x"}}}, false));
  const auto& perms = p.Allowed.at("p-c").AccessPermissions;
  EXPECT_TRUE(IsAccessPermissionGeneral(perms[0]));
  EXPECT_FALSE(IsAccessPermissionDefaults(perms[0]));
  EXPECT_TRUE(IsAccessPermissionDefaults(perms[1]));
  auto out = json::Marshal(p);
  ASSERT_TRUE(out);
  EXPECT_EQ(
      *out,
      R"({"allowed_access":{"p-a":{"acc_id":"p-a","is_valid":true},"p-b":{"acc_id":"p-b","is_valid":true},)"
      R"("p-c":{"acc_id":"p-c","sub_claims":{"g":["x"]},"is_valid":true,"access_permissions":["general","defaults"]}}})");
  auto absent = AdminsConfigPart{}.Scan(Any());
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Message(), "value field must be a []byte, got <nil> instead");
}

}  // namespace
}  // namespace morvelin::voduv
