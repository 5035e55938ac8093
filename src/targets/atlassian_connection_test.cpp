/*
 * Runs the live connection check against a fake server on loopback and compares the requests it
 * receives and the error text that comes back. The Data Center tests build their record with a
 * helper and use the default options. The Cloud tests share a fixture that points the API gateway
 * and the OAuth token address at the server through environment variables. Routes are set before
 * the check runs, and the recorded requests are read after it, in order of arrival.
 */
#include "targets/atlassian_connection.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/fake_server.h"

namespace morvelin::targets {
namespace {

// Maps success to the empty string, so one comparison covers both the outcome and the exact
// message.
std::string messageOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// With one argument the Confluence address and token stay unset, which leaves a Jira-only target.
types::AtlassianTargetDetails dataCenter(const std::string& jira, const std::string& confluence = "") {
  types::AtlassianTargetDetails d;
  d.AtlassianDeploymentType = "data_center";
  d.AtlassianJiraURL = jira;
  d.AtlassianJiraToken = "JiraT0ken";
  if (!confluence.empty()) {
    d.AtlassianConfluenceURL = confluence;
    d.AtlassianConfluenceToken = "WikiT0ken";
  }
  return d;
}

TEST(AtlassianConnection, DataCenterProbesEachProductWithItsTokenAndTrustsItsOwnCA) {
  testing::ScopedEnv pub("MORVELIN_PUBLIC", nullptr);
  auto pki = fake::TestPki::Create().value();
  auto other = fake::TestPki::Create().value();
  auto srv = fake::FakeServer::Start({.tls = true, .pki = &pki});
  ASSERT_TRUE(srv);
  srv->Route("GET", "/rest/api/2/myself", fake::Reply::Json(200, "{}"));
  // Jira answers 200 and Confluence 404, so one call shows both requests and the message for a
  // wrong context path.
  srv->Route("GET", "/wiki/rest/api/space", fake::Reply::Json(404, "{}"));

  // The Jira address ends in a slash, yet the expected target has no double slash; the Confluence
  // address keeps its /wiki path in front of the API path.
  auto d = dataCenter(srv->BaseUrl() + "/", srv->BaseUrl() + "/wiki");
  // The record holds the CA as base64 over the PEM text, not as bare PEM.
  d.AtlassianCACertificate = urlx::Base64StdEncode(pki.caCertPem);
  EXPECT_EQ(messageOf(AtlassianValidateTargetConnection(d)),
            "no Confluence found at " + srv->BaseUrl() +
                "/wiki; check the Confluence URL, including any context path such as /confluence");
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/rest/api/2/myself");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer JiraT0ken");
  EXPECT_EQ(reqs[1].target, "/wiki/rest/api/space?limit=1");
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer WikiT0ken");

  // A certificate from another authority is not trusted.
  auto wrong = dataCenter(srv->BaseUrl());
  wrong.AtlassianCACertificate = urlx::Base64StdEncode(other.caCertPem);
  // Only the start is compared, since the reason for the failure follows it.
  EXPECT_TRUE(messageOf(AtlassianValidateTargetConnection(wrong)).starts_with("failed to reach atlassian jira: "));

