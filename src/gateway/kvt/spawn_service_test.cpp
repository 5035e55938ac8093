#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/scoped_env.h"
#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"
#include "core/testing/thread_count.h"
#include "core/urlx.h"
#include "gateway/kvt/gcp_bigquery.h"
#include "gateway/kvt/service_mcp.h"
#include "gateway/kvt/testing/fake_mcp_http.h"
#include "infra/log/testing.h"

namespace morvelin::kvt {
namespace {

const http_ex::CancelContext bg = http_ex::CancelContext::Background();

// The fake local server on PATH under the four program names.
class SpawnService : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_env::NewScratchFolder("kvt-spawn");
    ASSERT_NE(dir, "");
    // All four names link to the same binary, so the NAME line in the record is what tells which
    // program was started.
    for (const char* name : {"awslabs.aws-api-mcp-server", "kubernetes-mcp-server", "azmcp", "gcloud-mcp"})
      std::filesystem::create_symlink(MORVELIN_FAKE_STDIO_MCP, dir + "/" + name);
    const char* old = std::getenv("PATH");
    // The scratch folder goes in front of the old PATH, so the fakes are found before programs of
    // the same name installed on the machine.
    path = std::make_unique<morvelin::testing::ScopedEnv>("PATH", (dir + ":" + (old ? old : "")).c_str());
    rec = std::make_unique<morvelin::testing::ScopedEnv>("FAKE_MCP_RECORD", (dir + "/record.txt").c_str());
    // The endpoints are global to the process. Without this copy, a URL set by one test would
    // still be in place for the next.
    saved = serviceMCPEndpoints();
    log::SetLogger(logs);
  }
  // Undoes SetUp: the global logger and endpoints are put back, and the environment overrides are
  // dropped before the folder they point into is deleted.
  void TearDown() override {
    log::SetLogger(nullptr);
    serviceMCPEndpoints() = saved;
    rec.reset();
    path.reset();
    std::filesystem::remove_all(dir);
  }
  // The recorded lines after "PREFIX " (and, when given, starting with `start`).
  std::vector<std::string> recorded(const std::string& prefix, const std::string& start = "") {
    // With the prefix "ENV", the line "ENV AWS_REGION=eu-west-1" comes back as
    // "AWS_REGION=eu-west-1". A missing record file gives an empty list, which is how a test sees
    // that no program was started.
    std::ifstream in(dir + "/record.txt");
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
      if (l.starts_with(prefix + " " + start)) out.push_back(l.substr(prefix.size() + 1));
    return out;
  }
  std::vector<std::string> toolNames(MCPServerConn& s) {
    std::vector<std::string> out;
    auto tools = s.ListTools(bg);
    // EXPECT is used because the ASSERT macros cannot return from a function with a result. After
    // a failure the list stays empty, so the caller's comparison fails too.
    EXPECT_TRUE(tools) << tools.error().Message();
    if (tools)
      for (const auto& t : *tools) out.push_back(t.name);
    return out;
  }
  std::string dir;
  std::unique_ptr<morvelin::testing::ScopedEnv> path, rec;
  ServiceMCPEndpoints saved;
  std::shared_ptr<log::testing::RecordingLogger> logs = std::make_shared<log::testing::RecordingLogger>();
};

TEST_F(SpawnService, UnknownTypesAndEmptyTokens) {
  EXPECT_EQ(SpawnServiceMCPServer(bg, "mysql", nullptr, "{}").error().Message(),
            "no MCP server configured for target type: mysql");
  auto s = fake::FakeServer::Start();
  if (!s) MORVELIN_SKIP_UNLESS_CI("the fake MCP server could not start");
  testing::FakeMCP hosted(std::move(s));
  serviceMCPEndpoints().github = hosted.URL();
  EXPECT_EQ(SpawnServiceMCPServer(bg, "github", nullptr, R"({"token":""})").error().Message(),
            "GitHub token is empty in dynamic secret value");
  // The empty token is refused before the hosted server is contacted at all.
  EXPECT_EQ(hosted.srv->RequestCount(), 0u);

  hosted.RequireToken("ghs_1");
  auto gh = SpawnServiceMCPServer(bg, "github", nullptr, R"({"token":"ghs_1"})");
  ASSERT_TRUE(gh) << gh.error().Message();
  EXPECT_EQ(toolNames(*gh->server), (std::vector<std::string>{"read", "write"}));
  gh->cleanup();

  // With no address configured, even a good token ends in an error and not in a connection.
  serviceMCPEndpoints().github.clear();
  EXPECT_EQ(SpawnServiceMCPServer(bg, "github", nullptr, R"({"token":"ghs_1"})").error().Message(),
            "HTTP MCP DefaultBaseURL is empty on descriptor");
}

