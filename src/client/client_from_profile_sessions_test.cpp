#include "client/client_from_profile_sessions.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/prompt.h"
#include "client/client_from_profile.h"
#include "client/config/login_test_support.h"
#include "client/config/paths.h"
#include "client/config/relay_creds.h"
#include "client/config/settings.h"
#include "client/config/test_home.h"
#include "client/interfaces.h"
#include "client/relay.h"
#include "core/json.h"
#include "core/urlx.h"
#include "fake/auth/fake_auth.h"
#include "fake/fake_server.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "sdk/config/config.h"

namespace morvelin::client {
namespace {

using fake::RecordedRequest;
using fake::Reply;

// Stored profiles logging in for real against the fake authentication
// service, through the SDK client the program uses.
class ProfileLogins : public config::testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    svc = fake::FakeAuthService::Start();
    ASSERT_TRUE(svc);
    sdk::SetNewClient(nullptr);
    config::SetAuthDns(svc->BaseUrl());
    config::SetCertAuthDns(svc->BaseUrl());
    config::SetDuzUrl("http://127.0.0.1:9");
  }
  void TearDown() override {
    cli::SetLineReader(nullptr);
    config::SetAuthDns("");
    config::SetCertAuthDns("");
    config::SetDuzUrl("");
    TempHome::TearDown();
  }

  // Logins answered by the service, the clock queries left out.
  std::vector<std::string> Logins() {
    std::vector<std::string> out;
    for (const auto& r : svc->Server().Requests()) {
      if (r.path != "/time") out.push_back(r.method + " " + r.path);
    }
    return out;
  }

  // The account-service credential the service issued for accessId.
  void ExpectIssuedFor(const config::Credentials& creds, const std::string& accessId) {
    std::string claims = fake::VerifiedJwtPayload(svc->SigningKey(), creds.DUZAccessCredentials);
    EXPECT_NE(claims.find(R"("access_id":")" + accessId + "\""), std::string::npos) << claims;
  }

  std::unique_ptr<fake::FakeAuthService> svc;
};

// An access key: the base64 of a P-256 seed; the service knows its public key.
std::string NewAccessKey(fake::FakeAuthService& svc, const std::string& accessId) {
  std::string seed(32, '\0');
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<char>(i * 7 + 3);
  const auto* ecdsa = crypto_ex::SharedCryptoAdapter().Ecdsa();
  auto key = ecdsa->RestoreKeyFromSeed(std::vector<uint8_t>(seed.begin(), seed.end()), crypto_ex::Curve::P256);
  EXPECT_TRUE(key);
  svc.AddApiKeyAccess(accessId, *ecdsa->ConvertPublicKeyToPEM(key->Public()));
  return urlx::Base64StdEncode(seed);
}

TEST_F(ProfileLogins, StoredProfilesLogInOnceAndReuseTheirCredentials) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  svc->AddCertAccess("p-cert1", pki->serverCertPem);
  const std::string accessKey = NewAccessKey(*svc, "p-key1");

  struct Case {
    std::string name, accessId, login;
    std::function<Result<void>()> write;
  };
  const std::vector<Case> cases = {
      {"keys", "p-key1", "GET /auth-duz",
       [&] { return config::UpdateClientProfileWithApiKey(nullptr, "", "keys", "p-key1", accessKey); }},
      {"certs", "p-cert1", "POST /auth-duz",
       [&] {
         return config::UpdateClientProfileWithCert(nullptr, "", "certs", "p-cert1", "",
                                                    urlx::Base64StdEncode(pki->serverCertPem), "",
                                                    urlx::Base64StdEncode(pki->serverKeyPem));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc->Server().ClearRequests();
    ASSERT_TRUE(c.write());
    auto profile = config::GetClientProfile(c.name);
    ASSERT_TRUE(profile) << profile.error().Message();

    auto client = CreateClientFromProfile(&*profile, {});
    ASSERT_TRUE(client) << client.error().Message();
    auto creds = GetSystemAccessCredsFromClient(**client);
    ASSERT_TRUE(creds) << creds.error().Message();
    ExpectIssuedFor(*creds, c.accessId);
    ASSERT_FALSE(Logins().empty());
    EXPECT_EQ(Logins().back(), c.login);

    // The saved credentials serve the next run without a login.
    const std::string saved = config::GetTmpCredsFilePath() + c.name + "-" + c.accessId;
    EXPECT_EQ(Mode(saved), 0600u);
    const int logins = svc->LoginCount();
    auto again = CreateClientFromProfile(&*profile, {});
    ASSERT_TRUE(again) << again.error().Message();
    auto reused = GetSystemAccessCredsFromClient(**again);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->DUZAccessCredentials, creds->DUZAccessCredentials);
    EXPECT_EQ(svc->LoginCount(), logins);
  }
}

