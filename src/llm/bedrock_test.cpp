/*
 * Drives the Bedrock client against a fake provider server. A test queues canned Converse replies,
 * calls the client, then checks both the result it returns and the request bodies the server
 * recorded. Replies are used up in the order they were queued, so the queue is the script of the
 * conversation. Expected JSON is compared as compact text with its keys in sorted order. The tests
 * of buildMessages and tokenUsage call those functions directly and need no server.
 */
#include "llm/bedrock.h"

#include <gtest/gtest.h>

#include <latch>

#include "core/json.h"
#include "llm/client.h"
#include "llm/testing/fake_providers.h"

namespace morvelin::llm::bedrock {
namespace {

using llm::testing::BedrockReply;
using llm::testing::BedrockTextBlock;
using llm::testing::BedrockToolUseBlock;

const agent::RunContext run{};

// Precondition: the body is valid JSON with an object at the top, since both results are
// dereferenced at once.
AnyMap parse(const std::string& body) { return *json::ParseAny(body)->As<AnyMap>(); }
std::string compact(const Any& a) { return json::Marshal(a).value(); }

class Bedrock : public ::testing::Test {
 protected:
  void SetUp() override {
    fp_ = llm::testing::FakeProviders::Start();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use fp_ without
    // a null check.
    ASSERT_NE(fp_, nullptr) << "the fake providers did not start";
  }
  // Makes a new client on each call, so nothing kept inside one client object reaches the next
  // call of the same test.
  std::shared_ptr<Client> client(std::vector<Option> opts = {}) {
    opts.insert(opts.begin(), WithModel("anthropic.claude-v2:1"));
    return NewClient(http_ex::CancelContext::Background(), "bedrock-api-key", opts).value();
  }
  std::vector<fake::RecordedRequest> converse() const { return fp_->srv->Requests(); }
  std::unique_ptr<llm::testing::FakeProviders> fp_;
};

TEST_F(Bedrock, Construction) {
  auto none = NewClient(http_ex::CancelContext::Background(), "", {WithModel("m")});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "bedrock: api key must not be empty");
  // An empty region falls back to the default instead of being taken as it is.
  EXPECT_EQ(client({WithRegion("")})->Region(), "us-east-1");
  EXPECT_EQ(client({WithRegion("eu-west-3")})->Region(), "eu-west-3");
  EXPECT_EQ(client()->Name(), "bedrock");
  EXPECT_FALSE(client()->SupportsStreaming());
  // Making clients and reading their properties must not send anything.
  EXPECT_EQ(fp_->srv->RequestCount(), 0u);
}

TEST_F(Bedrock, OneCallWithDefaultsAndTheUsageTotal) {
  // Two text blocks must be joined without a separator ("4" and "2" give "42"), and a total of 0
  // must be replaced by the sum 10 + 5 = 15.
  fp_->srv->Enqueue(BedrockReply(BedrockTextBlock("4") + "," + BedrockTextBlock("2"), "end_turn",
                                 R"({"inputTokens":10,"outputTokens":5,"totalTokens":0})"));
  GenerateOptions o;
  o.SystemMessage = "Be exact.";
  o.Format = agent::ResponseFormat{.Type = "json_schema", .Name = "n", .Schema = {{"type", Any::Of(std::string("object"))}}};
  auto r = client()->GenerateDetailed(run, "What is 6*7?", o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Content, "42");
  EXPECT_EQ(r->StopReason, "end_turn");
  EXPECT_EQ(r->Model, "anthropic.claude-v2:1");
  ASSERT_TRUE(r->TokenUsage);
  EXPECT_EQ(r->TokenUsage->TotalTokens, 15);
  EXPECT_EQ(compact(Any::Of(r->Metadata)), R"({"provider":"bedrock"})");

  auto reqs = converse();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/bedrock/model/anthropic.claude-v2:1/converse");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer bedrock-api-key");
  AnyMap body = parse(reqs[0].body);
  // With no settings given, both the token limit and the temperature are filled in.
  EXPECT_EQ(compact(body["inferenceConfig"]), R"({"maxTokens":4096,"temperature":0.7})");
  EXPECT_EQ(compact(body["messages"]), R"([{"content":[{"text":"What is 6*7?"}],"role":"user"}])");
  // The schema travels as instructions appended to the system text after a blank line, indented by
  // two spaces. The expected text is parsed and marshalled again so that both sides have the same
  // escaping.
  EXPECT_EQ(compact(body["system"]),
            compact(*json::ParseAny(R"([{"text":"Be exact.\n\nYou must respond with valid JSON that matches the requested )"
                                    R"(schema. Return ONLY the raw JSON object, with no markdown formatting, code fences, )"
                                    R"(or wrapper text.\n\nSchema:\n{\n  \"type\": \"object\"\n}"}])")));
  EXPECT_FALSE(body.contains("toolConfig"));

  // Clears the record so that index 0 below is the next request and not the first one.
  fp_->srv->ClearRequests();
  fp_->srv->Enqueue(BedrockReply(BedrockTextBlock("ok"), "end_turn"));
  o = {};
  o.Settings = agent::ModelSettings{.Temperature = 0.2, .TopP = 0.9};
  o.StopSequences = {"END"};
  ASSERT_TRUE(client()->GenerateDetailed(run, "x", o));
  // Settings that name only temperature and topP leave the default token limit in place.
  EXPECT_EQ(compact(parse(converse()[0].body)["inferenceConfig"]),
            R"({"maxTokens":4096,"stopSequences":["END"],"temperature":0.2,"topP":0.9})");

  // A 200 reply without an output message has to end as an error, not as empty text.
  fp_->srv->Enqueue(fake::Reply::Json(200, R"({"stopReason":"end_turn"})"));
  EXPECT_EQ(client()->GenerateDetailed(run, "x", {}).error().Message(), "bedrock: empty response from Converse");
}

