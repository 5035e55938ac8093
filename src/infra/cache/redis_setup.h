// The environment of the Redis store's set-up (TrevanicCache::SetupRedisCache).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/redis_utils/redis_client.h"

namespace morvelin::cache {

struct ResolvedRedisConf {
  std::string address;  // what the client dials
  std::vector<redis_utils::Option> options;
};

// Without a sentinel address: the address as it is. With one: the sentinel's
// address, sentinel mode on the master's name, and the address as the
// read-replica endpoint. "missing redisSentinelMasterName" without a name.
Result<ResolvedRedisConf> ResolveRedisCacheSentinelConf(const std::string& address, const std::string& sentinelAddress,
                                                        const std::string& masterName);
// CACHE_ENCRYPTION_KEY without its line feeds.
std::string getOldRedisEncryptionKey();
// REDIS_CLEANUP_INTERVAL_MIN in minutes; 10 when unset, not an integer, or 0 or below.
int64_t getRedisCleanupIntervalMin();

}  // namespace morvelin::cache
