// The gateway's proactive cache as a test installs it: a cache on the shared
// real redis-server behind the cache front-end, whose access matrix lets
// "p-access" (the test platform's caller) read and list every path but the
// denied pattern (included by *_test.cpp only).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "client/cache/cache.h"
#include "client/cache/cache_sync.h"
#include "client/commands/common/proactive_roads.h"
#include "gateway/requests/proactive_cache.h"
#include "gateway/requests/test_support.h"
#include "gateway/requests/trevanic_gateway_cache.h"
#include "infra/cache/cache_test_support.h"
#include "infra/types/items.h"

namespace morvelin::commands::testing {

class ProactiveGatewayCache {
 public:
  explicit ProactiveGatewayCache(const std::string& denied = "/hidden/*") {
    cache::testing::RedisEnv::Get().Server().Cli({"FLUSHALL"});
    trevanic = cache::testing::NewRedisCache({.hasConnectivity = online});
    trevanic->SetLocalOnly("RBAC:___MATRIX___",
                           Any::Of(gateway::requests::testing::ReadersMatrix(denied, {"p-access"})));
    gateway::requests::SetNewProActiveCache(true, gateway::requests::NewTrevanicGatewayCache(trevanic));
    client::cache::SetActiveCache(trevanic);
    SetGatewayTrevanicCache(trevanic);
  }
  ~ProactiveGatewayCache() {
    client::cache::ResetCacheSyncForTesting();
    SetGatewayTrevanicCache(nullptr);
    SetGatewayJWTProvider({});
    SetGatewayAdminReadableSet({});
    client::cache::SetActiveCache(nullptr);
    gateway::requests::SetNewProActiveCache(false, nullptr);
    trevanic->Close();
    cache::testing::ClearRedisEnv();
  }
  ProactiveGatewayCache(const ProactiveGatewayCache&) = delete;
  ProactiveGatewayCache& operator=(const ProactiveGatewayCache&) = delete;

  // Whether the gateway holds a value for name (the name as the cache keys it).
  bool Holds(const std::string& name) {
    return trevanic->GetObjectFromRedisWithContext(http_ex::CancelContext::Background(), "VALUE:" + name)
        .has_value();
  }

  std::shared_ptr<std::atomic<bool>> online = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<cache::TrevanicCache> trevanic;
};

// The description of the enabled classic key "/ck" (id 7, display id "dk",
// one version) that the cached classic-key commands' tests look up.
inline types::DescribeItemOutput CachedClassicKeyDescription() {
  types::Item item;
  item.ItemName = "/ck";
  item.ItemID = 7;
  item.DisplayId = "dk";
  item.ItemType = "CLASSIC_KEY";
  item.LastVersion = 1;
  item.ItemState = "Enabled";
  return types::DescribeItemOutput{item};
}

}  // namespace morvelin::commands::testing
