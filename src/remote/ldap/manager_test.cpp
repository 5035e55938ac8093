#include "remote/ldap/manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "infra/log/testing.h"
#include "remote/ldap/errors.h"
#include "remote/ldap/queries.h"
#include "remote/ldap/slapd_testing.h"
#include "core/testing/skip.h"

namespace morvelin::remote::ldap {
namespace {

using testing::AdminConfig;
using testing::Slapd;


class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Slapd::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(Slapd::Get().error);
    logger = std::make_shared<log::testing::RecordingLogger>();
    manager = std::make_unique<Manager>(logger);
  }
  std::shared_ptr<log::testing::RecordingLogger> logger;
  std::unique_ptr<Manager> manager;
};

TEST(EncodePassword, Utf16LittleEndianInQuotes) {
  EXPECT_EQ(encodePassword("abc"), std::string("\x22\x00\x61\x00\x62\x00\x63\x00\x22\x00", 10));
  EXPECT_EQ(encodePassword("\xc3\xa9"), std::string("\x22\x00\xe9\x00\x22\x00", 6));
}

TEST(NetBIOSDomainOf, PartBeforeBackslash) {
  User u;
  EXPECT_EQ(NetBIOSDomainOf(nullptr), "");
  EXPECT_EQ(NetBIOSDomainOf(&u), "");
  u.Attributes["msDS-PrincipalName"] = "CORP\\jdoe";
  EXPECT_EQ(NetBIOSDomainOf(&u), "CORP");
  u.Attributes["msDS-PrincipalName"] = "jdoe";
  EXPECT_EQ(NetBIOSDomainOf(&u), "");
}

TEST(MergeWithDefaultUserAttributes, SortedOnce) {
  EXPECT_EQ(mergeWithDefaultUserAttributes({"mail", "department"}),
            (std::vector<std::string>{"department", "dn", "givenName", "mail", "name", "sAMAccountName", "sn", "uid",
                                      "userPrincipalName"}));
  EXPECT_EQ(mergeWithDefaultUserAttributes({}).size(), 8u);
}

TEST(ToUser, FirstValuesAndCnReduction) {
  Entry e{"CN=x,DC=example,DC=com",
          {{"memberOf", {"CN=Admins,OU=Groups,DC=example,DC=com", "CN=Other,DC=example,DC=com"}},
           {"mail", {"x@example.com"}},
           {"manager", {"CN=Boss,OU=People,DC=example,DC=com"}},
           {"title", {"plain text"}},
           {"empty", {}}}};
  User u = ToUser(e);
  EXPECT_EQ(u.DN, "CN=x,DC=example,DC=com");
  EXPECT_EQ(u.Attributes["memberOf"], "Admins");
  EXPECT_EQ(u.Attributes["mail"], "x@example.com");
  EXPECT_EQ(u.Attributes["manager"], "Boss");
  EXPECT_EQ(u.Attributes["title"], "plain text");
  EXPECT_EQ(u.Attributes.count("empty"), 0u);
  for (const auto& name : defaultUserAttributes()) EXPECT_EQ(u.Attributes.count(name), 1u) << name;
  EXPECT_EQ(u.Attributes["sn"], "");
}

TEST_F(ManagerTest, ConnectivityAndBinds) {
  Config c = AdminConfig();
  EXPECT_TRUE(manager->CheckConnectivity(c).has_value());
  Config tls = c;
  tls.Url = Slapd::Get().ldapsUrl();
  tls.Certificate = Slapd::Get().caPem;
  EXPECT_TRUE(manager->CheckConnectivity(tls).has_value());

  Config anon = c;
  anon.AnonymousSearch = true;
  anon.BindPass = "wrong";
  EXPECT_TRUE(manager->CheckConnectivity(anon).has_value());

  Config wrong = c;
  wrong.BindPass = "wrong";
  auto bad = manager->CheckConnectivity(wrong);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "LDAP Result Code 49 \"Invalid Credentials\": ");

  Config empty = c;
  empty.BindPass = "";
  empty.AnonymousSearch = true;
  auto refused = manager->GetUser(empty, "uid=alice,ou=people,dc=corp,dc=com");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(),
            "Error while trying to authenticate LDAP user: cn=admin,dc=corp,dc=com. ERROR: LDAP Result Code 206 \"Empty "
            "password not allowed by the client\": empty password not allowed by the client");
}

