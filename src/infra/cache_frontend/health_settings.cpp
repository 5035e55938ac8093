/*
 * Turns three environment variables into settings in two layers. The get... functions parse and
 * limit afresh on each call, while the functions without that prefix keep their first result in a
 * function-local static, which C++ initialises once even when threads race.
 */
#include "infra/cache_frontend/health_settings.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/strconv.h"
#include "infra/log/log.h"
#include "infra/types/text_ops.h"

namespace morvelin::cache {
namespace {

constexpr int64_t kDefaultSeconds = 5, kMaxSeconds = 120;

// The variable's whole seconds; nullopt when it is unset or empty, and
// when it is not a number (with `warning` logged, its error filled in).
std::optional<int64_t> secondsFromEnv(const char* name, std::string_view warning) {
  const char* raw = std::getenv(name);
  // An empty value leaves before Atoi, so it yields the default without a warning.
  if (raw == nullptr || *raw == '\0') return std::nullopt;
  auto n = strconv::Atoi(raw);
  if (!n) {
    log::Warnf("{}{}", warning, n.error().Message());
    return std::nullopt;
  }
  return *n;
}

}  // namespace

Duration getHealthCheckConnectionInterval() {
  int64_t s = secondsFromEnv("HEALTH_CHECK_INTERVAL_SEC",
                             "failed to set health check interval from env param, Error: ")
                  .value_or(kDefaultSeconds);
  if (s > kMaxSeconds) s = kMaxSeconds;
  // This floor equals the default, so 4 and -3 both become 5, silently: only text that fails to
  // parse is logged.
  if (s < kDefaultSeconds) s = kDefaultSeconds;
  return Seconds(s);
}

Duration getConnectivityCheckTimeout() {
  int64_t s = secondsFromEnv("CACHE_CONNECTIVITY_TIMEOUT_SEC",
                             "failed to set connectivity check timeout from env param, Error: ")
                  .value_or(kDefaultSeconds);
  if (s > kMaxSeconds) s = kMaxSeconds;
  // Unlike the interval, small positive values stand: 1 stays 1 s, while 0 and -1 become 5 s.
  if (s <= 0) s = kDefaultSeconds;
  return Seconds(s);
}

bool getExtendedHealthCheck() {
  const char* raw = std::getenv("EXTENDED_HEALTH_CHECK");
  return raw != nullptr && types::textops::EqualFold(raw, "true");
}

Duration HealthCheckInterval() {
  static const Duration d = getHealthCheckConnectionInterval();
  return d;
}

Duration ConnectivityCheckTimeout() {
  static const Duration d = getConnectivityCheckTimeout();
  return d;
}

bool ExtendedHealthCheck() {
  static const bool on = getExtendedHealthCheck();
  return on;
}

}  // namespace morvelin::cache
