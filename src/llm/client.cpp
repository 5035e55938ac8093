/*
 * Turns one request into a bounded series of model calls. Ask and StreamText share loop, which
 * reduces each attempt to text, a tool flag and an error, and decides from these whether to
 * return, wait or give up. An attempt builds its own agent and runs it under a context derived
 * from the caller's, which is stopped when the attempt is over. Agent errors are classified before
 * loop sees them, because the class decides about a retry. Stream stands apart: it hands the live
 * event queue to the caller without retry, gate or attempt timeout.
 */
#include "llm/client.h"

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "core/sysrandom.h"
#include "core/thread_start.h"
#include "infra/log/log.h"
#include "infra/utils/utils.h"
#include "llm/errors.h"
#include "llm/factory.h"

namespace morvelin::llm {
namespace {

std::string newConversationID() {
  unsigned char b[16] = {0};
  (void)ReadKernelRandom(b, sizeof b);
  // These two masks mark a version 4 UUID: the high digit of byte 6 becomes 4 and the top bits of
  // byte 8 become 10, so 0xff turns into 0x4f and 0xbf.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

bool blank(const std::string& s) { return utils::TrimSpace(s).empty(); }

// Whether the deadline leaves the retry budget after a wait of d.
bool budgetAllows(const http_ex::CancelContext& ctx, Duration d) {
  auto deadline = ctx.Deadline();
  if (!deadline) return true;
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - std::chrono::steady_clock::now());
  // With 19 seconds left, a wait of 5 leaves 14 and is refused; with 21 left, 16 remain and it is
  // allowed.
  return left.count() - d.ns >= kRetryBudget.ns;
}

// Reads and drops what is left of a stream until the run closes it.
void drainAgentStream(std::shared_ptr<agent::EventQueue> q) {
  auto drain = [q] {
    bool timedOut = false;
    while (q->Next(Seconds(1), &timedOut) || timedOut) {
    }
  };
  // Without a thread of its own the stream is drained here.
  if (auto t = StartThread(drain)) t->detach();
  else drain();
}

}  // namespace

Duration DefaultBackoff(int attempt, const std::optional<Error>& err, const std::string& text) {
  // Attempts count from 0, and the cap comes before the power, so a large number never reaches the
  // cast.
  int64_t secs = attempt >= 3 ? 8 : static_cast<int64_t>(std::pow(2.0, attempt));
  if (IsLikelyRateLimitResponse(err, text) && secs < 5) secs = 5;
  return Seconds(secs);
}

void CancellableSleep(const http_ex::CancelContext& ctx, Duration d) {
  if (d.ns <= 0) return;
  (void)ctx.SleepFor(d);
}

agent::RunContext runContextFor(const agent::RunContext& ctx, const std::string& orgID) {
  agent::RunContext out = ctx;
  if (!out.OrgID) out.OrgID = orgID;
  if (!out.ConversationID) out.ConversationID = newConversationID();
  return out;
}

bool usesTools(const LLMRequest& req) {
  return !req.Tools.empty() || !req.MCPServers.empty() || !req.LazyMCPConfigs.empty();
}

std::optional<Error> attemptTimeoutErr(const http_ex::CancelContext& parent, const http_ex::CancelContext& attempt,
                                       const std::optional<Error>& err) {
  if (!err || parent.Done()) return err;
  // The attempt's context is asked rather than err, so the wording of the failure does not matter;
  // a caller whose own context ended has been answered above.
  if (auto aerr = attempt.Err(); aerr && aerr->Is(http_ex::ErrDeadlineExceeded())) {
    return Error(fmt::format("{}: attempt deadline exceeded: {}", ErrLLMRequestTimedOut().Message(), RedactErr(err)),
                 ErrLLMRequestTimedOut());
  }
  return err;
}

http_ex::CancelContext Client::attemptContext(const http_ex::CancelContext& ctx, const LLMRequest& req,
                                              std::shared_ptr<std::stop_source>& stop) const {
  stop = std::make_shared<std::stop_source>();
  auto child = ctx.WithStop(stop->get_token());
  // With tools, one attempt may span several model calls and tool runs, so it gets no timeout.
  if (AttemptTimeout.ns > 0 && !usesTools(req)) child = child.WithTimeout(AttemptTimeout);
  return child;
}

Client::Attempted Client::askAttempt(const http_ex::CancelContext& ctx, const LLMRequest& req) const {
  auto built = BuildAgent(ctx, req);
  if (!built) return {.err = ClassifyLLMError(built.error())};
  const agent::RunContext run = runContextFor({.Cancel = ctx}, built->OrgID);
  // The work refers to locals of this call, so a gate has to run it before returning. The timeout
  // starts inside it, and time spent waiting in the gate does not count.
  AttemptWork work = [&]() -> Result<std::string> {
    std::shared_ptr<std::stop_source> stop;
    agent::RunContext attempt = run;
    attempt.Cancel = attemptContext(run.Cancel, req, stop);
    auto out = built->Client->Run(attempt, req.UserPrompt);
    std::optional<Error> err;
    if (!out) err = attemptTimeoutErr(run.Cancel, attempt.Cancel, ClassifyLLMError(out.error()));
    // Stopped only after the error was judged, since attemptTimeoutErr reads the state of this
    // context.
    stop->request_stop();
    if (err) return Fail(*err);
    return out;
  };
  auto out = Gate ? Gate(work) : work();
  if (!out) return {.err = out.error()};
  return {.text = *out};
}

Client::Attempted Client::streamAttempt(const http_ex::CancelContext& ctx, const LLMRequest& req) const {
  Attempted a;
  auto built = BuildAgent(ctx, req);
  if (!built) return {.err = ClassifyLLMError(built.error())};
  const agent::RunContext run = runContextFor({.Cancel = ctx}, built->OrgID);
  auto q = built->Client->RunStream(run, req.UserPrompt);
  if (!q) return {.err = ClassifyLLMError(q.error())};
  std::optional<Error> recorded;
  std::string text;
  for (;;) {
    // Checked on each pass; the 20 ms wait below keeps a silent stream from delaying a cancel.
    if (auto cerr = ctx.Err()) {
      drainAgentStream(*q);
      return {.toolActivity = a.toolActivity, .err = ClassifyLLMError(*cerr)};
    }
    bool timedOut = false;
    auto ev = (*q)->Next(Milliseconds(20), &timedOut);
    if (timedOut) continue;
    if (!ev) break;
    if (ev->Type == "error" && ev->Err) {
      // Reading goes on to the end of the stream; a later error replaces this one, and the text
      // gathered is dropped.
      recorded = ev->Err;
    } else if (ev->Type == "content") {
      text += ev->Content;
    } else if (ev->Type == "tool_call" || ev->Type == "tool_result") {
      a.toolActivity = true;
    }
  }
  if (recorded) return {.toolActivity = a.toolActivity, .err = ClassifyLLMError(*recorded)};
  a.text = std::move(text);
  return a;
}

Result<std::string> Client::loop(const http_ex::CancelContext& ctx, const LLMRequest& req, bool streaming) const {
  const int n = MaxAttempts < 1 ? 1 : MaxAttempts;
  const char* what = streaming ? " streaming" : "";
  std::optional<Error> lastErr;
  int made = 0;
  int blankAfterTools = 0;
  for (int i = 0; i < n; ++i) {
    // The wait reports nothing, so a cancel during it surfaces here, as the context's error rather
    // than the last attempt's.
    if (auto cerr = ctx.Err()) return Fail(*cerr);
    Attempted a;
    if (streaming) {
      std::shared_ptr<std::stop_source> stop;
      auto attempt = attemptContext(ctx, req, stop);
      a = streamAttempt(attempt, req);
      a.err = attemptTimeoutErr(ctx, attempt, a.err);
      stop->request_stop();
    } else {
      a = askAttempt(ctx, req);
    }
    ++made;
    // A blank answer clears an earlier failure: an error followed by a final blank ends as an
    // empty response.
    lastErr = a.err;
    if (!a.err && !blank(a.text)) return a.text;
    if (!a.err) {
      // A retry would run the tools again, so the second blank answer after tool use is accepted
      // as the result. Failures in between do not reset the count.
      if (streaming && a.toolActivity && ++blankAfterTools >= 2) return a.text;
      log::Warnf("{} attempt {}/{}{} returned empty response, retrying", LogPrefix, i + 1, n, what);
    } else {
      log::Warnf("{} attempt {}/{}{} failed: {}", LogPrefix, i + 1, n, what, RedactErr(a.err));
      if (IsNonRetryable(a.err)) return Fail(*a.err);
    }
    if (i < n - 1) {
      const Duration d = Backoff ? Backoff(i, a.err, a.text) : DefaultBackoff(i, a.err, a.text);
      if (!budgetAllows(ctx, d)) {
        log::Warnf("{} not retrying after attempt {}/{}: less than {} left before the deadline", LogPrefix, i + 1, n,
                   kRetryBudget.String());
        break;
      }
      if (SleepForTesting) {
        SleepForTesting(ctx, d);
      } else {
        CancellableSleep(ctx, d);
      }
    }
  }
  if (lastErr) return Fail(*lastErr);
  return Fail(Error(fmt::format("{} after {} attempts", ErrLLMEmptyResponse().Message(), made), ErrLLMEmptyResponse()));
}

Result<std::string> Client::Ask(const http_ex::CancelContext& ctx, const LLMRequest& req) const {
  return loop(ctx, req, false);
}

Result<std::string> Client::StreamText(const http_ex::CancelContext& ctx, const LLMRequest& req) const {
  return loop(ctx, req, true);
}

Result<std::shared_ptr<agent::EventQueue>> Client::Stream(const http_ex::CancelContext& ctx,
                                                          const LLMRequest& req) const {
  auto built = BuildAgent(ctx, req);
  if (!built) return Fail(*ClassifyLLMError(built.error()));
  auto q = built->Client->RunStream(runContextFor({.Cancel = ctx}, built->OrgID), req.UserPrompt);
  if (!q) return Fail(*ClassifyLLMError(q.error()));
  // From here on failures reach the caller as error events in the queue.
  return q;
}

}  // namespace morvelin::llm
