#include "client/config/relay_login.h"

#include <gtest/gtest.h>

#include "client/config/paths.h"
#include "client/config/test_home.h"
#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"

namespace morvelin::config {
namespace {

using testing::TempHome;
using Params = std::map<std::string, std::string>;

class ScriptedPrompter : public Prompter {
 public:
  explicit ScriptedPrompter(Result<std::string> answer) : answer_(std::move(answer)) {}
  Result<std::string> PromptBasic(const std::string& message, bool required) override {
    asked.push_back(message + (required ? " (required)" : ""));
    return answer_;
  }
  Result<std::string> PromptWithDefault(const std::string&, const std::string&) override {
    return Fail("no");
  }
  Result<std::string> GetSecretFromUser(const std::string&) override { return Fail("no"); }
  Result<std::string> PromptPassword(const std::string&) override { return Fail("no"); }
  std::vector<std::string> asked;

 private:
  Result<std::string> answer_;
};

class RelayLoginTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    saved_ = SetRelayIdentitySources({});
    gw_ = fake::FakeServer::Start();
    ASSERT_NE(gw_, nullptr);
  }
  void TearDown() override {
    SetRelayIdentitySources(saved_);
    gw_.reset();
    TempHome::TearDown();
  }
  static ClientProfile Profile(const std::string& type) {
    ClientProfile p;
    p.ProfileName = "prof";
    p.AccessType = AccessType(type);
    p.AccessId = "p-1";
    return p;
  }
  // An account-service credential of an enabled account (the only kind
  // that is saved).
  static std::string EnabledDuzCreds() {
    return "h." + urlx::Base64RawURLEncode(R"({"attaches":"{\"status\":\"Enabled\"}"})") + ".s";
  }
  std::string RelayURL() const { return gw_->BaseUrl() + "/api/v1"; }

  RelayIdentitySources saved_;
  std::unique_ptr<fake::FakeServer> gw_;
};

