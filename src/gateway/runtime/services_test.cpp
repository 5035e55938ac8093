#include "gateway/runtime/services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/scoped_env.h"
#include "fake/platform/platform.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/paths.h"
#include "gateway/relay/testing.h"

namespace morvelin::gateway {
namespace {

using morvelin::testing::ScopedEnv;

TEST(GetMorvelinUrl, EnvironmentThenSettings) {
  struct Case {
    const char* name;
    const char* env;
    std::string settings;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {"host and port gets https", "gw.example:8080", "", "https://gw.example:8080"},
           {"plain http kept", "http://10.0.0.1:8080", "", "http://10.0.0.1:8080"},
           {"default URL ignored", "https://api.morvelin.io", "morvelin_url = \"https://set\"\n", "https://set"},
           {"protocol and host", nullptr,
            "morvelin_server_protocol = \"http\"\nmorvelin_server_dns = \"duz:81\"\n", "http://duz:81"},
           {"nothing", nullptr, "morvelin_server_protocol = \"https\"\n", ""},
       }) {
    SCOPED_TRACE(c.name);
    testing::GatewayRoot root(c.settings);
    ScopedEnv env("MORVELIN_URL", c.env);
    EXPECT_EQ(GetMorvelinUrl(), c.want);
  }
}

TEST(InitAPIs, NothingConfiguredIsReportedAndNothingBuilt) {
  testing::GatewayRoot root;
  ScopedEnv env("MORVELIN_URL", nullptr);
  ResetServicesForTesting();
  initAPIs();
  EXPECT_EQ(DuzApi(), nullptr);
  const std::string line = "Failed to get DUZ url (Gateway: " + RunId() + ")";
  std::vector<std::string> expected{"ERROR: " + line, "INFO: " + line};
  auto lines = root.logs().Lines();
  ASSERT_GE(lines.size(), 2u);
  lines.resize(2);  // then the forwarding settings' reader tells it has no "enable"
  EXPECT_EQ(lines, expected);
}

TEST(InitAPIs, WiresTheServicesFromTheStatusReply) {
  auto platform = fake::FakePlatform::Start({.kfmCount = 2}).value();
  testing::GatewayRoot root("cluster_url = \"https://gw.example:8000\"\n");
  ScopedEnv env("MORVELIN_URL", platform->AccountUrl().c_str());
  ScopedEnv pub("MORVELIN_PUBLIC", nullptr);
  setClusterIdentity("acc", "p-admin", "cl");
  const std::string settings = root.root() + "/home/.morvelin/settings";
  std::filesystem::create_directories(root.root() + "/home/.morvelin");
  std::ofstream(settings) << "default_profile = \"work\"\n";
  SetCliSettingsHooks({.settingsPath = [settings] { return settings; }});
  ResetServicesForTesting();

  initAPIs();
  ASSERT_NE(DuzApi(), nullptr);
  ASSERT_NE(AuthApi(), nullptr);
  EXPECT_EQ(KfmHostsDnsMap().size(), 2u);
  EXPECT_TRUE(ValidateAuthAPI());

  const std::string host = platform->AccountUrl().substr(std::string("http://").size());
  EXPECT_EQ(testing::GatewayRoot::Read(settings),
            "default_profile = \"work\"\ndns = \"" + host + "\"\nprotocol = \"http\"\n");
  auto reqs = platform->Account().Server().Requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().path, "/status");

  // The authentication client carries the identity headers too.
  (void)AuthApi()->TimeBounded();
  auto authReqs = platform->Auth().Server().Requests();
  ASSERT_FALSE(authReqs.empty());
  EXPECT_EQ(authReqs.back().Header("gw-cluster-identity"), "acc/p-admin/cl");
  EXPECT_EQ(authReqs.back().Header("gw-address"), "https://gw.example:8000");

  SetCliSettingsHooks({});
  setClusterIdentity("", "", "");
  ResetServicesForTesting();
  platform->Stop();
}

// The status request trusts the CA that MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE
// names, and nothing but the system's roots without it.
TEST(InitAPIs, TheStatusRequestTrustsTheConfiguredCA) {
  auto platform = fake::FakePlatform::Start({.kfmCount = 1, .tls = true}).value();
  testing::GatewayRoot root;
  // The settings file goes to the test's folder, never to the user's home.
  const std::string settings = root.root() + "/settings";
  SetCliSettingsHooks({.settingsPath = [settings] { return settings; }});
  ScopedEnv env("MORVELIN_URL", platform->AccountUrl().c_str());
  ScopedEnv data("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", nullptr);
  ASSERT_TRUE(platform->AccountUrl().starts_with("https://127.0.0.1:"));
  {
    ScopedEnv file("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", nullptr);
    ResetServicesForTesting();
    initAPIs();
    EXPECT_NE(DuzApi(), nullptr);
    EXPECT_EQ(AuthApi(), nullptr);
    bool reported = false;
    for (const auto& l : root.logs().Lines()) reported |= l.find("failed to get DUZ status") != std::string::npos;
    EXPECT_TRUE(reported);
  }
  ScopedEnv file("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", platform->CaCertPath().c_str());
  ResetServicesForTesting();
  initAPIs();
  EXPECT_NE(AuthApi(), nullptr);
  EXPECT_EQ(KfmHostsDnsMap().size(), 1u);
  auto reqs = platform->Account().Server().Requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().path, "/status");
  SetCliSettingsHooks({});
  ResetServicesForTesting();
  platform->Stop();
}

TEST(WriteGatewaySettingsFile, NewFileHoldsExactlyTwoLines) {
  testing::GatewayRoot root;
  const std::string settings = root.root() + "/settings";
  SetCliSettingsHooks({.settingsPath = [settings] { return settings; }});
  writeGatewaySettingsFile("https://vault.example:8443/api");
  EXPECT_EQ(testing::GatewayRoot::Read(settings), "dns = \"vault.example:8443\"\nprotocol = \"https\"");
  writeGatewaySettingsFile("no scheme here");
  EXPECT_EQ(testing::GatewayRoot::Read(settings), "dns = \"vault.example:8443\"\nprotocol = \"https\"");
  SetCliSettingsHooks({});
}

// A settings file that cannot be read as one (a FIFO nobody writes, a link
// to an endless device, a file past 1 MiB) is left as it stands, at once:
// never waited on, read without end, nor replaced by two lines.
TEST(WriteGatewaySettingsFile, WhatIsNoSettingsFileIsLeftAlone) {
  testing::GatewayRoot root;
  const std::string settings = root.root() + "/settings";
  SetCliSettingsHooks({.settingsPath = [settings] { return settings; }});
  const std::string big = "# " + std::string(size_t{1} << 20, 'x') + "\n";
  const struct {
    const char* what;
    std::function<void()> plant;
    std::filesystem::file_type kind;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }, std::filesystem::file_type::fifo},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", settings); },
       std::filesystem::file_type::symlink},
  };
  for (const auto& c : cases) {
    c.plant();
    writeGatewaySettingsFile("https://vault.example:8443/api");
    EXPECT_EQ(std::filesystem::symlink_status(settings).type(), c.kind) << c.what;
    std::filesystem::remove(settings);
  }
  std::ofstream(settings) << big;
  writeGatewaySettingsFile("https://vault.example:8443/api");
  EXPECT_EQ(testing::GatewayRoot::Read(settings), big);
  std::filesystem::remove(settings);
  SetCliSettingsHooks({});
}

}  // namespace
}  // namespace morvelin::gateway
