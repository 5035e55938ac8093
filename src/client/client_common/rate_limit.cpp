#include "client/client_common/rate_limit.h"

#include <mutex>
#include <shared_mutex>

namespace morvelin::client_common {

namespace {
std::shared_mutex gMu;
RelayLimiter& limiterSlot() {
  static RelayLimiter l;
  return l;
}
}  // namespace

void SetRelayLimiter(RelayLimiter limiter) {
  std::unique_lock lock(gMu);
  limiterSlot() = std::move(limiter);
}

Result<void> CheckRateLimit(sdk::Client* client, const std::string& commandName, client::Runner& command) {
  RelayLimiter limit;
  {
    std::shared_lock lock(gMu);
    limit = limiterSlot();
  }
  if (!limit) return {};
  if (client != nullptr) {
    auto ids = client->GetAccessIdAndUidWithoutValidation();
    if (ids) return limit(ids->accessId, ids->uniqueId);
    auto sub = client->GetSubClaimsWithoutValidation();
    if (!sub || sub->accessId.empty()) return Fail(ids.error());
    return limit(sub->accessId, sub->uniqueId);
  }
  if (commandName == "auth") {
    if (auto* auth = dynamic_cast<client::AuthCommand*>(&command)) {
      std::string key = auth->AccessIDValue();
      if (key.empty()) key = auth->AdminEmailValue();
      if (key.empty()) key = auth->OIDCServiceProviderValue();
      return limit(key, "");
    }
  }
  return {};
}

}  // namespace morvelin::client_common
