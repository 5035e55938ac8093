// The view of the gateway's cache that request handling needs. The gateway
// installs its multi-layer cache behind it (trevanic_gateway_cache.h); the
// command-line program installs nothing, so it never links the Redis layer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "infra/cache_frontend/cache.h"

namespace morvelin::gateway::requests {

class GatewayCache {
 public:
  virtual ~GatewayCache() = default;
  virtual std::optional<Any> Get(const std::string& key) = 0;
  virtual Result<void> SetWithOptions(const std::string& key, Any value, const cache::CacheOptions* options) = 0;
  virtual void Remove(const std::string& key) = 0;
  // Whether the platform's account service is reachable; true when the cache
  // keeps no indicator.
  virtual bool HasDUZConnectivity() = 0;

  // The Redis layer; every call answers "not there" when it is off.
  virtual bool IsRedisCacheEnabled() = 0;
  virtual Result<void> SetToRedisOnly(const std::string& key, const Any& value, const cache::CacheOptions* options) = 0;
  virtual std::optional<Any> GetFromRedis(const std::string& key) = 0;
  virtual bool TakeFromRedis(const std::string& key) = 0;
  // Plain Redis counters (no expiry), read with a 200 ms and written with a
  // 500 ms time-out.
  virtual std::pair<std::string, bool> RedisGetString(const std::string& key) = 0;
  virtual std::pair<int64_t, bool> RedisIncr(const std::string& key) = 0;

  // The in-process layer alone, and the metadata kept beside values.
  virtual std::optional<Any> GetFromLocalCache(const std::string& key) = 0;
  virtual std::pair<cache::RedisCacheItemMetadata, bool> Metadata(const std::string& key) = 0;
  // The Redis layer's lost connection, or the scan's failure when it
  // failed (never the in-process entries alone as all there is).
  virtual Result<std::map<std::string, cache::RedisCacheItemMetadata>> KeysWithMetadataPrefix(
      const std::string& prefix) = 0;
};

}  // namespace morvelin::gateway::requests
