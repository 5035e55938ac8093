/*
 * Checks the client's retry, deadline, gate and streaming rules against a local server that plays
 * the model providers, then runs each provider type end to end. A test queues replies, makes a
 * call, and compares the result with the requests the server saw, the warnings logged and the
 * waits asked for. Replies are served in the order they were queued, so the queue scripts the
 * attempts. The fixture holds the server, the log recorder and the list of waits for one test; a
 * test with several rounds clears what it counts before the next.
 */
#include "llm/client.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "infra/log/testing.h"
#include "llm/errors.h"
#include "llm/factory.h"
#include "llm/testing/fake_providers.h"

namespace morvelin::llm {
namespace {

using testing::FakeProviders;
namespace tp = llm::testing;

// Sent with the requests, and searched for in errors and log lines, where it must not appear.
constexpr const char* kKey = "sk-test-secret-0123456789";

class LlmClient : public ::testing::Test {
 protected:
  void SetUp() override {
    fp = FakeProviders::Start();
    if (!fp) MORVELIN_SKIP_UNLESS_CI("the fake providers could not start");
    // The logger is global state, so TearDown takes this one out again; otherwise later tests
    // would write into this recorder.
    log::SetLogger(logs);
  }
  void TearDown() override { log::SetLogger(nullptr); }

  LLMRequest anthropic() const {
    return {.LLMType = "anthropic", .APIKey = kKey, .ModelName = "claude-sonnet-4-6", .UserPrompt = "Which port?"};
  }
  // A client that records its waits instead of sleeping.
  Client recording(int attempts) {
    Client c;
    c.MaxAttempts = attempts;
    c.LogPrefix = "test";
    // Replaces only the wait itself: the back-off and the budget check still run on the real
    // duration. It writes to the fixture's list, so the client must not outlive the test.
    c.SleepForTesting = [this](const http_ex::CancelContext&, Duration d) { waits.push_back(d); };
    return c;
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& l : logs->Lines()) {
      if (l.starts_with("WARN: ")) out.push_back(l.substr(6));
    }
    return out;
  }

  std::unique_ptr<FakeProviders> fp;
  std::shared_ptr<log::testing::RecordingLogger> logs = std::make_shared<log::testing::RecordingLogger>();
  std::vector<Duration> waits;
  const http_ex::CancelContext bg = http_ex::CancelContext::Background();
};

// Attempt numbers start at 0, and from 3 on the wait stays at 8 seconds. With no error, blank text
// counts as a likely rate limit: it lifts 1 and 4 seconds to 5 but leaves 8 alone. The last row
// gets the same lift from a 429 error.
TEST(LlmBackoff, DefaultWaits) {
  const Error plain("odd failure");
  struct Case {
    int attempt;
    std::optional<Error> err;
    std::string text;
    int64_t secs;
  } cases[] = {
      {0, plain, "x", 1}, {1, plain, "x", 2}, {2, plain, "x", 4}, {3, plain, "x", 8}, {9, plain, "x", 8},
      {0, std::nullopt, " ", 5}, {2, std::nullopt, "", 5}, {3, std::nullopt, "", 8},
      {0, ClassifyLLMError(Error("429 Too Many Requests")), "", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultBackoff(c.attempt, c.err, c.text).ns, Seconds(c.secs).ns) << c.attempt;
}

// Both 0 and -2 are raised to one attempt, which is why the warning reads 1/1. With no attempt
// left, a failure comes back as it is and a blank answer becomes the empty-response error.
TEST_F(LlmClient, OneAttemptWhenMaxAttemptsIsBelowOne) {
  fp->srv->Enqueue(tp::AnthropicError(500, "api_error", "odd failure"));
  auto r = recording(0).Ask(bg, anthropic());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "anthropic API error: status 500 Internal Server Error: api_error: odd failure");
  EXPECT_EQ(fp->srv->RequestCount(), 1u);
  EXPECT_EQ(warnings(), std::vector<std::string>{
                            "test attempt 1/1 failed: anthropic API error: status 500 Internal Server Error: api_error: odd failure"});

  fp->srv->Enqueue(tp::AnthropicText("  "));
  r = recording(-2).Ask(bg, anthropic());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "LLM returned empty response after 1 attempts");
  EXPECT_TRUE(IsLLMClass(r.error(), ErrLLMEmptyResponse()));
}

