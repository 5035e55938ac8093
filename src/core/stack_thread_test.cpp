#include "core/stack_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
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

}  // namespace
}  // namespace morvelin
