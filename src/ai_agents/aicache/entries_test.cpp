/*
 * Checks how long the two process-wide stores keep good and empty answers, how concurrent callers
 * share a load, and which error each caller sees. The stores outlive a single test, so the fixture
 * empties them and swaps their clock around each test that uses them. Lifetimes are then tested by
 * moving that clock by hand, while the threaded tests leave it still and order their threads with
 * latches and a flag.
 */
#include "ai_agents/aicache/entries.h"

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai_agents/aicache/testing.h"
#include "core/testing/eventually.h"

namespace morvelin::aicache {
namespace {

using testing::ManualClock;

// The process-wide stores on a hand-moved clock, emptied before and after.
class ProcessStores : public ::testing::Test {
 protected:
  void SetUp() override {
    accountDetailsStore().InvalidateAll();
    entryStore().InvalidateAll();
    // The store calls this lambda whenever it needs the time, so a change of clock.t takes effect
    // at the next lookup.
    accountDetailsStore().SetClockForTesting([this] { return clock.t; });
    entryStore().SetClockForTesting([this] { return clock.t; });
  }
  void TearDown() override {
    // The lambdas hold this fixture's address, so they must go before it is destroyed; with no
    // function set the stores return to the steady clock.
    accountDetailsStore().SetClockForTesting(nullptr);
    entryStore().SetClockForTesting(nullptr);
    accountDetailsStore().InvalidateAll();
    entryStore().InvalidateAll();
  }
  ManualClock clock;
};

AccountDetails details(const std::string& id) {
  auto d = std::make_shared<types::GetAccountDetailsOutput>();
  d->AccountID = id;
  return d;
}

TEST(AiCacheEntry, CredentialsAndEmptiness) {
  Entry none;
  EXPECT_FALSE(none.HasCreds());
  EXPECT_TRUE(none.Empty());
  // Details alone make an entry not empty but give it no credentials, and Reason counts for
  // neither, so such an entry gets the short lifetime.
  Entry withReason{.Details = std::make_shared<types::GetTargetDetailsOutput>(), .Reason = "x"};
  EXPECT_FALSE(withReason.HasCreds());
  EXPECT_FALSE(withReason.Empty());
  EXPECT_TRUE(Entry{.APIKey = "k"}.HasCreds());
  EXPECT_TRUE(Entry{.ChatGPTOAuth = std::make_shared<llm::ChatGPTOAuthConfig>()}.HasCreds());
  EXPECT_TRUE(Entry{.AnthropicWIF = std::make_shared<llm::AnthropicWIFConfig>()}.HasCreds());
}

TEST(AiCacheKeys, KeyAndModelKey) {
  EXPECT_EQ(Key("k1", "a1"), "k1##a1");
  EXPECT_EQ(ModelKey("k1", "a1", 7, "m1"), "k1##a1##7##m1");
  EXPECT_EQ(ModelKey("k1", "a1", 0, "m1"), "k1##a1##0##m1");
}

TEST_F(ProcessStores, EntryLifetimesFollowCredentials) {
  struct Case {
    const char* name;
    Entry value;
    // Ages counted from the moment of storing. A value is stale once its age equals its lifetime:
    // a rejected entry is served at 4 s and loaded again at 5 s.
    Duration stillFresh, stale;
  } cases[] = {
      {"rejected", Entry{.Reason = "no key"}, Seconds(4), Seconds(5)},
      {"accepted", Entry{.APIKey = "sk"}, Seconds(59), Seconds(60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    entryStore().InvalidateAll();
    const auto start = clock.t;
    int loads = 0;
    auto load = [&] {
      ++loads;
      return c.value;
    };
    EXPECT_TRUE(GetOrLoad("k##a", load).loaded);
    clock.t = start + std::chrono::nanoseconds(c.stillFresh.ns);
    auto hit = GetOrLoad("k##a", load);
    EXPECT_FALSE(hit.loaded);
    EXPECT_EQ(hit.value.Reason, c.value.Reason);
    // Set from the start, not from the hit before it: a hit does not renew the lifetime.
    clock.t = start + std::chrono::nanoseconds(c.stale.ns);
    EXPECT_TRUE(GetOrLoad("k##a", load).loaded);
    EXPECT_EQ(loads, 2);
  }
}

TEST_F(ProcessStores, ConcurrentCallersShareOneResolution) {
  std::atomic<int> loads{0};
  std::latch start(8);
  std::vector<std::thread> threads;
  std::vector<std::string> keys(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      keys[i] = GetOrLoad("c##a", [&] {
                  ++loads;
                  // Keeps the load running long enough for other threads to join it. A thread that
                  // comes later finds the stored entry, so the count stays 1 either way.
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  return Entry{.APIKey = "sk"};
                }).value.APIKey;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads.load(), 1);
  for (const auto& k : keys) EXPECT_EQ(k, "sk");
}

TEST_F(ProcessStores, InvalidateOnErrorNeedsKeyAndError) {
  auto seed = [] { (void)GetOrLoad("k##a", [] { return Entry{.APIKey = "sk"}; }); };
  seed();
  // Each of these two calls lacks one of the two conditions, so the entry must survive both.
  InvalidateOnError("", Error("boom"));
  InvalidateOnError("k##a", std::nullopt);
  EXPECT_TRUE(entryStore().Get("k##a").found);
  InvalidateOnError("k##a", Error("boom"));
  EXPECT_FALSE(entryStore().Get("k##a").found);
}

TEST_F(ProcessStores, AccountDetailsServeOldDetailsOnAFailingFetch) {
  ASSERT_TRUE(AccountDetailsWithin("admin", Duration(0), [] { return Result<AccountDetails>(details("acc-1")); }));
  // One second past the 60 s lifetime: a lookup misses, yet the stale item stays in the store,
  // where the failing fetch can still find it.
  clock.Advance(Seconds(61));
  auto got = AccountDetailsWithin("admin", Duration(0), []() -> Result<AccountDetails> { return Fail("platform down"); });
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ((*got)->AccountID, "acc-1");
  // Stored again: another 60 s without a fetch.
  clock.Advance(Seconds(59));
  int fetches = 0;
  got = AccountDetailsWithin("admin", Duration(0), [&]() -> Result<AccountDetails> {
    ++fetches;
    return Fail("platform down");
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(fetches, 0);
}

TEST_F(ProcessStores, AccountDetailsErrors) {
  auto got = AccountDetailsWithin("admin", Duration(0), []() -> Result<AccountDetails> { return Fail("platform down"); });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "platform down");

  // A failed fetch without old details leaves an empty answer for 5 s.
  clock.Advance(Seconds(5));
  // The empty answer has just reached its 5 s, so this fetch runs. A success that carries null
  // counts as a failure with its own message, and starts another 5 s.
  got = AccountDetailsWithin("admin", Duration(0), [] { return Result<AccountDetails>(AccountDetails{}); });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "GetAccountDetails returned nil account");

  // The empty answer is kept 5 s: no fetch within them.
  int fetches = 0;
  auto counting = [&] {
    ++fetches;
    return Result<AccountDetails>(details("acc-2"));
  };
  clock.Advance(Seconds(4));
  got = AccountDetailsWithin("admin", Duration(0), counting);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "account details unavailable");
  EXPECT_EQ(fetches, 0);
  // 4 s and 1 s make the empty answer 5 s old, which ends it.
  clock.Advance(Seconds(1));
  got = AccountDetailsWithin("admin", Duration(0), counting);
  ASSERT_TRUE(got);
  EXPECT_EQ(fetches, 1);
}

TEST_F(ProcessStores, AccountDetailsMaximumAge) {
  ASSERT_TRUE(AccountDetailsWithin("admin", Duration(0), [] { return Result<AccountDetails>(details("old")); }));
  clock.Advance(Seconds(6));
  // Details 6 s old are well within their 60 s, but not within the 5 s this caller accepts.
  auto got = AccountDetailsWithin("admin", Seconds(5), [] { return Result<AccountDetails>(details("new")); });
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)->AccountID, "new");
}

TEST_F(ProcessStores, AccountDetailsJoinerOfAFailedFetch) {
  std::latch inFetch(1);
  std::atomic<bool> release{false};
  std::optional<std::string> leaderErr, joinerErr;
  std::thread leader([&] {
    auto r = AccountDetailsWithin("admin", Duration(0), [&]() -> Result<AccountDetails> {
      // Reached only inside the leader's load, so the joiner, started after this, finds that load
      // under way and its own fetch is not run.
      inFetch.count_down();
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return Fail("platform down");
    });
    leaderErr = r ? "" : r.error().Message();
  });
  inFetch.wait();
  std::thread joiner([&] {
    auto r = AccountDetailsWithin("admin", Duration(0), []() -> Result<AccountDetails> { return Fail("never"); });
    joinerErr = r ? "" : r.error().Message();
  });
  // The leader's fetch fails once the joiner waits for it.
  EXPECT_TRUE(
      test_env::Eventually([] { return accountDetailsStore().Joined("admin") == 1; }, std::chrono::seconds(60)));
  release = true;
  leader.join();
  joiner.join();
  EXPECT_EQ(leaderErr, "platform down");
  // The fetch's error stays in the leader's own call; the joiner receives just the null value, and
  // so reports the general message.
  EXPECT_EQ(joinerErr, "account details unavailable");
}

}  // namespace
}  // namespace morvelin::aicache
