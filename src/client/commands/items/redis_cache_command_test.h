// The fixture of the item commands' tests with the gateway cache behind the
// front-end (included by *_test.cpp only): the shared redis-server emptied
// before each test, the platform's credentials naming a caller, and the
// cache front-end and the Redis settings reset after it.
#pragma once

#include "client/cache/cache_sync.h"
#include "client/commands/common/items_read_test_support.h"
#include "infra/cache/cache_test_support.h"

namespace morvelin::cache::testing {

template <class Platform, void (*RegisterFamily)(client::Registry&) = commands::RegisterItemReadCommands>
class RedisCacheCommandTest : public commands::testing::ItemCommandTest<Platform, RegisterFamily> {
 protected:
  using Base = commands::testing::ItemCommandTest<Platform, RegisterFamily>;
  void SetUp() override {
    Base::SetUp();
    RedisEnv::Get().Server().Cli({"FLUSHALL"});
    commands::testing::GiveCallerKey(*this->platform);
  }
  void TearDown() override {
    client::cache::ResetCacheSyncForTesting();
    SetActiveCache(nullptr);
    ClearRedisEnv();
    Base::TearDown();
  }
};

}  // namespace morvelin::cache::testing