TEST_F(Bedrock, RetriesWithoutSamplingWhenDeprecated) {
  // The refused request is sent again within the same turn, so three queued replies cover two
  // turns: the refusal, the function call and the final text.
  fp_->srv->Enqueue(fake::Reply::Json(400, R"({"message":"The temperature parameter is deprecated for this model."})"));
  fp_->srv->Enqueue(BedrockReply(BedrockToolUseBlock("t1", "dns", R"({"host":"a"})"), "tool_use"));
  fp_->srv->Enqueue(BedrockReply(BedrockTextBlock("done"), "end_turn"));
  auto tool = std::make_shared<llm::testing::FixedTool>("dns", "10.0.0.1");
  GenerateOptions o;
  o.Settings = agent::ModelSettings{.Temperature = 0.5, .TopP = 0.8};
  auto r = client()->GenerateWithToolsDetailed(run, "resolve a", {tool}, o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Content, "done");
  auto reqs = converse();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(compact(parse(reqs[0].body)["inferenceConfig"]), R"({"maxTokens":4096,"temperature":0.5,"topP":0.8})");
  // The retry and every later turn of the loop go without them.
  EXPECT_EQ(compact(parse(reqs[1].body)["inferenceConfig"]), R"({"maxTokens":4096})");
  EXPECT_EQ(compact(parse(reqs[2].body)["inferenceConfig"]), R"({"maxTokens":4096})");

  // A 400 about something else surfaces as the error, with the service's own message at its end.
  fp_->srv->Enqueue(fake::Reply::Json(400, R"({"message":"malformed input"})"));
  auto e = client()->GenerateDetailed(run, "x", {});
  EXPECT_EQ(e.error().Message(), "failed to invoke Bedrock model: bedrock converse: http 400: malformed input");
}

