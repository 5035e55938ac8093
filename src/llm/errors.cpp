/*
 * Sorts failed model calls into fixed classes by matching their lower-cased message text, and
 * answers retry and logging questions about the result. ClassifyLLMError joins the first matching
 * class to the original error; the join carries a pointer to the class, which IsLLMClass looks for
 * along the cause chain. IsNonRetryable and IsLikelyRateLimitResponse rest on that lookup, so they
 * tell most about an error that has been through ClassifyLLMError. RedactErr turns an error into
 * one short line for logs.
 */
#include "llm/errors.h"

#include <cctype>

#include "core/ascii.h"
#include "core/strconv.h"
#include "infra/http_ex/context.h"
#include "infra/utils/utils.h"

namespace morvelin::llm {
namespace {

// The payload that marks a link of the chain as joined to a class.
struct JoinedClass {
  // Points at the class object itself, so the class must outlive every error joined to it; the
  // function-local statics below do.
  const Error* cls;
};

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::optional<Error> wrap(const Error& cls, const Error& err) { return JoinLLMClass(cls, err); }

}  // namespace

// The accessor returns a reference to one static built on first use, so the address kept in
// JoinedClass stays valid and the same.
#define MORVELIN_LLM_CLASS(name, text)  \
  const Error& name() {                 \
    static const Error e{text};         \
    return e;                           \
  }
MORVELIN_LLM_CLASS(ErrLLMAuthenticationFailure, "LLM authentication failure")
MORVELIN_LLM_CLASS(ErrLLMRateLimited, "LLM rate-limited")
MORVELIN_LLM_CLASS(ErrLLMQuotaExceeded, "LLM quota exceeded")
MORVELIN_LLM_CLASS(ErrLLMUpstreamUnavailable, "LLM upstream unavailable")
MORVELIN_LLM_CLASS(ErrLLMInvalidRequest, "LLM invalid request")
MORVELIN_LLM_CLASS(ErrLLMModelNotFound, "LLM model not found")
MORVELIN_LLM_CLASS(ErrLLMEmptyResponse, "LLM returned empty response")
MORVELIN_LLM_CLASS(ErrLLMContextLengthExceeded, "LLM context length exceeded")
MORVELIN_LLM_CLASS(ErrLLMRequestTimedOut, "LLM request timed out")
MORVELIN_LLM_CLASS(ErrLLMRequestCanceled, "LLM request canceled")
MORVELIN_LLM_CLASS(ErrMCPToolError, "MCP tool error")
#undef MORVELIN_LLM_CLASS

Error JoinLLMClass(const Error& cls, const Error& cause) {
  return Error::WithPayload(cls.Message() + ": " + cause.Message(), JoinedClass{&cls}, cause);
}

bool IsLLMClass(const Error& err, const Error& cls) {
  // A joined class sits in a link's payload, not among the causes, so the walk looks at the
  // payload of each link. An error joined twice therefore matches both of its classes.
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (const auto* j = e->Payload<JoinedClass>(); j != nullptr && j->cls->Is(cls)) return true;
  }
  return err.Is(cls);
}

bool containsAny(std::string_view s, const std::vector<std::string_view>& parts) {
  for (auto p : parts) {
    if (contains(s, p)) return true;
  }
  return false;
}

