// `morvelin mcp` as an assistant runs it: spawned with pipes, logged in
// before it serves, answering the protocol on standard output and nothing
// else, ending with its input or on SIGINT.
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "mcp_road.h"

namespace morvelin::e2e {
namespace {

const AnyList* AsList(const Any* v) { return v == nullptr ? nullptr : v->As<AnyList>(); }

std::vector<std::string> Texts(const Any* v) {
  std::vector<std::string> out;
  if (const AnyList* l = AsList(v))
    for (const Any& e : *l) out.push_back(TextOf(&e));
  return out;
}

int ErrorCode(const Any& answer) {
  const Any* c = Member(answer, "error") ? Member(*Member(answer, "error"), "code") : nullptr;
  return c != nullptr && c->As<double>() != nullptr ? static_cast<int>(*c->As<double>()) : 0;
}

using McpCommand = McpRoad;

TEST_F(McpCommand, InitializeAnswersTheAskedOrNewestVersionWithTheServersIdentity) {
  auto s = Serve();
  struct Case {
    const char* asked;
    const char* answered;
  } cases[] = {{"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
               {"1999-01-01", "2025-06-18"}};
  for (const Case& c : cases) {
    Any r = s.Initialize(c.asked);
    EXPECT_EQ(TextOf(Member(r, "protocolVersion")), c.answered) << c.asked;
    EXPECT_EQ(json::Marshal(*Member(r, "serverInfo")).value_or(""),
              R"({"name":"Morvelin MCP Server","version":"1.0.0"})");
    const Any* caps = Member(r, "capabilities");
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(json::Marshal(*Member(*caps, "tools")).value_or(""), R"({"listChanged":true})");
    EXPECT_EQ(json::Marshal(*Member(*caps, "logging")).value_or(""), "{}");
  }
  EXPECT_EQ(json::Marshal(s.Request("ping")).value_or(""), "{}");
  auto end = s.Proc().Wait();
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_EQ(end.out, "");
}

TEST_F(McpCommand, ToolsListOffersTheSeventeenToolsSortedWithTheirHints) {
  auto s = Serve();
  s.Initialize();
  Any r = s.Request("tools/list");
  const AnyList* tools = AsList(Member(r, "tools"));
  ASSERT_NE(tools, nullptr);
  std::vector<std::string> names;
  for (const Any& t : *tools) names.push_back(TextOf(Member(t, "name")));
  const std::vector<std::string> want = {
      "create_secret", "delete_item",       "describe_item", "get_analytics_data", "get_auth_method",
      "get_role",      "get_tags",          "list_auth_methods", "list_gateways",  "list_groups",
      "list_items",    "list_roles",        "list_targets",  "move_objects",       "qjn_list",
      "target_get",    "update_item"};
  EXPECT_EQ(names, want);

  std::map<std::string, const Any*> byName;
  for (const Any& t : *tools) byName[TextOf(Member(t, "name"))] = &t;
  for (const auto& [name, t] : byName) {
    const Any* ann = Member(*t, "annotations");
    ASSERT_NE(ann, nullptr) << name;
    for (const char* hint : {"readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"})
      EXPECT_NE(Member(*ann, hint), nullptr) << name << " " << hint;
    EXPECT_NE(Member(*t, "description"), nullptr) << name;
    EXPECT_EQ(TextOf(Member(*Member(*t, "inputSchema"), "type")), "object") << name;
  }
  // A listing is announced as destructive too.
  EXPECT_EQ(json::Marshal(*Member(*Member(*byName["list_items"], "annotations"), "destructiveHint")).value_or(""),
            "true");
  EXPECT_NE(Member(*Member(*byName["get_auth_method"], "annotations"), "title"), nullptr);

  const Any& listSchema = *Member(*byName["list_items"], "inputSchema");
  auto required = Texts(Member(listSchema, "required"));
  EXPECT_NE(std::find(required.begin(), required.end(), "output_fields"), required.end());
  EXPECT_EQ(Member(*Member(*byName["describe_item"], "inputSchema"), "required"), nullptr);

  const Any* objectsType = Member(*Member(*Member(*byName["move_objects"], "inputSchema"), "properties"), "objects_type");
  ASSERT_NE(objectsType, nullptr);
  EXPECT_EQ(json::Marshal(*objectsType).value_or(""),
            R"x({"default":"item","description":"The type of objects to move (e.g., 'item', 'auth_method', 'role')",)x"
            R"x("items":{"enum":["item","auth_method","role"],"type":"string"},"type":"string"})x");
}

TEST_F(McpCommand, BadMessagesGetTheirErrorsAndTheServerKeepsServing) {
  auto s = Serve();
  s.Initialize();
  struct Case {
    const char* line;
    int code;
    bool nullId;
  } cases[] = {
      {"this is not json", -32700, true},
      {R"({"jsonrpc":"2.0","id":7,"method":)", -32700, true},
      {R"({"id":8,"method":"ping"})", -32600, false},
      {R"([{"jsonrpc":"2.0","id":9,"method":"ping"}])", -32600, true},
      {R"({"jsonrpc":"2.0","id":10,"method":"no/such"})", -32601, false},
      {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"auth","arguments":{}}})", -32602, false},
      {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"get_secret_value"}})", -32602, false},
      {R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{}})", -32602, false},
  };
  for (const Case& c : cases) {
    s.Proc().WriteLine(c.line);
    Any a = s.NextAnswer();
    EXPECT_EQ(ErrorCode(a), c.code) << c.line;
    const Any* id = Member(a, "id");
    ASSERT_NE(id, nullptr) << c.line;
    EXPECT_EQ(id->IsNil(), c.nullId) << c.line;
    EXPECT_EQ(json::Marshal(s.Request("ping")).value_or(""), "{}") << "after " << c.line;
  }
  // A notification gets no answer: the next line answers the ping after it.
  s.Proc().WriteLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  Any pong = s.Exchange("ping");
  EXPECT_NE(Member(pong, "result"), nullptr);

  auto end = s.Proc().Wait();
  EXPECT_EQ(end.exitCode, 0) << end.err;
  // Standard output held protocol lines only.
  for (const auto& line : s.Lines()) {
    auto v = json::ParseAny(line);
    ASSERT_TRUE(v.has_value()) << line;
    EXPECT_EQ(TextOf(Member(*v, "jsonrpc")), "2.0") << line;
  }
}

