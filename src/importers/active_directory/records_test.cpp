#include "importers/active_directory/records.h"

#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "importers/testing/runner_testing.h"
#include "sdk/client.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::importer::active_directory {
namespace {

using importer::testing::RecordingLog;

ADFetcher settings() {
  ADFetcher f;
  f.DomainName = "corp.com";
  f.SshPort = "22";
  f.WinrmPort = "5986";
  f.TargetsType = "ssh";
  f.AutoRotate = true;
  f.AutoRotateIntervalInDays = 30;
  f.AutoRotateRotationHour = 3;
  f.DiscoveryTypes = {"computers", "local_users"};
  f.DomainServerTargetsPathTemplate = "/AD/{{OU}}/{{COMPUTER_NAME}}";
  f.LocalUsersRotatedSecretsPathTemplate = "/AD/{{OU}}/{{COMPUTER_NAME}}/{{USERNAME}}";
  return f;
}

std::vector<std::string> hostsNamed(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(fmt::format("h{:05}.corp.com", i));
  return out;
}

TEST(LinkedTargets, SplitsTheHostsOfAPath) {
  struct Case {
    int hosts;
    int64_t existing;
    std::vector<size_t> sizes;
  };
  for (const Case& c : std::vector<Case>{
           {2500, 0, {1000, 1000, 500}},
           {2500, 4, {625, 625, 625, 625}},
           {10, 3, {4, 3, 3}},
           {10, 20, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
           {1000, 0, {1000}},
           {1001, 1, {1000, 1}},
       }) {
    ADFetcher f = settings();
    f.TargetsType = "windows";
    Queue<Target> q(100);
    const auto hosts = hostsNamed(c.hosts);
    ASSERT_TRUE(sendLinkedTargets(f, hosts, "/AD/Servers", c.existing, q, http_ex::CancelContext::Background()));
    q.Close();
    std::vector<size_t> sizes;
    std::vector<std::string> given;
    int number = 1;
    for (auto got = q.Receive(); got.value; got = q.Receive()) {
      const auto& t = got.value;
      EXPECT_EQ(t->Name, fmt::format("/AD/Servers-{}", number++));
      EXPECT_EQ(t->Metadata, "Linked target of Computer Accounts, Migrated by Active Directory migration");
      EXPECT_EQ(std::string_view(t->TargetType), "linked");
      EXPECT_EQ(std::string_view(t->TargetSubType), "windows");
      ASSERT_TRUE(t->LinkedTargetDetails && t->LinkedTargetDetails->Hosts);
      sizes.push_back(t->LinkedTargetDetails->Hosts->size());
      for (const auto& [h, v] : *t->LinkedTargetDetails->Hosts) {
        EXPECT_EQ(v, "");
        given.push_back(h);
      }
    }
    EXPECT_EQ(sizes, c.sizes) << c.hosts << "/" << c.existing;
    std::sort(given.begin(), given.end());
    EXPECT_EQ(given, hosts) << "every host given out once";
  }
}

// Linked targets already on the platform, more than one page of them.
std::string linkedSeed() {
  std::string seed = "[";
  auto add = [&](const std::string& name) {
    if (seed.size() > 1) seed += ",";
    seed += R"({"kind": "target", "name": ")" + name + R"(", "target_type": "linked"})";
  };
  for (int i = 1; i <= 1002; i++) add(fmt::format("/AD/Servers-{}", i));
  add("/AD/Servers-x");
  add("/AD/Servers-");
  add("/AD/Servers-1a");
  add("/AD/Servers/Web-1");
  add("/mig1/Web-1");
  add("/mig1/Web-2");
  add("/other/Web-1");
  return seed + "]";
}

TEST(LinkedTargets, CountsTheExistingOnesAcrossEveryPage) {
  sdk::internal::platformtest::PlatformClient p(linkedSeed());
  ASSERT_NE(p.client, nullptr);
  // One path: the listing is filtered by the path itself; "AD/Servers" counts the same targets.
  for (const char* path : {"/AD/Servers", "AD/Servers"}) {
    auto got = countExistingLinkedTargets(*p.client, "mig1", {path});
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, (std::map<std::string, int64_t>{{path, 1002}})) << path;
  }
  // Several paths: filtered by the migration name, so only names carrying it count.
  auto got = countExistingLinkedTargets(*p.client, "mig1", {"/mig1/Web", "/other/Web", "/none"});
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (std::map<std::string, int64_t>{{"/mig1/Web", 2}}));
}

