#include "targets/service_checks.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

std::string messageOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ServiceChecks, F5UrlsNormaliseToOneBaseUrl) {
  const std::string want = "https://bigip.example:8443";
  for (const char* in : {"bigip.example:8443", "https://bigip.example:8443", " https://bigip.example:8443/ ",
                         "bigip.example:8443/mgmt", "https://bigip.example:8443/mgmt/tm/",
                         "https://bigip.example:8443/mgmt/tm?x=1#f"}) {
    auto n = normalizeF5URL(in);
    ASSERT_TRUE(n) << in << ": " << n.error().Message();
    EXPECT_EQ(*n, want) << in;
  }
  EXPECT_EQ(normalizeF5URL("http://bigip.example/base/mgmt").value_or(""), "http://bigip.example/base");
  struct Case {
    const char* url;
    const char* err;
  } refused[] = {
      {"   ", "missing required parameters - url"},
      {"ftp://bigip.example", "invalid f5-big-ip url scheme"},
      {"https://", "invalid f5-big-ip url"},
  };
  for (const auto& c : refused) {
    auto r = normalizeF5URL(c.url);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().Message(), c.err) << c.url;
  }
}

TEST(ServiceChecks, F5RecordNeedsEveryFieldAndKeepsItsUrl) {
  types::F5BigIpTargetDetails d{"bigip.example/mgmt", "admin", "pw"};
  EXPECT_EQ(messageOf(F5BigIpTargetValidateParams(&d)), "");
  EXPECT_EQ(d.Url, "bigip.example/mgmt");
  d.Username = "  ";
  EXPECT_EQ(messageOf(F5BigIpTargetValidateParams(&d)), "missing required parameters - username");
  EXPECT_EQ(messageOf(F5BigIpTargetValidateParams(nullptr)), "empty f5-big-ip target");
}

TEST(ServiceChecks, PingRefusesInternalAddressesAndFillsThePorts) {
  types::PingTargetDetails d{"https://8.8.8.8", "admin", "pw", "", ""};
  ASSERT_EQ(messageOf(ping::ValidateTargetParams(&d)), "");
  EXPECT_EQ(d.AdministrativePort, "9999");
  EXPECT_EQ(d.AuthorizationPort, "9031");
  for (const char* url : {"https://127.0.0.1", "https://10.0.0.5:9999", "https://[::1]", "https://localhost"}) {
    types::PingTargetDetails p{url, "admin", "pw", "", ""};
    EXPECT_EQ(messageOf(ping::ValidateTargetParams(&p)), "invalid PingFederate URL") << url;
  }
  types::PingTargetDetails bad{"https://8.8.8.8", "admin", "pw", "abc", ""};
  EXPECT_EQ(messageOf(ping::ValidateTargetParams(&bad)), "invalid administrative port, must be integer");
  bad.AdministrativePort = "-1";
  bad.AuthorizationPort = "x";
  EXPECT_EQ(messageOf(ping::ValidateTargetParams(&bad)), "invalid authorization port, must be integer");
}

