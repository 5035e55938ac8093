#include "importers/active_directory/active_directory.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/scoped_env.h"
#include "importers/testing/runner_testing.h"
#include "infra/log/testing.h"

namespace morvelin::importer::active_directory {
namespace {

using remote::ldap::AttributeSchema;
using remote::ldap::User;

TEST(ADFetcherRecord, ReadsThePayloadAndLeavesTheRunStateOut) {
  ADFetcher f;
  auto ok = json::Unmarshal(R"({"active_directory_target_id":12,"domain_name":"corp.com",
      "discovery_types":["domain_users","computers","local_users"],"ssh_port":"2222","targets_type":"windows",
      "ai_certificate_discovery":true,"password_policy":{"password_length":24},"admin_password":"pw",
      "local_users_ignore_list":{"guest":true},"certificates_expiration_events":[{"seconds_before":60}]})",
                            f);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(f.ActiveDirectoryTargetID, 12);
  EXPECT_EQ(f.DomainName, "corp.com");
  EXPECT_EQ(f.DiscoveryTypes.size(), 3u);
  EXPECT_EQ(f.SshPort, "2222");
  EXPECT_TRUE(f.IsUseAI());
  ASSERT_TRUE(f.PasswordPolicy && f.PasswordPolicy->PasswordLength);
  EXPECT_EQ(*f.PasswordPolicy->PasswordLength, 24);
  EXPECT_TRUE(f.LocalUsersIgnoreList.at("guest"));
  ASSERT_EQ(f.CertificatesExpirationEvents.size(), 1u);
  EXPECT_EQ(f.GetFetcherType(), "Active Directory");

  // The three switches are left out while off; the run state never appears.
  ADFetcher empty;
  empty.adminNetBIOSDomain = "CORP";
  empty.domainUsersPathAttributes = {"department"};
  auto text = json::Marshal(empty);
  ASSERT_TRUE(text);
  for (const char* key : {"ai_certificate_discovery", "enable_password_policy", "password_policy", "skip_dry_run",
                          "CORP", "department", "adminNetBIOSDomain"}) {
    EXPECT_EQ(text->find(key), std::string::npos) << key << " in " << *text;
  }
  EXPECT_NE(text->find(R"("winrm_over_http":false)"), std::string::npos) << *text;
}

TEST(ADFetcherRecord, OSFilter) {
  struct Case {
    const char* os;
    const char* filter;
    bool skipped;
  };
  for (const Case& c : std::vector<Case>{
           {"Windows Server 2019", "*", false},
           {"Windows Server 2019", "", false},
           {"windows 10", "", false},
           {"Windows Server 2019", "Windows*", false},
           {"windows 10", "Windows*", true},
           {"", "Windows*", false},
           {"Windows 10", "Windows ??", false},
           {"Windows 100", "Windows ??", true},
           {"Ubuntu 22.04", "*Server*", true},
           {"Windows Server 2022", "*Server*", false},
       }) {
    EXPECT_EQ(SkipIfNotMatchedOSFilter(c.os, c.filter), c.skipped) << c.os << " / " << c.filter;
  }
}

TEST(ADFetcherRecord, HostWithPortFollowsTheTargetsType) {
  struct Case {
    const char* targetsType;
    const char* ssh;
    const char* winrm;
    const char* host;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"ssh", "22", "5986", "pc1.corp.com", "pc1.corp.com:22"},
           {"windows", "22", "5986", "pc1.corp.com", "pc1.corp.com:5986"},
           {"Windows", "22", "5986", "pc1.corp.com", "pc1.corp.com:22"},
           {"ssh", "22", "5986", "fe80::1", "[fe80::1]:22"},
           {"windows", "22", "5985", "fe80::1", "[fe80::1]:5985"},
           {"ssh", "", "5986", "fe80::1", "fe80::1"},
           {"windows", "22", "", "pc1", "pc1"},
       }) {
    ADFetcher f;
    f.TargetsType = c.targetsType;
    f.SshPort = c.ssh;
    f.WinrmPort = c.winrm;
    EXPECT_EQ(f.hostWithPort(c.host), c.want) << c.targetsType << " " << c.host;
  }
}

TEST(ADFetcherRecord, WinrmAdminUserBeforeAndAfterTheNetBIOSDomain) {
  ADFetcher f;
  f.AdminUser = "binder";
  f.DomainName = "corp.com";
  EXPECT_EQ(f.winrmAdminUser(), "binder@corp.com");
  f.adminNetBIOSDomain = "CORP";
  EXPECT_EQ(f.winrmAdminUser(), "CORP\\binder");
}

