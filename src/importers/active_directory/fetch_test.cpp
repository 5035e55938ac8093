// The whole Active Directory import through the registry, against a real
// slapd and the fake platform.
#include "importers/active_directory/fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "core/json.h"
#include "core/scoped_env.h"
#include "core/testing/skip.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "llm/testing/fake_providers.h"
#include "importers/testing/hosts_testing.h"
#include "importers/testing/runner_testing.h"
#include "remote/ldap/slapd_testing.h"
#include "sdk/client.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::importer::active_directory {
namespace {

using importer::testing::Drained;
using importer::testing::RecordingLog;
using importer::testing::RunAndDrain;
using remote::ldap::testing::Slapd;

std::string ldapTarget(const std::string& name, const std::string& url, const std::string& implementation,
                       const std::string& bindDn = "cn=binder,ou=staff,ou=fleet,dc=corp,dc=com") {
  return R"({"kind": "target", "name": ")" + name + R"(", "target_type": "ldap", "target_details":
    {"ldap_target_details": {"ldap_url": ")" + url + R"(", "ldap_bind_dn": ")" + bindDn + R"(",
     "ldap_bind_password": "binderpw-Wj4Sd8Nc2T", "implementation_type": ")" + implementation + R"("}}})";
}

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Slapd::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(Slapd::Get().error);
    const std::string url = Slapd::Get().ldapUrl();
    p_ = std::make_unique<sdk::internal::platformtest::PlatformClient>(
        "[" + ldapTarget("corp-ldap", url, "ActiveDirectory") + "," + ldapTarget("openldap", url, "OpenLDAP") + "," +
        ldapTarget("dead-ldap", "ldap://127.0.0.1:1", "ActiveDirectory") + "," +
        ldapTarget("no-entry", url, "ActiveDirectory", "cn=nobody,ou=staff,ou=fleet,dc=corp,dc=com") + R"(,
        {"kind": "target", "name": "bare-ldap", "target_type": "ldap"},
        {"kind": "target", "name": "box", "target_type": "ssh"}])");
    ASSERT_NE(p_->client, nullptr);
  }
  int64_t idOf(const std::string& name) {
    auto t = p_->client->GetTarget(types::GetTargetInput{.Name = name});
    EXPECT_TRUE(t && t->Target) << name;
    return t && t->Target ? t->Target->TargetID : 0;
  }
  // A fetcher from the registry, filled from the migration's JSON payload.
  Drained run(const std::string& target, const std::string& payload, winrm::WinrmCommand* winrm = nullptr,
              common::SshCommand* ssh = nullptr) {
    auto f = fetcher(target, payload, winrm, ssh);
    FetcherInput in = NewFetcherInput(http_ex::CancelContext::Background(), &log_, p_->client.get(), 1);
    in.MigrationName = "mig1";
    return RunAndDrain(**f, in);
  }
  Result<std::unique_ptr<Fetcher>> fetcher(const std::string& target, const std::string& payload,
                                           winrm::WinrmCommand* winrm, common::SshCommand* ssh,
                                           remote::ldap::LdapManager* directory = nullptr) {
    RegisterImporters();
    auto f = NewFetcher("active_directory");
    EXPECT_TRUE(f);
    auto* ad = dynamic_cast<ADFetcher*>(f->get());
    EXPECT_NE(ad, nullptr);
    auto ok = json::Unmarshal(payload, *ad);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message());
    ad->ActiveDirectoryTargetID = idOf(target);
    ad->Winrm = winrm;
    ad->SSH = ssh;
    ad->Directory = directory;
    return f;
  }

  std::unique_ptr<sdk::internal::platformtest::PlatformClient> p_;
  RecordingLog log_;
};