TEST_F(RelayLoginTest, AccessParametersByAccessType) {
  struct Case {
    std::string type;
    std::function<void(ClientProfile&)> fill;
    Params want;
  };
  const std::vector<Case> cases = {
      {"access_key",
       [](ClientProfile& p) { p.AccessKey = "key"; },
       {{"access-type", "access_key"}, {"access-id", "p-1"}, {"access-key", "key"}}},
      {"password",
       [](ClientProfile& p) {
         p.AccessEmail = "me@x.io";
         p.AccessPass = "pw";
         p.AccountId = "acc-1";
       },
       {{"access-type", "password"},
        {"admin-email", "me@x.io"},
        {"admin-password", "pw"},
        {"account-id", "acc-1"}}},
      {"password",
       [](ClientProfile& p) {
         p.AccessEmail = "me@x.io";
         p.AccessPass = "pw";
       },
       {{"access-type", "password"}, {"admin-email", "me@x.io"}, {"admin-password", "pw"}}},
      {"aws_iam",
       [](ClientProfile& p) { p.CloudIdentityToken = "aws-id"; },
       {{"access-type", "aws_iam"}, {"access-id", "p-1"}, {"cloud-id", "aws-id"}}},
      {"gcp",
       [](ClientProfile& p) {
         p.CloudIdentityToken = "gcp-id";
         p.GCPParams.GCPAudience = "aud";
       },
       {{"access-type", "gcp"}, {"access-id", "p-1"}, {"cloud-id", "gcp-id"}, {"gcp-audience", "aud"}}},
      {"jwt",
       [](ClientProfile& p) { p.JWTParams.JWT = "eyJ"; },
       {{"access-type", "jwt"}, {"access-id", "p-1"}, {"jwt", "eyJ"}}},
      {"k8s",
       [](ClientProfile& p) {
         p.K8SServiceAccountToken = "sa-token";
         p.K8SAuthParams.K8SAuthConfigName = "k8s-conf";
       },
       {{"access-type", "k8s"},
        {"access-id", "p-1"},
        {"k8s-auth-config-name", "k8s-conf"},
        {"k8s-service-account-token", urlx::Base64StdEncode("sa-token")}}},
      {"cert",
       [](ClientProfile& p) {
         p.CertAuthParams.Cert = "CERT";
         p.CertAuthParams.Key = "KEY";
         p.CertAuthParams.SignedCertChallengeB64 = "c2ln";
         p.CertAuthParams.CertChallengeB64 = "Y2g=";
       },
       {{"access-type", "cert"},
        {"access-id", "p-1"},
        {"cert-data", urlx::Base64StdEncode("CERT")},
        {"key-data", urlx::Base64StdEncode("KEY")},
        {"signed-cert-challenge", "c2ln"},
        {"cert-challenge", "Y2g="}}},
      {"ldap",
       [](ClientProfile& p) {
         p.LdapParams.Username = "u";
         p.LdapParams.Password = "pw";
       },
       {{"access-type", "ldap"}, {"access-id", "p-1"}, {"username", "u"}, {"password", "pw"}}},
      {"kerberos",
       [](ClientProfile& p) {
         p.KerberosAuthParams.Krb5ConfData = "[libdefaults]";
         p.KerberosAuthParams.KeytabData = "a2V5dGFi";
       },
       {{"access-type", "kerberos"},
        {"access-id", "p-1"},
        {"krb5conf-file-data", "[libdefaults]"},
        {"keytab-file-data", "a2V5dGFi"}}},
      {"universal_identity",
       [](ClientProfile& p) { p.UniversalIdentityParams.UIDInitToken = "u-tok"; },
       {{"access-type", "universal_identity"}, {"access-id", "p-1"}, {"uid_token", "u-tok"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ClientProfile p = Profile(c.type);
    c.fill(p);
    auto got = buildCurlAccessParams(p);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST_F(RelayLoginTest, TypesThatCannotBeRelayed) {
  for (std::string type : {"oidc", "saml"}) {
    ClientProfile p = Profile(type);
    EXPECT_EQ(buildCurlAccessParams(p).error().Message(),
              "access type: " + type + ", is not supported in remote mode");
  }
  for (std::string type : {"oci", "huawei", "static_creds", "nonsense"}) {
    ClientProfile p = Profile(type);
    EXPECT_EQ(buildCurlAccessParams(p).error().Message(), "invalid type " + type);
  }
  ClientProfile session = Profile("password");
  session.AccessEmail = "me@x.io";
  auto expired = buildCurlAccessParams(session);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().Message(), "prof: session expired, please run 'morvelin configure' again");
  EXPECT_TRUE(Is(expired.error(), ErrSessionExpired()));
}

TEST_F(RelayLoginTest, MissingIdentitiesAreFetchedAndKeptInTheProfile) {
  std::vector<std::string> calls;
  RelayIdentitySources fakes;
  fakes.awsIam = [&]() -> Result<std::string> {
    calls.push_back("aws");
    return std::string("aws-signed-request");
  };
  fakes.azureAD = [&](const std::string& cloud) -> Result<std::string> {
    calls.push_back("azure:" + cloud);
    return std::string("azure-jwt");
  };
  fakes.gcp = [&](const std::string& audience) -> Result<std::string> {
    calls.push_back("gcp:" + audience);
    return std::string("gcp-jwt");
  };
  fakes.aliCloud = [&]() -> Result<std::string> { return Fail("AliCloud credentials not found"); };
  SetRelayIdentitySources(fakes);

  ClientProfile aws = Profile("aws_iam");
  auto params = buildCurlAccessParams(aws);
  ASSERT_TRUE(params);
  EXPECT_EQ(aws.CloudIdentityToken, urlx::Base64StdEncode("aws-signed-request"));
  EXPECT_EQ(params->at("cloud-id"), aws.CloudIdentityToken);
  ASSERT_TRUE(buildCurlAccessParams(aws));  // held now: not fetched again

  ClientProfile azure = Profile("azure_ad");
  azure.AzureADParams.AzureCloud = "AzureUSGovernment";
  azure.AzureADParams.AzureADObjectId = "obj-1";
  ASSERT_TRUE(buildCurlAccessParams(azure));
  EXPECT_EQ(azure.CloudIdentityToken, urlx::Base64StdEncode("azure-jwt"));

  ClientProfile gcp = Profile("gcp");
  auto gcpParams = buildCurlAccessParams(gcp);
  ASSERT_TRUE(gcpParams);
  EXPECT_EQ(gcpParams->at("gcp-audience"), "");
  EXPECT_EQ(gcp.CloudIdentityToken, urlx::Base64StdEncode("gcp-jwt"));
  EXPECT_EQ(calls, (std::vector<std::string>{"aws", "azure:AzureUSGovernment", "gcp:morvelin.io"}));

  ClientProfile ali = Profile("alicloud");
  EXPECT_EQ(buildCurlAccessParams(ali).error().Message(), "AliCloud credentials not found");
  EXPECT_EQ(ali.CloudIdentityToken, "");

  std::string tokenFile = home_ + "/sa-token";
  Write(tokenFile, "  eyJ.sa.token\n");
  ClientProfile k8s = Profile("k8s");
  k8s.K8SAuthParams.K8SAuthTokenPath = tokenFile;
  auto k8sParams = buildCurlAccessParams(k8s);
  ASSERT_TRUE(k8sParams) << k8sParams.error().Message();
  EXPECT_EQ(k8s.K8SServiceAccountToken, "eyJ.sa.token");
  EXPECT_EQ(k8sParams->at("k8s-service-account-token"), urlx::Base64StdEncode("eyJ.sa.token"));
  ClientProfile noFile = Profile("k8s");
  noFile.K8SAuthParams.K8SAuthTokenPath = home_ + "/missing";
  EXPECT_EQ(buildCurlAccessParams(noFile).error().Message(),
            "open " + home_ + "/missing: no such file or directory");
}

TEST_F(RelayLoginTest, RelayedLoginRequestAndDebugCredentials) {
  Credentials first;
  first.AuthAccessCredentials = "a";
  first.DUZAccessCredentials = "d";
  first.Expiry = 1900000000;
  first.Token = "t-1";
  std::string firstJson = *json::Marshal(first);
  std::string reply = R"({"status":"success","command":"auth","response":["Login succeeded",)" +
                      json::QuoteString("Creds " + firstJson + " trailing") + "," +
                      json::QuoteString(R"(Creds {"token":"t-other","expiry":1})") + R"(],"token":"t-1"})";
  gw_->Route("POST", "/api/v1", fake::Reply::Json(200, reply));

  ClientProfile p = Profile("access_key");
  p.AccessKey = "key";
  auto got = GetCredsfromCURLWithProfile(RelayURL(), p, true, "");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->token, "t-1");
  ASSERT_TRUE(got->creds.has_value());
  EXPECT_EQ(*got->creds, first);

  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body,
            R"({"access-id":"p-1","access-key":"key","access-type":"access_key","cmd":"auth","debug":"true",)"
            R"("otp":"","proxy":"1"})");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].Header("Morvelinclienttype"), "cli");
  EXPECT_EQ(reqs[0].Header("Connection"), "close");
  EXPECT_TRUE(reqs[0].HasHeader("X-Forwarded-For"));
  EXPECT_EQ(reqs[0].Header("X-Forwarded-For"), getIP());
}