TEST(LinkedTargets, SpreadsNewHostsOverEveryExistingTarget) {
  sdk::internal::platformtest::PlatformClient p(linkedSeed());
  ASSERT_NE(p.client, nullptr);
  auto existing = countExistingLinkedTargets(*p.client, "mig1", {"/AD/Servers"});
  ASSERT_TRUE(existing);
  ADFetcher f = settings();
  Queue<Target> q(2000);
  ASSERT_TRUE(sendLinkedTargets(f, hostsNamed(2004), "/AD/Servers", existing->at("/AD/Servers"), q,
                                http_ex::CancelContext::Background()));
  q.Close();
  std::vector<std::string> names;
  for (auto got = q.Receive(); got.value; got = q.Receive()) names.push_back(got.value->Name);
  ASSERT_EQ(names.size(), 1002u);
  EXPECT_EQ(names.back(), "/AD/Servers-1002");
}

std::vector<ServiceName> services() {
  return {
      {.Name = "Spooler", .StartName = ".\\svc"},
      {.Name = "__IIS__|Shop", .StartName = "svc"},
      {.Name = "Backup", .StartName = "CORP\\svc"},
      {.Name = "Other", .StartName = ".\\other"},
      {.Name = "__IIS__|Api", .StartName = "CORP\\svc"},
      {.Name = "Mail", .StartName = "svc@corp.com"},
  };
}

TEST(RotatedSecrets, ALocalUserRunningServicesIsNotAutoRotated) {
  ADFetcher f = settings();
  auto r = CreateRotatedSecretObject(f, "/AD/web1/svc", "svc", kInitialPassword, "web1.corp.com", "/AD/web1",
                                     services(), true);
  EXPECT_EQ(r.Name, "/AD/web1/svc");
  ASSERT_TRUE(r.Value);
  EXPECT_EQ(r.Value->Username, "svc");
  EXPECT_EQ(r.Value->Password, kInitialPassword);
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"LocalUser", "web1.corp.com", "corp.com"}));
  EXPECT_EQ(r.Metadata, "Local User, Migrated by Active Directory migration");
  EXPECT_EQ(std::string_view(r.RotatedSecretDetails.RotatorType), "user-pass-rotator");
  EXPECT_EQ(std::string_view(r.RotatedSecretDetails.RotatorCredsType), "use-target-creds");
  EXPECT_EQ(r.RotatedSecretDetails.RotationHour, 3);
  EXPECT_EQ(r.RotatedSecretDetails.RotationInterval, 30);
  EXPECT_FALSE(r.RotatedSecretDetails.AutoRotate);
  ASSERT_EQ(r.RotatedSecretDetails.WindowsServices.size(), 1u);
  EXPECT_EQ(r.RotatedSecretDetails.WindowsServices[0].Name, "Spooler");
  EXPECT_EQ(r.RotatedSecretDetails.WindowsServices[0].Host, "web1.corp.com");
  EXPECT_FALSE(r.RotatedSecretDetails.WindowsServices[0].Attributes);
  ASSERT_EQ(r.RotatedSecretDetails.IISApps.size(), 1u);
  EXPECT_EQ(r.RotatedSecretDetails.IISApps[0].Name, "Shop");
  ASSERT_TRUE(r.RotatedSecretDetails.IISApps[0].Attributes);
  EXPECT_TRUE(r.RotatedSecretDetails.IISApps[0].Attributes->IISAppPool);
  EXPECT_FALSE(r.RotatedSecretDetails.SkipDryRun);
  EXPECT_FALSE(r.PasswordPolicy);
  EXPECT_EQ(r.TargetName, "/AD/web1");
  ASSERT_TRUE(r.TrellantInfo);
  EXPECT_EQ(r.TrellantInfo->Host, std::vector<std::string>{"web1.corp.com"});

  // Without services the settings' switch holds.
  auto plain = CreateRotatedSecretObject(f, "/AD/web1/bob", "bob", kInitialPassword, "web1.corp.com", "/AD/web1",
                                         services(), false);
  EXPECT_TRUE(plain.RotatedSecretDetails.AutoRotate);
  EXPECT_TRUE(plain.RotatedSecretDetails.WindowsServices.empty());
  EXPECT_FALSE(plain.TrellantInfo);
}

