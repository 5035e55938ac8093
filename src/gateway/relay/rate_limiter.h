// The relay's per-caller rate limit: a fixed-window count in memory, keyed
// by the caller's access id and unique id. Windows are aligned to whole
// multiples of their length (whole minutes for a one-minute window), not to
// a caller's first request.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::gateway {

struct LimiterKey {
  std::string AccessId;
  std::string UniqueId;
  // "accessId=%s, uniqueId=%s".
  std::string String() const;
  auto operator<=>(const LimiterKey&) const = default;
};

class InMemoryLimiter {
 public:
  // Wall-clock time in Unix nanoseconds; tests pass their own.
  using Clock = std::function<int64_t()>;
  InMemoryLimiter(int64_t limit, Duration window, Clock now = {});

  // Counts one request of the key; past the limit the error reads "requests
  // limit exceeded. block will be released in <time left>" and the first
  // refusal of a key in a window is logged at info level.
  Result<void> Limit(const std::string& accessId, const std::string& uniqueId);

  // Moves to `windowStart` when it is another window (dropping every
  // count), then adds one to the key's count and returns it.
  int64_t increment(const LimiterKey& key, int64_t windowStart);

 private:
  std::mutex mu_;
  std::map<LimiterKey, int64_t> counts_;
  int64_t windowStart_ = INT64_MIN;
  const int64_t limit_;
  const Duration window_;
  Clock now_;
};

}  // namespace morvelin::gateway
