#include "client/client_from_profile.h"

#include <gtest/gtest.h>

#include "client/config/paths.h"
#include "client/config/settings.h"
#include "client/test_support.h"
#include "fake/fake_server.h"

namespace morvelin::client {
namespace {

using testing::FakeClient;

class ClientFromProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::DisableCache();
    authSvc = fake::FakeServer::Start();
    authSvc->Route("GET", "/time", [](const fake::RecordedRequest&) {
      return fake::Reply::Json(200, R"({"time":)" + std::to_string(config::NowUnix()) + "}");
    });
    config::SetAuthDns(authSvc->BaseUrl());
    config::SetDuzUrl("http://127.0.0.1:9");
    sdk::SetNewClient([this](std::shared_ptr<sdk::Config> cfg) -> Result<std::shared_ptr<sdk::AdminClient>> {
      built.push_back(cfg);
      auto c = std::make_shared<FakeClient>();
      c->creds.creds = loginCreds;
      return std::shared_ptr<sdk::AdminClient>(c);
    });
    loginCreds.DUZAccessCredentials = testing::FakeJWT(R"({"attaches":"{\"status\":\"Enabled\"}"})");
    loginCreds.Expiry = config::NowUnix() + 3600;
    profile.ProfileName = "work";
    profile.AccessId = "p-key1";
    profile.AccessType = config::kAccessKey;
    profile.AccessKey = "a2V5";
    savedPath = credsFilePathOfProfile(profile);
  }
  void TearDown() override {
    sdk::SetNewClient(nullptr);
    config::SetAuthDns("");
    config::SetDuzUrl("");
    (void)config::RemoveStaticCreds(savedPath);
  }

  std::unique_ptr<fake::FakeServer> authSvc;
  std::vector<std::shared_ptr<sdk::Config>> built;
  config::Credentials loginCreds;
  config::ClientProfile profile;
  std::string savedPath;
};

TEST_F(ClientFromProfileTest, ApiKeyLoginSavesCredentialsThatTheNextRunReuses) {
  auto c = CreateClientFromProfile(&profile, {});
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0]->AccessID, "p-key1");
  EXPECT_EQ(built[0]->APIKey, "a2V5");
  EXPECT_EQ(built[0]->ClientType, "cli");
  EXPECT_EQ(built[0]->CustomHeaders["Morvelinclienttype"], std::vector<std::string>{"cli"});
  EXPECT_EQ(built[0]->CRMode, "LAZY");
  EXPECT_EQ(credsFilePathOfProfile(profile), config::GetTmpCredsFilePath() + "work-p-key1");
  EXPECT_TRUE(config::IsStaticCredsFileExist(credsFilePathOfProfile(profile)));

  auto again = CreateClientFromProfile(&profile, {});
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  ASSERT_EQ(built.size(), 2u);
  ASSERT_TRUE(built[1]->StaticCreds.has_value());
  EXPECT_EQ(built[1]->StaticCreds->DUZAccessCredentials, loginCreds.DUZAccessCredentials);
  EXPECT_TRUE(built[1]->APIKey.empty());
}

TEST_F(ClientFromProfileTest, CredentialsCloseToExpiryOrUncheckableLogInAgain) {
  config::Credentials old = loginCreds;
  old.Expiry = config::NowUnix() + 200;  // under five minutes left
  ASSERT_TRUE(config::SaveStaticCredsToFile(credsFilePathOfProfile(profile), old).has_value());
  ASSERT_TRUE(CreateClientFromProfile(&profile, {}).has_value());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0]->APIKey, "a2V5");

  // Without the service's clock, saved credentials count as expired.
  config::SetAuthDns("http://127.0.0.1:9");
  ASSERT_TRUE(CreateClientFromProfile(&profile, {}).has_value());
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[1]->APIKey, "a2V5");
}

TEST_F(ClientFromProfileTest, PasswordProfile) {
  profile.AccessType = config::kPassword;
  profile.AccessEmail = "me@example.com";
  profile.AccountId = "acc-1";
  profile.AccessPass = "pw";
  ASSERT_TRUE(CreateClientFromProfile(&profile, {}).has_value());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0]->Pass, "pw");
  EXPECT_EQ(built[0]->AccountId, "acc-1");

  // A session profile (no stored password) without a live session.
  profile.ProfileName = "session";
  profile.AccessPass.clear();
  auto r = CreateClientFromProfile(&profile, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "session: session expired, please run 'morvelin configure' again");
  EXPECT_TRUE(Is(r.error(), ErrSessionExpired()));
}

TEST_F(ClientFromProfileTest, AccessTypesWithoutALoginHereAreRefusedByName) {
  for (const auto* t : {&config::kLDAP, &config::kOIDC, &config::kAwsIam, &config::kUniversalIdentity}) {
    profile.AccessType = *t;
    auto r = CreateClientFromProfile(&profile, {});
    ASSERT_FALSE(r.has_value()) << *t;
    EXPECT_EQ(r.error().Message(), "access type " + std::string(*t) + " is not supported yet");
  }
  EXPECT_TRUE(built.empty());
}

TEST_F(ClientFromProfileTest, NoProfileGivesAPlainClientAndLaterOptionsWin) {
  ASSERT_TRUE(CreateClientFromProfile(nullptr, {sdk::WithCredsRenewalMode("EAGER")}).has_value());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0]->AuthServerURL, authSvc->BaseUrl());
  EXPECT_EQ(built[0]->CRMode, "EAGER");
}

}  // namespace
}  // namespace morvelin::client