// The records each row's check refuses, with the message; the gateway's
// producers dispatch the same checks.
TEST(ServiceChecks, TheRowsRefuseIncompleteRecords) {
  struct Case {
    const char* type;
    std::function<void(Details&)> fill;
    const char* err;
  } cases[] = {
      {"artifactory", [](Details& d) { d.ArtifactoryTargetDetails.emplace().ArtifactoryBaseURL = "https://a/artifactory"; },
       "Invalid Artifactory Target Details"},
      {"chef", [](Details& d) { d.ChefTargetDetails.emplace().ChefServerHostName = "h"; }, "Invalid Chef Target Details"},
      {"github", [](Details& d) { d.GithubTargetDetails.emplace().GithubAppPrivateKey = "k"; },
       "some of github target details (app id/key) are missing"},
      {"gitlab", [](Details& d) { d.GitlabTargetDetails.emplace().GitlabURL = "https://gitlab.example/"; },
       "gitlab target token must be non-empty"},
      {"gitlab", [](Details& d) { d.GitlabTargetDetails.emplace().GitlabAccessToken = "t"; },
       "invalid gitlab url: parse \"\": invalid URI for request"},
      {"rabbitmq", [](Details& d) { d.RabbitMQTargetDetails.emplace().RabbitmqServerURI = "http://r:15672"; },
       "Missing required parameters - server user"},
      {"venafi", [](Details& d) { d.VenafiTargetDetails.emplace().VenafiUseTPP = true; },
       "when using TPP Access Token must be set"},
      {"venafi", [](Details& d) { d.VenafiTargetDetails.emplace().VenafiApiKey = "k"; }, "missing zone"},
      {"okta", [](Details& d) { d.OktaTargetDetails.emplace().OktaApiToken = "t"; },
       "missing required parameter - okta url"},
      {"keycloak", [](Details& d) { d.KeycloakTargetDetails.emplace() = {"https://k", "r", "c", " "}; },
       "missing required parameter - client secret"},
      {"cloudflare", [](Details& d) { d.CloudflareTargetDetails.emplace().AccountID = "a"; },
       "missing required parameter - api token"},
      {"ping", [](Details& d) { d.PingTargetDetails.emplace(); }, "missing required parameter - ping url"},
      {"f5-big-ip", [](Details& d) { d.F5BigIpTargetDetails.emplace() = {"https://b", "u", ""}; },
       "missing required parameters - password"},
      {"salesforce", [](Details& d) { d.SalesforceTargetDetails.emplace().AuthFlow = "jwt"; },
       "unsupported auth flow type jwt"},
  };
  for (const auto& c : cases) {
    Details d;
    c.fill(d);
    EXPECT_EQ(messageOf(ValidateTargetRequiredParams(c.type, &d)), c.err) << c.type;
  }
}

TEST(ServiceChecks, GithubGetsThePublicBaseUrlAndVenafiItsClientId) {
  Details d;
  d.GithubTargetDetails.emplace() = {7, "key", ""};
  ASSERT_TRUE(ValidateTargetRequiredParams("github", &d));
  EXPECT_EQ(d.GithubTargetDetails->GithubBaseURL, "https://api.github.com/");
  types::VenafiTargetDetails v;
  v.VenafiUseTPP = true;
  v.VenafiAccessToken = v.VenafiRefreshToken = v.VenafiBaseURL = v.VenafiZone = "x";
  ASSERT_TRUE(VenafiValidateParams(&v));
  EXPECT_EQ(v.VenafiTPPClientID, "morvelin");
}

TEST(ServiceChecks, SalesforceKeysAndCertificates) {
  auto rsa = pki_testing::NewRsaKey(2048);
  auto ec = pki_testing::NewEcKey();
  auto ca4096 = pki_testing::MakeCert(pki_testing::NewRsaKey(4096), {.ca = true});
  auto ca2048 = pki_testing::MakeCert(rsa, {.ca = true});
  auto base = [] {
    types::SalesforceTargetDetails d;
    d.AuthFlow = "JWT";
    d.TenantUrl = "https://tenant.example";
    d.ClientId = "c";
    d.Username = "u@example.com";
    return d;
  };
  auto jwt = base();
  for (bool pkcs8 : {false, true}) {
    jwt.AppPrivateKey = bytesOf(rsa.PrivatePem(pkcs8));
    EXPECT_EQ(messageOf(salesforce::ValidateTarget(jwt)), "") << pkcs8;
  }
  auto withEc = base();
  withEc.AppPrivateKey = bytesOf(ec.PrivatePem());
  EXPECT_TRUE(messageOf(salesforce::ValidateTarget(withEc)).starts_with("couldn't parse App private key: "));
  auto noKey = base();
  EXPECT_EQ(messageOf(salesforce::ValidateTarget(noKey)), "missing required parameter - app private key");

  auto pw = base();
  pw.AuthFlow = "USER-PASSWORD";
  pw.ClientSecret = "s";
  pw.Password = "p";
  EXPECT_EQ(messageOf(salesforce::ValidateTarget(pw)), "missing required parameter - security token");
  pw.SecurityToken = "t";
  // Certificate data without a name is not looked at.
  pw.CACertData = bytesOf("garbage");
  EXPECT_EQ(messageOf(salesforce::ValidateTarget(pw)), "");
  pw.CACertName = "wrap";
  EXPECT_EQ(messageOf(salesforce::ValidateTarget(pw)), "couldn't parse CA Cert");
  pw.CACertData.clear();
  EXPECT_EQ(messageOf(salesforce::ValidateTarget(pw)), "bad parameter - CA Cert");
  pw.CACertData = bytesOf(ca2048.Pem());
  EXPECT_EQ(messageOf(salesforce::ValidateTarget(pw)), "rsa bit len must be 4096");
  pw.CACertData = bytesOf(ca4096.Pem());
  EXPECT_EQ(messageOf(salesforce::ValidateTarget(pw)), "");
}

}  // namespace
}  // namespace morvelin::targets

