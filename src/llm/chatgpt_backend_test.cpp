/*
 * Checks the ChatGPT backend at three levels: the pure functions with literal inputs, the HTTP
 * client against a fake server, and the adapter against a scripted backend that replaces HTTP. The
 * fixture points the process-wide endpoint settings at the fake server before a test makes its
 * client and restores them afterwards. Small helpers compose the event streams. The login that the
 * adapter tests share has an expiry far ahead, so a refresh happens only where a test provokes it
 * with a 401.
 */
#include "llm/chatgpt_backend.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/json.h"
#include "llm/chatgpt_oauth.h"
#include "llm/client.h"
#include "llm/testing/fake_providers.h"
#include "llm/testing/fake_wif.h"

namespace morvelin::llm {
namespace {

using fake::Reply;

// Gives each piece of data a meaningless event name, which shows that the parser goes by the JSON
// alone, and a blank line to end the event.
std::string events(const std::vector<std::string>& data) {
  std::string out;
  for (const auto& d : data) out += "event: x\ndata: " + d + "\n\n";
  return out;
}
// The output is pasted in as JSON text, so it must be valid JSON itself, as must the item below.
std::string completed(const std::string& output = "[]", const std::string& status = "completed") {
  return R"({"type":"response.completed","response":{"status":")" + status + R"(","output":)" + output + "}}";
}
std::string itemDone(const std::string& item) { return R"({"type":"response.output_item.done","item":)" + item + "}"; }

// One row for each way a stream can end. A stream completed without any items is a success with
// empty text, while one that brought only reasoning or a refusal is an error. The row with
// undecodable data also uses CRLF line ends, and the last row stops in the middle of its closing
// event.
TEST(ChatGPTStream, Reduction) {
  struct Case {
    const char* name;
    std::string stream;
    std::string text;  // the result's text, or
    std::string err;   // the error
    size_t calls = 0;
  } cases[] = {
      {"done alone", "data: [DONE]\n", "", "chatgpt backend response stream ended without a completed event"},
      {"completed without output", events({completed()}), "", ""},
      {"reasoning only", events({itemDone(R"({"type":"reasoning","id":"r1"})"), completed()}), "",
       "chatgpt backend response completed with no usable output (items=[reasoning])"},
      {"refusal only",
       events({itemDone(R"({"type":"message","content":[{"type":"refusal","refusal":"no"}]})"), completed()}), "",
       "chatgpt backend response completed with no usable output (items=[message] message-content=[refusal])"},
      {"streamed text without an output_text part",
       events({R"({"type":"response.output_text.delta","delta":"hel"})", R"({"type":"response.output_text.delta","delta":"lo"})",
               itemDone(R"({"type":"message","content":[]})"), completed()}),
       "hello", ""},
      {"output_text wins over streamed text",
       events({R"({"type":"response.output_text.delta","delta":"draft"})",
               itemDone(R"({"type":"message","content":[{"type":"output_text","text":"final"}]})"), completed()}),
       "final", ""},
      {"output from the completed event",
       events({completed(R"([{"type":"message","content":[{"type":"output_text","text":"late"}]}])")}), "late", ""},
      {"incomplete without details",
       events({R"({"type":"response.incomplete","response":{"status":"incomplete"}})"}), "",
       "chatgpt backend response incomplete (reason=\"unknown\"); the model may have exhausted its token budget on "
       "reasoning before producing output"},
      {"incomplete with a reason",
       events({R"({"type":"response.incomplete","response":{"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"}}})"}),
       "", "chatgpt backend response incomplete (reason=\"max_output_tokens\"); the model may have exhausted its token budget on reasoning before producing output"},
      {"failed", events({R"({"type":"response.failed","response":{"status":"failed"}})"}), "",
       "chatgpt backend response ended with status \"failed\""},
      {"non-JSON data skipped", "data: {not json\r\ndata: " + completed(R"([{"type":"message","content":[{"type":"output_text","text":"ok"}]}])") + "\r\n",
       "ok", ""},
      {"cut stream", "data: " + itemDone(R"({"type":"message"})") + "\ndata: {\"type\":\"response.compl", "",
       "chatgpt backend response stream ended without a completed event"},
  };
  for (const auto& c : cases) {
    auto r = parseChatGPTResponsesSSE(c.stream);
    // An empty err marks a row that must succeed; its text is compared even when it is empty as
    // well.
    if (c.err.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
      EXPECT_EQ(r->Text, c.text) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Message(), c.err) << c.name;
    }
  }
}

TEST(ChatGPTStream, StreamedArgumentsAreWrittenBackIntoTheEchoedItem) {
  // The two deltas decode to {"host": and "a"}, and only together do they form valid JSON. The
  // finished item fc1 comes with empty arguments, so they can only stem from the deltas; fc2 has
  // no deltas and keeps its own.
  auto r = parseChatGPTResponsesSSE(events({
      R"({"type":"response.function_call_arguments.delta","item_id":"fc1","delta":"{\"host\":"})",
      R"({"type":"response.function_call_arguments.delta","item_id":"fc1","delta":"\"a\"}"})",
      itemDone(R"({"type":"function_call","id":"fc1","call_id":"c1","name":"dns","arguments":""})"),
      itemDone(R"({"type":"function_call","id":"fc2","call_id":"c2","name":"ping","arguments":"{}"})"),
      completed(),
  }));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->FunctionCalls.size(), 2u);
  EXPECT_EQ(r->FunctionCalls[0].Arguments, R"({"host":"a"})");
  EXPECT_EQ(r->FunctionCalls[0].CallID, "c1");
  EXPECT_EQ(r->FunctionCalls[1].Arguments, "{}");
  ASSERT_EQ(r->RawOutputItems.size(), 2u);
  // The echoed item has to carry the joined arguments too, or the next turn would show the model a
  // call without them.
  EXPECT_EQ(*json::Compact(r->RawOutputItems[0]),
            R"({"arguments":"{\"host\":\"a\"}","call_id":"c1","id":"fc1","name":"dns","type":"function_call"})");
  EXPECT_EQ(*json::Compact(r->RawOutputItems[1]),
            R"({"arguments":"{}","call_id":"c2","id":"fc2","name":"ping","type":"function_call"})");
}

