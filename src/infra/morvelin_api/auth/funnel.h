// A request funnel: callers asking for the same key while a call for it is
// in flight wait for that call instead of starting another. Each waiter
// waits at most `waitLimit` from the start of the call; after that it gets
// "Timeout expired while waiting for operation execution to complete" and
// the funnel forgets the call (the next caller starts a new one), while the
// forgotten call still runs to its end on its own thread.
//
// The calls run on threads owned by the funnel and are joined when it is
// destroyed, so whatever a call uses must outlive the funnel.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/duration.h"
#include "core/error.h"
#include "core/thread_start.h"

namespace morvelin::auth {

template <class T>
class Funnel {
 public:
  explicit Funnel(Duration waitLimit) : waitLimit_(waitLimit) {}
  ~Funnel() {
    std::list<Worker> workers;
    {
      std::lock_guard lk(mu_);
      workers.swap(workers_);
    }
    for (auto& w : workers) {
      if (w.thread.joinable()) w.thread.join();
    }
  }
  Funnel(const Funnel&) = delete;
  Funnel& operator=(const Funnel&) = delete;

  Result<T> Do(const std::string& key, std::function<T()> fn) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard lk(mu_);
      ReapLocked();
      // A call whose value is already there has ended (its thread may not
      // have forgotten it yet): a new caller starts a new one.
      if (auto it = calls_.find(key); it != calls_.end()) {
        std::lock_guard clk(it->second->mu);
        if (!it->second->value.has_value()) call = it->second;
      }
      if (!call) {
        call = std::make_shared<Call>();
        call->start = std::chrono::steady_clock::now();
        Worker w;
        auto exited = w.exited;
        auto t = StartThread([this, key, call, exited, fn = std::move(fn)] {
          T value = fn();
          {
            std::lock_guard clk(call->mu);
            call->value = std::move(value);
          }
          call->cv.notify_all();
          {
            std::lock_guard lk(mu_);
            if (auto it = calls_.find(key); it != calls_.end() && it->second == call) calls_.erase(it);
            exited->store(true);
          }
        });
        // The call fails, and the next caller of the key starts anew.
        if (!t) return Fail(Error(t.error()));
        w.thread = std::move(*t);
        workers_.push_back(std::move(w));
        calls_[key] = call;
      }
    }
    auto deadline = call->start + std::chrono::nanoseconds(waitLimit_.ns);
    std::unique_lock clk(call->mu);
    if (!call->cv.wait_until(clk, deadline, [&] { return call->value.has_value(); })) {
      clk.unlock();
      std::lock_guard lk(mu_);
      if (auto it = calls_.find(key); it != calls_.end() && it->second == call) calls_.erase(it);
      return Fail("Timeout expired while waiting for operation execution to complete");
    }
    return *call->value;
  }

 private:
  struct Call {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> value;
    std::chrono::steady_clock::time_point start;
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> exited = std::make_shared<std::atomic<bool>>(false);
  };

  // Joins the threads of finished calls.
  void ReapLocked() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->exited->load() && it->thread.joinable()) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  Duration waitLimit_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Call>> calls_;
  std::list<Worker> workers_;
};

}  // namespace morvelin::auth