// An authentication failure is not retryable, so loop returns before it asks for a wait, although
// three attempts are allowed. The server's reply contains the key, so the error and the log lines
// both show whether it is redacted.
TEST_F(LlmClient, AuthenticationFailureStopsAtOnceWithoutTheKey) {
  fp->srv->Enqueue(tp::AnthropicError(401, "authentication_error", std::string("invalid x-api-key ") + kKey));
  auto r = recording(3).Ask(bg, anthropic());
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsLLMClass(r.error(), ErrLLMAuthenticationFailure()));
  EXPECT_EQ(r.error().Message(),
            "LLM authentication failure: anthropic API error: status 401 Unauthorized: authentication_error: invalid "
            "x-api-key [redacted]");
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(fp->srv->RequestCount(), 1u);
  for (const auto& l : logs->Lines()) EXPECT_EQ(l.find(kKey), std::string::npos) << l;
  const auto req = fp->srv->Requests().at(0);
  EXPECT_EQ(req.path, "/v1/messages");
  EXPECT_EQ(req.Header("x-api-key"), kKey);
  EXPECT_EQ(req.Header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(req.HasHeader("Authorization"));
}

// The wait is 5 seconds and the budget 15. With 19 seconds left, 14 would remain, so there is one
// request and no wait; with 21, 16 remain and the second attempt is made. The 21 leaves a second
// of slack for the time the first attempt takes.
TEST_F(LlmClient, RetryBudgetAgainstTheDeadline) {
  struct Case {
    int64_t secondsLeft;
    size_t requests;
    bool notRetrying;
  } cases[] = {{19, 1, true}, {21, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secondsLeft);
    fp->srv->ClearRequests();
    logs->Clear();
    waits.clear();
    fp->srv->Enqueue(tp::AnthropicError(500, "api_error", "odd failure"));
    fp->srv->Enqueue(tp::AnthropicError(500, "api_error", "odd failure"));
    Client cl = recording(2);
    cl.Backoff = [](int, const std::optional<Error>&, const std::string&) { return Seconds(5); };
    auto r = cl.Ask(bg.WithTimeout(Seconds(c.secondsLeft)), anthropic());
    ASSERT_FALSE(r);
    EXPECT_EQ(fp->srv->RequestCount(), c.requests);
    EXPECT_EQ(logs->Has("test not retrying after attempt 1/2: less than 15s left before the deadline"), c.notRetrying);
    EXPECT_EQ(waits.size(), c.notRetrying ? 0u : 1u);
  }
}

// Three attempts have two waits between them, as none follows the last. The plain back-off would
// be 1 and 2 seconds; both become 5 because an overloaded reply counts as a likely rate limit.
TEST_F(LlmClient, NoDeadlineNeverStopsEarly) {
  for (int i = 0; i < 3; ++i) fp->srv->Enqueue(tp::AnthropicError(503, "overloaded_error", "Overloaded"));
  Client cl = recording(3);
  auto r = cl.Ask(bg, anthropic());
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsLLMClass(r.error(), ErrLLMUpstreamUnavailable()));
  EXPECT_EQ(fp->srv->RequestCount(), 3u);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0].ns, Seconds(5).ns);
  EXPECT_EQ(waits[1].ns, Seconds(5).ns);
}

TEST_F(LlmClient, AttemptDeadlineOnlyWithoutFunctions) {
  // The first answer outlasts any attempt (it waits until the server stops);
  // the second one comes within the attempt's deadline, a new connection
  // included, on a slow machine too.
  auto slow = tp::AnthropicText("late answer");
  slow.delay = std::chrono::milliseconds(60'000);
  fp->srv->Enqueue(slow);
  fp->srv->Enqueue(tp::AnthropicText("second answer"));
  Client cl = recording(2);
  // Cuts off the 60-second reply after one second; the timeout is retryable, so the second reply
  // is fetched.
  cl.AttemptTimeout = Seconds(1);
  auto r = cl.Ask(bg, anthropic());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, "second answer");
  auto w = warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].starts_with("test attempt 1/2 failed: LLM request timed out: attempt deadline exceeded: ")) << w[0];

  fp->srv->ClearRequests();
  // Longer than the attempt timeout of 1 second, yet accepted at the first attempt, because a
  // request with tools runs without that timeout.
  slow.delay = std::chrono::milliseconds(1500);
  fp->srv->Enqueue(slow);
  LLMRequest withTool = anthropic();
  withTool.Tools = {std::make_shared<tp::FixedTool>("dns", "10.0.0.1")};
  r = cl.Ask(bg, withTool);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, "late answer");
  EXPECT_EQ(fp->srv->RequestCount(), 1u);
}

