#include "importers/server_inventory/server_inventory.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/json.h"
#include "core/testing/skip.h"
#include "importers/testing/hosts_testing.h"
#include "importers/testing/runner_testing.h"
#include "sdk/client.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::importer::server_inventory {
namespace {

using importer::testing::CurrentUser;
using importer::testing::Drained;
using importer::testing::KnownHostsHome;
using importer::testing::RecordingLog;
using importer::testing::ReplayWinrm;
using importer::testing::RunAndDrain;
using importer::testing::WinrmCall;
using Sshd = remote::ssh::testing::Sshd;

std::string sshTarget(const std::string& name, const Sshd& host) {
  return R"({"kind": "target", "name": ")" + name + R"(", "target_type": "ssh", "target_details":
    {"ssh_target_details": {"username": )" + json::QuoteString(CurrentUser()) + R"(, "host": "127.0.0.1",
     "port": ")" + host.port() + R"(", "private_key": )" + json::QuoteString(host.clientKey()) + "}}}";
}

class ServerInventory : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Sshd* h : {&importer::testing::linuxHost(), &importer::testing::windowsHost()}) {
      if (!h->error.empty()) MORVELIN_SKIP_UNLESS_CI(h->error);
      home_.Record(*h);
    }
    const std::string seed = "[" + sshTarget("linux-box", linux_()) + "," + sshTarget("win-ssh", windows_()) + R"(,
      {"kind": "target", "name": "web1-rm", "target_type": "windows", "target_details":
        {"windows_target_details": {"hostname": "web1", "port": "5986", "username": "adm", "domain_name": "corp.test",
         "password": "Winrm-Secret-1", "use_tls": true}}},
      {"kind": "target", "name": "bare-ssh", "target_type": "ssh"},
      {"kind": "target", "name": "db", "target_type": "mysql",
       "target_details": {"db_target_details": {"db_user_name": "admin"}}}])";
    p_ = std::make_unique<sdk::internal::platformtest::PlatformClient>(seed, 2);
    ASSERT_NE(p_->client, nullptr);
  }
  Sshd& linux_() { return importer::testing::linuxHost(); }
  Sshd& windows_() { return importer::testing::windowsHost(); }
  int64_t idOf(const std::string& name) {
    auto t = p_->client->GetTarget(types::GetTargetInput{.Name = name});
    EXPECT_TRUE(t && t->Target) << name;
    return t && t->Target ? t->Target->TargetID : 0;
  }
  // A fetcher filled from the migration's JSON settings, as the runner fills it.
  ServerInventoryFetcher fetcher(const std::string& target, const std::string& settings) {
    ServerInventoryFetcher f;
    auto ok = json::Unmarshal(settings, f);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message());
    f.MigrationTargetID = idOf(target);
    f.Winrm = &winrm_;
    return f;
  }
  Drained run(ServerInventoryFetcher& f) {
    return RunAndDrain(f, NewFetcherInput(http_ex::CancelContext::Background(), &log_, p_->client.get(), 1));
  }
  std::vector<std::string> names(const Drained& d) {
    std::vector<std::string> out;
    for (const auto& r : d.rotated) out.push_back(r.Name);
    std::sort(out.begin(), out.end());
    return out;
  }

  KnownHostsHome home_;
  std::unique_ptr<sdk::internal::platformtest::PlatformClient> p_;
  ReplayWinrm winrm_;
  RecordingLog log_;
};

