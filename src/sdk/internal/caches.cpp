#include "sdk/internal/caches.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "core/env_count.h"
#include "core/strconv.h"
#include "infra/log/log.h"

namespace morvelin::sdk::internal {

const Error& ErrKeyNotFound() {
  static const Error e("Key not found.");
  return e;
}

const Error& ErrFunnelTimeout() {
  static const Error e("request funnel: timed out waiting for the running request");
  return e;
}

int64_t ParseClientCacheMaxSize(const char* value) {
  constexpr int64_t kDefault = 1000;
  if (value == nullptr) return kDefault;
  std::string_view s(value);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s.empty()) return kDefault;
  for (char c : s) {
    if (c < '0' || c > '9') return kDefault;
  }
  // Far above honest use; past it, the bound is taken and said so.
  const EnvCount n = ParseEnvCount("CLIENT_CACHE_MAX_SIZE", std::string(s).c_str(), kMaxClientCacheSize);
  if (n.kind == EnvCount::Kind::PastBound) log::Warn(n.Taken());
  return n.number;
}

namespace {
std::mutex gSizeMu;
std::optional<int64_t>& sizeOverride() {
  static std::optional<int64_t> v;
  return v;
}
std::mutex gClockMu;
std::function<Clock::time_point()>& clockOverride() {
  static std::function<Clock::time_point()> f;
  return f;
}
}  // namespace

int64_t ClientCacheMaxSize() {
  static const int64_t fromEnv = ParseClientCacheMaxSize(std::getenv("CLIENT_CACHE_MAX_SIZE"));
  std::lock_guard lock(gSizeMu);
  return sizeOverride() ? *sizeOverride() : fromEnv;
}

void SetClientCacheMaxSizeForTesting(std::optional<int64_t> size) {
  std::lock_guard lock(gSizeMu);
  sizeOverride() = size;
}

void SetCacheClockForTesting(std::function<Clock::time_point()> now) {
  std::lock_guard lock(gClockMu);
  clockOverride() = std::move(now);
}

Clock::time_point CacheNow() {
  std::function<Clock::time_point()> f;
  {
    std::lock_guard lock(gClockMu);
    f = clockOverride();
  }
  return f ? f() : Clock::now();
}

}  // namespace morvelin::sdk::internal
