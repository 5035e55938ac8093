// The cache front-end: package-level functions through which commands read
// and write the results they keep between calls. Every call is forwarded,
// under a read lock, to one active cache. The program starts with the no-op
// cache, so in the command-line program every lookup misses, every write is
// dropped without an error, the cache reports itself disabled, and the
// platform's account service counts as reachable.
//
//   std::string key = cache::CalcGetSecretCacheKey("get-rotated-secret-value", callerKey, {name});
//   if (cache::Enabled()) {
//     if (auto hit = cache::Get(key)) { ... }
//   }
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::cache {

// Item metadata given when a value is written.
struct RedisCacheMetadataInput {
  std::string DisplayId;
  std::string ItemID;
  std::string ItemName;
  std::vector<std::string> Tags;
  bool LockOnRead = false;
  std::string ItemState;
  std::map<std::string, std::vector<std::string>> ClassicKeyAttributes;
  // Whether ItemState and ClassicKeyAttributes are written at all.
  bool WriteClassicKeyGateMetadata = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DisplayId", DisplayId, "");
    f("ItemID", ItemID, "");
    f("ItemName", ItemName, "");
    f("Tags", Tags, "");
    f("LockOnRead", LockOnRead, "");
    f("ItemState", ItemState, "");
    f("ClassicKeyAttributes", ClassicKeyAttributes, "");
    f("WriteClassicKeyGateMetadata", WriteClassicKeyGateMetadata, "");
  }
};

// Item metadata read back beside a stored value.
struct RedisCacheItemMetadata {
  std::string ObjType;
  std::string ItemID;
  std::string DisplayId;
  std::string ItemName;
  std::string KeyType;
  std::vector<std::string> Tags;
  int32_t Version = 0;
  bool LockOnRead = false;
  std::string ItemState;
  std::map<std::string, std::vector<std::string>> ClassicKeyAttributes;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ObjType", ObjType, "");
    f("ItemID", ItemID, "");
    f("DisplayId", DisplayId, "");
    f("ItemName", ItemName, "");
    f("KeyType", KeyType, "");
    f("Tags", Tags, "");
    f("Version", Version, "");
    f("LockOnRead", LockOnRead, "");
    f("ItemState", ItemState, "");
    f("ClassicKeyAttributes", ClassicKeyAttributes, "");
  }
};

// How a value is to be kept; the implementing cache decides what each means.
struct CacheOptions {
  std::optional<RedisCacheMetadataInput> Metadata;
  // 0 or less: no expiry of its own.
  Duration ExpirationDuration;
  bool DeleteImmediatelyOnExpire = false;
  // Unix nanoseconds; 0 or less: not given.
  int64_t LastModifiedTs = 0;
};

// A store of values by text key. Implementations are safe for concurrent calls.
class Cache {
 public:
  virtual ~Cache() = default;
  virtual void Close() = 0;
  virtual bool ClusterCacheEnabled() = 0;
  virtual void DeleteAllItemsForTest() = 0;
  virtual bool Enabled() = 0;
  // The value under the key; nullopt when not found.
  virtual std::optional<Any> Get(const std::string& key) = 0;
  virtual bool HasDUZConnectivity() = 0;
  // The entries whose key begins with prefix (empty: all); an error when a
  // layer that holds entries could not be read whole, never a part of them
  // as if it were all.
  virtual Result<std::map<std::string, Any>> Keys(const std::string& prefix) = 0;
  virtual void Remove(const std::string& key) = 0;
  virtual Result<void> Set(const std::string& key, Any value) = 0;
  virtual Result<void> SetWithOptions(const std::string& key, Any value, const CacheOptions* options) = 0;
};

// The cache that holds nothing.
class nopCache final : public Cache {
 public:
  void Close() override {}
  bool ClusterCacheEnabled() override { return false; }
  void DeleteAllItemsForTest() override {}
  bool Enabled() override { return false; }
  std::optional<Any> Get(const std::string&) override { return std::nullopt; }
  bool HasDUZConnectivity() override { return true; }
  Result<std::map<std::string, Any>> Keys(const std::string&) override { return std::map<std::string, Any>{}; }
  void Remove(const std::string&) override {}
  Result<void> Set(const std::string&, Any) override { return {}; }
  Result<void> SetWithOptions(const std::string&, Any, const CacheOptions*) override { return {}; }
};

// A cache that also finds its entries by item id or display id (the
// gateway's); indexType is "itemId" or "displayId".
class IndexedCache {
 public:
  virtual ~IndexedCache() = default;
  virtual std::pair<RedisCacheItemMetadata, bool> GetCacheKeyDetailsByIndex(const std::string& indexType,
                                                                            const std::string& value) = 0;
};

// ---- front-end ------------------------------------------------------------------

std::optional<Any> Get(const std::string& key);
void Remove(const std::string& key);
// Every entry, or the error that kept some from being read.
Result<std::map<std::string, Any>> Keys();
bool HasDUZConnectivity();
Result<void> Set(const std::string& key, Any value);
Result<void> SetWithOptions(const std::string& key, Any value, const CacheOptions* options);
bool Enabled();
// Enabled, and only then whether values are shared across a cluster.
bool ClusterCachedEnabled();
// Whether the active cache serves item descriptions. The no-op cache of
// the command-line program does not.
bool ItemMetadataCacheEnabled();
// The active cache itself (held by the caller for the call's duration).
std::shared_ptr<Cache> ActiveCache();

// Puts a cache behind the front-end (a process that holds a real one);
// nullptr restores the no-op cache. The command-line program never calls it.
void SetActiveCache(std::shared_ptr<Cache> c);

// ---- secret cache keys ------------------------------------------------------------

// "<command word>:<caller key>:<names>", each name without one leading "/",
// joined by ",". Nothing is escaped.
std::string CalcGetSecretCacheKey(std::string_view commandWord, std::string_view callerKey,
                                  const std::vector<std::string>& names);

struct SecretCacheKeyParts {
  std::string names;      // the names part, as stored
  std::string valueType;  // "STATIC_SECRET", "ROTATED_SECRET", ...
};
// "invalid key format" unless exactly three parts; "invalid type" for a
// command word that stores no secret values.
Result<SecretCacheKeyParts> UnCalcGetSecretCacheKey(std::string_view key);

// The lower-case hexadecimal SHA-256 of the text (64 characters).
std::string Hash(std::string_view text);

// The key as a log line may show it: masked when it holds a token.
std::string excludeSecret(std::string_view key);

}  // namespace morvelin::cache
