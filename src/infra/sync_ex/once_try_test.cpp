#include "infra/sync_ex/once_try.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "infra/utils/fatal_error.h"

namespace morvelin::sync_ex {
namespace {

TEST(OnceTry, RerunsAFailingActionUntilItSucceedsAndNeverAfter) {
  OnceTry once;
  int runs = 0;
  auto action = [&]() -> Result<void> {
    ++runs;
    if (runs < 3) return std::unexpected(Errorf("attempt {} failed", runs));
    return {};
  };
  auto first = once.TryDo(action);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Message(), "attempt 1 failed");
  auto second = once.TryDo(action);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "attempt 2 failed");
  EXPECT_TRUE(once.TryDo(action));
  EXPECT_TRUE(once.TryDo(action));
  EXPECT_EQ(runs, 3);
}

TEST(OnceTry, TurnsAFaultIntoAnErrorAndStaysOpen) {
  struct Case {
    const char* name;
    std::function<Result<void>()> action;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"exception", []() -> Result<void> { throw std::runtime_error("boom"); },
       "failed on OnceTry, panic recoverd. Error: boom"},
      {"fatal error value",
       []() -> Result<void> { return std::unexpected(utils::NewFatalError(Errorf("x"), "Casting Error: bad")); },
       "failed on OnceTry, panic recoverd. Error: Casting Error: bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnceTry once;
    auto r = once.TryDo(c.action);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_FALSE(once.Done());
    int runs = 0;
    EXPECT_TRUE(once.TryDo([&]() -> Result<void> {
      ++runs;
      return {};
    }));
    EXPECT_EQ(runs, 1);
  }
}

TEST(OnceTry, ConcurrentCallersRunASucceedingActionOnce) {
  OnceTry once;
  std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      EXPECT_TRUE(once.TryDo([&]() -> Result<void> {
        runs.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return {};
      }));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace morvelin::sync_ex
