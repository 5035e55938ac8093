#include "gateway/kvt/service_executor.h"

#include <gtest/gtest.h>

#include "gateway/kvt/errors.h"
#include "gateway/kvt/testing/fake_mcp_http.h"
#include "gateway/kvt/testing/policy_fixture.h"
#include "llm/errors.h"
#include "llm/testing/fake_providers.h"

namespace morvelin::kvt {
namespace {

// The model's final answer, streamed.
testing::Scripted Streamed(const std::string& text) { return testing::Scripted(llm::testing::OpenAIStream({text})); }

// A text cell of a row, or "<no text>".
std::string cell(ResultRow& row, const std::string& key) {
  const auto* s = row[key].As<std::string>();
  return s == nullptr ? "<no text>" : *s;
}

class Executor : public testing::PolicyTest {
 protected:
  void SetUp() override {
    PolicyTest::SetUp();
    if (IsSkipped()) return;
    auto s = fake::FakeServer::Start();
    if (!s) MORVELIN_SKIP_UNLESS_CI("the fake MCP server could not start");
    mcp = std::make_unique<testing::FakeMCP>(std::move(s));
    mcp->RequireToken("mcp-token");
    cfg.MCPURL = mcp->URL() + "?team=a";
    cfg.AuthType = "header";
    cfg.HeaderName = "Authorization";
    cfg.HeaderValue = "Bearer mcp-token";
    sm->UseModels({{"m1", "default"}});
    SetAttemptSleepForTesting([](const http_ex::CancelContext&, Duration) {});
  }
  void TearDown() override {
    SetAttemptSleepForTesting(nullptr);
    PolicyTest::TearDown();
  }
  ExecutorOutcome run(const std::string& payload = "list the issues") {
    return ExecuteStaticMCPAction(bg, cfg, payload, "", "", nullptr);
  }
  size_t closes() const {
    size_t n = 0;
    for (const auto& r : mcp->srv->Requests()) n += r.method == "DELETE";
    return n;
  }
  std::unique_ptr<testing::FakeMCP> mcp;
  StaticMCPConfig cfg;
};

TEST_F(Executor, FinalTextsBecomeRows) {
  struct Case {
    const char* answer;
    size_t rows;
    const char* error;  // nullptr: none
  } cases[] = {
      {"```json\n[{\"id\":1},{\"id\":2}]\n```", 2, nullptr},
      {"[]", 0, nullptr},
      {R"({"error":"ambiguous request: which project do you mean?"})", 1,
       "ambiguous request: ambiguous request: which project do you mean?"},
      {"An error occurred (AccessDenied) when calling the ListIssues operation", 1,
       "service action failed: An error occurred (AccessDenied) when calling the ListIssues operation"},
      {"issue-1 open\nissue-2 closed", 1, nullptr},
      {R"({"error":"tool failed: 500"})", 1, "service action failed: tool failed: 500"},
  };
  size_t runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    sm->Script("m1", {Streamed(c.answer)});
    auto out = run();
    ++runs;
    EXPECT_EQ(out.rows.size(), c.rows);
    if (c.error == nullptr) {
      EXPECT_FALSE(out.err) << out.err->Message();
    } else {
      ASSERT_TRUE(out.err);
      EXPECT_EQ(out.err->Message(), c.error);
    }
    EXPECT_EQ(closes(), runs);  // the server is stopped after every run
  }
  // Rows keep the model's values; the system prompt names the server by scheme and host only.
  sm->Script("m1", {Streamed(R"([{"id":"a","n":2}])")});
  auto out = run();
  ASSERT_EQ(out.rows.size(), 1u);
  EXPECT_EQ(cell(out.rows[0], "id"), "a");
  auto seen = sm->Seen("m1");
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.back().system.ends_with("MCP server: " + mcp->srv->BaseUrl())) << seen.back().system;
  EXPECT_EQ(seen.back().user, "list the issues");
  EXPECT_EQ(seen.back().tools, 2u);
  EXPECT_TRUE(ParseAgentResponse("[1,2]").rows[0].count("result"));

  auto ambiguous = ParseAgentResponse(R"({"error":"Ambiguous request: which one?"})");
  ASSERT_TRUE(ambiguous.err);
  EXPECT_TRUE(ambiguous.err->Is(ErrAmbiguousRequest()));
}

