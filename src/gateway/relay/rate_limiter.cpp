#include "gateway/relay/rate_limiter.h"

#include <chrono>

#include <fmt/format.h>

#include "infra/log/log.h"

namespace morvelin::gateway {

namespace {

// Seconds from the first instant of year 1 (the zero point windows are
// counted from) to the Unix epoch.
constexpr __int128 kZeroToUnixSeconds = 62135596800;

int64_t wallClockNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// `unixNanos` rounded down to a whole multiple of `window` counted from the
// zero point, back in Unix nanoseconds.
int64_t windowStartOf(int64_t unixNanos, int64_t window) {
  if (window <= 0) return unixNanos;
  const __int128 sinceZero = static_cast<__int128>(unixNanos) + kZeroToUnixSeconds * 1000000000;
  const __int128 start = sinceZero - sinceZero % window;
  return static_cast<int64_t>(start - kZeroToUnixSeconds * 1000000000);
}

}  // namespace

std::string LimiterKey::String() const { return fmt::format("accessId={}, uniqueId={}", AccessId, UniqueId); }

InMemoryLimiter::InMemoryLimiter(int64_t limit, Duration window, Clock now)
    : limit_(limit), window_(window), now_(now ? std::move(now) : Clock(wallClockNanos)) {}

int64_t InMemoryLimiter::increment(const LimiterKey& key, int64_t windowStart) {
  std::lock_guard lock(mu_);
  if (windowStart != windowStart_) {
    counts_.clear();
    windowStart_ = windowStart;
  }
  return ++counts_[key];
}

Result<void> InMemoryLimiter::Limit(const std::string& accessId, const std::string& uniqueId) {
  const int64_t now = now_();
  const int64_t start = windowStartOf(now, window_.ns);
  const LimiterKey key{accessId, uniqueId};
  const int64_t count = increment(key, start);
  if (limit_ >= count) return {};
  const Duration left(start + window_.ns - now);
  Error err = Errorf("requests limit exceeded. block {} {}", "will be released in", left.String());
  if (count == limit_ + 1) log::Infof(" {} : {}", key.String(), err.Message());
  return Fail(std::move(err));
}

}  // namespace morvelin::gateway
