// Long-lived background work: each starter runs a routine on a thread of its
// own and returns at once. A fault — an exception escaping the routine — is
// caught at the routine's boundary, reported through an on-error function,
// and (depending on the starter) the routine runs again:
//   RunForever / RunForeverEx  run, pause 1 s, run again, for ever
//   RunForeverWithContext      run once per 1 s tick until the context ends
//   RunAgainOnPanic            run once; after a fault, pause 1 s and start again
// The standard on-error function logs
//   "daemon <name> ended with an error. <fault>"
// at the error level, then the fault and the stack at the panic level.
// Loops started here live until the process ends (RunForeverWithContext:
// until its context ends); their threads are detached. Where the system
// grants no thread, a starter returns false and logs at the error level
//   "daemon <name> cannot start: cannot start a thread: <reason>"
// and nothing runs; the process goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "core/duration.h"
#include "infra/http_ex/context.h"

namespace morvelin::routines {

using Routine = std::function<void()>;
// (fault text, routine name), called on the routine's thread.
using OnErrorFn = std::function<void(const std::string& fault, const std::string& name)>;

// The demangled name of the routine's callable type.
std::string GetFunctionName(const Routine& routine);
OnErrorFn StandardOnErrorFn();

bool RunForever(Routine routine);
// `name` (when not empty) names the routine in reports.
bool RunForeverEx(Routine routine, OnErrorFn onError, std::string name);
// Without an on-error function faults go to the standard one.
bool RunForeverWithContext(http_ex::CancelContext ctx, Routine routine, OnErrorFn onError = {});
// Each run after a fault is on the same thread.
bool RunAgainOnPanic(Routine routine);

// Threads started through a group are counted until they end, so that their
// owner can end them (through their context) and then wait for every one, for
// instance before it frees what they use. A group outlives its threads.
class Group {
 public:
  Group() = default;
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  // `routine` once, on a detached thread of its own; a fault is reported to
  // the standard on-error function. False, and nothing runs, where the
  // system grants no thread (the caller may run it itself).
  bool Go(Routine routine);
  // RunForeverWithContext, with its thread counted; false as Go.
  bool RunForeverWithContext(http_ex::CancelContext ctx, Routine routine, OnErrorFn onError = {});
  // Blocks until every thread started through the group has ended.
  void Wait();

 private:
  // Nothing, or why the system granted no thread.
  std::optional<std::string> start(std::function<void()> body);
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
};

// Test seam: the pause between runs and the tick period (1 s).
void SetPauseForTests(Duration pause);
// Test seam: the next `n` worker starts of any TaskPool fail as when the
// system grants no more threads.
void FailWorkerStartsForTests(int n);

// A periodic tick source that a loop waits on, replaceable in tests.
class Tickerer {
 public:
  virtual ~Tickerer() = default;
  // Waits for the next tick; false when the context ended or Stop was called.
  // Ticks missed while the caller was busy are dropped (at most one is kept).
  virtual bool WaitTick(const http_ex::CancelContext& ctx) = 0;
  // Idempotent.
  virtual void Stop() = 0;
};

class Ticker final : public Tickerer {
 public:
  explicit Ticker(Duration period);
  ~Ticker() override;
  bool WaitTick(const http_ex::CancelContext& ctx) override;
  void Stop() override;
  void Reset(Duration period);

 private:
  struct State;
  State* s_;
};

// One background thread fed by a bounded queue, for fire-and-forget work
// that must never pile up threads. The thread starts with the first task.
// When the queue is full a new task is dropped (Post returns false). The
// destructor drops the tasks still queued and waits for the running one.
class BoundedWorker {
 public:
  explicit BoundedWorker(size_t capacity) : capacity_(capacity) {}
  ~BoundedWorker();
  BoundedWorker(const BoundedWorker&) = delete;
  BoundedWorker& operator=(const BoundedWorker&) = delete;

  // False when the queue is full, the worker is ending, or its thread
  // cannot be started (the task is then dropped).
  bool Post(Routine task);
  // Blocks until the queue is empty and no task runs (tests).
  void Drain();

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_;
  std::deque<Routine> queue_;
  size_t capacity_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// A fixed number of worker threads behind a bounded queue, for calls that
// run under a context and must never pile up threads: a call that hangs
// holds one worker, never a thread of its own. Each task runs under the
// context it was given joined with a stop of its own, which Cancel and
// Shutdown ask for (an HTTP exchange under it is then aborted). Workers
// start as tasks need them, up to the limit, and live until Shutdown.
//
//   routines::TaskPool pool("store calls", 4, 16);
//   auto task = pool.TrySubmit(ctx, "fetch /a", [](const http_ex::CancelContext& c) { ... });
//   if (!task) ...busy...;
//   if (!task->WaitUntil(deadline)) task->Cancel();
class TaskPool {
 public:
  using Work = std::function<void(const http_ex::CancelContext&)>;
  // The labels of the tasks a Shutdown left running, and its bound.
  using AbandonedFn = std::function<void(const std::vector<std::string>& labels, Duration bound)>;
  enum class State { Queued, Running, Done, Dropped };