TEST_F(RelayLoginTest, RelayReplies) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    bool debug;
    std::string error;  // "" for success
    std::string token;
    bool hasCreds;
    std::string mfa;
  };
  const std::vector<Case> cases = {
      {"failure", 200, R"({"status":"failure","response":"access denied"})", true, "access denied"},
      {"failure with a record", 200, R"({"status":"failure","response":{"code":7,"why":"no"}})", true,
       "map[code:7 why:no]"},
      {"second factor wins over failure", 200, R"({"status":"failure","required_mfa":"email","token":"t-x"})",
       true, "", "", true, "email"},
      {"no debug, no credentials", 200, R"({"status":"success","response":["Creds {}"],"token":"t-2"})",
       false, "", "t-2", false},
      {"plain response", 200, R"({"status":"success","response":"ok","token":"t-3"})", true, "", "t-3",
       false},
      {"error status, readable body", 500, R"({"status":"success","token":"t-4"})", true, "", "t-4", false},
      // Only "success" with a token is a login.
      {"error status", 200, R"({"status":"error","response":"no such access id","token":"t-e"})", true,
       R"(the relayed login failed: the gateway answered the status "error": no such access id)"},
      {"no status", 200, R"({"token":"t-n"})", true, R"(the relayed login failed: the gateway answered the status "")"},
      {"unknown status, a long response", 200,
       R"({"status":"pending\u001b[2J","response":")" + std::string(2000, 'w') + R"("})", false,
       R"(the relayed login failed: the gateway answered the status "pending\x1b[2J": )" + std::string(1024, 'w') +
           "... (2000 bytes)"},
      {"empty token", 200, R"({"status":"success","response":["Login succeeded"],"token":""})", false,
       "the relayed login's reply holds no token"},
      {"null token", 200, R"({"status":"success","token":null})", false, "the relayed login's reply holds no token"},
      {"no token", 200, R"({"status":"success","response":["Login succeeded"]})", false,
       "the relayed login's reply holds no token"},
      {"token with a control byte", 200, R"({"status":"success","token":"t-a\nb"})", false,
       "the relayed login's reply holds no token: the one it holds has control bytes"},
      {"proxy error page", 502, "<html>bad gateway</html>", true,
       "failed to parse curl response: invalid character '<' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gw_->Enqueue(fake::Reply::Json(c.status, c.body));
    ClientProfile p = Profile("jwt");
    auto got = GetCredsfromCURLWithProfile(RelayURL(), p, c.debug, "");
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->token, c.token);
    EXPECT_EQ(got->creds.has_value(), c.hasCreds);
    if (c.hasCreds) {
      Credentials want;
      want.RequiredMFA = types::MFAType(c.mfa);
      EXPECT_EQ(*got->creds, want);
    }
  }
}

TEST_F(RelayLoginTest, DebugLinesWithoutCredentialsStillGiveTheToken) {
  gw_->Enqueue(
      fake::Reply::Json(200, R"({"status":"success","response":["Login succeeded"],"token":"t-5"})"));
  ClientProfile p = Profile("jwt");
  auto got = GetCredsfromCURLWithProfile(RelayURL(), p, true, "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "failed to decode creds: Creds not found");
  const auto* token = As<CurlLoginToken>(got.error());
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->token, "t-5");
}

TEST_F(RelayLoginTest, OneTimePasswordIsAskedAndSent) {
  gw_->Route("POST", "/api/v1", fake::Reply::Json(200, R"({"status":"success","token":"t-otp"})"));
  ClientProfile p = Profile("password");
  p.AccessEmail = "me@x.io";
  p.AccessPass = "pw";
  ScriptedPrompter prompter(std::string("123456"));
  auto got = GetCredsfromCURLWithMFA(RelayURL(), p, false, prompter);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->token, "t-otp");
  EXPECT_EQ(prompter.asked, std::vector<std::string>{"OTP Code: (required)"});
  ASSERT_EQ(gw_->RequestCount(), 1u);
  EXPECT_NE(gw_->Requests()[0].body.find(R"("otp":"123456")"), std::string::npos);

  ScriptedPrompter broken(Fail("EOF"));
  EXPECT_EQ(GetCredsfromCURLWithMFA(RelayURL(), p, false, broken).error().Message(),
            "failed to get OTP code: EOF");
  EXPECT_EQ(gw_->RequestCount(), 1u);
}