// A function that waits until `peers` calls are running at once.
class MeetingTool : public agent::Tool {
 public:
  MeetingTool(std::string name, std::string answer, std::latch& meet) : name_(name), answer_(answer), meet_(meet) {}
  std::string Name() const override { return name_; }
  std::string Description() const override { return "d"; }
  std::map<std::string, agent::ParameterSpec> Parameters() const override { return {}; }
  Result<std::string> Execute(const agent::RunContext&, const std::string&) override {
    // With a latch of 2 the first call blocks here until the second arrives. If the client ran the
    // functions one after the other, the test would hang instead of failing an expectation.
    meet_.arrive_and_wait();
    return answer_;
  }

 private:
  std::string name_, answer_;
  std::latch& meet_;
};

TEST_F(Bedrock, ParallelFunctionsAnsweredInOrder) {
  // Declared before the tools, which hold a reference to it, so that it is destroyed after them.
  std::latch meet(2);
  auto slow = std::make_shared<MeetingTool>("first", "one", meet);
  auto fast = std::make_shared<MeetingTool>("second", "", meet);
  // One reply asks for three functions, but "missing" is not among the tools offered. Only two
  // calls reach the latch, which is why it counts to 2.
  fp_->srv->Enqueue(BedrockReply(BedrockToolUseBlock("u1", "first", "{}") + "," +
                                     BedrockToolUseBlock("u2", "second", R"({"k":1})") + "," +
                                     BedrockToolUseBlock("u3", "missing", "{}"),
                                 "tool_use"));
  fp_->srv->Enqueue(BedrockReply(BedrockTextBlock("all done"), "end_turn",
                                 R"({"inputTokens":7,"outputTokens":3})"));
  auto r = client()->GenerateWithToolsDetailed(run, "go", {slow, fast}, {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Content, "all done");
  EXPECT_EQ(compact(Any::Of(r->Metadata)), R"({"iterations":2,"provider":"bedrock"})");
  // Usage is summed over both turns: 10 + 7 = 17 in and 5 + 3 = 8 out, together 25. The first
  // reply names no usage here and counts with the helper's default.
  EXPECT_EQ(r->TokenUsage->InputTokens, 17);
  EXPECT_EQ(r->TokenUsage->OutputTokens, 8);
  EXPECT_EQ(r->TokenUsage->TotalTokens, 25);

  auto reqs = converse();
  ASSERT_EQ(reqs.size(), 2u);
  AnyMap first = parse(reqs[0].body);
  EXPECT_EQ(compact(first["toolConfig"]),
            R"({"tools":[{"toolSpec":{"description":"d","inputSchema":{"json":{"properties":{},"type":"object"}},"name":"first"}},)"
            R"({"toolSpec":{"description":"d","inputSchema":{"json":{"properties":{},"type":"object"}},"name":"second"}}]})");
  AnyMap second = parse(reqs[1].body);
  const AnyList& msgs = *second["messages"].As<AnyList>();
  // The prompt, the assistant's function calls, and one user message that holds all three results.
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(compact(msgs[1]), R"({"content":[{"toolUse":{"input":{},"name":"first","toolUseId":"u1"}},)"
                             R"({"toolUse":{"input":{"k":1},"name":"second","toolUseId":"u2"}},)"
                             R"({"toolUse":{"input":{},"name":"missing","toolUseId":"u3"}}],"role":"assistant"})");
  // Results keep the order of the calls, whichever finishes first. An empty answer becomes "(no
  // output)", and only the failed call carries a status. The middle literal needs its own
  // delimiter because its text contains a closing parenthesis followed by a quote.
  EXPECT_EQ(compact(msgs[2]),
            R"({"content":[{"toolResult":{"content":[{"text":"one"}],"toolUseId":"u1"}},)"
            R"j({"toolResult":{"content":[{"text":"(no output)"}],"toolUseId":"u2"}},)j"
            R"({"toolResult":{"content":[{"text":"Error: tool \"missing\" not found"}],"status":"error","toolUseId":"u3"}}],"role":"user"})");
}

