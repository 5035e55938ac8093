#include "kmip/operation/value_cache.h"

#include <set>

#include "infra/log/log.h"
#include "infra/types/text_ops.h"

namespace morvelin::kmip::operation {

ValueCacheHooks& valueCacheHooks() {
  static ValueCacheHooks hooks;
  return hooks;
}

void invalidateClassicKeyValueCache(const std::vector<std::string>& names) {
  const auto& invalidate = valueCacheHooks().classicKeyValueCacheInvalidator;
  if (!invalidate) return;
  std::set<std::string> seen;
  for (const auto& name : names) {
    if (name.empty() || !seen.insert(name).second) continue;
    invalidate(name);
  }
}

std::string gatewayJWTForCacheHitReport() {
  const auto& provider = valueCacheHooks().gatewayJWTProvider;
  if (!provider) return "";
  return std::string(types::textops::TrimSpace(provider()));
}

void reportClassicKeyValueCacheHit(const std::shared_ptr<Platform>& client, const std::string& itemName,
                                   int64_t itemId) {
  const std::string jwt = gatewayJWTForCacheHitReport();
  if (jwt.empty()) {
    log::Warnf("skipping classic key cache hit report: gateway JWT is empty");
    return;
  }
  const auto& report = valueCacheHooks().reportClassicKeyCacheHit;
  if (!report) return;
  auto r = report(*client, itemName, itemId, jwt, true);
  if (!r) log::Warnf("failed to report classic key cache hit for {}: {}", itemName, r.error().Message());
}

}  // namespace morvelin::kmip::operation
