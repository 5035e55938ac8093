// The gateway engine's MCP client against independent MCP servers (the
// pinned npm SDK, tests/mcp_peer/servers.mjs): over standard input and
// output, streamable HTTP, the older server-sent-events transport reached by
// falling back, a server that answers 401 without its token, and one that
// sends the engine through the OAuth sign-in of a fake authorization server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/json.h"
#include "core/testing/local_server.h"
#include "core/testing/skip.h"
#include "gateway/kvt/mcp_client.h"
#include "gateway/kvt/service_executor.h"
#include "gateway/kvt/testing/oauth_fixture.h"
#include "gateway/kvt/testing/policy_fixture.h"
#include "llm/testing/fake_providers.h"
#include "mcp_peer/peer_install.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::kvt {
namespace {

// Every call in these tests shares this context. No test cancels it or puts a deadline on it, so a
// call that hangs is not cut short from here.
const http_ex::CancelContext bg = http_ex::CancelContext::Background();

std::string servers() { return mcp_peer::PeerDir() + "/servers.mjs"; }

// One HTTP server of servers.mjs, stopped with the object; its output (the
// request lines) goes to a log file.
class SdkServer {
 public:
  // SIGKILL cannot be caught or ignored, so the wait after it does not depend on the server
  // agreeing to stop; the wait also reaps the child. The check on pid_ matters: it is -1 before a
  // spawn and after an early exit, and kill(-1, ...) would signal every process this user may
  // signal.
  ~SdkServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      (void)local_server::Wait(pid_);
    }
    std::remove(log_.c_str());
  }

  // "" when it listens; else why not.
  std::string Start(const std::vector<std::string>& args) {
    // mkstemp writes the unique name over the six X's, so this has to be a writable array. The
    // descriptor is closed at once because the child gets the log by its path.
    char tmpl[] = "/tmp/kvt-sdk-peer-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return "mkstemp failed";
    close(fd);
    log_ = tmpl;
    std::vector<std::string> argv{MORVELIN_NODE, servers()};
    argv.insert(argv.end(), args.begin(), args.end());
    // A spawn that throws leaves pid_ at -1, so the destructor then has only the log file to
    // remove.
    try {
      pid_ = local_server::Spawn(argv, "", log_);
    } catch (const std::exception& e) {
      return e.what();
    }
    // 300 rounds with a pause of 50 ms each give the 15 s named in the last message. On that
    // timeout pid_ stays set, and the destructor ends the process.
    for (int i = 0; i < 300; ++i) {
      std::istringstream in(Log());
      for (std::string l; std::getline(in, l);)
        if (l.starts_with("listening ")) {
          // "listening " is 10 characters long, so the rest of the line is the port: "listening
          // 40123" gives 40123.
          port_ = std::stoi(l.substr(10));
          return "";
        }
      int status = 0;
      // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has exited. That
      // call has already reaped it, so pid_ goes back to -1: the number may be reused, and the
      // destructor must not signal a stranger.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "the MCP server exited: " + Log();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the MCP server did not start within 15 s: " + Log();
  }

  // Reads the whole file again on each call, so a later call also sees what the running server has
  // written since.
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The request and JSON-RPC lines it logged, in order.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::istringstream in(Log());
    // The "listening" line is left out, so index 0 is the first thing a client caused.
    for (std::string l; std::getline(in, l);)
      if (!l.starts_with("listening ")) out.push_back(l);
    return out;
  }
  // The flag only picks the scheme; the server speaks TLS only when Start was given --tls. The
  // port is known once Start has returned "".
  std::string Origin(bool tls = false) const { return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_;
};