TEST_F(Fetch, DomainUsersOnlyLeaveTheBindAccountOutAndContactNoHost) {
  morvelin::testing::ScopedEnv trace("MORVELIN_AD_DEBUG", "1");
  ::testing::internal::CaptureStdout();
  auto d = run("corp-ldap", R"({"domain_name": "corp.com", "user_base_dn": "ou=staff,ou=fleet,dc=corp,dc=com",
      "computer_base_dn": "ou=fleet,dc=corp,dc=com", "auto_rotate": true,
      "domain_users_rotated_secrets_path_template": "/Users/{{givenName}}/{{USERNAME}}"})");
  const std::string trace_ = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(d.result) << d.result.error().Message();
  std::map<std::string, std::string> names;
  for (const auto& r : d.rotated) names[r.Value->Username] = r.Name;
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"erin", "/Users/R_D_/erin"},
                                                       {"frank", "/Users/unassigned/frank"}}));
  for (const auto& r : d.rotated) {
    EXPECT_EQ(r.TargetName, "corp-ldap");
    EXPECT_TRUE(r.RotatedSecretDetails.AutoRotate);
    EXPECT_EQ(r.Value->LdapPayload->UserDn, "cn=" + r.Value->Username + ",ou=staff,ou=fleet,dc=corp,dc=com");
  }
  EXPECT_TRUE(d.targets.empty()) << "no host was asked for";
  const std::string lines = log_.Joined();
  EXPECT_NE(lines.find("INFO Active Directory Connectivity checked Successful"), std::string::npos) << lines;
  EXPECT_NE(lines.find("INFO found 3 domain users from UserBaseDN: ou=staff,ou=fleet,dc=corp,dc=com"),
            std::string::npos)
      << lines;
  EXPECT_NE(trace_.find("AD DEBUG: Fetch - Starting AD Fetch for migration: mig1\n"), std::string::npos) << trace_;
  EXPECT_NE(trace_.find("AD DEBUG: Fetch - Computer/Local users/Services/IIS discovery all disabled\n"),
            std::string::npos);
  EXPECT_NE(trace_.find("AD DEBUG: Fetch - AD Fetch completed successfully\n"), std::string::npos);
  for (const std::string& text : {lines, trace_}) {
    EXPECT_EQ(text.find("binderpw-Wj4Sd8Nc2T"), std::string::npos) << "the bind password never shows";
  }
}

TEST_F(Fetch, DomainUsersGoOutWithTheServicesRunningAsThem) {
  importer::testing::ReplayWinrm winrm;
  winrm.reply = [](const importer::testing::WinrmCall& c) -> Result<std::string> {
    if (c.command.find("get-localuser") != std::string::npos) return std::string(R"({"Name":"admin","Enabled":true})");
    if (c.command.find("Win32_Service") != std::string::npos) {
      return std::string(R"([{"Name":"Backup","StartName":"CORP\\erin"},{"Name":"Spooler","StartName":".\\erin"}])");
    }
    return std::string();
  };
  auto d = run("corp-ldap", R"({"domain_name": "corp.com", "user_base_dn": "ou=staff,ou=fleet,dc=corp,dc=com",
      "computer_base_dn": "ou=fleet,dc=corp,dc=com", "auto_rotate": true, "discover_services": true,
      "discovery_types": ["domain_users", "computers", "local_users"], "targets_type": "windows",
      "domain_server_targets_path_template": "/AD/{{OU}}/{{COMPUTER_NAME}}",
      "local_users_rotated_secrets_path_template": "/AD/{{COMPUTER_NAME}}/{{USERNAME}}",
      "domain_users_rotated_secrets_path_template": "/Users/{{USERNAME}}"})",
               &winrm);
  ASSERT_TRUE(d.result) << d.result.error().Message();
  // WEB1, WEB2 and OLD run Windows; LAB1 has no os and NONAME no host name.
  std::vector<std::string> targets;
  for (const auto& t : d.targets) {
    targets.push_back(t.Name);
    EXPECT_EQ(t.LocalUsersRotatedSecrets.size(), 1u) << t.Name;
  }
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"/AD/Servers/Web/old.corp.com", "/AD/Servers/Web/web1.corp.com",
                                               "/AD/Servers/Web/web2.corp.com"}));
  ASSERT_EQ(d.rotated.size(), 2u);
  for (const auto& r : d.rotated) {
    if (r.Value->Username == "erin") {
      EXPECT_FALSE(r.RotatedSecretDetails.AutoRotate);
      std::vector<std::string> hosts;
      for (const auto& s : r.RotatedSecretDetails.WindowsServices) {
        EXPECT_EQ(s.Name, "Backup");
        hosts.push_back(s.Host);
      }
      std::sort(hosts.begin(), hosts.end());
      EXPECT_EQ(hosts, (std::vector<std::string>{"old.corp.com", "web1.corp.com", "web2.corp.com"}));
    } else {
      EXPECT_EQ(r.Value->Username, "frank");
      EXPECT_TRUE(r.RotatedSecretDetails.AutoRotate);
      EXPECT_TRUE(r.RotatedSecretDetails.WindowsServices.empty());
    }
  }
  for (const auto& c : winrm.Calls()) {
    EXPECT_EQ(c.user, "CORP\\binder");
    EXPECT_EQ(c.password, "binderpw-Wj4Sd8Nc2T");
  }
  EXPECT_EQ(log_.Joined().find("binderpw-Wj4Sd8Nc2T"), std::string::npos);
}