std::optional<Error> ClassifyLLMError(const std::optional<Error>& err) {
  if (!err) return std::nullopt;
  // Context errors are tested before the text, since a message such as "provider 401: context
  // deadline exceeded" would otherwise count as an authentication failure.
  if (err->Is(http_ex::ErrDeadlineExceeded())) return wrap(ErrLLMRequestTimedOut(), *err);
  if (err->Is(http_ex::ErrCanceled())) return wrap(ErrLLMRequestCanceled(), *err);
  // The message is lower-cased, so the patterns below must be lower case too: "calltool" is what
  // finds "CallTool failed".
  const std::string m = AsciiLower(err->Message());
  if (containsAny(m, {"401", "403", "unauthenticated", "permission_denied", "api key not valid", "invalid_api_key"}) ||
      (contains(m, "api key") && contains(m, "invalid"))) {
    return wrap(ErrLLMAuthenticationFailure(), *err);
  }
  if (containsAny(m, {"model_not_found", "model not found", "unknown model"})) return wrap(ErrLLMModelNotFound(), *err);
  if (contains(m, "model") && contains(m, "no longer available")) return wrap(ErrLLMModelNotFound(), *err);
  // Must stay ahead of the rate-limit rule: "insufficient_quota" contains "quota" and would be
  // classed there, which would make it retryable.
  if (containsAny(m, {"insufficient_quota", "credit_balance_exhausted", "billing_hard_limit_reached",
                      "credit balance is too low"})) {
    return wrap(ErrLLMQuotaExceeded(), *err);
  }
  if (containsAny(m, {"429", "rate limit", "rate_limit", "quota", "resource_exhausted"})) {
    return wrap(ErrLLMRateLimited(), *err);
  }
  // "no content in response" and "empty candidates" are phrases the model clients put into their
  // own errors for replies without an answer.
  if (containsAny(m, {"503", "unavailable", "server is overloaded", "no content in response", "empty candidates"})) {
    return wrap(ErrLLMUpstreamUnavailable(), *err);
  }
  if (containsAny(m, {"context length", "maximum context", "too many tokens", "tokens exceed"})) {
    return wrap(ErrLLMContextLengthExceeded(), *err);
  }
  if (containsAny(m, {"invalid_argument", "invalid argument", "400 bad request", "invalid model"})) {
    return wrap(ErrLLMInvalidRequest(), *err);
  }
  if (containsAny(m, {"mcp tool error", "mcp server", "tool execution failed", "calltool"})) {
    return wrap(ErrMCPToolError(), *err);
  }
  // A timeout known only from its text gets the class but no context error in its chain, so
  // IsNonRetryable still allows another attempt.
  if (containsAny(m, {"deadline_exceeded", "deadline expired", "error 504", "504 gateway timeout"})) {
    return wrap(ErrLLMRequestTimedOut(), *err);
  }
  return err;
}

bool IsNonRetryable(const std::optional<Error>& err) {
  if (!err) return false;
  if (err->Is(http_ex::ErrCanceled()) || err->Is(http_ex::ErrDeadlineExceeded())) return true;
  for (const Error* cls : {&ErrLLMInvalidRequest(), &ErrLLMModelNotFound(), &ErrLLMContextLengthExceeded(),
                           &ErrLLMAuthenticationFailure(), &ErrMCPToolError(), &ErrLLMQuotaExceeded()}) {
    if (IsLLMClass(*err, *cls)) return true;
  }
  return false;
}

bool IsLikelyRateLimitResponse(const std::optional<Error>& err, std::string_view text) {
  if (err) {
    // Comes first because such a message may also hold "503" or "unavailable", and waiting longer
    // does not bring a model back.
    if (IsLLMClass(*err, ErrLLMModelNotFound())) return false;
    if (IsLLMClass(*err, ErrLLMRateLimited()) || IsLLMClass(*err, ErrLLMUpstreamUnavailable())) return true;
    if (containsAny(AsciiLower(err->Message()),
                    {"429", "rate limit", "rate_limit", "quota", "resource_exhausted", "503", "unavailable",
                     "server is overloaded", "no content in response", "empty candidates", "deadline exceeded",
                     "context deadline exceeded"})) {
      return true;
    }
  }
  // An error that matched nothing above also ends here, so it counts as a likely rate limit when
  // no text arrived with it.
  return utils::TrimSpace(text).empty();
}

std::string RedactLLMReason(std::string_view reason) {
  const std::string trimmed = utils::TrimSpace(reason);
  if (trimmed.empty()) return "";
  constexpr size_t kMaxChars = 256;
  std::string out;
  std::string_view rest = trimmed;
  size_t chars = 0;
  while (!rest.empty()) {
    // Tested before the next character is decoded, so a text of exactly 256 passes unchanged,
    // while a 257th brings the ellipsis. Dropped control characters count towards the 256.
    if (chars == kMaxChars) {
      out += "\u2026";
      break;
    }
    size_t size = 0;
    const char32_t r = strconv::DecodeRune(rest, &size);
    rest.remove_prefix(size);
    ++chars;
    // Only newline and tab become spaces. A carriage return inside the text is dropped, so
    // "run\rtogether" becomes "runtogether".
    if (r == U'\n' || r == U'\t') {
      out += ' ';
    } else if (r < 0x20 || r == 0x7f) {
      continue;
    } else {
      strconv::AppendRune(out, r);
    }
  }
  return out;
}

std::string RedactErr(const std::optional<Error>& err) {
  if (!err) return "";
  // The context error may lie deep in the chain; its fixed text then replaces the whole message,
  // provider details included.
  if (err->Is(http_ex::ErrCanceled())) return "context canceled";
  if (err->Is(http_ex::ErrDeadlineExceeded())) return "context deadline exceeded";
  return RedactLLMReason(err->Message());
}

}  // namespace morvelin::llm