TEST_F(ServerInventory, ALinuxSshTargetImportsItsLoginUsersButItsOwn) {
  std::ofstream(linux_().dir() + "/passwd") << CurrentUser() << ":x:0:0::/root:/bin/bash\n"
                                            << "alice:x:1000:1000::/home/alice:/bin/bash\n"
                                            << "bob:x:1001:1001::/home/bob:/bin/bash\n"
                                            << "nobody:x:65534:65534::/nonexistent:/usr/sbin/nologin\n"
                                            << "app:x:1002:1002::/srv/app:/bin/bash\n";
  auto f = fetcher("linux-box", R"({"users_rotated_secrets_path_template": "/servers/{{COMPUTER_NAME}}/{{USERNAME}}",
    "users_ignore_list": {"bob": true}, "auto_rotate": true, "auto_rotate_interval_in_days": 30,
    "auto_rotate_rotation_hour": 4})");
  auto d = run(f);
  ASSERT_TRUE(d.result) << d.result.error().Message();
  ASSERT_EQ(d.rotated.size(), 1u) << log_.Joined();
  const auto& r = d.rotated[0];
  EXPECT_EQ(r.Name, "/servers/127.0.0.1/alice");
  ASSERT_TRUE(r.Value);
  EXPECT_EQ(r.Value->Username, "alice");
  EXPECT_EQ(r.Value->Password, "");
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"127.0.0.1", "ssh"}));
  EXPECT_EQ(r.Metadata, "Local User, Migrated by Server Inventory migration");
  EXPECT_EQ(std::string(r.RotatedSecretDetails.RotatorType), "user-pass-rotator");
  EXPECT_EQ(std::string(r.RotatedSecretDetails.RotatorCredsType), "use-target-creds");
  EXPECT_EQ(r.RotatedSecretDetails.RotationInterval, 30);
  EXPECT_EQ(r.RotatedSecretDetails.RotationHour, 4);
  EXPECT_TRUE(r.RotatedSecretDetails.AutoRotate);
  EXPECT_EQ(r.TargetName, "linux-box");
  EXPECT_FALSE(r.TrellantInfo);
  EXPECT_EQ(f.AdminUser, CurrentUser());
  EXPECT_TRUE(d.secrets.empty() && d.targets.empty() && d.certificates.empty());
  const std::string port = linux_().port();
  EXPECT_EQ(log_.Lines(),
            (std::vector<std::string>{
                "INFO Successfully got migration target, target_id: " + std::to_string(f.MigrationTargetID) +
                    ", target_name: linux-box, target_type: ssh,",
                "INFO Verifying SSH connection to server: 127.0.0.1, port: " + port,
                "INFO Try to get local users through SSH from server: 127.0.0.1, port: " + port + ", os: Linux\n",
                "INFO Successfully got local users from server: 127.0.0.1, port: " + port + ", os: Linux\n"}));
  EXPECT_EQ(log_.Joined().find("PRIVATE KEY"), std::string::npos);
}

TEST_F(ServerInventory, AnSshTargetWhoseUnameFailsIsAWindowsHost) {
  std::ofstream(windows_().dir() + "/users.json") << R"([{"Name":"alice"},{"Name":"Guest"}])";
  auto f = fetcher("win-ssh", R"({"users_rotated_secrets_path_template": "/w/{{USERNAME}}", "enable_rdp_tvx": true,
    "users_ignore_list": {"Guest": true}})");
  auto d = run(f);
  ASSERT_TRUE(d.result) << d.result.error().Message();
  ASSERT_EQ(d.rotated.size(), 1u) << log_.Joined();
  EXPECT_EQ(d.rotated[0].Name, "/w/alice");
  ASSERT_TRUE(d.rotated[0].TrellantInfo);
  EXPECT_TRUE(d.rotated[0].TrellantInfo->Enable);
  EXPECT_EQ(std::string(d.rotated[0].TrellantInfo->AccessCategory), "rdp");
  EXPECT_EQ(d.rotated[0].TrellantInfo->Host, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(importer::testing::ReadLines(windows_().dir() + "/commands.log").back(),
            "powershell -command \"get-localuser | ConvertTo-Json\"");
}

