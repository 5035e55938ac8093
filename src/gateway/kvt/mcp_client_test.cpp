#include "gateway/kvt/mcp_client.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "core/json.h"
#include "core/testing/skip.h"
#include "fake/fake_server.h"
#include "gateway/kvt/oauth.h"
#include "gateway/kvt/testing/fake_mcp_http.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::kvt {
namespace {

const http_ex::CancelContext bg = http_ex::CancelContext::Background();

using testing::FakeMCP;

class MCPClient : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = fake::FakeServer::Start();
    if (!s) MORVELIN_SKIP_UNLESS_CI("the fake MCP server could not start");
    mcp = std::make_unique<FakeMCP>(std::move(s));
  }
  std::unique_ptr<FakeMCP> mcp;
};

TEST_F(MCPClient, ListsAndCallsInBothReplyForms) {
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "event stream" : "JSON");
    mcp->eventStream = stream;
    mcp->srv->ClearRequests();
    auto conn = ConnectHTTPMCP(bg, {.url = mcp->URL(), .bearerToken = "tok-1"});
    ASSERT_TRUE(conn) << conn.error().Message();
    auto tools = (*conn)->ListTools(bg);
    ASSERT_TRUE(tools) << tools.error().Message();
    ASSERT_EQ(tools->size(), 2u);
    EXPECT_EQ((*tools)[0].name, "read");
    EXPECT_EQ((*tools)[0].description, "Reads");
    EXPECT_EQ(mcp::EncodeAny((*tools)[0].inputSchema), R"({"type":"object"})");
    EXPECT_EQ((*tools)[1].name, "write");
    auto res = (*conn)->CallTool(bg, "read", R"({"q":"x"})");
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(res->text, "first\nsecond");
    EXPECT_FALSE(res->isError);
    (void)(*conn)->Close();

    auto reqs = mcp->srv->Requests();
    ASSERT_EQ(reqs.size(), 6u);  // initialize, initialized, two pages, call, close
    auto first = mcp::ParseMessage(reqs[0].body);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->method, "initialize");
    EXPECT_EQ(mcp::ParseMessage(reqs[1].body)->method, "notifications/initialized");
    EXPECT_EQ(mcp::EncodeAny(mcp::ParseMessage(reqs[3].body)->params), R"({"cursor":"page-2"})");
    EXPECT_EQ(mcp::EncodeAny(mcp::ParseMessage(reqs[4].body)->params), R"({"arguments":{"q":"x"},"name":"read"})");
    for (const auto& r : reqs) {
      EXPECT_EQ(r.Header("Authorization"), "Bearer tok-1");
      EXPECT_EQ(r.Header("Accept"), "application/json, text/event-stream");
    }
    EXPECT_FALSE(reqs[0].HasHeader("Mcp-Session-Id"));
    for (size_t i = 1; i < reqs.size(); ++i) EXPECT_EQ(reqs[i].Header("Mcp-Session-Id"), "sess-1");
    EXPECT_EQ(reqs[5].method, "DELETE");
  }
}

TEST_F(MCPClient, BadPeersGiveErrors) {
  fake::Reply cut = fake::Reply::Json(200, R"({"jsonrpc":"2.0","id":"1","result":{}})");
  cut.fault = fake::Reply::Fault::CutBody;
  fake::Reply closed;
  closed.fault = fake::Reply::Fault::CloseBeforeReply;
  fake::Reply stream = fake::Reply::Json(200, "data: {\"jsonrpc\":\"2.0\",\"method\":\"x\"}\n\n");
  stream.contentType = "text/event-stream";
  fake::Reply silent = fake::Reply::Json(200, "{}");
  silent.delay = std::chrono::milliseconds(3000);
  struct Case {
    const char* name;
    fake::Reply reply;
    const char* want;
    int copies = 1;  // a request that dies on a kept connection is sent again on a new one
  } cases[] = {
      {"garbage", fake::Reply::Json(200, "not json at all"), "initialize: unreadable answer"},
      {"server error", fake::Reply::Json(500, "{}"), "answered HTTP 500"},
      {"refused token", fake::Reply::Json(401, "{}"), "answered HTTP 401"},
      {"rpc error", fake::Reply::Json(200, mcp::EncodeError("1", -32000, "boom")), "initialize: boom (code -32000)"},
      {"wrong id", fake::Reply::Json(200, mcp::EncodeResult("99", "{}")), "initialize: the answer is not a reply to the request"},
      {"cut mid-message", cut, "reading the reply of the MCP server"},
      {"closed", closed, "Post \"", 2},
      {"stream without the answer", stream, "initialize: the event stream ended without an answer"},
      {"never answers", silent, "context deadline exceeded"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.copies; ++i) mcp->srv->Enqueue(c.reply);
    auto conn = ConnectHTTPMCP(bg.WithTimeout(Milliseconds(500)), {.url = mcp->URL()});
    ASSERT_FALSE(conn);
    EXPECT_NE(conn.error().Message().find(c.want), std::string::npos) << conn.error().Message();
  }
}

TEST_F(MCPClient, MangledRepliesNeverCrash) {
  const std::string good = mcp::EncodeResult("1", R"({"tools":[{"name":"a","inputSchema":{}}],"nextCursor":""})");
  std::mt19937 rng(99);
  for (int i = 0; i < 300; ++i) {
    std::string body = "data: " + good + "\n\n";
    for (int e = 0; e < 4 && !body.empty(); ++e) {
      size_t at = rng() % body.size();
      if (rng() % 2) body[at] = "{}[]\":,\n \\x"[rng() % 12];
      else body.erase(at, 1 + rng() % 5);
    }
    fake::Reply r = fake::Reply::Json(200, body);
    r.contentType = (i % 2) ? "text/event-stream" : "application/json";
    mcp->srv->Enqueue(r);
    auto conn = ConnectHTTPMCP(bg, {.url = mcp->URL()});
    if (conn) (void)(*conn)->Close();
  }
}