TEST(ChatGPTErrorBody, Redaction) {
  // Blank text and text made only of control characters have different placeholders, so the
  // message tells whether anything was received.
  EXPECT_EQ(redactChatGPTErrorBody("  \n "), "(empty body)");
  EXPECT_EQ(redactChatGPTErrorBody("\x01\x02\x7f"), "(non-printable body)");
  // 300 letters are cut to 128; the three bytes after them are the ellipsis in UTF-8.
  EXPECT_EQ(redactChatGPTErrorBody(std::string(300, 'e')), std::string(128, 'e') + "\xE2\x80\xA6");
  EXPECT_EQ(redactChatGPTErrorBody("a\tb\nc"), "abc");
  // The invalid byte turns into the three bytes of U+FFFD, and the "y" after it survives.
  EXPECT_EQ(redactChatGPTErrorBody("x\xFFy"), "x\xEF\xBF\xBDy");
}

TEST(ChatGPTSchema, StrictForm) {
  // Covers a nested object, an array whose items are objects, and a property that is no schema at
  // all and must pass through. The outer object sets additionalProperties to true, which must
  // stay.
  AnyMap nested = *json::ParseAny(R"({"type":"object","additionalProperties":true,"properties":{
      "a":{"type":"object","properties":{}},"b":{"type":"array","items":{"type":"object"}},"c":"x"}})")->As<AnyMap>();
  auto strict = chatGPTStrictJSONSchema(nested);
  EXPECT_EQ(*json::Marshal(Any::Of(*strict)),
            R"({"additionalProperties":true,"properties":{"a":{"additionalProperties":false,"properties":{},"type":"object"},)"
            R"("b":{"items":{"additionalProperties":false,"type":"object"},"type":"array"},"c":"x"},"type":"object"})");
  EXPECT_FALSE(chatGPTStrictJSONSchema(std::nullopt));
  // The conversion works on a copy: the nested object in the input must not have gained the
  // member.
  EXPECT_FALSE(nested["properties"].As<AnyMap>()->at("a").As<AnyMap>()->contains("additionalProperties"));
}

