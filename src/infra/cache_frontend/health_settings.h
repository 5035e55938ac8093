// The gateway's health-check settings that the cache package reads from the
// environment: how often a health check connects and how long a cache
// connectivity check may take. Read once, at the first call; a value that
// is not a whole number is logged as a warning and the default kept. No
// operation of the cache consults them; the gateway's health checks do.
#pragma once

#include "core/duration.h"

namespace morvelin::cache {

// HEALTH_CHECK_INTERVAL_SEC: 5 s when unset or not a number, at least 5 s,
// at most 120 s.
Duration HealthCheckInterval();
// CACHE_CONNECTIVITY_TIMEOUT_SEC: 5 s when unset, not a number or not
// above 0, at most 120 s.
Duration ConnectivityCheckTimeout();

// The readings behind them, made again on every call (tests).
Duration getHealthCheckConnectionInterval();
Duration getConnectivityCheckTimeout();

}  // namespace morvelin::cache
