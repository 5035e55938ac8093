#include "gateway/requests/parent_target.h"

#include <gtest/gtest.h>

#include "gateway/requests/test_support.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::gateway::requests {
namespace {

using testing::ErrorOf;

// The fake platform keeping an LDAP parent, one whose reply has no LDAP
// details, and a database parent.
constexpr const char* kTargets = R"([
  {"kind": "target", "name": "ad", "target_type": "ldap",
   "target_details": {"ldap_target_details": {"ldap_url": "ldaps://dc.corp.example",
     "ldap_bind_dn": "CN=svc-sql,OU=Service,DC=corp,DC=example", "ldap_bind_password": "bind-secret"}}},
  {"kind": "target", "name": "bare-ldap", "target_type": "ldap"},
  {"kind": "target", "name": "db", "target_type": "mysql",
   "target_details": {"db_target_details": {"db_user_name": "admin"}}}
])";

types::GetTargetDetailsOutput Child(const std::string& type, const std::string& parent) {
  types::GetTargetDetailsOutput c;
  c.Target.emplace();
  c.Target->TargetName = "child";
  c.Target->TargetType = types::TargetType(type);
  if (!parent.empty()) {
    types::TargetItemAssociation a;
    a.ItemName = parent;
    a.ItemType = types::ItemType("target");
    a.ItemRelationship = types::AssocRelationship("parent");
    c.Target->TargetItemsAssoc.push_back(a);
  }
  c.Value.emplace();
  if (type == "windows") {
    c.Value->WindowsTargetDetails.emplace();
  } else {
    c.Value->DbTargetDetails.emplace();
  }
  return c;
}

TEST(ParentTarget, CredentialsFromTheLdapParent) {
  sdk::internal::platformtest::PlatformClient p(kTargets);
  ASSERT_TRUE(p.client);
  auto sql = GetTargetDetailsFromTargetWithParent(*p.client, Child("mssql", "ad"));
  ASSERT_TRUE(sql) << sql.error().Message();
  EXPECT_EQ(sql->Value->DbTargetDetails->DbUserName, "corp\\svc-sql");
  EXPECT_EQ(sql->Value->DbTargetDetails->DbPwd, "bind-secret");

  auto win = GetTargetDetailsFromTargetWithParent(*p.client, Child("windows", "ad"));
  ASSERT_TRUE(win) << win.error().Message();
  EXPECT_EQ(win->Value->WindowsTargetDetails->Username, "svc-sql");
  EXPECT_EQ(win->Value->WindowsTargetDetails->DomainName, "corp");
  EXPECT_EQ(win->Value->WindowsTargetDetails->Password, "bind-secret");
}

TEST(ParentTarget, Refusals) {
  sdk::internal::platformtest::PlatformClient p(kTargets);
  ASSERT_TRUE(p.client);
  auto noDetails = Child("mssql", "ad");
  noDetails.Value->DbTargetDetails.reset();
  auto notATarget = Child("mssql", "ad");
  notATarget.Target->TargetItemsAssoc[0].ItemType = types::ItemType("item");
  struct Case {
    const char* name;
    types::GetTargetDetailsOutput child;
    std::string want;
  } cases[] = {
      {"mysql child", Child("mysql", "ad"), "parent target connection type is not supported for child target type 'mysql'"},
      {"no association", Child("mssql", ""),
       "failed to get parent target, child target: child is not associate to a parent target"},
      {"only an item", notATarget,
       "failed to get parent target, Linked Target: child is not associate to a Parent Target"},
      {"database parent", Child("mssql", "db"),
       "parent target connection type is not supported for parent target type 'mysql'"},
      {"ldap parent without details", Child("mssql", "bare-ldap"), "parent target bare-ldap holds no LDAP details"},
      {"no db details", noDetails, "invalid target details of db target"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(GetTargetDetailsFromTargetWithParent(*p.client, c.child)), c.want) << c.name;
  std::string missing = ErrorOf(GetTargetDetailsFromTargetWithParent(*p.client, Child("mssql", "missing")));
  EXPECT_TRUE(missing.starts_with("failed to get parent target details, error: ")) << missing;
}

}  // namespace
}  // namespace morvelin::gateway::requests