TEST(ChatGPTRequestBody, Members) {
  // Nothing is sent in this test, so the address is never contacted.
  auto c = NewChatGPTBackendClientWithBaseURL("https://backend.example/api").value();
  // The first two items show that the role is compared exactly: "Assistant" gets input_text and
  // "assistant" output_text. The function output drops its Role, and the last item's RawEcho
  // overrides both Type and Role. The format has no name, so the default name must appear.
  ChatGPTResponsesRequest r{.Model = "gpt-5",
                            .Input = {{.Role = "Assistant", .Text = "hi"},
                                      {.Role = "assistant", .Text = "yo"},
                                      {.Type = "function_call_output", .Role = "x", .CallID = "c1", .Output = "42"},
                                      {.Type = "message", .Role = "user", .RawEcho = R"({"type":"reasoning","id":"r"})"}},
                            .Tools = {{.Name = "ping", .Description = "pings"}},
                            .ResponseFormat = ChatGPTResponseFormat{.Schema = {{"type", Any::Of(std::string("object"))}}}};
  auto body = c->buildRequestBody(r);
  ASSERT_TRUE(body) << body.error().Message();
  // The installation id is spliced in because each client generates its own.
  EXPECT_EQ(*body,
            R"({"client_metadata":{"x-codex-installation-id":")" + c->InstallationID() +
                R"("},"include":[],"input":[{"content":[{"text":"hi","type":"input_text"}],"role":"Assistant","type":"message"},)"
                R"({"content":[{"text":"yo","type":"output_text"}],"role":"assistant","type":"message"},)"
                R"({"call_id":"c1","output":"42","type":"function_call_output"},{"id":"r","type":"reasoning"}],)"
                R"("instructions":"","model":"gpt-5","parallel_tool_calls":false,"store":false,"stream":true,)"
                R"("text":{"format":{"name":"structured_output","schema":{"additionalProperties":false,"type":"object"},"type":"json_schema"}},)"
                R"("tool_choice":"auto","tools":[{"description":"pings","name":"ping","parameters":{"properties":{},"type":"object"},"type":"function"}]})");
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(c->InstallationID().size(), 36u);
  r.Tools.clear();
  r.ResponseFormat.reset();
  EXPECT_EQ(c->buildRequestBody(r)->find("\"tools\""), std::string::npos);
  // An echo that cannot be decoded fails the whole body; it is not sent on as plain text.
  r.Input = {{.RawEcho = "{broken"}};
  EXPECT_TRUE(c->buildRequestBody(r).error().Message().starts_with("failed to decode echoed input item: "));
}

class ChatGPTBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, because the address used below is that of the running server.
    fp_ = testing::FakeProviders::Start();
    ASSERT_NE(fp_, nullptr) << "the fake providers did not start";
    // Saved before they are overwritten: the settings are shared by the whole process and would
    // otherwise leak into later tests.
    saved_ = LLMChatGPTBackendEndpoints();
    savedOAuth_ = LLMChatGPTOAuthEndpoints();
    // Has to happen before a client is made, as a client keeps the address it finds at
    // construction.
    LLMChatGPTBackendEndpoints() = {.baseURL = fp_->srv->BaseUrl() + "/backend-api", .tls = LLMModelEndpoints().tls};
    LLMChatGPTOAuthEndpoints() = {.tokenURL = fp_->srv->BaseUrl() + "/oauth/token", .clientID = "cid",
                                  .tls = LLMModelEndpoints().tls};
  }
  void TearDown() override {
    LLMChatGPTBackendEndpoints() = saved_;
    LLMChatGPTOAuthEndpoints() = savedOAuth_;
  }
  // Destroyed with the fixture object, so the server is still there when TearDown puts the
  // endpoints back.
  std::unique_ptr<testing::FakeProviders> fp_;
  ChatGPTBackendEndpoints saved_;
  ChatGPTOAuthEndpoints savedOAuth_;
  const http_ex::CancelContext bg = http_ex::CancelContext::Background();
};

