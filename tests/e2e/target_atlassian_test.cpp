// The Atlassian target commands against the fake platform and a fake
// Atlassian service on 127.0.0.1: the permission gate of the live test, the
// probes of Jira and Confluence and their messages.
#include "fake/fake_server.h"
#include "target_road.h"

namespace morvelin::e2e {
namespace {

class AtlassianTargets : public TargetCommands {
 protected:
  void SetUp() override {
    TargetCommands::SetUp();
    site_ = fake::FakeServer::Start();
    ASSERT_TRUE(site_);
    site_->Route("GET", "/rest/api/2/myself", fake::Reply::Json(200, "{}"));
    site_->Route("GET", "/rest/api/space", fake::Reply::Json(200, "{}"));
    site_->Route("GET", "/ex/*", fake::Reply::Json(200, "{}"));
    Permissions(R"(["read","create","update"])");
  }
  void Permissions(const std::string& list) {
    platform_->Account().Server().Route("GET", "/describe-permissions",
                                        fake::Reply::Json(200, R"({"client_permissions":)" + list + "}"));
  }
  ProcessResult RunWith(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    auto o = Options();
    o.env["MORVELIN_ATLASSIAN_API_GATEWAY"] = site_->BaseUrl() + "/ex";
    for (const auto& [k, v] : env) o.env[k] = v;
    if (!env.contains("MORVELIN_PUBLIC")) o.unsetEnv.push_back("MORVELIN_PUBLIC");
    return RunMorvelin(args, o);
  }
  std::vector<std::string> DataCenter(const std::string& name) {
    return {"target", "create", "atlassian", "--name", name, "--atlassian-deployment-type", "data_center",
            "--atlassian-jira-url", site_->BaseUrl(), "--atlassian-jira-token", "JiraT0ken-Bx9Lq4Md7W",
            "--atlassian-confluence-url", site_->BaseUrl(), "--atlassian-confluence-token", "WikiT0ken-Bx9Lq4Md7W"};
  }
  size_t PermissionQueries() { return Sent("GET", "/describe-permissions").size(); }
  std::unique_ptr<fake::FakeServer> site_;
};

TEST_F(AtlassianTargets, DataCenterIsProbedAfterThePermissionQueryThenCreated) {
  platform_->Account().Server().ClearRequests();
  auto r = RunWith(DataCenter("a1"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new target named a1 was successfully created\n");
  EXPECT_EQ(PermissionQueries(), 1u);
  auto q = Sent("GET", "/describe-permissions");
  EXPECT_EQ(q[0].query["path"], std::vector<std::string>{"a1"});
  EXPECT_EQ(q[0].query["rule_type"], std::vector<std::string>{"target-rule"});
  auto probes = site_->Requests();
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].target, "/rest/api/2/myself");
  EXPECT_EQ(probes[0].Header("Authorization"), "Bearer JiraT0ken-Bx9Lq4Md7W");
  EXPECT_EQ(probes[1].target, "/rest/api/space?limit=1");
  EXPECT_EQ(Sent("POST", "/target").size(), 1u);
  EXPECT_EQ(r.err.find("T0ken-Bx9Lq4Md7W"), std::string::npos);
}

TEST_F(AtlassianTargets, TheGateDecidesWhetherTheTargetIsProbed) {
  // The bypass switch: no permission query, no probe.
  platform_->Account().Server().ClearRequests();
  auto bypass = RunWith(DataCenter("b1"), {{"BYPASS_DRY_RUN", "TRUE"}});
  ASSERT_EQ(bypass.exitCode, 0) << bypass.err;
  EXPECT_EQ(PermissionQueries(), 0u);
  EXPECT_TRUE(site_->Requests().empty());

  // Without "create": saved without a probe and without a word.
  Permissions(R"(["read"])");
  auto quiet = RunWith(DataCenter("b2"));
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "A new target named b2 was successfully created\n");
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(site_->Requests().empty());