  // On the public gateway a Data Center target is not called.
  testing::ScopedEnv on("MORVELIN_PUBLIC", "");
  // Without this the requests of the first check would still be counted. The record would fail if
  // it were called, so an empty message proves the skip. The default options keep the guard of
  // their first use, so the skip must come from the variable as it is now.
  srv->ClearRequests();
  EXPECT_EQ(messageOf(AtlassianValidateTargetConnection(wrong)), "");
  EXPECT_TRUE(srv->Requests().empty());
}

// Each row pairs the Jira status with the Confluence status. Where Jira fails, Confluence answers
// 200, so the message can only be Jira's. A 403 reads differently per product: Jira reports the
// bare status, Confluence says that the credentials have no access.
TEST(AtlassianConnection, ProbeAnswersGiveTheirMessages) {
  testing::ScopedEnv pub("MORVELIN_PUBLIC", nullptr);
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  struct Case {
    int jira, confluence;
    std::string err;
  } cases[] = {
      {200, 200, ""},
      {401, 200, "the Atlassian token is invalid or expired"},
      {403, 200, "atlassian jira connectivity check failed: HTTP 403"},
      {302, 200, "atlassian jira connectivity check failed: HTTP 302"},
      {200, 403, "the Atlassian credentials have no access to Confluence"},
      {200, 500, "atlassian confluence connectivity check failed: HTTP 500"},
  };
  for (const auto& c : cases) {
    // Setting the same route again has to replace the reply of the previous row.
    srv->Route("GET", "/rest/api/2/myself", fake::Reply::Json(c.jira, "{}"));
    srv->Route("GET", "/rest/api/space", fake::Reply::Json(c.confluence, "{}"));
    // Both products share one base address and are told apart by path alone.
    auto d = dataCenter(srv->BaseUrl(), srv->BaseUrl());
    EXPECT_EQ(messageOf(AtlassianValidateTargetConnection(d)), c.err) << c.jira << " " << c.confluence;
  }
}

class AtlassianCloud : public ::testing::Test {
 protected:
  // The server starts first because both variables are built from its address.
  void SetUp() override {
    srv_ = fake::FakeServer::Start();
    ASSERT_TRUE(srv_);
    gateway_.emplace("MORVELIN_ATLASSIAN_API_GATEWAY", (srv_->BaseUrl() + "/ex").c_str());
    token_.emplace("MORVELIN_ATLASSIAN_OAUTH_TOKEN_URL", (srv_->BaseUrl() + "/oauth/token").c_str());
  }
  // Fills in the token and the client credentials alike, so the auth type alone decides which are
  // used.
  types::AtlassianTargetDetails site(const std::string& auth) {
    types::AtlassianTargetDetails d;
    d.AtlassianURL = "https://acme.atlassian.net";
    d.AtlassianAuthType = auth;
    // The space forces escaping in the gateway path: "c1 d" must arrive as "c1%20d".
    d.AtlassianCloudID = "c1 d";
    d.AtlassianToken = "SaT0ken";
    d.AtlassianClientID = "cid";
    d.AtlassianClientSecret = "S3cret";
    d.AtlassianProducts = {"jira"};
    return d;
  }
  std::unique_ptr<fake::FakeServer> srv_;
  // Optional because the values exist only once the server runs. Declared after the server, they
  // are destroyed before it.
  std::optional<testing::ScopedEnv> gateway_, token_;
};

TEST_F(AtlassianCloud, GatewayProbesCarryTheEscapedCloudIdAndTheBearerToken) {
  srv_->Route("GET", "/ex/*", fake::Reply::Json(200, "{}"));
  auto d = site("service_account_token");
  d.AtlassianProducts = {"jira", "confluence"};
  // The explicit empty options keep the guard off whatever the environment says; with it on, the
  // loopback server would be refused.
  ASSERT_EQ(messageOf(AtlassianValidateTargetConnection(d, {})), "");
  auto reqs = srv_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/ex/jira/c1%20d/rest/api/3/myself");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer SaT0ken");
  EXPECT_EQ(reqs[1].target, "/ex/confluence/c1%20d/wiki/api/v2/spaces?limit=1");
}

TEST_F(AtlassianCloud, OAuthFetchesATokenFirst) {
  srv_->Route("GET", "/ex/*", fake::Reply::Json(200, "{}"));
  srv_->Route("POST", "/oauth/token", fake::Reply::Json(200, R"({"access_token":"acc3ss"})"));
  auto d = site("oauth");
  ASSERT_EQ(messageOf(AtlassianValidateTargetConnection(d, {})), "");
  auto reqs = srv_->Requests();
  // One token request and one probe, as the record names only Jira.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/oauth/token");
  // Compared as a whole string, so the order of the keys matters too.
  EXPECT_EQ(reqs[0].body, R"({"client_id":"cid","client_secret":"S3cret","grant_type":"client_credentials"})");
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer acc3ss");

  struct Case {
    fake::Reply reply;
    std::string err;
  } cases[] = {
      {fake::Reply::Json(401, "{}"), "invalid Atlassian OAuth client ID or secret"},
      {fake::Reply::Json(200, "garbage"), "no access token in the atlassian oauth token response"},
      {fake::Reply::Json(502, "{}"), "atlassian oauth token request failed: HTTP 502"},
  };
  // The gateway route still answers 200, so each error comes from the token step. The check may
  // write into its record, hence a new one for each row.
  for (const auto& c : cases) {
    srv_->Route("POST", "/oauth/token", c.reply);
    auto again = site("oauth");
    EXPECT_EQ(messageOf(AtlassianValidateTargetConnection(again, {})), c.err);
  }
}

TEST_F(AtlassianCloud, TheGuardRefusesLoopbackAndTheLookupRefusesACustomerHost) {
  auto d = site("service_account_token");
  // Refused at the dial, as the client's failure to reach the address.
  EXPECT_EQ(messageOf(AtlassianValidateTargetConnection(d, {.guard = true})),
            "failed to reach atlassian jira: atlassian: connections to 127.0.0.1 are not allowed from this gateway");
  // No request arrived, so the refusal came before anything was sent.
  EXPECT_TRUE(srv_->Requests().empty());

  // A host outside atlassian.net is turned down by the form of its address, even over https.
  auto id = ResolveAtlassianCloudID("https://jira.acme.example", {});
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Message(),
            "atlassian cloud site url \"https://jira.acme.example\" must be https://<site>.atlassian.net");
}

}  // namespace
}  // namespace morvelin::targets
