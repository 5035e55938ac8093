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
#include <optional>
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

  std::optional<Clock::time_point> Deadline() const { return deadline_; }
  bool Done() const;
  // Go's ctx.Err(): "context canceled" after a stop request, "context
  // deadline exceeded" after the deadline, nothing while running.
  std::optional<Error> Err() const;

  // Waits for d, or less when the context ends first; returns false when the
  // context ended (the wait was cut short or the context was already done).
  bool SleepFor(Duration d) const;

 private:
  std::optional<Clock::time_point> deadline_;
  std::vector<std::stop_token> stops_;
};

// The two context errors, as sentinels (Is(err, ErrCanceled())).
const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

}  // namespace morvelin::http_ex