  // A failing query stops the command before any probe.
  ASSERT_TRUE(platform_->FailOperation("DescribePermissions", 500));
  platform_->Account().Server().ClearRequests();
  auto failed = RunWith(DataCenter("b3"));
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_FALSE(failed.err.empty());
  EXPECT_TRUE(site_->Requests().empty());
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

TEST_F(AtlassianTargets, ProbeAnswersGiveTheirMessagesAndNothingIsCreated) {
  struct Case {
    int jira, confluence;
    std::string err;
  } cases[] = {
      {401, 200, "the Atlassian token is invalid or expired\n"},
      {403, 200, "atlassian jira connectivity check failed: HTTP 403\n"},
      {302, 200, "atlassian jira connectivity check failed: HTTP 302\n"},
      {200, 403, "the Atlassian credentials have no access to Confluence\n"},
      {200, 404, "no Confluence found at " + site_->BaseUrl() +
                     "; check the Confluence URL, including any context path such as /confluence\n"},
  };
  platform_->Account().Server().ClearRequests();
  for (const auto& c : cases) {
    site_->Route("GET", "/rest/api/2/myself", fake::Reply::Json(c.jira, "{}"));
    site_->Route("GET", "/rest/api/space", fake::Reply::Json(c.confluence, "{}"));
    auto r = RunWith(DataCenter("p"));
    EXPECT_EQ(r.exitCode, 1) << c.jira << " " << c.confluence;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(Sent("POST", "/target").empty());

  // On the public gateway a Data Center target is saved without a request.
  site_->ClearRequests();
  auto pub = RunWith(DataCenter("p"), {{"MORVELIN_PUBLIC", "1"}});
  ASSERT_EQ(pub.exitCode, 0) << pub.err;
  EXPECT_TRUE(site_->Requests().empty());
}

TEST_F(AtlassianTargets, CloudGoesThroughTheApiGatewayWithTheEscapedCloudId) {
  const std::vector<std::string> args{"target",
                                      "create",
                                      "atlassian",
                                      "--name",
                                      "c1",
                                      "--atlassian-url",
                                      "https://acme.atlassian.net",
                                      "--atlassian-auth-type",
                                      "service_account_token",
                                      "--atlassian-token",
                                      "SaT0ken-Bx9Lq4Md7W",
                                      "--atlassian-cloud-id",
                                      "cl oud",
                                      "--atlassian-products",
                                      " JIRA "};
  auto r = RunWith(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto probes = site_->Requests();
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].target, "/ex/jira/cl%20oud/rest/api/3/myself");
  EXPECT_EQ(probes[0].Header("Authorization"), "Bearer SaT0ken-Bx9Lq4Md7W");
  auto details = StoredDetails("c1");
  const auto a = details.contains("atlassian_target_details") ? *details.at("atlassian_target_details").As<AnyMap>()
                                                              : AnyMap{};
  EXPECT_EQ(Text(a, "atlassian_cloud_id"), "cl oud");

  // OAuth: a token from the token endpoint first, then the probe with it.
  site_->Route("POST", "/oauth/token", fake::Reply::Json(200, R"({"access_token":"acc3ss"})"));
  site_->ClearRequests();
  auto oauth = RunWith({"target", "create", "atlassian", "--name", "c2", "--atlassian-url",
                        "https://acme.atlassian.net", "--atlassian-auth-type", "oauth", "--atlassian-client-id", "cid",
                        "--atlassian-client-secret", "S3cret-Hk7Rb3Yp9M", "--atlassian-cloud-id", "id-2"},
                       {{"MORVELIN_ATLASSIAN_OAUTH_TOKEN_URL", site_->BaseUrl() + "/oauth/token"}});
  ASSERT_EQ(oauth.exitCode, 0) << oauth.err;
  auto seen = site_->Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/oauth/token");
  EXPECT_EQ(seen[1].target, "/ex/jira/id-2/rest/api/3/myself");
  EXPECT_EQ(seen[1].Header("Authorization"), "Bearer acc3ss");
  EXPECT_EQ(seen[2].target, "/ex/confluence/id-2/wiki/api/v2/spaces?limit=1");
  EXPECT_EQ(oauth.err.find("S3cret-Hk7Rb3Yp9M"), std::string::npos);

  // From a public gateway the Cloud client reaches no loopback address.
  auto guarded = RunWith({"target", "update", "atlassian", "--name", "c1", "--atlassian-url",
                          "https://acme.atlassian.net", "--atlassian-auth-type", "service_account_token",
                          "--atlassian-token", "SaT0ken-Bx9Lq4Md7W", "--atlassian-cloud-id", "cl oud"},
                         {{"MORVELIN_PUBLIC", "1"}});
  EXPECT_EQ(guarded.exitCode, 1);
  EXPECT_NE(guarded.err.find("atlassian: connections to 127.0.0.1 are not allowed from this gateway"),
            std::string::npos)
      << guarded.err;
}

TEST_F(AtlassianTargets, RulesRefuseBeforeAnyRequest) {
  platform_->Account().Server().ClearRequests();
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {{"--atlassian-url", "https://acme.atlassian.net:8443", "--atlassian-email", "u@example.com", "--atlassian-token",
        "T"},
       "atlassian cloud site url \"https://acme.atlassian.net:8443\" must be https://<site>.atlassian.net\n"},
      {{"--atlassian-deployment-type", "data_center", "--atlassian-jira-url", "http://jira.acme.example",
        "--atlassian-jira-token", "T"},
       "atlassian url \"http://jira.acme.example\" uses plaintext http, which would send the token in cleartext; use "
       "https\n"},
      {{"--atlassian-deployment-type", "data_center", "--atlassian-jira-url", "https://u@jira.acme.example",
        "--atlassian-jira-token", "T"},
       "invalid atlassian jira url: credentials in the URL are not allowed; put the token in the token field\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"target", "create", "atlassian", "--name", "r"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = RunWith(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(PermissionQueries(), 0u);
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

}  // namespace
}  // namespace morvelin::e2e