// Health-check settings that are not numbers are warned about as the
// program starts: on standard error, never on the protocol's channel.
TEST_F(McpCommand, StartUpWarningsGoToStandardErrorNotTheProtocol) {
  std::vector<std::string> args{"mcp", "--gateway-url", gw_->V2BaseUrl()};
  auto login = AccessKeyLogin();
  args.insert(args.end(), login.begin(), login.end());
  ProcessOptions o = Options();
  o.env["HEALTH_CHECK_INTERVAL_SEC"] = "ten";
  o.env["CACHE_CONNECTIVITY_TIMEOUT_SEC"] = "1.5";
  McpSession s(args, o);
  Any r = s.Initialize();
  EXPECT_EQ(TextOf(Member(*Member(r, "serverInfo"), "name")), "Morvelin MCP Server");
  EXPECT_EQ(json::Marshal(s.Request("ping")).value_or(""), "{}");
  auto end = s.Proc().Wait();
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_EQ(end.out, "");
  ASSERT_EQ(s.Lines().size(), 2u);
  for (const auto& line : s.Lines()) EXPECT_TRUE(line.starts_with(R"({"jsonrpc":"2.0","id":)")) << line;
  EXPECT_NE(end.err.find("WARN: failed to set health check interval from env param, Error: strconv.Atoi: parsing "
                         "\"ten\": invalid syntax\n"),
            std::string::npos)
      << end.err;
  EXPECT_NE(end.err.find("WARN: failed to set connectivity check timeout from env param, Error: strconv.Atoi: "
                         "parsing \"1.5\": invalid syntax\n"),
            std::string::npos)
      << end.err;
}

