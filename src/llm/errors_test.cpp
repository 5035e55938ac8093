/*
 * Pins down how failure messages map to classes, which of them stop the retries, and what reaches
 * the logs. The tables feed raw message texts through ClassifyLLMError and then question the
 * result with the other functions, so a change in the order of the rules shows up here as a wrong
 * class.
 */
#include "llm/errors.h"

#include <gtest/gtest.h>

#include "infra/http_ex/context.h"

namespace morvelin::llm {
namespace {

const Error* noClass = nullptr;

// Several rows hold more than one pattern and fix the order of the rules. "request 403 of 9000:
// rate limit reached" is an authentication failure because "403" is tried before "rate limit", and
// "insufficient_quota" wins over the plain "quota" that makes "monthly quota reached" a rate
// limit.
TEST(LlmErrors, ClassifiesProviderFailures) {
  struct Case {
    std::string message;
    const Error* cls;  // nullptr: left unchanged
    bool nonRetryable;
  } cases[] = {
      {"POST https://api/v1/messages: 401 Unauthorized", &ErrLLMAuthenticationFailure(), true},
      {"request 403 of 9000: rate limit reached", &ErrLLMAuthenticationFailure(), true},
      {"API key not valid. Please pass a valid API key.", &ErrLLMAuthenticationFailure(), true},
      {"the api key given is invalid", &ErrLLMAuthenticationFailure(), true},
      {"error code: model_not_found", &ErrLLMModelNotFound(), true},
      {"The MODEL gpt-3 is No Longer Available", &ErrLLMModelNotFound(), true},
      {"You exceeded your current quota: insufficient_quota", &ErrLLMQuotaExceeded(), true},
      {"monthly quota reached", &ErrLLMRateLimited(), false},
      {"429 Too Many Requests", &ErrLLMRateLimited(), false},
      {"service unavailable, try later", &ErrLLMUpstreamUnavailable(), false},
      {"prompt is too long: maximum context is 200000", &ErrLLMContextLengthExceeded(), true},
      {"400 Bad Request: bad field", &ErrLLMInvalidRequest(), true},
      {"CallTool failed: boom", &ErrMCPToolError(), true},
      {"rpc error: code = DEADLINE_EXCEEDED", &ErrLLMRequestTimedOut(), false},
      {"something odd happened", noClass, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Error cause(c.message);
    auto got = ClassifyLLMError(cause);
    ASSERT_TRUE(got.has_value());
    // Without a matching rule the same error must come back, with no class text put in front.
    if (c.cls == nullptr) {
      EXPECT_EQ(got->Message(), c.message);
      EXPECT_TRUE(got->Is(cause));
    } else {
      EXPECT_EQ(got->Message(), c.cls->Message() + ": " + c.message);
      EXPECT_TRUE(IsLLMClass(*got, *c.cls));
      EXPECT_TRUE(got->Is(cause)) << "the cause stays in the chain";
    }
    EXPECT_EQ(IsNonRetryable(got), c.nonRetryable);
  }
}

TEST(LlmErrors, ContextErrorsComeFirstAndStop) {
  // The "401" in the wrapper is bait: the deadline inside the chain has to win over the text.
  const Error wrapped = Wrapf(http_ex::ErrDeadlineExceeded(), "provider 401: {}");
  auto timedOut = ClassifyLLMError(wrapped);
  EXPECT_TRUE(IsLLMClass(*timedOut, ErrLLMRequestTimedOut()));
  EXPECT_FALSE(IsLLMClass(*timedOut, ErrLLMAuthenticationFailure()));
  EXPECT_TRUE(timedOut->Is(http_ex::ErrDeadlineExceeded()));
  EXPECT_TRUE(IsNonRetryable(timedOut));
  EXPECT_EQ(RedactErr(timedOut), "context deadline exceeded");

  auto canceled = ClassifyLLMError(Wrapf(http_ex::ErrCanceled(), "stream: {}"));
  // The message grows from the outside in: class text, then the wrapper's "stream: ", then the
  // context error's own text.
  EXPECT_EQ(canceled->Message(), "LLM request canceled: stream: context canceled");
  EXPECT_TRUE(IsNonRetryable(canceled));
  EXPECT_EQ(RedactErr(canceled), "context canceled");

  EXPECT_FALSE(ClassifyLLMError(std::nullopt).has_value());
  EXPECT_FALSE(IsNonRetryable(std::nullopt));
  EXPECT_EQ(RedactErr(std::nullopt), "");
}

// A blank answer is enough for true, with or without an error. The "model not found, 503
// unavailable" row shows the exception: the missing model outweighs both the "503" and the blank
// text.
TEST(LlmErrors, LikelyRateLimit) {
  struct Case {
    std::optional<Error> err;
    std::string text;
    bool want;
  } cases[] = {
      {std::nullopt, "  \n\t", true},
      {std::nullopt, " a ", false},
      {Error("weird failure"), "", true},
      {Error("weird failure"), "partial", false},
      {ClassifyLLMError(Error("model not found, 503 unavailable")), "", false},
      {ClassifyLLMError(Error("Server is overloaded")), "text", true},
      {Error("context deadline exceeded"), "text", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err ? c.err->Message() : "no error");
    EXPECT_EQ(IsLikelyRateLimitResponse(c.err, c.text), c.want);
  }
}

// The 300-character row keeps 256 and gains the ellipsis, while the row of exactly 256 stays as it
// is. Spaces and line ends at the edges are trimmed first, so the final "\r\n" leaves no trailing
// space.
TEST(LlmErrors, RedactsReasons) {
  const std::string long300(300, 'x');
  const std::string exact256(256, 'y');
  struct Case {
    std::string in, want;
  } cases[] = {
      {long300, std::string(256, 'x') + "\u2026"},
      {exact256, exact256},
      {"  one\ntwo\tthree\r\n", "one two three"},
      {"run\rtogether", "runtogether"},
      {"bell\x07 and del\x7f", "bell and del"},
      {"bad \xff byte", "bad \uFFFD byte"},
      {"caf\u00e9 \u2013 ok", "caf\u00e9 \u2013 ok"},
      {" \t\n ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactLLMReason(c.in), c.want) << c.in;
  EXPECT_EQ(RedactErr(Error("line1\nline2")), "line1 line2");
}

}  // namespace
}  // namespace morvelin::llm