  class Task {
   public:
    // Asks the task to stop. A queued task leaves the queue and never runs
    // (true); a running one sees its context end (false).
    bool Cancel();
    // Takes a queued task off the queue: it never runs (true). A task that
    // runs or has ended is left alone (false).
    bool Drop();
    // Waits until the task has run or was dropped (true), or until `t`
    // passes or `ctx` is stopped (false).
    bool WaitUntil(std::chrono::steady_clock::time_point t,
                   const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());
    // Waits until the task has run or was dropped.
    void Wait();
    State Status() const;

    struct Shared;
    Task(std::shared_ptr<Shared> pool, std::string label, Work work, http_ex::CancelContext ctx);

   private:
    friend class TaskPool;
    std::shared_ptr<Shared> pool_;
    std::string label_;
    Work work_;
    std::stop_source stop_;
    http_ex::CancelContext ctx_;
    State state_ = State::Queued;
    std::condition_variable ended_;
  };

  // At most `threads` workers (at least one) and `queued` tasks waiting for
  // them. Without `onAbandoned` a Shutdown that leaves tasks running logs
  // "<name>: <n> task(s) still running after <bound> were abandoned: <labels>"
  // as a warning.
  TaskPool(std::string name, size_t threads, size_t queued, AbandonedFn onAbandoned = {});
  // Shutdown(Seconds(5)) unless it was shut down before.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `work` to run under `ctx`; nothing (and the work is not run) when
  // the queue is full, the pool is shut down, the process is ending
  // (ExitProcess), or the pool has no worker and the system grants it none
  // (logged as a warning). `label` names the task in
  // the report of Shutdown: it must hold no secret.
  std::shared_ptr<Task> TrySubmit(const http_ex::CancelContext& ctx, std::string label, Work work);
  // Waits until no task is queued or running.
  void Drain();
  // Waits up to `bound` for that; true when no task is queued or running.
  bool Drain(Duration bound);
  // Takes no more tasks, drops the queued ones, asks the running ones to
  // stop and waits up to `bound` for them; those still running are reported
  // (onAbandoned) and their workers left to end on their own. The labels of
  // the abandoned tasks; a second call does nothing.
  std::vector<std::string> Shutdown(Duration bound);
  // Workers started and not yet ended.
  size_t Threads() const;

 private:
  static void loop(std::shared_ptr<Task::Shared> s);
  bool startWorker();
  std::shared_ptr<Task::Shared> s_;
  AbandonedFn onAbandoned_;
  std::vector<std::thread> threads_;  // guarded by the shared state's mutex
};

// Pool workers that a Shutdown left running and whose threads have not
// ended yet.
size_t AbandonedWorkers();
// Tasks of any pool running now (shut down or not).
size_t RunningPoolTasks();

// The end of a process, decided here and nowhere else. Work on a pool that
// is still there when the process ends (a task of a pool nobody shut down,
// running or waiting for a worker, or a worker a Shutdown abandoned) uses
// what the teardown frees: the static destructors, and the state of whoever
// is unwinding to the end. So while there is such work, the process ends at
// once without them, once its output is flushed; otherwise it ends as
// usual. A task counts from its submission until it has run or was
// dropped; an abandoned worker until its thread has ended.
bool PoolWorkRuns();
// Ends the process with `code` once standard output and error (the streams
// and stdio) are flushed. From its call on, no pool takes a task or starts
// a queued one. While PoolWorkRuns(), no static destructor runs. Otherwise
// the HTTP engine a run started preparing is waited for, and the process
// exits as usual. The program's main ends through it. Where standard
// output is checked (log/standard_output.h) and a write to it failed, a
// `code` of 0 becomes 1, after "write error: <reason>" on standard error.
[[noreturn]] void ExitProcess(int code);
// For a caller about to unwind through state that pool work may still use:
// while PoolWorkRuns(), writes `lastWords` (what the process would have
// said on its way out) and ends the process with ExitProcess(code);
// otherwise returns and the caller unwinds as usual.
void EndNowIfPoolWorkRuns(int code, const std::function<void()>& lastWords = {});

}  // namespace morvelin::routines