TEST_F(MCPClient, StaticServersCarryTheirToken) {
  mcp->requireToken = "abc";
  StaticMCPConfig cfg;
  cfg.MCPURL = mcp->URL();  // http on a loopback address
  cfg.AuthType = "header";
  cfg.HeaderName = "authorization";
  cfg.HeaderValue = "Bearer abc";
  auto conn = SpawnStaticMCPServer(bg, cfg, "", "", nullptr);
  ASSERT_TRUE(conn) << conn.error().Message();
  auto tools = (*conn)->ListTools(bg);
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->size(), 2u);
  (void)(*conn)->Close();
  EXPECT_EQ(mcp->srv->Requests()[0].Header("Authorization"), "Bearer abc");

  cfg.HeaderValue = "Bearer wrong";
  auto refused = SpawnStaticMCPServer(bg, cfg, "", "", nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "failed to connect to static MCP server at " + cfg.MCPURL + ": MCP server at " +
                                           cfg.MCPURL + " answered HTTP 401");
}

TEST_F(MCPClient, RefusedCachedTokenIsDropped) {
  ResetOAuthStateForTesting();
  mcp->requireToken = "fresh";
  StaticMCPConfig cfg;
  cfg.MCPURL = mcp->URL();
  cfg.AuthType = "oauth_authorization_code";
  cfg.OAuthClientID = "c";
  cfg.TenantScope = "a|i";
  cacheToken(cfg, {"stale", "", Time{}});
  auto conn = SpawnStaticMCPServer(bg, cfg, "", "", nullptr);
  ASSERT_FALSE(conn);
  EXPECT_FALSE(getCachedToken(cfg).has_value());
  ResetOAuthStateForTesting();
}

// ---- the stdio transport ----

class StdioMCP : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvt-stdio-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    record = dir + "/record.txt";
  }
  void TearDown() override {
    std::remove(record.c_str());
    rmdir(dir.c_str());
  }
  StdioMCPOptions opts(std::vector<std::string> env = {}) {
    env.push_back("FAKE_MCP_RECORD=" + record);
    return {MORVELIN_FAKE_STDIO_MCP, {"server", "start"}, env};
  }
  std::vector<std::string> recorded(const std::string& prefix) {
    std::ifstream in(record);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
      if (l.starts_with(prefix + " ")) out.push_back(l.substr(prefix.size() + 1));
    return out;
  }
  std::string dir, record;
};

TEST_F(StdioMCP, ListsAndCallsWithTheGivenEnvironment) {
  auto conn = ConnectStdioMCP(bg, opts({"AZURE_CLIENT_ID=app-1", "AWS_REGION=eu-west-1"}));
  ASSERT_TRUE(conn) << conn.error().Message();
  auto tools = (*conn)->ListTools(bg);
  ASSERT_TRUE(tools) << tools.error().Message();
  std::vector<std::string> names;
  for (const auto& t : *tools) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"list_things", "describe"}));
  auto res = (*conn)->CallTool(bg, "describe", R"({"x":1})");
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->text, "called");
  EXPECT_TRUE((*conn)->Close());
  EXPECT_EQ(recorded("ARG"), (std::vector<std::string>{"server", "start"}));
  auto env = recorded("ENV");
  EXPECT_NE(std::find(env.begin(), env.end(), "AZURE_CLIENT_ID=app-1"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), "AWS_REGION=eu-west-1"), env.end());
  // Reaped: no process is left.
  int pid = std::stoi(recorded("PID").at(0));
  EXPECT_EQ(kill(pid, 0), -1);
}

TEST_F(StdioMCP, BadProgramsGiveErrors) {
  struct Case {
    const char* mode;
    const char* want;
  } cases[] = {
      {"garbage", "initialize: unreadable answer"},
      {"exit", "initialize: the MCP server closed its output"},
      {"close-mid", "initialize: unreadable answer: Parse error"},
      {"silent", "context deadline exceeded"},
  };
  for (const auto& c : cases) {
    auto conn = ConnectStdioMCP(bg.WithTimeout(Milliseconds(500)), opts({std::string("FAKE_MCP_MODE=") + c.mode}));
    ASSERT_FALSE(conn) << c.mode;
    EXPECT_NE(conn.error().Message().find(c.want), std::string::npos) << c.mode << ": " << conn.error().Message();
  }
  auto missing = ConnectStdioMCP(bg, {"kvt-no-such-mcp-program", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "exec: \"kvt-no-such-mcp-program\": No such file or directory");
}

TEST_F(StdioMCP, TheProgramStopsWithTheCallersContext) {
  auto conn = ConnectStdioMCP(bg.WithTimeout(Milliseconds(300)), opts());
  ASSERT_TRUE(conn) << conn.error().Message();
  int pid = std::stoi(recorded("PID").at(0));
  usleep(600 * 1000);
  // Killed (a zombie until the connection reaps it).
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = content.rfind(')');
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(content.substr(close + 2, 1), "Z");
  // Writing to it is an error value (no signal ends this process).
  auto late = (*conn)->ListTools(bg);
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().Message().find("Broken pipe"), std::string::npos) << late.error().Message();
  (void)(*conn)->Close();
  EXPECT_EQ(kill(pid, 0), -1);
}

}  // namespace
}  // namespace morvelin::kvt