TEST_F(ChatGPTBackend, SendHeadersAndFailures) {
  auto c = NewChatGPTBackendClient().value();
  // Built with the JSON helper for convenience and then relabelled as an event stream; the client
  // reads the body without looking at the content type.
  Reply ok = Reply::Json(200, events({completed(R"([{"type":"message","content":[{"type":"output_text","text":"hi"}]}])")}));
  ok.contentType = "text/event-stream";
  fp_->srv->Route("POST", "/backend-api/codex/responses", ok);
  ChatGPTResponsesRequest r{.AccessToken = "at-secret", .AccountID = "acct-1", .Model = "gpt-5",
                            .Input = {{.Role = "user", .Text = "hi"}}};
  EXPECT_EQ(c->Send(bg, r).value().Text, "hi");
  auto req = fp_->srv->Requests().back();
  EXPECT_EQ(req.Header("Authorization"), "Bearer at-secret");
  EXPECT_EQ(req.Header("Accept"), "text/event-stream");
  EXPECT_EQ(req.Header("originator"), "morvelin_gateway");
  EXPECT_EQ(req.Header("chatgpt-account-id"), "acct-1");
  // The length of a UUID in text form; the value is new for each request and cannot be compared.
  EXPECT_EQ(req.Header("session_id").size(), 36u);

  // Replaces the earlier route. An empty 401 body must show as the placeholder in the message and
  // in the payload alike.
  fp_->srv->Route("POST", "/backend-api/codex/responses", Reply::Json(401, ""));
  auto e = c->Send(bg, r);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "chatgpt backend returned 401: (empty body)");
  // The adapter looks for this payload to decide on a refresh, so the message alone would not be
  // enough.
  ASSERT_NE(e.error().As<ChatGPTUnauthorizedError>(), nullptr);
  EXPECT_EQ(e.error().As<ChatGPTUnauthorizedError>()->Body, "(empty body)");

  // Any other failure status gives a plain error, and its body is cut in the same way.
  fp_->srv->Route("POST", "/backend-api/codex/responses", Reply::Json(502, std::string(300, 'z')));
  EXPECT_EQ(c->Send(bg, r).error().Message(),
            "chatgpt backend request failed: http 502: " + std::string(128, 'z') + "\xE2\x80\xA6");

  r.AccessToken.clear();
  // Resets the count, so that the zero below proves the refusal came before any request.
  fp_->srv->ClearRequests();
  EXPECT_EQ(c->Send(bg, r).error().Message(), "missing chatgpt access token");
  EXPECT_EQ(fp_->srv->RequestCount(), 0u);
}