TEST_F(Fetch, AUserInTwoGroupsGivesOneRecord) {
  auto d = run("corp-ldap", R"({"domain_name": "corp.com", "user_base_dn": "ou=staff,ou=fleet,dc=corp,dc=com",
      "user_groups": ["Ops", "Web", "Nope"], "domain_users_rotated_secrets_path_template": "/Users/{{USERNAME}}"})");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  std::vector<std::string> names;
  for (const auto& r : d.rotated) names.push_back(r.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"/Users/erin", "/Users/frank"}));
  const std::string lines = log_.Joined();
  for (const char* g : {"Ops", "Web", "Nope"}) {
    EXPECT_NE(lines.find(std::string("INFO Fetching Domain Users from User Group: ") + g), std::string::npos) << lines;
  }
}

TEST_F(Fetch, ComputersOnlyFromAnEmptyFormatGiveLinkedTargets) {
  auto d = run("corp-ldap", R"({"discovery_types": ["computers"], "computer_base_dn": "ou=fleet,dc=corp,dc=com",
      "domain_server_targets_path_template": "/AD/{{OU}}/{{COMPUTER_NAME}}"})");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_TRUE(d.rotated.empty());
  std::vector<std::string> names;
  for (const auto& t : d.targets) {
    EXPECT_EQ(std::string_view(t.TargetType), "linked");
    names.push_back(t.Name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"/AD/R_D/mig1-1", "/AD/Servers/Web/mig1-1"}));
}

TEST_F(Fetch, AFailedComputerListingFailsTheRunAfterTheDomainUsers) {
  auto d = run("corp-ldap", R"({"domain_name": "corp.com", "user_base_dn": "ou=staff,ou=fleet,dc=corp,dc=com",
      "discovery_types": ["domain_users", "computers", "local_users"], "computer_base_dn": "ou=nowhere,dc=corp,dc=com",
      "domain_users_rotated_secrets_path_template": "/Users/{{USERNAME}}"})");
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(), "the Active Directory import is incomplete: the computer listing failed");
  EXPECT_EQ(d.rotated.size(), 2u) << "the domain users already found still go out";
  EXPECT_NE(log_.Joined().find("ERROR Error Occurred while trying to get Computer Accounts, Error: "), std::string::npos)
      << log_.Joined();
}

// Consumers on the three queues of the run that note each record as it is
// taken, in one sequence; the queues hand over (capacity 0), so a record is
// noted before its sender goes on.
struct Sequence {
  std::mutex mu;
  std::vector<std::string> taken;
  template <class T>
  std::thread consume(std::shared_ptr<Queue<T>> q, std::string kind) {
    return std::thread([this, q, kind] {
      for (auto r = q->Receive(); r.value; r = q->Receive()) {
        std::lock_guard lock(mu);
        taken.push_back(kind + " " + r.value->Name);
      }
    });
  }
};

