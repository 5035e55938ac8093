#include "platform/mcp/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/json.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::mcp {
namespace {

using namespace std::chrono_literals;

// A server served on two pipes, driven line by line.
class Pipes : public ::testing::Test {
 protected:
  void SetUp() override {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    serverIn_ = in[0];
    clientOut_ = in[1];
    clientIn_ = out[0];
    serverOut_ = out[1];
    reader_ = std::make_unique<LineReader>(clientIn_);
    server_.AddTool(Tool{"echo", "Echoes its text.", R"({"type":"object","properties":{"text":{"type":"string"}}})",
                         R"({"destructiveHint":true})"},
                    [](const Context&, const CallToolRequest& call) -> Result<CallToolResult> {
                      const AnyMap* args = call.arguments.As<AnyMap>();
                      if (args == nullptr || !args->contains("text")) return ErrorResult("no text");
                      return TextResult(*args->at("text").As<std::string>());
                    });
    server_.AddTool(Tool{"alpha", "First by name."},
                    [](const Context&, const CallToolRequest&) -> Result<CallToolResult> { return Fail("alpha failed"); });
    server_.AddTool(Tool{"faulty", "Throws."}, [](const Context&, const CallToolRequest&) -> Result<CallToolResult> {
      throw std::runtime_error("boom");
    });
    server_.AddTool(Tool{"wait", "Waits for its cancellation."},
                    [this](const Context& ctx, const CallToolRequest&) -> Result<CallToolResult> {
                      waiting_.fetch_add(1);
                      while (ctx.cancel.SleepFor(Milliseconds(10))) {
                      }
                      ended_.fetch_add(1);
                      return Fail(*ctx.cancel.Err());
                    });
  }

  void Start(ContextFunc base = {}) {
    served_ = std::async(std::launch::async, [this, base] {
      auto r = server_.Serve(serverIn_, serverOut_, stop_.get_token(), base);
      ::close(serverOut_);
      serverOut_ = -1;
      return r;
    });
  }

  void TearDown() override {
    if (clientOut_ >= 0) ::close(clientOut_);
    if (served_.valid()) served_.wait();
    for (int fd : {serverIn_, clientIn_, serverOut_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  void Send(std::string_view line) {
    std::string data(line);
    data += '\n';
    ASSERT_EQ(::write(clientOut_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  }

  // The next line of the server, or "<none>" after 5 s.
  std::string Read() {
    auto line = reader_->Next(5000ms);
    return line ? line->text : "<none>";
  }

  std::string Ask(std::string_view line) {
    Send(line);
    return Read();
  }

  void CloseInput() {
    ::close(clientOut_);
    clientOut_ = -1;
  }

  Server server_{"Test Server", "1.0.0"};
  std::stop_source stop_;
  std::future<Result<void>> served_;
  std::unique_ptr<LineReader> reader_;
  std::atomic<int> waiting_{0}, ended_{0};
  int serverIn_ = -1, clientOut_ = -1, clientIn_ = -1, serverOut_ = -1;
};

TEST_F(Pipes, InitializeAnswersTheAskedVersionWhenKnownElseTheNewest) {
  Start();
  struct Case {
    const char* asked;
    const char* answered;
  } cases[] = {{"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
               {"1999-01-01", "2025-06-18"}};
  int id = 1;
  for (const Case& c : cases) {
    std::string ask = fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"initialize","params":{{"protocolVersion":"{}","capabilities":{{}},"clientInfo":{{"name":"t","version":"1"}}}}}})",
        id, c.asked);
    EXPECT_EQ(Ask(ask),
              fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{{"protocolVersion":"{}","capabilities":{{"logging":{{}},"tools":{{"listChanged":true}}}},"serverInfo":{{"name":"Test Server","version":"1.0.0"}}}}}})",
                          id, c.answered))
        << c.asked;
    ++id;
  }
}

TEST_F(Pipes, SmallRequestsAndUnknownMethods) {
  Start();
  EXPECT_EQ(Ask(R"({"jsonrpc":"2.0","id":"a","method":"ping"})"), R"({"jsonrpc":"2.0","id":"a","result":{}})");
  EXPECT_EQ(Ask(R"({"jsonrpc":"2.0","id":2,"method":"logging/setLevel","params":{"level":"debug"}})"),
            R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(Ask(R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})"),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method resources/list not found"}})");
}

