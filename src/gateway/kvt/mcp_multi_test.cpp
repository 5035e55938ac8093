/*
 * Exercises the three wrappers against scripted in-memory connections, without any network. Each
 * connection answers a call with its own label, so a test can tell which server was reached, and
 * it records the name and arguments it received. The shared fixture captures log lines, because a
 * failing optional server shows up there and not in the listing's result.
 */
#include "gateway/kvt/mcp_multi.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/log/testing.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::kvt {
namespace {

// This context has no deadline, so any timeout seen in these tests comes from a wrapper's own
// limit.
const http_ex::CancelContext bg = http_ex::CancelContext::Background();

// An in-memory server: its tools, what it was called with, and its failures.
class ScriptedConn : public MCPServerConn {
 public:
  ScriptedConn(std::string label, std::vector<std::pair<std::string, std::string>> tools) : label_(std::move(label)) {
    // A schema that does not parse becomes an empty Any instead of failing the test setup.
    for (auto& [name, schema] : tools) tools_.push_back({name, "", json::ParseAny(schema).value_or(Any())});
  }
  std::optional<Error> listError, closeError;
  Duration listDelay;
  bool errorResult = false;
  std::vector<std::pair<std::string, std::string>> calls;
  int lists = 0;
  bool closed = false;

  Result<std::vector<MCPTool>> ListTools(const http_ex::CancelContext& ctx) override {
    ++lists;
    // SleepFor gives up when the context ends first, and the context's error is then returned, as
    // from a server cut off by a limit.
    if (listDelay > Duration{} && !ctx.SleepFor(listDelay)) return Fail(*ctx.Err());
    if (listError) return Fail(*listError);
    return tools_;
  }
  Result<MCPCallResult> CallTool(const http_ex::CancelContext&, const std::string& name, const std::string& args) override {
    calls.emplace_back(name, args);
    MCPCallResult r;
    // The label as reply text is what the routing checks compare.
    r.text = label_;
    r.isError = errorResult;
    return r;
  }
  Result<void> Close() override {
    // Set before the scripted error is returned, so a connection whose close fails still counts as
    // closed.
    closed = true;
    if (closeError) return Fail(*closeError);
    return {};
  }

