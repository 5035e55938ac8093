#include "client/cache/cache_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "core/testing/eventually.h"
#include "core/testing/refused_syscalls.h"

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
           // Past their bounds, the bounds are taken and said so.
           Case{"2592001", "257",
                "[cache-sync] CACHE_UPDATE_TIMEFRAME=2592001 is above its bound of 2592000; 2592000 is taken\n"
                "[cache-sync] cacheSyncTimeFrame = 2592000 seconds \n"
                "[cache-sync] CACHE_SYNC_MAX_WORKERS=257 is above its bound of 256; 256 is taken\n"
                "[cache-sync] cacheSyncMaxWorkers = 256 . prepare workers \n"},
           Case{"99999999999999999999", "100000",
                "[cache-sync] CACHE_UPDATE_TIMEFRAME=99999999999999999999 is above its bound of 2592000; 2592000 "
                "is taken\n"
                "[cache-sync] cacheSyncTimeFrame = 2592000 seconds \n"
                "[cache-sync] CACHE_SYNC_MAX_WORKERS=100000 is above its bound of 256; 256 is taken\n"
                "[cache-sync] cacheSyncMaxWorkers = 256 . prepare workers \n"},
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

TEST_F(CacheSyncTest, AtTheBoundTheWorkersRun) {
  std::ostringstream err;
  initCacheSyncMaxWorkers("100000", err);
  EXPECT_EQ(CacheSyncMaxWorkers(), 256);
  std::atomic<int> runs{0};
  handleCacheSync(std::string(), [&] { runs++; });
  // Stop drops a job still waiting: wait until a worker took it.
  EXPECT_TRUE(test_env::Eventually([&] { return runs.load() == 1; }));
}

// Where the system grants no thread, the set-up says so and the program
// goes on without workers; a refresh that gets no thread is left out.
TEST_F(CacheSyncTest, WithoutThreadsTheRefreshIsLeftOutNeverTheProcess) {
  const std::string got = test_env::InFreshRunRefusingThreads([](const auto& refuseThreads) {
    if (std::string refused = refuseThreads(); !refused.empty()) return refused;
    std::ostringstream err;
    initCacheSyncMaxWorkers("4", err);
    std::string out = err.str() + "workers " + std::to_string(CacheSyncMaxWorkers()) + "\n";
    bool ran = false;
    handleCacheSync(std::string(), [&] { ran = true; });
    runRefreshAlone([&] { ran = true; });
    ResetCacheSyncForTesting();
    return out + (ran ? "ran" : "left out");
  });
  EXPECT_EQ(got,
            "[cache-sync] cacheSyncMaxWorkers = 4 . prepare workers \n"
            "[cache-sync] cannot start a thread: Resource temporarily unavailable; 0 of 4 workers started\n"
            "workers 0\n"
            "left out");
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
