#include "infra/routines/routines.h"

#include <cxxabi.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "infra/log/log.h"

namespace morvelin::routines {
namespace {

std::atomic<int64_t> gPauseNs{Seconds(1).ns};

Duration Pause() { return Duration(gPauseNs.load()); }

void Sleep(Duration d) { std::this_thread::sleep_for(std::chrono::nanoseconds(d.ns)); }

// One guarded run: the fault's text, or nothing when the routine returned.
std::optional<std::string> GuardedRun(const Routine& routine) {
  try {
    routine();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown fault");
  }
}

void Report(const OnErrorFn& onError, const std::string& fault, const std::string& name) {
  // An on-error function that fails itself must not end the loop either.
  try {
    onError(fault, name);
  } catch (...) {
  }
}

}  // namespace

std::string GetFunctionName(const Routine& routine) {
  const char* mangled = routine.target_type().name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  return out;
}

OnErrorFn StandardOnErrorFn() {
  return [](const std::string& fault, const std::string& name) {
    log::Errorf("{} {} ended with an error. {}", "daemon", name, fault);
    log::Panic(fault);
  };
}

void RunForever(Routine routine) { RunForeverEx(std::move(routine), StandardOnErrorFn(), ""); }

void RunForeverEx(Routine routine, OnErrorFn onError, std::string name) {
  std::thread([routine = std::move(routine), onError = std::move(onError), name = std::move(name)]() mutable {
    for (;;) {
      if (auto fault = GuardedRun(routine)) {
        if (name.empty()) name = GetFunctionName(routine);
        Report(onError, *fault, name);
      }
      Sleep(Pause());
    }
  }).detach();
}

namespace {

// The body of RunForeverWithContext's thread.
std::function<void()> loopWithContext(http_ex::CancelContext ctx, Routine routine, OnErrorFn onError) {
  if (!onError) onError = StandardOnErrorFn();
  return [ctx = std::move(ctx), routine = std::move(routine), onError = std::move(onError)] {
    Ticker ticker(Pause());
    while (ticker.WaitTick(ctx)) {
      if (auto fault = GuardedRun(routine)) Report(onError, *fault, GetFunctionName(routine));
    }
    ticker.Stop();
  };
}

}  // namespace

void RunForeverWithContext(http_ex::CancelContext ctx, Routine routine, OnErrorFn onError) {
  std::thread(loopWithContext(std::move(ctx), std::move(routine), std::move(onError))).detach();
}

void Group::start(std::function<void()> body) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  try {
    std::thread([this, body = std::move(body)] {
      body();
      std::lock_guard lock(mu_);
      // Notified under the lock: a waiter may free the group once it sees zero.
      if (--running_ == 0) idle_.notify_all();
    }).detach();
  } catch (...) {
    // No thread: nothing to wait for.
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
    throw;
  }
}

void Group::Go(Routine routine) {
  start([routine = std::move(routine)] {
    if (auto fault = GuardedRun(routine)) Report(StandardOnErrorFn(), *fault, GetFunctionName(routine));
  });
}

void Group::RunForeverWithContext(http_ex::CancelContext ctx, Routine routine, OnErrorFn onError) {
  start(loopWithContext(std::move(ctx), std::move(routine), std::move(onError)));
}

void Group::Wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

namespace {

void RunAgainOnPanicWith(Routine routine, OnErrorFn onError) {
  std::thread([routine = std::move(routine), onError = std::move(onError)]() mutable {
    auto fault = GuardedRun(routine);
    if (!fault) return;
    Report(onError, *fault, GetFunctionName(routine));
    Sleep(Pause());
    RunAgainOnPanicWith(std::move(routine), std::move(onError));
  }).detach();
}

}  // namespace

void RunAgainOnPanic(Routine routine) { RunAgainOnPanicWith(std::move(routine), StandardOnErrorFn()); }

void SetPauseForTests(Duration pause) { gPauseNs.store(pause.ns); }

struct Ticker::State {
  std::mutex mu;
  std::condition_variable cv;
  Duration period;
  std::chrono::steady_clock::time_point next;
  bool stopped = false;
};

Ticker::Ticker(Duration period) : s_(new State) {
  s_->period = period.ns > 0 ? period : Seconds(1);
  s_->next = std::chrono::steady_clock::now() + std::chrono::nanoseconds(s_->period.ns);
}

Ticker::~Ticker() { delete s_; }

void Ticker::Reset(Duration period) {
  std::lock_guard<std::mutex> lk(s_->mu);
  s_->period = period.ns > 0 ? period : Seconds(1);
  s_->next = std::chrono::steady_clock::now() + std::chrono::nanoseconds(s_->period.ns);
}

void Ticker::Stop() {
  {
    std::lock_guard<std::mutex> lk(s_->mu);
    s_->stopped = true;
  }
  s_->cv.notify_all();
}

bool Ticker::WaitTick(const http_ex::CancelContext& ctx) {
  for (;;) {
    if (ctx.Done()) return false;
    std::unique_lock<std::mutex> lk(s_->mu);
    if (s_->stopped) return false;
    auto now = std::chrono::steady_clock::now();
    auto period = std::chrono::nanoseconds(s_->period.ns);
    if (now >= s_->next) {
      // One pending tick is delivered; the ones missed beyond it are dropped.
      auto missed = (now - s_->next) / period;
      s_->next += period * (missed + 1);
      return true;
    }
    // Wake at the tick, or early to look at the context again.
    auto wake = std::min(s_->next, now + std::chrono::milliseconds(50));
    s_->cv.wait_until(lk, wake, [&] { return s_->stopped; });
  }
}

BoundedWorker::~BoundedWorker() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool BoundedWorker::Post(Routine task) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(task));
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  cv_.notify_one();
  return true;
}

void BoundedWorker::Drain() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return stopping_ || (queue_.empty() && !running_); });
}

void BoundedWorker::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    Routine task = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    // A fault in one task must not end the worker.
    (void)GuardedRun(task);
    task = nullptr;
    lock.lock();
    running_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  running_ = false;
  idle_.notify_all();
}

}  // namespace morvelin::routines