TEST(ADFetcherRecord, MigrateAsWindowsTargetsOnlyForWindowsTargets) {
  ADFetcher f;
  f.TargetsType = "windows";
  EXPECT_TRUE(f.MigrateAsWindowsTargets("Windows Server 2019"));
  EXPECT_FALSE(f.MigrateAsWindowsTargets("Ubuntu 22.04"));
  f.TargetsType = "ssh";
  EXPECT_FALSE(f.MigrateAsWindowsTargets("Windows Server 2019"));
}

TEST(ADDebugTrace, OnlyTheExactValueOneSwitchesItOn) {
  struct Case {
    const char* value;
    bool on;
  };
  for (const Case& c : std::vector<Case>{{"1", true}, {"true", false}, {"1 ", false}, {"0", false}, {nullptr, false}}) {
    morvelin::testing::ScopedEnv env("MORVELIN_AD_DEBUG", c.value);
    ::testing::internal::CaptureStdout();
    adDebugf("listComputers", "found {} computers under {}\n", 3, "OU=Servers");
    adDebugln("hostDiscovery", "host", "pc1.corp.com", 22);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (c.on) {
      EXPECT_EQ(out,
                "AD DEBUG: listComputers - found 3 computers under OU=Servers\n"
                "AD DEBUG: hostDiscovery - host pc1.corp.com 22\n");
    } else {
      EXPECT_EQ(out, "") << (c.value ? c.value : "(unset)");
    }
  }
}

TEST(DomainUsersPathTemplate, ParsesItsAttributeNames) {
  struct Case {
    const char* tmpl;
    std::vector<std::string> names;
    const char* err;
  };
  const std::string bad =
      "' in domain users path template, attribute name must start with a letter and contain only letters, digits "
      "and '-'";
  for (const Case& c : std::vector<Case>{
           {"/Users/{{USERNAME}}", {}, nullptr},
           {"/Users/plain", {}, nullptr},
           {"/Users/{{department}}/{{USERNAME}}/{{department}}", {"department"}, nullptr},
           {"/{{mail}}/{{Mail}}/{{a-b}}", {"mail", "Mail", "a-b"}, nullptr},
           {"/{{title}}/{{first name}}", {}, "{{first name}}"},
           {"/{{1st}}", {}, "{{1st}}"},
           {"/{{a_b}}", {}, "{{a_b}}"},
       }) {
    auto got = parseDomainUsersPathAttributes(c.tmpl);
    if (c.err) {
      ASSERT_FALSE(got) << c.tmpl;
      EXPECT_EQ(got.error().Message(), std::string("invalid placeholder '") + c.err + bad);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.names) << c.tmpl;
    }
  }
}

TEST(DomainUsersPathTemplate, SchemaRules) {
  const std::map<std::string, AttributeSchema> schema{
      {"department", {.IsSingleValued = true, .IsBinary = false}},
      {"memberof", {.IsSingleValued = false, .IsBinary = false}},
      {"objectguid", {.IsSingleValued = true, .IsBinary = true}},
  };
  struct Case {
    std::vector<std::string> names;
    const char* err;
  };
  for (const Case& c : std::vector<Case>{
           {{}, nullptr},
           {{"Department"}, nullptr},
           {{"department", "title"},
            "attribute 'title' in domain users path template does not exist in the Active Directory schema"},
           {{"memberOf", "title"},
            "attribute 'memberOf' in domain users path template is multi-valued in the Active Directory schema: only "
            "single-valued attributes are supported"},
           {{"objectGUID"},
            "attribute 'objectGUID' in domain users path template is binary in the Active Directory schema: binary "
            "attributes are not supported"},
       }) {
    auto got = validateDomainUsersPathAttributesSchema(schema, c.names);
    if (c.err) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.err);
    } else {
      EXPECT_TRUE(got) << got.error().Message();
    }
  }
}

User user(const std::string& sam, std::map<std::string, std::string> attrs) {
  if (!sam.empty()) attrs["sAMAccountName"] = sam;
  return User{.DN = "CN=" + sam + ",DC=corp,DC=com", .Attributes = std::move(attrs)};
}

TEST(DomainUsersPathTemplate, ValueCheckLeavesTheBindAccountOut) {
  const std::vector<std::string> names{"department", "title"};
  // Only the bind account: nobody is considered and the check passes.
  EXPECT_TRUE(validateDomainUsersPathAttributeValues({user("binder", {})}, names, "binder"));
  // No names: passes whatever the users.
  EXPECT_TRUE(validateDomainUsersPathAttributeValues({user("alice", {})}, {}, "binder"));
  // Two other users, each attribute held by one of them (key case ignored).
  EXPECT_TRUE(validateDomainUsersPathAttributeValues(
      {user("alice", {{"Department", "R&D"}}), user("carol", {{"TITLE", "eng"}}), user("binder", {})}, names,
      "binder"));
  // The bind account's own value does not count; blank values do not either.
  auto got = validateDomainUsersPathAttributeValues(
      {user("alice", {{"department", "R&D"}, {"title", "  "}}), user("", {}), user("binder", {{"title", "admin"}})},
      names, "binder");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "attribute 'title' in domain users path template has no value for any of the 2 users: the attribute is "
            "empty or the bind user does not have permission to read it");
}