// An interrupt or a termination ends serving as cancelled: "context
// canceled" and exit code 1. A hang-up stops serving too, and the process
// then ends by it, as a program does that takes it as no request of its own.
TEST_F(McpCommand, SigintEndsServingWithContextCanceled) {
  struct Case {
    int sig;
    int exitCode;
    bool canceled;
  } cases[] = {{SIGINT, 1, true}, {SIGTERM, 1, true}, {SIGHUP, 128 + SIGHUP, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    auto s = Serve();
    s.Initialize();
    s.Proc().Signal(c.sig);
    auto end = s.Proc().Wait();
    EXPECT_EQ(end.exitCode, c.exitCode) << end.err;
    EXPECT_EQ(end.err.find("context canceled") != std::string::npos, c.canceled) << end.err;
    EXPECT_EQ(end.out, "");
  }
}

// Fifty calls to a gateway that never answers: the server goes on reading.
// Calls beyond its 8 workers and 32 queued are refused as busy, a ping is
// answered at once, the cancelled calls get no answer and their requests are
// aborted, so the end of input ends the server. The queued calls (9 to 40)
// are cancelled before the running ones, so that no worker a cancellation
// frees can take one: exactly the eight running calls reach the gateway.
TEST_F(McpCommand, ABusyServerKeepsReadingAnswersPingsAndHonoursCancellations) {
  auto s = Serve();
  s.Initialize();
  gw_->NeverAnswer(fake::FakeGateway::kV2Base);
  for (int id = 1; id <= 50; ++id)
    s.Proc().WriteLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                       R"(,"method":"tools/call","params":{"name":"list_groups","arguments":{}}})");
  for (int id = 41; id <= 50; ++id)
    EXPECT_EQ(json::Marshal(s.NextAnswer()).value_or(""),
              R"({"error":{"code":-32000,"message":"server busy: 40 tool calls are in flight; try again later"},"id":)" +
                  std::to_string(id) + R"(,"jsonrpc":"2.0"})");
  EXPECT_EQ(json::Marshal(s.Request("ping")).value_or(""), "{}");
  // Each of the eight workers holds one call at the gateway.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (gw_->V2Requests("ListGroups").size() < 8 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(gw_->V2Requests("ListGroups").size(), 8u);
  for (int id = 40; id >= 1; --id)
    s.Proc().WriteLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" +
                       std::to_string(id) + R"(,"reason":"user"}})");
  EXPECT_EQ(json::Marshal(s.Request("ping")).value_or(""), "{}");
  auto end = s.Proc().Wait();
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_EQ(end.out, "");  // no answer to a cancelled call
  // The queued calls never ran: only the eight workers' requests were sent.
  EXPECT_EQ(gw_->V2Requests("ListGroups").size(), 8u);
}

// A server whose run, once its input is closed, is bounded by `seconds`
// (then it is killed: exit code 137).
McpSession BoundedServe(const std::vector<std::string>& args, ProcessOptions opts, int seconds) {
  opts.timeoutSeconds = seconds;
  return McpSession(args, opts);
}

// Forty calls to a gateway that never answers, and the client leaves: the
// calls have no one to answer and are cancelled unanswered, so the server
// ends at once instead of waiting for them.
TEST_F(McpCommand, TheEndOfInputCancelsTheCallsInFlightAndEndsAtOnce) {
  std::vector<std::string> args{"mcp", "--gateway-url", gw_->V2BaseUrl()};
  auto login = AccessKeyLogin();
  args.insert(args.end(), login.begin(), login.end());
  auto s = BoundedServe(args, Options(), 20);
  s.Initialize();
  gw_->NeverAnswer(fake::FakeGateway::kV2Base);
  for (int id = 1; id <= 40; ++id)
    s.Proc().WriteLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                       R"(,"method":"tools/call","params":{"name":"list_groups","arguments":{}}})");
  EXPECT_EQ(json::Marshal(s.Request("ping")).value_or(""), "{}");  // the forty were read
  auto end = s.Proc().Wait();
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_EQ(end.out, "");  // no answer to the calls the client left
}

