// A cache of five million small entries against a real redis-server: the
// key scan lists every one, and holds them in less than half of its bound,
// so ten million such entries list in full as well. A program of its own,
// with a time bound of its own (tests/ctest-costs.txt): loading the server
// and listing it take a minute or more on a busy machine. In the sanitizers' trees, whose shadow
// memory and slower code would make it a test of them, it lists 200,000.
#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "infra/redis_utils/redis_client.h"
#include "infra/redis_utils/testing/redis_server.h"

namespace morvelin::redis_utils {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kKeys = 200000;
#else
constexpr int kKeys = 5000000;
#endif

TEST(RedisScanLarge, ALargeCacheOfSmallHashesListsInFull) {
  const std::string dir = redis_testing::TempDir();
  struct Remove {
    const std::string& dir;
    ~Remove() { redis_testing::RemoveAll(dir); }
  } remove{dir};
  redis_testing::RedisServer srv(dir, {.password = "test-pass"});
  if (!srv.Start()) MORVELIN_SKIP_UNLESS_CI("redis-server could not be started");
  // One server-side script writes them all: CachedObject-<i> = {n: <i>}.
  const std::string n = std::to_string(kKeys);
  ASSERT_EQ(srv.Cli({"EVAL",
                     "for i = 1, tonumber(ARGV[1]) do redis.call('HSET', 'CachedObject-' .. i, 'n', i) end "
                     "return redis.call('DBSIZE')",
                     "0", n}),
            n);
  auto c = CreateNewRedisClient(srv.Address(), "test-pass", std::nullopt, {});
  auto all = c->HGetKeysValues("CachedObject-", 500);
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->size(), static_cast<size_t>(kKeys));
  for (int i : {1, kKeys / 2, kKeys - 1, kKeys}) {
    const std::string v = std::to_string(i);
    EXPECT_EQ(all->Fields("CachedObject-" + v), (FieldMap{{"n", v}})) << v;
  }
  EXPECT_LT(all->HeldBytes() * 2, kScanMaxBytes) << all->HeldBytes();
  c->Close();
}

}  // namespace
}  // namespace morvelin::redis_utils