namespace morvelin::targets {
namespace {

TEST(LiveCheck, RowsWhoseLiveCheckIsTheRequiredCheck) {
  testing::ScopedEnv bypass("BYPASS_DRY_RUN", nullptr);
  struct Case {
    const char* type;
    std::function<void(Details&)> fill;
    const char* err;
  } cases[] = {
      {"web", [](Details& d) { d.WebTargetDetails.emplace(); }, ""},
      {"web", [](Details&) {}, "invalid Web target"},
      {"dockerhub", [](Details& d) { d.DockerhubTargetDetails.emplace().UserName = "u"; },
       "missing DockerHub password"},
      {"cloudflare", [](Details& d) { d.CloudflareTargetDetails.emplace(); }, "missing required parameter - api token"},
      {"redis", [](Details& d) { d.DbTargetDetails.emplace().DbHostName = "h"; }, "redis server port is required"},
      {"custom-llm", [](Details& d) { d.CustomLLMTargetDetails.emplace(); }, "missing url"},
      {"salesforce", [](Details& d) { d.SalesforceTargetDetails.emplace().AuthFlow = "JWT"; },
       "missing required parameter - tenant url"},
      // The language-model providers are probed; without a key nothing is sent.
      {"grok", [](Details& d) { d.GrokTargetDetails.emplace(); }, "missing api key"},
      {"gemini", [](Details& d) { d.GeminiTargetDetails.emplace(); }, "missing API key"},
      {"bedrock", [](Details& d) { d.BedrockTargetDetails.emplace(); }, "missing api key"},
      {"hashi_vault", [](Details& d) { d.HashiVaultTargetDetails.emplace(); }, "missing URL"},
      {"ssh", [](Details& d) { d.SSHTargetDetails.emplace(); }, "Missing required parameter - host"},
      {"atlassian", [](Details&) {}, "invalid atlassian target"},
      {"atlassian", [](Details& d) { d.AtlassianTargetDetails.emplace().AtlassianURL = "https://acme.atlassian.net"; },
       "atlassian target token must be non-empty"},
      {"mysql", [](Details&) {}, "invalid DB target"},
      {"mssql", [](Details& d) { d.DbTargetDetails.emplace().ConnectionType = "parent_target"; }, ""},
      {"oracle", [](Details& d) { d.DbTargetDetails.emplace(); }, "unable to connect to Oracle DB: missing db user name"},
      {"anthropic", [](Details& d) { d.AnthropicTargetDetails.emplace(); }, "missing api key"},
      {"nope", [](Details&) {}, "Invalid target type nope"},
  };
  for (const auto& c : cases) {
    Details d;
    c.fill(d);
    EXPECT_EQ(messageOf(validateTargetByType(c.type, &d, false)), c.err) << c.type;
  }
  EXPECT_EQ(messageOf(validateTargetByType("mysql", nullptr, false)), "invalid DB target");
  EXPECT_EQ(messageOf(validateTargetByType("redis", nullptr, false)), "redis target details is required");
  // The skip flag and the bypass switch pass anything, an unknown type too.
  EXPECT_EQ(messageOf(validateTargetByType("nope", nullptr, true)), "");
  for (const char* v : {"TRUE", "true"}) {
    testing::ScopedEnv on("BYPASS_DRY_RUN", v);
    EXPECT_TRUE(isBypassDryRun());
    EXPECT_EQ(messageOf(validateTargetByType("nope", nullptr, false)), "");
  }
  testing::ScopedEnv yes("BYPASS_DRY_RUN", "yes");
  EXPECT_FALSE(isBypassDryRun());
}

}  // namespace
}  // namespace morvelin::targets
