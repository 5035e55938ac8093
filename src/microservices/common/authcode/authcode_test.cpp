/*
 * Checks how a manager is put together: what a new one holds, that the default is a single
 * instance, and that a given Redis client is kept and usable. The last test talks to a
 * redis-server started in a temporary directory; the others need no server.
 */
#include "microservices/common/authcode/authcode.h"

#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "infra/redis_utils/testing/redis_server.h"

namespace morvelin::authcode {
namespace {

TEST(AuthCodeManager, NewManagerHasOnlyItsCacheOfTenThousandEntriesThatNeverExpire) {
  auto m = NewManager(nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->redisClient, nullptr);
  EXPECT_EQ(m->storage, nullptr);
  ASSERT_NE(m->cache, nullptr);
  // The bound is inclusive, so 10001 entries go in, code-0 to code-10000, one more than fits.
  for (int i = 0; i <= 10000; ++i) m->cache->Set("code-" + std::to_string(i), "v" + std::to_string(i));
  // The 10,001st entry pushed out the least recently used one, the first.
  EXPECT_EQ(m->cache->Len(), 10000u);
  EXPECT_FALSE(m->cache->Get("code-0"));
  EXPECT_EQ(m->cache->Get("code-1").value_or(""), "v1");
  EXPECT_EQ(m->cache->Get("code-10000").value_or(""), "v10000");
  // Each manager has a cache of its own.
  EXPECT_FALSE(NewManager(nullptr)->cache->Get("code-1"));
}

TEST(AuthCodeManager, DefaultManagerIsOneManagerWithoutRedis) {
  const auto& a = DefaultManager();
  ASSERT_NE(a, nullptr);
  // Comparing addresses shows that the second call returned the same object, not an equal one.
  EXPECT_EQ(a.get(), DefaultManager().get());
  EXPECT_EQ(a->redisClient, nullptr);
  EXPECT_EQ(a->storage, nullptr);
  ASSERT_NE(a->cache, nullptr);
}

TEST(AuthCodeManager, KeepsTheRedisClientItIsGiven) {
  const std::string dir = redis_testing::TempDir();
  redis_testing::RedisServer server(dir, {.password = "authcode-pass"});
  if (!server.Start()) {
    // Removed here as well, because the macro below can leave the test before the cleanup at its
    // end.
    redis_testing::RemoveAll(dir);
    MORVELIN_SKIP_UNLESS_CI("redis-server did not start");
  }
  auto client = redis_utils::CreateNewRedisClient(server.Address(), "authcode-pass", std::nullopt, {});
  auto m = NewManager(client);
  EXPECT_EQ(m->redisClient, client);
  EXPECT_EQ(m->storage, nullptr);
  ASSERT_TRUE(m->redisClient->Set("authcode:k", "v", Seconds(60)));
  EXPECT_EQ(m->redisClient->Get("authcode:k").value_or(""), "v");
  client->Close();
  server.Stop();
  redis_testing::RemoveAll(dir);
}

}  // namespace
}  // namespace morvelin::authcode
