// A thread whose stack has a size of the caller's choosing. A std::thread
// takes the stack the system gives every thread (RLIMIT_STACK, 8 MiB on
// most systems), so a pool of many idle workers holds its count times that
// in address space: under an address-space limit the pool can take what
// the command's own threads and allocations need. A pool's workers that run
// shallow code live on small stacks instead.
//
//   auto t = StartStackThread(512 << 10, [](std::stop_token st) { ... });
//   if (!t) return Fail(Error(t.error()));
//   worker_ = std::move(*t);
//
// A StackThread behaves as a std::jthread: the function is handed a stop
// token, and the destructor requests the stop and joins. A refused thread
// gives the text StartThread gives ("cannot start a thread: <reason>").
#pragma once

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "core/thread_start.h"

namespace morvelin {

class StackThread {
 public:
  StackThread() = default;
  StackThread(StackThread&& other) noexcept
      : thread_(other.thread_),
        joinable_(std::exchange(other.joinable_, false)),
        stop_(std::move(other.stop_)) {}
  StackThread& operator=(StackThread&& other) noexcept {
    if (this != &other) {
      finish();
      thread_ = other.thread_;
      joinable_ = std::exchange(other.joinable_, false);
      stop_ = std::move(other.stop_);
    }
    return *this;
  }
  StackThread(const StackThread&) = delete;
  StackThread& operator=(const StackThread&) = delete;
  ~StackThread() { finish(); }

  bool joinable() const { return joinable_; }
  bool request_stop() { return stop_.request_stop(); }
  void join() {
    if (!joinable_) return;
    ::pthread_join(thread_, nullptr);
    joinable_ = false;
  }

 private:
  template <class F>
  friend std::expected<StackThread, std::string> StartStackThread(size_t stackBytes, F&& f);

  struct start {
    std::function<void(std::stop_token)> body;
    std::stop_token token;
  };

  static void* run(void* arg) {
    std::unique_ptr<start> s(static_cast<start*>(arg));
    s->body(s->token);
    return nullptr;
  }

  void finish() {
    if (!joinable_) return;
    stop_.request_stop();
    join();
  }

  pthread_t thread_{};
  bool joinable_ = false;
  std::stop_source stop_;
};

// `f` (called with the thread's stop token) on a thread whose stack holds
// `stackBytes` (at least the system's least, PTHREAD_STACK_MIN), or the
// text of the system's refusal.
template <class F>
std::expected<StackThread, std::string> StartStackThread(size_t stackBytes, F&& f) {
  StackThread t;
  auto s = std::make_unique<StackThread::start>(
      StackThread::start{std::function<void(std::stop_token)>(std::forward<F>(f)), t.stop_.get_token()});
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0)
    return std::unexpected(ThreadRefusedText(std::error_code(rc, std::generic_category())));
  int rc = ::pthread_attr_setstacksize(&attr, std::max<size_t>(stackBytes, PTHREAD_STACK_MIN));
  if (rc == 0) rc = ::pthread_create(&t.thread_, &attr, &StackThread::run, s.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(ThreadRefusedText(std::error_code(rc, std::generic_category())));
  s.release();  // the thread's own now
  t.joinable_ = true;
  return t;
}

// ---- the sized stack of a walk ----
//
// A walk by recursion that may go deeper than the caller's stack holds (the
// JSON codec, the %v text of a value) goes on a stack sized for every level,
// through RunOnStackOfItsOwn: the one road of such walks. Each walker
// decides once, at its entry, from a look at the value's levels down to
// where it would cross (never deeper than its caller's stack holds), whether
// the walk crosses; one that does is handed to the sized stack whole, from
// its entry, however wide the value is where it crosses and whatever it has
// written before: a walk is a few hand-overs at most, never one a container
// (counted by SizedStackHandOvers). A walk opens a StackWalk at its entry;
// its first hand-over starts the walk's one thread of that stack, and every
// later one of the same walk (its second pass, say) runs on that thread too.
// The thread ends with the walk (its outermost StackWalk on the thread: a
// walk within a walk shares the outer walk's thread). The waiting side looks
// for the other's step a few microseconds, then sleeps on a condition
// variable: it never gives its time slice away to look again.
class StackWalk {
 public:
  StackWalk();
  ~StackWalk();
  StackWalk(const StackWalk&) = delete;
  StackWalk& operator=(const StackWalk&) = delete;
};

namespace detail {
// `task` run on the sized stack of the calling thread's walk (started now
// when the walk has none of at least `stackBytes`), or, outside any walk, on
// a thread of its own; the caller waits. The text of the system's refusal
// when no thread is granted.
std::expected<void, std::string> RunOnSizedStack(size_t stackBytes, const std::function<void()>& task);
}  // namespace detail

// The number of threads of a sized stack this process has started (a
// test's count: at most one a walk).
size_t SizedStackThreadsStarted();

// The number of tasks this process has handed to a sized stack (a test's
// count: a few a walk, however wide the value; the hook
// morvelin_test_sized_stack_handed_over counts them in a preloaded
// library).
size_t SizedStackHandOvers();

// A walker's mark that it runs on the sized stack, set for the scope of the
// part of its walk handed there (the stack's next task, of another walk,
// finds it as it was).
class OnSizedStackMark {
 public:
  explicit OnSizedStackMark(bool& mark) : mark_(mark), was_(mark) { mark_ = true; }
  ~OnSizedStackMark() { mark_ = was_; }
  OnSizedStackMark(const OnSizedStackMark&) = delete;
  OnSizedStackMark& operator=(const OnSizedStackMark&) = delete;

 private:
  bool& mark_;
  const bool was_;
};

// `f()` run on a stack that holds `stackBytes`, the caller waiting for it:
// the walk's sized stack (StackWalk) or, outside a walk, a thread of its own.
// What `f` returns, and what it throws thrown again here; the text of the
// system's refusal when no thread is granted.
template <class F>
auto RunOnStackOfItsOwn(size_t stackBytes, F&& f) -> std::expected<std::invoke_result_t<F&>, std::string> {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<R>, "the walk returns what it made");
  std::optional<R> r;
  std::exception_ptr thrown;
  auto ran = detail::RunOnSizedStack(stackBytes, [&] {
    try {
      r.emplace(f());
    } catch (...) {
      thrown = std::current_exception();
    }
  });
  if (!ran) return std::unexpected(std::move(ran.error()));
  if (thrown) std::rethrow_exception(thrown);
  return std::move(*r);
}

}  // namespace morvelin
