// `kovantis` and `mcp-kovantis` run as processes against the test gateway,
// whose routes drive the real engine: the platform calls are scripted, the
// models are the scripted fakes and the target is a real PostgreSQL.
#include <gtest/gtest.h>

#include <mutex>

#include "e2e/mcp_road.h"
#include "fake/oauth/oauth_server.h"
#include "gateway/kvt/mcp_client.h"
#include "gateway/kvt/oauth.h"
#include "gateway/kvt/kvt_session.h"
#include "gateway/kvt/subtool_listing.h"
#include "gateway/kvt/target_query.h"
#include "gateway/kvt/testing/db_dispatch_servers.h"
#include "gateway/kvt/testing/fake_mcp_http.h"
#include "gateway/kvt/testing/kvt_wiring_gateway.h"
#include "gateway/kvt/testing/policy_fixture.h"
#include "gateway/kvt/testing/postgres_pipeline.h"
#include "gateway/kvt/testing/target_query_platform.h"
#include "gateway/runtime/gateway_config.h"
#include "llm/testing/fake_providers.h"

namespace morvelin::kvt {
namespace {

// The verdict a scripted model gives to let a payload through the policy check.
constexpr const char* kAccept = R"({"valid":true,"reason":"","category":"safe","rule_evaluations":[]})";

// Each test starts a gateway on a local port and runs the command as a process against its URL.
// Requests reach the real query and listing code, which talks to the scripted platform and models,
// and the sessions left behind are read from saved.
class KovantisThroughTheEngine : public e2e::MainRoad {
 protected:
  void SetUp() override {
    e2e::MainRoad::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before anything else starts.
    if (IsSkipped() || HasFatalFailure()) return;
    if (std::string why = models.Start(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
    auto& db = testing::DbServers::Get();
    if (!db.error.empty()) MORVELIN_SKIP_UNLESS_CI(db.error);
    // These stores are reached through global functions and outlive the fixture, so they are
    // emptied before and after each test to keep cached secrets and tool lists from leaking
    // between tests.
    gateway::AiDynamicSecretStore().InvalidateAll();
    gateway::AiSubToolsStore().InvalidateAll();
    testing::UsePostgresTarget(platform, db);
    KVTGatewayDeps deps;
    deps.ExecuteTargetQuery = testing::RealTargetQuery(platform, saved);
    // The handler captures the fixture and answers from its platform; the reply is wrapped in an
    // optional only to fit the signature of the dependency.
    deps.ListSubTools = [this](const http_ex::CancelContext& ctx, const gateway::requests::Request&,
                               const ListSubToolsRequest& body) -> Result<std::optional<ListSubToolsResponse>> {
      MORVELIN_TRY(reply, listSubTools(ctx, platform.calls(), body));
      return std::optional<ListSubToolsResponse>(std::move(reply));
    };
    gw = std::make_unique<testing::KVTTestGateway>(deps);
    url = "http://127.0.0.1:" + std::to_string(gw->Port());
  }
  void TearDown() override {
    // The gateway goes first because its handlers use the other members. Left to the destructor it
    // would outlive saved, which is declared after it and so destroyed before it. GoogleTest also
    // calls TearDown after a skipped SetUp, when gw may still be null; reset accepts that.
    gw.reset();
    models.Stop();
    gateway::AiDynamicSecretStore().InvalidateAll();
    gateway::AiSubToolsStore().InvalidateAll();
    e2e::MainRoad::TearDown();
  }
  std::vector<types::KVTSession> sessions() { return saved.All(); }

  testing::PolicyModels models;
  testing::ScriptedPlatform platform;
  std::unique_ptr<testing::KVTTestGateway> gw;
  std::string url;
  testing::SavedSessions saved;
};

TEST_F(KovantisThroughTheEngine, AQueryPrintsItsRowsAndARejectionExitsOne) {
  models.sm->Script("gpt-default", {testing::Answer(kAccept)});
  auto ok = Run({"kovantis", "--gateway-url", url, "-n", "/db/pg", "--payload", "select 1", "--agent-id", "a", "--json"});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  auto printed = json::ParseAny(ok.out);
  ASSERT_TRUE(printed) << ok.out;
  // Parsing and marshalling again makes the comparison independent of spacing in the output.
  // PostgreSQL names the column of an unnamed expression ?column?.
  EXPECT_EQ(json::Marshal(*printed).value_or(""), R"({"results":[{"?column?":1}],"target_type":"postgres"})");

  const std::string reject = R"({"valid":false,"reason":"writes data","category":"rule_violation","rule_evaluations":[]})";
  // Two equal rejections are queued for the single command, so a repeated validation would get the
  // same verdict.
  models.sm->Script("gpt-default", {testing::Answer(reject), testing::Answer(reject)});
  auto rejected =
      Run({"kovantis", "--gateway-url", url, "-n", "/db/pg", "--payload", "delete from sales.orders", "--agent-id", "a"});
  EXPECT_EQ(rejected.exitCode, 1);
  // A rejection leaves standard output empty, so a caller that reads results from there gets none;
  // the model's reason goes to standard error.
  EXPECT_EQ(rejected.out, "");
  EXPECT_NE(rejected.err.find("AI policy rejection: query validation rejected: writes data"), std::string::npos)
      << rejected.err;

  auto s = sessions();
  // A rejected query is recorded as well, with its payload, and the sessions are in the order of
  // the two runs.
  ASSERT_EQ(s.size(), 2u) << "one session per query";
  EXPECT_EQ(s[0].Status, "approved");
  EXPECT_EQ(s[1].Status, "blocked");
  EXPECT_EQ(s[1].Payload, "delete from sales.orders");
}

TEST_F(KovantisThroughTheEngine, TheServerListsACatalogueItemWithoutStartingAServer) {
  // The type is changed before the server process asks, so the listing takes the path for an aws
  // target although the fixture set up PostgreSQL.
  platform.item->ItemTargetsAssoc.front()->TargetType = "aws";
  e2e::McpSession s({"mcp-kovantis", "--gateway-url", url, "--access-id", platform_->Access().accessId, "--access-key",
                     platform_->Access().accessKey},
                    Options());
  // MCP requires the initialize exchange before a tool may be called.
  s.Initialize();
  auto listed = s.CallText("list-sub-tools", R"({"secret-name":"/db/pg","agent-id":"a"})");
  EXPECT_FALSE(listed.isError) << listed.text;
  auto reply = json::ParseAny(listed.text);
  // The lines below dereference the map directly, so the test must stop here if the reply is not a
  // JSON object.
  ASSERT_TRUE(reply && reply->As<AnyMap>()) << listed.text;
  EXPECT_EQ(*reply->As<AnyMap>()->at("target_type").As<std::string>(), "aws");
  const auto& tools = *reply->As<AnyMap>()->at("tools").As<AnyList>();
  ASSERT_FALSE(tools.empty());
  EXPECT_EQ(*tools.front().As<AnyMap>()->at("name").As<std::string>(), "call_aws");
  EXPECT_EQ(platform.valueFetches.load(), 0) << "no secret value was needed";
  EXPECT_TRUE(sessions().empty()) << "a listing leaves no session";
}

// A static MCP secret whose server sits behind the fake authorization
// server: the first listing asks for a sign-in, the browser's redirect to
// the gateway's callback brings a code back, the code goes in with a
// service-execute call, and the next listing answers the server's tools.
TEST_F(KovantisThroughTheEngine, AStaticMCPSecretListsItsToolsAfterTheSignIn) {
  auto pki = fake::TestPki::Create();
  if (!pki) MORVELIN_SKIP_UNLESS_CI("no test CA: " + pki.error().Message());
  auto as = fake::FakeOAuthServer::Start(*pki);
  if (!as) MORVELIN_SKIP_UNLESS_CI("the fake OAuth server could not start");
  // The MCP server is built on the authorization server and must not outlive it, which the order
  // of declaration ensures.
  testing::FakeMCP mcpServer(as->Server());
  mcpServer.AcceptToken([](const std::string& t) { return t.starts_with("at-"); });
  // Both clients are shared by the whole process and need the test CA as a root to accept the
  // certificates of the fake servers.
  oauthHTTPClient().SetTls({.rootsPem = pki->caCertPem});
  mcpHTTPClient().SetTls({.rootsPem = pki->caCertPem});
  ResetOAuthStateForTesting();
  // A destructor does the cleanup because a failed ASSERT returns from the middle of the test;
  // without it later tests would inherit the test CA and the sign-in state.
  struct Restore {
    ~Restore() {
      oauthHTTPClient().SetTls({});
      mcpHTTPClient().SetTls({});
      ResetOAuthStateForTesting();
    }
  } restore;

  // The same string goes into the secret and is compared with the redirect below.
  const std::string callback = url + "/oauth/callback";
  platform.item->ItemName = "/mcp/linear";
  platform.item->ItemType = types::ItemType("STATIC_SECRET");
  // A static secret has no target here; the server's URL and OAuth settings come from its value.
  platform.item->ItemTargetsAssoc.clear();
  // The URLs are spliced in without JSON escaping, so they must hold no quotes or backslashes.
  platform.staticValue = R"({"mcp_url":")" + mcpServer.URL() +
                         R"(","auth_type":"oauth_authorization_code","oauth_client_id":"client-1",)"
                         R"("oauth_client_secret":"s3cret-client","oauth_redirect_uri":")" + callback + R"("})";
  // The model validates the payload and then runs it on the server's tools.
  models.sm->Script("gpt-default",
                    {testing::Answer(kAccept), testing::Scripted(llm::testing::OpenAIStream({"Listed the issues."}))});

  e2e::McpSession s({"mcp-kovantis", "--gateway-url", url, "--access-id", platform_->Access().accessId, "--access-key",
                     platform_->Access().accessKey},
                    Options());
  s.Initialize();
  const std::string listArgs = R"({"secret-name":"/mcp/linear","agent-id":"a"})";
  auto first = s.CallText("list-sub-tools", listArgs);
  EXPECT_FALSE(first.isError) << first.text;
  const std::string urlLabel = "Authorization URL: ", stateLabel = "\nState: ";
  auto at = first.text.find(urlLabel), st = first.text.find(stateLabel);
  ASSERT_TRUE(at != std::string::npos && st != std::string::npos && st > at) << first.text;
  // The URL is the text between the two labels, and the state is everything after the second one,
  // so text added after the state in the reply would end up in it.
  const std::string authorizationURL = first.text.substr(at + urlLabel.size(), st - at - urlLabel.size());
  const std::string state = first.text.substr(st + stateLabel.size());
  EXPECT_TRUE(authorizationURL.starts_with(as->BaseURL() + "/authorize?")) << authorizationURL;
  EXPECT_NE(first.text.find("call service-execute with the auth-code and state parameters"), std::string::npos)
      << first.text;

  // Plays the part of the browser and returns what the redirect carries: the address, the state
  // and the code.
  auto cb = as->Authorize(authorizationURL);
  EXPECT_EQ(cb.redirectURI, callback);
  EXPECT_EQ(cb.state, state);
  ASSERT_FALSE(cb.code.empty());

  auto signedIn = s.CallText("service-execute", R"({"secret-name":"/mcp/linear","agent-id":"a","payload":"list my issues",)"
                                                R"("auth-code":")" + cb.code + R"(","state":")" + cb.state + R"("})");
  EXPECT_FALSE(signedIn.isError) << signedIn.text;
  EXPECT_NE(signedIn.text.find("Listed the issues."), std::string::npos) << signedIn.text;
  // One token call shows that the code was exchanged once.
  ASSERT_EQ(as->TokenCalls().size(), 1u);
  EXPECT_EQ(as->TokenCalls().front().grantType, "authorization_code");

  auto listed = s.CallText("list-sub-tools", listArgs);
  EXPECT_FALSE(listed.isError) << listed.text;
  auto reply = json::ParseAny(listed.text);
  ASSERT_TRUE(reply && reply->As<AnyMap>()) << listed.text;
  EXPECT_EQ(*reply->As<AnyMap>()->at("target_type").As<std::string>(), "custom-mcp");
  std::vector<std::string> names;
  for (const Any& t : *reply->As<AnyMap>()->at("tools").As<AnyList>()) names.push_back(*t.As<AnyMap>()->at("name").As<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"read", "write"}));
  EXPECT_EQ(as->TokenCalls().size(), 1u) << "the listing used the token of the sign-in";

  // No reply to the agent may contain the client secret, the refresh token or anything with the
  // access token prefix; searching for the prefix catches a token whatever its ending.
  for (const auto* out : {&first.text, &signedIn.text, &listed.text}) {
    for (const char* secret :
         {"s3cret-client", fake::FakeOAuthServer::kRefreshToken, fake::FakeOAuthServer::kAccessTokenPrefix})
      EXPECT_EQ(out->find(secret), std::string::npos) << *out;
  }
  auto saved = sessions();
  ASSERT_EQ(saved.size(), 1u) << "the service-execute call leaves one session; listings none";
  EXPECT_EQ(saved[0].Status, "approved");
}

}  // namespace
}  // namespace morvelin::kvt
