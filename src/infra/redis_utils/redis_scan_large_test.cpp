// A cache of five million small entries against a real redis-server: the
// key scan lists every one, and holds them in less than half of its bound,
// so ten million such entries list in full as well. A program of its own,
// given a longer time-out: loading the server and listing it take a
// minute or more on a busy machine. Not built in the sanitizers' trees,
// whose shadow memory and slower code make it a test of them.
#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "infra/redis_utils/redis_client.h"
#include "infra/redis_utils/testing/redis_server.h"

namespace morvelin::redis_utils {
namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(RedisScanLarge, FiveMillionSmallHashesListInFull) {
  const std::string dir = redis_testing::TempDir();
  struct Remove {
    const std::string& dir;
    ~Remove() { redis_testing::RemoveAll(dir); }
  } remove{dir};
  redis_testing::RedisServer srv(dir, {.password = "test-pass"});
  if (!srv.Start()) MORVELIN_SKIP_UNLESS_CI("redis-server could not be started");
  // One server-side script writes them all: CachedObject-<i> = {n: <i>}.
  ASSERT_EQ(srv.Cli({"EVAL",
                     "for i = 1, 5000000 do redis.call('HSET', 'CachedObject-' .. i, 'n', i) end "
                     "return redis.call('DBSIZE')",
                     "0"}),
            "5000000");
  auto c = CreateNewRedisClient(srv.Address(), "test-pass", std::nullopt, {});
  auto all = c->HGetKeysValues("CachedObject-", 500);
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->size(), 5000000u);
  for (const char* n : {"1", "2500000", "4999999", "5000000"}) {
    EXPECT_EQ(all->Fields(std::string("CachedObject-") + n), (FieldMap{{"n", n}})) << n;
  }
  EXPECT_LT(all->HeldBytes() * 2, kScanMaxBytes) << all->HeldBytes();
  c->Close();
}
#endif

}  // namespace
}  // namespace morvelin::redis_utils
