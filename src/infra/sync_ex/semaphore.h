// A weighted semaphore whose acquisition ends with the caller's context.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/error.h"
#include "infra/context/context.h"

namespace morvelin::sync_ex {

class Semaphore {
 public:
  explicit Semaphore(int64_t capacity) : free_(capacity) {}
  // Takes n units, waiting while none are free; fails with the context's
  // error ("context deadline exceeded", "context canceled") when it ends
  // first, taking nothing.
  Result<void> Acquire(const context::Context& ctx, int64_t n = 1);
  void Release(int64_t n = 1);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t free_;
};

}  // namespace morvelin::sync_ex
