// OnceTry: a run-once guard that keeps trying until the action succeeds.
// Each failed attempt returns its error and leaves the guard open for the
// next caller; after the first success the action never runs again. One
// attempt runs at a time.
//
// An action that ends with a fault (an exception, or a fatal error value)
// instead of an ordinary error is stopped there and reported as
// "failed on OnceTry, panic recoverd. Error: <fault>"; the guard stays open.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/error.h"

namespace morvelin::sync_ex {

class OnceTry {
 public:
  Result<void> TryDo(const std::function<Result<void>()>& action) {
    if (done_.load(std::memory_order_acquire) == 1) return {};
    return tryDoSlow(action);
  }
  bool Done() const { return done_.load(std::memory_order_acquire) == 1; }

 private:
  Result<void> tryDoSlow(const std::function<Result<void>()>& action);
  std::atomic<uint32_t> done_{0};
  std::mutex mutex_;
};

}  // namespace morvelin::sync_ex