TEST_F(ProfileLogins, UniversalIdentityPresentsItsTokenAndKeepsNoFile) {
  const std::string token = "u-" + urlx::Base64StdEncode(std::string("\x01\x00", 2) + "seed.uid7");
  svc->AddToken("p-uid7", token);
  auto profile = config::GetClientUidProfile(token);
  ASSERT_TRUE(profile) << profile.error().Message();

  for (int run = 1; run <= 2; ++run) {
    auto client = CreateClientFromProfile(&*profile, {});
    ASSERT_TRUE(client) << client.error().Message();
    auto creds = GetSystemAccessCredsFromClient(**client);
    ASSERT_TRUE(creds) << creds.error().Message();
    ExpectIssuedFor(*creds, "p-uid7");
    EXPECT_EQ(svc->LoginCount(), run);  // nothing kept: every run logs in
  }
  auto reqs = svc->Server().Requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().Header("morvelinclientcredential"), token);
  EXPECT_TRUE(config::ListDir(config::GetTmpCredsFilePath()).value_or(std::vector<std::string>{}).empty());
}

TEST_F(ProfileLogins, EmailPasswordSessionWithMailedPasscodeThenServesTheProfile) {
  // The service demands a second factor: without a one-time password the
  // login answers with the factor's kind and no credentials.
  svc->Server().Route("POST", "/auth-duz", [this](const RecordedRequest& r) {
    if (r.Header("morvelinclientotp").empty()) {
      return Reply::Json(200, R"({"required_mfa":"email","expiry":0})");
    }
    if (r.Header("morvelinclientotp") != "246810" || r.Header("morvelinclientcredential") != "s3cret-Dv6Hp3Zm8R") {
      return Reply::Json(401, R"({"error":"Unauthorized","message":"wrong passcode"})");
    }
    const int64_t exp = svc->Now() + 3600;
    const std::string duz = fake::MakeSignedJwt(
        svc->SigningKey(), R"({"access_id":"me@corp.io","attaches":"{\"status\":\"Enabled\"}","exp":)" +
                               std::to_string(exp) + "}");
    return Reply::Json(200, R"({"auth_creds":"a","duz_creds":")" + duz + R"(","kfm_creds":"k","expiry":)" +
                                std::to_string(exp) + R"(,"token":"t-session"})");
  });
  svc->AddEmailPass("me@corp.io", "s3cret-Dv6Hp3Zm8R");
  ASSERT_TRUE(config::UpdateClientProfileWithEmailPassword(nullptr, "", "me", "me@corp.io", "acc-1"));
  auto profile = config::GetClientProfile("me");
  ASSERT_TRUE(profile) << profile.error().Message();
  ASSERT_TRUE(profile->AccessPass.empty());

  std::istringstream answers("246810\n");
  std::ostringstream shown;
  cli::SetLineReader(cli::NewStreamLineReader(answers, shown));
  config::ConsolePrompter prompter;
  auto session = GetEmailPasswordSession(*profile, "s3cret-Dv6Hp3Zm8R", "", prompter);
  ASSERT_TRUE(session) << session.error().Message();
  EXPECT_EQ(session->Token, "t-session");
  EXPECT_NE(shown.str().find("OTP Code:"), std::string::npos);
  EXPECT_EQ(Logins(), (std::vector<std::string>{"POST /auth-duz", "POST /auth-email-otp", "POST /auth-duz"}));
  auto mailed = svc->Server().Requests();
  for (const auto& r : mailed) {
    if (r.path == "/auth-email-otp") { EXPECT_EQ(r.Header("morvelinclientcredential"), "s3cret-Dv6Hp3Zm8R"); }
  }

  ASSERT_TRUE(config::SaveEmailPasswordSession(*profile, &*session));
  const std::string sessionFile = config::GetEmailPasswordSessionPath("me");
  EXPECT_EQ(Mode(sessionFile), 0600u);
  EXPECT_EQ(Read(sessionFile).find("s3cret-Dv6Hp3Zm8R"), std::string::npos);

  // The stored profile (no password in it) now turns into a client on the
  // session alone.
  svc->Server().ClearRequests();
  auto stored = config::GetClientProfile("me");
  ASSERT_TRUE(stored);
  auto client = CreateClientFromProfile(&*stored, {});
  ASSERT_TRUE(client) << client.error().Message();
  auto creds = GetSystemAccessCredsFromClient(**client);
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(creds->Token, "t-session");
  EXPECT_TRUE(Logins().empty());
}

