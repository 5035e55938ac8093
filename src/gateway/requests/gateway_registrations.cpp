#include "gateway/requests/gateway_registrations.h"

#include <algorithm>

#include "gateway/runtime/external_log.h"
#include "gateway/runtime/gateway_jwt.h"
#include "gateway/runtime/services.h"

namespace morvelin::gateway::requests {

namespace {
constexpr size_t kTvxReportLimiterKeys = 10000;

TokenBucket::Clock orSteady(TokenBucket::Clock now) {
  if (now) return now;
  return [] { return std::chrono::steady_clock::now(); };
}
}  // namespace

TokenBucket::TokenBucket(double rate, int burst, Clock now)
    : rate_(rate), burst_(burst), now_(orSteady(std::move(now))), tokens_(burst), last_(now_()) {}

bool TokenBucket::Allow() {
  std::lock_guard lk(mu_);
  auto now = now_();
  if (now > last_) {
    tokens_ = std::min(burst_, tokens_ + std::chrono::duration<double>(now - last_).count() * rate_);
    last_ = now;
  }
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

TvxReportLimiters::TvxReportLimiters(int burst, double ratePerSecond, TokenBucket::Clock now)
    : burst_(burst), rate_(ratePerSecond), now_(std::move(now)), limiters_(kTvxReportLimiterKeys, Duration()) {}

std::shared_ptr<TokenBucket> TvxReportLimiters::Get(const std::string& key) {
  // One limiter per key even when two reports of a new key come at once.
  std::lock_guard lk(mu_);
  if (auto found = limiters_.Get(key)) return *found;
  auto limiter = std::make_shared<TokenBucket>(rate_, burst_, now_);
  limiters_.Set(key, limiter);
  return limiter;
}

std::shared_ptr<TvxReportLimiters> newTvxReportLimiters(int burst, double ratePerSecond) {
  return std::make_shared<TvxReportLimiters>(burst, ratePerSecond);
}

TvxReportLimiters& TvxReportLimiterSet() {
  static const std::shared_ptr<TvxReportLimiters> set = newTvxReportLimiters(100, 20);
  return *set;
}

const QjnGcpUsageHooks& QjnGcpUsage() {
  static const QjnGcpUsageHooks hooks{
      .gatewayJWT = [] { return gateway::GetGatewayJWT(); },
      .reportUsage = [](const http_ex::CancelContext& ctx, const std::string& jwt,
                        const types::QjnGcpProjectUsageInput& in) -> Result<void> {
        auto api = gateway::DuzApi();
        if (!api) return Fail("account service client is not initialized");
        return api->ReportQjnGcpProjectUsage(ctx, jwt, in);
      },
      .warn = [](const std::string& message) { gateway::SendExternalWarnLog(message); },
  };
  return hooks;
}

}  // namespace morvelin::gateway::requests
