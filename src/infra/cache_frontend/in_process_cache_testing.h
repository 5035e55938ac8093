// A gateway cache in the test's own process, without Redis, installed as the
// active cache for the object's lifetime; Offline() reports the account
// service out of reach from then on.
#pragma once

#include <atomic>
#include <memory>

#include "infra/cache/trevanic_cache.h"
#include "infra/cache_frontend/cache.h"

namespace morvelin::cache::testing {

class InProcessGatewayCache {
 public:
  InProcessGatewayCache() {
    TrevanicCacheSettings s;
    s.hasConnectivity = online_;
    c_ = std::make_shared<TrevanicCache>(s);
    SetActiveCache(c_);
  }
  ~InProcessGatewayCache() { SetActiveCache(nullptr); }
  InProcessGatewayCache(const InProcessGatewayCache&) = delete;
  InProcessGatewayCache& operator=(const InProcessGatewayCache&) = delete;
  void Offline() { online_->store(false); }

 private:
  std::shared_ptr<std::atomic<bool>> online_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<TrevanicCache> c_;
};

}  // namespace morvelin::cache::testing
