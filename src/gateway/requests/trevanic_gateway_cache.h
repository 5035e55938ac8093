// The gateway's multi-layer cache behind the request-handling view.
#pragma once

#include <memory>

#include "gateway/requests/gateway_cache.h"
#include "infra/cache/trevanic_cache.h"

namespace morvelin::gateway::requests {

std::shared_ptr<GatewayCache> NewTrevanicGatewayCache(std::shared_ptr<cache::TrevanicCache> c);

}  // namespace morvelin::gateway::requests