 private:
  std::string label_;
  std::vector<MCPTool> tools_;
};

// Keeps the listing order, so comparisons also check that main tools come before extra ones.
std::vector<std::string> names(const std::vector<MCPTool>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

class Wrappers : public ::testing::Test {
 protected:
  void SetUp() override { log::SetLogger(logs); }
  // Detaches the recorder so that later tests do not log into this fixture's object.
  void TearDown() override { log::SetLogger(nullptr); }
  std::shared_ptr<log::testing::RecordingLogger> logs = std::make_shared<log::testing::RecordingLogger>();
};

TEST_F(Wrappers, MergedServerRoutesByFirstOwner) {
  // Both servers offer "describe", which sets up the conflict the main server has to win.
  auto main = std::make_shared<ScriptedConn>("main", std::vector<std::pair<std::string, std::string>>{{"describe", "{}"}, {"run", "{}"}});
  auto extra = std::make_shared<ScriptedConn>("bq", std::vector<std::pair<std::string, std::string>>{{"describe", "{}"}, {"query", "{}"}});
  multiMCPServer m(main, {{extra, Seconds(5)}});
  // A call before any listing lists first.
  auto r = m.CallTool(bg, "query", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "bq");
  auto tools = m.ListTools(bg);
  ASSERT_TRUE(tools);
  // The extra's "describe" is dropped, leaving its "query" after the two main tools.
  EXPECT_EQ(names(*tools), (std::vector<std::string>{"describe", "run", "query"}));
  EXPECT_EQ(m.CallTool(bg, "describe", "{}")->text, "main");
  EXPECT_EQ(m.CallTool(bg, "unknown", "{}")->text, "main");
  // An error result is still a successful call at the transport level, so this covers the branch
  // that looks at isError and not the one for a failed call.
  extra->errorResult = true;
  (void)m.CallTool(bg, "query", "{}");
  EXPECT_TRUE(logs->Has("WARN: KVT: optional MCP server tool \"query\" returned an error result"));
}

TEST_F(Wrappers, SlowOrFailingExtrasAreLeftOut) {
  auto main = std::make_shared<ScriptedConn>("main", std::vector<std::pair<std::string, std::string>>{{"run", "{}"}});
  auto slow = std::make_shared<ScriptedConn>("slow", std::vector<std::pair<std::string, std::string>>{{"query", "{}"}});
  // The delay is twenty times the 100ms limit given below, so the limit is sure to run out first.
  slow->listDelay = Seconds(2);
  auto failing = std::make_shared<ScriptedConn>("bad", std::vector<std::pair<std::string, std::string>>{{"other", "{}"}});
  failing->listError = Error("connection refused");
  // The second extra has a zero limit, so it is listed under the caller's context and its own
  // error text reaches the log.
  multiMCPServer m(main, {{slow, Milliseconds(100)}, {failing, Duration{}}});
  auto tools = m.ListTools(bg);
  ASSERT_TRUE(tools);
  EXPECT_EQ(names(*tools), std::vector<std::string>{"run"});
  EXPECT_TRUE(logs->Has("WARN: KVT: listing tools of an optional MCP server failed, continuing without it: tools/list did not finish within 100ms"));
  EXPECT_TRUE(logs->Has("WARN: KVT: listing tools of an optional MCP server failed, continuing without it: connection refused"));
  // The slow server does have "query", but its listing was dropped, so the name has no route and
  // falls back to main.
  EXPECT_EQ(m.CallTool(bg, "query", "{}")->text, "main");

  // A failing main listing: the call still goes to the main server.
  main->listError = Error("main down");
  // A new wrapper is needed here, because m already stored a route from its successful listing and
  // would not list again on a call.
  multiMCPServer fresh(main, {{failing, Duration{}}});
  EXPECT_FALSE(fresh.ListTools(bg));
  // The call tries to list, fails, and goes to main even though "other" belongs to the extra.
  // Scripted calls ignore listError, so main can still answer.
  EXPECT_EQ(fresh.CallTool(bg, "other", "{}")->text, "main");
}

TEST_F(Wrappers, CloseClosesAllAndJoinsErrors) {
  auto main = std::make_shared<ScriptedConn>("main", std::vector<std::pair<std::string, std::string>>{});
  auto a = std::make_shared<ScriptedConn>("a", std::vector<std::pair<std::string, std::string>>{});
  auto b = std::make_shared<ScriptedConn>("b", std::vector<std::pair<std::string, std::string>>{});
  a->closeError = Error("a: broken pipe");
  b->closeError = Error("b: gone");
  multiMCPServer m(main, {{a, Duration{}}, {b, Duration{}}});
  auto r = m.Close();
  ASSERT_FALSE(r);
  // Main closes without error and adds nothing; the others appear in closing order, with no
  // newline at either end.
  EXPECT_EQ(r.error().Message(), "a: broken pipe\nb: gone");
  EXPECT_TRUE(main->closed && a->closed && b->closed);
}

TEST_F(Wrappers, HiddenToolsAreNeitherListedNorCalled) {
  auto inner = std::make_shared<ScriptedConn>("x", std::vector<std::pair<std::string, std::string>>{{"list", "{}"}, {"execute_sql", "{}"}, {"get", "{}"}});
  filteredMCPServer f(inner, {"execute_sql"});
  EXPECT_EQ(names(f.ListTools(bg).value()), (std::vector<std::string>{"list", "get"}));
  auto r = f.CallTool(bg, "execute_sql", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "tool \"execute_sql\" is not available for this secret");
  // The refusal has to come from the wrapper itself, without the inner server seeing the call.
  EXPECT_TRUE(inner->calls.empty());
}

TEST_F(Wrappers, DefaultArguments) {
  // The 7 in "required" checks that an entry which is not a string survives the rewriting.
  const std::string schema =
      R"({"type":"object","properties":{"projectId":{"type":"string","description":"The project."},"q":{"type":"string"}},"required":["projectId","q",7]})";
  auto inner = std::make_shared<ScriptedConn>(
      "x", std::vector<std::pair<std::string, std::string>>{{"list_datasets", schema}, {"execute_sql", schema}, {"plain", R"({"type":"object"})"}});
  // Three tools cover three paths: list_datasets is relaxed, execute_sql is skipped by name, and
  // plain has no properties to relax.
  defaultArgsMCPServer d(inner, {{"projectId", "p1"}}, {"execute_sql"});
  auto tools = d.ListTools(bg);
  ASSERT_TRUE(tools);
  ASSERT_EQ(tools->size(), 3u);
  // The encoder writes keys in sorted order, so the expected text differs in order from the schema
  // above.
  EXPECT_EQ(mcp::EncodeAny((*tools)[0].inputSchema),
            R"({"properties":{"projectId":{"description":"Optional; defaults to p1. The project.","type":"string"},"q":{"type":"string"}},"required":["q",7],"type":"object"})");
  // Both sides are encoded the same way, so key order cannot cause a false mismatch.
  EXPECT_EQ(mcp::EncodeAny((*tools)[1].inputSchema), mcp::EncodeAny(json::ParseAny(schema).value()));
  EXPECT_EQ(mcp::EncodeAny((*tools)[2].inputSchema), R"({"type":"object"})");

  // These calls depend on the listing above, which recorded projectId for list_datasets. Empty,
  // null and absent values become "p1", while "p2" and 5 are kept. An empty string and a JSON
  // array are not objects, so they pass through as they are, and the skipped tool keeps its empty
  // projectId.
  struct Case {
    const char* tool;
    const char* args;
    const char* sent;
  } cases[] = {
      {"list_datasets", R"({"projectId":"","q":"a"})", R"({"projectId":"p1","q":"a"})"},
      {"list_datasets", R"({"projectId":null})", R"({"projectId":"p1"})"},
      {"list_datasets", R"({})", R"({"projectId":"p1"})"},
      {"list_datasets", R"({"projectId":"p2"})", R"({"projectId":"p2"})"},
      {"list_datasets", R"({"projectId":5})", R"({"projectId":5})"},
      {"list_datasets", "", ""},
      {"list_datasets", "[1]", "[1]"},
      {"execute_sql", R"({"projectId":""})", R"({"projectId":""})"},
  };
  for (const auto& c : cases) {
    // Clearing the record makes calls[0] the call of the current case.
    inner->calls.clear();
    ASSERT_TRUE(d.CallTool(bg, c.tool, c.args));
    ASSERT_EQ(inner->calls.size(), 1u);
    EXPECT_EQ(inner->calls[0].second, c.sent) << c.tool << " " << c.args;
  }
}

}  // namespace
}  // namespace morvelin::kvt
