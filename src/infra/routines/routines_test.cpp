#include "infra/routines/routines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <set>
#include <thread>
#include <vector>

#include "core/testing/eventually.h"
#include "core/testing/thread_count.h"
#include "infra/log/log.h"
#include "infra/log/testing.h"
#include "infra/log/std_output_log.h"

namespace morvelin::routines {
namespace {

using test_env::Eventually;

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
  // Its thread ended once it let go of the routine (and of its copy of
  // `runs`): it runs no more.
  ASSERT_TRUE(Eventually([&] { return runs.use_count() == 1; }));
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
  // The stopped loops end: their threads let go of their routines (and of
  // their copies of `runs` and `never`), which run no more.
  EXPECT_TRUE(Eventually([&] { return runs.use_count() == 1 && never.use_count() == 1; }));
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

// A gate the pool's tasks wait at: until Open, or (when they honour it)
// until their context ends.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  // Says it came, without waiting.
  void Arrive() {
    std::lock_guard lock(mu);
    ++waiting;
    cv.notify_all();
  }
  void Pass() {
    Arrive();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open; });
  }
  void WaitFor(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return waiting >= n; });
  }
};

const http_ex::CancelContext kBg = http_ex::CancelContext::Background();

TEST(TaskPool, RunsOnAtMostItsThreadsAndRefusesBeyondThreadsPlusQueue) {
  Gate gate;
  std::atomic<int> ran = 0;
  TaskPool pool("test pool", 2, 3);
  std::vector<std::shared_ptr<TaskPool::Task>> tasks;
  for (int i = 0; i < 5; ++i) {
    auto t = pool.TrySubmit(kBg, "t" + std::to_string(i), [&](const http_ex::CancelContext&) {
      gate.Pass();
      ++ran;
    });
    ASSERT_NE(t, nullptr) << i;
    tasks.push_back(t);
  }
  gate.WaitFor(2);
  EXPECT_EQ(pool.TrySubmit(kBg, "one too many", [&](const http_ex::CancelContext&) { ran += 100; }), nullptr);
  EXPECT_EQ(pool.Threads(), 2u);
  EXPECT_EQ(tasks[0]->Status(), TaskPool::State::Running);
  EXPECT_EQ(tasks[4]->Status(), TaskPool::State::Queued);
  gate.Open();
  pool.Drain();
  EXPECT_EQ(ran.load(), 5);
  for (auto& t : tasks) EXPECT_EQ(t->Status(), TaskPool::State::Done);
  EXPECT_EQ(pool.Threads(), 2u);  // the workers stay for the next tasks
  EXPECT_TRUE(pool.Shutdown(Seconds(1)).empty());
  EXPECT_EQ(pool.Threads(), 0u);
}

TEST(TaskPool, CancelDropsAQueuedTaskAndEndsTheContextOfARunningOne) {
  Gate gate;
  TaskPool pool("test pool", 1, 4);
  std::atomic<bool> sawCancel = false, queuedRan = false;
  auto running = pool.TrySubmit(kBg, "running", [&](const http_ex::CancelContext& ctx) {
    gate.Arrive();
    while (ctx.SleepFor(Seconds(10))) {
    }
    sawCancel = ctx.Err() && ctx.Err()->Message() == "context canceled";
  });
  ASSERT_NE(running, nullptr);
  auto queued = pool.TrySubmit(kBg, "queued", [&](const http_ex::CancelContext&) { queuedRan = true; });
  ASSERT_NE(queued, nullptr);
  gate.WaitFor(1);
  EXPECT_TRUE(queued->Cancel());
  EXPECT_EQ(queued->Status(), TaskPool::State::Dropped);
  EXPECT_TRUE(queued->WaitUntil(std::chrono::steady_clock::now()));
  EXPECT_FALSE(running->Drop());  // a running task is left alone
  EXPECT_EQ(running->Status(), TaskPool::State::Running);
  EXPECT_FALSE(running->Cancel());
  running->Wait();
  EXPECT_TRUE(sawCancel.load());
  pool.Drain();
  EXPECT_FALSE(queuedRan.load());
}

TEST(TaskPool, WaitUntilEndsAtItsTimeOrWhenTheWaitersContextStops) {
  Gate gate;
  TaskPool pool("test pool", 1, 0);
  auto t = pool.TrySubmit(kBg, "held", [&](const http_ex::CancelContext&) { gate.Pass(); });
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  std::stop_source stop;
  std::thread stopper([&] {
    gate.WaitFor(1);
    stop.request_stop();
  });
  EXPECT_FALSE(t->WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(30), kBg.WithStop(stop.get_token())));
  stopper.join();
  gate.Open();
  EXPECT_TRUE(t->WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(t->Status(), TaskPool::State::Done);
}