// SIGINT while a call hangs on a gateway that never answers: the call is
// cancelled and answered with the cancellation, the command fails with
// "context canceled", and the process ends by its own exit (no fault while
// it ends), well within the run's bound.
TEST_F(McpCommand, SigintDuringAHungCallEndsTheProcessCleanly) {
  std::vector<std::string> args{"mcp", "--gateway-url", gw_->V2BaseUrl()};
  auto login = AccessKeyLogin();
  args.insert(args.end(), login.begin(), login.end());
  auto s = BoundedServe(args, Options(), 20);
  s.Initialize();
  gw_->NeverAnswer(fake::FakeGateway::kV2Base);
  s.Proc().WriteLine(R"({"jsonrpc":"2.0","id":"hung","method":"tools/call","params":{"name":"list_groups","arguments":{}}})");
  EXPECT_EQ(json::Marshal(s.Request("ping")).value_or(""), "{}");
  s.Proc().Signal(SIGINT);
  Any answer = s.NextAnswer();
  EXPECT_EQ(TextOf(Member(answer, "id")), "hung") << json::Marshal(answer).value_or("");
  EXPECT_NE(json::Marshal(answer).value_or("").find("context canceled"), std::string::npos)
      << json::Marshal(answer).value_or("");
  auto end = s.Proc().Wait();
  EXPECT_EQ(end.exitCode, 1) << end.err;
  EXPECT_NE(end.err.find("context canceled\n"), std::string::npos) << end.err;
  EXPECT_EQ(end.out, "");
}

