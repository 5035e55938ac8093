/*
 * Implements contexts that end by deadline or stop token, the per-thread scopes joined to them,
 * and call limits built on both. Deriving a context copies it and can only narrow it: the deadline
 * moves earlier and tokens accumulate. A passing deadline triggers nothing by itself, as Done and
 * Err read the clock when asked; a stop request can also call back through OnStop, which SleepFor
 * uses to wake early.
 */
#include "infra/http_ex/context.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace morvelin::http_ex {

const Error& ErrCanceled() {
  static const Error e("context canceled");
  return e;
}

const Error& ErrDeadlineExceeded() {
  static const Error e("context deadline exceeded");
  return e;
}

CancelContext CancelContext::WithTimeout(Duration d) const {
  return WithDeadline(Clock::now() + std::chrono::nanoseconds(d.ns));
}

CancelContext CancelContext::WithDeadline(Clock::time_point t) const {
  CancelContext c = *this;
  if (!c.deadline_ || t < *c.deadline_) c.deadline_ = t;
  return c;
}

CancelContext CancelContext::WithStop(std::stop_token token) const {
  CancelContext c = *this;
  if (token.stop_possible()) c.stops_.push_back(std::move(token));
  return c;
}

CancelContext CancelContext::Joined(const CancelContext& other) const {
  CancelContext c = other.deadline_ ? WithDeadline(*other.deadline_) : *this;
  for (const auto& s : other.stops_) c = c.WithStop(s);
  return c;
}

CancelContext::StopCallbacks CancelContext::OnStop(std::function<void()> fn) const {
  StopCallbacks out;
  out.reserve(stops_.size());
  // Each token gets its own copy of fn, so if two tokens are stopped it runs twice, perhaps at
  // once on two threads.
  for (const auto& s : stops_) out.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(s, fn));
  return out;
}

namespace {

thread_local const ThreadCallScope* tCallScope = nullptr;

}  // namespace

ThreadCallScope::ThreadCallScope(const CancelContext& ctx) : outer_(tCallScope), ctx_(ctx) { tCallScope = this; }

// Scopes are linked by raw pointers, so they must end on their own thread in reverse order of
// creation.
ThreadCallScope::~ThreadCallScope() { tCallScope = outer_; }

CancelContext ThreadCallScope::Apply(const CancelContext& ctx) {
  CancelContext out = ctx;
  for (const ThreadCallScope* s = tCallScope; s != nullptr; s = s->outer_) out = out.Joined(s->ctx_);
  return out;
}

CallLimit::CallLimit(const CancelContext& caller, std::string what, Duration limit)
    : caller_(ThreadCallScope::Apply(caller)), what_(std::move(what)), limit_(limit),
      end_(CancelContext::Clock::now() + std::chrono::nanoseconds(limit.ns)) {
  // Set here because end_ is declared after ctx_ and has no value yet when ctx_ is initialised.
  ctx_ = caller_.WithDeadline(end_);
}

// With a 30s limit and a caller deadline at 10s this stays false, since the caller ends first.
bool CallLimit::TimedOut() const { return CancelContext::Clock::now() >= end_ && !caller_.Done(); }

Error CallLimit::TimedOutError() const {
  return Error(fmt::format("{} timed out after {}", what_, limit_.String()), ErrDeadlineExceeded());
}

Error CallLimit::Explain(Error err) const {
  // The deadline is known by its kind, which the request layers keep as the
  // cause of their own errors: words in a server's reply are not one.
  return TimedOut() && err.Is(ErrDeadlineExceeded()) ? TimedOutError() : std::move(err);
}

bool CancelContext::Done() const { return Err().has_value(); }

std::optional<Error> CancelContext::Err() const {
  // Tokens come first, so a context both stopped and past its deadline reports canceled.
  for (const auto& s : stops_) {
    if (s.stop_requested()) return ErrCanceled();
  }
  if (deadline_ && Clock::now() >= *deadline_) return ErrDeadlineExceeded();
  return std::nullopt;
}

bool CancelContext::SleepFor(Duration d) const {
  if (Done()) return false;
  auto until = Clock::now() + std::chrono::nanoseconds(d.ns > 0 ? d.ns : 0);
  bool cutByDeadline = false;
  // With d of 5s and 2s left, the wait lasts 2s and returns false.
  if (deadline_ && *deadline_ <= until) {
    until = *deadline_;
    cutByDeadline = true;
  }
  struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool stopped = false;
  };
  auto w = std::make_shared<Waiter>();
  auto callbacks = OnStop([w] {
    {
      std::lock_guard<std::mutex> lk(w->mu);
      w->stopped = true;
    }
    w->cv.notify_all();
  });
  // Lock only after OnStop: an already stopped token runs the callback at once on this thread, and
  // it takes the same mutex. Declared after callbacks, the lock is also released before their
  // destructors wait for a running callback.
  std::unique_lock<std::mutex> lk(w->mu);
  w->cv.wait_until(lk, until, [&] { return w->stopped; });
  if (w->stopped) return false;
  return !cutByDeadline;
}

}  // namespace morvelin::http_ex
