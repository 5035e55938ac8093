#include "client/client_from_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "client/config/paths.h"
#include "client/config/settings.h"
#include "client/test_support.h"
#include "client/config/prompts.h"
#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "platform/endpoints.h"
#include "platform/platform_testing.h"
#include "sdk/config/config.h"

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

TEST_F(ClientFromProfileTest, OciWithoutGroupsLooksThemUpFirst) {
  profile.AccessType = config::kOCI;
  profile.OCIAuthParams.OCIAuthType = "Instance";
  auto r = CreateClientFromProfile(&profile, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "missing oci group ocids and failed to fetch them from saas: failed to get a signed oci auth request: "
            "failed to load oci credentails: unknown OCI auth type Instance");
  EXPECT_TRUE(built.empty());
}

TEST_F(ClientFromProfileTest, EveryGatewayAndCloudTypeBuildsATokenConfiguration) {
  profile.LdapParams.Username = "u";  // no prompt
  profile.LdapParams.Password = "p";
  profile.OCIAuthParams.OCIGroupOCIDS = {"g1"};  // no look-up
  for (const auto* t : {&config::kLDAP, &config::kK8S, &config::kKerberos, &config::kAwsIam, &config::kAzureAD,
                        &config::kGCP, &config::kAliCloud, &config::kHuawei, &config::kOCI}) {
    profile.AccessType = *t;
    auto cfg = GetClientConfByAccessType(profile, false, {});
    ASSERT_TRUE(cfg.has_value()) << *t << ": " << cfg.error().Message();
    ASSERT_NE(*cfg, nullptr);
    EXPECT_EQ((*cfg)->AccessType, "token");
    EXPECT_EQ((*cfg)->AuthMethodType, std::string(*t));
    EXPECT_EQ((*cfg)->AccessID, "p-key1");
    EXPECT_TRUE((*cfg)->AccessTokenFetchFn);
    EXPECT_EQ((*cfg)->CRMode, "LAZY");
    EXPECT_EQ((*cfg)->ClientType, "cli");
  }
}

// Logins whose proof comes from a gateway or a cloud: the real SDK client
// logs in at a scripted authentication service that accepts one token, and
// the gateway is a fake on 127.0.0.1 behind TLS.
class TokenLoginTest : public ClientFromProfileTest {
 protected:
  class Answers : public config::Prompter {
   public:
    std::vector<std::string> asked;
    Result<std::string> PromptBasic(const std::string& m, bool) override { return answer(m, "alice"); }
    Result<std::string> PromptWithDefault(const std::string& m, const std::string&) override {
      return answer(m, "alice");
    }
    Result<std::string> GetSecretFromUser(const std::string& m) override { return answer(m, "pw"); }
    Result<std::string> PromptPassword(const std::string& m) override { return answer(m, "pw"); }

   private:
    Result<std::string> answer(const std::string& m, std::string a) {
      asked.push_back(m);
      return a;
    }
  };

  void SetUp() override {
    ClientFromProfileTest::SetUp();
    sdk::SetNewClient(nullptr);
    authSvc->Route("*", "/auth-duz", [this](const fake::RecordedRequest& r) {
      const std::string presented = r.Header("morvelinclientcredential");
      if (acceptedToken == "*" ? presented.empty() : presented != acceptedToken)
        return fake::Reply::Json(401, R"({"error":"Unauthorized","error_message":"invalid token"})");
      return fake::Reply::Json(200, R"({"auth_creds":"a","duz_creds":")" + loginCreds.DUZAccessCredentials +
                                        R"(","kfm_creds":"k","expiry":)" + std::to_string(loginCreds.Expiry) +
                                        R"(,"token":""})");
    });
    auto p = fake::TestPki::Create();
    ASSERT_TRUE(p);
    pki = *p;
    gw = fake::FakeServer::Start({.tls = true, .pki = &pki});
    ASSERT_TRUE(gw);
    auto client = sdk::getGwHttpClient(gw->BaseUrl());
    savedTls = client->Tls();
    http_ex::TlsConfig tls = savedTls;
    tls.rootsPem += pki.caCertPem;
    client->SetTls(tls);
    profile.GatewayURL = gw->BaseUrl();
    answers = std::make_shared<Answers>();
    SetLoginPrompter(answers);
  }
  void TearDown() override {
    SetLoginPrompter(nullptr);
    if (gw) sdk::getGwHttpClient(gw->BaseUrl())->SetTls(savedTls);
    ClientFromProfileTest::TearDown();
  }

  // The logins the authentication service saw, with the token each carried.
  std::vector<std::string> loginTokens() const {
    std::vector<std::string> out;
    for (const auto& r : authSvc->Requests())
      if (r.path == "/auth-duz") out.push_back(r.Header("morvelinclientcredential"));
    return out;
  }

  std::string acceptedToken;  // "*" accepts any token
  fake::TestPki pki;
  std::unique_ptr<fake::FakeServer> gw;
  http_ex::TlsConfig savedTls;
  std::shared_ptr<Answers> answers;
};

TEST_F(TokenLoginTest, LdapAsksForTheMissingLoginAndPresentsTheProxysToken) {
  acceptedToken = "ldap-tok";
  gw->Route("GET", "/api/ldap-token", fake::Reply::Json(200, R"({"ldap_token":"ldap-tok"})"));
  profile.AccessType = config::kLDAP;
  profile.LdapParams.LdapProxyUrl = gw->BaseUrl();
  auto c = CreateClientFromProfile(&profile, {});
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(answers->asked, (std::vector<std::string>{"Username:", "Password:"}));
  ASSERT_EQ(gw->RequestCount(), 1u);
  EXPECT_EQ(gw->Requests()[0].Header("Proxy-Ldap-User-Authentication"), urlx::Base64StdEncode("alice:pw"));
  EXPECT_EQ(loginTokens(), std::vector<std::string>{"ldap-tok"});
  EXPECT_TRUE(config::IsStaticCredsFileExist(savedPath));
}

