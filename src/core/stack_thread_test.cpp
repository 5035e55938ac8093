#include "core/stack_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/testing/refused_syscalls.h"

namespace morvelin {
namespace {

// The size of the calling thread's stack, as the system made it.
size_t OwnStackSize() {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return 0;
  size_t size = 0;
  ::pthread_attr_getstacksize(&attr, &size);
  ::pthread_attr_destroy(&attr);
  return size;
}

// The stack a thread gets where none is asked (RLIMIT_STACK's).
size_t DefaultStackSize() {
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) != 0) return 0;
  size_t size = 0;
  ::pthread_attr_getstacksize(&attr, &size);
  ::pthread_attr_destroy(&attr);
  return size;
}

TEST(StackThread, RunsOnAStackOfTheAskedSize) {
  const size_t fallback = DefaultStackSize();
  for (const size_t asked : {size_t{256} << 10, size_t{1} << 20}) {
    std::atomic<size_t> seen{0};
    auto t = StartStackThread(asked, [&](std::stop_token) { seen = OwnStackSize(); });
    ASSERT_TRUE(t.has_value()) << t.error();
    t->join();
    EXPECT_FALSE(t->joinable());
    // At least the size asked (the system may give a larger stack that an
    // ended thread left, at most four times the size), never the stack a
    // thread gets by default.
    EXPECT_GE(seen.load(), asked);
    EXPECT_LE(seen.load(), 4 * asked + (size_t{64} << 10)) << asked;
    if (4 * asked < fallback) {
      EXPECT_LT(seen.load(), fallback) << asked;
    }
  }
  // Below the system's least, the least is taken.
  std::atomic<size_t> seen{0};
  auto tiny = StartStackThread(1, [&](std::stop_token) { seen = OwnStackSize(); });
  ASSERT_TRUE(tiny.has_value()) << tiny.error();
  tiny->join();
  EXPECT_GE(seen.load(), static_cast<size_t>(PTHREAD_STACK_MIN));
}

// As a std::jthread: dropping the thread asks it to stop and waits for it.
TEST(StackThread, DroppingTheThreadStopsItAndWaits) {
  std::atomic<bool> ended{false};
  {
    auto t = StartStackThread(size_t{256} << 10, [&](std::stop_token st) {
      while (!st.stop_requested()) std::this_thread::yield();
      ended = true;
    });
    ASSERT_TRUE(t.has_value()) << t.error();
    // Moved threads keep running; the moved-from one holds none.
    std::vector<StackThread> held;
    held.push_back(std::move(*t));
    EXPECT_FALSE(t->joinable());
    EXPECT_TRUE(held.front().joinable());
    EXPECT_FALSE(ended.load());
  }
  EXPECT_TRUE(ended.load());
}

TEST(StackThread, ARefusedThreadIsTheRefusalsText) {
  const std::string got = test_env::InChildWithoutThreads([] {
    bool ran = false;
    auto t = StartStackThread(size_t{256} << 10, [&](std::stop_token) { ran = true; });
    std::string out = t ? "started" : t.error();
    if (ran) out += "|ran";
    return out;
  });
  EXPECT_EQ(got, "cannot start a thread: Resource temporarily unavailable");
}

// Outside a walk, each run on a stack of its own starts a thread; within a
// walk, every run shares the walk's one thread of a sized stack, which ends
// with the walk (its outermost StackWalk); a walk within it shares it too.
// Each run is one hand-over, counted.
TEST(StackWalk, AWalkStartsOneThreadForAllItsRuns) {
  constexpr size_t kAsked = size_t{1} << 20;
  auto onOwn = [&] {
    auto r =
        RunOnStackOfItsOwn(kAsked, [] { return std::make_pair(OwnStackSize(), std::this_thread::get_id()); });
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::make_pair(size_t{0}, std::thread::id());
  };
  size_t before = SizedStackThreadsStarted();
  size_t handed = SizedStackHandOvers();
  for (int i = 0; i < 3; ++i) EXPECT_GE(onOwn().first, kAsked);
  EXPECT_EQ(SizedStackThreadsStarted() - before, size_t{3});
  EXPECT_EQ(SizedStackHandOvers() - handed, size_t{3});

  before = SizedStackThreadsStarted();
  handed = SizedStackHandOvers();
  std::thread::id walks;
  {
    StackWalk walk;
    EXPECT_EQ(SizedStackThreadsStarted(), before) << "a walk that never crosses starts none";
    walks = onOwn().second;
    EXPECT_NE(walks, std::this_thread::get_id());
    for (int i = 0; i < 10000; ++i) {
      const auto [size, id] = onOwn();
      ASSERT_GE(size, kAsked);
      ASSERT_EQ(id, walks);
    }
    {
      StackWalk inner;
      EXPECT_EQ(onOwn().second, walks);
    }
    EXPECT_EQ(onOwn().second, walks) << "the inner walk's end leaves the outer one's stack";
  }
  EXPECT_EQ(SizedStackThreadsStarted() - before, size_t{1});
  EXPECT_EQ(SizedStackHandOvers() - handed, size_t{10003});
  // The next walk has a thread of its own.
  {
    StackWalk walk;
    (void)onOwn();
  }
  EXPECT_EQ(SizedStackThreadsStarted() - before, size_t{2});
}

// What a run throws is thrown again where it was asked, and the walk's
// stack goes on serving; a run that asks more than the walk's stack holds
// gets a stack of its size.
TEST(StackWalk, AThrownRunAndALargerOneKeepTheWalkWhole) {
  StackWalk walk;
  const size_t before = SizedStackThreadsStarted();
  EXPECT_THROW((void)RunOnStackOfItsOwn(size_t{256} << 10, []() -> int { throw std::runtime_error("x"); }),
               std::runtime_error);
  auto again = RunOnStackOfItsOwn(size_t{256} << 10, [] { return 7; });
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, 7);
  auto larger = RunOnStackOfItsOwn(size_t{2} << 20, [] { return OwnStackSize(); });
  ASSERT_TRUE(larger) << larger.error();
  EXPECT_GE(*larger, size_t{2} << 20);
  EXPECT_EQ(SizedStackThreadsStarted() - before, size_t{2});
}

// Where the system grants no thread, a run in a walk fails with the
// refusal's text, and the next one asks again.
TEST(StackWalk, ARefusedStackIsTheRefusalsText) {
  const std::string got = test_env::InChildWithoutThreads([] {
    StackWalk walk;
    std::string out;
    for (int i = 0; i < 2; ++i) {
      auto r = RunOnStackOfItsOwn(size_t{256} << 10, [] { return 1; });
      out += (r ? std::string("ran") : r.error()) + "|";
    }
    return out;
  });
  EXPECT_EQ(got,
            "cannot start a thread: Resource temporarily unavailable|"
            "cannot start a thread: Resource temporarily unavailable|");
}

}  // namespace
}  // namespace morvelin