TEST_F(Fetch, DomainUsersGoOutAfterEveryTargetAndCertificate) {
  importer::testing::ReplayWinrm winrm;
  winrm.reply = [](const importer::testing::WinrmCall& c) -> Result<std::string> {
    if (c.command.find("get-localuser") != std::string::npos) return std::string(R"({"Name":"admin","Enabled":true})");
    if (c.command.find("Win32_Service") != std::string::npos) {
      return std::string(R"([{"Name":"Backup","StartName":"CORP\\erin"}])");
    }
    if (c.command.find("Cert:\\LocalMachine\\My") != std::string::npos) return std::string("certificates not found");
    return std::string();
  };
  auto key = pki_testing::NewEcKey();
  importer::testing::FileTreeSsh ssh;
  ssh.hosts["lab1.corp.com"] = importer::testing::FileTreeHost{
      .files = {{"/opt/app/site.crt", pki_testing::MakeCert(key, {.commonName = "site.corp.com"}).Pem()}}};
  auto f = fetcher("corp-ldap", R"({"domain_name": "corp.com", "user_base_dn": "ou=staff,ou=fleet,dc=corp,dc=com",
      "computer_base_dn": "ou=fleet,dc=corp,dc=com", "discover_services": true, "targets_type": "windows",
      "discovery_types": ["domain_users", "computers", "local_users", "certificates"],
      "domain_server_targets_path_template": "/AD/{{OU}}/{{COMPUTER_NAME}}",
      "local_users_rotated_secrets_path_template": "/AD/{{COMPUTER_NAME}}/{{USERNAME}}",
      "domain_users_rotated_secrets_path_template": "/Users/{{USERNAME}}",
      "certificates_path_template": "/Certs/{{COMPUTER_NAME}}/{{COMMON_NAME}}"})",
                   &winrm, &ssh);
  ASSERT_TRUE(f);
  FetcherInput in = NewFetcherInput(http_ex::CancelContext::Background(), &log_, p_->client.get(), 0);
  in.MigrationName = "mig1";
  Sequence seq;
  std::vector<std::thread> consumers;
  consumers.push_back(seq.consume(in.RotatedChan, "rotated"));
  consumers.push_back(seq.consume(in.TargetsChan, "target"));
  consumers.push_back(seq.consume(in.CertificatesChan, "certificate"));
  auto result = (*f)->Fetch(in);
  CloseQueues(in);
  for (auto& c : consumers) c.join();
  ASSERT_TRUE(result) << result.error().Message();

  const auto& taken = seq.taken;
  auto first = std::find_if(taken.begin(), taken.end(), [](const std::string& t) { return t.starts_with("rotated "); });
  ASSERT_NE(first, taken.end());
  EXPECT_EQ(std::count_if(first, taken.end(), [](const std::string& t) { return !t.starts_with("rotated "); }), 0)
      << "a domain user went out before the hosts' records";
  EXPECT_NE(std::find(taken.begin(), first, "target /AD/Servers/Web/web1.corp.com"), first);
  EXPECT_NE(std::find(taken.begin(), first, "certificate /Certs/lab1.corp.com/site.corp.com"), first);
  EXPECT_EQ(std::vector<std::string>(first, taken.end()),
            (std::vector<std::string>{"rotated /Users/erin", "rotated /Users/frank"}));
}

TEST_F(Fetch, AFailedCertificateListingFailsTheRunAfterTheDomainUsers) {
  auto d = run("corp-ldap", R"({"domain_name": "corp.com", "user_base_dn": "ou=staff,ou=fleet,dc=corp,dc=com",
      "discovery_types": ["domain_users", "certificates"], "computer_base_dn": "ou=nowhere,dc=corp,dc=com",
      "domain_users_rotated_secrets_path_template": "/Users/{{USERNAME}}"})");
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(),
            "the Active Directory import is incomplete: the computer listing of the certificate discovery failed");
  EXPECT_EQ(d.rotated.size(), 2u) << "the domain users already found still go out";
  EXPECT_TRUE(d.certificates.empty());
  EXPECT_NE(log_.Joined().find(
                "ERROR Error occurred while trying to get Computer Accounts for certificate discovery, Error: "),
            std::string::npos)
      << log_.Joined();
}

// The real directory, but a computer listing that throws.
class ThrowingListing final : public remote::ldap::Manager {
 public:
  Result<std::vector<remote::ldap::Computer>> ListComputers(const remote::ldap::Config&, const std::string&) override {
    throw std::runtime_error("listing exploded");
  }
};

TEST_F(Fetch, AnAbortedCertificateTaskFailsTheRunAfterTheDomainUsers) {
  ThrowingListing directory;
  auto f = fetcher("corp-ldap", R"({"domain_name": "corp.com", "user_base_dn": "ou=staff,ou=fleet,dc=corp,dc=com",
      "discovery_types": ["domain_users", "certificates"], "computer_base_dn": "ou=fleet,dc=corp,dc=com",
      "domain_users_rotated_secrets_path_template": "/Users/{{USERNAME}}"})",
                   nullptr, nullptr, &directory);
  ASSERT_TRUE(f);
  FetcherInput in = NewFetcherInput(http_ex::CancelContext::Background(), &log_, p_->client.get(), 1);
  auto d = RunAndDrain(**f, in);
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(),
            "the Active Directory import is incomplete: the certificate discovery task aborted: listing exploded");
  EXPECT_EQ(d.rotated.size(), 2u);
}