TEST_F(ManagerTest, AuthenticationGivesMailAndGroups) {
  auto info = manager->Authentication(AdminConfig(), "alice", "alicepw-Px5Bw9Rg3N");
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  EXPECT_EQ(info->UserMail, (std::vector<std::string>{"alice@corp.com", "alice.smith@corp.com"}));
  EXPECT_EQ(info->UserGroups, (std::vector<std::string>{"Administrators", "devs"}));
  auto byName = manager->GetUserByUsername(AdminConfig(), "alice");
  ASSERT_TRUE(byName.has_value()) << byName.error().Message();
  EXPECT_EQ(byName->UserGroups, info->UserGroups);

  auto wrong = manager->Authentication(AdminConfig(), "alice", "nope");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(wrong.error().Message().starts_with("Error while trying to authenticate LDAP user: uid=alice"));
  EXPECT_TRUE(manager->ValidateUser(AdminConfig(), "bob", "bobpw").has_value());
  for (const auto& line : logger->Lines()) {
    EXPECT_EQ(line.find("alicepw-Px5Bw9Rg3N"), std::string::npos) << line;
    EXPECT_EQ(line.find("adminpw-Lv8Kq2Dy6J"), std::string::npos) << line;
  }
}

// A directory of 60,000 computers lists in full: the paged search follows
// every page, however many entries they add up to, and each computer
// comes back once with its attributes.
TEST(ManagerLarge, ListComputersOfSixtyThousandListsThemAll) {
  Slapd& large = Slapd::Large();
  if (!large.error.empty()) MORVELIN_SKIP_UNLESS_CI(large.error);
  Manager manager(std::make_shared<log::testing::RecordingLogger>());
  Config c = AdminConfig();
  c.Url = large.ldapUrl();
  auto computers = manager.ListComputers(c, "ou=bulk,dc=corp,dc=com");
  ASSERT_TRUE(computers.has_value()) << computers.error().Message();
  ASSERT_EQ(computers->size(), size_t(Slapd::kBulkComputers));
  std::set<std::string> hosts;
  for (const auto& pc : *computers) hosts.insert(pc.Attributes.at("dNSHostName"));
  EXPECT_EQ(hosts.size(), size_t(Slapd::kBulkComputers)) << "every computer once";
  EXPECT_TRUE(hosts.contains("b0.bulk.corp.com") && hosts.contains("b59999.bulk.corp.com"));
  std::map<std::string, std::string> first = {
      {"dn", ""}, {"givenName", ""}, {"dNSHostName", "b0.bulk.corp.com"}, {"operatingSystem", "Ubuntu"}};
  auto b0 = std::find_if(computers->begin(), computers->end(),
                         [](const Computer& pc) { return pc.DN == "cn=B0,ou=bulk,dc=corp,dc=com"; });
  ASSERT_NE(b0, computers->end());
  EXPECT_EQ(b0->Attributes, first);
}