TEST(DomainUsersPathTemplate, NamesEachUsersSecret) {
  struct Case {
    const char* tmpl;
    std::map<std::string, std::string> attrs;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"/Users/{{USERNAME}}", {}, "/Users/jdoe"},
           {"/Users/{{department}}/{{USERNAME}}/{{department}}", {{"department", "Sales"}}, "/Users/Sales/jdoe/Sales"},
           {"/Users/{{department}}/{{USERNAME}}", {{"department", "R/D*"}}, "/Users/R_D_/jdoe"},
           {"/Users/{{department}}/{{USERNAME}}", {{"department", "  "}}, "/Users/unassigned/jdoe"},
           {"/Users/{{department}}/{{USERNAME}}", {}, "/Users/unassigned/jdoe"},
           {"/Users/{{department}}/{{USERNAME}}", {{"Department", " Ops "}}, "/Users/Ops/jdoe"},
           {"/Users/{{OTHER}}/{{USERNAME}}", {}, "/Users/{{OTHER}}/jdoe"},
       }) {
    auto names = parseDomainUsersPathAttributes(c.tmpl);
    ASSERT_TRUE(names);
    std::vector<std::string> used = *names;
    if (std::string(c.tmpl).find("OTHER") != std::string::npos) used.clear();  // a name the caller did not ask for
    EXPECT_EQ(getDomainUserSecretName(c.tmpl, used, c.attrs, "jdoe"), c.want) << c.tmpl;
  }
}

TEST(OUPath, OfAComputerBelowTheBase) {
  importer::testing::RecordingLog log;
  EXPECT_EQ(getComputerOUPath("CN=PC1,OU=Web,OU=Servers,DC=corp,DC=com", "DC=corp,DC=com", &log), "Servers/Web");
  EXPECT_EQ(getComputerOUPath("CN=PC1,OU=A/B,DC=corp,DC=com", "DC=corp,DC=com", &log), "A_B");
  EXPECT_EQ(getComputerOUPath("CN=PC1,DC=corp,DC=com", "DC=corp,DC=com", &log), "");
  EXPECT_TRUE(log.Lines().empty()) << log.Joined();
  EXPECT_EQ(getComputerOUPath("not a dn", "DC=corp,DC=com", &log), "");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].rfind("INFO Computer is migrated without its OU path, computer_dn: not a dn, Error: ", 0),
            0u)
      << log.Joined();
}

TEST(OUPath, ResolvesThePlaceholder) {
  struct Case {
    const char* tmpl;
    const char* ou;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"/AD/{{OU}}/certs", "Servers/Web", "/AD/Servers/Web/certs"},
           {"/AD/{{ou}}/{{Ou}}", "X", "/AD/X/X"},
           {"/AD/{{OU}}/x", "$1&\\0", "/AD/$1&\\0/x"},
           {"/{{OU}}/{{COMPUTER_NAME}}", "", "/{{COMPUTER_NAME}}"},
           {"/Servers/{{OU}}/{{COMPUTER_NAME}}", "", "/Servers/{{COMPUTER_NAME}}"},
           {"{{OU}}/x", "", "x"},
           {"/x/{{ou}}", "", "/x"},
           {"{{OU}}", "", ""},
           {"/AD/{{COMPUTER_NAME}}", "Servers", "/AD/{{COMPUTER_NAME}}"},
       }) {
    EXPECT_EQ(resolveOUPlaceholder(c.tmpl, c.ou), c.want) << c.tmpl << " / " << c.ou;
  }
}

TEST(ValidateInputs, DiscoveryTypes) {
  struct Case {
    types::DiscoveryTypes in;
    bool deprecatedSwitch;
    types::DiscoveryTypes want;
    const char* err;
  };
  for (const Case& c : std::vector<Case>{
           {{}, false, {"domain_users"}, nullptr},
           {{"computers"}, false, {"computers"}, nullptr},
           {{"computers", "domain_users", "local_users"}, false, {"computers", "domain_users", "local_users"}, nullptr},
           {{"computers", "computers"}, true, {"computers", "computers"}, nullptr},
           {{"computers", "domain_users"}, false, {}, "discovering Computers and Domain Users only is not supported"},
           {{"domain_users", "Computers"}, false, {}, "invalid Discovery Type, discovery_type: Computers"},
       }) {
    ADFetcher f;
    f.DiscoveryTypes = c.in;
    f.DiscoverLocalUsers = c.deprecatedSwitch;
    auto got = validateDiscoverType(f);
    if (c.err) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.err);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(f.DiscoveryTypes, c.want);
    }
  }
}

