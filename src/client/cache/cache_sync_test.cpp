#include "client/cache/cache_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace morvelin::client::cache {
namespace {

class CacheSyncTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetCacheSyncForTesting(); }
};

TEST_F(CacheSyncTest, SettingsAreReportedOnTheGivenStream) {
  struct Case {
    const char* timeframe;
    const char* workers;
    std::string want;
  };
  for (const auto& c : {
           Case{nullptr, nullptr, ""},
           Case{"", "", ""},
           Case{"abc", nullptr, "[cache-sync] cacheSyncTimeFrame = 10 seconds \n"},
           Case{"60", "0",
                "[cache-sync] cacheSyncTimeFrame = 60 seconds \n"
                "[cache-sync] cacheSyncMaxWorkers = 10 . prepare workers \n"},
           Case{nullptr, "-2", "[cache-sync] cacheSyncMaxWorkers = -2 . prepare workers \n"},
       }) {
    std::ostringstream err;
    initCacheSyncTimeframe(c.timeframe, err);
    initCacheSyncMaxWorkers(c.workers, err);
    EXPECT_EQ(err.str(), c.want) << (c.timeframe ? c.timeframe : "unset");
    ResetCacheSyncForTesting();
  }
}

TEST_F(CacheSyncTest, WorkersAndWindowAreKept) {
  std::ostringstream err;
  initCacheSyncTimeframe("60", err);
  initCacheSyncMaxWorkers("3", err);
  EXPECT_EQ(CacheSyncTimeFrame(), std::optional<int64_t>(60));
  EXPECT_EQ(CacheSyncMaxWorkers(), 3);
}

TEST_F(CacheSyncTest, OneRefreshPerCallerWithinTheWindow) {
  std::ostringstream err;
  initCacheSyncTimeframe("60", err);
  std::atomic<int> runs{0};
  handleCacheSync(std::string("caller-a"), [&] { runs++; });
  handleCacheSync(std::string("caller-a"), [&] { runs++; });
  handleCacheSync(std::string("caller-b"), [&] { runs++; });
  // A caller without a key is never throttled.
  handleCacheSync(std::string(), [&] { runs++; });
  handleCacheSync(std::string(), [&] { runs++; });
  ResetCacheSyncForTesting();  // waits for the started refreshes
  EXPECT_EQ(runs.load(), 4);
}

TEST_F(CacheSyncTest, WithoutAWindowEveryHitRefreshes) {
  std::atomic<int> runs{0};
  for (int i = 0; i < 3; ++i) handleCacheSync(std::string("caller"), [&] { runs++; });
  ResetCacheSyncForTesting();
  EXPECT_EQ(runs.load(), 3);
}

TEST_F(CacheSyncTest, QueuedJobsRunOnTheWorkers) {
  std::ostringstream err;
  initCacheSyncMaxWorkers("2", err);
  std::atomic<int> runs{0};
  for (int i = 0; i < 5; ++i) handleCacheSync(std::string(), [&] { runs++; });
  // Stop drops jobs still waiting, so wait until the workers took them all.
  for (int spin = 0; runs.load() < 5 && spin < 100000; ++spin) std::this_thread::yield();
  EXPECT_EQ(runs.load(), 5);
}

}  // namespace
}  // namespace morvelin::client::cache