TEST_F(Fetch, TheAITargetServesCertificateDiscoveryOnlyWhenAskedFor) {
  auto model = llm::testing::FakeProviders::Start();  // no question leaves 127.0.0.1
  ASSERT_TRUE(model);
  types::GetTargetDetailsOutput ai;
  ai.Target.emplace();
  ai.Target->TargetName = "ai";
  ai.Target->TargetType = "openai";
  ai.Value.emplace();
  ai.Value->OpenAITargetDetails = types::OpenAITargetDetails{.ApiKey = "sk-cert-0123456789"};
  importer::testing::FileTreeSsh ssh;  // every host refuses SSH
  importer::testing::ReplayWinrm winrm;
  winrm.reply = [](const importer::testing::WinrmCall&) -> Result<std::string> { return std::string("[]"); };
  for (const bool useAI : {false, true}) {
    RecordingLog log;
    auto f = fetcher("corp-ldap", fmt::format(R"({{"domain_name": "corp.com", "discovery_types": ["certificates"],
        "computer_base_dn": "ou=fleet,dc=corp,dc=com", "ai_certificate_discovery": {}}})",
                                              useAI),
                     &winrm, &ssh);
    ASSERT_TRUE(f);
    FetcherInput in = NewFetcherInput(http_ex::CancelContext::Background(), &log, p_->client.get(), 1);
    in.MigrationName = "mig1";
    in.AIInsights = AIInsightsSettings{.TargetDetails = ai, .Model = ""};
    auto d = RunAndDrain(**f, in);
    ASSERT_TRUE(d.result) << d.result.error().Message();
    const std::string lines = log.Joined();
    EXPECT_EQ(lines.find("INFO AI-powered certificate path discovery enabled\n") != std::string::npos, useAI) << lines;
    EXPECT_NE(lines.find("INFO Certificate discovery completed\n"), std::string::npos) << lines;
  }
}

TEST_F(Fetch, EveryStepsError) {
  const std::string users = R"({"user_base_dn": "ou=staff,ou=fleet,dc=corp,dc=com",
      "domain_users_rotated_secrets_path_template": "/Users/{{USERNAME}}"})";
  auto config = [&](const std::string& name, const std::string& type) {
    return fmt::format("failed to load LDAP configuration from active directory target, target_id: {}, target_name: {}, "
                       "target_type: {}. Error: ",
                       idOf(name), name, type);
  };
  struct Case {
    std::string target, payload, err;
  };
  for (const Case& c : std::vector<Case>{
           {"corp-ldap", R"({"ssh_port": "abc"})",
            R"(SSH Port param should be number, Error: strconv.Atoi: parsing "abc": invalid syntax)"},
           {"box", users, config("box", "ssh") + "unspported target type: ssh"},
           {"bare-ldap", users,
            config("bare-ldap", "ldap") + "invalid target details, target: bare-ldap does not contain ldap target details"},
           {"openldap", users,
            config("openldap", "ldap") +
                "target: openldap has unspported ldap target implementation type: OpenLDAP, implementation type should "
                "be: ActiveDirectory"},
           {"no-entry", users,
            "Active Directory Connectivity check failed, URL: " + Slapd::Get().ldapUrl() +
                ", BindDN: cn=nobody,ou=staff,ou=fleet,dc=corp,dc=com, Error: LDAP Result Code 49 \"Invalid Credentials\""},
           {"corp-ldap", R"({"user_base_dn": "ou=staff,ou=fleet,dc=corp,dc=com",
              "domain_users_rotated_secrets_path_template": "/Users/{{memberOf}}/{{USERNAME}}"})",
            "attribute 'memberOf' in domain users path template is multi-valued in the Active Directory schema: only "
            "single-valued attributes are supported"},
           {"corp-ldap", R"({"user_base_dn": "ou=staff,ou=fleet,dc=corp,dc=com",
              "domain_users_rotated_secrets_path_template": "/Users/{{department}}/{{USERNAME}}"})",
            "attribute 'department' in domain users path template has no value for any of the 2 users: the attribute "
            "is empty or the bind user does not have permission to read it"},
       }) {
    auto d = run(c.target, c.payload);
    ASSERT_FALSE(d.result) << c.target << " " << c.payload;
    EXPECT_TRUE(d.result.error().Message().starts_with(c.err)) << d.result.error().Message();
    EXPECT_TRUE(d.rotated.empty() && d.targets.empty()) << "nothing is sent before the run fails";
  }
  auto d = run("dead-ldap", users);
  ASSERT_FALSE(d.result);
  EXPECT_TRUE(d.result.error().Message().starts_with(
      "Active Directory Connectivity check failed, URL: ldap://127.0.0.1:1, BindDN: "
      "cn=binder,ou=staff,ou=fleet,dc=corp,dc=com, Error: "))
      << d.result.error().Message();
  EXPECT_EQ(d.result.error().Message().back(), '\n');
  EXPECT_EQ(d.result.error().Message().find("binderpw-Wj4Sd8Nc2T"), std::string::npos);
}

}  // namespace
}  // namespace morvelin::importer::active_directory
