// The gateway's health-check settings that the cache layer reads from the
// environment: whether health checks are extended, how often a health check
// connects and how long a cache connectivity check may take. Every process
// that carries the cache layer reads them once, as it starts (before main);
// a number that is not a whole number is logged as a warning (through the
// process-wide logger, which prints warnings until the program silences it)
// and the default kept. No operation of the cache consults them; the
// gateway's health checks do.
#pragma once

#include "core/duration.h"

namespace morvelin::cache {

// HEALTH_CHECK_INTERVAL_SEC: 5 s when unset or not a number, at least 5 s,
// at most 120 s.
Duration HealthCheckInterval();
// CACHE_CONNECTIVITY_TIMEOUT_SEC: 5 s when unset, not a number or not
// above 0, at most 120 s.
Duration ConnectivityCheckTimeout();

// EXTENDED_HEALTH_CHECK: on when it is "true" in any mix of cases.
bool ExtendedHealthCheck();

// The readings behind them, made again on every call (tests).
Duration getHealthCheckConnectionInterval();
Duration getConnectivityCheckTimeout();
bool getExtendedHealthCheck();

}  // namespace morvelin::cache
