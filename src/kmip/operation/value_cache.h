// The classic-key value cache seen from the KMIP operations. The cache
// belongs to the host that serves KMIP (a gateway); the host fills the hook
// slots once, before it serves requests, and the operations only read them.
// An empty slot means: no cache (every Get goes to the platform), no item-id
// lookup, no gateway JWT (each hit report is skipped with a warning), no
// invalidation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "infra/cache_frontend/cache.h"
#include "infra/types/classic_keys.h"
#include "kmip/operation/platform.h"

namespace morvelin::kmip::operation {

// A cached metadata record, and whether it carried an attribute map at all
// (a record without one is not used).
struct CachedClassicKeyMeta {
  cache::RedisCacheItemMetadata record;
  bool hasAttributeMap = false;
};

struct ValueCacheHooks {
  std::function<bool()> classicKeyValueCacheEnabled;
  // By display id.
  std::function<std::optional<CachedClassicKeyMeta>(const std::string& displayId)> lookupClassicKeyValueMeta;
  // By item name.
  std::function<Result<types::GetClassicKeyValueOutput>(const std::string& itemName, Platform& client)>
      lookupClassicKeyValue;
  std::function<std::optional<int64_t>(const std::string& itemName)> lookupClassicKeyItemID;
  std::function<std::string()> gatewayJWTProvider;
  std::function<void(const std::string& itemName)> classicKeyValueCacheInvalidator;
  // Sends one cache-hit report; preset to the platform's own report.
  std::function<Result<void>(Platform& client, const std::string& itemName, int64_t itemId,
                             const std::string& gatewayJWT, bool isKmip)>
      reportClassicKeyCacheHit = [](Platform& client, const std::string& itemName, int64_t itemId,
                                    const std::string& gatewayJWT, bool isKmip) {
        return client.ReportClassicKeyCacheHit(itemName, itemId, gatewayJWT, isKmip);
      };
};

// The process's hooks.
ValueCacheHooks& valueCacheHooks();

// Drops each distinct non-empty name from the cache, in order of first
// appearance. Every operation that changes a key calls it after the change.
void invalidateClassicKeyValueCache(const std::vector<std::string>& names);

// The gateway's JWT with surrounding white space removed; empty without a
// provider.
std::string gatewayJWTForCacheHitReport();

// Tells the platform about one cache hit; failures are warnings only.
void reportClassicKeyValueCacheHit(const std::shared_ptr<Platform>& client, const std::string& itemName,
                                   int64_t itemId);

// The cache-hit reports a Get sends without waiting run on one pool of this
// many threads, with kCacheHitReportsQueued more waiting; each is given up
// after kCacheHitReportLimit (its exchange ends), and one that finds the
// queue full is dropped with the warning
// "failed to report classic key cache hit for <name>: too many reports in flight".
inline constexpr size_t kCacheHitReportThreads = 2;
inline constexpr size_t kCacheHitReportsQueued = 64;
inline constexpr morvelin::Duration kCacheHitReportLimit = Seconds(30);
void reportClassicKeyValueCacheHitInBackground(const std::shared_ptr<Platform>& client, const std::string& itemName,
                                               int64_t itemId);
// Tests: waits until no report is queued or running.
void waitForCacheHitReportsForTests();

}  // namespace morvelin::kmip::operation