// Keeps the order of the list, so comparing the result also checks the order in which the server
// names its tools.
std::vector<std::string> names(const std::vector<MCPTool>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

// Matches a whole line, not a part of one: "rpc tools/call" would not find "rpc tools/call echo".
bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What every transport must give: the three tools, their schemas, calls and
// a failing call.
void expectTheServersTools(MCPServerConn& conn) {
  auto tools = conn.ListTools(bg);
  // A fatal assertion leaves only this helper; the calling test goes on with its own checks.
  ASSERT_TRUE(tools) << tools.error().Message();
  EXPECT_EQ(names(*tools), (std::vector<std::string>{"echo", "add", "fail"}));
  EXPECT_EQ((*tools)[0].description, "Echoes the text");
  const auto* schema = (*tools)[0].inputSchema.As<AnyMap>();
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(mcp::EncodeAny(schema->at("properties")), R"({"text":{"type":"string"}})");
  EXPECT_EQ(mcp::EncodeAny(schema->at("required")), R"(["text"])");

  // The é takes two bytes in UTF-8, so this call also shows that text outside ASCII survives both
  // directions.
  auto echo = conn.CallTool(bg, "echo", R"({"text":"héllo"})");
  ASSERT_TRUE(echo) << echo.error().Message();
  EXPECT_EQ(echo->text, "echo: héllo");
  EXPECT_FALSE(echo->isError);
  auto sum = conn.CallTool(bg, "add", R"({"a":2,"b":3})");
  ASSERT_TRUE(sum) << sum.error().Message();
  EXPECT_EQ(sum->text, "5");
  // Two levels of failure are kept apart here: the call itself succeeds and has a result, while
  // the tool's own failure shows in isError and its text.
  auto failed = conn.CallTool(bg, "fail", "");
  ASSERT_TRUE(failed) << failed.error().Message();
  EXPECT_TRUE(failed->isError);
  EXPECT_EQ(failed->text, "access denied");
  // Arguments the tool's schema refuses come back as a failed call, not as a
  // broken connection.
  auto bad = conn.CallTool(bg, "add", R"({"a":"two"})");
  ASSERT_TRUE(bad) << bad.error().Message();
  EXPECT_TRUE(bad->isError);
  // Only the tool's name is looked for, because the rest of the wording belongs to the SDK's
  // schema check.
  EXPECT_NE(bad->text.find("add"), std::string::npos) << bad->text;
}

// GoogleTest leaves out the test body when SetUp skips or fails fatally, so the tests themselves
// need no check for the install.
class SdkPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = mcp_peer::PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
  }
  // A started server of servers.mjs.
  std::unique_ptr<SdkServer> start(const std::vector<std::string>& args) {
    // GoogleTest's fatal assertions work only in functions returning void, so a failed start is
    // recorded with ADD_FAILURE and reported as null. Callers must stop on null before using the
    // server.
    auto s = std::make_unique<SdkServer>();
    if (auto why = s->Start(args); !why.empty()) {
      ADD_FAILURE() << why;
      return nullptr;
    }
    return s;
  }
};

TEST_F(SdkPeers, StdioServer) {
  // The connection gets a command to run instead of an address, so there is no SdkServer and no
  // request log to check.
  auto conn = ConnectStdioMCP(bg, {MORVELIN_NODE, {servers(), "stdio"}, {}});
  ASSERT_TRUE(conn) << conn.error().Message();
  expectTheServersTools(**conn);
  EXPECT_TRUE((*conn)->Close());
}

TEST_F(SdkPeers, StreamableServerWithItsSession) {
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "JSON answers" : "event-stream answers");
    // Each round starts its own server with its own log, so the line numbers checked below begin
    // at 0 both times.
    auto srv = start(json ? std::vector<std::string>{"streamable", "--json"} : std::vector<std::string>{"streamable"});
    ASSERT_TRUE(srv);
    auto conn = ConnectHTTPMCP(bg, {.url = srv->Origin() + "/mcp"});
    ASSERT_TRUE(conn) << conn.error().Message();
    expectTheServersTools(**conn);
    EXPECT_TRUE((*conn)->Close());
    // Read after Close, so that the DELETE that ends the session is in the log.
    auto lines = srv->Lines();
    // The server keeps a session: every request after "initialize" names it,
    // or it would have been refused; closing ends it.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "POST /mcp");
    EXPECT_EQ(lines[1], "rpc initialize");
    EXPECT_EQ(lines[3], "rpc notifications/initialized");
    EXPECT_TRUE(has(lines, "rpc tools/call echo"));
    EXPECT_EQ(lines.back(), "DELETE /mcp");
    EXPECT_FALSE(has(lines, "GET /mcp"));  // never falls back
  }
}

TEST_F(SdkPeers, SSEOnlyServerIsReachedByFallingBack) {
  auto srv = start({"sse"});
  ASSERT_TRUE(srv);
  auto conn = ConnectHTTPMCP(bg, {.url = srv->Origin() + "/sse"});
  ASSERT_TRUE(conn) << conn.error().Message();
  expectTheServersTools(**conn);
  EXPECT_TRUE((*conn)->Close());
  auto lines = srv->Lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "POST /sse");  // streamable first: 404
  EXPECT_EQ(lines[1], "rpc initialize");
  // The GET opens the event stream. The client then starts over with a second initialize, sent to
  // the address that carries a session id, which is why "rpc initialize" stands in the log twice.
  EXPECT_EQ(lines[2], "GET /sse");
  EXPECT_TRUE(lines[3].starts_with("POST /messages?sessionId=")) << lines[3];
  EXPECT_EQ(lines[4], "rpc initialize");
  EXPECT_TRUE(has(lines, "rpc tools/call add"));

  // Asked for by name, the older transport is used at once.
  auto direct = ConnectHTTPMCP(bg, {.url = srv->Origin() + "/sse", .transport = kMCPTransportSSE});
  ASSERT_TRUE(direct) << direct.error().Message();
  auto tools = (*direct)->ListTools(bg);
  ASSERT_TRUE(tools) << tools.error().Message();
  EXPECT_EQ(tools->size(), 3u);
  EXPECT_TRUE((*direct)->Close());
  lines = srv->Lines();
  // The log covers both connections. The one POST /sse is the first connection's streamable
  // attempt, so the direct connection made none.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /sse"), 1);

  // A closed connection refuses further requests.
  auto late = (*direct)->ListTools(bg);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "the MCP connection is closed");
}