TEST_F(TokenLoginTest, KerberosWithAGivenTokenAnswersTheGatewaysChallenge) {
  acceptedToken = "krb-temp";
  fake::Reply challenge = fake::Reply::Json(401, "");
  challenge.headers = {{"WWW-Authenticate", "Negotiate"}};
  gw->Enqueue(challenge);
  gw->Enqueue(fake::Reply::Json(200, "krb-temp"));
  profile.AccessType = config::kKerberos;
  profile.KerberosAuthParams.KerberosToken = "spnego";
  profile.KerberosAuthParams.DisablePAFXFAST = true;
  auto c = CreateClientFromProfile(&profile, {});
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  auto reqs = gw->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].Header("Authorization"), "Negotiate spnego");
  EXPECT_NE(reqs[1].body.find(R"("access_id":"p-key1")"), std::string::npos);
  EXPECT_NE(reqs[1].body.find(R"("disable_pafxfast":true)"), std::string::npos);
  EXPECT_EQ(loginTokens(), std::vector<std::string>{"krb-temp"});
}

TEST_F(TokenLoginTest, GatewayRefusalFailsTheLoginWithTheGatewaysMessage) {
  gw->Route("GET", "/api/ldap-token", fake::Reply::Json(403, "unknown user"));
  profile.AccessType = config::kLDAP;
  profile.LdapParams.LdapProxyUrl = gw->BaseUrl();
  auto c = CreateClientFromProfile(&profile, {});
  ASSERT_FALSE(c.has_value());
  EXPECT_NE(c.error().Message().find("failed to fetch LDAP token. Got Error response from LDAP proxy: unknown user"),
            std::string::npos)
      << c.error().Message();
  EXPECT_TRUE(loginTokens().empty());
  EXPECT_FALSE(config::IsStaticCredsFileExist(savedPath));
}

TEST_F(TokenLoginTest, AzureIdentityIsFoundInTheInstanceMetadataService) {
  acceptedToken = "az-token";
  auto imds = fake::FakeServer::Start();
  ASSERT_TRUE(imds);
  imds->Route("GET", "/metadata/identity/oauth2/token", fake::Reply::Json(200, R"({"access_token":"az-token"})"));
  platform::SetEndpoints(platform::Endpoints{.azureImds = imds->BaseUrl()});
  profile.AccessType = config::kAzureAD;
  profile.AzureADParams.AzureADObjectId = "obj-1";
  auto c = CreateClientFromProfile(&profile, {});
  platform::SetEndpoints(std::nullopt);
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  ASSERT_EQ(imds->RequestCount(), 1u);
  EXPECT_EQ(imds->Requests()[0].query["object_id"], std::vector<std::string>{"obj-1"});
  EXPECT_EQ(loginTokens(), std::vector<std::string>{"az-token"});

  // A cloud identity given with the profile is presented as it is.
  (void)config::RemoveStaticCreds(savedPath);
  acceptedToken = "given-id";
  profile.CloudIdentityToken = "given-id";
  ASSERT_TRUE(CreateClientFromProfile(&profile, {}).has_value());
  EXPECT_EQ(imds->RequestCount(), 1u);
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

TEST_F(TokenLoginTest, OciLooksUpTheGroupsThenPresentsTheSignedGroupRequest) {
  acceptedToken = "*";
  authSvc->Route("POST", "/oci-group-ocids", fake::Reply::Json(200, R"({"group_ocids":["g1"]})"));
  auto ociAuth = fake::FakeServer::Start();
  ASSERT_TRUE(ociAuth);
  ociAuth->Route("POST", "/v1/authentication/authenticateClient",
                 fake::Reply::Json(200, R"({"success":true,"principal":{"tenantId":"t","subjectId":"s"}})"));
  auto key = platform::testing::NewRsaKeyPair();
  const test_env::ScratchDir scratch("mv-oci-profile");
  const std::string& dir = scratch.path();
  std::ofstream(dir + "/key.pem") << key.privatePem;
  std::ofstream(dir + "/config") << "[DEFAULT]\nuser=u\nfingerprint=f\ntenancy=t\nregion=r\nkey_file=" << dir
                                 << "/key.pem\n";
  platform::testing::ScopedEnv file("OCI_CLI_CONFIG_FILE", (dir + "/config").c_str());
  platform::testing::ScopedEnv host("OCI_SDK_AUTH_CLIENT_REGION_URL", ociAuth->BaseUrl().c_str());
  profile.AccessType = config::kOCI;
  profile.OCIAuthParams.OCIAuthType = "apikey";
  auto c = CreateClientFromProfile(&profile, {});
  ASSERT_TRUE(c.has_value()) << c.error().Message();

  auto lookups = authSvc->Requests();
  auto lookup = std::find_if(lookups.begin(), lookups.end(),
                             [](const fake::RecordedRequest& r) { return r.path == "/oci-group-ocids"; });
  ASSERT_NE(lookup, lookups.end());
  EXPECT_NE(lookup->body.find(R"("access_id":"p-key1")"), std::string::npos);
  EXPECT_NE(lookup->body.find("/v1/authentication/authenticateClient"), std::string::npos);
  auto tokens = loginTokens();
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_TRUE(tokens[0].starts_with(R"({"Url":")" + ociAuth->BaseUrl() + "/v1/filterGroupMembership")) << tokens[0];
  EXPECT_NE(tokens[0].find(urlx::Base64StdEncode(R"({"principal":{"tenantId":"t","subjectId":"s"},"groupIds":["g1"]})")),
            std::string::npos);
}

}  // namespace
}  // namespace morvelin::client
