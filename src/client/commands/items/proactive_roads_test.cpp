// The gateway-only roads of the item commands: the gateway's proactive cache
// on a real redis-server behind the front-end, filtered by the caller's
// access rules, with the platform reachable or not.
#include "client/commands/common/proactive_roads.h"

#include <gtest/gtest.h>

#include "client/cache/cache_sync.h"
#include "client/commands/items/describe_item.h"
#include "client/commands/items/get_secret_value.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/commands/common/proactive_cache_test_support.h"
#include "client/commands/items/list_items.h"
#include "gateway/requests/proactive_cache.h"
#include "gateway/requests/test_support.h"
#include "gateway/requests/trevanic_gateway_cache.h"
#include "infra/cache/cache_test_support.h"
#include "infra/types/reverse_rbac.h"
#include "infra/types/secret_values.h"

namespace morvelin::commands {
namespace {

using cache::testing::LogCapture;
using cache::testing::RedisEnv;

// Secrets of the platform: "/a/b" (version 3, item 77), "/locked" (lock on
// read); every other name is not found.
class Platform : public client::testing::FakeClient {
 public:
  // Tells a value served from the cache from one fetched: a cache hit leaves the count as it was.
  // It is atomic so that a refresh running beside the command can count too.
  std::atomic<int> calls{0};
  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) override {
    ++calls;
    types::GetSecretValueOutput out;
    // "/open/s" answers "open" as item 78, at the same version 3 as "/a/b".
    if (in.Name == "/a/b" || in.Name == "/open/s") {
      out.Value = in.Name == "/a/b" ? "s3cret" : "open";
      out.Version = 3;
      out.ItemID = in.Name == "/a/b" ? 77 : 78;
      return out;
    }
    if (in.Name == "/locked") {
      out.Value = "never-kept";
      out.Version = 1;
      out.ItemID = 9;
      out.LockOnRead = true;
      return out;
    }
    // This failure is what makes the gateway drop its cached copy in the eviction test.
    return Fail("item not found");
  }
};

// Handed to the fixture as a template argument, so its registry gets just the three read commands
// used here.
void RegisterReads(client::Registry& r) {
  RegisterGetSecretValue(r);
  RegisterDescribeItem(r);
  RegisterListItems(r);
}

// Puts a gateway cache behind the item command fixture. Tests seed it with Put, switch the
// platform's reachability through online, run commands with RunAll, and then look at the output,
// the platform's call count or the cache itself.
class ProactiveRoadsTest : public testing::ItemCommandTest<Platform, RegisterReads> {
 protected:
  void SetUp() override {
    // The base fixture comes up before the gateway, and TearDown takes them down in the reverse
    // order.
    ItemCommandTest::SetUp();
    gateway_.emplace();
    // Shares the gateway's own flag, so storing false here in a test cuts the gateway off from the
    // platform at once.
    online = gateway_->online;
    trevanic = gateway_->trevanic;
  }
  void TearDown() override {
    gateway_.reset();
    ItemCommandTest::TearDown();
  }
  // A value the gateway holds for name.
  void Put(const std::string& name, const std::string& value, int32_t version, const std::string& itemId,
           const std::string& displayId = "") {
    // The record carries only the value and version; the item id and display id travel in the
    // metadata. Saving goes through the gateway's own function, so the entry has the layout that
    // the commands look up.
    types::GetSecretValueOutput rec;
    rec.Value = value;
    rec.Version = version;
    cache::RedisCacheMetadataInput md;
    md.ItemName = name;
    md.ItemID = itemId;
    md.DisplayId = displayId;
    gateway::requests::SaveSecretValueWithMetadata(name, Any::Of(rec), md);
  }
  bool Cached(const std::string& name) { return gateway_->Holds(name); }
  // Runs a command and lets the refresh it started finish.
  client::testing::RunOutcome RunAll(const std::vector<std::string>& args) {
    auto r = Run(args);
    // Without this wait, a check of the call count or the cached value could run before the
    // background refresh has finished.
    client::cache::ResetCacheSyncForTesting();
    return r;
  }

  std::optional<testing::ProactiveGatewayCache> gateway_;
  std::shared_ptr<std::atomic<bool>> online;
  std::shared_ptr<cache::TrevanicCache> trevanic;
};

TEST_F(ProactiveRoadsTest, ValuesFetchedOnceAreServedOfflineAtTheirVersion) {
  // The cache starts empty, so this run has to reach the platform, which makes the first and only
  // call of the test.
  auto r = RunAll({"get-secret-value", "--name", "/a/b"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "s3cret\n");
  EXPECT_EQ(platform->calls.load(), 1);
  // Kept on the item's own value key, with its version and item id.
  EXPECT_EQ(gateway::requests::CachedSecretVersion("/a/b"), (std::pair<int32_t, bool>{3, true}));
  // The name is asked for without its leading slash and still finds the entry saved as "/a/b".
  EXPECT_EQ(gateway::requests::CachedSecretItemID("a/b"), (std::pair<int64_t, bool>{77, true}));

  online->store(false);
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"get-secret-value", "--name", "/a/b"}, "s3cret\n", ""},
      {{"get-secret-value", "--name", "a/b"}, "s3cret\n", ""},
      {{"get-secret-value", "--name", "/a/b", "--version", "3"}, "s3cret\n", ""},
      {{"get-secret-value", "--name", "/a/b", "--version", "2"},
       "",
       "secret(s) /a/b at version 2 are not available offline: no matching cached version and SaaS connectivity "
       "check failed"},
  };
  // Version 3 is the cached one, so naming it is served like naming none; version 2 does not match
  // and fails, since the platform can't be asked for it.
  for (const auto& c : cases) {
    r = RunAll(c.args);
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err ? r.err->Message() : "", c.err) << c.args.back();
  }
  EXPECT_EQ(platform->calls.load(), 1);
}

