/*
 * Runs the MCP client against scripted peers: a fake HTTP server for the two HTTP transports and a
 * child program for stdio. Broken peers must give a known error text, and randomly damaged replies
 * must not bring the client down. The scripts rely on ids counting from "1" on each connection, so
 * a canned answer to initialize carries "1" and one to the next request "2"; notifications take no
 * id. Replies are queued or routed before the connect call, because the handshake runs inside it.
 */
#include "gateway/kvt/mcp_client.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <random>
#include <sstream>
#include <string_view>

#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"
#include "fake/fake_server.h"
#include "gateway/kvt/oauth.h"
#include "gateway/kvt/testing/fake_mcp_http.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::kvt {
namespace {

const http_ex::CancelContext bg = http_ex::CancelContext::Background();

using testing::FakeMCP;

// Each test gets a server of its own, so queued replies, routes and recorded requests do not leak
// from one test to the next.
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
    mcp->EventStream(stream);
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
    // The client writes "name" first. The params are parsed and encoded again here, which puts the
    // keys in order, so the text differs from what was sent.
    EXPECT_EQ(mcp::EncodeAny(mcp::ParseMessage(reqs[4].body)->params), R"({"arguments":{"q":"x"},"name":"read"})");
    for (const auto& r : reqs) {
      EXPECT_EQ(r.Header("Authorization"), "Bearer tok-1");
      EXPECT_EQ(r.Header("Accept"), "application/json, text/event-stream");
    }
    // The session id arrives with the reply to initialize, so that request cannot carry it;
    // everything after must, the closing DELETE included.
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
  // A lone notification: well-formed, but it has no id, so the scan passes over it and runs out of
  // events.
  fake::Reply stream = fake::Reply::Json(200, "data: {\"jsonrpc\":\"2.0\",\"method\":\"x\"}\n\n");
  stream.contentType = "text/event-stream";
  fake::Reply silent = fake::Reply::Json(200, "{}");
  silent.delay = std::chrono::minutes(5);  // held until the client leaves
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
    // The deadline is short only where it must pass; an answer has time.
    const bool answers = std::string_view(c.want) != "context deadline exceeded";
    auto conn = ConnectHTTPMCP(bg.WithTimeout(answers ? Seconds(30) : Milliseconds(500)), {.url = mcp->URL()});
    ASSERT_FALSE(conn);
    // A substring is looked for, because after a failed handshake the message can go on with the
    // older transport's error; a 401 or a passed deadline ends the attempt without one.
    EXPECT_NE(conn.error().Message().find(c.want), std::string::npos) << conn.error().Message();
  }
}

