// The classes of a failed model call. Providers report failures in many
// shapes (status codes inside messages, provider codes, context errors);
// ClassifyLLMError sorts them into the classes below, which callers test
// with IsLLMClass and which decide whether a call is tried again.
//
//   auto err = ClassifyLLMError(providerErr);
//   if (IsLLMClass(*err, ErrLLMAuthenticationFailure())) ...
//   log::Warnf("ask failed: {}", RedactErr(err));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::llm {

// The classes: fixed values compared by identity.
const Error& ErrLLMAuthenticationFailure();   // "LLM authentication failure"
const Error& ErrLLMRateLimited();             // "LLM rate-limited"
const Error& ErrLLMQuotaExceeded();           // "LLM quota exceeded"
const Error& ErrLLMUpstreamUnavailable();     // "LLM upstream unavailable"
const Error& ErrLLMInvalidRequest();          // "LLM invalid request"
const Error& ErrLLMModelNotFound();           // "LLM model not found"
const Error& ErrLLMEmptyResponse();           // "LLM returned empty response"
const Error& ErrLLMContextLengthExceeded();   // "LLM context length exceeded"
const Error& ErrLLMRequestTimedOut();         // "LLM request timed out"
const Error& ErrLLMRequestCanceled();         // "LLM request canceled"
const Error& ErrMCPToolError();               // "MCP tool error"

// A class joined with the error that caused it: the message is the class
// text, ": " and the cause's text; both the class and everything inside the
// cause are found in the chain.
Error JoinLLMClass(const Error& cls, const Error& cause);

// True when the chain holds `cls`, either wrapped directly or joined.
bool IsLLMClass(const Error& err, const Error& cls);

// The class of an error joined to it, or the error unchanged when no rule
// matches; nothing for nothing.
std::optional<Error> ClassifyLLMError(const std::optional<Error>& err);

// Whether another attempt is pointless.
bool IsNonRetryable(const std::optional<Error>& err);

// Whether a failure (or a blank answer) looks like a rate limit, which
// lengthens the wait before the next attempt.
bool IsLikelyRateLimitResponse(const std::optional<Error>& err, std::string_view text);

// A provider's reason made safe to log: trimmed, at most 256 characters and
// "…", on one line, without control characters, valid UTF-8.
std::string RedactLLMReason(std::string_view reason);
// The same for an error; the two context errors keep their plain texts.
std::string RedactErr(const std::optional<Error>& err);

// True when any of `parts` occurs in `s` (case-sensitive).
bool containsAny(std::string_view s, const std::vector<std::string_view>& parts);

}  // namespace morvelin::llm
