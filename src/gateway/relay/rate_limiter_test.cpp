#include "gateway/relay/rate_limiter.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/relay/testing.h"

namespace morvelin::gateway {
namespace {

constexpr int64_t kSecond = 1000000000;
// 2026-12-18 12:00:00 UTC.
constexpr int64_t kNoon = 1797595200LL * kSecond;

struct FakeClock {
  std::shared_ptr<std::atomic<int64_t>> now = std::make_shared<std::atomic<int64_t>>(kNoon);
  InMemoryLimiter::Clock fn() const {
    return [n = now] { return n->load(); };
  }
};

TEST(InMemoryLimiter, FourthRequestInAMinuteIsRefusedAndLoggedOnce) {
  testing::GatewayRoot root;
  FakeClock clock;
  InMemoryLimiter l(3, Duration(60 * kSecond), clock.fn());
  *clock.now = kNoon + 15 * kSecond;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(l.Limit("p-a", "u1")) << i;
  *clock.now = kNoon + 18 * kSecond + kSecond / 2;
  auto r = l.Limit("p-a", "u1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "requests limit exceeded. block will be released in 41.5s");
  auto again = l.Limit("p-a", "u1");
  ASSERT_FALSE(again);
  std::vector<std::string> expected{
      "INFO:  accessId=p-a, uniqueId=u1 : requests limit exceeded. block will be released in 41.5s"};
  EXPECT_EQ(root.logs().Lines(), expected);

  // Two unique ids of one access id are two keys.
  EXPECT_TRUE(l.Limit("p-a", "u2"));

  // The next whole minute releases every key at once.
  *clock.now = kNoon + 60 * kSecond;
  EXPECT_TRUE(l.Limit("p-a", "u1"));
}

TEST(InMemoryLimiter, LimitZeroRefusesEveryRequestAndLogsTheFirstOfEachWindow) {
  testing::GatewayRoot root;
  FakeClock clock;
  InMemoryLimiter l(0, Duration(60 * kSecond), clock.fn());
  *clock.now = kNoon + 30 * kSecond;
  auto r = l.Limit("p-z", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "requests limit exceeded. block will be released in 30s");
  EXPECT_FALSE(l.Limit("p-z", ""));
  *clock.now = kNoon + 90 * kSecond;
  EXPECT_FALSE(l.Limit("p-z", ""));
  EXPECT_EQ(root.logs().Lines().size(), 2u);
}

TEST(InMemoryLimiter, ConcurrentRequestsNeverPassTheLimit) {
  testing::GatewayRoot root;
  FakeClock clock;
  InMemoryLimiter l(50, Duration(60 * kSecond), clock.fn());
  std::atomic<int> allowed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        if (l.Limit("p-c", "u")) ++allowed;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(allowed.load(), 50);
}

TEST(LimiterKey, TextForm) { EXPECT_EQ((LimiterKey{"p-1", "x"}).String(), "accessId=p-1, uniqueId=x"); }

}  // namespace
}  // namespace morvelin::gateway
