#include "ai_agents/aicache/store.h"
#include "ai_agents/aicache/testing.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/eventually.h"

namespace morvelin::aicache {
namespace {

using Clock = Store<std::string>::Clock;

using testing::ManualClock;

TEST(Store, FreshnessByLifetimeAndMaximumAge) {
  struct Case {
    const char* name;
    Duration age;
    Duration maxAge;
    bool fresh;
  };
  for (const auto& c : std::vector<Case>{
           {"young", Seconds(5), Duration(0), true},
           {"exactly the lifetime is stale", Seconds(60), Duration(0), false},
           {"past the lifetime", Seconds(61), Duration(0), false},
           {"within the maximum age", Seconds(5), Seconds(10), true},
           {"exactly the maximum age is stale", Seconds(10), Seconds(10), false},
           {"negative maximum age adds no limit", Seconds(30), Seconds(-1), true},
           {"maximum age past the lifetime changes nothing", Seconds(60), Seconds(600), false},
       }) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    Store<std::string> s({.TTL = Seconds(60), .NegativeTTL = Seconds(5)});
    s.SetClockForTesting([&clock] { return clock.t; });
    s.Set("k", "v");
    clock.Advance(c.age);
    auto got = s.GetWithin("k", c.maxAge);
    EXPECT_EQ(got.found, c.fresh);
    EXPECT_EQ(got.value, c.fresh ? "v" : "");
    // Peek sees an entry however old.
    EXPECT_TRUE(s.Peek("k").found);
    EXPECT_EQ(s.Peek("k").value, "v");
  }
}

TEST(Store, RejectedValuesLiveTheNegativeLifetime) {
  ManualClock clock;
  Store<std::string> s({.TTL = Seconds(60),
                        .NegativeTTL = Seconds(5),
                        .IsPositive = [](const std::string& v) { return !v.empty(); }});
  s.SetClockForTesting([&clock] { return clock.t; });
  int loads = 0;
  auto loadEmpty = [&]() -> Result<std::string> {
    ++loads;
    return std::string();
  };
  EXPECT_TRUE(s.TryGetOrLoad("none", loadEmpty)->loaded);
  clock.Advance(Seconds(4));
  EXPECT_FALSE(s.TryGetOrLoad("none", loadEmpty)->loaded);
  clock.Advance(Seconds(1));
  EXPECT_TRUE(s.TryGetOrLoad("none", loadEmpty)->loaded);
  EXPECT_EQ(loads, 2);

  s.Set("some", "x");
  clock.Advance(Seconds(59));
  EXPECT_TRUE(s.Get("some").found);
}

TEST(Store, OneLoadPerKeyAndAFailureIsSharedButNotStored) {
  Store<std::string> s({.TTL = Seconds(600), .NegativeTTL = Seconds(600)});
  std::atomic<int> loads{0};
  std::atomic<bool> release{false};
  auto failing = [&]() -> Result<std::string> {
    ++loads;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Fail("target unreachable");
  };
  std::vector<Result<Loaded<std::string>>> got(4, Fail("not run"));
  std::vector<std::thread> callers;
  for (size_t i = 0; i < got.size(); ++i) callers.emplace_back([&, i] { got[i] = s.TryGetOrLoad("k", failing); });
  // The load ends once every other caller waits for it.
  EXPECT_TRUE(test_env::Eventually([&] { return s.Joined("k") == got.size() - 1; }, std::chrono::seconds(60)))
      << s.Joined("k");
  release = true;
  for (auto& t : callers) t.join();
  EXPECT_EQ(loads.load(), 1);
  for (const auto& g : got) {
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().Message(), "target unreachable");
  }
  EXPECT_FALSE(s.Peek("k").found);

  // The next call loads again; its value is stored and served.
  auto ok = s.TryGetOrLoad("k", []() -> Result<std::string> { return std::string("v1"); });
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->value, "v1");
  EXPECT_TRUE(ok->loaded);
  auto again = s.GetOrLoad("k", [] { return std::string("v2"); });
  EXPECT_EQ(again.value, "v1");
  EXPECT_FALSE(again.loaded);
}

// A caller that meets another's load waits for it only while its own
// context lasts; the load goes on and is stored for later callers.
TEST(Store, AWaitForAnotherCallersLoadEndsWithItsOwnContext) {
  Store<std::string> s({.TTL = Seconds(600), .NegativeTTL = Seconds(600)});
  std::atomic<bool> release{false};
  std::latch loading(1);
  std::thread leader([&] {
    (void)s.TryGetOrLoad("k", [&]() -> Result<std::string> {
      loading.count_down();
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return std::string("v1");
    });
  });
  loading.wait();
  const auto start = std::chrono::steady_clock::now();
  Result<Loaded<std::string>> waited = Fail("not run");
  {
    http_ex::ThreadCallScope scope(http_ex::CancelContext::Background().WithTimeout(Milliseconds(200)));
    waited = s.TryGetOrLoad("k", []() -> Result<std::string> { return std::string("never"); });
  }
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().Message(), "context deadline exceeded");
  EXPECT_LT(took, std::chrono::seconds(5));
  release = true;
  leader.join();
  EXPECT_EQ(s.Peek("k").value, "v1");
}

TEST(Store, TheBoundEmptiesTheStore) {
  Store<std::vector<std::string>> s({.TTL = Seconds(600), .NegativeTTL = Seconds(600), .MaxEntries = 256});
  for (int i = 0; i < 256; ++i) s.Set("k" + std::to_string(i), {"t"});
  s.Set("k0", {"again"});  // an existing key: nothing is dropped
  EXPECT_TRUE(s.Get("k255").found);
  EXPECT_EQ(s.Get("k0").value, std::vector<std::string>{"again"});
  s.Set("k256", {"t"});
  EXPECT_FALSE(s.Peek("k256").found);
  EXPECT_FALSE(s.Peek("k0").found);
}

TEST(Store, Invalidation) {
  Store<std::string> s({.TTL = Seconds(600), .NegativeTTL = Seconds(600)});
  s.Set("a", "1");
  s.Set("b", "2");
  s.InvalidateKey("a");
  s.InvalidateKey("missing");
  EXPECT_FALSE(s.Peek("a").found);
  EXPECT_TRUE(s.Peek("b").found);
  s.InvalidateAll();
  EXPECT_FALSE(s.Peek("b").found);
}

}  // namespace
}  // namespace morvelin::aicache