TEST_F(Pipes, ToolsListSortedByName) {
  Start();
  EXPECT_EQ(
      Ask(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"),
      R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)"
      R"({"name":"alpha","description":"First by name.","inputSchema":{"type":"object","properties":{}},"annotations":{}},)"
      R"({"name":"echo","description":"Echoes its text.","inputSchema":{"type":"object","properties":{"text":{"type":"string"}}},"annotations":{"destructiveHint":true}},)"
      R"({"name":"faulty","description":"Throws.","inputSchema":{"type":"object","properties":{}},"annotations":{}},)"
      R"({"name":"wait","description":"Waits for its cancellation.","inputSchema":{"type":"object","properties":{}},"annotations":{}}]}})");
}

TEST_F(Pipes, ToolCallsAndTheirFailures) {
  Start();
  struct Case {
    const char* call;
    const char* answer;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"a<b"}}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"a\u003cb"}]}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo"}})",
       R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"no text"}],"isError":true}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"alpha","arguments":{}}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"alpha failed"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"faulty"}})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32603,"message":"panic recovered in faulty tool handler: boom"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"auth","arguments":{}}})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"tool 'auth' not found"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"arguments":{}}})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"tool name is required"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.call), c.answer) << c.call;
}

TEST_F(Pipes, MalformedLinesAreAnsweredAndServingGoesOn) {
  Start();
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"not json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":)", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"("ping")", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"1.0","id":7,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":8})", R"({"jsonrpc":"2.0","id":8,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":9,"method":5})",
       R"({"jsonrpc":"2.0","id":9,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.line), c.answer) << c.line;
  EXPECT_EQ(Ask(R"({"jsonrpc":"2.0","id":10,"method":"ping"})"), R"({"jsonrpc":"2.0","id":10,"result":{}})");
}

TEST_F(Pipes, NotificationsGetNoAnswer) {
  Start();
  Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  Send(R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{}})");
  Send(R"({"jsonrpc":"2.0","method":"ping"})");
  Send("");
  EXPECT_EQ(Ask(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

TEST_F(Pipes, CallsOverlapAndACancelledCallEndsWithItsContextAndGetsNoAnswer) {
  Start();
  Send(R"({"jsonrpc":"2.0","id":"slow","method":"tools/call","params":{"name":"wait"}})");
  while (waiting_.load() == 0) std::this_thread::sleep_for(1ms);
  // A second call is answered while the first still runs.
  EXPECT_EQ(Ask(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"text":"x"}}})"),
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"x"}]}})");
  Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"slow","reason":"t"}})");
  while (ended_.load() == 0) std::this_thread::sleep_for(1ms);
  // The handler ended with "context canceled"; its answer is not written.
  EXPECT_EQ(Ask(R"({"jsonrpc":"2.0","id":3,"method":"ping"})"), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  CloseInput();
  ASSERT_EQ(served_.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(Read(), "<none>");
}

// Ids past 2^53 differ in their last digit only: a cancellation names its
// call exactly, and the other call is the one that answers.
TEST_F(Pipes, ACancellationOfAnIdPast2To53EndsThatCallAlone) {
  Start();
  Send(R"({"jsonrpc":"2.0","id":9007199254740993,"method":"tools/call","params":{"name":"wait"}})");
  Send(R"({"jsonrpc":"2.0","id":9007199254740992,"method":"tools/call","params":{"name":"wait"}})");
  while (waiting_.load() < 2) std::this_thread::sleep_for(1ms);
  Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9007199254740993}})");
  while (ended_.load() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(Ask(R"({"jsonrpc":"2.0","id":3,"method":"ping"})"), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  EXPECT_EQ(ended_.load(), 1);  // the other call still runs
  // Its own cancellation still finds it (read as a double, both ids would
  // have named this one call).
  Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9007199254740992}})");
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (ended_.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(ended_.load(), 2);
  CloseInput();
  ASSERT_EQ(served_.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(Read(), "<none>");
}

TEST_F(Pipes, AFullServerAnswersPingsRefusesCallsAsBusyAndDropsCancelledQueuedCalls) {
  Start();
  // Eight workers and 32 places in the queue: 40 calls are taken.
  for (int id = 1; id <= 40; ++id)
    Send(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"wait"}}}})", id));
  EXPECT_EQ(Ask(R"({"jsonrpc":"2.0","id":41,"method":"tools/call","params":{"name":"echo","arguments":{"text":"x"}}})"),
            R"({"jsonrpc":"2.0","id":41,"error":{"code":-32000,"message":"server busy: 40 tool calls are in flight; try again later"}})");
  EXPECT_EQ(Ask(R"({"jsonrpc":"2.0","id":"p","method":"ping"})"), R"({"jsonrpc":"2.0","id":"p","result":{}})");
  while (waiting_.load() < 8) std::this_thread::sleep_for(1ms);
  // The queued calls (9 to 40) first, so that no worker takes one as it frees.
  for (int id = 40; id >= 1; --id)
    Send(fmt::format(R"({{"jsonrpc":"2.0","method":"notifications/cancelled","params":{{"requestId":{}}}}})", id));
  // Room again: a new call is served and is the only answer.
  EXPECT_EQ(Ask(R"({"jsonrpc":"2.0","id":42,"method":"tools/call","params":{"name":"echo","arguments":{"text":"y"}}})"),
            R"({"jsonrpc":"2.0","id":42,"result":{"content":[{"type":"text","text":"y"}]}})");
  CloseInput();
  ASSERT_EQ(served_.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(Read(), "<none>");
  EXPECT_EQ(waiting_.load(), 8);  // the 32 queued calls never ran
  EXPECT_EQ(ended_.load(), 8);
}