// SIGINT while a call is held by work that takes no context: the stored
// token has expired, so the call's token comes from a new login through the
// token hook, and the authentication service holds that login for twenty
// seconds. The call cannot be cancelled, so the server leaves it to its
// worker five seconds after the stop, and the process ends then, without
// the teardown that work would run under: its standard error still carries
// "context canceled", the exit status is 1, the held call is never answered,
// and the end comes long before the login would have.
TEST_F(McpCommand, SigintWhileALoginHoldsACallEndsAtOnceWithItsOutputWritten) {
  platform_->Auth().SetCredsLifetime(std::chrono::seconds(1));
  std::vector<std::string> args{"mcp", "--gateway-url", gw_->V2BaseUrl()};
  auto login = AccessKeyLogin();
  args.insert(args.end(), login.begin(), login.end());
  auto s = BoundedServe(args, Options(), 40);
  s.Initialize();
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // the saved token expires
  platform_->Auth().SetLoginDelay(std::chrono::seconds(20));
  const size_t before = platform_->Auth().Server().Requests().size();
  s.Proc().WriteLine(R"({"jsonrpc":"2.0","id":"held","method":"tools/call","params":{"name":"list_groups","arguments":{}}})");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (platform_->Auth().Server().Requests().size() == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(platform_->Auth().Server().Requests().size(), before) << "the call's login never reached the service";
  EXPECT_EQ(json::Marshal(s.Request("ping")).value_or(""), "{}");  // the server still reads
  const auto stopped = std::chrono::steady_clock::now();
  s.Proc().Signal(SIGINT);
  auto end = s.Proc().Wait();
  const auto took = std::chrono::steady_clock::now() - stopped;
  EXPECT_EQ(end.exitCode, 1) << end.err;
  EXPECT_TRUE(end.err.ends_with("context canceled\n")) << end.err;
  EXPECT_EQ(end.out, "");  // no answer to the held call
  EXPECT_GE(took, std::chrono::seconds(4));   // the held call was waited for first
  EXPECT_LT(took, std::chrono::seconds(15));  // and the login was not
  EXPECT_TRUE(gw_->V2Requests("ListGroups").empty());
}

// A server started with SIGINT ignored (a job a shell started in the
// background, which a terminal's interrupt must not reach) keeps it
// ignored and goes on serving; SIGTERM still ends serving as cancelled.
TEST_F(McpCommand, AnInterruptTheServerWasStartedIgnoringLeavesItServing) {
  std::vector<std::string> args{"-c", R"(trap '' INT; exec "$0" "$@")", MorvelinBinary(), "mcp", "--gateway-url",
                                gw_->V2BaseUrl()};
  auto login = AccessKeyLogin();
  args.insert(args.end(), login.begin(), login.end());
  McpSession s("/bin/sh", args, Options());
  s.Initialize();
  s.Proc().Signal(SIGINT);
  EXPECT_EQ(json::Marshal(s.Request("ping")).value_or(""), "{}");
  s.Proc().Signal(SIGTERM);
  auto end = s.Proc().Wait();
  EXPECT_EQ(end.exitCode, 1) << end.err;
  EXPECT_TRUE(end.err.ends_with("context canceled\n")) << end.err;
  EXPECT_EQ(end.out, "");
}

// A second ending signal while serving winds down (a call held by a login
// that takes no context keeps it waiting five seconds) ends the process at
// once, by that signal: it never reaches the cancelled end, and answers
// nothing more.
TEST_F(McpCommand, ASecondSignalWhileServingWindsDownEndsTheProcessAtOnce) {
  platform_->Auth().SetCredsLifetime(std::chrono::seconds(1));
  std::vector<std::string> args{"mcp", "--gateway-url", gw_->V2BaseUrl()};
  auto login = AccessKeyLogin();
  args.insert(args.end(), login.begin(), login.end());
  struct Case {
    int first, second;
  } cases[] = {{SIGINT, SIGTERM}, {SIGTERM, SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " + strsignal(c.second));
    platform_->Auth().SetLoginDelay(std::chrono::milliseconds(0));
    auto s = BoundedServe(args, Options(), 40);
    s.Initialize();
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // the saved token expires
    platform_->Auth().SetLoginDelay(std::chrono::seconds(20));
    const size_t before = platform_->Auth().Server().Requests().size();
    s.Proc().WriteLine(
        R"({"jsonrpc":"2.0","id":"held","method":"tools/call","params":{"name":"list_groups","arguments":{}}})");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (platform_->Auth().Server().Requests().size() == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(platform_->Auth().Server().Requests().size(), before) << "the call's login never reached the service";
    s.Proc().Signal(c.first);
    ASSERT_TRUE(SignalTaken(s.Proc().pid(), c.first));
    s.Proc().Signal(c.second);
    auto end = s.Proc().Wait();
    EXPECT_EQ(end.exitCode, 128 + c.second) << end.err;
    EXPECT_EQ(end.err.find("context canceled"), std::string::npos) << end.err;
    EXPECT_EQ(end.out, "");
  }
}

// An assistant starts the server in a pipe without login values: standard
// input is the protocol channel, so nothing is asked there. The command
// fails before serving, naming the flag, and leaves the protocol's first
// line unread (the shell prints what the server left of its input).
TEST_F(McpCommand, AMissingLoginValueNamesItsFlagAndReadsNothingOfTheProtocol) {
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}})";
  const std::string input = home_.path() + "/protocol-input";
  std::ofstream(input) << init << "\n";
  struct Case {
    const char* name;
    std::vector<std::string> login;
    bool nonInteractive;
    std::string err;
  } cases[] = {
      {"no login value", {}, false, "missing value for --access-id flag\n"},
      {"no access key", {"--access-id", platform_->Access().accessId}, false, "missing value for --access-key flag\n"},
      {"no access id, non-interactive", {}, true, "missing value for --access-id flag\n"},
      {"no admin password", {"--admin-email", "admin@example.com"}, false, "missing value for --admin-password flag\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-c", R"(exec 3<"$1"; shift; "$@" <&3; echo "exit $?"; cat <&3)", "sh", input,
                                  MorvelinBinary(), "mcp", "--gateway-url", gw_->V2BaseUrl()};
    args.insert(args.end(), c.login.begin(), c.login.end());
    ProcessOptions opts = Options();
    if (!c.nonInteractive) {
      opts.env.erase("MORVELIN_CLI_NON_INTERACTIVE");
      opts.unsetEnv.push_back("MORVELIN_CLI_NON_INTERACTIVE");
    }
    auto end = RunProcess("/bin/sh", args, opts);
    EXPECT_EQ(end.out, "exit 1\n" + init + "\n") << c.name << ": " << end.err;
    EXPECT_TRUE(end.err.ends_with(c.err)) << c.name << ": " << end.err;
    for (const char* question : {"Access Id:", "Access Key:", "Password:"})
      EXPECT_EQ(end.err.find(question), std::string::npos) << c.name << ": asked " << question << " " << end.err;
  }
  EXPECT_TRUE(gw_->V2Requests("ListItems").empty());
}

