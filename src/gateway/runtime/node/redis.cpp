#include "gateway/runtime/node/redis.h"

#include <mutex>

#include "gateway/relay/config_access.h"
#include "infra/cache/redis_setup.h"
#include "infra/log/log.h"
#include "infra/redis_utils/tls_conf.h"

namespace morvelin::gateway {

namespace {
std::mutex gRedisMu;  // the Redis initialisation lock
std::shared_ptr<redis_utils::RedisClient> gRedis;
}  // namespace

void initRedis() {
  std::lock_guard lock(gRedisMu);
  if (gRedis) return;
  auto tls = tls_conf::GetRedisTLSConf();
  if (tls.err) log::Warnf("failed to create the tls configuration for redis {}", tls.err->Message());
  std::string address = get("REDIS_ADDR");
  std::vector<redis_utils::Option> options;
  if (auto r = cache::ResolveRedisCacheSentinelConf(address, get("REDIS_SENTINEL_ADDR"),
                                                    get("REDIS_SENTINEL_MASTER_NAME"))) {
    address = r->address;
    options = r->options;
  } else {
    log::Warn(r.error().Message());
  }
  gRedis = redis_utils::CreateNewRedisClient(address, get("REDIS_PASS"), tls.conf, options);
}

std::shared_ptr<redis_utils::RedisClient> GatewayRedis() {
  std::lock_guard lock(gRedisMu);
  return gRedis;
}

void ResetGatewayRedisForTesting() {
  std::lock_guard lock(gRedisMu);
  gRedis.reset();
}

}  // namespace morvelin::gateway
