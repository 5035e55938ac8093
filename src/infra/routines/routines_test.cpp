#include "infra/routines/routines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <set>
#include <thread>
#include <vector>

#include "infra/log/log.h"
#include "infra/log/std_output_log.h"

namespace morvelin::routines {
namespace {

// Waits (up to 10 s) until pred holds.
template <class P>
bool Eventually(P pred) {
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

struct Reports {
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> items;
  OnErrorFn Fn() {
    return [this](const std::string& fault, const std::string& name) {
      std::lock_guard<std::mutex> lk(mu);
      items.emplace_back(fault, name);
    };
  }
  size_t Size() {
    std::lock_guard<std::mutex> lk(mu);
    return items.size();
  }
};

class RoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPauseForTests(Milliseconds(20)); }
};

TEST_F(RoutinesTest, RunForeverExRestartsAfterFaultsAndReturns) {
  auto runs = std::make_shared<std::atomic<int>>(0);
  auto reports = std::make_shared<Reports>();
  RunForeverEx(
      [runs] {
        if (++*runs == 1) throw std::runtime_error("boom");
      },
      reports->Fn(), "pkg.worker");
  ASSERT_TRUE(Eventually([&] { return runs->load() >= 3; }));
  std::lock_guard<std::mutex> lk(reports->mu);
  ASSERT_EQ(reports->items.size(), 1u);
  EXPECT_EQ(reports->items[0], (std::pair<std::string, std::string>{"boom", "pkg.worker"}));
}

TEST_F(RoutinesTest, StandardReportIsLogged) {
  char tmpl[] = "/tmp/mv_routines_log_XXXXXX";
  int fd = mkstemp(tmpl);
  log::SetLogger(log::NewStdOutputLogToFd("", log::kDefaultFlags, fd));
  auto runs = std::make_shared<std::atomic<int>>(0);
  Routine routine = [runs] {
    if (++*runs == 1) throw std::runtime_error("boom");
  };
  const std::string name = GetFunctionName(routine);
  RunForever(routine);
  ASSERT_TRUE(Eventually([&] { return runs->load() >= 2; }));
  log::InitStdOutputLog("", 0);
  std::ifstream in(tmpl);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    auto p = line.find("]: ");
    if (p != std::string::npos) lines.push_back(line.substr(p + 3));
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ERROR: daemon " + name + " ended with an error. boom");
  EXPECT_EQ(lines[1], "PANIC: boom");
  EXPECT_TRUE(lines[2].starts_with("PANIC: "));
  EXPECT_FALSE(name.empty());
  close(fd);
  unlink(tmpl);
}

TEST_F(RoutinesTest, RunAgainOnPanicStopsAfterNormalReturn) {
  auto runs = std::make_shared<std::atomic<int>>(0);
  auto done = std::make_shared<std::atomic<bool>>(false);
  log::InitStdOutputLog("", 0);
  RunAgainOnPanic([runs, done] {
    int n = ++*runs;
    if (n < 3) throw std::logic_error("again");
    *done = true;
  });
  ASSERT_TRUE(Eventually([&] { return done->load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(runs->load(), 3);
}

TEST_F(RoutinesTest, RunForeverWithContext) {
  // Cancelled before the first tick: never runs.
  auto never = std::make_shared<std::atomic<int>>(0);
  std::stop_source early;
  early.request_stop();
  RunForeverWithContext(http_ex::CancelContext::Background().WithStop(early.get_token()),
                        [never] { ++*never; });

  auto runs = std::make_shared<std::atomic<int>>(0);
  auto reports = std::make_shared<Reports>();
  std::stop_source stop;
  RunForeverWithContext(
      http_ex::CancelContext::Background().WithStop(stop.get_token()),
      [runs] {
        if (++*runs == 2) throw std::runtime_error("tick fault");
      },
      reports->Fn());
  ASSERT_TRUE(Eventually([&] { return runs->load() >= 4; }));
  stop.request_stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int after = runs->load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(runs->load(), after);
  EXPECT_EQ(reports->Size(), 1u);
  EXPECT_EQ(never->load(), 0);
}

TEST_F(RoutinesTest, AGroupWaitsForEveryThreadItStarted) {
  Group group;
  group.Wait();  // nothing started: returns at once

  std::stop_source stop;
  const auto ctx = http_ex::CancelContext::Background().WithStop(stop.get_token());
  std::atomic<int> ticks{0}, done{0};
  auto reports = std::make_shared<Reports>();
  group.RunForeverWithContext(ctx, [&] {
    ++ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // still working when stopped
  }, reports->Fn());
  group.Go([&] {
    ctx.SleepFor(Seconds(60));  // cut short by the stop
    ++done;
  });
  group.Go([] { throw std::runtime_error("one-off fault"); });  // reported, still counted out
  ASSERT_TRUE(Eventually([&] { return ticks.load() >= 1; }));
  stop.request_stop();
  group.Wait();
  // Everything the threads touch is still ours here; nothing runs any more.
  EXPECT_EQ(done.load(), 1);
  const int seen = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(ticks.load(), seen);
  EXPECT_EQ(reports->Size(), 0u);
}

TEST(Ticker, StopIsIdempotentAndEndsWaits) {
  Ticker t(Milliseconds(10));
  EXPECT_TRUE(t.WaitTick(http_ex::CancelContext::Background()));
  t.Stop();
  t.Stop();
  EXPECT_FALSE(t.WaitTick(http_ex::CancelContext::Background()));
}


TEST(BoundedWorker, RunsTasksInOrderOnOneThreadAndSurvivesFaults) {
  BoundedWorker w(16);
  std::mutex mu;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(w.Post([&, i] {
      std::lock_guard lock(mu);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      if (i == 3) throw std::runtime_error("boom");
    }));
  }
  w.Drain();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(BoundedWorker, AFullQueueDropsNewTasksAndTheDestructorDropsQueuedOnes) {
  std::atomic<int> ran = 0;
  std::atomic<bool> started = false, open = false;
  std::thread release;
  {
    BoundedWorker w(2);
    ASSERT_TRUE(w.Post([&] {
      started = true;
      while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++ran;
    }));
    ASSERT_TRUE(Eventually([&] { return started.load(); }));
    EXPECT_TRUE(w.Post([&] { ran += 10; }));
    EXPECT_TRUE(w.Post([&] { ran += 10; }));
    EXPECT_FALSE(w.Post([&] { ran += 100; }));  // queue full
    release = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      open = true;
    });
  }
  release.join();
  // The destructor waited for the running task and dropped the queued ones.
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace morvelin::routines