TEST_F(ManagerTest, QueriesAndSchema) {
  Config c = AdminConfig();
  auto alice = manager->GetUser(c, "uid=alice,ou=people,dc=corp,dc=com");
  ASSERT_TRUE(alice.has_value()) << alice.error().Message();
  EXPECT_EQ(alice->Attributes["sAMAccountName"], "alice");
  EXPECT_EQ(alice->Attributes["mail"], "alice@corp.com");
  EXPECT_EQ(alice->Attributes["name"], "");
  auto group = manager->GetUser(c, "cn=Admins,ou=groups,dc=corp,dc=com");
  ASSERT_FALSE(group.has_value());
  EXPECT_EQ(group.error().Message(), "user not found, user_dn: cn=Admins,ou=groups,dc=corp,dc=com");

  auto names = LogonNamesForDN(*manager, c, "uid=alice,ou=people,dc=corp,dc=com");
  ASSERT_TRUE(names.has_value()) << names.error().Message();
  EXPECT_EQ(names->first, "alice");
  EXPECT_EQ(names->second, "CORP");
  auto missing = LogonNamesForDN(*manager, c, "uid=bob,ou=people,dc=corp,dc=com");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "failed to get user details, user_dn: uid=bob,ou=people,dc=corp,dc=com, Error: user not found, user_dn: "
            "uid=bob,ou=people,dc=corp,dc=com");

  auto ad = manager->ListUsersAD(c, "ou=people,dc=corp,dc=com", {"memberOf"});
  ASSERT_TRUE(ad.has_value()) << ad.error().Message();
  ASSERT_EQ(ad->size(), 2u);  // alice and carol carry sAMAccountType
  EXPECT_EQ((*ad)[0].Attributes["memberOf"], "Admins");

  auto members = manager->ListUsersGroupMembers(c, "ou=groups,dc=corp,dc=com", "Admins", {});
  ASSERT_TRUE(members.has_value()) << members.error().Message();
  ASSERT_EQ(members->size(), 1u);
  EXPECT_EQ((*members)[0].DN, "uid=alice,ou=people,dc=corp,dc=com");
  auto noGroup = manager->ListUsersGroupMembers(c, "ou=groups,dc=corp,dc=com", "", {});
  ASSERT_FALSE(noGroup.has_value());
  EXPECT_EQ(noGroup.error().Message(), "can't list users fron group, groupDN param is empty");

  auto all = manager->ListUsers(c, "ou=people,dc=corp,dc=com");
  ASSERT_TRUE(all.has_value()) << all.error().Message();
  EXPECT_EQ(all->size(), 7u);

  auto computers = manager->ListComputers(c, "ou=computers,dc=corp,dc=com");
  ASSERT_TRUE(computers.has_value()) << computers.error().Message();
  ASSERT_EQ(computers->size(), 2u);
  std::map<std::string, std::string> pc1 = {{"dn", ""}, {"givenName", "pc one"}, {"dNSHostName", "pc1.corp.com"},
                                            {"operatingSystem", "Linux"}};
  EXPECT_EQ((*computers)[0].Attributes, pc1);
  EXPECT_EQ((*computers)[1].Attributes["operatingSystem"], "");

  auto schema = manager->GetAttributesSchema(c, {"objectGUID", "memberOf", "notThere"});
  ASSERT_TRUE(schema.has_value()) << schema.error().Message();
  ASSERT_EQ(schema->size(), 2u);
  EXPECT_TRUE((*schema)["objectguid"].IsSingleValued);
  EXPECT_TRUE((*schema)["objectguid"].IsBinary);
  EXPECT_FALSE((*schema)["memberof"].IsSingleValued);
  EXPECT_FALSE((*schema)["memberof"].IsBinary);

  Config down = c;
  down.Url = "ldap://127.0.0.1:1";
  auto none = manager->GetAttributesSchema(down, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(ManagerTest, AddUserRetriesWithGivenNameAndJoinsTheGroup) {
  Config c = AdminConfig();
  c.GroupDn = "cn=Admins,ou=groups,dc=corp,dc=com";
  ASSERT_TRUE(manager->AddUser(c, "temp1", "Temp-pw-1", {{"mail", "temp1@corp.com"}}).has_value());
  std::string entry = Slapd::Get().Search("ou=people,dc=corp,dc=com", "(cn=temp1)");
  EXPECT_NE(entry.find("givenName: temp1"), std::string::npos) << entry;
  EXPECT_NE(entry.find("mail: temp1@corp.com"), std::string::npos) << entry;
  EXPECT_NE(Slapd::Get().Search(c.GroupDn, "(objectClass=*)", "member").find("member: cn=temp1,ou=people"),
            std::string::npos);
  EXPECT_TRUE(manager->ValidateUser(c, "temp1", "Temp-pw-1").has_value());

  // The directory keeps a deleted user's membership: it goes first.
  ASSERT_TRUE(manager->RemoveUserFromGroup(c, "temp1", c.GroupDn).has_value());
  ASSERT_TRUE(manager->DeleteUser(c, "temp1").has_value());
  EXPECT_EQ(Slapd::Get().Search("ou=people,dc=corp,dc=com", "(cn=temp1)"), "");
}

TEST_F(ManagerTest, GroupStepFailureRemovesTheUser) {
  Config c = AdminConfig();
  c.GroupDn = "cn=missing,ou=groups,dc=corp,dc=com";
  auto r = manager->AddUser(c, "temp2", "pw", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "Failed to modify Group to add the tmp user, group_dn: cn=missing,ou=groups,dc=corp,dc=com, error: LDAP "
            "Result Code 32 \"No Such Object\": .");
  EXPECT_EQ(Slapd::Get().Search("ou=people,dc=corp,dc=com", "(cn=temp2)"), "");

  // The clean-up cannot tell this user from the two others named dup.
  auto both = manager->AddUser(c, "dup", "pw", {});
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error().Message(),
            "Failed to modify Group to add the tmp user, group_dn: cn=missing,ou=groups,dc=corp,dc=com, error: LDAP "
            "Result Code 32 \"No Such Object\": .\nFailed to delete tmp user: dup, Error: User 'dup' does not exist "
            "for userDN: ou=people,dc=corp,dc=com.");
  EXPECT_TRUE(manager->DeleteUserByDn(c, "cn=dup,ou=people,dc=corp,dc=com").has_value());
}