TEST_F(Executor, EmptyAnswersAndNoModelOrTools) {
  sm->Script("m1", {Streamed("   "), Streamed("   "), Streamed("   "), Streamed("   ")});
  auto empty = run();
  ASSERT_EQ(empty.rows.size(), 1u);
  EXPECT_EQ(cell(empty.rows[0], "error"), "AI service returned no content");
  ASSERT_TRUE(empty.err);
  EXPECT_TRUE(empty.err->Message().ends_with(": AI service returned no content")) << empty.err->Message();

  mcp->NoTools(true);
  auto none = run();
  ASSERT_TRUE(none.err);
  EXPECT_EQ(none.err->Message(), "MCP server returned no tools for MCP server " + mcp->srv->BaseUrl());
  EXPECT_TRUE(none.rows.empty());

  sm->UseModels({{"m1", "default", "", "no AI target configured"}});
  mcp->srv->ClearRequests();
  auto noModel = run();
  ASSERT_TRUE(noModel.err);
  EXPECT_EQ(noModel.err->Message(), "ZO Zuvadazu unavailable for service-execute: no AI target configured");
  for (const auto& r : mcp->srv->Requests()) EXPECT_EQ(r.body.find("tools/list"), std::string::npos);
}

TEST_F(Executor, SpawnFailuresAndLabels) {
  cfg.HeaderValue = "Bearer wrong";
  auto out = run();
  ASSERT_TRUE(out.err);
  EXPECT_TRUE(out.err->Message().starts_with("failed to spawn static MCP server for " + mcp->srv->BaseUrl() +
                                             ": failed to connect to static MCP server at "))
      << out.err->Message();
  EXPECT_EQ(staticMCPLabel("https://user:pw@mcp.example:8443/a/b?q=1"), "https://mcp.example:8443");
  EXPECT_EQ(staticMCPLabel("not a url"), "static-mcp");
  EXPECT_EQ(servicePromptSuffix("aws", nullptr, "{}"), "Target type: aws");
  auto service = ExecuteServiceAction(bg, "mysql", nullptr, "{}", "x");
  ASSERT_TRUE(service.err);
  EXPECT_EQ(service.err->Message(),
            "failed to spawn service MCP server for mysql: no MCP server configured for target type: mysql");
}

TEST_F(Executor, TheModelCallsTheServersTools) {
  sm->UseModels({{"m1", "default", "", "", "anthropic"}});
  sm->Script("m1", {testing::Scripted(llm::testing::AnthropicStreamToolUse("t1", "read", R"({"q":"x"})")),
                    testing::Scripted(llm::testing::AnthropicStream({R"([{"v":"first"}])"}))});
  auto out = run();
  ASSERT_FALSE(out.err) << out.err->Message();
  ASSERT_EQ(out.rows.size(), 1u);
  EXPECT_EQ(cell(out.rows[0], "v"), "first");
  bool called = false;
  for (const auto& r : mcp->srv->Requests())
    if (r.body.find(R"("method":"tools/call")") != std::string::npos) {
      called = true;
      EXPECT_NE(r.body.find(R"("name":"read","arguments":{"q":"x"})"), std::string::npos) << r.body;
    }
  EXPECT_TRUE(called);
  expectNotLogged("mcp-token");
  expectNotLogged(testing::kModelKey);
}

TEST_F(Executor, AModelThatOutlastsTheCallGivesTheTimedOutRow) {
  // Requests with tools have no per-attempt limit: the caller's deadline
  // ends the model's reply.
  sm->Script("m1", {testing::Answer("[]", 6000), testing::Answer("[]", 6000), testing::Answer("[]", 6000),
                    testing::Answer("[]", 6000)});
  auto out = ExecuteStaticMCPAction(bg.WithTimeout(Milliseconds(1500)), cfg, "list the issues", "", "", nullptr);
  ASSERT_EQ(out.rows.size(), 1u);
  EXPECT_EQ(cell(out.rows[0], "error"), "AI service timed out");
  ASSERT_TRUE(out.err);
  EXPECT_TRUE(out.err->Message().ends_with(": AI service timed out")) << out.err->Message();
  EXPECT_EQ(closes(), 1u);
}

TEST(ExecutorErrors, FriendlySentences) {
  Error timedOut = llm::JoinLLMClass(llm::ErrLLMRequestTimedOut(), Error("context deadline exceeded"));
  Error f = friendlyExecutorError(timedOut);
  EXPECT_EQ(f.Message(), timedOut.Message() + ": AI service timed out");
  EXPECT_TRUE(llm::IsLLMClass(f, llm::ErrLLMRequestTimedOut()));
  EXPECT_TRUE(isLLMInfraError(timedOut));
  EXPECT_EQ(friendlyExecutorError(Error("boom")).Message(), "AI executor failed: boom");
  EXPECT_FALSE(isLLMInfraError(Error("boom")));
  EXPECT_EQ(detectServiceError({{{"result", Any::Of(std::string("User is not authorized to perform"))}}}).value_or(""),
            "User is not authorized to perform");
  EXPECT_FALSE(detectServiceError({{{"result", Any::Of(std::string("all fine"))}}}));
  EXPECT_FALSE(detectServiceError({{{"result", Any::Of(std::string("access denied"))}, {"x", Any()}}}));
}

}  // namespace
}  // namespace morvelin::kvt
