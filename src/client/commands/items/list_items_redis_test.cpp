// The list-items command's cache road with the gateway cache behind the
// front-end: while the platform cannot be reached, a Redis scan that fails
// fails the listing rather than list the in-process entries as all.
#include <gtest/gtest.h>

#include "client/commands/items/list_items.h"
#include "client/commands/items/redis_cache_command_test.h"
#include "infra/redis_utils/testing/scan_server.h"

namespace morvelin::cache {
namespace {

using namespace testing;

class ListItemsRedisTest : public RedisCacheCommandTest<client::testing::FakeClient> {
 protected:
  // A server whose cursor never comes back to "0"; it outlives the cache
  // the front-end holds until the test's end.
  redis_testing::ScanServer endless{{.dbsize = 1000, .namesPerRound = 1}};
};

TEST_F(ListItemsRedisTest, AFailedScanFailsTheOfflineListing) {
  auto offline = std::make_shared<std::atomic<bool>>(false);
  auto c = NewRedisCache({.hasConnectivity = offline}, endless.Address());
  ASSERT_TRUE(c->IsRedisAvailable().value_or(false));
  SetActiveCache(c);
  auto r = Run({"list-items"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            "failed to get keys from redis cache, Error: redis scan: the listing did not end after 112 rounds, more "
            "than 1000 keys need at 500 a round");
  EXPECT_EQ(r.out, "");
  c->Close();
}

}  // namespace
}  // namespace morvelin::cache