TEST_F(ManagerTest, AddUserADWritesUnicodePwd) {
  Config c = AdminConfig();
  c.GroupDn = "";
  ASSERT_TRUE(manager->AddUserAD(c, "tmpad", "Secret-1", {}).has_value());
  std::string entry = Slapd::Get().Search("ou=people,dc=corp,dc=com", "(cn=tmpad)");
  EXPECT_NE(entry.find("unicodePwd:: " + testing::Base64(testing::Utf16Quoted("Secret-1"))), std::string::npos) << entry;
  EXPECT_NE(entry.find("userPrincipalName: tmpad@corp.com"), std::string::npos) << entry;
  EXPECT_NE(entry.find("userAccountControl: 66048"), std::string::npos) << entry;
  EXPECT_NE(entry.find("sAMAccountName: tmpad"), std::string::npos) << entry;
  // The directory is the program's: the tests that count its users find none of this one.
  EXPECT_TRUE(manager->DeleteUserByDn(c, "cn=tmpad,ou=people,dc=corp,dc=com").has_value());
}

TEST_F(ManagerTest, Membership) {
  Config c = AdminConfig();
  EXPECT_EQ(manager->AddUserToGroup("bob", "", c).error().Message(), "group_dn should not be empty");
  EXPECT_EQ(manager->RemoveUserFromGroup(c, "", "cn=Admins,ou=groups,dc=corp,dc=com").error().Message(),
            "username should not be empty");
  ASSERT_TRUE(manager->AddUserToGroup("bob", "cn=Admins,ou=groups,dc=corp,dc=com", c).has_value());
  std::string members = Slapd::Get().Search("cn=Admins,ou=groups,dc=corp,dc=com", "(objectClass=*)", "member");
  EXPECT_NE(members.find("member: cn=bob,ou=people,dc=corp,dc=com"), std::string::npos) << members;
  ASSERT_TRUE(manager->RemoveUserFromGroup(c, "bob", "cn=Admins,ou=groups,dc=corp,dc=com").has_value());
}

TEST_F(ManagerTest, PasswordModifyAndFallback) {
  Config c = AdminConfig();
  auto set = manager->ChangeUserPassword(c, "bob", "Bob-new-1");
  ASSERT_TRUE(set.has_value()) << set.error().Message();
  EXPECT_EQ(*set, "Bob-new-1");
  EXPECT_TRUE(manager->ValidateUser(c, "bob", "Bob-new-1").has_value());

  auto generated = manager->ChangeUserPassword(c, "bob", "");
  ASSERT_TRUE(generated.has_value()) << generated.error().Message();
  EXPECT_FALSE(generated->empty());
  EXPECT_TRUE(manager->ValidateUser(c, "bob", *generated).has_value());

  auto unknown = manager->ChangeUserPassword(c, "nosuch", "x");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().Message().starts_with("failed to change password for user nosuch: LDAP Result Code "))
      << unknown.error().Message();
  // Bob's own password again, for the tests that log in as him.
  EXPECT_TRUE(manager->ChangeUserPassword(c, "bob", "bobpw").has_value());
}

TEST_F(ManagerTest, ActiveDirectoryPasswordChanges) {
  // The administrator replaces the value.
  Config admin = AdminConfig();
  auto r = manager->ChangeUserPasswordAD(admin, "carol", "Carol-1");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_NE(Slapd::Get().Search("uid=carol,ou=people,dc=corp,dc=com", "(objectClass=*)", "unicodePwd")
                .find("unicodePwd:: " + testing::Base64(testing::Utf16Quoted("Carol-1"))),
            std::string::npos);
  ASSERT_TRUE(Slapd::Get()
                  .Modify("dn: uid=carol,ou=people,dc=corp,dc=com\nchangetype: modify\nreplace: unicodePwd\n"
                          "unicodePwd:: " + testing::Base64(testing::Utf16Quoted("carolpw")) + "\n")
                  .second == 0);

  // The account itself may not replace it (code 50) but names its current password.
  Config self = AdminConfig();
  self.BindDn = "uid=carol,ou=people,dc=corp,dc=com";
  self.BindPass = "carolpw";
  auto own = manager->ChangeUserPasswordAD(self, "carol", "Carol-2");
  ASSERT_TRUE(own.has_value()) << own.error().Message();
  EXPECT_NE(Slapd::Get().Search("uid=carol,ou=people,dc=corp,dc=com", "(objectClass=*)", "unicodePwd")
                .find("unicodePwd:: " + testing::Base64(testing::Utf16Quoted("Carol-2"))),
            std::string::npos);

  // Any other failure.
  auto other = manager->ChangeUserPasswordAD(admin, "nosuch", "x");
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().Message().starts_with("\n Not able to Change Password for user nosuch, reason: LDAP Result Code"))
      << other.error().Message();
}

