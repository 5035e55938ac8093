// CancelContext: what a request runs under — an optional deadline and stop
// tokens (Go's context.Context without values). Copies are cheap and share
// nothing mutable; a context is done when its deadline has passed or any of
// its tokens has been asked to stop.
//
//   std::stop_source stop;
//   auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(5)).WithStop(stop.get_token());
//   ...; stop.request_stop();   // from another thread: the request ends with "context canceled"
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <vector>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::http_ex {

class CancelContext {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that never ends.
  static CancelContext Background() { return CancelContext(); }

  // A child ending at the earlier of its parent's deadline and now + d.
  CancelContext WithTimeout(Duration d) const;
  CancelContext WithDeadline(Clock::time_point t) const;
  // A child that also ends when `token` is asked to stop.
  CancelContext WithStop(std::stop_token token) const;
  // A child that ends when either this context or `other` ends.
  CancelContext Joined(const CancelContext& other) const;

  std::optional<Clock::time_point> Deadline() const { return deadline_; }
  // False for a context that can never end (no deadline, no stop token).
  bool CanEnd() const { return deadline_.has_value() || !stops_.empty(); }
  bool Done() const;
  // Go's ctx.Err(): "context canceled" after a stop request, "context
  // deadline exceeded" after the deadline, nothing while running.
  std::optional<Error> Err() const;

  // Waits for d, or less when the context ends first; returns false when the
  // context ended (the wait was cut short or the context was already done).
  bool SleepFor(Duration d) const;

  // Runs `fn` (on the stopping thread) when one of the context's stop tokens
  // is asked to stop, at once when one already was; the deadline does not
  // call it. The callbacks last as long as the returned value.
  using StopCallbacks = std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>>;
  [[nodiscard]] StopCallbacks OnStop(std::function<void()> fn) const;

 private:
  std::optional<Clock::time_point> deadline_;
  std::vector<std::stop_token> stops_;
};

// A call that takes no context (an SDK operation) still runs under one: while
// a scope lives, every exchange that HttpClient::Do runs on this thread ends
// when the scope's context ends as well as with its own. Scopes nest; the
// work the call hands to other threads is outside it.
//
//   http_ex::ThreadCallScope scope(ctx);
//   auto out = client->GetSecretValue(in);   // its requests are aborted when ctx ends
class ThreadCallScope {
 public:
  explicit ThreadCallScope(const CancelContext& ctx);
  ~ThreadCallScope();
  ThreadCallScope(const ThreadCallScope&) = delete;
  ThreadCallScope& operator=(const ThreadCallScope&) = delete;

  // `ctx` joined with the contexts of this thread's scopes.
  static CancelContext Apply(const CancelContext& ctx);

 private:
  const ThreadCallScope* outer_;
  CancelContext ctx_;
};

// A call to another service bounded by its own limit as well as by the
// caller's context: Context() ends at the earlier of the two. When the limit
// (not the caller) ended the call, Explain gives "<what> timed out after
// <limit>" (ErrDeadlineExceeded() its cause) in place of the call's own
// error, so that the message says which call waited and for how long.
//
//   http_ex::CallLimit limit(ctx, "elasticsearch index check", Seconds(30));
//   auto resp = client.Do(limit.Context(), req);
//   if (!resp) return Fail(limit.Explain(resp.error()));
class CallLimit {
 public:
  CallLimit(const CancelContext& caller, std::string what, Duration limit);
  const CancelContext& Context() const { return ctx_; }
  // True when the limit has run out while the caller's context has not ended.
  bool TimedOut() const;
  // TimedOutError for a deadline error of the limit's own (it ran out while
  // the caller's context had not ended); any other error as it is, also
  // once the limit has passed (a refusal after a slow retry pause, say).
  Error Explain(Error err) const;
  // The time-out's own error.
  Error TimedOutError() const;

 private:
  CancelContext caller_, ctx_;
  std::string what_;
  Duration limit_;
  CancelContext::Clock::time_point end_;
};

// The two context errors, as sentinels (Is(err, ErrCanceled())).
const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

}  // namespace morvelin::http_ex
