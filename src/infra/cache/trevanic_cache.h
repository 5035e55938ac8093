// TrevanicCache: the gateway's multi-layer cache. Three in-process stores
// and, when set up from the environment, an encrypted Redis store shared by
// every instance of a gateway cluster (one hash per key, two index hashes,
// an expiry sorted set). Each key carries a last-modified time so that an
// instance replaces a stale in-process copy with a newer one from Redis.
//
//   auto c = NewTrevanicCache({.enableCache = true, .preferClusterCache = false});
//   c->SetupRedisCache(ctx);                       // REDIS_ADDR, REDIS_PASS, ...
//   SetActiveCache(c);              // the commands now use it
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "infra/cache_frontend/cache.h"
#include "infra/cache_frontend/item_metadata.h"
#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "infra/cache/in_memory_cache.h"
#include "infra/cache/object_types.h"
#include "infra/http_ex/context.h"
#include "infra/redis_utils/redis_client.h"

namespace morvelin::cache {

using Ctx = http_ex::CancelContext;
using FieldMap = std::map<std::string, std::string>;

inline constexpr const char* kCachedObjectPrefix = "CachedObject-";
inline constexpr const char* kRedisCachedItemsSet = "RedisCachedItemsSet";
inline constexpr const char* kProactiveLeaderLockKey = "lock-proactive-cache-leader";
inline constexpr size_t kMaxEntriesWhileOffline = 50000;

const Error& ErrCacheNotAvailable();  // "cache not available"

// What the cache's maker sets.
struct TrevanicCacheSettings {
  bool enableCache = true;
  bool enableItemMetadataCache = false;
  bool enableIntensiveCache = false;
  bool preferClusterCache = false;
  int64_t skipRefreshEntryCacheBeforeTime = 0;  // minutes
  Duration lastModifiedRecheckInterval;
  // The clock of that interval (null: the steady clock); a test's own.
  std::function<std::chrono::steady_clock::time_point()> recheckClock;
  Duration proactiveCacheLeadershipLockTTL;
  Duration cacheTTL;
  StoreSettings mainStore{100000, Duration(0)};
  StoreSettings rbacStore{1, Duration(0)};
  StoreSettings itemMetadataStore{10000, Duration(0)};
  // Whether the gateway reaches the account service; null counts as reachable.
  std::shared_ptr<std::atomic<bool>> hasConnectivity;
  std::function<std::string()> duzDnsFn;
  // The value key of the Redis store (else CACHE_ENCRYPTION_KEY at set-up).
  std::vector<uint8_t> redisEncKey;
};

struct RedisCacheItem {
  std::string ObjType;
  bool LockOnRead = false;
  Any Payload;
};

class ProactiveCacheLeadershipLease;

class TrevanicCache final : public Cache,
                           public ItemMetadataCache,
                           public IndexedCache,
                           public std::enable_shared_from_this<TrevanicCache> {
 public:
  explicit TrevanicCache(TrevanicCacheSettings s);
  ~TrevanicCache() override;

  // ---- Cache interface ----
  void Close() override;
  bool ClusterCacheEnabled() override { return IsRedisCacheEnabled(); }
  void DeleteAllItemsForTest() override;
  bool Enabled() override { return enableCache_; }
  std::optional<Any> Get(const std::string& key) override;
  bool HasDUZConnectivity() override;
  Result<std::map<std::string, Any>> Keys(const std::string& prefix) override;
  void Remove(const std::string& key) override;
  Result<void> Set(const std::string& key, Any value) override;
  Result<void> SetWithOptions(const std::string& key, Any value, const CacheOptions* options) override;

  // ---- switches ----
  bool ItemMetadataCacheEnabled() const override { return enableItemMetadataCache_; }
  bool IntensiveCacheEnabled();
  void SetIntensiveCache(bool on);
  bool IsRedisCacheEnabled();
  void SetRedisCache(bool on);
  bool IsProactiveCacheLeadershipSupported();
  bool HasRedisConnectivity();
  Result<void> TestConnectivity();
  Duration GetSkipRefreshEntryCacheDuration() const { return Minutes(skipRefreshEntryCacheBeforeTime_); }
  bool Health();
  void CountError(int status);
  std::function<bool()> ShouldForceCacheConnectivityCheckFailure();

  // ---- reads and writes ----
  std::optional<Any> GetPreferRedis(const std::string& key);
  std::optional<Any> GetPreferInMemory(const std::string& key);
  std::optional<Any> GetFromLocalCache(const std::string& key);
  std::optional<Any> GetObjectFromRedisWithContext(const Ctx& ctx, const std::string& key);
  std::optional<std::string> GetString(const std::string& key);
  bool Has(const std::string& key);
  bool HasInRedis(const std::string& key);
  void SetWithExpire(const std::string& key, Any value, Duration d);
  void SetLocalOnly(const std::string& key, Any value);
  std::optional<int64_t> GetRedisLastModified(const std::string& key) { return getRedisLastModified(key); }
  int64_t GetLocalLastModified(const std::string& key) { return getLocalLastModified(key); }
  void InitForTest() { skipRefreshEntryCacheBeforeTime_ = 0; }
  Result<void> DeleteHashForTest(const std::string& key);

  // ---- Redis store ----
  Result<bool> IsRedisAvailable();
  Result<void> SetToRedisOnly(const std::string& key, const Any& value, const CacheOptions* options);
  Result<void> setToRedisWithOptions(const std::string& key, const Any& value, const CacheOptions* options);
  Result<void> writeToRedis(const std::string& key, const Any& value, const CacheOptions& options,
                            bool transactional);
  std::optional<Any> getObjectFromRedisWithContext(const Ctx& ctx, const std::string& key);
  std::optional<RedisCacheItem> parseRedisCacheItem(const std::string& fullKey, const FieldMap& fields);
  bool TakeFromRedis(const Ctx& ctx, const std::string& key);
  bool hasKeyInRedis(const std::string& key);
  std::pair<RedisCacheItemMetadata, bool> getMetadataFromRedis(const std::string& key);
  std::pair<RedisCacheItemMetadata, bool> GetCacheKeyDetailsByIndex(const std::string& indexType,
                                                                    const std::string& value) override;
  bool IsCacheIndexExists(const std::string& indexType, const std::string& value);
  Result<void> removeIndexes(const std::string& fullKey);
  // None while the Redis layer is off; the lost connection's error while it
  // is on but unreachable, the scan's error when it failed.
  Result<std::optional<redis_utils::KeyFieldMap>> getKeysValuesFromRedis(const Ctx& ctx, const std::string& prefix);
  std::vector<std::string> getKeysExpirationFromRedis();
  std::pair<int64_t, bool> RedisIncrWithExpire(const std::string& key, Duration ttl);
  std::pair<std::string, bool> RedisGetString(const std::string& key);
  bool RedisDeleteKey(const std::string& key);
  void cleanupExpiredItems(const Ctx& ctx, Duration interval);
  Result<void> deleteExpiredItems();
  Result<std::string> encrypt(const std::string& text);
  Result<std::string> decrypt(const std::string& text);
  Result<std::vector<uint8_t>> getRedisEncryptionKey();

  // ---- set-up from the environment ----
  void SetupRedisCache(const Ctx& ctx);
  Result<void> setRedisEncryptionKey(const std::string& text);
  std::shared_ptr<redis_utils::RedisClient> RedisClient() const { return redisClient_; }

  // ---- leadership ----
  Result<std::shared_ptr<ProactiveCacheLeadershipLease>> WaitAcquireProactiveCacheLeadership(
      const Ctx& ctx, const std::string& instanceId);
  void proactiveCacheLeadershipRefreshLoop(std::shared_ptr<ProactiveCacheLeadershipLease> lease);

  // ---- listings, metadata and the cache file ----
  std::pair<RedisCacheItemMetadata, bool> Metadata(const std::string& key);
  // The Redis layer's lost connection, or the scan's failure when it
  // failed: a listing short of the entries it did not reach is never handed
  // out as all there is.
  Result<std::map<std::string, RedisCacheItemMetadata>> KeysWithMetadata() { return keysWithMetadata(""); }
  Result<std::map<std::string, RedisCacheItemMetadata>> KeysWithMetadataPrefix(const std::string& p) {
    return keysWithMetadata(p);
  }
  Result<std::string> ListItems(const std::string& cacheId);
  Result<void> SaveFile(const std::string& path);
  Result<void> LoadFromFile(const std::string& path);

  // ---- item-metadata cache ----
  Result<types::DescribeItemOutput> GetItemMetadata(const Ctx& ctx, const ItemMetadataRequest& req);
  Result<types::DescribeItemOutput> GetItemMetadata(const ItemMetadataRequest& req) override {
    return GetItemMetadata(Ctx::Background(), req);
  }
  void InvalidateItemMetadata(const std::vector<std::string>& names) override;
  Duration ItemMetadataFreshness() const;

  InMemoryCache& inMemory() { return inMemoryCache_; }

 private:
  friend class ItemMetadataOps;
  Result<std::map<std::string, RedisCacheItemMetadata>> keysWithMetadata(const std::string& prefix);
  void setToLocalCache(const std::string& key, Any value, const CacheOptions* options);
  std::optional<int64_t> getRedisLastModified(const std::string& key);
  bool shouldCheckRedisLastModified(const std::string& key);
  void markRedisLastModifiedChecked(const std::string& key);
  void setLocalLastModified(const std::string& key, int64_t t);
  int64_t getLocalLastModified(const std::string& key);
  void removeLocalLastModified(const std::string& key);
  bool connectivityOK() const { return !hasConnectivity_ || hasConnectivity_->load(); }

  struct LastModified {
    int64_t objectLastModified = 0;
    std::optional<std::chrono::steady_clock::time_point> lastModifiedCheck;
  };

  InMemoryCache inMemoryCache_;
  std::stop_source cancel_;
  bool cancelSet_ = false;
  std::vector<std::jthread> wg_;
  std::mutex wgMu_;
  bool enableCache_;
  bool enableIntensiveCache_;
  bool enableItemMetadataCache_;
  int64_t skipRefreshEntryCacheBeforeTime_;
  std::atomic<int64_t> errorCount_{0};
  std::shared_ptr<std::atomic<bool>> hasConnectivity_;
  std::shared_mutex lock_;
  std::shared_mutex savingLock_;
  std::function<std::string()> duzDnsFn_;
  bool enableRedisCache_ = false;
  std::shared_mutex redisCacheMu_;
  std::shared_ptr<redis_utils::RedisClient> redisClient_;
  Duration cacheTTL_;
  std::vector<uint8_t> redisEncKey_;
  bool preferClusterCache_;
  Duration proactiveCacheLeadershipLockTTL_;
  std::mutex leaderMu_;
  std::shared_ptr<std::stop_source> cancelLeaderLock_;
  std::map<std::string, LastModified> lastModified_;
  Duration lastModifiedRecheckInterval_;
  std::function<std::chrono::steady_clock::time_point()> recheckClock_;
  std::shared_mutex lastModifiedMu_;
};

std::shared_ptr<TrevanicCache> NewTrevanicCache(TrevanicCacheSettings s);

// The item metadata of a hash's fields.
RedisCacheItemMetadata metadataFromRedisFields(const FieldMap& fields);
std::pair<RedisCacheItemMetadata, bool> metadataFromHMGetVals(const std::vector<std::optional<std::string>>& vals);
const std::vector<std::string>& metadataFields();
std::optional<std::vector<std::string>> unmarshalRedisItemTags(const std::string& text);
std::map<std::string, std::vector<std::string>> unmarshalRedisClassicKeyAttributes(const std::string& text);
Result<void> setRedisLockOnReadMarker(const Ctx& ctx, redis_utils::RedisClient& c, const std::string& fullKey,
                                      const std::vector<std::string>& fields);

// Cache-id parsers of the listing.
std::string getTokenFromCacheId(const std::string& id);
std::string getItemNameNameFromCacheId(const std::string& id);
std::string getItemTypeFromCacheId(const std::string& id);

// The value's last-modified time: the RBAC matrix's own, else now.
int64_t computeLastModified(const Any& value);

// The proactive-cache lease: held until released, a third failed refresh
// in a row, or the end of its context.
class ProactiveCacheLeadershipLease {
 public:
  ProactiveCacheLeadershipLease(std::shared_ptr<std::stop_source> cancel, Ctx ctx,
                                std::shared_ptr<redis_utils::Lock> lock, Duration ttl)
      : cancel_(std::move(cancel)), ctx_(std::move(ctx)), lock_(std::move(lock)), lockTTL_(ttl) {}
  // Done: true once released; WaitDone blocks until then or the timeout.
  bool Done();
  bool WaitDone(Duration timeout);
  const Ctx& Context() const { return ctx_; }
  void Release();
  std::shared_ptr<redis_utils::Lock> lock() const { return lock_; }
  Duration lockTTL() const { return lockTTL_; }

 private:
  std::shared_ptr<std::stop_source> cancel_;
  Ctx ctx_;
  std::shared_ptr<redis_utils::Lock> lock_;
  Duration lockTTL_;
  std::once_flag closeOnce_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace morvelin::cache
