// The get-secret-value command's cache road with the gateway cache behind the
// front-end: an answer kept in Redis by one gateway instance is served by
// another while the platform cannot be reached.
#include <gtest/gtest.h>

#include "client/commands/items/get_secret_value.h"
#include "client/commands/items/redis_cache_command_test.h"

namespace morvelin::cache {
namespace {

using namespace testing;

class OneSecretPlatform : public client::testing::FakeClient {
 public:
  std::atomic<bool> down{false};
  std::atomic<int> calls{0};
  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) override {
    ++calls;
    if (down) return Fail("dial tcp 127.0.0.1:1: connect: connection refused");
    if (in.Name != "/a/b") return Fail("item not found");
    types::GetSecretValueOutput out;
    out.Value = "s3cret";
    return out;
  }
};

class GetSecretValueRedisTest : public RedisCacheCommandTest<OneSecretPlatform, commands::RegisterGetSecretValue> {
 protected:
  client::testing::RunOutcome Run() {
    return RedisCacheCommandTest::Run({"get-secret-value", "--name", "/a/b"});
  }
};

TEST_F(GetSecretValueRedisTest, AnotherInstanceAnswersFromRedisWhileThePlatformIsDown) {
  auto reachable = std::make_shared<std::atomic<bool>>(true);
  auto first = NewRedisCache({.hasConnectivity = reachable});
  ASSERT_TRUE(first->IsRedisCacheEnabled());
  SetActiveCache(first);
  auto r = Run();
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "s3cret\n");
  EXPECT_EQ(platform->calls.load(), 1);
  auto keys = first->KeysWithMetadata();
  ASSERT_TRUE(keys) << keys.error().Message();
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ(keys->begin()->second.ObjType, "MapStringString");
  client::cache::ResetCacheSyncForTesting();
  first->Close();

  // A second instance: nothing in process, the platform gone.
  auto unreachable = std::make_shared<std::atomic<bool>>(false);
  auto second = NewRedisCache({.hasConnectivity = unreachable});
  SetActiveCache(second);
  platform->down = true;
  r = Run();
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "s3cret\n");

  // Without the Redis copy the same request fails offline.
  RedisEnv::Get().Server().Cli({"FLUSHALL"});
  auto third = NewRedisCache({.hasConnectivity = unreachable});
  SetActiveCache(third);
  r = Run();
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            "secret(s) /a/b at version 0 are not available offline: no matching cached version and SaaS "
            "connectivity check failed");
  second->Close();
  third->Close();
}

}  // namespace
}  // namespace morvelin::cache