TEST_F(ProactiveRoadsTest, CallersRulesDecideWhatIsServed) {
  // The value is in the cache, yet the caller gets the same message as for a value that is not
  // cached. The message prints version 0 because no version was given.
  Put("/hidden/x", "h", 1, "5");
  online->store(false);
  auto r = RunAll({"get-secret-value", "--name", "/hidden/x"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            "secret(s) /hidden/x at version 0 are not available offline: no matching cached version and SaaS "
            "connectivity check failed");
}

TEST_F(ProactiveRoadsTest, LockOnReadSecretsAreNeverServed) {
  auto r = RunAll({"get-secret-value", "--name", "/locked"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "never-kept\n");
  // Only the mark and the version are kept, never the value.
  EXPECT_FALSE(Cached("/locked"));

  // Online it is fetched again; offline it is refused.
  r = RunAll({"get-secret-value", "--name", "/locked"});
  EXPECT_EQ(r.out, "never-kept\n");
  // Two online runs make two calls: the second could not be answered from the cache.
  EXPECT_EQ(platform->calls.load(), 2);
  online->store(false);
  r = RunAll({"get-secret-value", "--name", "/locked"});
  // The kept mark lets the offline run give the lock as the reason, in place of the general
  // message about a missing cached version.
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "secret is configured with lock-on-read and cannot be retrieved from cache");
}

TEST_F(ProactiveRoadsTest, ServedAndFetchedNamesAreAnsweredTogether) {
  // The cached text differs from the platform's "open", so the output shows which source answered.
  Put("/open/s", "cached-open", 3, "78");
  auto r = RunAll({"get-secret-value", "--name", "/open/s", "--name", "/a/b"});
  ASSERT_FALSE(r.err) << r.err->Message();
  // "/open/s" comes from the cache and "/a/b" from the platform. They are printed in name order,
  // though the arguments gave "/open/s" first.
  EXPECT_EQ(r.out, "{\n\"/a/b\": \"s3cret\",\n\"/open/s\": \"cached-open\"\n}\n");
}

TEST_F(ProactiveRoadsTest, SecretsThePlatformNoLongerHasAreEvicted) {
  Put("/gone", "old", 1, "4");
  ASSERT_TRUE(Cached("/gone"));
  // The flag forces the question to the platform; a plain read could be answered with the cached
  // "old" and would never learn that the item is gone.
  auto r = RunAll({"get-secret-value", "--name", "/gone", "--ignore-cache", "true"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to get the value of the requested secrets: item not found");
  EXPECT_FALSE(Cached("/gone"));
}

TEST_F(ProactiveRoadsTest, RefreshReportsWhatTheAdministratorMayReadAndRefetchesTheRest) {
  // Both cached values differ from what the platform returns, so a refetch can be seen in the
  // cache afterwards.
  Put("/a/b", "old", 3, "77");
  Put("/open/s", "old-open", 3, "78");
  SetGatewayAdminReadableSet([](const std::vector<std::string>& names) {
    std::map<std::string, bool> m;
    // Marks "/a/b" as readable by the administrator and "/open/s" as not, which sends the first to
    // the hit report and the second to a refetch.
    for (const auto& n : names) m[n] = n == "/a/b";
    return m;
  });

  {
    // The inner scope ends this capture before the second one starts, so the two halves don't see
    // each other's log lines.
    LogCapture logs;
    auto r = RunAll({"get-secret-value", "--name", "/a/b", "--name", "/open/s"});
    ASSERT_FALSE(r.err) << r.err->Message();
    // The caller gets the old values at once; the refresh changes only what later reads will see.
    EXPECT_EQ(r.out, "{\n\"/a/b\": \"old\",\n\"/open/s\": \"old-open\"\n}\n");
    EXPECT_TRUE(logs->Has("skipping static secret cache hit report: gateway JWT is empty"));
    // Only "/open/s" was refetched, and its fresh value kept.
    EXPECT_EQ(platform->calls.load(), 1);
    // Reads the entry straight from the cache under its "VALUE:" key, because another command run
    // would start a refresh of its own.
    auto kept = trevanic->GetObjectFromRedisWithContext(http_ex::CancelContext::Background(), "VALUE:/open/s");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->As<types::GetSecretValueOutput>()->Value, "open");
  }

  // With a gateway JWT the hit is reported through the platform client; the
  // test's client cannot report, which is logged.
  SetGatewayJWTProvider([] { return std::string("  gw-jwt \n"); });
  // The spaces and the newline around the token are trimmed before use.
  EXPECT_EQ(gatewayJWTForCacheHitReport(), "gw-jwt");
  LogCapture logs;
  auto r = RunAll({"get-secret-value", "--name", "/a/b"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_TRUE(logs->Has("failed to report static secret cache hit for /a/b: invalid client implementation"));
  // The count is still 1 from the first half: a hit on a name the administrator may read is
  // reported, not refetched.
  EXPECT_EQ(platform->calls.load(), 1);
}

TEST_F(ProactiveRoadsTest, NinePendingReportsRunEightAtATime) {
  SetGatewayJWTProvider([] { return std::string("gw-jwt"); });
  LogCapture logs;
  std::vector<std::string> names;
  // Builds "/n0" to "/n8", one name more than can run together, so the last report has to wait for
  // a free place.
  for (int i = 0; i < 9; ++i) names.push_back("/n" + std::to_string(i));
  // Only "/n0" has a served version in the map; the other eight names must be handled without an
  // entry.
  reportProactiveCacheHits(platform.get(), names, 0, servedVersionsMap{{"/n0", 4}});
  // Each report ran and ended before the call returned.
  int warned = 0;
  // The comparison adds 1 for a matching line and 0 otherwise. Each report fails on the test's
  // client, so nine warnings prove that nine reports ran.
  for (const auto& l : logs->Lines()) warned += l.find("failed to report static secret cache hit for /n") != std::string::npos;
  EXPECT_EQ(warned, 9);
}

TEST_F(ProactiveRoadsTest, DescribeOfflineFindsItemsByIdOrDisplayId) {
  // The entry is saved with both ids, so each way of asking leads to the same item. Id 78 was
  // never put in the cache, and its lookup must fail.
  Put("/a/b", "s3cret", 3, "77", "disp-77");
  online->store(false);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"describe-item", "--item-id", "77"}, ""},
      {{"describe-item", "--display-id", "disp-77"}, ""},
      {{"describe-item", "--name", "/a/b"}, ""},
      {{"describe-item", "--item-id", "78"}, "Not found in cache"},
  };
  for (const auto& c : cases) {
    auto r = RunAll(c.args);
    EXPECT_EQ(r.err ? r.err->Message() : "", c.err) << c.args.back();
    // A failed lookup has no item to inspect, so the checks on the output are skipped for it.
    if (!c.err.empty()) continue;
    EXPECT_NE(r.out.find("\"item_name\": \"/a/b\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"item_type\": \"STATIC_SECRET\""), std::string::npos) << r.out;
    // The id was saved as the text "77" and is printed as a JSON number.
    EXPECT_NE(r.out.find("\"item_id\": 77"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"display_id\": \"disp-77\""), std::string::npos) << r.out;
  }
}

TEST_F(ProactiveRoadsTest, ListOfflineShowsWhatTheCallerMayList) {
  Put("/a/b", "1", 1, "77");
  Put("/a/c", "2", 1, "79");
  Put("/open/s", "3", 1, "78");
  Put("/hidden/x", "4", 1, "5");
  online->store(false);
  // Collects the known names that occur in the output, in the order of the fixed list below, so
  // the comparison does not depend on the order of the listing. "/hidden/x" is among them so that
  // a leak would show.
  auto names = [](const std::string& out) {
    std::vector<std::string> found;
    for (const char* n : {"/a/b", "/a/c", "/open/s", "/hidden/x"}) {
      if (out.find(std::string("\"item_name\": \"") + n + "\"") != std::string::npos) found.push_back(n);
    }
    return found;
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;
  } cases[] = {
      {{"list-items"}, {"/a/b", "/a/c", "/open/s"}},
      {{"list-items", "--path", "a"}, {"/a/b", "/a/c"}},
      {{"list-items", "--filter", "/open"}, {"/open/s"}},
      {{"list-items", "--filter", "c"}, {"/a/c"}},
      {{"list-items", "--type", "classic-key"}, {}},
      {{"list-items", "--type", "static-secret", "--path", "/open"}, {"/open/s"}},
  };
  // The path "a" works without its leading slash, and the filter "c" matches inside "/a/c". The
  // classic-key case is empty because the cached entries are all static secrets.
  for (const auto& c : cases) {
    auto r = RunAll(c.args);
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(names(r.out), c.want) << c.args.back() << "\n" << r.out;
  }

  // The index of an offline list is kept; an online list drops it.
  Put("/open/t", "5", 1, "80");
  // "/open/t" is already in the cache but not yet in the kept index, so the offline list still
  // misses it.
  EXPECT_EQ(RunAll({"list-items"}).out.find("/open/t"), std::string::npos);
  // Going online for one list drops the index; the next offline list has to build it again and
  // then finds "/open/t".
  online->store(true);
  (void)RunAll({"list-items"});
  online->store(false);
  EXPECT_NE(RunAll({"list-items"}).out.find("/open/t"), std::string::npos);
}

}  // namespace
}  // namespace morvelin::commands