TEST_F(McpCommand, LoginFailuresEndTheCommandBeforeAnyProtocolTraffic) {
  const std::string file = home_.path() + "/empty-token";
  std::ofstream(file) << "";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"a wrong access key",
       {"mcp", "--gateway-url", gw_->V2BaseUrl(), "--access-id", platform_->Access().accessId, "--access-key",
        "d3JvbmcgYWNjZXNzIGtleSB0ZXh0IQ=="},
       ""},
      {"an empty token file",
       {"mcp", "--gateway-url", gw_->V2BaseUrl(), "--access-type", "universal_identity", "-i", file},
       "token file \"" + file + "\" is empty"},
  };
  for (const Case& c : cases) {
    Interactive p(MorvelinBinary(), c.args, Options());
    p.WriteLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    auto end = p.Wait();
    EXPECT_EQ(end.exitCode, 1) << c.name << ": " << end.err;
    EXPECT_EQ(end.out, "") << c.name;
    EXPECT_NE(end.err.find(c.err), std::string::npos) << c.name << ": " << end.err;
  }
  EXPECT_TRUE(gw_->V2Requests("ListItems").empty());
}

TEST_F(McpCommand, WithoutAGatewayUrlNorALocalGatewayItFailsBeforeServing) {
  std::vector<std::string> args{"mcp"};
  auto login = AccessKeyLogin();
  args.insert(args.end(), login.begin(), login.end());
  Interactive p(MorvelinBinary(), args, Options());
  auto end = p.Wait();
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.out, "");
  EXPECT_NE(end.err.find("failed to validate Gateway URL, error: "), std::string::npos) << end.err;
}

TEST_F(McpCommand, TheLoginCarriesTheProductHeader) {
  auto s = Serve();
  s.Initialize();
  auto end = s.Proc().Wait();
  ASSERT_EQ(end.exitCode, 0) << end.err;
  int seen = 0;
  for (const auto& req : platform_->Auth().Server().Requests()) {
    for (const auto& [k, v] : req.headers) {
      if (k == "Morvelin-Product") {
        ++seen;
        EXPECT_EQ(v, "mcp") << req.path;
      }
    }
  }
  EXPECT_GT(seen, 0);
}

TEST_F(McpCommand, AProfileLogsInThroughTheProfilesClient) {
  const size_t before = platform_->Auth().Server().Requests().size();
  auto s = Serve({"--profile", "default"});
  Any r = s.Initialize();
  EXPECT_EQ(TextOf(Member(r, "protocolVersion")), "2025-03-26");
  auto end = s.Proc().Wait();
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_GT(platform_->Auth().Server().Requests().size(), before) << "no login through the profile";

  // A profile that does not exist fails the login before serving.
  Interactive p(MorvelinBinary(), {"mcp", "--gateway-url", gw_->V2BaseUrl(), "--profile", "nosuch"}, Options());
  auto failed = p.Wait();
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "");
}

}  // namespace
}  // namespace morvelin::e2e
