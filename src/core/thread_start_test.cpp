/*
 * Runs StartThread with std::thread and std::jthread where threads are granted and, inside
 * test_env::InChildWithoutThreads, where they are refused; each callback there reports through the
 * string it returns, which the test then compares.
 */
#include "core/thread_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/wait.h>

#include <thread>

#include "core/testing/refused_syscalls.h"

namespace morvelin {
namespace {

TEST(StartThread, RunsTheThreadItStarts) {
  std::atomic<int> ran{0};
  auto t = StartThread([&] { ran = 1; });
  ASSERT_TRUE(t.has_value()) << t.error();
  t->join();
  EXPECT_EQ(ran.load(), 1);
  // std::jthread hands its own stop_token to a callable that accepts one, so this also covers the
  // `Thread` template argument.
  auto j = StartThread<std::jthread>([&](std::stop_token) { ran = 2; });
  ASSERT_TRUE(j.has_value()) << j.error();
  j->join();
  EXPECT_EQ(ran.load(), 2);
}

// Where the system makes no thread, the refusal comes back as a value.
TEST(StartThread, ASystemOutOfThreadsIsAnErrorNeverAnAbort) {
  const std::string got = test_env::InChildWithoutThreads([] {
    bool ran = false;
    auto t = StartThread([&] { ran = true; });
    auto j = StartThread<std::jthread>([&] { ran = true; });
    std::string out = t ? "started" : t.error();
    out += "|" + (j ? std::string("started") : j.error());
    // A body that ran would lengthen the string and so fail the exact comparison.
    if (ran) out += "|ran";
    return out;
  });
  EXPECT_EQ(got, "cannot start a thread: Resource temporarily unavailable|"
                 "cannot start a thread: Resource temporarily unavailable");
}

// Processes are still made: only threads are refused.
TEST(StartThread, AChildWithoutThreadsStillForks) {
  const std::string got = test_env::InChildWithoutThreads([] {
    const pid_t pid = ::fork();
    // _exit ends the forked copy without running exit handlers or flushing inherited stdio
    // buffers; status 7 tells it from an ordinary exit with 0.
    if (pid == 0) _exit(7);
    if (pid < 0) return std::string("fork refused");
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::string(WIFEXITED(status) && WEXITSTATUS(status) == 7 ? "forked" : "child failed");
  });
  EXPECT_EQ(got, "forked");
}

}  // namespace
}  // namespace morvelin