// Uses the real wait, since SleepForTesting is left unset: the cancel has to break into a back-off
// of 60 seconds.
TEST_F(LlmClient, CancelDuringBackoffReturnsAtOnce) {
  fp->srv->Enqueue(tp::AnthropicError(500, "api_error", "odd failure"));
  Client cl;
  cl.MaxAttempts = 3;
  cl.LogPrefix = "test";
  cl.Backoff = [](int, const std::optional<Error>&, const std::string&) { return Seconds(60); };
  std::stop_source stop;
  // Cancels once the first attempt has failed, in the wait before the next.
  std::thread canceller([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!logs->Has("test attempt 1/3 failed: ") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = cl.Ask(bg.WithStop(stop.get_token()), anthropic());
  // Joined before the first ASSERT, which may return early: destroying a joinable std::thread ends
  // the program.
  canceller.join();
  ASSERT_FALSE(r);
  // loop checks the context before the next attempt, so the caller sees the cancel and not the
  // earlier 500.
  EXPECT_TRUE(r.error().Is(http_ex::ErrCanceled()));
  EXPECT_EQ(r.error().Message(), "context canceled");
  // Above the canceller's limit of 20 seconds and well below the back-off of 60, so only a wait
  // that was cut short passes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(fp->srv->RequestCount(), 1u);
}

TEST_F(LlmClient, GateRunsEveryAskAttemptButNoStream) {
  fp->srv->Enqueue(tp::AnthropicError(500, "api_error", "odd failure"));
  fp->srv->Enqueue(tp::AnthropicText("through the gate"));
  Client cl = recording(2);
  int gated = 0;
  cl.Gate = [&](const AttemptWork& work) {
    ++gated;
    return work();
  };
  auto r = cl.Ask(bg, anthropic());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, "through the gate");
  EXPECT_EQ(gated, 2);

  // A refusing gate: the attempt fails with its error and no request is sent.
  fp->srv->ClearRequests();
  cl.MaxAttempts = 1;
  // Never runs the work, so nothing is sent, and its own error comes back unchanged.
  cl.Gate = [](const AttemptWork&) -> Result<std::string> { return Fail("limiter closed"); };
  r = cl.Ask(bg, anthropic());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "limiter closed");
  EXPECT_EQ(fp->srv->RequestCount(), 0u);

  // The refusing gate is still in place, so a successful stream shows that StreamText does not use
  // it.
  fp->srv->Enqueue(tp::AnthropicStream({"streamed"}));
  r = cl.StreamText(bg, anthropic());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, "streamed");
}

// Space and newline trim to nothing, so each answer counts as empty and is retried until the
// attempts run out. No error is left to report, and the final message gives the number of attempts
// made.
TEST_F(LlmClient, ThreeBlankAnswers) {
  for (int i = 0; i < 3; ++i) fp->srv->Enqueue(tp::AnthropicText(" \n"));
  auto r = recording(3).Ask(bg, anthropic());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "LLM returned empty response after 3 attempts");
  EXPECT_EQ(warnings().front(), "test attempt 1/3 returned empty response, retrying");
}

// One attempt takes two replies, a tool call and then an empty stream, so two attempts make four
// requests and run the tool twice. The second blank answer after tool use is returned as a
// success, which leaves the third attempt unused and logs no second warning.
TEST_F(LlmClient, StreamTextBlankAfterFunctionsAtTheSecondAttempt) {
  for (int i = 0; i < 2; ++i) {
    fp->srv->Enqueue(tp::AnthropicStreamToolUse("t1", "dns", R"({"host":"db"})"));
    fp->srv->Enqueue(tp::AnthropicStream({}));
  }
  LLMRequest req = anthropic();
  auto tool = std::make_shared<tp::FixedTool>("dns", "10.0.0.1");
  req.Tools = {tool};
  auto r = recording(3).StreamText(bg, req);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, "");
  EXPECT_EQ(fp->srv->RequestCount(), 4u);
  EXPECT_EQ(warnings(), std::vector<std::string>{"test attempt 1/3 streaming returned empty response, retrying"});
  ASSERT_EQ(tool->calls.size(), 2u);
  EXPECT_EQ(tool->calls[0], R"({"host":"db"})");
}