TEST_F(ChatGPTBackend, AStreamOverFourMebibytesIsCutAndEndsWithoutCompletion) {
  // Filled with short, valid delta events until it passes the cap. The closing event added last
  // therefore lies beyond the cut, and the failure comes from its absence and not from an overlong
  // line.
  std::string big;
  while (big.size() <= 4194304) big += "data: {\"type\":\"response.output_text.delta\",\"delta\":\"xxxxxxxxxxxxxxxx\"}\n\n";
  big += "data: " + completed() + "\n\n";
  fp_->srv->Route("POST", "/backend-api/codex/responses", Reply::Json(200, big));
  auto c = NewChatGPTBackendClient().value();
  auto r = c->Send(bg, {.AccessToken = "at", .Model = "gpt-5"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "chatgpt backend response stream ended without a completed event");
}

// A backend that answers from a script and keeps every request.
struct ScriptedBackend : chatGPTBackendSender {
  // Answered from the front, one for each call.
  std::vector<Result<ChatGPTResponsesResult>> replies;
  // Copies of the requests, so what the adapter later adds to its input does not change what was
  // recorded.
  std::vector<ChatGPTResponsesRequest> seen;
  Result<ChatGPTResponsesResult> Send(const http_ex::CancelContext&, const ChatGPTResponsesRequest& r) override {
    seen.push_back(r);
    // One call too many shows up as an error in the test instead of reading from an empty list.
    if (replies.empty()) return Fail("script ran out");
    // Must be a copy, since erase would leave a reference to the front element dangling.
    auto next = replies.front();
    replies.erase(replies.begin());
    return next;
  }
};
// The call id is built from the name, "c-dns" for "dns". The raw item is a bare stub, which is
// enough because the adapter echoes it without reading it.
ChatGPTResponsesResult callResult(const std::string& name, const std::string& text = "") {
  return {.Text = text, .FunctionCalls = {{"c-" + name, name, "{}"}}, .RawOutputItems = {R"({"type":"function_call"})"}};
}
// Carries the same payload type as the real client's 401; without it the adapter would see an
// ordinary failure and not refresh.
Result<ChatGPTResponsesResult> unauthorized() {
  return Fail(Error::WithPayload(std::string("chatgpt backend returned 401: no"), ChatGPTUnauthorizedError{"no"}));
}

std::shared_ptr<ChatGPTOAuthConfig> freshConfig() {
  auto cfg = std::make_shared<ChatGPTOAuthConfig>();
  // The expiry lies decades ahead, so the token counts as fresh and the first request goes out
  // without a refresh.
  cfg->AccessToken = testing::MintJWT(R"("exp":4102444800)");
  cfg->RefreshToken = "rt-0";
  cfg->AccountID = "acct";
  // Does nothing but report success. It must be set, as the adapter refuses a config without it.
  cfg->Persist = [](const http_ex::CancelContext&, const ChatGPTOAuthTokens&) -> Result<void> { return {}; };
  return cfg;
}

TEST(ChatGPTAdapter, ConstructionChecks) {
  auto backend = std::make_shared<ScriptedBackend>();
  EXPECT_EQ(newChatGPTOAuthLLMWithBackend("m", backend, nullptr).error().Message(), "missing chatgpt oauth config");
  // Each check starts from a complete config and spoils one field, so the message can only be
  // about that field.
  auto cfg = freshConfig();
  cfg->RefreshToken.clear();
  EXPECT_EQ(newChatGPTOAuthLLMWithBackend("m", backend, cfg).error().Message(), "missing chatgpt oauth refresh token");
  cfg = freshConfig();
  cfg->AccountID.clear();
  EXPECT_EQ(newChatGPTOAuthLLMWithBackend("m", backend, cfg).error().Message(), "missing chatgpt oauth account id");
  cfg = freshConfig();
  cfg->Persist = nullptr;
  EXPECT_EQ(newChatGPTOAuthLLMWithBackend("m", backend, cfg).error().Message(),
            "missing chatgpt oauth token persist callback");
}

TEST(ChatGPTAdapter, FiveFunctionTurnsThenTheSixthText) {
  auto backend = std::make_shared<ScriptedBackend>();
  // The second turn asks for "nope", which is not among the tools offered; the other four ask for
  // "dns".
  for (int i = 0; i < 5; ++i) backend->replies.push_back(callResult(i == 1 ? "nope" : "dns"));
  // The sixth reply holds both a call and a text. The turns are used up, so the text is returned
  // and the call is not run.
  backend->replies.push_back(callResult("dns", "sixth"));
  auto model = newChatGPTOAuthLLMWithBackend("gpt-5", backend, freshConfig()).value();
  auto tool = std::make_shared<testing::FixedTool>("dns", "10.0.0.1");
  agent::ModelRequest req{.SystemPrompt = "be brief", .Messages = {{.Role = "user", .Content = "resolve"}}};
  // The 10 has no influence; the adapter stops at its own limit.
  auto r = model->GenerateWithTools({}, req, {tool}, 10);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Content, "sixth");
  ASSERT_EQ(backend->seen.size(), 6u);
  // Five turns were run, but the unknown function never reached the tool.
  EXPECT_EQ(tool->calls.size(), 4u);
  const auto& last = backend->seen.back();
  EXPECT_EQ(last.Instructions, "be brief");
  EXPECT_EQ(last.AccountID, "acct");
  ASSERT_EQ(last.Input.size(), 11u);  // the prompt, then an echo and an output per turn
  EXPECT_EQ(last.Input[1].RawEcho, R"({"type":"function_call"})");
  // Index 0 is the prompt, 1 and 2 are the first turn, 3 and 4 the second, so this is the output
  // for the unknown function.
  EXPECT_EQ(last.Input[4].Output, "error: model requested unknown tool \"nope\"");
  EXPECT_EQ(last.Input[2].Output, "10.0.0.1");
  EXPECT_EQ(last.Tools.at(0).Name, "dns");
}

TEST(ChatGPTAdapter, MemoryIsTheInputAndThePromptGoesOnce) {
  auto backend = std::make_shared<ScriptedBackend>();
  // One reply for each of the two Generate calls below.
  backend->replies = {ChatGPTResponsesResult{.Text = "a2"}, ChatGPTResponsesResult{.Text = "p"}};
  auto model = newChatGPTOAuthLLMWithBackend("gpt-5", backend, freshConfig()).value();
  agent::ModelRequest req{.Messages = {{.Role = "user", .Content = "q1"},
                                       {.Role = "assistant", .Content = "a1"},
                                       {.Role = "tool", .Content = "out", .ToolCallID = "c"},
                                       {.Role = "user", .Content = "q2"}}};
  EXPECT_EQ(model->Generate({}, req).value().Content, "a2");
  // Four messages give three items, because the tool message is left out. The prompt is already
  // the last message and must not be added a second time.
  ASSERT_EQ(backend->seen[0].Input.size(), 3u);
  EXPECT_EQ(backend->seen[0].Input[2].Text, "q2");
  // A tool message at the start is dropped as well, which leaves the prompt alone.
  req.Messages = {{.Role = "tool", .Content = "out"}, {.Role = "user", .Content = "prompt"}};
  ASSERT_TRUE(model->Generate({}, req));
  ASSERT_EQ(backend->seen[1].Input.size(), 1u);
  EXPECT_EQ(backend->seen[1].Input[0].Role, "user");
  EXPECT_EQ(backend->seen[1].Input[0].Text, "prompt");
  // A json_object format without schema is not sent.
  EXPECT_FALSE(backend->seen[1].ResponseFormat);
}