TEST_F(SdkPeers, ServersAnswering401WithoutTheirToken) {
  for (const char* mode : {"streamable", "sse"}) {
    SCOPED_TRACE(mode);
    auto srv = start({mode, "--token", "peer-token-1"});
    ASSERT_TRUE(srv);
    const std::string url = srv->Origin() + (std::string(mode) == "sse" ? "/sse" : "/mcp");
    StaticMCPConfig cfg;
    cfg.MCPURL = url;  // http on a loopback address
    cfg.AuthType = "header";
    cfg.HeaderName = "Authorization";
    cfg.HeaderValue = "Bearer peer-token-1";
    auto conn = SpawnStaticMCPServer(bg, cfg, "", "", nullptr);
    ASSERT_TRUE(conn) << conn.error().Message();
    expectTheServersTools(**conn);
    EXPECT_TRUE((*conn)->Close());

    for (const char* value : {"", "Bearer wrong"}) {
      SCOPED_TRACE(value);
      // The empty value stands for a client that sends no header at all, the other for one that
      // sends a wrong token. The rest of cfg stays as in the accepted round.
      cfg.AuthType = *value ? "header" : "none";
      cfg.HeaderValue = value;
      auto refused = SpawnStaticMCPServer(bg, cfg, "", "", nullptr);
      ASSERT_FALSE(refused);
      // The error type must still be found although the message has been wrapped. The text is
      // checked at its start and its end only; what stands between them is left open.
      EXPECT_NE(refused.error().As<MCPUnauthorized>(), nullptr) << refused.error().Message();
      EXPECT_TRUE(refused.error().Message().starts_with("failed to connect to static MCP server at " + url + ": "))
          << refused.error().Message();
      EXPECT_TRUE(refused.error().Message().ends_with("MCP server at " + url + " answered HTTP 401"))
          << refused.error().Message();
      EXPECT_EQ(refused.error().Message().find("peer-token-1"), std::string::npos);
    }
  }
}

class SdkPeerOAuth : public testing::OAuthTest {
 protected:
  void SetUp() override {
    if (auto why = mcp_peer::PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
    OAuthTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so without this
    // check the next line would run on a fixture that is not ready.
    if (IsSkipped() || HasFatalFailure()) return;
    mcpHTTPClient().SetTls({.rootsPem = pki_.caCertPem});
  }
  void TearDown() override {
    // GoogleTest runs TearDown after a skipped SetUp too, so this must work without SetTls having
    // been called before. A root left in place would be trusted by whatever uses the client next.
    mcpHTTPClient().SetTls({});
    OAuthTest::TearDown();
  }
};

TEST_F(SdkPeerOAuth, SignsInAtTheServersAuthorizationServer) {
  SdkServer srv;
  ASSERT_EQ(srv.Start({"streamable", "--oauth", as->BaseURL(), "--tls", pki_.serverCertPath, pki_.serverKeyPath}), "");
  // The port is known only after Start, so the address is filled in here; https matches the --tls
  // arguments.
  cfg.MCPURL = srv.Origin(true) + "/mcp";

  // No token yet: the server's 401 is not even needed; discovery through
  // the server's protected-resource document gives the sign-in address.
  auto first = SpawnStaticMCPServer(bg, cfg, "", "", persist);
  ASSERT_FALSE(first);
  const auto* need = first.error().As<OAuthAuthRequiredError>();
  ASSERT_NE(need, nullptr) << first.error().Message();
  EXPECT_TRUE(need->AuthorizationURL.starts_with(as->BaseURL() + "/authorize?")) << need->AuthorizationURL;
  EXPECT_NE(need->AuthorizationURL.find("code_challenge_method=S256"), std::string::npos);
  EXPECT_TRUE(has(srv.Lines(), "GET /.well-known/oauth-protected-resource/mcp"));

  // The browser comes back with a code: the token it buys opens the server.
  auto cb = as->Authorize(need->AuthorizationURL);
  // The code and state come from the address the first attempt returned, so both attempts must use
  // the same cfg and run in this order.
  auto conn = SpawnStaticMCPServer(bg, cfg, cb.code, cb.state, persist);
  ASSERT_TRUE(conn) << conn.error().Message();
  expectTheServersTools(**conn);
  EXPECT_TRUE((*conn)->Close());
  EXPECT_EQ(persisted, (std::vector<std::string>{fake::FakeOAuthServer::kRefreshToken}));

  // The next call is served from the token table.
  const size_t tokenCalls = as->TokenCalls().size();
  auto again = SpawnStaticMCPServer(bg, cfg, "", "", persist);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE((*again)->Close());
  EXPECT_EQ(as->TokenCalls().size(), tokenCalls);
  expectNothingSecretLogged();
}

TEST_F(SdkPeerOAuth, ARefusedCachedTokenIsDroppedAndSignInStartsAgain) {
  SdkServer srv;
  ASSERT_EQ(srv.Start({"streamable", "--oauth", as->BaseURL(), "--tls", pki_.serverCertPath, pki_.serverKeyPath}), "");
  cfg.MCPURL = srv.Origin(true) + "/mcp";
  // The authorization server never issued this token, so the MCP server refuses it. The first call
  // reports that refusal and drops the entry; only the second, finding nothing cached, asks for a
  // sign-in.
  cacheToken(cfg, {"not-issued-here", "", Time{}});
  auto refused = SpawnStaticMCPServer(bg, cfg, "", "", persist);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().As<MCPUnauthorized>(), nullptr) << refused.error().Message();
  EXPECT_FALSE(getCachedToken(cfg).has_value());
  auto next = SpawnStaticMCPServer(bg, cfg, "", "", persist);
  ASSERT_FALSE(next);
  EXPECT_NE(next.error().As<OAuthAuthRequiredError>(), nullptr) << next.error().Message();
}

