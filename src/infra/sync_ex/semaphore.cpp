#include "infra/sync_ex/semaphore.h"

#include <chrono>

namespace morvelin::sync_ex {

Result<void> Semaphore::Acquire(const context::Context& ctx, int64_t n) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    if (free_ >= n) {
      free_ -= n;
      return {};
    }
    // Stop requests have no wake-up of their own here: look again often.
    auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    if (auto d = ctx.Cancel().Deadline(); d && *d < wake) wake = *d;
    cv_.wait_until(lock, wake);
  }
}

void Semaphore::Release(int64_t n) {
  {
    std::lock_guard lock(mu_);
    free_ += n;
  }
  cv_.notify_all();
}

}  // namespace morvelin::sync_ex