TEST_F(ChatGPTBackend, A401RefreshesOnceAndResends) {
  // Atomic because the route handler that counts may run on another thread than the test.
  std::atomic<int> refreshes{0};
  fp_->srv->Route("POST", "/oauth/token", [&](const fake::RecordedRequest&) {
    ++refreshes;
    return Reply::Json(200, R"({"access_token":"at-new","refresh_token":"rt-new"})");
  });
  // Model replies come from the script; only the token refresh goes over HTTP.
  auto backend = std::make_shared<ScriptedBackend>();
  backend->replies = {unauthorized(), ChatGPTResponsesResult{.Text = "after refresh"}};
  auto cfg = freshConfig();
  auto model = newChatGPTOAuthLLMWithBackend("gpt-5", backend, cfg).value();
  agent::ModelRequest req{.Messages = {{.Role = "user", .Content = "hi"}}};
  EXPECT_EQ(model->Generate({}, req).value().Content, "after refresh");
  EXPECT_EQ(refreshes.load(), 1);
  ASSERT_EQ(backend->seen.size(), 2u);
  // The resend must use the new token, not repeat the refused one.
  EXPECT_EQ(backend->seen[1].AccessToken, "at-new");
  // The refresh token was replaced too, and the caller's own config object shows it.
  EXPECT_EQ(cfg->RefreshToken, "rt-new");

  // Two refusals in a row: the second comes back as it is. The count rises from 1 to 2, so only
  // one refresh was spent on this call, and the token "at-new", which is no JWT, did not cause one
  // of its own.
  backend->replies = {unauthorized(), unauthorized()};
  auto e = model->Generate({}, req);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "chatgpt backend returned 401: no");
  EXPECT_EQ(refreshes.load(), 2);

  fp_->srv->Route("POST", "/oauth/token", Reply::Json(401, R"({"error":"refresh_token_reused"})"));
  // One reply is enough, because nothing is sent again once the refresh has failed.
  backend->replies = {unauthorized()};
  e = model->Generate({}, req);
  ASSERT_FALSE(e);
  // The adapter's prefix shows that a 401 led here, and the cause after it says why the refresh
  // failed.
  EXPECT_TRUE(e.error().Message().starts_with(
      "chatgpt backend request unauthorized and token refresh failed: chatgpt oauth refresh token is no longer valid"));
}

TEST_F(ChatGPTBackend, AskThroughTheFactory) {
  std::string seenBody;
  // Keeps the body for the checks at the end, then answers in several chunks as a live stream
  // would.
  fp_->srv->Route("POST", "/backend-api/codex/responses", [&](const fake::RecordedRequest& r) {
    seenBody = r.body;
    Reply ok = Reply::Json(200, "");
    ok.contentType = "text/event-stream";
    // Neither a finished item nor the closing event holds the text, so "port 443" has to come from
    // the two deltas. The "[DONE]" after the closing event is not read.
    ok.chunks = {"data: " + std::string(R"({"type":"response.output_text.delta","delta":"port "})") + "\n\n",
                 "data: " + std::string(R"({"type":"response.output_text.delta","delta":"443"})") + "\n\n",
                 "data: " + completed() + "\n\n", "data: [DONE]\n\n"};
    return ok;
  });
  Client c;
  c.MaxAttempts = 1;
  // The type is "openai", yet the request must arrive at the ChatGPT route because a login is
  // given in place of an API key.
  auto answer = c.Ask(bg, {.LLMType = "openai", .ModelName = "gpt-5", .UserPrompt = "https port?",
                           .ChatGPTOAuth = freshConfig()});
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(*answer, "port 443");
  EXPECT_NE(seenBody.find(R"("text":"https port?")"), std::string::npos);
  // The request body has no temperature member, whatever the general client would use as its
  // default.
  EXPECT_EQ(seenBody.find("temperature"), std::string::npos);
}

}  // namespace
}  // namespace morvelin::llm
