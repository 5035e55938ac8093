// What the gateway-only roads of the item commands hold: the gateway's cache
// (evictions by value key, lookups by item id or display id), the gateway's
// JWT for cache-hit reports, and which names the gateway's own administrator
// may read. A gateway process sets them at start; the command-line program
// never does, so there every one answers "none".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "gateway/requests/proactive_cache.h"
#include "infra/cache_frontend/cache.h"
#include "sdk/client.h"

namespace morvelin::commands {

// The gateway's multi-layer cache (nullptr: none).
void SetGatewayTrevanicCache(std::shared_ptr<cache::Cache> c);
std::shared_ptr<cache::Cache> gatewayTrevanicCache();

// The gateway's JWT, for cache-hit reports (empty function: none).
void SetGatewayJWTProvider(std::function<std::string()> provider);
// The provider's text without surrounding white space; "" without one.
std::string gatewayJWTForCacheHitReport();

// Which of the names the gateway's administrator identity may read; without
// a provider none may.
using AdminReadableSetFunc = std::function<std::map<std::string, bool>(const std::vector<std::string>&)>;
void SetGatewayAdminReadableSet(AdminReadableSetFunc f);
std::map<std::string, bool> gatewayAdminReadableSet(const std::vector<std::string>& names);

// The item id and display id indexes of the gateway's cache.
std::pair<cache::RedisCacheItemMetadata, bool> gatewayCacheKeyDetailsByIndex(const std::string& indexType,
                                                                             const std::string& value);

// The SDK client as the proactive cache asks a caller for its identity.
class clientSubClaims final : public gateway::requests::SubClaimsProvider {
 public:
  explicit clientSubClaims(sdk::Client* client) : client_(client) {}
  Result<Identity> GetSubClaimsWithoutValidation() override;

 private:
  sdk::Client* client_;
};

// The value of type T the gateway's shared cache holds for name, when the
// caller's access rules allow it; none on a miss, a refusal or any error.
template <class T>
std::optional<T> proactiveCachedValue(const std::string& name, sdk::Client* client) {
  clientSubClaims caller(client);
  auto hit = gateway::requests::getSecretIfRbacAllowsByClient(name, caller);
  if (!hit) return std::nullopt;
  if (const auto* v = hit->As<T>()) return *v;
  return std::nullopt;
}

// The proactive cache's refusal to serve a lock-on-read secret.
inline constexpr const char* kLockOnReadCacheError =
    "secret is configured with lock-on-read and cannot be retrieved from cache";
bool isLockOnReadError(const Error& err);

// "/" in front of the name unless it has one.
std::string withLeadingSlash(const std::string& name);

}  // namespace morvelin::commands