TEST_F(Bedrock, IterationLimitAndToolUseWithAnotherStopReason) {
  auto tool = std::make_shared<llm::testing::FixedTool>("dns", "x");
  // Every reply asks for the function again, so the loop can end only at the limit, which counts
  // requests sent.
  for (int i = 0; i < 3; ++i) fp_->srv->Enqueue(BedrockReply(BedrockToolUseBlock("u", "dns", "{}"), "tool_use"));
  GenerateOptions o;
  o.MaxIterations = 3;
  auto r = client()->GenerateWithToolsDetailed(run, "loop", {tool}, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "bedrock: exceeded max tool iterations (3)");
  EXPECT_EQ(fp_->srv->RequestCount(), 3u);

  fp_->srv->ClearRequests();
  // The stop reason decides, not the blocks: with "end_turn" the text is returned and the function
  // call beside it leads to no second request.
  fp_->srv->Enqueue(BedrockReply(BedrockTextBlock("text wins") + "," + BedrockToolUseBlock("u", "dns", "{}"), "end_turn"));
  r = client()->GenerateWithToolsDetailed(run, "once", {tool}, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Content, "text wins");
  EXPECT_EQ(fp_->srv->RequestCount(), 1u);
}

TEST(BedrockMessages, AlternatingConversationFromMemory) {
  // Trace: the leading assistant message is dropped so that a user message comes first, and q1 and
  // q2 are merged. The assistant message without text, the tool result and the empty user message
  // vanish, then "now" is appended. What remains alternates user, assistant, user.
  std::vector<agent::Message> memory = {
      {.Role = "assistant", .Content = "hello, I am first"},
      {.Role = "user", .Content = "q1"},
      {.Role = "user", .Content = "q2"},
      {.Role = "assistant", .Content = "", .ToolCalls = {{.ID = "c", .Name = "dns"}}},
      {.Role = "tool", .Content = "10.0.0.1", .ToolCallID = "c"},
      {.Role = "assistant", .Content = "a1"},
      {.Role = "user", .Content = ""},
  };
  EXPECT_EQ(json::Marshal(Any::Of(buildMessages(memory, "now"))).value(),
            R"([{"content":[{"text":"q1\n\nq2"}],"role":"user"},{"content":[{"text":"a1"}],"role":"assistant"},)"
            R"({"content":[{"text":"now"}],"role":"user"}])");
  // When memory already ends with a user message, the prompt joins it after a blank line, since a
  // second user message would break the alternation.
  EXPECT_EQ(json::Marshal(Any::Of(buildMessages({{.Role = "user", .Content = "before"}}, "now"))).value(),
            R"([{"content":[{"text":"before\n\nnow"}],"role":"user"}])");
}

TEST(BedrockUsage, Totals) {
  EXPECT_FALSE(tokenUsage(nullptr));
  AnyMap u{{"inputTokens", Any::Of(10.0)}, {"outputTokens", Any::Of(5.0)}};
  EXPECT_EQ(tokenUsage(&u)->TotalTokens, 15);
  // A total that is present and not zero wins over the sum: 40, not 15.
  u["totalTokens"] = Any::Of(40.0);
  EXPECT_EQ(tokenUsage(&u)->TotalTokens, 40);
}

TEST_F(Bedrock, AskThroughTheFactory) {
  fp_->srv->Enqueue(BedrockReply(BedrockTextBlock("port 22"), "end_turn"));
  llm::Client c;
  c.MaxAttempts = 1;
  // Goes through the general client, which picks Bedrock by LLMType, so the key given with the
  // question must end up in the header.
  auto answer = c.Ask(http_ex::CancelContext::Background(),
                      {.LLMType = "bedrock", .APIKey = "bk", .ModelName = "meta.llama3", .UserPrompt = "ssh port?"});
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(*answer, "port 22");
  EXPECT_EQ(converse()[0].Header("Authorization"), "Bearer bk");
}

}  // namespace
}  // namespace morvelin::llm::bedrock
