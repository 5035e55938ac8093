// Saved temporary credentials across runs of the real program: a second run
// within the credentials' life uses the saved ones instead of logging in
// again; credentials with five minutes or less left are replaced by a new
// login.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake/auth/fake_auth.h"
#include "fake/duz/fake_duz.h"
#include "fake/platform/platform.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/morvelin_api/auth/test_keys.h"
#include "process.h"

namespace morvelin::e2e {
namespace {

using fake::Reply;

constexpr const char* kAccessId = "p-reusekey";

class CredentialsReuseE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    auth_ = fake::FakeAuthService::Start();
    duz_ = fake::FakeDuz::Start();
    duz_->SetReply("Status", Reply::Json(200, R"({"auth_dns":")" + auth_->BaseUrl() + R"("})"));
    duz_->SetReply("GetSecretAccessCredentials",
                   Reply::Json(404, R"({"error":"ItemNotFound","message":"item not found"})"));

    auto& crypto = crypto_ex::SharedCryptoAdapter();
    auto seed = crypto.Rand()->GenerateRandomBytes(32).value();
    const std::string apiKey = crypto_ex::Base64Encode(seed);
    auto key = crypto.Ecdsa()->RestoreKeyFromSeed(seed, crypto_ex::Curve::P256).value();
    auth_->AddApiKeyAccess(kAccessId, auth::testkeys::PublicPem(key.pkey()));

    const std::string dir = home_.path() + "/.morvelin";
    std::filesystem::create_directories(dir + "/profiles");
    fake::WriteClientSettings(home_.path(), duz_->BaseUrl());
    std::ofstream(dir + "/profiles/default.toml")
        << "[\"default\"]\n  access_id = '" << kAccessId << "'\n  access_key = '" << apiKey
        << "'\n  access_type = 'access_key'\n";
    credsFile_ = dir + "/.tmp_creds/default-" + kAccessId;
  }

  ProcessResult run() {
    ProcessOptions o;
    o.home = home_.path();
    o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
    o.unsetEnv = {"MORVELIN_URL", "MORVELIN_DEFAULT_PROFILE", "MORVELIN_GATEWAY_URL"};
    return RunMorvelin({"get-secret-value", "--name", "/nope"}, o);
  }

  TempDir home_;
  std::unique_ptr<fake::FakeAuthService> auth_;
  std::unique_ptr<fake::FakeDuz> duz_;
  std::string credsFile_;
};

TEST_F(CredentialsReuseE2E, SecondRunReusesTheSavedCredentials) {
  auto first = run();
  EXPECT_TRUE(first.err.starts_with("failed to get the value of the requested secrets: ")) << first.err;
  EXPECT_EQ(auth_->LoginCount(), 1);
  ASSERT_TRUE(std::filesystem::exists(credsFile_));
  EXPECT_EQ(std::filesystem::status(credsFile_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto second = run();
  EXPECT_EQ(second.err, first.err);
  EXPECT_EQ(auth_->LoginCount(), 1) << "the saved credentials were not reused";
}

TEST_F(CredentialsReuseE2E, CredentialsWithFourMinutesLeftAreReplaced) {
  auth_->SetCredsLifetime(std::chrono::seconds(240));
  (void)run();
  const int afterFirst = auth_->LoginCount();
  ASSERT_GE(afterFirst, 1);
  (void)run();
  EXPECT_GT(auth_->LoginCount(), afterFirst) << "credentials with four minutes left were reused";
}

}  // namespace
}  // namespace morvelin::e2e
