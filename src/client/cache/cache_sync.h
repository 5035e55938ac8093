// Background refresh of values answered from the cache: its set-up from the
// environment at program start, the per-caller throttle, and the optional
// pool of refresh workers. A refresh starts only on a cache answer, which
// the command-line program never gives (its cache is the no-op one); the
// set-up still runs there and reports its settings on standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "core/error.h"

namespace morvelin::client::cache {

// CACHE_UPDATE_TIMEFRAME: unset or empty leaves the refresh unthrottled;
// otherwise a decimal number of seconds (junk or 0: 10) becomes the window
// of a throttle of at most 10,000 callers, and the window is reported on err.
void initCacheSyncTimeframe(const char* value, std::ostream& err);
// CACHE_SYNC_MAX_WORKERS: unset or empty means no workers (each refresh runs
// on its own thread); otherwise a decimal count (junk or 0: 10) of workers
// that take refresh jobs from a queue of 100, reported on err.
void initCacheSyncMaxWorkers(const char* value, std::ostream& err);
// Both, from the environment, once per process.
void InitCacheSyncFromEnv();

// The settings in effect (nullopt / 0 when not set).
std::optional<int64_t> CacheSyncTimeFrame();
int64_t CacheSyncMaxWorkers();

// Starts refresh for a cache answer without waiting for it: nothing when the
// platform is unreachable or the caller (non-empty callerKey) was refreshed
// within the throttle window; else queued for a worker, or on a thread of
// its own when there are no workers.
void handleCacheSync(const Result<std::string>& callerKey, std::function<void()> refresh);

// Runs a refresh on a thread of its own, without throttle or queue; the
// thread is joined at process exit.
void runRefreshAlone(std::function<void()> refresh);

// Tests only: drops the throttle and the workers (waiting for running jobs).
void ResetCacheSyncForTesting();

}  // namespace morvelin::client::cache