TEST_F(ProfileLogins, SessionLoginFailures) {
  svc->AddEmailPass("me@corp.io", "s3cret-Dv6Hp3Zm8R");
  ASSERT_TRUE(config::UpdateClientProfileWithEmailPassword(nullptr, "", "me", "me@corp.io", ""));
  std::istringstream none;
  std::ostringstream shown;
  cli::SetLineReader(cli::NewStreamLineReader(none, shown));
  config::ConsolePrompter prompter;

  auto profile = config::GetClientProfile("me");
  ASSERT_TRUE(profile);
  auto wrong = GetEmailPasswordSession(*profile, "guess", "", prompter);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().Message().find("wrong email or password"), std::string::npos) << wrong.error().Message();

  svc->Server().Route("POST", "/auth-duz", Reply::Json(200, R"({"need_mfa_app_first_config":true,"expiry":0})"));
  auto setup = GetEmailPasswordSession(*profile, "s3cret-Dv6Hp3Zm8R", "", prompter);
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error().Message(),
            "please complete the multi-factor authentication (MFA) setup from the console before using the CLI");

  EXPECT_EQ(config::SaveEmailPasswordSession(*profile, nullptr).error().Message(),
            "failed to log in with profile \"me\"");
  EXPECT_FALSE(config::PathExists(config::GetEmailPasswordSessionPath("me")));
}

// The command's own profile, as the runner hands it to the relay.
class ProfileBase : public Clienter {
 public:
  explicit ProfileBase(config::ClientProfile p) : profile_(std::move(p)) {}
  Result<std::shared_ptr<sdk::AdminClient>> Client(bool, std::vector<sdk::ClientOption> opts) override {
    return CreateClientFromProfile(&profile_, opts);
  }
  std::string ClientProfileName() const override { return profile_.ProfileName; }
  Result<std::string> GetSecretCacheKey(sdk::Client*) override { return std::string(); }
  bool IsToken() const override { return false; }

 private:
  config::ClientProfile profile_;
};