// A connection whose modifies answer with the given result codes in turn;
// every search finds one user.
struct Script {
  std::vector<int> modifyCodes;
  std::vector<std::vector<engine::Modification>> modifies;
};
class ScriptedConn : public engine::Conn {
 public:
  explicit ScriptedConn(Script& s) : s_(s) {}
  engine::Status SimpleBind(const std::string&, const std::string&) override { return {}; }
  engine::Status Start(const engine::SearchRequest&, int* msgid) override {
    *msgid = 1;
    return {};
  }
  engine::Status Take(int, std::vector<Entry>* out) override {
    out->push_back({"uid=dave,ou=strict,dc=corp,dc=com", {}});
    return {};
  }
  engine::Status Search(const engine::SearchRequest&, std::vector<Entry>*) override { return {}; }
  engine::Status Add(const std::string&, const std::vector<engine::Attribute>&) override { return {}; }
  engine::Status Modify(const std::string&, const std::vector<engine::Modification>& mods) override {
    s_.modifies.push_back(mods);
    int code = s_.modifyCodes.at(s_.modifies.size() - 1);
    return {code, code != 0 ? "refused by policy" : ""};
  }
  engine::Status Delete(const std::string&) override { return {}; }
  engine::Status PasswordModify(const std::string&, const std::string&, const std::string&, std::string*) override {
    return {};
  }

 private:
  Script& s_;
};

TEST(ChangeUserPasswordAD, PolicyRefusalOfTheOwnChange) {
  DialFunc real = ldapDial();
  Script script;
  ldapDial() = [&](const std::string&) -> Result<std::unique_ptr<Conn>> {
    return std::make_unique<Conn>(std::make_unique<ScriptedConn>(script));
  };
  Config c;
  c.Url = "ldap://dc.corp.com";
  c.BindDn = "uid=dave,ou=strict,dc=corp,dc=com";
  c.BindPass = "davepw";
  c.UserAttr = "uid";
  Manager manager;

  script.modifyCodes = {50, 19};
  auto policy = manager.ChangeUserPasswordAD(c, "dave", "Dave-2");
  ASSERT_FALSE(policy.has_value());
  EXPECT_EQ(policy.error().Message(),
            "failed to change password. Please check: 1. Minimum Password Age policy (must be 0 for immediate "
            "rotation). 2. Password History policy. 3. 'User cannot change password' setting on the account. "
            "Original error: LDAP Result Code 19 \"Constraint Violation\": refused by policy");
  ASSERT_EQ(script.modifies.size(), 2u);
  const auto& own = script.modifies[1];
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].op, engine::kModDelete);
  EXPECT_EQ(own[0].values, std::vector<std::string>{encodePassword("davepw")});
  EXPECT_EQ(own[1].op, engine::kModAdd);
  EXPECT_EQ(own[1].values, std::vector<std::string>{encodePassword("Dave-2")});

  script = Script{{50, 53}, {}};
  auto other = manager.ChangeUserPasswordAD(c, "dave", "Dave-2");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().Message(),
            "\n Not able to Change Password for user uid=dave,ou=strict,dc=corp,dc=com, reason: LDAP Result Code 53 "
            "\"Unwilling To Perform\": refused by policy");

  // Without the account's own password there is no second form.
  script = Script{{50}, {}};
  c.BindPass = "";
  auto noOwn = manager.ChangeUserPasswordAD(c, "dave", "Dave-2");
  ASSERT_FALSE(noOwn.has_value());
  EXPECT_EQ(script.modifies.size(), 1u);
  ldapDial() = real;
}

}  // namespace
}  // namespace morvelin::remote::ldap