// The piece read before the error event is collected first, but a recorded error wins over the
// text, so the caller gets no half answer.
TEST_F(LlmClient, StreamTextDropsContentBeforeAnErrorEvent) {
  fp->srv->Enqueue(tp::AnthropicStream({"partial "}, "Overloaded"));
  auto r = recording(1).StreamText(bg, anthropic());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "anthropic API error: overloaded_error: Overloaded");
}

// Neither MaxAttempts nor AttemptTimeout touches Stream, so the 1 ms limit has no effect and the
// second reply stays unused. The provider's failure does not fail the call: the queue is returned
// and the error arrives as an event in it.
TEST_F(LlmClient, StreamNeverRetries) {
  fp->srv->Enqueue(tp::AnthropicError(500, "api_error", "odd failure"));
  fp->srv->Enqueue(tp::AnthropicText("unused"));
  Client cl = recording(3);
  cl.AttemptTimeout = Milliseconds(1);
  auto q = cl.Stream(bg, anthropic());
  ASSERT_TRUE(q);
  std::optional<Error> err;
  bool timedOut = false;
  while (auto ev = (*q)->Next(Seconds(10), &timedOut)) {
    if (ev->Type == "error") err = ev->Err;
  }
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "anthropic API error: status 500 Internal Server Error: api_error: odd failure");
  EXPECT_EQ(fp->srv->RequestCount(), 1u);
  EXPECT_TRUE(waits.empty());
}

// Each provider: a text answer, a function-call loop, a JSON answer for a
// schema, and a stream read as it arrives.
struct ProviderCase {
  const char* type;
  std::string model;
  std::string base;  // appended to the server's URL; empty: the provider default
  std::string path;
  fake::Reply (*text)(const std::string&);
  fake::Reply (*call)(const std::string&, const std::string&);
  fake::Reply (*stream)(const std::vector<std::string>&);
  std::string keyHeader, keyValue;
};

fake::Reply anthropicCall(const std::string& name, const std::string& args) { return tp::AnthropicToolUse("c1", name, args); }
fake::Reply openaiCall(const std::string& name, const std::string& args) { return tp::OpenAIToolCall("c1", name, args); }
// AnthropicStream can take an error text too, and default arguments are not part of a function's
// type, so a wrapper is needed for the pointer.
fake::Reply anthropicStream(const std::vector<std::string>& t) { return tp::AnthropicStream(t); }

std::vector<ProviderCase> providerCases() {
  return {
      {"anthropic", "claude-sonnet-4-6", "", "/v1/messages", tp::AnthropicText, anthropicCall, anthropicStream, "x-api-key", kKey},
      {"openai", "gpt-4o-mini", "", "/openai/v1/chat/completions", tp::OpenAIText, openaiCall, tp::OpenAIStream, "Authorization",
       std::string("Bearer ") + kKey},
      {"grok", "grok-4-latest", "", "/grok/v1/chat/completions", tp::OpenAIText, openaiCall, tp::OpenAIStream, "Authorization",
       std::string("Bearer ") + kKey},
      {"custom-llm", "local-model", "/custom/v1", "/custom/v1/chat/completions", tp::OpenAIText, openaiCall, tp::OpenAIStream,
       "Authorization", std::string("Bearer ") + kKey},
      {"gemini", "gemini-2.5-flash", "", "/v1beta/models/gemini-2.5-flash:generateContent", tp::GeminiText, tp::GeminiCall,
       tp::GeminiStream, "x-goog-api-key", kKey},
  };
}