// The AI executor drives the SDK server's tools through the model.
class SdkPeerExecutor : public testing::PolicyTest {
 protected:
  void SetUp() override {
    if (auto why = mcp_peer::PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
    PolicyTest::SetUp();
    if (IsSkipped()) return;
    // Replaces the pause between attempts with nothing, so retries cost no time. TearDown passes
    // nullptr to take the replacement out again.
    SetAttemptSleepForTesting([](const http_ex::CancelContext&, Duration) {});
  }
  void TearDown() override {
    SetAttemptSleepForTesting(nullptr);
    PolicyTest::TearDown();
  }
};

TEST_F(SdkPeerExecutor, TheModelCallsTheServersToolsAndItsAnswerBecomesRows) {
  auto srv = std::make_unique<SdkServer>();
  ASSERT_EQ(srv->Start({"sse", "--token", "exec-token"}), "");
  StaticMCPConfig cfg;
  cfg.MCPURL = srv->Origin() + "/sse";
  cfg.AuthType = "header";
  cfg.HeaderName = "Authorization";
  cfg.HeaderValue = "Bearer exec-token";
  sm->UseModels({{"m1", "default", "", "", "anthropic"}});
  // Two model turns: the first asks for the echo tool, the second answers with a fenced JSON
  // array. Its two objects become the two rows checked below.
  sm->Script("m1", {testing::Scripted(llm::testing::AnthropicStreamToolUse("t1", "echo", R"({"text":"issues"})")),
                    testing::Scripted(llm::testing::AnthropicStream({"```json\n[{\"id\":1},{\"id\":2}]\n```"}))});
  auto out = ExecuteStaticMCPAction(bg, cfg, "list the issues", "", "", nullptr);
  ASSERT_FALSE(out.err) << out.err->Message();
  ASSERT_EQ(out.rows.size(), 2u);
  EXPECT_EQ(mcp::EncodeAny(out.rows[0]["id"]), "1");
  auto seen = sm->Seen("m1");
  ASSERT_FALSE(seen.empty());
  // The first request to the model must already offer the three tools, so they were listed before
  // the model was asked.
  EXPECT_EQ(seen.front().tools, 3u);
  EXPECT_TRUE(has(srv->Lines(), "rpc tools/call echo"));
  expectNotLogged("exec-token");

  // A server without the token the secret holds: the executor fails before
  // asking the model.
  cfg.HeaderValue = "Bearer other";
  sm->Script("m1", {testing::Scripted(llm::testing::AnthropicStream({"[]"}))});
  // The earlier run has left entries for m1, so the check compares with this count and not with
  // zero.
  const size_t asked = sm->Seen("m1").size();
  auto refused = ExecuteStaticMCPAction(bg, cfg, "list the issues", "", "", nullptr);
  ASSERT_TRUE(refused.err);
  EXPECT_NE(refused.err->Message().find("answered HTTP 401"), std::string::npos) << refused.err->Message();
  EXPECT_EQ(sm->Seen("m1").size(), asked);
}

}  // namespace
}  // namespace morvelin::kvt
