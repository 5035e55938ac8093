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

TEST_F(ClientFromProfileTest, GatewayAndCloudTypesWithoutATokenSourceAreRefusedByName) {
  for (const auto* t : {&config::kLDAP, &config::kK8S, &config::kKerberos, &config::kAwsIam, &config::kGCP}) {
    profile.AccessType = *t;
    auto r = CreateClientFromProfile(&profile, {});
    ASSERT_FALSE(r.has_value()) << *t;
    EXPECT_EQ(r.error().Message(), "access type " + std::string(*t) +
                                       " cannot log in: its token source is not available in this build");
  }
  EXPECT_TRUE(built.empty());
}

TEST_F(ClientFromProfileTest, TokenAccessTypesPresentTheirTokenUnderTheirMethodName) {
  struct Case {
    config::AccessType type;
    std::string method, token;
  };
  for (const auto& c : std::vector<Case>{{config::kAwsIam, "aws_iam", "cloud-id"},
                                         {config::kAzureAD, "azure_ad", "cloud-id"},
                                         {config::kOCI, "oci", "cloud-id"},
                                         {config::kJWT, "oauth2", "the.jwt.text"},
                                         {config::kUniversalIdentity, "universal_identity", "u-init"}}) {
    profile.AccessType = c.type;
    profile.CloudIdentityToken = "cloud-id";
    profile.JWTParams.JWT = "the.jwt.text";
    profile.UniversalIdentityParams.UIDInitToken = "u-init";
    auto cfg = GetClientConfByAccessType(profile, c.type == config::kJWT, {});
    ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
    ASSERT_NE(*cfg, nullptr);
    EXPECT_EQ((*cfg)->AccessType, "token") << c.method;
    EXPECT_EQ((*cfg)->AuthMethodType, c.method);
    EXPECT_EQ((*cfg)->AccessID, "p-key1");
    ASSERT_TRUE((*cfg)->AccessTokenFetchFn);
    EXPECT_EQ((*cfg)->AccessTokenFetchFn().value(), c.token);
    EXPECT_EQ((*cfg)->ClientType, c.type == config::kJWT ? "curl_proxy" : "cli");
    EXPECT_FALSE((*cfg)->PreAuthFn) << "no gateway: no key-set refresh";
  }
  profile.AccessType = config::kJWT;
  profile.GatewayURL = "https://gw.example:8000";
  auto jwt = GetClientConfByAccessType(profile, false, {});
  ASSERT_TRUE(jwt.has_value());
  EXPECT_TRUE((*jwt)->PreAuthFn);
}

TEST_F(ClientFromProfileTest, CertificateProfileCarriesItsKeyPair) {
  profile.AccessType = config::kCert;
  profile.CertAuthParams.Cert = "CERT";
  profile.CertAuthParams.Key = "KEY";
  auto cfg = GetClientConfByAccessType(profile, false, {});
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ((*cfg)->AccessType, "certificate");
  EXPECT_EQ((*cfg)->Cert, "CERT");
  EXPECT_EQ((*cfg)->Key, "KEY");
  EXPECT_EQ((*cfg)->CRMode, "LAZY");
}

TEST_F(ClientFromProfileTest, UniversalIdentityNeverWritesACredentialsFile) {
  profile.AccessType = config::kUniversalIdentity;
  profile.UniversalIdentityParams.UIDInitToken = "u-init";
  ASSERT_TRUE(CreateClientFromProfile(&profile, {}).has_value());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_FALSE(config::IsStaticCredsFileExist(savedPath));
}

TEST_F(ClientFromProfileTest, SavedCredentialsAreReusedWithSixMinutesLeftButNotWithFour) {
  config::Credentials saved = loginCreds;
  saved.DUZAccessCredentials = testing::FakeJWT(R"({"attaches":"{\"status\":\"Enabled\"}","n":"saved"})");
  saved.Expiry = config::NowUnix() + 6 * 60;
  ASSERT_TRUE(config::SaveStaticCredsToFile(savedPath, saved).has_value());
  ASSERT_TRUE(CreateClientFromProfile(&profile, {}).has_value());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_TRUE(built[0]->APIKey.empty()) << "no login";
  ASSERT_TRUE(built[0]->StaticCreds.has_value());
  EXPECT_EQ(built[0]->StaticCreds->DUZAccessCredentials, saved.DUZAccessCredentials);

  saved.Expiry = config::NowUnix() + 4 * 60;
  ASSERT_TRUE(config::SaveStaticCredsToFile(savedPath, saved).has_value());
  ASSERT_TRUE(CreateClientFromProfile(&profile, {}).has_value());
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[1]->APIKey, "a2V5") << "a new login";
  auto rewritten = config::LoadStaticCredsFromFile(savedPath);
  ASSERT_TRUE(rewritten.has_value());
  EXPECT_EQ(rewritten->DUZAccessCredentials, loginCreds.DUZAccessCredentials);
}

TEST_F(ClientFromProfileTest, CloudIdentityIsPresentedUnchanged) {
  EXPECT_EQ(GetDefCloudIdAccessTokenFn("abc")().value(), "abc");
  EXPECT_EQ(GetDefCloudIdAccessTokenFn("")().value(), "");
}

TEST_F(ClientFromProfileTest, NoProfileGivesAPlainClientAndLaterOptionsWin) {
  ASSERT_TRUE(CreateClientFromProfile(nullptr, {sdk::WithCredsRenewalMode("EAGER")}).has_value());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0]->AuthServerURL, authSvc->BaseUrl());
  EXPECT_EQ(built[0]->CRMode, "EAGER");
}

}  // namespace
}  // namespace morvelin::client
