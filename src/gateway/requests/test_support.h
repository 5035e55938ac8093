// Shared pieces of the gateway request tests: a gateway cache backed by the
// test program's redis-server, with a switchable platform-connectivity
// indicator, installed for the scope of a test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "gateway/requests/cache_access.h"
#include "gateway/requests/trevanic_gateway_cache.h"
#include "infra/cache/cache_test_support.h"

namespace morvelin::gateway::requests::testing {

inline std::string ErrorOf(const auto& r) { return r ? "" : r.error().Message(); }

class InstalledCache {
 public:
  InstalledCache() {
    cache::testing::RedisEnv::Get().Server().Cli({"FLUSHALL"});
    trevanic_ = cache::testing::NewRedisCache({.hasConnectivity = online_});
    handle_ = NewTrevanicGatewayCache(trevanic_);
    SetGatewayCache(handle_);
  }
  ~InstalledCache() {
    SetGatewayCache(nullptr);
    trevanic_->Close();
  }
  void SetOnline(bool on) { online_->store(on); }
  cache::TrevanicCache& Trevanic() { return *trevanic_; }
  std::shared_ptr<GatewayCache> Handle() { return handle_; }
  redis_testing::RedisServer& Redis() { return cache::testing::RedisEnv::Get().Server(); }

 private:
  std::shared_ptr<std::atomic<bool>> online_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<cache::TrevanicCache> trevanic_;
  std::shared_ptr<GatewayCache> handle_;
};

}  // namespace morvelin::gateway::requests::testing
