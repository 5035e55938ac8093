#include "core/testing/thread_count.h"

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

namespace morvelin::test_env {
namespace {

TEST(ThreadCount, CountsAThreadWhileItRuns) {
  const size_t before = ThreadCount();
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, done = false;
  std::thread t([&] {
    std::unique_lock lock(mu);
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started; });
  }
  EXPECT_EQ(ThreadCount(), before + 1);
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  t.join();
  // join returns once the thread has ended its work; the system drops its
  // entry from the task folder a moment later.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ThreadCount() != before && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ThreadCount(), before);
}

// With every descriptor in use the task folder cannot be opened: the test
// that asked fails, rather than reading "no threads", which every "at most"
// bound would pass.
TEST(ThreadCount, ACountThatCannotBeMadeFailsTheTest) {
  const size_t before = ThreadCount();
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  size_t counted = 0;
  EXPECT_NONFATAL_FAILURE(counted = ThreadCount(), "cannot count this program's threads in /proc/self/task");
  for (int fd : held) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_GT(counted, before + 1000) << "an at-most bound on the count must not hold";
  EXPECT_EQ(ThreadCount(), before);
}

}  // namespace
}  // namespace morvelin::test_env