// Runs five rounds per provider: text, tool call, schema, a stream read straight from the agent,
// and the same stream through StreamText. The client has a single attempt, so a retry cannot hide
// a failure.
TEST_F(LlmClient, EachProviderEndToEnd) {
  for (const auto& pc : providerCases()) {
    SCOPED_TRACE(pc.type);
    LLMRequest req{.LLMType = pc.type, .APIKey = kKey, .ModelName = pc.model, .SystemPrompt = "Be brief.", .UserPrompt = "Which port?"};
    if (!pc.base.empty()) req.BaseURL = fp->srv->BaseUrl() + pc.base;
    Client cl = recording(1);

    fp->srv->ClearRequests();
    fp->srv->Enqueue(pc.text("port 22"));
    auto r = cl.Ask(bg, req);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, "port 22");
    auto sent = fp->srv->Requests().at(0);
    EXPECT_EQ(sent.path, pc.path);
    EXPECT_EQ(sent.Header(pc.keyHeader), pc.keyValue);
    for (const char* other : {"x-api-key", "Authorization", "x-goog-api-key"}) {
      if (std::string_view(other) != pc.keyHeader) { EXPECT_FALSE(sent.HasHeader(other)) << other; }
    }
    EXPECT_NE(sent.body.find("Which port?"), std::string::npos);
    EXPECT_NE(sent.body.find("Be brief."), std::string::npos);

    // Function calls over two turns, then the answer.
    fp->srv->ClearRequests();
    // Both replies belong to one attempt: the agent runs the tool between them and sends the
    // result in the second request.
    fp->srv->Enqueue(pc.call("dns", R"({"host":"db"})"));
    fp->srv->Enqueue(pc.text("db is 10.0.0.1"));
    auto tool = std::make_shared<tp::FixedTool>("dns", "10.0.0.1");
    LLMRequest withTool = req;
    withTool.Tools = {tool};
    r = cl.Ask(bg, withTool);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, "db is 10.0.0.1");
    ASSERT_EQ(tool->calls.size(), 1u);
    EXPECT_EQ(tool->calls[0], R"({"host":"db"})");
    ASSERT_EQ(fp->srv->RequestCount(), 2u);
    const auto second = fp->srv->Requests()[1];
    EXPECT_NE(second.body.find("10.0.0.1"), std::string::npos) << "the function's result goes back to the model";
    EXPECT_NE(fp->srv->Requests()[0].body.find("\"dns\""), std::string::npos) << "the function is offered";

    // A JSON answer for a schema.
    fp->srv->ClearRequests();
    fp->srv->Enqueue(pc.text(R"({"port":22})"));
    LLMRequest withSchema = req;
    withSchema.Schema = agent::ResponseFormat{
        .Type = "json_schema", .Name = "answer", .Schema = {{"type", Any::Of(std::string("object"))}}};
    r = cl.Ask(bg, withSchema);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, R"({"port":22})");
    const std::string body = fp->srv->Requests().at(0).body;
    // A schema reaches each provider in its own form: as words in the request, as a response MIME
    // type, or as a response_format field.
    if (std::string_view(pc.type) == "anthropic") {
      EXPECT_NE(body.find("JSON schema"), std::string::npos);
    } else if (std::string_view(pc.type) == "gemini") {
      EXPECT_NE(body.find("\"responseMimeType\":\"application/json\""), std::string::npos) << body;
    } else {
      EXPECT_NE(body.find("\"response_format\":{\"json_schema\""), std::string::npos) << body;
    }

    // A stream: the first piece arrives before the server sends the rest.
    fp->srv->ClearRequests();
    auto stream = pc.stream({"port ", "22"});
    auto firstSeen = std::make_shared<std::promise<void>>();
    auto seenBeforeEnd = std::make_shared<std::atomic<bool>>(false);
    const size_t last = stream.chunks.size() - 1;
    // Ahead of the last chunk the server waits up to 5 seconds for the reader to report the first
    // piece; a client that buffered the whole reply would let the wait run out and leave the flag
    // false. The shared pointers and the shared future are copied in, so the hook itself can be
    // copied.
    stream.beforeChunk = [firstSeen, seenBeforeEnd, last, fut = firstSeen->get_future().share()](size_t i) {
      if (i == last) *seenBeforeEnd = fut.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    };
    fp->srv->Enqueue(stream);
    agent::RunContext run;
    auto built = BuildAgent(bg, req);
    ASSERT_TRUE(built);
    auto q = built->Client->RunStream(run, "Which port?");
    ASSERT_TRUE(q);
    std::string text;
    bool timedOut = false, signalled = false;
    while (auto ev = (*q)->Next(Seconds(10), &timedOut)) {
      if (ev->Type == "content") {
        text += ev->Content;
        // A promise may be set once; a second set_value would throw.
        if (!signalled) {
          firstSeen->set_value();
          signalled = true;
        }
      }
      EXPECT_NE(ev->Type, "error") << (ev->Err ? ev->Err->Message() : "");
    }
    EXPECT_EQ(text, "port 22");
    EXPECT_TRUE(seenBeforeEnd->load());
    if (std::string_view(pc.type) == "gemini") {
      EXPECT_EQ(fp->srv->Requests().at(0).target, "/v1beta/models/gemini-2.5-flash:streamGenerateContent?alt=sse");
    }

    fp->srv->Enqueue(pc.stream({"port ", "22"}));
    r = cl.StreamText(bg, req);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, "port 22");
  }
}

