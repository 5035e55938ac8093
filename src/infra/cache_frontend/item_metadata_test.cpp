// The item-metadata entry points with the command-line program's no-op
// cache, and with the gateway's cache (item descriptions switched on, a gate
// that lets every caller in) on a real redis-server.
#include "infra/cache_frontend/item_metadata.h"

#include <gtest/gtest.h>

#include <atomic>

#include "infra/cache/cache_test_support.h"
#include "infra/cache/item_metadata_cache.h"
#include "infra/cache_frontend/cache.h"

namespace morvelin::cache {
namespace {

using testing::LogCapture;

types::DescribeItemOutput describeOf(const std::string& name) {
  types::DescribeItemOutput out;
  out.Item = types::Item{};
  out.Item->ItemName = name;
  return out;
}

// The functions handed out keep a pointer to this object, so a Calls must outlive them. They read
// the fail flags when called, not when made, so a test can flip a flag between describes.
struct Calls {
  std::atomic<int> fetches{0}, callers{0};
  bool failFetch = false, failCaller = false;
  ItemMetadataFetch Fetch(const std::string& name) {
    return [this, name]() -> Result<types::DescribeItemOutput> {
      // Counted before the flag is looked at, so a failed fetch counts too.
      ++fetches;
      if (failFetch) return Fail("failed to describe: item not found");
      return describeOf(name);
    };
  }
  ItemMetadataCallerFunc Caller() {
    return [this]() -> Result<std::pair<std::string, ItemMetadataCaller>> {
      ++callers;
      if (failCaller) return Fail("no sub-claims");
      // The same key and identity each time, so repeated describes come from one caller and can
      // share a cached entry.
      return std::pair{std::string("caller-1"), ItemMetadataCaller{"p-123", {}}};
    };
  }
};

types::DescribeItemInput shapeOf(const std::string& name) {
  types::DescribeItemInput in;
  in.Name = name;
  return in;
}

// Folds reply and failure into one string, so one comparison covers both: an item's name, "error:"
// and the message, or an empty string for a reply without an item.
std::string describeName(const Result<types::DescribeItemOutput>& r) {
  if (!r) return "error:" + r.error().Message();
  return r->Item ? r->Item->ItemName : "";
}

TEST(ItemMetadataEntryPoints, WithoutAGatewayCacheEveryDescribeFetches) {
  SetActiveCache(nullptr);
  Calls c;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(describeName(DescribeItemMetadataWithCache("DESCRIBE", c.Fetch("/a"), c.Caller(), {}, {}, shapeOf("/a"))),
              "/a");
  }
  EXPECT_EQ(c.fetches.load(), 2);
  // The caller is not even asked.
  EXPECT_EQ(c.callers.load(), 0);
  c.failFetch = true;
  EXPECT_EQ(describeName(DescribeItemMetadataWithCache("DESCRIBE", c.Fetch("/a"), c.Caller(), {}, {}, shapeOf("/a"))),
            "error:failed to describe: item not found");

  // An empty fetch function is an error even with no cache in place, and GetItemMetadata gives the
  // same message for an empty request.
  EXPECT_EQ(describeName(DescribeItemMetadataWithCache("DESCRIBE", {}, c.Caller(), {}, {}, shapeOf("/a"))),
            "error:item metadata fetch is not set");
  EXPECT_EQ(describeName(GetItemMetadata(ItemMetadataRequest{})), "error:item metadata fetch is not set");
  InvalidateItemMetadata({"/a", "b"});
}

// Four cases: no JWT function, a blank JWT, a padded JWT that reaches the reporter trimmed and
// whose reporter's error comes back, and a good JWT without a reporter, which succeeds without a
// warning.
TEST(ItemMetadataEntryPoints, HitReportNeedsAGatewayJWT) {
  struct Case {
    GatewayJWTFunc jwt;
    bool withReporter;
    std::string wantJWT, wantErr;
    bool warned;
  } cases[] = {
      {{}, true, "", "", true},
      {[] { return std::string(" \n\t"); }, true, "", "", true},
      {[] { return std::string("  gw-jwt\n"); }, true, "gw-jwt", "report refused", false},
      {[] { return std::string("gw-jwt"); }, false, "", "", false},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    std::string got;
    ItemMetadataCacheHitReporter reporter;
    if (c.withReporter) {
      reporter = [&got](const types::DescribeItemOutput& reply, const std::string& jwt) -> Result<void> {
        got = reply.Item->ItemName + "|" + jwt;
        return Fail("report refused");
      };
    }
    auto r = wrapItemMetadataCacheHitReport(c.jwt, reporter)(describeOf("/a"));
    EXPECT_EQ(r ? "" : r.error().Message(), c.wantErr);
    // With wantJWT "gw-jwt" the reporter must have stored "/a|gw-jwt"; an empty wantJWT means it
    // was not called.
    EXPECT_EQ(got, c.wantJWT.empty() ? "" : "/a|" + c.wantJWT);
    EXPECT_EQ(logs->Has("skipping item metadata cache hit report: gateway JWT is empty"), c.warned);
  }
}

class GatewayCacheEntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::RedisEnv::Get().Server().Cli({"FLUSHALL"});
    SetItemMetadataRBACGate(
        [](const std::string&, const auto&, const std::string&) { return std::pair{true, true}; });
    gateway = testing::NewRedisCache({.enableItemMetadataCache = true});
    SetActiveCache(gateway);
  }
  void TearDown() override {
    // Hit reports can outlast the describe that caused them, so they finish before the cache is
    // unset and closed. Unsetting comes before Close, so no entry point reaches a closed cache.
    WaitItemMetadataHitReportsForTest();
    SetActiveCache(nullptr);
    SetItemMetadataRBACGate(nullptr);
    gateway->Close();
    testing::ClearRedisEnv();
  }
  std::shared_ptr<TrevanicCache> gateway;
};