TEST_F(ProfileLogins, RelayedCommandFallsBackToADirectLoginWhenTheGatewayGivesNoToken) {
  InstallClientFromProfile();
  InstallPlatformFetchers();
  auto duz = fake::FakeServer::Start();
  duz->Route("GET", "/status", Reply::Json(200, R"({"auth_dns":")" + svc->BaseUrl() + R"("})"));
  setenv("MORVELIN_CLI_NON_INTERACTIVE", "true", 1);
  setenv("MORVELIN_URL", duz->BaseUrl().c_str(), 1);
  auto gateway = fake::FakeServer::Start();
  gateway->Route("POST", "/api/v1", Reply::Json(200, R"({"status":"failure","response":"gateway is down"})"));

  const std::string accessKey = NewAccessKey(*svc, "p-key1");
  ASSERT_TRUE(config::UpdateClientProfileWithApiKey(nullptr, "", "ops", "p-key1", accessKey));
  auto profile = config::GetClientProfile("ops");
  ASSERT_TRUE(profile);
  ProfileBase base(*profile);

  const std::string url = gateway->BaseUrl() + "/api/v1";
  // Without the command's profile the gateway's refusal is the answer.
  auto refused = GetCurlToken(url, "ops");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message().rfind("Failed to get token from Gateway at " + url + ", Received error: ", 0),
            0u)
      << refused.error().Message();
  EXPECT_EQ(svc->LoginCount(), 0);

  auto token = GetCurlToken(url, "ops", &base);
  ASSERT_TRUE(token) << token.error().Message();
  // Issued by the authentication service: "t-" and 32 hexadecimal digits.
  EXPECT_TRUE(token->starts_with("t-") && token->size() == 34) << *token;
  EXPECT_EQ(gateway->RequestCount(), 2u);
  EXPECT_EQ(Logins().back(), "GET /auth-duz");

  // A profile name that is a token goes out as it is, with no request.
  EXPECT_EQ(GetCurlToken(url, "t-abc", &base).value_or(""), "t-abc");
  EXPECT_EQ(gateway->RequestCount(), 2u);

  // No authentication service known and none to be found (no settings
  // file): the direct login gives no token rather than an error of its own.
  config::SetAuthDns("");
  unsetenv("MORVELIN_CLI_NON_INTERACTIVE");
  auto none = GetTokenforCURL(base);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_EQ(*none, "");
}

TEST_F(ProfileLogins, BrowserLoginsOfARelayedCommandRunHereNotOnTheGateway) {
  // The identity side of a SAML login: the pushed request, the code
  // exchange, and the temporary token's credentials.
  auto& s = svc->Server();
  s.Route("POST", "/auth/par", Reply::Json(201, R"({"request_uri":"urn:req:1","expires_in":60})"));
  s.Route("POST", "/exchange-auth-code", Reply::Json(200, R"({"token":"t-saml","expires_at":1900000000})"));
  const int64_t exp = svc->Now() + 3600;
  const std::string duz = fake::MakeSignedJwt(
      svc->SigningKey(),
      R"({"access_id":"p-saml1","attaches":"{\"status\":\"Enabled\"}","exp":)" + std::to_string(exp) + "}");
  s.Route("GET", "/get-tmp-creds",
          Reply::Json(200, R"({"auth_creds":"a","duz_creds":")" + duz + R"(","kfm_creds":"k","expiry":)" +
                               std::to_string(exp) + R"(,"token":"t-saml"})"));
  int callbackStatus = 200;  // the page the browser is shown
  config::testing::ScriptedBrowser browser([&](const std::string&) {
    auth::PARRequest par;
    for (const auto& r : s.Requests()) {
      if (r.path == "/auth/par") { EXPECT_TRUE(json::Unmarshal(r.body, par)); }
    }
    auto res = config::testing::Send("POST", par.RedirectURI,
                                     {{"Content-Type", "application/x-www-form-urlencoded"}},
                                     "auth_code=good&state=" + urlx::QueryEscape(par.State));
    EXPECT_EQ(res.status, callbackStatus);
  });
  auto gateway = fake::FakeServer::Start();
  // An automated run that was never installed: the addresses stay as set.
  setenv("MORVELIN_CLI_NON_INTERACTIVE", "true", 1);

  config::ClientProfile profile;
  profile.ProfileName = "sso";
  profile.AccessId = "p-saml1";
  profile.AccessType = config::kSAML;
  auto creds = GetCredsfromCURL(gateway->BaseUrl() + "/api/v1", profile, true);
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(creds->Token, "t-saml");
  ExpectIssuedFor(*creds, "p-saml1");
  EXPECT_EQ(browser.links.size(), 1u);
  EXPECT_EQ(gateway->RequestCount(), 0u);

  // A failed browser login is reported as the local login's failure.
  s.Route("POST", "/exchange-auth-code", Reply::Json(400, R"({"error":"invalid_grant","message":"bad code"})"));
  callbackStatus = 400;
  auto refused = GetCredsfromCURL(gateway->BaseUrl() + "/api/v1", profile, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message().rfind("Unauthorized via local creds: ", 0), 0u) << refused.error().Message();
  EXPECT_EQ(gateway->RequestCount(), 0u);
}

}  // namespace
}  // namespace morvelin::client