// The keys come from the secret's JSON and the region from the target details; the program must
// find both in its environment.
TEST_F(SpawnService, AWSProgramGetsTheCredentials) {
  types::TargetTypeDetailsInput d;
  d.AWSTargetDetails.emplace();
  d.AWSTargetDetails->AWSRegion = "eu-west-1";
  auto s = SpawnServiceMCPServer(bg, "aws", &d, R"({"access_key_id":"AKIA1","secret_access_key":"sk-1-Nf5Wc8Hq2Z","security_token":"st"})");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(toolNames(*s->server), (std::vector<std::string>{"list_things", "describe"}));
  s->cleanup();
  auto env = recorded("ENV");
  for (const char* want : {"AWS_ACCESS_KEY_ID=AKIA1", "AWS_SECRET_ACCESS_KEY=sk-1-Nf5Wc8Hq2Z", "AWS_REGION=eu-west-1"})
    EXPECT_NE(std::find(env.begin(), env.end(), want), env.end()) << want;
  EXPECT_EQ(recorded("NAME").at(0), "awslabs.aws-api-mcp-server");
  // The secret key may reach the program's environment but must not show up in a log line.
  for (const auto& l : logs->Lines()) EXPECT_EQ(l.find("sk-1-Nf5Wc8Hq2Z"), std::string::npos) << l;
}

TEST_F(SpawnService, KubeconfigLivesAsLongAsTheServer) {
  const std::string creds = R"({"clusterEndpoint":"10.0.0.1:6443","clusterCACertificate":")" +
                            urlx::Base64StdEncode("CA") + R"(","status":{"token":"kube-token"}})";
  auto s = SpawnServiceMCPServer(bg, "gke", nullptr, creds);
  ASSERT_TRUE(s) << s.error().Message();
  // The program itself reports the file's mode: readable and writable by the owner alone, since
  // the file carries the token.
  EXPECT_EQ(recorded("KUBECONFIG_MODE"), std::vector<std::string>{"600"});
  auto env = recorded("ENV", "KUBECONFIG=");
  ASSERT_EQ(env.size(), 1u);
  // The path is known only from the variable the program received. The file must exist while the
  // server runs and be gone after cleanup().
  const std::string file = env[0].substr(std::string("KUBECONFIG=").size());
  EXPECT_EQ(access(file.c_str(), F_OK), 0);
  auto body = urlx::Base64StdDecode(recorded("KUBECONFIG_BODY").at(0)).value();
  EXPECT_NE(body.find("server: https://10.0.0.1:6443"), std::string::npos) << body;
  s->cleanup();
  EXPECT_NE(access(file.c_str(), F_OK), 0);

  // A program that cannot start leaves no file behind.
  std::filesystem::remove(dir + "/record.txt");
  morvelin::testing::ScopedEnv failing("FAKE_MCP_MODE", "exit");
  auto bad = SpawnServiceMCPServer(bg, "k8s", nullptr, creds);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to start service MCP server kubernetes-mcp-server: "))
      << bad.error().Message();
  // The old record was deleted before this start, so the single entry is that of the program that
  // failed. It did run far enough to record its environment, which gives the path to check.
  env = recorded("ENV", "KUBECONFIG=");
  ASSERT_EQ(env.size(), 1u);
  // 11 is the length of "KUBECONFIG=", so the rest is the file's path.
  EXPECT_NE(access(env[0].substr(11).c_str(), F_OK), 0);
}