TEST(TaskPool, ShutdownDropsTheQueueStopsTheRunningAndReportsWhatItLeaves) {
  log::testing::ScopedRecordingLogger logs;
  auto gate = std::make_shared<Gate>();
  std::atomic<bool> queuedRan = false;
  std::vector<std::string> abandoned;
  std::shared_ptr<TaskPool::Task> stubborn, polite, queued;
  {
    TaskPool pool("store calls", 2, 2);
    // One task ends with its context, one does not.
    polite = pool.TrySubmit(kBg, "polite", [](const http_ex::CancelContext& ctx) {
      while (ctx.SleepFor(Seconds(10))) {
      }
    });
    stubborn = pool.TrySubmit(kBg, "stubborn /a", [gate](const http_ex::CancelContext&) { gate->Pass(); });
    queued = pool.TrySubmit(kBg, "queued", [&](const http_ex::CancelContext&) { queuedRan = true; });
    ASSERT_TRUE(polite && stubborn && queued);
    gate->WaitFor(1);
    abandoned = pool.Shutdown(Milliseconds(100));
    EXPECT_EQ(pool.TrySubmit(kBg, "late", [](const http_ex::CancelContext&) {}), nullptr);
  }  // the destructor does not wait again
  EXPECT_EQ(abandoned, std::vector<std::string>{"stubborn /a"});
  EXPECT_EQ(polite->Status(), TaskPool::State::Done);
  EXPECT_EQ(queued->Status(), TaskPool::State::Dropped);
  EXPECT_EQ(stubborn->Status(), TaskPool::State::Running);
  EXPECT_TRUE(logs.logger->Has("store calls: 1 task(s) still running after 100ms were abandoned: stubborn /a"))
      << (logs.logger->Lines().empty() ? "" : logs.logger->Lines().back());
  gate->Open();
  stubborn->Wait();  // the left worker ends on its own, with the state it holds
  EXPECT_FALSE(queuedRan.load());
}

TEST(TaskPool, TwoHundredHangingTasksHoldNoMoreThreadsThanThePool) {
  const size_t before = test_env::ThreadCount();
  auto gate = std::make_shared<Gate>();
  std::atomic<int> refused = 0;
  {
    TaskPool pool("hanging", 4, 8, [](const std::vector<std::string>&, Duration) {});
    for (int i = 0; i < 200; ++i) {
      auto t = pool.TrySubmit(kBg, "hang", [gate](const http_ex::CancelContext&) { gate->Pass(); });
      if (!t) ++refused;
    }
    gate->WaitFor(4);
    EXPECT_LE(test_env::ThreadCount(), before + 4);
    EXPECT_EQ(pool.Threads(), 4u);
    EXPECT_EQ(refused.load(), 200 - 4 - 8);  // four running, eight queued
    (void)pool.Shutdown(Milliseconds(10));
  }
  gate->Open();
  EXPECT_TRUE(Eventually([&] { return test_env::ThreadCount() <= before; }));
}

