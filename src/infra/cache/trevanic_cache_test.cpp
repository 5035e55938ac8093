/*
 * Drives the cache through its public methods and checks what callers see: values, error texts,
 * log lines and keys left in Redis. Two cache objects on one server stand for two gateways, so a
 * write or invalidation through one can be watched through the other. Most tests with Redis use
 * one shared server that is flushed before each test, while tests that stop or pause Redis start
 * their own. Metadata tests count calls of a fetch function to tell a cached answer from a fetched
 * one. The environment variables and the RBAC gate are process-wide, so the fixture resets them
 * after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "infra/cache/cache_test_support.h"
#include "infra/cache/item_metadata_cache.h"
#include "infra/cache/redis_setup.h"
#include "infra/http_ex/context.h"
#include "infra/redis_utils/testing/scan_server.h"
#include "infra/types/secret_values.h"

namespace morvelin::cache {
namespace {

using namespace testing;

// The server belongs to the test environment and not to one test, so its keys and its state carry
// over from test to test unless they are cleared.
redis_testing::RedisServer& server() { return RedisEnv::Get().Server(); }

class TrevanicCacheTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so a server that did not start is
  // reported once instead of as a row of odd cache failures.
  void SetUp() override {
    ASSERT_GT(server().Pid(), 0);
    // Tests reuse short keys such as "k" and "ab", and generation keys stay in Redis after an
    // invalidation. Without the flush the result would depend on test order.
    server().Cli({"FLUSHALL"});
  }
  void TearDown() override {
    ClearRedisEnv();
    // allowAll installs a gate for the whole process. Left in place, it would make metadata
    // requests eligible for caching in later tests that never asked for it.
    SetItemMetadataRBACGate(nullptr);
  }
};

// Reads in binary mode so the encrypted cache file comes back byte for byte. A file that cannot be
// opened yields an empty string, not an error.
std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The interval runs on a clock the test moves by hand.
TEST_F(TrevanicCacheTest, StaleInProcessCopyIsReReadAfterTheRecheckInterval) {
  // The clock function holds the time point by shared pointer and both caches copy that function,
  // so moving this one value moves time for a and b together.
  auto now = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>(std::chrono::steady_clock::now());
  auto clock = [now] { return now->load(); };
  auto a = NewRedisCache({.lastModifiedRecheckInterval = Milliseconds(300), .recheckClock = clock});
  auto b = NewRedisCache({.lastModifiedRecheckInterval = Milliseconds(300), .recheckClock = clock});
  // b has no copy of "k" yet, so its first Get below must go to Redis. That read also starts b's
  // recheck interval.
  ASSERT_TRUE(a->Set("k", Any::Of(std::string("one"))));
  EXPECT_EQ(*b->Get("k")->As<std::string>(), "one");  // b now holds it in process
  // A later write (its modification time a millisecond on).
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(a->Set("k", Any::Of(std::string("two"))));
  *now = now->load() + std::chrono::milliseconds(299);
  EXPECT_EQ(*b->Get("k")->As<std::string>(), "one");  // checked 299 ms ago
  *now = now->load() + std::chrono::milliseconds(1);
  // 299 + 1 = 300 ms since the last check, so the recheck is due at exactly the interval and not
  // only after it. b then finds the newer time in Redis and replaces its copy.
  EXPECT_EQ(*b->Get("k")->As<std::string>(), "two");
  // The refresh must also take over Redis's modification time. If b kept the old one, its copy
  // would still look stale at the next recheck.
  EXPECT_EQ(b->GetLocalLastModified("k"), *a->GetRedisLastModified("k"));
  a->Close();
  b->Close();
}

// Leadership is one Redis key with a TTL that the holder keeps refreshing. The test follows it
// through four stages: a holds it, b times out waiting, a loses it when its refreshes fail, and b
// takes it over.
TEST_F(TrevanicCacheTest, ExactlyOneInstanceLeadsAndLosesTheLeaseWhenRedisStopsAnswering) {
  // Pausing the shared server would stall whatever else uses it, so this test runs its own.
  redis_testing::RedisServer own(RedisEnv::Get().Dir(), {.password = kPass});
  ASSERT_TRUE(own.Start());
  auto make = [&] {
    return NewRedisCache({.preferClusterCache = true, .proactiveCacheLeadershipLockTTL = Seconds(2)}, own.Address());
  };
  auto a = make();
  auto b = make();
  std::stop_source stopB;
  std::shared_ptr<ProactiveCacheLeadershipLease> leaseA, leaseB;
  // The lease is taken on a thread that has ended before the lease is used, so its refreshing must
  // not depend on the thread that acquired it. The join also makes the write to leaseA visible
  // here.
  std::jthread ta([&] { leaseA = *a->WaitAcquireProactiveCacheLeadership(Ctx::Background(), "a"); });
  ta.join();
  ASSERT_TRUE(leaseA && leaseA->lock());
  // The lock's value ends in the instance id, which lets the test read from Redis who leads.
  EXPECT_TRUE(own.Cli({"GET", "lock-proactive-cache-leader"}).ends_with("-UUID-a"));
  // b gives up after 1.5 s while a keeps refreshing a key with a TTL of 2 s. The wait therefore
  // ends with the error of b's own context and not with a lease.
  auto waitB = b->WaitAcquireProactiveCacheLeadership(Ctx::Background().WithTimeout(Milliseconds(1500)), "b");
  ASSERT_FALSE(waitB);
  EXPECT_EQ(waitB.error().Message(), "context deadline exceeded");

  // Capturing starts before the pause so that the first failed refresh is already recorded.
  LogCapture logs;
  own.Pause();
  // Nobody calls Release here: the lease ends itself once refreshing has failed too often. The 20
  // s only bound the wait, which returns as soon as the lease is done.
  EXPECT_TRUE(leaseA->WaitDone(Seconds(20)));
  own.Resume();
  EXPECT_TRUE(logs->Has("ERROR: proactive cache - failed to refresh lock: "));
  EXPECT_TRUE(logs->Has("ERROR: proactive cache - failed to refresh lock too many times: "));
  leaseA->Release();  // a second release does nothing more

  // The key lapses; b takes over at its next attempt.
  auto lb = b->WaitAcquireProactiveCacheLeadership(Ctx::Background().WithTimeout(Seconds(10)), "b");
  ASSERT_TRUE(lb) << lb.error().Message();
  EXPECT_TRUE(own.Cli({"GET", "lock-proactive-cache-leader"}).ends_with("-UUID-b"));
  (*lb)->Release();
  // Release removes the key at once. If it only stopped refreshing, the key would still exist for
  // up to the 2 s TTL and the next leader would have to wait for it.
  EXPECT_EQ(own.Cli({"EXISTS", "lock-proactive-cache-leader"}), "0");
  a->Close();
  b->Close();
}

// A cache that prefers the cluster but has no Redis layer has nobody to compete with, so it gets a
// lease at once instead of an error or an endless wait.
TEST_F(TrevanicCacheTest, WithoutRedisTheLeaseComesAtOnce) {
  auto c = NewTrevanicCache({.preferClusterCache = true});
  auto lease = c->WaitAcquireProactiveCacheLeadership(Ctx::Background(), "solo");
  ASSERT_TRUE(lease);
  // The lease is valid but carries no lock, so code that uses lock() has to allow for null. Such a
  // lease ends through Release like any other.
  EXPECT_FALSE((*lease)->lock());
  EXPECT_FALSE((*lease)->Done());
  (*lease)->Release();
  (*lease)->Release();
  EXPECT_TRUE((*lease)->Done());
}

// Item has no value in a fresh output, so it is given one before the name is written through it.
types::DescribeItemOutput describeOf(const std::string& name) {
  types::DescribeItemOutput out;
  out.Item = types::Item{};
  out.Item->ItemName = name;
  return out;
}

// Builds an eligible request whose fetch counts its calls. The counter is held by reference and
// must outlive the request and its copies; the name is captured by value.
ItemMetadataRequest describeRequest(const std::string& name, std::atomic<int>& fetches) {
  ItemMetadataRequest req;
  req.Family = "DESCRIBE";
  req.CallerKey = "caller-1";
  req.Caller.AccessID = "p-123";
  req.Shape.Name = name;
  req.Fetch = [&fetches, name]() -> Result<types::DescribeItemOutput> {
    ++fetches;
    return describeOf(name);
  };
  return req;
}

// Allows every caller every item. Some gate has to be installed for caching to happen at all: with
// none set, each request goes to its fetch, as the end of the generation test shows.
void allowAll() {
  SetItemMetadataRBACGate([](const std::string&, const auto&, const std::string&) { return std::pair{true, true}; });
}

// The fetch count tells the story: 1 after a's miss, still 1 after b's hit, 2 after the
// invalidation, 3 with IgnoreCache set, 4 with the gate removed.
TEST_F(TrevanicCacheTest, ItemMetadataGenerationBumpedOnOneIsSeenByTheOther) {
  allowAll();
  auto a = NewRedisCache({.enableItemMetadataCache = true});
  auto b = NewRedisCache({.enableItemMetadataCache = true});
  std::atomic<int> fetches{0};
  auto req = describeRequest("/folder/item", fetches);
  ASSERT_TRUE(a->GetItemMetadata(Ctx::Background(), req));
  EXPECT_EQ(fetches.load(), 1);
  auto hit = b->GetItemMetadata(Ctx::Background(), req);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Item->ItemName, "/folder/item");
  EXPECT_EQ(fetches.load(), 1);  // served from Redis
  // The name is given without its leading slash, yet the generation key below has it. Both
  // spellings must lead to one key, or the invalidation would miss the entry cached for
  // "/folder/item".
  a->InvalidateItemMetadata({"folder/item"});
  EXPECT_FALSE(server().Cli({"GET", "ITEMMETA:GEN:/folder/item"}).empty());
  // The bump went through a only. b notices because the generation lives in Redis, and an entry
  // stored under the earlier generation no longer answers.
  ASSERT_TRUE(b->GetItemMetadata(Ctx::Background(), req));
  EXPECT_EQ(fetches.load(), 2);
  // Not eligible: every request fetches.
  auto ignore = req;
  ignore.Shape.IgnoreCache = true;
  ASSERT_TRUE(b->GetItemMetadata(Ctx::Background(), ignore));
  EXPECT_EQ(fetches.load(), 3);
  SetItemMetadataRBACGate(nullptr);
  // b fetched and cached this very request two steps earlier, so a fourth fetch means that the
  // missing gate bypasses a usable entry.
  ASSERT_TRUE(b->GetItemMetadata(Ctx::Background(), req));
  EXPECT_EQ(fetches.load(), 4);
  a->Close();
  b->Close();
}

TEST_F(TrevanicCacheTest, WithRedisStoppedInvalidationFencesLocally) {
  allowAll();
  redis_testing::RedisServer own(RedisEnv::Get().Dir(), {.password = kPass});
  ASSERT_TRUE(own.Start());
  auto c = NewRedisCache({.enableItemMetadataCache = true}, own.Address());
  own.Stop();
  // The cache learns of the stopped server with a delay. Without this wait the invalidation could
  // still try the dead connection and fail with another error than the one expected below.
  ASSERT_TRUE(WaitForRedisConnectivity(*c, false));
  LogCapture logs;
  c->InvalidateItemMetadata({"gone/away"});
  EXPECT_TRUE(logs->Has("WARN: failed to invalidate item metadata cache for /gone/away in Redis, only this Gateway is "
                        "invalidated: redis connectivity is not available"));
  std::atomic<int> fetches{0};
  auto req = describeRequest("/gone/away", fetches);
  ASSERT_TRUE(c->GetItemMetadata(Ctx::Background(), req));
  ASSERT_TRUE(c->GetItemMetadata(Ctx::Background(), req));
  EXPECT_EQ(fetches.load(), 2);  // no waiting, no caching while Redis is away
  c->Close();
}

// One miss fills the entry and nine hits follow. Each report blocks on the gate, so eight of them
// fill the pool and the ninth, 9 - 8 = 1, is dropped with a warning while its caller still gets an
// answer.
TEST_F(TrevanicCacheTest, InProcessModeFencesAndAHitReportBeyondEightIsDropped) {
  allowAll();
  auto c = NewTrevanicCache({.enableItemMetadataCache = true});
  std::atomic<int> fetches{0};
  auto req = describeRequest("/x", fetches);
  std::mutex gateMu;
  std::condition_variable gateCv;
  bool open = false;
  std::atomic<int> reports{0};
  // The report runs on another thread and uses the test's locals by reference, so those locals
  // must stay alive until all reports have finished.
  req.Report = [&](const types::DescribeItemOutput&) -> Result<void> {
    ++reports;
    std::unique_lock l(gateMu);
    gateCv.wait(l, [&] { return open; });
    return {};
  };
  ASSERT_TRUE(c->GetItemMetadata(Ctx::Background(), req));
  LogCapture logs;
  // These calls return although no report can finish yet, so a hit does not wait for its report.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(c->GetItemMetadata(Ctx::Background(), req));
  EXPECT_EQ(fetches.load(), 1);
  EXPECT_TRUE(logs->Has("WARN: dropping item metadata cache hit report: report pool is full"));
  {
    // The flag changes under the mutex. Otherwise a report that has just seen it false, but is not
    // yet asleep, could miss the notification and wait forever.
    std::lock_guard l(gateMu);
    open = true;
  }
  gateCv.notify_all();
  // A report that was accepted but has not yet run is not in the counter, so the count is final
  // only after this wait.
  WaitItemMetadataHitReportsForTest();
  EXPECT_EQ(reports.load(), 8);
  c->InvalidateItemMetadata({"x"});
  ASSERT_TRUE(c->GetItemMetadata(Ctx::Background(), req));
  EXPECT_EQ(fetches.load(), 2);
  c->Close();
}

// Goes through the free functions that the commands use, which find the cache by the active-cache
// pointer. They must also work with no active cache, by calling the fetch directly.
TEST_F(TrevanicCacheTest, FrontEndEntryPointsReachTheItemMetadataCache) {
  allowAll();
  auto c = NewTrevanicCache({.enableItemMetadataCache = true});
  SetActiveCache(c);
  EXPECT_TRUE(ItemMetadataCacheEnabled());
  std::atomic<int> fetches{0};
  ItemMetadataFetch fetch = [&]() -> Result<types::DescribeItemOutput> {
    ++fetches;
    return describeOf("/fe");
  };
  ItemMetadataCallerFunc caller =
      []() -> Result<std::pair<std::string, ItemMetadataCaller>> {
    return std::pair{std::string("caller"), ItemMetadataCaller{"p-1", {}}};
  };
  std::atomic<int> reported{0};
  // Counts only a report that received both the expected token and the cached item, so a report
  // with wrong arguments shows up as a missing count.
  ItemMetadataCacheHitReporter reporter = [&](const types::DescribeItemOutput& out,
                                                             const std::string& jwt) -> Result<void> {
    if (jwt == "jwt" && out.Item && out.Item->ItemName == "/fe") ++reported;
    return {};
  };
  types::DescribeItemInput shape;
  shape.Name = "/fe";
  LogCapture logs;
  // The first round misses and fetches. The second is a hit, but its token is a single space,
  // which counts as empty, so the report is skipped with a warning and the answer is still given.
  for (int i = 0; i < 2; ++i) {
    auto r = DescribeItemMetadataWithCache("DESCRIBE", fetch, caller, [] { return std::string(" "); },
                                                          reporter, shape);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Item->ItemName, "/fe");
  }
  EXPECT_EQ(fetches.load(), 1);
  WaitItemMetadataHitReportsForTest();  // the report runs beside the answer
  EXPECT_TRUE(logs->Has("WARN: skipping item metadata cache hit report: gateway JWT is empty"));
  ASSERT_TRUE(DescribeItemMetadataWithCache("DESCRIBE", fetch, caller, [] { return std::string("jwt"); },
                                                           reporter, shape));
  WaitItemMetadataHitReportsForTest();
  EXPECT_EQ(reported.load(), 1);
  InvalidateItemMetadata({"fe"});
  ASSERT_TRUE(DescribeItemMetadataWithCache("DESCRIBE", fetch, caller, {}, reporter, shape));
  EXPECT_EQ(fetches.load(), 2);
  // A request without a fetch function is answered with an error, since on a miss there would be
  // nothing to call.
  auto none = GetItemMetadata(ItemMetadataRequest{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "item metadata fetch is not set");
  // The active cache is global and would otherwise stay in use for later tests. With it gone the
  // next call fetches, although c still holds an entry for the same request.
  SetActiveCache(nullptr);
  EXPECT_FALSE(ItemMetadataCacheEnabled());
  ASSERT_TRUE(DescribeItemMetadataWithCache("DESCRIBE", fetch, caller, {}, reporter, shape));
  EXPECT_EQ(fetches.load(), 3);
}

// While the account service is unreachable, Set stops storing once the cache holds 50000 entries,
// so an offline gateway does not grow without end. The connectivity flag is shared with the cache,
// and the test flips it directly.
TEST_F(TrevanicCacheTest, WritesAreDroppedAtFiftyThousandEntriesWhileOffline) {
  auto online = std::make_shared<std::atomic<bool>>(false);
  auto c = NewTrevanicCache({.hasConnectivity = online});
  // SetLocalOnly is not held to the offline limit, so it can fill the store up to it. The "local"
  // entry further down is stored past the limit in the same way.
  for (size_t i = 0; i < kMaxEntriesWhileOffline; ++i) c->SetLocalOnly("e" + std::to_string(i), Any::Of(std::string("v")));
  // A dropped write still reports success. A caller cannot tell from the result that the value was
  // not kept.
  EXPECT_TRUE(c->Set("new", Any::Of(std::string("v"))));
  EXPECT_FALSE(c->GetFromLocalCache("new"));
  // Overwriting a held key is dropped too, although it would not add an entry, so "e1" keeps its
  // old value.
  EXPECT_TRUE(c->Set("e1", Any::Of(std::string("changed"))));
  EXPECT_EQ(*c->GetFromLocalCache("e1")->As<std::string>(), "v");
  EXPECT_TRUE(c->Set(kRBACMatrixKey, Any::Of(std::string("m"))));  // the matrix store is separate
  c->SetLocalOnly("local", Any::Of(std::string("v")));
  EXPECT_TRUE(c->GetFromLocalCache("local"));
  online->store(true);
  // The number of entries has not gone down; only the flag has changed. The limit thus applies by
  // connectivity and not by size alone.
  EXPECT_TRUE(c->Set("new", Any::Of(std::string("v"))));
  EXPECT_TRUE(c->GetFromLocalCache("new"));
}

TEST_F(TrevanicCacheTest, HealthFallsAfterFiveServerErrors) {
  auto c = NewTrevanicCache({});
  EXPECT_TRUE(c->Health());
  for (int i = 0; i < 5; ++i) c->CountError(503);
  EXPECT_FALSE(c->Health());
  // One good status is enough to restore health after five server errors; the count does not have
  // to be worked off step by step.
  c->CountError(200);
  EXPECT_TRUE(c->Health());
  EXPECT_TRUE(NewTrevanicCache({.enableCache = false})->Health());
}

// "ab" exists in both layers with different values, and the in-process "1" wins over the "2" in
// Redis. "ac" is only in Redis and must still be listed.
TEST_F(TrevanicCacheTest, KeysMergeLayersAndListItemsFiltersByToken) {
  auto c = NewRedisCache();
  auto other = NewRedisCache();
  c->SetLocalOnly("ab", Any::Of(std::string("1")));
  ASSERT_TRUE(other->SetToRedisOnly("ab", Any::Of(std::string("2")), nullptr));
  ASSERT_TRUE(other->SetToRedisOnly("ac", Any::Of(std::string("3")), nullptr));
  // Item metadata shares the Redis store with cached objects but is internal, so even a listing of
  // every key leaves it out.
  ASSERT_TRUE(other->SetToRedisOnly("ITEMMETA:x", Any::Of(std::string("meta")), nullptr));
  auto keys = c->Keys("a");
  ASSERT_TRUE(keys) << keys.error().Message();
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ(*(*keys)["ab"].As<std::string>(), "1");
  EXPECT_EQ(*(*keys)["ac"].As<std::string>(), "3");
  auto all = c->Keys("");
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_FALSE(all->contains("ITEMMETA:x"));

  c->SetLocalOnly("get-secret-value,t-1,itemName=/a/b", Any::Of(std::string("s")));
  c->SetLocalOnly("get-rotated-secret-value,t-2,itemName=/c", Any::Of(std::string("s")));
  // The argument is itself a cache id: its token t-1 selects the entries to list, so the one
  // stored under t-2 stays out.
  auto listed = c->ListItems("--profile,t-1,itemName=/a/b,get-secret-value");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->starts_with(R"({"items":[{"item_name":"/a/b","item_id":0,)")) << *listed;
  // The stored value is a bare string, so the type can only come from the command name in the key.
  EXPECT_NE(listed->find(R"("item_type":"STATIC_SECRET")"), std::string::npos);
  EXPECT_EQ(listed->find("/c"), std::string::npos);
  EXPECT_EQ(getItemNameNameFromCacheId("--profile,t-1,itemName=/a/b,get-secret-value"), "/a/b");
  EXPECT_EQ(getTokenFromCacheId("--profile,t-1,itemName=/a/b,get-secret-value"), "t-1");
  c->Close();
  other->Close();
}

// A Redis layer whose scan fails part-way: the listing and the cache-id
// listing built on it fail with the scan's error instead of handing over
// the in-process entries as the whole cache. A layer that was never
// reached fails them alike: what it holds is not known.
TEST_F(TrevanicCacheTest, AFailedScanFailsTheListingsInsteadOfListingTheInProcessEntriesAlone) {
  redis_testing::ScanServer endless({.dbsize = 1000, .namesPerRound = 1});
  auto c = NewRedisCache({}, endless.Address());
  // The connection has to work first, so that the failures below come from the scan and not from a
  // missing connection.
  ASSERT_TRUE(c->IsRedisAvailable().value_or(false));
  c->SetLocalOnly("get-secret-value,t-1,itemName=/a/b", Any::Of(std::string("s")));
  const std::string want =
      "failed to get keys from redis cache, Error: redis scan: the listing did not end after 112 rounds, more than "
      "1000 keys need at 500 a round";
  auto keys = c->Keys("");
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().Message(), want);
  // ListItems passes on the error of Keys unchanged. The metadata listings below scan on their own
  // and put their own words in front.
  auto listed = c->ListItems("--profile,t-1,itemName=/a/b,get-secret-value");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().Message(), want);
  for (const std::string prefix : {"", "get-secret-value"}) {
    auto metadata = c->KeysWithMetadataPrefix(prefix);
    ASSERT_FALSE(metadata) << prefix;
    EXPECT_EQ(metadata.error().Message(),
              "failed to get metadata from redis cache, Error: redis scan: the listing did not end after 112 rounds, "
              "more than 1000 keys need at 500 a round")
        << prefix;
  }
  c->Close();

  // Nothing listens on a free port, so this Redis layer is switched on but has never been
  // connected.
  auto offline = NewRedisCache({}, "127.0.0.1:" + std::to_string(redis_testing::FreePort()));
  ASSERT_FALSE(offline->IsRedisAvailable());
  offline->SetLocalOnly("ab", Any::Of(std::string("1")));
  auto local = offline->Keys("");
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().Message(), "failed to get keys from redis cache, Error: redis connectivity is not available");
  offline->Close();
}

// A Redis layer that lists, then loses its server: once the connection is
// known lost, every listing fails with that loss rather than hand over the
// in-process entries as the whole cache; with the server back, they list
// both layers again. Keys (and the listing of cache ids built on it), and
// the metadata listings, of all keys and of a prefix.
TEST_F(TrevanicCacheTest, ALostConnectionFailsTheListingsInsteadOfListingTheInProcessEntriesAlone) {
  redis_testing::RedisServer own(RedisEnv::Get().Dir(), {.password = kPass});
  ASSERT_TRUE(own.Start());
  auto c = NewRedisCache({}, own.Address());
  ASSERT_TRUE(c->IsRedisAvailable().value_or(false));
  // One entry exists only in Redis and the other only in process, so a listing that names both
  // must have read both layers.
  types::GetSecretValueOutput shared;
  shared.Value = "in redis";
  shared.ItemID = 7;
  ASSERT_TRUE(c->SetToRedisOnly("get-secret-value,t-1,itemName=/a/shared", Any::Of(shared), nullptr));
  types::GetSecretValueOutput held;
  held.Value = "in process";
  c->SetLocalOnly("get-secret-value,t-1,itemName=/a/own", Any::Of(held));

  // Gathers the five listings into one map, so a single comparison covers them all and a mismatch
  // shows which listing differs.
  const auto listings = [&] {
    std::map<std::string, std::string> out;
    const auto keysOf = [](const auto& r) {
      if (!r) return "error: " + r.error().Message();
      std::string keys;
      // Maps iterate in key order, so the joined text is stable and ".../a/own" comes before
      // ".../a/shared".
      for (const auto& [k, _] : *r) keys += (keys.empty() ? "" : " ") + k;
      return keys;
    };
    out["Keys"] = keysOf(c->Keys(""));
    out["Keys of a prefix"] = keysOf(c->Keys("get-secret-value,t-1"));
    out["KeysWithMetadata"] = keysOf(c->KeysWithMetadata());
    out["KeysWithMetadataPrefix"] = keysOf(c->KeysWithMetadataPrefix("get-secret-value,t-1"));
    auto listed = c->ListItems("--profile,t-1,itemName=/a/own,get-secret-value");
    if (!listed) {
      out["ListItems"] = "error: " + listed.error().Message();
    } else {
      // The quotes make a name match only as a whole JSON string. The names found are joined
      // without a separator, and when neither is found the map gets no "ListItems" entry, which
      // also fails the comparison.
      for (const char* name : {"\"/a/own\"", "\"/a/shared\""}) {
        if (listed->find(name) != std::string::npos) out["ListItems"] += name;
      }
    }
    return out;
  };
  const std::string both = "get-secret-value,t-1,itemName=/a/own get-secret-value,t-1,itemName=/a/shared";
  const std::map<std::string, std::string> whole = {{"Keys", both},
                                                    {"Keys of a prefix", both},
                                                    {"KeysWithMetadata", both},
                                                    {"KeysWithMetadataPrefix", both},
                                                    {"ListItems", R"("/a/own""/a/shared")"}};
  EXPECT_EQ(listings(), whole);

  own.Stop();
  ASSERT_TRUE(WaitForRedisConnectivity(*c, false));
  const std::string keysLost = "error: failed to get keys from redis cache, Error: redis connectivity is not available";
  const std::string metadataLost =
      "error: failed to get metadata from redis cache, Error: redis connectivity is not available";
  const std::map<std::string, std::string> lost = {{"Keys", keysLost},
                                                   {"Keys of a prefix", keysLost},
                                                   {"KeysWithMetadata", metadataLost},
                                                   {"KeysWithMetadataPrefix", metadataLost},
                                                   {"ListItems", keysLost}};
  EXPECT_EQ(listings(), lost);

  // The server comes back on its port, empty (it keeps nothing on disk):
  // the listings hold the in-process entry and what the server holds now.
  ASSERT_TRUE(own.Start());
  // A running server is not enough: until the cache has noticed it, the listings would still fail
  // with the lost connection.
  ASSERT_TRUE(WaitForRedisConnectivity(*c, true));
  const std::string own1 = "get-secret-value,t-1,itemName=/a/own";
  const std::map<std::string, std::string> back = {{"Keys", own1},
                                                   {"Keys of a prefix", own1},
                                                   {"KeysWithMetadata", own1},
                                                   {"KeysWithMetadataPrefix", own1},
                                                   {"ListItems", R"("/a/own")"}};
  EXPECT_EQ(listings(), back);
  c->Close();
}

// The listings scan under the call scope of the command or request that
// asks: a server whose scan no keyspace's bound ends soon (DBSIZE names
// 2^40 keys) holds them only until that scope's deadline.
TEST_F(TrevanicCacheTest, TheListingsEndAtTheDeadlineOfTheirCall) {
  redis_testing::ScanServer endless({.dbsize = int64_t{1} << 40, .namesPerRound = 1});
  auto c = NewRedisCache({}, endless.Address());
  ASSERT_TRUE(c->IsRedisAvailable().value_or(false));
  {
    // Keys takes no context, so the deadline reaches the scan through this scope, which belongs to
    // the current thread. The braces end it before Close.
    http_ex::ThreadCallScope scope(Ctx::Background().WithTimeout(Milliseconds(200)));
    const auto start = std::chrono::steady_clock::now();
    auto keys = c->Keys("");
    ASSERT_FALSE(keys);
    EXPECT_TRUE(keys.error().Is(http_ex::ErrDeadlineExceeded())) << keys.error().Message();
    // The first listing has used up the 200 ms, so this one starts past the deadline and must fail
    // with it as well.
    auto metadata = c->KeysWithMetadata();
    ASSERT_FALSE(metadata);
    EXPECT_TRUE(metadata.error().Is(http_ex::ErrDeadlineExceeded())) << metadata.error().Message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  c->Close();
}

// Covers the whole life of a cache file: what it reveals, who may read it, what loading does to
// values already held, and that a file which cannot be loaded leaves the cache empty.
TEST_F(TrevanicCacheTest, CacheFileIsEncryptedAtomicAndNeverReplacesHeldValues) {
  std::string dir = redis_testing::TempDir();
  std::string path = dir + "/cache.bin";
  auto c = NewTrevanicCache({.redisEncKey = std::vector<uint8_t>(32, 7)});
  types::GetSecretValueOutput v;
  v.Value = "very-secret-value-123";
  v.Version = 4;
  c->SetLocalOnly("s", Any::Of(v));
  c->SetLocalOnly("text", Any::Of(std::string("held")));
  c->SetLocalOnly("m", Any::Of(std::map<std::string, std::string>({{"k", "v"}})));
  ASSERT_TRUE(c->SaveFile(path));
  std::string bytes = readAll(path);
  EXPECT_EQ(bytes.find("very-secret-value-123"), std::string::npos);
  EXPECT_EQ(bytes.find("held"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left

  auto d = NewTrevanicCache({.redisEncKey = std::vector<uint8_t>(32, 7)});
  // Stands for a value obtained before the file is loaded. It may be newer than the file's "held",
  // so loading must leave it alone.
  d->SetLocalOnly("text", Any::Of(std::string("mine")));
  ASSERT_TRUE(d->LoadFromFile(path));
  EXPECT_EQ(*d->GetFromLocalCache("text")->As<std::string>(), "mine");
  auto s = d->GetFromLocalCache("s");
  // The file has to keep the type along with the data, since As yields nothing usable for a value
  // of another type.
  ASSERT_TRUE(s && s->As<types::GetSecretValueOutput>());
  EXPECT_EQ(s->As<types::GetSecretValueOutput>()->Value, "very-secret-value-123");
  EXPECT_EQ(s->As<types::GetSecretValueOutput>()->Version, 4);
  using StringMap = std::map<std::string, std::string>;
  EXPECT_TRUE(d->GetFromLocalCache("m")->As<StringMap>());

  // Each case breaks one thing: a single bit flipped near the end, the second half cut off, a
  // different key, and text that was never a cache file.
  struct Bad {
    std::string name;
    std::string content;
    std::vector<uint8_t> key;
  } bad[] = {
      {"tampered", [&] { auto b = bytes; b[b.size() - 3] ^= 1; return b; }(), std::vector<uint8_t>(32, 7)},
      {"truncated", bytes.substr(0, bytes.size() / 2), std::vector<uint8_t>(32, 7)},
      {"other key", bytes, std::vector<uint8_t>(32, 8)},
      {"not a cache file", "hello", std::vector<uint8_t>(32, 7)},
  };
  for (const auto& b : bad) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is loaded.
    std::ofstream(dir + "/bad.bin", std::ios::binary | std::ios::trunc) << b.content;
    auto e = NewTrevanicCache({.redisEncKey = b.key});
    auto r = e->LoadFromFile(dir + "/bad.bin");
    ASSERT_FALSE(r) << b.name;
    EXPECT_TRUE(r.error().Message().starts_with("cannot load the cache file")) << r.error().Message();
    // Each case uses a new cache, so an empty listing proves that no entry was taken over before
    // the failure was found.
    EXPECT_TRUE(e->Keys("").value().empty()) << b.name;
  }
  auto nokey = NewTrevanicCache({});
  auto r = nokey->SaveFile(dir + "/none.bin");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "cannot save the cache file: no value key is set to encrypt it");
  // The missing key is an error rather than a reason to write plain text, and not even an empty
  // file is left behind.
  EXPECT_FALSE(std::filesystem::exists(dir + "/none.bin"));
  redis_testing::RemoveAll(dir);
}

// Each case sets only its own variables, runs the set-up on a new cache, and checks the switch,
// one log line and the client options. "On" means configured, not connected: the sentinel case is
// on without a check that its address answers.
TEST_F(TrevanicCacheTest, SetupFromTheEnvironment) {
  std::string dir = redis_testing::TempDir();
  redis_testing::TLSFiles tls;
  ASSERT_TRUE(redis_testing::MakeTLSFiles(dir, tls));
  std::string caAndClient = dir + "/ca-and-client.pem";
  // The first certificate of the file is the one the key must match.
  std::ofstream(caAndClient) << readAll(tls.clientCert) << readAll(tls.ca);
  std::string addr = server().Address();
  std::string key = TestValueKeyB64();
  // Puts one line feed inside the key and one at its end, as wrapped base64 text has them. Both
  // must be ignored in decoding.
  std::string keyWithLF = key.substr(0, 10) + "\n" + key.substr(10) + "\n";
  // The last three fields are checked only where the layer comes on, so cases that stay off leave
  // them at their defaults.
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    bool on;
    std::string log;  // a line that must be logged
    std::string dialed = "";
    bool tls = false;
    bool clientCert = false;
  } cases[] = {
      {"no address", {{"REDIS_PASS", kPass}, {"CACHE_ENCRYPTION_KEY", key}}, false,
       "WARN: missing redis cache address, skipping on init redis cache"},
      {"no password", {{"REDIS_ADDR", addr}, {"CACHE_ENCRYPTION_KEY", key}}, false,
       "WARN: missing redis cache password, skipping on init redis cache"},
      {"key not base64", {{"REDIS_ADDR", addr}, {"REDIS_PASS", kPass}, {"CACHE_ENCRYPTION_KEY", "***"}}, false,
       "WARN: error verifing redis encryption key, after fallback error: failed to decode redis encryption key: "},
      {"key with line feeds", {{"REDIS_ADDR", addr}, {"REDIS_PASS", kPass}, {"CACHE_ENCRYPTION_KEY", keyWithLF}}, true,
       "INFO: initializing redis cache", addr},
      {"sentinel without master name",
       {{"REDIS_ADDR", addr}, {"REDIS_PASS", kPass}, {"CACHE_ENCRYPTION_KEY", key}, {"REDIS_SENTINEL_ADDR", "127.0.0.1:1"}},
       false, "WARN: missing redisSentinelMasterName, skipping on init redis cache"},
      {"sentinel",
       {{"REDIS_ADDR", addr},
        {"REDIS_PASS", kPass},
        {"CACHE_ENCRYPTION_KEY", key},
        {"REDIS_SENTINEL_ADDR", "127.0.0.1:1"},
        {"REDIS_SENTINEL_MASTER_NAME", "mymaster"}},
       true, "INFO: initializing redis cache", "127.0.0.1:1"},
      {"tls yes is no boolean", {{"REDIS_ADDR", addr}, {"REDIS_PASS", kPass}, {"CACHE_ENCRYPTION_KEY", key}, {"ENABLE_CACHE_TLS", "yes"}},
       true, "WARN: cache - no tls", addr},
      {"tls without ca",
       {{"REDIS_ADDR", addr}, {"REDIS_PASS", kPass}, {"CACHE_ENCRYPTION_KEY", key}, {"ENABLE_CACHE_TLS", "true"}}, true,
       "WARN: cache - certificate ca not found tls will be used without certificates", addr, true},
      {"tls ca without key",
       {{"REDIS_ADDR", addr}, {"REDIS_PASS", kPass}, {"CACHE_ENCRYPTION_KEY", key}, {"ENABLE_CACHE_TLS", "1"},
        {"CACHE_REDIS_CA_PATH", tls.ca}},
       true, "WARN: cache - certificate key not found tls will be used without certificates", addr, true},
      {"tls missing ca file",
       {{"REDIS_ADDR", addr}, {"REDIS_PASS", kPass}, {"CACHE_ENCRYPTION_KEY", key}, {"ENABLE_CACHE_TLS", "1"},
        {"CACHE_REDIS_CA_PATH", dir + "/missing.pem"}, {"CACHE_REDIS_KEY_PATH", tls.clientKey}},
       true, "WARN: cache - certificate ca not found tls will be used without certificates", addr, true},
      {"tls with client certificate",
       {{"REDIS_ADDR", addr}, {"REDIS_PASS", kPass}, {"CACHE_ENCRYPTION_KEY", key}, {"ENABLE_CACHE_TLS", "T"},
        {"CACHE_REDIS_CA_PATH", tls.ca}, {"CACHE_REDIS_KEY_PATH", tls.clientKey}, {"CACHE_REDIS_CERT_PATH", tls.clientCert}},
       true, "INFO: cache - certificate found", addr, true, true},
      {"tls ca file holding the client certificate",
       {{"REDIS_ADDR", addr}, {"REDIS_PASS", kPass}, {"CACHE_ENCRYPTION_KEY", key}, {"ENABLE_CACHE_TLS", "T"},
        {"CACHE_REDIS_CA_PATH", caAndClient}, {"CACHE_REDIS_KEY_PATH", tls.clientKey}},
       true, "INFO: cache - certificate found", addr, true, true},
      {"tls ca file with only the authority",
       {{"REDIS_ADDR", addr}, {"REDIS_PASS", kPass}, {"CACHE_ENCRYPTION_KEY", key}, {"ENABLE_CACHE_TLS", "T"},
        {"CACHE_REDIS_CA_PATH", tls.ca}, {"CACHE_REDIS_KEY_PATH", tls.clientKey}},
       false, "ERROR: tls: private key does not match public key failed to create the tls configuration for redis"},
  };
  for (const auto& tc : cases) {
    // Variables left from the case before would hide the ones this case leaves out on purpose,
    // such as the missing address.
    ClearRedisEnv();
    for (const auto& [k, v] : tc.env) setenv(k.c_str(), v.c_str(), 1);
    LogCapture logs;
    auto c = NewTrevanicCache({});
    c->SetupRedisCache(Ctx::Background());
    EXPECT_EQ(c->IsRedisCacheEnabled(), tc.on) << tc.name;
    EXPECT_TRUE(logs->Has(tc.log)) << tc.name;
    if (tc.on) {
      const auto& opts = c->RedisClient()->GetClient()->Options();
      EXPECT_EQ(opts.address, tc.dialed) << tc.name;
      EXPECT_EQ(opts.tls.has_value(), tc.tls) << tc.name;
      if (opts.tls) { EXPECT_EQ(!opts.tls->certPem.empty(), tc.clientCert) << tc.name; }
      // With a sentinel the main client dials the sentinel's address, while REDIS_ADDR goes to a
      // separate reader client.
      if (tc.name == "sentinel") {
        EXPECT_EQ(opts.masterName, "mymaster");
        ASSERT_TRUE(c->RedisClient()->GetReaderClient());
        EXPECT_EQ(c->RedisClient()->GetReaderClient()->Options().address, addr);
      }
    }
    c->Close();
  }
  // Only a whole positive number is taken: "5" gives 5, while "5m", zero, a negative number and an
  // unset variable all give the default of 10 minutes.
  struct Interval {
    const char* value;
    int64_t minutes;
  } intervals[] = {{"5", 5}, {"5m", 10}, {"0", 10}, {"-3", 10}, {nullptr, 10}};
  for (const auto& iv : intervals) {
    if (iv.value) setenv("REDIS_CLEANUP_INTERVAL_MIN", iv.value, 1);
    else unsetenv("REDIS_CLEANUP_INTERVAL_MIN");
    EXPECT_EQ(getRedisCleanupIntervalMin(), iv.minutes) << (iv.value ? iv.value : "unset");
  }
  redis_testing::RemoveAll(dir);
}

}  // namespace
}  // namespace morvelin::cache