TEST_F(MCPClient, MangledRepliesNeverCrash) {
  // A connection that fails over both transports: the streamable attempt's
  // error, then the older transport's against a server that has only the
  // streamable endpoint.
  const std::string overSSE = "; over server-sent events: ";
  // The handshake only needs a response with id "1" and drops its result, so a page of tools
  // serves as well as a real initialize result.
  const std::string good = mcp::EncodeResult("1", R"({"tools":[{"name":"a","inputSchema":{}}],"nextCursor":""})");
  // The content type is set apart from the body, since it alone decides whether the client scans
  // for events or parses the body whole.
  auto reply = [](std::string body, bool stream) {
    fake::Reply r = fake::Reply::Json(200, std::move(body));
    r.contentType = stream ? "text/event-stream" : "application/json";
    return r;
  };
  // One queued reply answers the initialize POST; requests after it get the fake's own answers.
  auto connect = [&](const fake::Reply& r) {
    mcp->srv->Enqueue(r);
    return ConnectHTTPMCP(bg, {.url = mcp->URL()});
  };
  // The streamable attempt's error, before the older transport's part.
  auto firstPart = [&](const Error& e) { return e.Message().substr(0, e.Message().find(overSSE)); };

  // In the last case the body is a right answer, but read as an event stream it has no line that
  // starts with "data:", so it is ignored.
  struct Case {
    const char* name;
    std::string body;
    bool stream;
    const char* want;  // the streamable attempt's error, or its beginning where it ends "..."
  } cases[] = {
      {"an event line as JSON", "data: " + good, false, "initialize: unreadable answer: ..."},
      {"cut in half", good.substr(0, good.size() / 2), false, "initialize: unreadable answer: ..."},
      {"empty", "", false, "initialize: unreadable answer: ..."},
      {"another id", mcp::EncodeResult("2", "{}"), false, "initialize: the answer is not a reply to the request"},
      {"a request, not a reply", mcp::EncodeRequest("1", "initialize", "{}"), false,
       "initialize: the answer is not a reply to the request"},
      {"an event cut in half", "data: " + good.substr(0, good.size() / 2) + "\n\n", true,
       "initialize: the event stream ended without an answer"},
      {"an event without its data field", "dat: " + good + "\n\n", true,
       "initialize: the event stream ended without an answer"},
      {"an event of another id", "data: " + mcp::EncodeResult("7", "{}") + "\n\n", true,
       "initialize: the event stream ended without an answer"},
      {"JSON as an event stream", good, true, "initialize: the event stream ended without an answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = connect(reply(c.body, c.stream));
    ASSERT_FALSE(conn);
    const std::string want = c.want;
    if (want.ends_with("...")) {
      EXPECT_TRUE(firstPart(conn.error()).starts_with(want.substr(0, want.size() - 3))) << conn.error().Message();
    } else {
      EXPECT_EQ(firstPart(conn.error()), want) << conn.error().Message();
    }
    EXPECT_NE(conn.error().Message().find(overSSE), std::string::npos) << conn.error().Message();
  }
  // The good reply, whole, in both forms: the connection is made and works.
  for (bool stream : {false, true}) {
    auto conn = connect(reply(stream ? "data: " + good + "\n\n" : good, stream));
    ASSERT_TRUE(conn) << conn.error().Message();
    auto tools = (*conn)->ListTools(bg);
    ASSERT_TRUE(tools) << tools.error().Message();
    // Two tools, while good holds one: the list comes from the fake, not from the handshake's
    // reply.
    EXPECT_EQ(tools->size(), 2u);
    (void)(*conn)->Close();
  }

  // Random damage: each reply either still holds the answer, and the
  // connection then works, or gives its transport's error.
  std::mt19937 rng(99);
  int failed = 0;
  // The seed is fixed, so a failing round comes back on the next run. Even rounds send the event
  // text as JSON, odd ones as an event stream.
  for (int i = 0; i < 300; ++i) {
    std::string body = "data: " + good + "\n\n";
    // Up to four edits; an emptied body ends them early, as rng() % 0 is undefined.
    for (int e = 0; e < 4 && !body.empty(); ++e) {
      size_t at = rng() % body.size();
      // The literal has 11 characters, so index 11 picks its closing NUL and puts a zero byte into
      // the reply. The other branch erases 1 to 5 bytes, fewer at the end of the body.
      if (rng() % 2) body[at] = "{}[]\":,\n \\x"[rng() % 12];
      else body.erase(at, 1 + rng() % 5);
    }
    const bool stream = i % 2 != 0;
    SCOPED_TRACE(body);
    auto conn = connect(reply(body, stream));
    if (conn) {
      auto tools = (*conn)->ListTools(bg);
      EXPECT_TRUE(tools && tools->size() == 2u);
      (void)(*conn)->Close();
      continue;
    }
    ++failed;
    const std::string first = firstPart(conn.error());
    if (stream) {
      // One error covers the different kinds of damage here: a lost "data:", broken JSON and a
      // changed id all leave the scan without a match.
      EXPECT_EQ(first, "initialize: the event stream ended without an answer") << conn.error().Message();
    } else {
      EXPECT_TRUE(first.starts_with("initialize: unreadable answer: ") ||
                  first == "initialize: the answer is not a reply to the request")
          << conn.error().Message();
    }
    EXPECT_NE(conn.error().Message().find(overSSE), std::string::npos) << conn.error().Message();
  }
  // Even rounds can fail at most 150 times, since their "data: " prefix already spoils the JSON;
  // going past 150 therefore takes failures among the event streams, where only damage can cause
  // them.
  EXPECT_GT(failed, 150);  // the damage reaches the answer in most replies
}

TEST_F(MCPClient, StaticServersCarryTheirToken) {
  mcp->RequireToken("abc");
  StaticMCPConfig cfg;
  cfg.MCPURL = mcp->URL();  // http on a loopback address
  cfg.AuthType = "header";
  cfg.HeaderName = "authorization";
  // The client puts "Bearer " before the token itself, so the scheme must be taken off this value
  // first; the request checked below carries it once.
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
  // The whole message is compared: after a 401 nothing about the older transport may follow.
  EXPECT_EQ(refused.error().Message(), "failed to connect to static MCP server at " + cfg.MCPURL + ": MCP server at " +
                                           cfg.MCPURL + " answered HTTP 401");
}

TEST_F(MCPClient, RefusedCachedTokenIsDropped) {
  // The token table outlives a test within the process, so it is cleared before and after.
  ResetOAuthStateForTesting();
  mcp->RequireToken("fresh");
  StaticMCPConfig cfg;
  cfg.MCPURL = mcp->URL();
  cfg.AuthType = "oauth_authorization_code";
  cfg.OAuthClientID = "c";
  cfg.TenantScope = "a|i";
  // The server takes only "fresh", so this cached token earns the 401 that must remove it.
  cacheToken(cfg, {"stale", "", Time{}});
  auto conn = SpawnStaticMCPServer(bg, cfg, "", "", nullptr);
  ASSERT_FALSE(conn);
  EXPECT_FALSE(getCachedToken(cfg).has_value());
  ResetOAuthStateForTesting();
}

// ---- the server-sent-events transport ----

TEST(SSEMessageEndpoint, StaysOnTheStreamsOrigin) {
  // A relative ref replaces the stream path's last segment and query: "messages?sessionId=b" on
  // /a/sse?x=1 gives /a/messages?sessionId=b. An escaped %2F stays as written and does not count
  // as a separator. A ref with "//" takes the stream's scheme but names its own host, so it is
  // refused like a changed scheme or port.
  struct Case {
    const char* stream;
    const char* ref;
    const char* want;  // the address, or the error
  } cases[] = {
      {"http://127.0.0.1:8/sse", "/messages?sessionId=a-1", "http://127.0.0.1:8/messages?sessionId=a-1"},
      {"http://127.0.0.1:8/a/sse?x=1", "messages?sessionId=b", "http://127.0.0.1:8/a/messages?sessionId=b"},
      {"http://127.0.0.1:8", "messages", "http://127.0.0.1:8/messages"},
      {"http://127.0.0.1:8/a%2Fb/sse", "m?s=1", "http://127.0.0.1:8/a%2Fb/m?s=1"},
      {"https://mcp.example/sse", "https://mcp.example/m", "https://mcp.example/m"},
      {"https://mcp.example/sse", "//other.example/m",
       R"(the MCP server named a message endpoint "//other.example/m" that is not on https://mcp.example)"},
      {"https://mcp.example/sse", "http://mcp.example/m",
       R"(the MCP server named a message endpoint "http://mcp.example/m" that is not on https://mcp.example)"},
      {"http://127.0.0.1:8/sse", "http://127.0.0.1:9/m",
       R"(the MCP server named a message endpoint "http://127.0.0.1:9/m" that is not on http://127.0.0.1:8)"},
      {"http://127.0.0.1:8/sse", "", "the MCP server named an empty message endpoint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    auto got = sseMessageEndpoint(c.stream, c.ref);
    EXPECT_EQ(got ? *got : got.error().Message(), c.want);
  }
}

// An event stream of the older transport, sent piece by piece.
fake::Reply eventStream(std::vector<std::string> pieces, std::function<void(size_t)> before = nullptr) {
  fake::Reply r = fake::Reply::Json(200, "");
  r.contentType = "text/event-stream";
  r.chunks = std::move(pieces);
  // Called with the index of the piece about to be sent, so a test can hold the stream at a chosen
  // point.
  r.beforeChunk = std::move(before);
  return r;
}

TEST_F(MCPClient, BadEventStreamsGiveErrors) {
  const std::string url = mcp->srv->BaseUrl() + "/events";
  const std::string endpoint = "event: endpoint\ndata: /messages?sessionId=s1\n\n";
  // A 202 only accepts the message; on this transport the answer has to come over the stream.
  mcp->srv->Route("POST", "/messages", fake::Reply::Json(202, "Accepted"));
  fake::Reply missing = fake::Reply::Json(404, "no stream here");
  // The last case sends "data: " and 16777216 filler bytes as one line, 16777222 in all, so the
  // limit is passed before any event is complete.
  struct Case {
    const char* name;
    fake::Reply stream;
    std::string want;
    bool posts;  // a message was posted
  } cases[] = {
      {"not found", missing, "MCP server at " + url + " answered HTTP 404 to the event stream request", false},
      {"refused token", fake::Reply::Json(401, ""), "MCP server at " + url + " answered HTTP 401", false},
      {"closed before the endpoint", eventStream({": hello\n\n"}), "the MCP server at " + url + " closed its event stream",
       false},
      {"endpoint elsewhere", eventStream({"event: endpoint\ndata: http://127.0.0.2:9/messages\n\n"}),
       R"(the MCP server named a message endpoint "http://127.0.0.2:9/messages" that is not on )" + mcp->srv->BaseUrl(),
       false},
      {"closed before the answer",
       eventStream({endpoint, "data: not json\n\n", "event: message\ndata: " + mcp::EncodeResult("99", "{}") + "\n\n"}),
       "initialize: no answer: the MCP server at " + url + " closed its event stream", true},
      {"a stream over the limit", eventStream({"data: " + std::string(kMCPMaxReplyBytes, 'x'), "\n\n"}),
       "the event stream of the MCP server at " + url + " broke: http: response body too large (limit 16777216 bytes)",
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    mcp->srv->ClearRequests();
    mcp->srv->Route("GET", "/events", c.stream);
    // Every case ends on the stream's own fault; the deadline is only a
    // guard (reading 16 MiB takes a while in an instrumented build).
    auto conn = ConnectHTTPMCP(bg.WithTimeout(Seconds(60)), {.url = url, .transport = kMCPTransportSSE});
    ASSERT_FALSE(conn);
    // With the transport fixed to "sse" there is no second attempt, so the whole message can be
    // compared.
    EXPECT_EQ(conn.error().Message(), c.want);
    EXPECT_EQ(conn.error().As<MCPUnauthorized>() != nullptr, std::string(c.name) == "refused token");
    bool posted = false;
    for (const auto& r : mcp->srv->Requests()) posted = posted || r.method == "POST";
    // A message goes out only once the stream has named an endpoint the client accepts.
    EXPECT_EQ(posted, c.posts);
  }

  // A server that never answers on its stream: the caller's context ends the
  // wait. Its deadline leaves the stream's opening and the post ample time.
  // (The flag outlives the test: the server's thread may still read it.)
  auto release = std::make_shared<std::atomic<bool>>(false);
  // Piece 0 names the endpoint; the empty piece 1 is held until the flag is set, which keeps the
  // stream open and silent.
  mcp->srv->Route("GET", "/events", eventStream({endpoint, ""}, [release](size_t i) {
                    while (i == 1 && !*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  }));
  auto silent = ConnectHTTPMCP(bg.WithTimeout(Seconds(3)), {.url = url, .transport = kMCPTransportSSE});
  *release = true;
  // The flag is set before this line, as a failed assertion leaves the test at once and the
  // server's thread would go on waiting.
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().Message(), "initialize: waiting for the answer: context deadline exceeded");
}

TEST_F(MCPClient, AnswersArriveOnTheStreamAfterThePost) {
  // The stream holds its answer back until the message was posted, as a
  // real server does; answers to other ids are passed over.
  const std::string url = mcp->srv->BaseUrl() + "/events";
  // Counted where the POST is handled and read where the stream is sent, which may be different
  // threads, hence atomic.
  std::atomic<int> posted{0};
  mcp->srv->Route("POST", "/messages", [&](const fake::RecordedRequest&) {
    ++posted;
    return fake::Reply::Json(202, "Accepted");
  });
  // Bounded at 2000 waits of 10 ms, about 20 seconds, so a post that never comes fails the test
  // instead of hanging it.
  auto waitPosts = [&](int n) {
    for (int i = 0; i < 2000 && posted < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  const std::string init =
      R"({"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"s","version":"1"}})";
  // Piece 1 holds two events: one for id "7", which must be passed over, and the answer to
  // initialize, closed by CRLF line ends. Piece 2 answers id "2", which is tools/list, as the
  // notification between them takes no id.
  mcp->srv->Route("GET", "/events",
                  eventStream({"event: endpoint\ndata: messages?sessionId=s2\n\n",
                               "event: message\ndata: " + mcp::EncodeResult("7", "{}") + "\n\nevent: message\ndata: " +
                                   mcp::EncodeResult("1", init) + "\r\n\r\n",
                               "event: message\ndata: " + mcp::EncodeResult("2", R"({"tools":[{"name":"t"}]})") + "\n\n",
                               ": keep-alive\n\n"},
                              [&](size_t i) {
                                if (i == 1) waitPosts(1);
                                if (i == 2) waitPosts(3);  // initialize, initialized, tools/list
                                // The stream ends after its last piece; the pause keeps it open a
                                // while after the tools answer has gone out.
                                if (i == 3) std::this_thread::sleep_for(std::chrono::milliseconds(300));
                              }));
  auto conn = ConnectHTTPMCP(bg.WithTimeout(Seconds(5)), {.url = url, .bearerToken = "tok-s", .transport = kMCPTransportSSE});
  ASSERT_TRUE(conn) << conn.error().Message();
  auto tools = (*conn)->ListTools(bg.WithTimeout(Seconds(5)));
  ASSERT_TRUE(tools) << tools.error().Message();
  ASSERT_EQ(tools->size(), 1u);
  EXPECT_EQ((*tools)[0].name, "t");
  EXPECT_TRUE((*conn)->Close());
  auto reqs = mcp->srv->Requests();
  // Close adds no request: unlike the streamable transport, there is no DELETE here.
  ASSERT_EQ(reqs.size(), 4u);  // the stream and three messages
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].Header("Accept"), "text/event-stream");
  for (const auto& r : reqs) EXPECT_EQ(r.Header("Authorization"), "Bearer tok-s");
  EXPECT_EQ(reqs[1].target, "/messages?sessionId=s2");
  EXPECT_EQ(mcp::ParseMessage(reqs[2].body)->method, "notifications/initialized");
}

// Only survival is checked: damage may leave a working handshake or not, and either outcome
// passes.
TEST_F(MCPClient, MangledEventStreamsNeverCrash) {
  const std::string url = mcp->srv->BaseUrl() + "/events";
  mcp->srv->Route("POST", "/messages", fake::Reply::Json(202, "Accepted"));
  const std::string good = "event: endpoint\ndata: /messages\n\nevent: message\ndata: " +
                           mcp::EncodeResult("1", R"({"protocolVersion":"2024-11-05"})") + "\n\n";
  std::mt19937 rng(7);
  for (int i = 0; i < 150; ++i) {
    std::string body = good;
    for (int e = 0; e < 4 && !body.empty(); ++e) {
      size_t at = rng() % body.size();
      // Here the literal has 12 characters, \r among them, and index 12 is again the closing NUL.
      if (rng() % 2) body[at] = "{}[]\":,\n \r:x"[rng() % 13];
      else body.erase(at, 1 + rng() % 5);
    }
    // Splitting at a random byte makes lines, and even a field name, cross from one piece to the
    // next; an empty body must not reach the remainder.
    size_t cut = body.empty() ? 0 : rng() % body.size();
    mcp->srv->Route("GET", "/events", eventStream({body.substr(0, cut), body.substr(cut)}));
    auto conn = ConnectHTTPMCP(bg.WithTimeout(Seconds(2)), {.url = url, .transport = kMCPTransportSSE});
    if (conn) (void)(*conn)->Close();
  }
}

// ---- the stdio transport ----

class StdioMCP : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_env::NewScratchFolder("kvt-stdio");
    ASSERT_NE(dir, "");
    record = dir + "/record.txt";
  }
  void TearDown() override {
    // The file goes first, since rmdir removes only an empty directory.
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
    // For prefix "ARG" the line "ARG server" gives "server"; the space in the match keeps out
    // longer words with the same start. A file that is not there gives an empty list.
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
  // Signal 0 is not delivered; it only asks whether the process exists. A zombie still counts as
  // existing, so -1 means it was reaped, not just stopped.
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
    // The deadline is short only where it must pass; a program that answers
    // has time to start.
    const bool answers = std::string_view(c.mode) != "silent";
    auto conn = ConnectStdioMCP(bg.WithTimeout(answers ? Seconds(30) : Milliseconds(500)),
                                opts({std::string("FAKE_MCP_MODE=") + c.mode}));
    ASSERT_FALSE(conn) << c.mode;
    EXPECT_NE(conn.error().Message().find(c.want), std::string::npos) << c.mode << ": " << conn.error().Message();
  }
  auto missing = ConnectStdioMCP(bg, {"kvt-no-such-mcp-program", {}, {}});
  ASSERT_FALSE(missing);
  // The error comes from starting the program, before any handshake, so it has no "initialize:" in
  // front.
  EXPECT_EQ(missing.error().Message(), "exec: \"kvt-no-such-mcp-program\": No such file or directory");
}

TEST_F(StdioMCP, TheProgramStopsWithTheCallersContext) {
  // The caller's context ends once the connection is made.
  std::stop_source stop;
  // The context bounds the program's whole life, not just this call: stopping it later must end
  // the program.
  auto conn = ConnectStdioMCP(bg.WithStop(stop.get_token()), opts());
  ASSERT_TRUE(conn) << conn.error().Message();
  int pid = std::stoi(recorded("PID").at(0));
  stop.request_stop();
  // Killed once the context ends (a zombie until the connection reaps it).
  auto state = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The stat line reads like "12 (name) Z ...", and the name may itself hold spaces or brackets,
    // so the last ')' is sought; the state letter is two places after it.
    auto close = content.rfind(')');
    return close == std::string::npos || close + 2 >= content.size() ? std::string("?") : content.substr(close + 2, 1);
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (state() != "Z" && std::chrono::steady_clock::now() < until) usleep(10 * 1000);
  // Z is the state of a process that has ended but was not yet waited for, which is the
  // connection's task and is done once Close returns.
  EXPECT_EQ(state(), "Z");
  // Writing to it is an error value (no signal ends this process), and a
  // server that is gone is one fault whether the write or the read meets it.
  auto late = (*conn)->ListTools(bg);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "tools/list: the MCP server closed its output");
  (void)(*conn)->Close();
  EXPECT_EQ(kill(pid, 0), -1);
}

}  // namespace
}  // namespace morvelin::kvt