TEST(RotatedSecrets, PasswordPolicyAndSkipDryRun) {
  ADFetcher f = settings();
  f.EnablePasswordPolicy = true;
  f.SkipDryRun = true;
  f.PasswordPolicy = types::PasswordPolicyInfo{.PasswordLength = 24, .UseCapitalLetters = false,
                                               .UseLowerLetters = false, .UseNumbers = false,
                                               .UseSpecialCharacters = false};
  for (const auto& r : {CreateRotatedSecretObject(f, "/x", "bob", kInitialPassword, "h", "/t", {}, false),
                        CreateLdapRotatedSecretObject(f, "/y", "bob", kInitialPassword, "CN=bob", "ldap")}) {
    ASSERT_TRUE(r.PasswordPolicy);
    EXPECT_EQ(r.PasswordPolicy->PasswordLength, 24);
    EXPECT_EQ(r.PasswordPolicy->UseCapitalLetters, true);
    EXPECT_EQ(r.PasswordPolicy->UseLowerLetters, true);
    EXPECT_EQ(r.PasswordPolicy->UseNumbers, true);
    EXPECT_EQ(r.PasswordPolicy->UseSpecialCharacters, true);
    EXPECT_EQ(r.RotatedSecretDetails.SkipDryRun, true);
  }
  f.PasswordPolicy.reset();
  EXPECT_EQ(importerPasswordPolicy(f).PasswordLength, 16);
}

TEST(RotatedSecrets, ADomainUser) {
  ADFetcher f = settings();
  f.EnableRdpTVX = true;
  auto r = CreateLdapRotatedSecretObject(f, "/Users/alice", "alice", kInitialPassword,
                                         "CN=alice,OU=People,DC=corp,DC=com", "corp-ldap");
  ASSERT_TRUE(r.Value && r.Value->LdapPayload);
  EXPECT_EQ(r.Value->Username, "alice");
  EXPECT_EQ(r.Value->LdapPayload->UserDn, "CN=alice,OU=People,DC=corp,DC=com");
  EXPECT_EQ(r.Value->LdapPayload->UserAttr, "sAMAccountName");
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"DomainUser", "corp.com"}));
  EXPECT_EQ(r.Metadata, "Domain user, UserDN: CN=alice,OU=People,DC=corp,DC=com, Migrated by Active Directory migration");
  EXPECT_EQ(std::string_view(r.RotatedSecretDetails.RotatorType), "ldap-rotator");
  EXPECT_TRUE(r.RotatedSecretDetails.AutoRotate);
  EXPECT_EQ(r.TargetName, "corp-ldap");
  ASSERT_TRUE(r.TrellantInfo);
  EXPECT_EQ(r.TrellantInfo->Host, std::vector<std::string>{"PLEASE_ADD_YOUR_OWN_HOSTS_HERE"});
  EXPECT_EQ(r.TrellantInfo->RDPDomain, "corp.com");
}

TEST(RotatedSecrets, TheServicesOfADomainUser) {
  ADFetcher f = settings();
  f.DomainName = "DC=corp,DC=com";
  f.TargetsType = "windows";
  f.WinrmPort = "5985";
  f.WinrmOverHttp = true;
  auto got = getDomainUserServices(f, "svc", {{"web1", services()}, {"web2", {{.Name = "X", .StartName = "svc"}}}});
  std::vector<std::string> seen;
  for (const auto& w : got) {
    ASSERT_TRUE(w.Attributes);
    EXPECT_EQ(w.Attributes->ConnectionType, "windows");
    EXPECT_EQ(w.Attributes->Port, "5985");
    EXPECT_FALSE(w.Attributes->UseTLS);
    seen.push_back(w.Host + ":" + w.Name + (w.Attributes->IISAppPool ? " (pool)" : ""));
  }
  // .\svc is the local account; a bare "svc" names no domain account either.
  EXPECT_EQ(seen, (std::vector<std::string>{"web1:Backup", "web1:Api (pool)", "web1:Mail"}));
}

