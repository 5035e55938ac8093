// The gateway's Redis client, built once from the settings "REDIS_ADDR",
// "REDIS_SENTINEL_ADDR", "REDIS_SENTINEL_MASTER_NAME" and "REDIS_PASS"
// (TLS as ENABLE_CACHE_TLS asks); problems are warnings.
#pragma once

#include <memory>

#include "infra/redis_utils/redis_client.h"

namespace morvelin::gateway {

void initRedis();
// The client, null until initRedis ran.
std::shared_ptr<redis_utils::RedisClient> GatewayRedis();
void ResetGatewayRedisForTesting();

}  // namespace morvelin::gateway