TEST(TaskPool, AWorkerTheSystemDoesNotStartLeavesThePoolAsItWas) {
  log::testing::ScopedRecordingLogger logs;
  Gate gate;
  std::atomic<int> ran = 0;
  TaskPool pool("test pool", 2, 2);
  // No worker yet, and none to be had: the task is refused, nothing counted.
  FailWorkerStartsForTests(1);
  EXPECT_EQ(pool.TrySubmit(kBg, "first", [&](const http_ex::CancelContext&) { ++ran; }), nullptr);
  EXPECT_EQ(pool.Threads(), 0u);
  EXPECT_TRUE(logs.logger->Has("test pool: cannot start a thread: Resource temporarily unavailable"));
  // The next start succeeds: the pool serves as before.
  auto held = pool.TrySubmit(kBg, "held", [&](const http_ex::CancelContext&) {
    gate.Pass();
    ++ran;
  });
  ASSERT_NE(held, nullptr);
  gate.WaitFor(1);
  EXPECT_EQ(pool.Threads(), 1u);
  // A busy worker and a second start refused: the task waits for that worker.
  FailWorkerStartsForTests(1);
  auto queued = pool.TrySubmit(kBg, "queued", [&](const http_ex::CancelContext&) { ++ran; });
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(pool.Threads(), 1u);
  EXPECT_EQ(queued->Status(), TaskPool::State::Queued);
  gate.Open();
  EXPECT_TRUE(queued->WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  EXPECT_EQ(queued->Status(), TaskPool::State::Done);
  EXPECT_EQ(ran.load(), 2);
  FailWorkerStartsForTests(0);
  EXPECT_TRUE(pool.Shutdown(Seconds(5)).empty());
  EXPECT_EQ(pool.Threads(), 0u);
}

TEST(TaskPool, ABoundedDrainTellsWhetherThePoolWentIdle) {
  Gate gate;
  TaskPool pool("test pool", 1, 1);
  auto t = pool.TrySubmit(kBg, "held", [&](const http_ex::CancelContext&) { gate.Pass(); });
  ASSERT_NE(t, nullptr);
  gate.WaitFor(1);
  EXPECT_FALSE(pool.Drain(Milliseconds(20)));
  gate.Open();
  EXPECT_TRUE(pool.Drain(Seconds(10)));
  EXPECT_EQ(t->Status(), TaskPool::State::Done);
}

TEST(TaskPool, AWorkerAShutdownLeavesRunningIsCountedUntilItEnds) {
  ASSERT_TRUE(Eventually([] { return AbandonedWorkers() == 0; }));  // none left by earlier tests
  auto gate = std::make_shared<Gate>();
  std::shared_ptr<TaskPool::Task> stubborn;
  {
    TaskPool pool("left", 2, 0, [](const std::vector<std::string>&, Duration) {});
    stubborn = pool.TrySubmit(kBg, "stubborn", [gate](const http_ex::CancelContext&) { gate->Pass(); });
    auto polite = pool.TrySubmit(kBg, "polite", [](const http_ex::CancelContext& ctx) {
      while (ctx.SleepFor(Seconds(10))) {
      }
    });
    ASSERT_TRUE(stubborn && polite);
    gate->WaitFor(1);
    EXPECT_EQ(pool.Shutdown(Milliseconds(50)), std::vector<std::string>{"stubborn"});
  }
  EXPECT_TRUE(Eventually([] { return AbandonedWorkers() == 1; })) << AbandonedWorkers();
  gate->Open();
  stubborn->Wait();
  EXPECT_TRUE(Eventually([] { return AbandonedWorkers() == 0; })) << AbandonedWorkers();
}

// An abandoned worker counts until its thread has ended, not only until it
// has left the pool: what its thread tears down on its way out (its
// thread-local objects, here one that takes a while) runs under the count.
TEST(TaskPool, AnAbandonedWorkerCountsUntilItsThreadHasEnded) {
  ASSERT_TRUE(Eventually([] { return AbandonedWorkers() == 0; }));  // none left by earlier tests
  auto gate = std::make_shared<Gate>();
  auto tornDown = std::make_shared<std::atomic<bool>>(false);
  {
    TaskPool pool("left", 1, 0, [](const std::vector<std::string>&, Duration) {});
    auto task = pool.TrySubmit(kBg, "slow to go", [gate, tornDown](const http_ex::CancelContext&) {
      struct SlowTeardown {
        std::shared_ptr<std::atomic<bool>> done;
        ~SlowTeardown() {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          if (done) done->store(true);
        }
      };
      thread_local SlowTeardown teardown;
      teardown.done = tornDown;
      gate->Pass();
    });
    ASSERT_NE(task, nullptr);
    gate->WaitFor(1);
    EXPECT_EQ(pool.Shutdown(Milliseconds(10)), std::vector<std::string>{"slow to go"});
  }
  EXPECT_EQ(AbandonedWorkers(), 1u);
  gate->Open();
  ASSERT_TRUE(Eventually([] { return AbandonedWorkers() == 0; })) << AbandonedWorkers();
  EXPECT_TRUE(tornDown->load());
}

// The end of a process: what it wrote is flushed either way; while a worker
// abandoned by a Shutdown still runs no static destructor runs under it,
// and with none left the process exits as usual, destructors and all.
// The same holds for a task that runs on a pool nobody shut down (a pool
// the process never destroys): the static destructors would run under it.
TEST(ExitProcessDeathTest, FlushesAndSkipsTheDestructorsOnlyWhileAbandonedWorkRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enum class Work { None, Abandoned, Running };
  auto endWith = [](Work work) {
    static struct Witness {
      ~Witness() { (void)!::write(STDERR_FILENO, "destructor ran\n", 15); }
    } witness;
    (void)&witness;
    auto gate = std::make_shared<Gate>();
    if (work != Work::None) {
      static auto* pool = new TaskPool("left", 1, 0, [](const std::vector<std::string>&, Duration) {});
      (void)pool->TrySubmit(kBg, "hung", [gate](const http_ex::CancelContext&) { gate->Pass(); });
      gate->WaitFor(1);
      if (work == Work::Abandoned) (void)pool->Shutdown(Milliseconds(10));
    }
    // A fully buffered stream that nothing else flushes.
    FILE* out = ::fdopen(::dup(STDERR_FILENO), "w");
    std::setvbuf(out, nullptr, _IOFBF, 4096);
    std::fputs("last words\n", out);
    ExitProcess(7);
  };
  EXPECT_EXIT(endWith(Work::Abandoned), ::testing::ExitedWithCode(7), ::testing::StrEq("last words\n"));
  EXPECT_EXIT(endWith(Work::Running), ::testing::ExitedWithCode(7), ::testing::StrEq("last words\n"));
  EXPECT_EXIT(endWith(Work::None), ::testing::ExitedWithCode(7), ::testing::StrEq("last words\ndestructor ran\n"));
}

// A caller about to unwind through what pool work uses: while such work
// runs, its last words are written and the process ends there; otherwise
// nothing is written and the caller goes on.
TEST(ExitProcessDeathTest, EndNowIfPoolWorkRunsEndsOnlyWhileWorkRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(Eventually([] { return !PoolWorkRuns(); }));
  bool spoke = false;
  EndNowIfPoolWorkRuns(3, [&] { spoke = true; });
  EXPECT_FALSE(spoke);
  auto endWith = [] {
    auto gate = std::make_shared<Gate>();
    static auto* pool = new TaskPool("busy", 1, 0);
    (void)pool->TrySubmit(kBg, "hung", [gate](const http_ex::CancelContext&) { gate->Pass(); });
    gate->WaitFor(1);
    EndNowIfPoolWorkRuns(3, [] { std::cerr << "context canceled\n"; });
    std::cerr << "went on\n";
    std::exit(0);
  };
  EXPECT_EXIT(endWith(), ::testing::ExitedWithCode(3), ::testing::StrEq("context canceled\n"));
}

// A one-worker pool whose first task holds the worker and whose second
// waits for it, when the process ends: the first task ends while the output
// is flushed (the stream's writer lets it go and waits for its end), yet the
// second never starts, and since it still waits the process ends without
// the static destructors.
TEST(ExitProcessDeathTest, AQueuedTaskNeverStartsOnceTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto endWith = [] {
    static struct Witness {
      ~Witness() { (void)!::write(STDERR_FILENO, "destructor ran\n", 15); }
    } witness;
    (void)&witness;
    static auto* pool = new TaskPool("one worker", 1, 1);
    static auto gate = std::make_shared<Gate>();
    static std::shared_ptr<TaskPool::Task> first =
        pool->TrySubmit(kBg, "first", [](const http_ex::CancelContext&) { gate->Pass(); });
    gate->WaitFor(1);
    auto second = pool->TrySubmit(kBg, "second", [](const http_ex::CancelContext&) {
      (void)!::write(STDERR_FILENO, "second task ran\n", 16);
    });
    if (!first || !second) std::abort();
    // A stream whose writer, called by the flush, lets the first task end,
    // waits for that, and gives a worker time to start the second.
    cookie_io_functions_t io{};
    io.write = [](void*, const char* data, size_t size) -> ssize_t {
      (void)!::write(STDERR_FILENO, data, size);
      gate->Open();
      first->Wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return static_cast<ssize_t>(size);
    };
    FILE* out = ::fopencookie(nullptr, "w", io);
    std::setvbuf(out, nullptr, _IOFBF, 4096);
    std::fputs("last words\n", out);
    ExitProcess(7);
  };
  EXPECT_EXIT(endWith(), ::testing::ExitedWithCode(7), ::testing::StrEq("last words\n"));
}

// Work handed to a pool once the process has chosen to end as usual (from
// an exit handler, as a static destructor could) is refused: it would run
// under the teardown.
TEST(ExitProcessDeathTest, NoTaskIsTakenWhileTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto endWith = [] {
    static auto* pool = new TaskPool("late", 1, 1);
    std::atexit([] {
      auto task = pool->TrySubmit(kBg, "late", [](const http_ex::CancelContext&) {
        (void)!::write(STDERR_FILENO, "ran in the teardown\n", 20);
      });
      if (!task) {
        (void)!::write(STDERR_FILENO, "refused\n", 8);
        return;
      }
      task->Wait();
    });
    ExitProcess(0);
  };
  EXPECT_EXIT(endWith(), ::testing::ExitedWithCode(0), ::testing::StrEq("refused\n"));
}

}  // namespace
}  // namespace morvelin::routines
