/*
 * Builds managers that each own a cache, and shares one of them across the process; the static
 * local is initialised once even when several threads ask first.
 */
#include "microservices/common/authcode/authcode.h"

namespace morvelin::authcode {

std::shared_ptr<Manager> NewManager(std::shared_ptr<redis_utils::RedisClient> redisClient) {
  auto m = std::make_shared<Manager>();
  m->redisClient = std::move(redisClient);
  m->cache = std::make_shared<sdk::internal::LruCache<std::string>>(kCacheSize, Duration{});
  return m;
}

const std::shared_ptr<Manager>& DefaultManager() {
  static const std::shared_ptr<Manager> manager = NewManager(nullptr);
  return manager;
}

}  // namespace morvelin::authcode
