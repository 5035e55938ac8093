#include "client/cache/cache_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/received_text.h"
#include "core/stack_thread.h"
#include "core/testing/eventually.h"
#include "core/testing/refused_syscalls.h"
#include "infra/morvelin_api/duz/records.h"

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

// A refresh decodes the platform's reply on a worker of a small stack:
// one nested as deep as the decoder admits is read (its value, where the
// reply's record holds no such value, is the decoder's type error), and its
// %v, encoding and indented text are made there too; one nested deeper is
// refused; the worker and the process go on.
TEST_F(CacheSyncTest, AWorkerReadsAReplyNestedAsDeepAsTheDecoderAdmits) {
  std::ostringstream err;
  initCacheSyncMaxWorkers("2", err);
  ASSERT_EQ(CacheSyncMaxWorkers(), 2);
  for (const size_t levels : {size_t{10000}, size_t{10001}}) {
    // The reply's list and record are two of the levels.
    const std::string deep = std::string(levels - 2, '[') + std::string(levels - 2, ']');
    const std::string reply = R"([{"secret_name":"a","secret_enc_val":)" + deep + "}]";
    struct Read {
      std::string typed, dynamic;
      size_t depth = 0;
      // The value's %v, its encoding, its indented text and its text as a
      // message quotes it, made on the worker.
      std::string v, encoded, quoted;
      size_t indented = 0;
    };
    auto read = std::make_shared<std::promise<Read>>();
    handleCacheSync(std::string(), [read, &reply] {
      Read r;
      std::vector<duz::SecretAccessCredsReplyObj> replies;
      if (auto typed = json::Unmarshal(reply, replies); !typed) r.typed = typed.error().Message();
      if (auto any = json::ParseAny(reply); !any) {
        r.dynamic = any.error().Message();
      } else {
        // Its lists and records, the value of secret_enc_val in each record.
        for (const Any* at = &*any; at != nullptr;) {
          const Any* next = nullptr;
          if (const auto* l = at->As<AnyList>()) {
            ++r.depth;
            if (!l->empty()) next = &l->front();
          } else if (const auto* m = at->As<AnyMap>()) {
            ++r.depth;
            if (auto f = m->find("secret_enc_val"); f != m->end()) next = &f->second;
          }
          at = next;
        }
        r.v = gofmt::FormatV(*any);
        r.encoded = json::Marshal(*any).value_or("");
        r.indented = json::MarshalIndent(*any, "", "  ").value_or("").size();
        r.quoted = ReceivedV(*any);
      }
      read->set_value(std::move(r));
    });
    auto done = read->get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << levels;
    const Read r = done.get();
    if (levels == 10000) {
      EXPECT_EQ(r.typed,
                "json: cannot unmarshal array into Go struct field SecretAccessCredsReplyObj.secret_enc_val of "
                "type string");
      EXPECT_EQ(r.dynamic, "");
      EXPECT_EQ(r.depth, levels);
      EXPECT_EQ(r.v, "[map[secret_enc_val:" + deep + " secret_name:a]]");
      EXPECT_EQ(r.encoded, R"([{"secret_enc_val":)" + deep + R"(,"secret_name":"a"}])");
      EXPECT_GT(r.indented, reply.size());
      EXPECT_LT(r.indented, 70 * reply.size());
      EXPECT_EQ(r.quoted, r.v.substr(0, 1024) + "... (" + std::to_string(r.v.size()) + " bytes)");
    } else {
      EXPECT_EQ(r.typed, "invalid character '[' exceeded max depth");
      EXPECT_EQ(r.dynamic, "invalid character '[' exceeded max depth");
    }
  }
}

// A refresh reads a reply wide where its walks go on to a sized stack: the
// innermost of 32 lists holding 20,000 values, or 20,000 lists each crossing
// on their own. Its walks (the reply read as records and as a dynamic value,
// its %v, encoding, indented text and quote) start at most one thread for
// the whole job, on a worker and on a refresh's thread of its own alike.
TEST_F(CacheSyncTest, AJobsWalksOfAWideReplyStartAtMostOneThread) {
  auto joined = [](std::string_view piece) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += (i > 0 ? "," : "") + std::string(piece);
    return text;
  };
  const std::string values[] = {std::string(32, '[') + joined("0") + std::string(32, ']'),
                                std::string(31, '[') + joined("[0]") + std::string(31, ']')};
  for (const char* workers : {"2", ""}) {
    std::ostringstream err;
    initCacheSyncMaxWorkers(workers, err);
    for (const std::string& value : values) {
      SCOPED_TRACE(std::string("workers: ") + workers + ", " + value.substr(0, 40));
      const std::string reply = R"([{"secret_name":"a","secret_enc_val":)" + value + "}]";
      struct Read {
        size_t started = 0;
        std::string typed, encoded;
        bool walked = false;
      };
      auto read = std::make_shared<std::promise<Read>>();
      handleCacheSync(std::string(), [read, &reply, &value] {
        Read r;
        const size_t before = SizedStackThreadsStarted();
        std::vector<duz::SecretAccessCredsReplyObj> replies;
        if (auto typed = json::Unmarshal(reply, replies); !typed) r.typed = typed.error().Message();
        if (auto any = json::ParseAny(reply)) {
          const std::string v = gofmt::FormatV(*any);
          r.encoded = json::Marshal(*any).value_or("");
          const size_t indented = json::MarshalIndent(*any, "", "  ").value_or("").size();
          r.walked = v.size() > value.size() && indented > reply.size() && ReceivedV(*any).size() < 1100;
        }
        r.started = SizedStackThreadsStarted() - before;
        read->set_value(std::move(r));
      });
      auto done = read->get_future();
      ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      const Read r = done.get();
      EXPECT_LE(r.started, size_t{1});
      EXPECT_EQ(
          r.typed,
          "json: cannot unmarshal array into Go struct field SecretAccessCredsReplyObj.secret_enc_val of "
          "type string");
      EXPECT_EQ(r.encoded, R"([{"secret_enc_val":)" + value + R"(,"secret_name":"a"}])");
      EXPECT_TRUE(r.walked);
    }
    ResetCacheSyncForTesting();
  }
}

}  // namespace
}  // namespace morvelin::client::cache