TEST(ComputerTargets, SshAndWindowsKinds) {
  ADFetcher f = settings();
  f.EnableRdpTVX = true;
  bool called = false;
  auto linux_ = createComputerSshTargetObject(f, "web1.corp.com", "Servers/Web", {"root", "svc"}, false, "corp-ldap",
                                              services(), [&](const Target&) -> Result<void> {
                                                called = true;
                                                return {};
                                              });
  EXPECT_EQ(linux_.ParentTargetName, "corp-ldap");
  EXPECT_EQ(linux_.Name, "/AD/Servers/Web/web1.corp.com");
  EXPECT_EQ(linux_.Metadata, "Computer Account: web1.corp.com");
  EXPECT_EQ(std::string_view(linux_.TargetType), "ssh");
  ASSERT_TRUE(linux_.SshDetails);
  EXPECT_EQ(linux_.SshDetails->HostName, "web1.corp.com");
  EXPECT_EQ(linux_.SshDetails->HostPort, "22");
  EXPECT_TRUE(linux_.UseWinrmOverTLS);
  ASSERT_EQ(linux_.LocalUsersRotatedSecrets.size(), 2u);
  EXPECT_EQ(linux_.LocalUsersRotatedSecrets[1].Name, "/AD/Servers/Web/web1.corp.com/svc");
  EXPECT_EQ(linux_.LocalUsersRotatedSecrets[1].TargetName, "/AD/Servers/Web/web1.corp.com");
  for (const auto& r : linux_.LocalUsersRotatedSecrets) EXPECT_FALSE(r.TrellantInfo) << "a Linux host gets no RDP";
  ASSERT_TRUE(linux_.OnFailureFunc);
  ASSERT_TRUE(linux_.OnFailureFunc(linux_));
  EXPECT_TRUE(called);

  auto winSsh = createComputerSshTargetObject(f, "web2", "", {"admin"}, true, "corp-ldap", {}, nullptr);
  EXPECT_EQ(winSsh.Name, "/AD/web2");
  ASSERT_EQ(winSsh.LocalUsersRotatedSecrets.size(), 1u);
  EXPECT_TRUE(winSsh.LocalUsersRotatedSecrets[0].TrellantInfo);

  auto win = createComputerWindowsTargetObject(f, "web3", "Servers", {"admin"}, "corp-ldap", {});
  EXPECT_EQ(std::string_view(win.TargetType), "windows");
  EXPECT_EQ(std::string_view(win.TargetSubType), "windows");
  EXPECT_FALSE(win.SshDetails);
  ASSERT_TRUE(win.WindowsDetails);
  EXPECT_EQ(win.WindowsDetails->Hostname, "web3");
  EXPECT_EQ(win.WindowsDetails->Port, "5986");
  EXPECT_TRUE(win.WindowsDetails->UseTLS);
  EXPECT_FALSE(win.UseWinrmOverTLS);
  EXPECT_FALSE(win.OnFailureFunc);
  ASSERT_EQ(win.LocalUsersRotatedSecrets.size(), 1u);
  EXPECT_TRUE(win.LocalUsersRotatedSecrets[0].TrellantInfo);

  f.DiscoveryTypes = {"computers"};
  EXPECT_TRUE(createComputerWindowsTargetObject(f, "web3", "", {"admin"}, "corp-ldap", {}).LocalUsersRotatedSecrets.empty());
}

TEST(ComputerTargets, GroupsHostsByPathInTheComputerOnlyMode) {
  ADFetcher f = settings();
  f.ComputerBaseDN = "DC=corp,DC=com";
  f.OsFilter = "Windows*";
  RecordingLog log;
  const std::vector<remote::ldap::Computer> computers{
      {"CN=A,OU=Web,OU=Servers,DC=corp,DC=com", {{"dNSHostName", "a"}, {"operatingSystem", "Windows Server 2019"}}},
      {"CN=B,OU=Web,OU=Servers,DC=corp,DC=com", {{"dNSHostName", "b"}}},
      {"CN=C,OU=Web,OU=Servers,DC=corp,DC=com", {{"dNSHostName", "c"}, {"operatingSystem", "windows 10"}}},
      {"CN=D,OU=Web,OU=Servers,DC=corp,DC=com", {{"operatingSystem", "Windows Server 2019"}}},
      {"CN=E,DC=corp,DC=com", {{"dNSHostName", "e"}}},
      {"CN=F,OU=Web,OU=Servers,DC=corp,DC=com", {{"dNSHostName", "a"}}},
  };
  auto got = groupHostnamesByTargetPath(f, computers, "mig1", &log);
  EXPECT_EQ(got, (std::map<std::string, std::vector<std::string>>{{"/AD/Servers/Web/mig1", {"a", "b", "a"}},
                                                                  {"/AD/mig1", {"e"}}}));
}

}  // namespace
}  // namespace morvelin::importer::active_directory
