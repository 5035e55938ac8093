/*
 * Checks which model client a request leads to, which errors refuse it, and how the request's
 * fields reach the agent's options. Most tests only build an agent and look at the error or at
 * Opts(). One test sends a question through Client to a fake server, which shows that the workload
 * identity token really reaches the request.
 */
#include "llm/factory.h"

#include <gtest/gtest.h>

#include "llm/client.h"
#include "llm/testing/fake_providers.h"
#include "llm/testing/fake_wif.h"
#include "llm/wif_store.h"

namespace morvelin::llm {
namespace {

const auto bg = http_ex::CancelContext::Background();

// An empty string stands for success, so one column of the table covers both outcomes.
std::string buildError(const LLMRequest& r) {
  auto a = BuildAgent(bg, r);
  return a ? "" : a.error().Message();
}

// The error text shows which branch was taken and in which order the checks run. The first row has
// a usable key and type, yet fails on the missing refresh token, which proves that the ChatGPT
// mode came first. Likewise "nonsense" without a key is refused for the key, not for the type.
TEST(LlmFactory, ChoosesOrRefusesTheModelClient) {
  auto chat = std::make_shared<ChatGPTOAuthConfig>();
  auto wif = std::make_shared<AnthropicWIFConfig>();
  struct Case {
    const char* name;
    LLMRequest req;
    std::string err;
  } cases[] = {
      {"chatgpt wins over any type", {.LLMType = "anthropic", .APIKey = "k", .ChatGPTOAuth = chat},
       "missing chatgpt oauth refresh token"},
      {"wif only for anthropic, key or not", {.LLMType = "openai", .APIKey = "k", .AnthropicWIF = wif},
       "anthropic wif auth is only valid for anthropic targets"},
      {"wif on anthropic without a store", {.LLMType = "anthropic", .AnthropicWIF = wif}, "anthropic wif token store is not set"},
      {"type is case-sensitive", {.LLMType = "OpenAI", .APIKey = "k"}, "unsupported llmType: OpenAI"},
      {"empty key before the type", {.LLMType = "nonsense"}, "LLM API key cannot be empty"},
      {"custom-llm base URL first", {.LLMType = "custom-llm", .APIKey = "k"}, "custom LLM base URL cannot be empty"},
      {"custom-llm model", {.LLMType = "custom-llm", .APIKey = "k", .BaseURL = "https://llm.example/v1"},
       "custom LLM model name cannot be empty"},
      {"bedrock", {.LLMType = "bedrock", .APIKey = "k"}, ""},
      {"openai", {.LLMType = "openai", .APIKey = "k", .ModelName = "gpt-4o-mini"}, ""},
      {"grok", {.LLMType = "grok", .APIKey = "k"}, ""},
      {"gemini", {.LLMType = "gemini", .APIKey = "k", .ModelName = "gemini-2.5-flash"}, ""},
      {"anthropic", {.LLMType = "anthropic", .APIKey = "k"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(buildError(c.req), c.err) << c.name;
}

TEST(LlmFactory, WorkloadIdentityAnthropicAsksWithTheBearerToken) {
  auto fp = testing::FakeProviders::Start();
  ASSERT_NE(fp, nullptr) << "the fake providers did not start";
  testing::FakeTokenEndpoint ep(*fp->srv);
  auto source = std::make_shared<testing::CountingSource>();
  // The source and the overrides are process-wide settings, so the test has to undo them before it
  // ends.
  SetAnthropicWIFSourceForTesting(source);
  SetAnthropicWIFOverrides({.extraHost = "127.0.0.1"});
  const AnthropicWIFParams params{"0f8fad5b-d9cb-469f-a165-70867728950e", "svac_1", "fdrl_1", "", "file", ""};
  auto store = AnthropicWIFTokenStoreFor(params);
  ASSERT_TRUE(store) << store.error().Message();
  fp->srv->Route("POST", "/v1/messages", testing::AnthropicText("port 443"));

  Client c;
  // With a single attempt a failure shows at once, and the request count below stays exact.
  c.MaxAttempts = 1;
  LLMRequest req{.LLMType = "anthropic", .ModelName = "claude-sonnet-4-6", .UserPrompt = "Which port?",
                 .AnthropicWIF = std::make_shared<AnthropicWIFConfig>(
                     AnthropicWIFConfig{.BaseURL = fp->srv->BaseUrl(), .Params = params, .Store = *store})};
  auto answer = c.Ask(bg, req);
  // The cleanup stands before the assertions on the answer, because a failed ASSERT leaves the
  // function and would carry these settings into later tests.
  SetAnthropicWIFOverrides({});
  SetAnthropicWIFSourceForTesting(nullptr);
  ResetAnthropicWIFRegistriesForTesting();
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(*answer, "port 443");
  auto reqs = fp->srv->Requests();
  // One token exchange and then one message are expected, in that order.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/v1/oauth/token");
  EXPECT_EQ(reqs[1].path, "/v1/messages");
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer at-1");
  // The settings carry no API key, so the client must leave this header out and let the bearer
  // token speak for the request.
  EXPECT_FALSE(reqs[1].HasHeader("x-api-key"));
}

// The path prefix is cut before the version is read, so the third name gives 1. The last one has
// digits, but their value does not fit an int, and so it gives nothing, just as the names without
// digits do.
TEST(LlmFactory, GeminiMajorVersion) {
  struct Case {
    const char* model;
    std::optional<int> want;
  } cases[] = {
      {"gemini-3.5-flash", 3}, {"gemini-2.5-flash", 2}, {"projects/p/models/gemini-1.5-pro", 1},
      {"gemini-x", std::nullopt}, {"gemini-", std::nullopt}, {"gemini-99999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(geminiMajorVersion(c.model), c.want) << c.model;
  EXPECT_TRUE(isGemini3xModel("gemini-3.5-flash"));
  EXPECT_FALSE(isGemini3xModel("gemini-2.5-flash"));
}

TEST(LlmFactory, AgentSettingsFollowTheRequest) {
  // What the function returns plays no part here; its presence alone makes Tools non-empty, which
  // together with a Gemini version below 3 drops the schema.
  auto tool = std::make_shared<testing::FixedTool>("dns", "10.0.0.1");
  agent::ResponseFormat schema{.Type = "json_schema", .Name = "answer", .Schema = {{"type", Any::Of(std::string("object"))}}};
  struct Case {
    const char* name;
    LLMRequest req;
    bool hasFormat;
    double topP;
  } cases[] = {
      {"gemini 2 with functions drops the format",
       {.LLMType = "gemini", .APIKey = "k", .ModelName = "gemini-2.5-flash", .Schema = schema, .Tools = {tool}}, false, 0},
      {"gemini 3 with functions keeps it",
       {.LLMType = "gemini", .APIKey = "k", .ModelName = "gemini-3.5-flash", .Schema = schema, .Tools = {tool}}, true, 0},
      {"gemini 2 without functions keeps it",
       {.LLMType = "gemini", .APIKey = "k", .ModelName = "gemini-2.5-flash", .Schema = schema}, true, 0},
      {"anthropic drops top-p", {.LLMType = "anthropic", .APIKey = "k", .TopP = 0.9}, false, 0},
      {"openai keeps top-p", {.LLMType = "openai", .APIKey = "k", .TopP = 0.9}, false, 0.9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = BuildAgent(bg, c.req);
    ASSERT_TRUE(a) << a.error().Message();
    // The Gemini rows differ in one thing at a time, version or functions, so a failing row points
    // to the condition that broke.
    EXPECT_EQ(a->Client->Opts().Format.has_value(), c.hasFormat);
    EXPECT_EQ(a->Client->Opts().Settings.TopP, c.topP);
  }
}

TEST(LlmFactory, MemoryIsFreshPerAgentUnlessDisabled) {
  LLMRequest r{.LLMType = "openai", .APIKey = "k", .OrgID = "org-1"};
  auto a1 = BuildAgent(bg, r);
  auto a2 = BuildAgent(bg, r);
  ASSERT_TRUE(a1 && a2);
  EXPECT_EQ(a1->OrgID, "org-1");
  ASSERT_TRUE(a1->Client->Opts().Memory && a2->Client->Opts().Memory);
  // Compares the pointers: two agents built from the same request must not share one memory.
  EXPECT_NE(a1->Client->Opts().Memory, a2->Client->Opts().Memory);
  EXPECT_EQ(a1->Client->Opts().Memory->MaxSize(), 100u);
  // The same request is used again, so the flag is the only difference from the agents above.
  r.DisableMemory = true;
  auto a3 = BuildAgent(bg, r);
  ASSERT_TRUE(a3);
  EXPECT_FALSE(a3->Client->Opts().Memory);
}

TEST(LlmFactory, MemoryKeepsTheLatestHundred) {
  agent::Memory m;
  // Adds "0" to "104", which is five more than the memory holds. The oldest five go, so "5" is now
  // first and "104" last.
  for (int i = 0; i < 105; ++i) m.Add({.Role = "user", .Content = std::to_string(i)});
  auto msgs = m.Messages();
  ASSERT_EQ(msgs.size(), 100u);
  EXPECT_EQ(msgs.front().Content, "5");
  EXPECT_EQ(msgs.back().Content, "104");
}

}  // namespace
}  // namespace morvelin::llm
