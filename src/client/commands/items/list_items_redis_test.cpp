// The list-items command's cache road with the gateway cache behind the
// front-end: while the platform cannot be reached, a Redis scan that fails,
// or a Redis server that went away, fails the listing rather than list the
// in-process entries as all.
#include <gtest/gtest.h>

#include "client/commands/items/list_items.h"
#include "client/commands/items/redis_cache_command_test.h"
#include "gateway/requests/proactive_cache.h"
#include "gateway/requests/test_support.h"
#include "gateway/requests/trevanic_gateway_cache.h"
#include "infra/redis_utils/testing/scan_server.h"
#include "infra/types/secret_values.h"

namespace morvelin::cache {
namespace {

using namespace testing;

class ListItemsRedisTest : public RedisCacheCommandTest<client::testing::FakeClient> {
 protected:
  // A server whose cursor never comes back to "0"; it outlives the cache
  // the front-end holds until the test's end.
  redis_testing::ScanServer endless{{.dbsize = 1000, .namesPerRound = 1}};

  // The proactive cache over `c`, with its listing kept for 30 minutes, for
  // the life of the object.
  struct ProactiveCache {
    explicit ProactiveCache(const std::shared_ptr<TrevanicCache>& c) {
      gateway::requests::SetNewProActiveCache(true, gateway::requests::NewTrevanicGatewayCache(c));
      commands::configureListItemOfflineCache(Minutes(30));
    }
    ~ProactiveCache() {
      gateway::requests::SetNewProActiveCache(false, nullptr);
      commands::configureListItemOfflineCache(Minutes(30));
    }
  };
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

// The same with the new proactive cache on: the listing of its index (all
// paths, and one path) hands the scan's failure on instead of the
// in-process entries, and keeps no index: the next listing scans again.
TEST_F(ListItemsRedisTest, AFailedScanFailsTheProactiveCachesListingAndKeepsNoIndex) {
  auto offline = std::make_shared<std::atomic<bool>>(false);
  auto c = NewRedisCache({.hasConnectivity = offline}, endless.Address());
  ASSERT_TRUE(c->IsRedisAvailable().value_or(false));
  types::GetSecretValueOutput held;
  held.Value = "v";
  held.ItemID = 7;
  c->SetLocalOnly("VALUE:/a/b", Any::Of(held));
  SetActiveCache(c);
  const ProactiveCache proactive(c);

  const std::string failed =
      "failed to get metadata from redis cache, Error: redis scan: the listing did not end after 112 rounds, more "
      "than 1000 keys need at 500 a round";
  const std::vector<std::string> runs[] = {{"list-items"}, {"list-items"}, {"list-items", "--path", "/a"}};
  int scans = 0;
  for (const auto& args : runs) {
    auto r = Run(args);
    ASSERT_TRUE(r.err) << r.out;
    EXPECT_EQ(r.err->Message(), failed) << args.back();
    EXPECT_EQ(r.out, "");
    scans += 112;
    EXPECT_EQ(endless.Scans(), scans) << args.back();
  }
  c->Close();
}

// The proactive cache's listing when its Redis server goes away mid-way:
// once the connection is known lost, list-items fails with that loss (twice:
// no index is kept of the in-process entries alone), and once the server is
// back the listing holds what both layers hold.
TEST_F(ListItemsRedisTest, ALostConnectionFailsTheProactiveCachesListingAndKeepsNoIndex) {
  redis_testing::RedisServer own(RedisEnv::Get().Dir(), {.password = kPass});
  ASSERT_TRUE(own.Start());
  auto offline = std::make_shared<std::atomic<bool>>(false);
  auto c = NewRedisCache({.hasConnectivity = offline}, own.Address());
  ASSERT_TRUE(c->IsRedisAvailable().value_or(false));
  platform->accessId = "p-1";
  c->SetLocalOnly("RBAC:___MATRIX___", Any::Of(gateway::requests::testing::ReadersMatrix("/denied/*", {"p-1"})));
  types::GetSecretValueOutput held;
  held.Value = "v";
  c->SetLocalOnly("VALUE:/a/own", Any::Of(held));
  SetActiveCache(c);
  const ProactiveCache proactive(c);

  own.Stop();
  ASSERT_TRUE(WaitForRedisConnectivity(*c, false));
  for (int run = 0; run < 2; ++run) {
    auto r = Run({"list-items"});
    ASSERT_TRUE(r.err) << r.out;
    EXPECT_EQ(r.err->Message(), "failed to get metadata from redis cache, Error: redis connectivity is not available");
    EXPECT_EQ(r.out, "");
  }

  ASSERT_TRUE(own.Start());
  ASSERT_TRUE(WaitForRedisConnectivity(*c, true));
  CacheOptions withMetadata;
  withMetadata.Metadata.emplace().ItemName = "/a/shared";
  ASSERT_TRUE(c->SetToRedisOnly("VALUE:/a/shared", Any::Of(held), &withMetadata));
  auto r = Run({"list-items"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_NE(r.out.find(R"("item_name": "/a/own")"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("item_name": "/a/shared")"), std::string::npos) << r.out;
  c->Close();
}

}  // namespace
}  // namespace morvelin::cache