TEST(ValidateInputs, TheDeprecatedSwitchGivesThreeTypesAndAWarning) {
  auto logs = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logs);
  ADFetcher f;
  f.DiscoverLocalUsers = true;
  auto got = validateDiscoverType(f);
  log::SetLogger(nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(f.DiscoveryTypes, (types::DiscoveryTypes{"domain_users", "computers", "local_users"}));
  EXPECT_EQ(logs->Lines(),
            (std::vector<std::string>{
                "WARN: discover-local-users param is Deprecated, Please use discovery types, at least one discovery "
                "type should be selected [domain_users, local_users, computers]."}));
}

TEST(ValidateInputs, PortsAndTargetsType) {
  ADFetcher f;
  ASSERT_TRUE(validatePorts(f));
  EXPECT_EQ(f.SshPort, "22");
  EXPECT_EQ(f.WinrmPort, "5986");

  ADFetcher wide;
  wide.SshPort = "0";
  wide.WinrmPort = "70000";
  EXPECT_TRUE(validatePorts(wide));

  ADFetcher bad;
  bad.SshPort = "abc";
  auto got = validatePorts(bad);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), R"(SSH Port param should be number, Error: strconv.Atoi: parsing "abc": invalid syntax)");
  EXPECT_EQ(bad.WinrmPort, "");

  ADFetcher badWinrm;
  badWinrm.WinrmPort = "59 86";
  got = validatePorts(badWinrm);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            R"(WinRM Port param should be number, Error: strconv.Atoi: parsing "59 86": invalid syntax)");

  ADFetcher t;
  ASSERT_TRUE(validateTargetsType(t));
  EXPECT_EQ(t.TargetsType, "ssh");
  t.TargetsType = "Windows";
  got = validateTargetsType(t);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "Windows is invalid Targets type. could be ssh or windows");
}

TEST(ValidateInputs, RunsEveryCheckInOrderAndFillsTheDefaults) {
  ADFetcher f;
  f.DomainUsersRotatedSecretsPathTemplate = "/Users/{{department}}/{{USERNAME}}";
  ASSERT_TRUE(validateInputs(f));
  EXPECT_EQ(f.DiscoveryTypes, types::DiscoveryTypes{"domain_users"});
  EXPECT_EQ(f.domainUsersPathAttributes, std::vector<std::string>{"department"});
  EXPECT_EQ(f.SshPort, "22");
  EXPECT_EQ(f.WinrmPort, "5986");
  EXPECT_EQ(f.TargetsType, "ssh");
  EXPECT_EQ(std::string_view(f.TargetFormat), "linked");

  struct Case {
    std::function<void(ADFetcher&)> set;
    const char* err;
  };
  for (const Case& c : std::vector<Case>{
           {[](ADFetcher& r) { r.DomainUsersRotatedSecretsPathTemplate = "/{{1st}}"; },
            "invalid placeholder '{{1st}}' in domain users path template, attribute name must start with a letter "
            "and contain only letters, digits and '-'"},
           {[](ADFetcher& r) { r.SshPort = "x"; }, R"(SSH Port param should be number, Error: strconv.Atoi: parsing "x": invalid syntax)"},
           {[](ADFetcher& r) { r.TargetsType = "rdp"; }, "rdp is invalid Targets type. could be ssh or windows"},
           {[](ADFetcher& r) { r.DiscoverServices = true; }, "computer_base_dn is required for discovery services"},
       }) {
    ADFetcher r;
    c.set(r);
    auto got = validateInputs(r);
    ASSERT_FALSE(got) << c.err;
    EXPECT_EQ(got.error().Message(), c.err);
  }

  // A template that does not parse is not read when domain users are not asked for.
  ADFetcher computers;
  computers.DiscoveryTypes = {"computers"};
  computers.DomainUsersRotatedSecretsPathTemplate = "/{{1st}}";
  computers.TargetFormat = "regular";
  ASSERT_TRUE(validateInputs(computers));
  EXPECT_TRUE(computers.domainUsersPathAttributes.empty());
  EXPECT_EQ(std::string_view(computers.TargetFormat), "regular");

  ADFetcher badFormat;
  badFormat.TargetFormat = "grouped";
  EXPECT_FALSE(validateInputs(badFormat));
}

}  // namespace
}  // namespace morvelin::importer::active_directory
