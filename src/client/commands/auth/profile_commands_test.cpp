#include "client/commands/auth/profile_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/commands/common/items_write_test_support.h"
#include "client/config/credentials.h"
#include "client/config/paths.h"
#include "client/config/profile.h"
#include "client/config/settings.h"
#include "infra/morvelin_api/auth/api.h"

namespace morvelin::commands {
namespace {

TEST(MaskToken, ShowsOnlyTheEndsOfLongTokens) {
  EXPECT_EQ(maskToken("t-0123456789abcdefghijklmnopqrstu"), "t-0123...qrstu");
  EXPECT_EQ(maskToken("abcdefghijkl"), "abcdef...hijkl");
  EXPECT_EQ(maskToken("abcdefghijk"), "...");
  EXPECT_EQ(maskToken(""), "...");
}

using ProfileCommandsTest = testing::ItemCommandTest<testing::WritesClient, RegisterAuthCommands>;

TEST_F(ProfileCommandsTest, SetDefaultProfileWritesTheTrimmedName) {
  auto r = Run({"set-default-profile", "--profile", "  work  "});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Default profile set to: work\n");
  EXPECT_EQ(config::GetDefaultProfileFromSettings(), "work");

  r = Run({"set-default-profile", "--profile", "   "});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "--profile is required");
}

TEST_F(ProfileCommandsTest, UnconfigureRemovesTheProfileFile) {
  namespace fs = std::filesystem;
  config::DisableCache();  // as the program does at start-up: profiles live on disk
  fs::path dir = config::GetProfileFilesPath();
  fs::create_directories(dir);
  std::ofstream(dir / "gone.toml") << "[gone]\n";
  auto r = Run({"unconfigure", "--profile", "gone"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Profile gone successfully unconfigured\n");
  EXPECT_FALSE(fs::exists(dir / "gone.toml"));

  r = Run({"unconfigure", "--profile", "gone"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message().rfind("unconfigure failed: ", 0), 0u) << r.err->Message();
}

// A platform client that has an authentication service client.
class AuthedClient : public testing::WritesClient {
 public:
  std::shared_ptr<auth::API> GetAuthApi() override { return authApi; }
  std::shared_ptr<auth::API> authApi = auth::NewAPI("http://127.0.0.1:1");
};

class GetDefaultProfileTest : public ProfileCommandsTest {
 protected:
  void SetUp() override {
    ProfileCommandsTest::SetUp();
    platform = authed;  // every client of the run
    config::DisableCache();
    oldDuz = config::GetDuzUrl();
    config::SetDuzUrl("https://vault.example");
  }
  void TearDown() override {
    config::SetDuzUrl(oldDuz);
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(config::GetProfileFilesPath()) / "shown.toml", ec);
    ProfileCommandsTest::TearDown();
  }
  std::shared_ptr<AuthedClient> authed = std::make_shared<AuthedClient>();
  std::string oldDuz;
};

TEST_F(GetDefaultProfileTest, ShowsTheProfileItsAccessAndAMaskedToken) {
  std::filesystem::path dir = config::GetProfileFilesPath();
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "shown.toml") << "[\"shown\"]\n  access_id = 'p-xyz'\n  access_type = 'access_key'\n"
                                       "  access_key = 'k-secret'\n  gateway_url = 'https://gw.example:8000'\n";
  authed->creds.creds.DUZAccessCredentials =
      client::testing::FakeJWT(R"({"access_id":"p-xyz","exp":1738343100})");
  authed->tempToken = "t-0123456789abcdefghijklmnopqrstu";

  auto r = Run({"get-default-profile", "--profile", "shown"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out,
            "Profile:      shown\n"
            "Auth Type:    access_key\n"
            "Morvelin URL: https://gw.example:8000\n"
            "Access ID:    p-xyz\n"
            "Token:        t-0123...qrstu\n"
            "Token Expiry: 2025-01-31 17:05:00 UTC\n");

  // Without a temporary token the account-service credentials are shown,
  // masked as well.
  authed->tempToken.clear();
  r = Run({"get-default-profile", "--profile", "shown", "--json"});
  ASSERT_FALSE(r.err) << r.err->Message();
  const std::string duz = authed->creds.creds.DUZAccessCredentials;
  EXPECT_NE(r.out.find("\"token\": \"" + duz.substr(0, 6) + "..." + duz.substr(duz.size() - 5) + "\""),
            std::string::npos)
      << r.out;
}

TEST_F(GetDefaultProfileTest, AnUnknownProfileWithoutLoginIsNotAuthenticated) {
  authed->authApi = nullptr;
  auto r = Run({"get-default-profile", "--profile", "nowhere"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out,
            "Profile:      nowhere\n"
            "Auth Type:    \n"
            "Morvelin URL: https://vault.example\n"
            "Access ID:    Not authenticated\n"
            "Token:        Not authenticated\n"
            "Token Expiry: Not authenticated\n");
}

TEST_F(ProfileCommandsTest, UnconfigureLeavesTheDefaultProfileSetting) {
  namespace fs = std::filesystem;
  config::DisableCache();
  ASSERT_TRUE(config::SetDefaultProfileInSettings("kept"));
  fs::path dir = config::GetProfileFilesPath();
  fs::create_directories(dir);
  std::ofstream(dir / "kept.toml") << "[kept]\n";
  auto r = Run({"unconfigure", "--profile", "kept", "--json"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_FALSE(fs::exists(dir / "kept.toml"));
  EXPECT_EQ(config::GetDefaultProfileFromSettings(), "kept");
}

}  // namespace
}  // namespace morvelin::commands
