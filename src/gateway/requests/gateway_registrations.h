// Two small things the gateway sets up at start for paths that live
// elsewhere: per-key rate limiters for TVX session reports, and the hooks
// through which the QJN GCP project-usage reporter reaches the platform.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/types/secret_sync.h"
#include "sdk/internal/caches.h"

namespace morvelin::gateway::requests {

// A token bucket: `rate` tokens a second, at most `burst` held, full at
// first. Allow takes one token when there is one.
class TokenBucket {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  TokenBucket(double rate, int burst, Clock now = {});
  bool Allow();

 private:
  std::mutex mu_;
  const double rate_;
  const double burst_;
  Clock now_;
  double tokens_;
  std::chrono::steady_clock::time_point last_;
};

// A limiter per key, created on the first look-up of the key; at most
// 10,000 keys are kept, the least recently used going first.
class TvxReportLimiters {
 public:
  TvxReportLimiters(int burst, double ratePerSecond, TokenBucket::Clock now = {});
  std::shared_ptr<TokenBucket> Get(const std::string& key);

 private:
  std::mutex mu_;
  const int burst_;
  const double rate_;
  TokenBucket::Clock now_;
  sdk::internal::LruCache<std::shared_ptr<TokenBucket>> limiters_;
};

std::shared_ptr<TvxReportLimiters> newTvxReportLimiters(int burst, double ratePerSecond);
// The gateway's one set: a burst of 100 and 20 reports a second per key.
TvxReportLimiters& TvxReportLimiterSet();

// What the QJN GCP project-usage reporter uses: the gateway JWT, the report
// to the account service with that JWT, and the external warning log.
struct QjnGcpUsageHooks {
  std::function<std::string()> gatewayJWT;
  std::function<Result<void>(const http_ex::CancelContext& ctx, const std::string& jwt,
                             const types::QjnGcpProjectUsageInput& in)>
      reportUsage;
  std::function<void(const std::string& message)> warn;
};
const QjnGcpUsageHooks& QjnGcpUsage();

}  // namespace morvelin::gateway::requests