TEST_F(ServerInventory, AWindowsTargetWithADomainConnectsAsUserAtDomain) {
  winrm_.reply = [](const WinrmCall&) -> Result<std::string> {
    return std::string(R"([{"Name":"adm"},{"Name":"alice"}])");
  };
  auto f = fetcher("web1-rm", R"({"users_rotated_secrets_path_template": "/servers/{{COMPUTER_NAME}}/{{USERNAME}}",
    "user_groups": ["Remote Desktop Users"]})");
  auto d = run(f);
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(names(d), std::vector<std::string>{"/servers/web1/alice"});
  EXPECT_EQ(d.rotated[0].Tags, (std::vector<std::string>{"web1", "windows"}));
  auto calls = winrm_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].user, "adm@corp.test");
  EXPECT_EQ(calls[0].host, "web1:5986");
  EXPECT_TRUE(calls[0].useTLS);
  EXPECT_EQ(calls[0].kind, "powershell");
  EXPECT_TRUE(calls[0].command.starts_with("$groups = @('Remote Desktop Users'); ")) << calls[0].command;
  EXPECT_NE(log_.Joined().find("INFO Try to get groups members users from groups: [[Remote Desktop Users]], through "
                               "WinRM from server: web1, port: 5986, os: windows"),
            std::string::npos)
      << log_.Joined();
  EXPECT_EQ(log_.Joined().find("Winrm-Secret-1"), std::string::npos);
}

TEST_F(ServerInventory, NoUsersSendsNothing) {
  winrm_.reply = [](const WinrmCall&) -> Result<std::string> { return std::string(R"({"Name":"Guest"})"); };
  auto f = fetcher("web1-rm", R"({"users_ignore_list": {"Guest": true}})");
  auto d = run(f);
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_TRUE(d.rotated.empty());
  EXPECT_EQ(log_.Lines().back(), "INFO No local users found on server: web1");
  // Only the target's own account: listed, and still nothing is sent.
  winrm_.reply = [](const WinrmCall&) -> Result<std::string> { return std::string(R"({"Name":"adm"})"); };
  auto own = fetcher("web1-rm", "{}");
  auto d2 = run(own);
  ASSERT_TRUE(d2.result) << d2.result.error().Message();
  EXPECT_TRUE(d2.rotated.empty());
}

TEST_F(ServerInventory, RunsThatEndWithAnError) {
  winrm_.reply = [](const WinrmCall&) -> Result<std::string> { return Fail("http 401"); };
  auto rm = fetcher("web1-rm", "{}");
  EXPECT_EQ(run(rm).result.error().Message(),
            "Failed to get local users list from server: web1, port: 5986, os: windows, Error: failed to run command on "
            "server: web1:5986, Error: http 401");

  auto db = fetcher("db", "{}");
  EXPECT_EQ(run(db).result.error().Message(),
            "unspported target_type: mysql, target_id: " + std::to_string(db.MigrationTargetID) + "\n");

  auto bare = fetcher("bare-ssh", "{}");
  EXPECT_EQ(run(bare).result.error().Message(), "Missing required parameter - host");
  EXPECT_EQ(log_.Lines().back(), "ERROR Missing required parameter - host");

  ServerInventoryFetcher missing;
  missing.MigrationTargetID = 987654;
  auto d = run(missing);
  ASSERT_FALSE(d.result);
  EXPECT_TRUE(d.result.error().Message().starts_with("failed to get migration target by id, target_id: 987654, Error: "))
      << d.result.error().Message();
  EXPECT_TRUE(d.rotated.empty());

  KnownHostsHome unknown;  // the host keys are no longer recorded
  auto box = fetcher("linux-box", "{}");
  auto refused = run(box);
  ASSERT_FALSE(refused.result);
  EXPECT_NE(refused.result.error().Message().find("is not known"), std::string::npos)
      << refused.result.error().Message();
  EXPECT_EQ(log_.Lines().back(), "ERROR " + refused.result.error().Message());
}

TEST(ServerInventoryRegistry, RegisterImportersAddsIt) {
  RegisterImporters();
  auto f = NewFetcher("server_inventory");
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)->GetFetcherType(), "Server Inventory");
  EXPECT_NE(dynamic_cast<ServerInventoryFetcher*>(f->get()), nullptr);
}

}  // namespace
}  // namespace morvelin::importer::server_inventory
