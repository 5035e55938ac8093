// Shared pieces of the gateway request tests: a gateway cache backed by the
// test program's redis-server, with a switchable platform-connectivity
// indicator, installed for the scope of a test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "gateway/requests/cache_access.h"
#include "gateway/requests/trevanic_gateway_cache.h"
#include "infra/cache/cache_test_support.h"
#include "infra/types/reverse_rbac.h"

namespace morvelin::gateway::requests::testing {

inline std::string ErrorOf(const auto& r) { return r ? "" : r.error().Message(); }

// An item rule on `path` with the given capabilities.
inline types::PathRule Rule(std::string path, std::vector<std::string> caps) {
  types::PathRule r;
  r.Path = std::move(path);
  r.Type = types::PathRuleType("item-rule");
  r.Capabilities = std::move(caps);
  return r;
}

// An RBAC matrix in which each of `readers` may read and list everything
// but `denied` (a path rule such as "/a/*").
inline types::ReverseRBACMatrixOutput ReadersMatrix(const std::string& denied, const std::vector<std::string>& readers) {
  types::AuthMethodRoleAssociation assoc;
  assoc.AssociationID = "assoc-1";
  assoc.RoleId = 1;
  assoc.RoleName = "readers";
  assoc.Rules.PathRules = {Rule("/*", {"read", "list"}), Rule(denied, {"deny"})};
  types::ReverseRBACClient client;
  client.Assocs = {assoc};
  types::ReverseRBACMatrixOutput matrix;
  for (const auto& id : readers) matrix.Clients[id] = client;
  return matrix;
}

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