TEST_F(RelayLoginTest, RequestFailures) {
  EXPECT_EQ(SendCURLRequest("POST", "::bad", "{}").error().Message(),
            "failed to create a request. error: parse \"::bad\": missing protocol scheme");
  std::string closed = gw_->BaseUrl();
  gw_->Stop();
  auto refused = SendCURLRequest("POST", closed, "{}");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with(
      "failed to send a request to the gateway. error: Post \"" + closed + "\": "))
      << refused.error().Message();
  ClientProfile p = Profile("jwt");
  auto login = GetCredsfromCURLWithProfile(closed, p, true, "");
  ASSERT_FALSE(login);
  EXPECT_TRUE(login.error().Message().starts_with("failed to send curl request: failed to send a request"));
}

TEST_F(RelayLoginTest, CachedRelayLoginKeepsTheGatewaysCredentials) {
  ASSERT_TRUE(UpdateClientProfileWithApiKey(nullptr, "", "ci", "p-ci", "key"));
  Credentials issued;
  issued.DUZAccessCredentials = EnabledDuzCreds();
  issued.Expiry = NowUnix() + 3600;
  issued.Token = "t-relay";
  gw_->Route("POST", "/api/v1",
             fake::Reply::Json(200, R"({"status":"success","response":[)" +
                                        json::QuoteString("Creds " + *json::Marshal(issued)) +
                                        R"(],"token":"t-relay"})"));
  auto first = GetCredsfromCURLWithTmpCache(RelayURL(), "ci", true, GatewayRelayLogin());
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->token, "t-relay");
  EXPECT_EQ(LoadStaticCredsFromFile(GetTmpCredsFilePath() + "ci-p-ci")->Token, "t-relay");
  auto second = GetCredsfromCURLWithTmpCache(RelayURL(), "ci", true, GatewayRelayLogin());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->token, "t-relay");
  EXPECT_EQ(gw_->RequestCount(), 1u);
}

}  // namespace
}  // namespace morvelin::config