TEST_F(GatewayCacheEntryPoints, DescribesAreServedReportedAndInvalidated) {
  Calls c;
  std::atomic<int> reports{0};
  std::string reportedJWT;
  auto reporter = [&](const types::DescribeItemOutput&, const std::string& jwt) -> Result<void> {
    reportedJWT = jwt;
    ++reports;
    return {};
  };
  auto describe = [&] {
    return DescribeItemMetadataWithCache("DESCRIBE", c.Fetch("folder/item"), c.Caller(),
                                         [] { return std::string(" gw-jwt "); }, reporter, shapeOf("folder/item"));
  };
  EXPECT_EQ(describeName(describe()), "folder/item");
  EXPECT_EQ(describeName(describe()), "folder/item");
  EXPECT_EQ(c.fetches.load(), 1);
  // Reports run apart from the describe, so the wait must come before reading the count and the
  // plain string reportedJWT. Two describes give one report, since the first was a miss.
  WaitItemMetadataHitReportsForTest();
  EXPECT_EQ(reports.load(), 1);
  EXPECT_EQ(reportedJWT, "gw-jwt");

  // After an invalidation the next describe asks the platform again.
  InvalidateItemMetadata({"folder/item"});
  EXPECT_EQ(describeName(describe()), "folder/item");
  EXPECT_EQ(c.fetches.load(), 2);

  // The same request through GetItemMetadata is served from the cache.
  ItemMetadataRequest req;
  // Family, key, identity and shape match what describe() sends, so this finds the entry stored by
  // the last fetch and the count stays at 2.
  req.Family = "DESCRIBE";
  req.CallerKey = "caller-1";
  req.Caller.AccessID = "p-123";
  req.Shape = shapeOf("folder/item");
  req.Fetch = c.Fetch("folder/item");
  EXPECT_EQ(describeName(GetItemMetadata(req)), "folder/item");
  EXPECT_EQ(c.fetches.load(), 2);
}

// The caller's error is not passed on: the describe falls back to a fetch, one per call.
TEST_F(GatewayCacheEntryPoints, ACallerThatCannotBeIdentifiedIsNeverServedFromTheCache) {
  Calls c;
  c.failCaller = true;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(describeName(DescribeItemMetadataWithCache("DESCRIBE", c.Fetch("/x"), c.Caller(), {}, {}, shapeOf("/x"))),
              "/x");
  }
  EXPECT_EQ(c.fetches.load(), 2);
  // Nor is a request without a caller function.
  EXPECT_EQ(describeName(DescribeItemMetadataWithCache("DESCRIBE", c.Fetch("/x"), {}, {}, {}, shapeOf("/x"))), "/x");
  EXPECT_EQ(c.fetches.load(), 3);
  // A failing fetch is handed back unchanged and nothing is kept.
  c.failCaller = false;
  c.failFetch = true;
  EXPECT_EQ(describeName(DescribeItemMetadataWithCache("DESCRIBE", c.Fetch("/y"), c.Caller(), {}, {}, shapeOf("/y"))),
            "error:failed to describe: item not found");
  c.failFetch = false;
  EXPECT_EQ(describeName(DescribeItemMetadataWithCache("DESCRIBE", c.Fetch("/y"), c.Caller(), {}, {}, shapeOf("/y"))),
            "/y");
  // Two without an identity, one without a caller function, the failed one for /y and its retry
  // make 5; a kept failure would have spared the retry.
  EXPECT_EQ(c.fetches.load(), 5);
}

}  // namespace
}  // namespace morvelin::cache
