#include <gtest/gtest.h>

#include <functional>

#include "client/migration_params.h"

namespace morvelin::client {
namespace {

using AD = GatewayActiveDirectoryMigration;

std::string ErrText(const Result<void>& r) { return r ? "" : r.error().Message(); }

// Target and domain, domain users with their base DN and template.
AD domainUsers() {
  AD a;
  a.AdTargetName = "/ldap";
  a.AdDomainName = "corp.example";
  a.AdUserBaseDN = "CN=Users,DC=corp";
  a.AdDomainUsersPathTemplate = "/du/{{USERNAME}}";
  return a;
}

// All discovery types with every setting they need.
AD everything() {
  AD a = domainUsers();
  a.AdDiscoverTypes = {"domain-users", "computers", "local-users", "certificates"};
  a.AdComputerBaseDN = "CN=Computers,DC=corp";
  a.AdTargetsPathTemplate = "/t/{{COMPUTER_NAME}}";
  a.AdLocalUsersPathTemplate = "/lu/{{COMPUTER_NAME}}/{{USERNAME}}";
  a.AdCertificatesPathTemplate = "/c/{{COMMON_NAME}}";
  return a;
}

struct Case {
  std::string name;
  std::function<AD()> make;
  bool update;
  std::string err;
};

AD with(AD a, const std::function<void(AD&)>& f) {
  f(a);
  return a;
}

TEST(ADMigration, ValidationRules) {
  std::vector<Case> cases = {
      {"no target", [] { return AD(); }, false, "Missing required parameter - ad-target-name"},
      {"no domain", [] { return with(AD(), [](AD& a) { a.AdTargetName = "t"; }); }, false,
       "Missing required parameter - ad-domain-name"},
      {"bad deprecated switch",
       [] { return with(domainUsers(), [](AD& a) { a.AdDiscoverLocalUsersDeprecated = "yes"; }); }, false,
       "Invalid parameter value - ad-discover-local-users should be true or false"},
      {"Computers in capitals",
       [] { return with(domainUsers(), [](AD& a) { a.AdDiscoverTypes = {"Computers"}; }); }, false,
       "'Computers' is not a valid discovery type"},
      {"domain users with computers",
       [] { return with(everything(), [](AD& a) {
              a.AdDiscoverTypes = {"domain-users", "computers"};
            }); },
       false, "discovering Computers and Domain Users only is not supported"},
      {"certificates without computers",
       [] { return with(everything(), [](AD& a) {
              a.AdDiscoverTypes = {"local_users", "certificates"};
            }); },
       false, "certificates discovery type requires computers discovery type to be enabled"},
      {"domain users need a base DN", [] { return with(domainUsers(), [](AD& a) { a.AdUserBaseDN = ""; }); },
       false, "Missing required parameter - ad-user-base-dn"},
      {"domain users need a template",
       [] { return with(domainUsers(), [](AD& a) { a.AdDomainUsersPathTemplate = ""; }); }, false,
       "Missing required parameter - ad-domain-users-path-template"},
      {"domain users single braces",
       [] { return with(domainUsers(), [](AD& a) { a.AdDomainUsersPathTemplate = "/du/{USERNAME}"; }); },
       false,
       "Invalid parameter value - ad-domain-users-path-template, path template should contain "
       "'{{USERNAME}}'"},
      {"computers need a base DN", [] { return with(everything(), [](AD& a) { a.AdComputerBaseDN = ""; }); },
       false, "Missing required parameter - ad-computer-base-dn"},
      {"targets template needed",
       [] { return with(everything(), [](AD& a) { a.AdTargetsPathTemplate = ""; }); }, false,
       "Missing required parameter - ad-targets-path-template"},
      {"targets template single braces",
       [] { return with(everything(), [](AD& a) { a.AdTargetsPathTemplate = "/t/{COMPUTER_NAME}"; }); },
       false,
       "Invalid parameter value - ad-targets-path-template, path template should contain "
       "'{{COMPUTER_NAME}}'"},
      {"bad target format", [] { return with(everything(), [](AD& a) { a.AdTargetFormat = "flat"; }); },
       false, "invalid target format type - could be linked or regular"},
      {"local users template needed",
       [] { return with(everything(), [](AD& a) { a.AdLocalUsersPathTemplate = ""; }); }, false,
       "Missing required parameter - ad-local-users-path-template"},
      {"local users template with only the user",
       [] { return with(everything(), [](AD& a) { a.AdLocalUsersPathTemplate = "/lu/{{USERNAME}}"; }); },
       false,
       "Invalid parameter value - ad-local-users-path-template, path template should contain "
       "'{{COMPUTER_NAME}}' "
       "and '{{USERNAME}}'"},
      {"targets type", [] { return with(everything(), [](AD& a) { a.TargetsType = "rdp"; }); }, false,
       "Invalid parameter value - ad-targets-types, should be windows or ssh"},
      {"services switch", [] { return with(domainUsers(), [](AD& a) { a.AdDiscoverServices = "maybe"; }); },
       false, "Invalid parameter value - ad-discover-services should be true or false"},
      {"iis switch", [] { return with(domainUsers(), [](AD& a) { a.AdDiscoverIISApp = "x"; }); }, false,
       "Invalid parameter value - ad-discover-iis-app should be true or false"},
      {"services need computers",
       [] { return with(domainUsers(), [](AD& a) { a.AdDiscoverServices = "true"; }); }, false,
       "Missing required parameter - ad-computer-base-dn"},
      {"certificates template needed",
       [] { return with(everything(), [](AD& a) { a.AdCertificatesPathTemplate = ""; }); }, false,
       "Missing required parameter - ad-certificates-path-template"},
      {"certificates template",
       [] { return with(everything(), [](AD& a) { a.AdCertificatesPathTemplate = "/c/{{CN}}"; }); }, false,
       "Invalid parameter value - ad-certificates-path-template must include '{{COMMON_NAME}}'"},
      {"certificate days",
       [] { return with(everything(), [](AD& a) {
              a.AdCertificatesExpirationEventsInDays = {"1", "0"};
            }); },
       false, R"(Invalid parameter value - ad-cert-expiration-event-in: "0" is not a valid amount of days)"},
      {"auto-rotate switch", [] { return with(domainUsers(), [](AD& a) { a.AdAutoRotate = "1x"; }); }, false,
       "Invalid parameter value - ad-auto-rotate should be true or false"},
      {"auto-rotate needs an interval",
       [] { return with(domainUsers(), [](AD& a) { a.AdAutoRotate = "true"; }); }, false,
       "Missing required parameter - ad-rotation-interval"},
      {"rotation hour 0",
       [] {
         return with(domainUsers(), [](AD& a) {
           a.AdAutoRotate = "true";
           a.AdRotationInterval = 10;
         });
       },
       false, "Missing required parameter - ad-rotation-hour"},
      {"rdp switch", [] { return with(domainUsers(), [](AD& a) { a.AdTVXEnableRDP = "enabled"; }); }, false,
       "Invalid parameter value - ad-tvx-enable-rdp should be true or false"},
      {"ai switch", [] { return with(domainUsers(), [](AD& a) { a.AdUseAI = "sure"; }); }, false,
       "Invalid parameter value - ai-certificate-discovery should be true or false"},
      {"ssh port abc", [] { return with(domainUsers(), [](AD& a) { a.AdSshPort = "abc"; }); }, false,
       "invalid ssh port, must be integer"},
      {"ssh port 70000", [] { return with(domainUsers(), [](AD& a) { a.AdSshPort = "70000"; }); }, false, ""},
      {"winrm port", [] { return with(domainUsers(), [](AD& a) { a.AdWinrmPort = "59 86"; }); }, false,
       "invalid winrm port, must be integer"},
      {"winrm over http", [] { return with(domainUsers(), [](AD& a) { a.AdWinrmOverHttp = "http"; }); },
       false, "Invalid parameter value - ad-winrm-over-http should be true or false"},
      {"policy switch", [] { return with(domainUsers(), [](AD& a) { a.EnablePasswordPolicy = "on"; }); },
       false, "Invalid parameter value - enable-password-policy should be true or false"},
      {"password length 7", [] { return with(domainUsers(), [](AD& a) { a.PasswordLength = "7"; }); }, false,
       "password length must be between 8 and 50"},
      {"password length 51", [] { return with(domainUsers(), [](AD& a) { a.PasswordLength = "51"; }); },
       false, "password length must be between 8 and 50"},
      {"password length text", [] { return with(domainUsers(), [](AD& a) { a.PasswordLength = "ten"; }); },
       false, "invalid password-length"},
      {"policy without users",
       [] {
         return with(everything(), [](AD& a) {
           a.AdDiscoverTypes = {"computers"};
           a.PasswordLength = "20";
         });
       },
       false, "enable-password-policy requires domain-users or local-users discovery type"},
      {"skip-dry-run switch", [] { return with(domainUsers(), [](AD& a) { a.SkipDryRun = "nah"; }); }, false,
       "Invalid parameter value - skip-dry-run should be true or false"},
      {"skip-dry-run without users",
       [] {
         return with(everything(), [](AD& a) {
           a.AdDiscoverTypes = {"computers"};
           a.SkipDryRun = "true";
         });
       },
       false, "skip-dry-run requires domain-users or local-users discovery type"},
      {"update with computers only skips the policy and dry-run steps",
       [] { return with(everything(), [](AD& a) { a.AdDiscoverTypes = {"computers"}; }); }, true, ""},
      {"everything", everything, false, ""},
  };
  for (const auto& c : cases) {
    AD a = c.make();
    EXPECT_EQ(ErrText(a.validateActiveDirectoryInputs(c.update)), c.err) << c.name;
  }
}

TEST(ADMigration, DiscoveryTypesAndDefaults) {
  AD a = domainUsers();
  ASSERT_EQ(ErrText(a.validateActiveDirectoryInputs(false)), "");
  // No types and the deprecated switch off: domain users only, no computer base DN needed.
  EXPECT_EQ(a.ParsedDiscoveryTypes, types::DiscoveryTypes{types::DiscoveryType("domain_users")});
  EXPECT_EQ(a.TargetsType, "windows");
  EXPECT_FALSE(a.AdUserGroupList.has_value());
  EXPECT_EQ(a.EnablePasswordPolicy, "false");
  EXPECT_FALSE(a.PasswordPolicyInfo.has_value());
  EXPECT_EQ(a.SkipDryRun, "false");

  AD legacy = everything();
  legacy.AdDiscoverTypes.clear();
  legacy.AdDiscoverLocalUsersDeprecated = "true";
  ASSERT_EQ(ErrText(legacy.validateActiveDirectoryInputs(false)), "");
  EXPECT_EQ(legacy.ParsedDiscoveryTypes,
            (types::DiscoveryTypes{types::DiscoveryType("domain_users"), types::DiscoveryType("computers"),
                                   types::DiscoveryType("local_users")}));

  AD all = everything();
  all.AdDiscoverTypes = {"domain_users", "computers", "local_users", "certificates"};
  all.AdLocalUsersIgnore = "a,,b";
  all.AdUserGroups = ",";
  all.TargetsType = "";
  all.AdTargetFormat = "";
  ASSERT_EQ(ErrText(all.validateActiveDirectoryInputs(false)), "");
  EXPECT_EQ(all.AdLocalUsersIgnoreList, (std::set<std::string>{"a", "", "b"}));
  EXPECT_EQ(all.AdUserGroupList, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(all.TargetsType, "windows");
  EXPECT_EQ(all.ParsedTargetFormat, "linked");
}

TEST(ADMigration, PasswordPolicyAndSkipDryRunMarkers) {
  struct Case {
    std::string name, enable, length, skip;
    bool update;
    bool policyExplicit, skipExplicit;
    std::optional<int64_t> length_;  // of the policy, none when disabled
    bool skipBool;
  };
  for (const auto& c : std::vector<Case>{
           {"length 20 alone enables the policy", "", "20", "", false, true, false, 20, false},
           {"enabled without length", "true", "", "", false, true, false, 16, false},
           {"create without either", "", "", "", false, false, false, std::nullopt, false},
           {"update without either", "", "", "", true, false, false, std::nullopt, false},
           {"update with skip-dry-run", "", "", "true", true, false, true, std::nullopt, true},
           {"disabled", "false", "", "false", false, true, true, std::nullopt, false},
       }) {
    AD a = domainUsers();
    a.EnablePasswordPolicy = c.enable;
    a.PasswordLength = c.length;
    a.SkipDryRun = c.skip;
    ASSERT_EQ(ErrText(a.validateActiveDirectoryInputs(c.update)), "") << c.name;
    EXPECT_EQ(a.PasswordPolicyExplicit(), c.policyExplicit) << c.name;
    EXPECT_EQ(a.SkipDryRunExplicit(), c.skipExplicit) << c.name;
    EXPECT_EQ(a.SkipDryRunBoolean, c.skipBool) << c.name;
    ASSERT_EQ(a.PasswordPolicyInfo.has_value(), c.length_.has_value()) << c.name;
    if (c.length_) {
      EXPECT_EQ(a.PasswordPolicyInfo->PasswordLength, c.length_);
      EXPECT_TRUE(a.PasswordPolicyInfo->IsUseCapitalLetters() && a.PasswordPolicyInfo->IsUseLowerLetters() &&
                  a.PasswordPolicyInfo->IsUseNumbers() && a.PasswordPolicyInfo->IsUseSpecialCharacters());
    }
  }
}

TEST(ADMigration, CurrentFlagsOverLegacyOnes) {
  AD a;
  a.AdTargetName = "legacy";
  a.AdDomainName = "legacy.example";
  a.AdTargetNameV2 = "current";
  a.AdRotationHourV2 = 0;
  a.AdRotationHour = 5;
  a.UpdateBCParams();
  EXPECT_EQ(a.AdTargetName, "current");
  EXPECT_EQ(a.AdDomainName, "legacy.example");  // no current value given
  EXPECT_EQ(a.AdRotationHour, 0);               // a given number is copied, zero too
}

}  // namespace
}  // namespace morvelin::client
