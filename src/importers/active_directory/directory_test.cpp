// The directory side of the Active Directory import against a real slapd.
#include <gtest/gtest.h>

#include <set>

#include "core/testing/skip.h"
#include "importers/active_directory/records.h"
#include "importers/testing/runner_testing.h"
#include "remote/ldap/slapd_testing.h"
#include "sdk/client.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::importer::active_directory {
namespace {

using remote::ldap::testing::AdminConfig;
using remote::ldap::testing::Slapd;

class Directory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Slapd::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(Slapd::Get().error);
  }
  remote::ldap::Manager manager_;
};

TEST_F(Directory, TemplateAttributesCheckedAgainstTheSchema) {
  auto names = parseDomainUsersPathAttributes("/Users/{{Department}}/{{memberOf}}/{{objectGUID}}/{{nosuch}}");
  ASSERT_TRUE(names);
  auto schema = manager_.GetAttributesSchema(AdminConfig(), *names);
  ASSERT_TRUE(schema) << schema.error().Message();
  struct Case {
    std::vector<std::string> names;
    const char* err;
  };
  for (const Case& c : std::vector<Case>{
           {{"Department"}, nullptr},
           {{"Department", "memberOf"},
            "attribute 'memberOf' in domain users path template is multi-valued in the Active Directory schema: only "
            "single-valued attributes are supported"},
           {{"objectGUID"},
            "attribute 'objectGUID' in domain users path template is binary in the Active Directory schema: binary "
            "attributes are not supported"},
           {{"nosuch"}, "attribute 'nosuch' in domain users path template does not exist in the Active Directory schema"},
       }) {
    auto got = validateDomainUsersPathAttributesSchema(*schema, c.names);
    if (c.err) {
      ASSERT_FALSE(got) << c.names[0];
      EXPECT_EQ(got.error().Message(), c.err);
    } else {
      EXPECT_TRUE(got) << got.error().Message();
    }
  }
}

TEST_F(Directory, ComputerOnlyModeSendsLinkedTargetsPerOU) {
  sdk::internal::platformtest::PlatformClient p(R"([
    {"kind": "target", "name": "/AD/Servers/Web/mig1-1", "target_type": "linked"},
    {"kind": "target", "name": "/AD/Servers/Web/mig1-2", "target_type": "linked"},
    {"kind": "target", "name": "/AD/Servers/Web/mig1-x", "target_type": "linked"}])");
  ASSERT_NE(p.client, nullptr);
  ADFetcher f;
  f.ComputerBaseDN = "ou=fleet,dc=corp,dc=com";
  f.DomainServerTargetsPathTemplate = "/AD/{{OU}}/{{COMPUTER_NAME}}";
  f.DiscoveryTypes = {"computers"};
  f.OsFilter = "Windows*";
  ASSERT_TRUE(validateInputs(f));
  importer::testing::RecordingLog log;
  Queue<Target> q(10);
  auto ok = discoverComputersOnly(manager_, AdminConfig(), f, q, http_ex::CancelContext::Background(), "mig1",
                                  *p.client, &log);
  ASSERT_TRUE(ok) << ok.error().Message();
  q.Close();
  std::map<std::string, std::map<std::string, std::string>> got;
  for (auto r = q.Receive(); r.value; r = q.Receive()) {
    EXPECT_EQ(std::string_view(r.value->TargetType), "linked");
    EXPECT_EQ(std::string_view(r.value->TargetSubType), "ssh");
    got[r.value->Name] = r.value->LinkedTargetDetails->Hosts.value();
  }
  // OLD is filtered out by its os, NONAME has no host name; the two Web
  // hosts are spread over the two existing numbered targets.
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(got["/AD/R_D/mig1-1"], (std::map<std::string, std::string>{{"lab1.corp.com", ""}}));
  EXPECT_EQ(got["/AD/Servers/Web/mig1-1"].size(), 1u);
  EXPECT_EQ(got["/AD/Servers/Web/mig1-2"].size(), 1u);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"INFO Discovered 3 hosts, ComputersBaseDN: ou=fleet,dc=corp,dc=com"});
}

TEST_F(Directory, AListingOfMorePagesFillsLinkedTargetsOfAThousand) {
  sdk::internal::platformtest::PlatformClient p("[]");
  ASSERT_NE(p.client, nullptr);
  ADFetcher f;
  f.ComputerBaseDN = "ou=farm,dc=corp,dc=com";
  f.DomainServerTargetsPathTemplate = "/AD/{{OU}}/{{COMPUTER_NAME}}";
  f.DiscoveryTypes = {"computers"};
  ASSERT_TRUE(validateInputs(f));
  importer::testing::RecordingLog log;
  Queue<Target> q(10);
  auto ok = discoverComputersOnly(manager_, AdminConfig(), f, q, http_ex::CancelContext::Background(), "mig1",
                                  *p.client, &log);
  ASSERT_TRUE(ok) << ok.error().Message();
  q.Close();
  std::map<std::string, std::map<std::string, std::string>> got;
  for (auto r = q.Receive(); r.value; r = q.Receive()) got[r.value->Name] = r.value->LinkedTargetDetails->Hosts.value();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got["/AD/Rack/mig1-1"].size(), 1000u);
  EXPECT_EQ(got["/AD/Rack/mig1-2"].size(), 100u);
  std::set<std::string> hosts;
  for (const auto& [name, list] : got) {
    for (const auto& [h, _] : list) hosts.insert(h);
  }
  EXPECT_EQ(hosts.size(), 1100u) << "every computer of every page, each once";
  EXPECT_TRUE(hosts.contains("n0.farm.corp.com") && hosts.contains("n1099.farm.corp.com"));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"INFO Discovered 1100 hosts, ComputersBaseDN: ou=farm,dc=corp,dc=com"});
}

TEST_F(Directory, ComputerOnlyModeFailures) {
  sdk::internal::platformtest::PlatformClient p("[]");
  ASSERT_NE(p.client, nullptr);
  ADFetcher f;
  f.DiscoveryTypes = {"computers"};
  ASSERT_TRUE(validateInputs(f));
  importer::testing::RecordingLog log;
  Queue<Target> q(10);

  f.ComputerBaseDN = "ou=groups,dc=corp,dc=com";
  auto got = discoverComputersOnly(manager_, AdminConfig(), f, q, http_ex::CancelContext::Background(), "mig1",
                                   *p.client, &log);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "no computer accounts found in the specified base DN: ou=groups,dc=corp,dc=com");

  f.ComputerBaseDN = "ou=nowhere,dc=corp,dc=com";
  got = discoverComputersOnly(manager_, AdminConfig(), f, q, http_ex::CancelContext::Background(), "mig1", *p.client,
                              &log);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("error occurred while trying to get Computer Accounts, Error: "))
      << got.error().Message();
  q.Close();
  EXPECT_FALSE(q.Receive().value) << "nothing sent";
}

}  // namespace
}  // namespace morvelin::importer::active_directory
