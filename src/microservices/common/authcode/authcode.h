// The authorization-code manager the authentication flows keep: a Redis
// client or a key-value store where codes may be kept across services, and
// an in-process least-recently-used cache of 10000 entries that never
// expire. How codes are issued, stored and redeemed belongs to the flows
// that hold the manager.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "core/duration.h"
#include "core/error.h"
#include "infra/redis_utils/redis_client.h"
#include "sdk/internal/caches.h"

namespace morvelin::authcode {

// The entries the manager's cache holds before the least recently used one
// is dropped.
inline constexpr size_t kCacheSize = 10000;

// A key-value store codes may be kept in instead of Redis.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual Result<std::string> Get(const std::string& key) = 0;
  virtual Result<void> Set(const std::string& key, const std::string& value, Duration expiry) = 0;
  virtual Result<void> Delete(const std::string& key) = 0;
};

struct Manager {
  std::shared_ptr<redis_utils::RedisClient> redisClient;  // or none
  std::shared_ptr<KeyValueStore> storage;                 // or none
  std::shared_ptr<sdk::internal::LruCache<std::string>> cache;
  std::mutex cacheMutex;
};

// A manager with this Redis client (or none), no key-value store and a new
// cache.
std::shared_ptr<Manager> NewManager(std::shared_ptr<redis_utils::RedisClient> redisClient);

// The process-wide manager, without a Redis client; made on first use and
// kept for the life of the process.
const std::shared_ptr<Manager>& DefaultManager();

}  // namespace morvelin::authcode