// Two rows share status 429 yet belong to different classes, so the status alone does not decide.
// One attempt per row keeps the queue in step, as a retry would ask for a reply that was not
// queued for it.
TEST_F(LlmClient, ProviderErrorsAreClassified) {
  struct Case {
    fake::Reply reply;
    LLMRequest req;
    const Error* cls;
  } cases[] = {
      {tp::OpenAIError(404, "model_not_found", "The model does not exist"), {.LLMType = "openai", .APIKey = kKey},
       &ErrLLMModelNotFound()},
      {tp::OpenAIError(429, "insufficient_quota", "You exceeded your current quota"), {.LLMType = "openai", .APIKey = kKey},
       &ErrLLMQuotaExceeded()},
      {tp::OpenAIError(400, "context_length_exceeded", "This model's maximum context length is 128000 tokens"),
       {.LLMType = "openai", .APIKey = kKey}, &ErrLLMContextLengthExceeded()},
      {tp::GeminiError(403, "PERMISSION_DENIED", "denied"), {.LLMType = "gemini", .APIKey = kKey, .ModelName = "gemini-2.5-flash"},
       &ErrLLMAuthenticationFailure()},
      {tp::AnthropicError(429, "rate_limit_error", "slow down"), {.LLMType = "anthropic", .APIKey = kKey}, &ErrLLMRateLimited()},
  };
  for (auto& c : cases) {
    fp->srv->Enqueue(c.reply);
    auto r = recording(1).Ask(bg, c.req);
    ASSERT_FALSE(r);
    EXPECT_TRUE(IsLLMClass(r.error(), *c.cls)) << r.error().Message();
    EXPECT_EQ(r.error().Message().find(kKey), std::string::npos);
  }
}

TEST_F(LlmClient, MalformedAndCutRepliesFailCleanly) {
  struct Case {
    fake::Reply reply;
    bool stream;
    // The start of the expected message; empty means that the call must succeed.
    std::string err;
  } cases[] = {
      {fake::Reply::Json(200, "{not json"), false, "anthropic reply is not valid JSON: "},
      {fake::Reply::Json(200, "[1,2]"), false, "anthropic reply is not a JSON object"},
      {fake::Reply::Json(200, "{}"), false, "LLM upstream unavailable: anthropic reply has no content in response"},
      {[] {
         auto r = tp::AnthropicStream({"a"});
         // Without its last chunk the stream is cut short, and the text already read must not pass
         // for a full answer.
         r.chunks.pop_back();
         return r;
       }(),
       true, "anthropic stream ended before the reply was complete"},
      {[] {
         auto r = tp::AnthropicStream({"a"});
         // A ping, a comment line and an unknown event type must be passed over without harm to
         // the answer.
         r.chunks.insert(r.chunks.begin(), "event: ping\ndata: {\"type\":\"ping\"}\n\n: comment\n\n");
         r.chunks.insert(r.chunks.begin() + 1, "event: odd\ndata: {\"type\":\"something_new\"}\n\n");
         return r;
       }(),
       true, ""},
      {[] {
         auto r = tp::AnthropicStream({"a"});
         // One broken event fails the attempt, although the valid stream follows it.
         r.chunks.insert(r.chunks.begin(), "data: {broken\n\n");
         return r;
       }(),
       true, "anthropic stream event is not a JSON object"},
  };
  for (auto& c : cases) {
    fp->srv->Enqueue(c.reply);
    Client cl = recording(1);
    auto r = c.stream ? cl.StreamText(bg, anthropic()) : cl.Ask(bg, anthropic());
    if (c.err.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Message().starts_with(c.err)) << r.error().Message();
    }
  }
}

}  // namespace
}  // namespace morvelin::llm
