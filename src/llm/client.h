// Client: the one way the gateway's AI features ask a model. Each attempt
// builds a fresh agent; failures are sorted into the error classes, which
// decide whether another attempt follows; between attempts the client
// waits a back-off and gives up early when the caller's deadline leaves
// less than the retry budget.
//
//   llm::Client c;
//   c.MaxAttempts = 3;
//   c.LogPrefix = "query validation";
//   MORVELIN_TRY(answer, c.Ask(ctx, req));
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/duration.h"
#include "infra/http_ex/context.h"
#include "llm/agent.h"
#include "llm/records.h"

namespace morvelin::llm {

inline constexpr Duration kRetryBudget = Seconds(15);

class LLMClient {
 public:
  virtual ~LLMClient() = default;
  virtual Result<std::string> Ask(const http_ex::CancelContext& ctx, const LLMRequest& req) const = 0;
  virtual Result<std::shared_ptr<agent::EventQueue>> Stream(const http_ex::CancelContext& ctx,
                                                            const LLMRequest& req) const = 0;
  virtual Result<std::string> StreamText(const http_ex::CancelContext& ctx, const LLMRequest& req) const = 0;
};

using AttemptWork = std::function<Result<std::string>()>;

struct Client final : LLMClient {
  int MaxAttempts = 0;  // below 1: one attempt
  // The wait before the next attempt; absent: DefaultBackoff.
  std::function<Duration(int, const std::optional<Error>&, const std::string&)> Backoff;
  // Runs every non-streaming attempt when present.
  std::function<Result<std::string>(const AttemptWork&)> Gate;
  std::string LogPrefix;
  Duration AttemptTimeout;  // 0 or less: none
  // Tests: replaces the wait between attempts.
  std::function<void(const http_ex::CancelContext&, Duration)> SleepForTesting;

  Result<std::string> Ask(const http_ex::CancelContext& ctx, const LLMRequest& req) const override;
  Result<std::shared_ptr<agent::EventQueue>> Stream(const http_ex::CancelContext& ctx,
                                                    const LLMRequest& req) const override;
  Result<std::string> StreamText(const http_ex::CancelContext& ctx, const LLMRequest& req) const override;

 private:
  struct Attempted {
    std::string text;
    bool toolActivity = false;
    std::optional<Error> err;
  };
  Result<std::string> loop(const http_ex::CancelContext& ctx, const LLMRequest& req, bool streaming) const;
  Attempted askAttempt(const http_ex::CancelContext& ctx, const LLMRequest& req) const;
  Attempted streamAttempt(const http_ex::CancelContext& ctx, const LLMRequest& req) const;
  http_ex::CancelContext attemptContext(const http_ex::CancelContext& ctx, const LLMRequest& req,
                                        std::shared_ptr<std::stop_source>& stop) const;
};

// 1, 2, 4, then 8 seconds; at least 5 for a likely rate limit.
Duration DefaultBackoff(int attempt, const std::optional<Error>& err, const std::string& text);
// Waits d, or until the context ends.
void CancellableSleep(const http_ex::CancelContext& ctx, Duration d);

// The organisation and conversation of a run: those already given stay.
agent::RunContext runContextFor(const agent::RunContext& ctx, const std::string& orgID);
bool usesTools(const LLMRequest& req);
std::optional<Error> attemptTimeoutErr(const http_ex::CancelContext& parent, const http_ex::CancelContext& attempt,
                                       const std::optional<Error>& err);

}  // namespace morvelin::llm