TEST_F(Pipes, EndOfInputEndsServingWithoutErrorAfterTheCallsInFlight) {
  Start();
  Send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"last"}}})");
  CloseInput();
  EXPECT_EQ(Read(), R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"last"}]}})");
  ASSERT_EQ(served_.wait_for(5s), std::future_status::ready);
  auto r = served_.get();
  EXPECT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(Read(), "<none>");  // the output ends: nothing but the answers was written
}

// The client has gone: a call that does not answer within the short grace
// is cancelled, and serving ends without error and without its answer.
TEST_F(Pipes, AtTheEndOfInputACallThatOutlastsTheGraceIsCancelledUnanswered) {
  Start();
  Send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait"}})");
  while (waiting_.load() == 0) std::this_thread::sleep_for(1ms);
  CloseInput();
  ASSERT_EQ(served_.wait_for(30s), std::future_status::ready);
  auto r = served_.get();
  EXPECT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(ended_.load(), 1);  // it ended with its context
  EXPECT_EQ(Read(), "<none>");
}

TEST_F(Pipes, AStopEndsServingWithContextCanceledAndCancelsTheCalls) {
  Start();
  Send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait"}})");
  while (waiting_.load() == 0) std::this_thread::sleep_for(1ms);
  stop_.request_stop();
  EXPECT_EQ(Read(), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"context canceled"}})");
  ASSERT_EQ(served_.wait_for(5s), std::future_status::ready);
  auto r = served_.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "context canceled");
}

TEST_F(Pipes, TheBaseContextFunctionRunsOnceAndEveryCallSeesItsValues) {
  std::atomic<int> runs{0};
  server_.AddTool(Tool{"token", "Shows the session token."},
                  [](const Context& ctx, const CallToolRequest&) -> Result<CallToolResult> {
                    const Any* v = ctx.Value("MorvelinToken");
                    return TextResult(v != nullptr && v->As<std::string>() != nullptr ? *v->As<std::string>() : "-");
                  });
  Start([&runs](Context c) {
    runs.fetch_add(1);
    return c.WithValue("MorvelinToken", Any::Of(std::string("t-1")));
  });
  for (int id = 1; id <= 3; ++id) {
    EXPECT_EQ(Ask(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"token"}}}})", id)),
              fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{{"content":[{{"type":"text","text":"t-1"}}]}}}})", id));
  }
  EXPECT_EQ(runs.load(), 1);
}

TEST(LineReader, CutsOffAnOverlongLineAndReadsTheNextOne) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::string data = std::string(40, 'x') + "\nnext\r\nlast";
  ASSERT_EQ(::write(p[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(p[1]);
  LineReader in(p[0], -1, 16);
  auto a = in.Next(1s);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->truncated);
  EXPECT_EQ(a->text, std::string(16, 'x'));
  auto b = in.Next(1s);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->text, "next");
  auto c = in.Next(1s);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->text, "last");
  EXPECT_EQ(in.Next(1s).error(), LineReader::End::Eof);
  ::close(p[0]);
}

}  // namespace
}  // namespace morvelin::mcp