TEST_F(SpawnService, AzureMissingCredentialsStartNothing) {
  // secretText is left out. The error must name it, and the empty NAME list shows that the check
  // comes before the program is started.
  auto r = SpawnServiceMCPServer(bg, "azure", nullptr, R"({"secret":{"appId":"a","tenantId":"t"}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "missing Azure credential: SecretText");
  EXPECT_TRUE(recorded("NAME").empty());
  auto ok = SpawnServiceMCPServer(bg, "azure", nullptr, R"({"secret":{"appId":"a","tenantId":"t","secretText":"s"}})");
  ASSERT_TRUE(ok) << ok.error().Message();
  ok->cleanup();
  EXPECT_EQ(recorded("ARG"), (std::vector<std::string>{"server", "start"}));
}

TEST_F(SpawnService, GCPJoinsBigQueryOrGoesOnWithoutIt) {
  auto s = fake::FakeServer::Start();
  if (!s) MORVELIN_SKIP_UNLESS_CI("the fake MCP server could not start");
  testing::FakeMCP bq(std::move(s));
  bq.RequireToken("ya29.tok-Rk6Gy3Jm8P");
  serviceMCPEndpoints().bigquery = bq.URL();
  auto gcp = SpawnServiceMCPServer(bg, "gcp", nullptr, R"({"token":"ya29.tok-Rk6Gy3Jm8P"})");
  ASSERT_TRUE(gcp) << gcp.error().Message();
  // One connection offers the tools of both servers, the local program's first and the hosted
  // server's after them.
  EXPECT_EQ(toolNames(*gcp->server), (std::vector<std::string>{"list_things", "describe", "read", "write"}));
  // "read" is not among the local program's tools, so the joined connection has to pass this call
  // on to the hosted server.
  auto called = gcp->server->CallTool(bg, "read", "{}");
  ASSERT_TRUE(called);
  EXPECT_EQ(called->text, "first\nsecond");
  gcp->cleanup();
  EXPECT_EQ(recorded("ENV", "CLOUDSDK_AUTH_"), std::vector<std::string>{"CLOUDSDK_AUTH_ACCESS_TOKEN=ya29.tok-Rk6Gy3Jm8P"});

  // Slower than its limit: left out with the warning.
  serviceMCPEndpoints().bigqueryConnectTimeout = Milliseconds(300);
  fake::Reply slow = fake::Reply::Json(200, "{}");
  slow.delay = std::chrono::milliseconds(1500);
  bq.srv->Enqueue(slow);
  auto alone = SpawnServiceMCPServer(bg, "gcp", nullptr, R"({"token":"ya29.tok-Rk6Gy3Jm8P"})");
  ASSERT_TRUE(alone) << alone.error().Message();
  EXPECT_EQ(toolNames(*alone->server), (std::vector<std::string>{"list_things", "describe"}));
  alone->cleanup();
  EXPECT_TRUE(logs->Has("WARN: KVT: optional MCP server " + bq.srv->BaseUrl() +
                        " for target type gcp is unavailable, continuing without it: connect did not finish within 300ms"))
      << (logs->Lines().empty() ? "" : logs->Lines().back());
  // Covers both spawns, the joined one and the one that logged the warning.
  for (const auto& l : logs->Lines()) EXPECT_EQ(l.find("ya29.tok-Rk6Gy3Jm8P"), std::string::npos) << l;
}

// Makes 20 connects in a row to a server that holds its replies, then checks that connects past
// their limit give their threads back.
TEST_F(SpawnService, ConnectsToABigQueryThatNeverAnswersHoldNoMoreThanThePoolsThreads) {
  auto s = fake::FakeServer::Start();
  if (!s) MORVELIN_SKIP_UNLESS_CI("the fake MCP server could not start");
  testing::FakeMCP bq(std::move(s));
  serviceMCPEndpoints().bigquery = bq.URL();
  // One answered connect first: the servers' threads are up before counting.
  auto first = SpawnServiceMCPServer(bg, "gcp", nullptr, R"({"token":"ya29.tok-Rk6Gy3Jm8P"})");
  ASSERT_TRUE(first) << first.error().Message();
  first->cleanup();
  fake::Reply held;
  held.delay = std::chrono::hours(24);  // cut short when the server stops
  bq.srv->Route("*", "*", held);
  serviceMCPEndpoints().bigqueryConnectTimeout = Milliseconds(100);
  const size_t before = test_env::ThreadCount();
  // Taken after the first connect, so that its requests are left out of the count of those made by
  // the loop.
  const size_t answered = bq.srv->RequestCount();
  for (int i = 0; i < 20; ++i) {
    auto alone = SpawnServiceMCPServer(bg, "gcp", nullptr, R"({"token":"ya29.tok-Rk6Gy3Jm8P"})");
    ASSERT_TRUE(alone) << alone.error().Message();
    EXPECT_EQ(toolNames(*alone->server), (std::vector<std::string>{"list_things", "describe"}));
    alone->cleanup();
  }
  // The connects past their limit were aborted: each one's request ended
  // with its connection closed at the server, which freed its worker for the
  // next connect (connects left hanging would have held all the workers, and
  // the rest would have been dropped from the queue before reaching it).
  const size_t reached = bq.srv->RequestCount() - answered;
  // More requests than the pool has threads can only have arrived if threads were used again after
  // their connect was cut off.
  EXPECT_GT(reached, kServiceMCPAttachThreads);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The server notices a closed connection some time after the client gives up, so the count is
  // polled. The 10-second deadline turns a missing abort into a failed check below and not into an
  // endless wait.
  while (bq.srv->AbandonedRequests() < reached && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(bq.srv->AbandonedRequests(), reached);
  // Their workers are all that is left.
  EXPECT_LE(test_env::ThreadCount(), before + kServiceMCPAttachThreads);
  EXPECT_TRUE(logs->Has("for target type gcp is unavailable, continuing without it: connect did not finish within 100ms"));
}

}  // namespace
}  // namespace morvelin::kvt
