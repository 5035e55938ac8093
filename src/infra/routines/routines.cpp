#include "infra/routines/routines.h"

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "core/thread_start.h"
#include "infra/http_ex/prepare.h"
#include "infra/log/log.h"
#include "infra/log/standard_output.h"

namespace morvelin::routines {
namespace {

std::atomic<int64_t> gPauseNs{Seconds(1).ns};
std::atomic<int> gFailWorkerStarts{0};
// Tasks of any pool running now, and tasks of any pool from their
// submission to their end (queued ones too); changed under their pool's
// mutex.
std::atomic<size_t> gRunningTasks{0};
std::atomic<size_t> gPoolTasks{0};
// Set once the process has begun to end (ExitProcess): from then on no pool
// takes a task or starts a queued one. A pool reads it under its mutex,
// after counting the task it takes (gPoolTasks), and ExitProcess sets it
// before it reads that count: either the end sees the task, or the pool
// sees the end.
std::atomic<bool> gEnding{false};

// The threads of the workers that a Shutdown left running, kept until
// each has ended. Each worker's `ended` is set by the last of its
// thread-local objects to go, once nothing of the program runs on it
// any more; it is then joined, which waits for the thread's own end.
struct LeftWorker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> ended;
};
std::mutex gLeftMu;
std::vector<LeftWorker>& leftWorkers();

// Joins the left workers that have ended; the number still running.
size_t reapLeftWorkers() {
  std::lock_guard lock(gLeftMu);
  auto& left = leftWorkers();
  std::erase_if(left, [](LeftWorker& w) {
    if (!w.ended->load()) return false;
    w.thread.join();  // past the last of the program's code on it: its end is near
    return true;
  });
  return left.size();
}

std::vector<LeftWorker>& leftWorkers() {
  static auto* left = new std::vector<LeftWorker>();  // kept until the process ends
  // A process that ends as usual joins the threads of those that have
  // ended by then; the others run on, let go, until the process is gone.
  static struct Reaper {
    ~Reaper() {
      (void)reapLeftWorkers();
      std::lock_guard lock(gLeftMu);
      for (auto& w : *left) w.thread.detach();
      left->clear();
    }
  } reaper;
  return *left;
}

// A thread-local object made first on a worker's thread, so that it goes
// last of the program's objects there.
struct WorkerEndMark {
  std::shared_ptr<std::atomic<bool>> ended;
  ~WorkerEndMark() {
    if (ended) ended->store(true);
  }
};

Duration Pause() { return Duration(gPauseNs.load()); }

void Sleep(Duration d) { std::this_thread::sleep_for(std::chrono::nanoseconds(d.ns)); }

// One guarded run: the fault's text, or nothing when the routine returned.
std::optional<std::string> GuardedRun(const Routine& routine) {
  try {
    routine();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown fault");
  }
}

void Report(const OnErrorFn& onError, const std::string& fault, const std::string& name) {
  // An on-error function that fails itself must not end the loop either.
  try {
    onError(fault, name);
  } catch (...) {
  }
}

}  // namespace

std::string GetFunctionName(const Routine& routine) {
  const char* mangled = routine.target_type().name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  return out;
}

OnErrorFn StandardOnErrorFn() {
  return [](const std::string& fault, const std::string& name) {
    log::Errorf("{} {} ended with an error. {}", "daemon", name, fault);
    log::Panic(fault);
  };
}

namespace {

// Starts `body` on a detached thread; where the system grants none, says
// so for the routine `name` names.
bool StartDetached(std::function<void()> body, const std::function<std::string()>& name) {
  auto t = StartThread(std::move(body));
  if (!t) {
    log::Errorf("daemon {} cannot start: {}", name(), t.error());
    return false;
  }
  t->detach();
  return true;
}

}  // namespace

bool RunForever(Routine routine) { return RunForeverEx(std::move(routine), StandardOnErrorFn(), ""); }

bool RunForeverEx(Routine routine, OnErrorFn onError, std::string name) {
  const std::string named = name.empty() ? GetFunctionName(routine) : name;
  return StartDetached(
      [routine = std::move(routine), onError = std::move(onError), name = std::move(name)]() mutable {
        for (;;) {
          if (auto fault = GuardedRun(routine)) {
            if (name.empty()) name = GetFunctionName(routine);
            Report(onError, *fault, name);
          }
          Sleep(Pause());
        }
      },
      [&] { return named; });
}

namespace {

// The body of RunForeverWithContext's thread.
std::function<void()> loopWithContext(http_ex::CancelContext ctx, Routine routine, OnErrorFn onError) {
  if (!onError) onError = StandardOnErrorFn();
  return [ctx = std::move(ctx), routine = std::move(routine), onError = std::move(onError)] {
    Ticker ticker(Pause());
    while (ticker.WaitTick(ctx)) {
      if (auto fault = GuardedRun(routine)) Report(onError, *fault, GetFunctionName(routine));
    }
    ticker.Stop();
  };
}

}  // namespace

bool RunForeverWithContext(http_ex::CancelContext ctx, Routine routine, OnErrorFn onError) {
  const std::string name = GetFunctionName(routine);
  return StartDetached(loopWithContext(std::move(ctx), std::move(routine), std::move(onError)),
                       [&] { return name; });
}

std::optional<std::string> Group::start(std::function<void()> body) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  auto t = StartThread([this, body = std::move(body)] {
    body();
    std::lock_guard lock(mu_);
    // Notified under the lock: a waiter may free the group once it sees zero.
    if (--running_ == 0) idle_.notify_all();
  });
  if (!t) {
    // No thread: nothing to wait for.
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
    return std::move(t.error());
  }
  t->detach();
  return std::nullopt;
}

bool Group::Go(Routine routine) {
  return !start([routine = std::move(routine)] {
    if (auto fault = GuardedRun(routine)) Report(StandardOnErrorFn(), *fault, GetFunctionName(routine));
  });
}

bool Group::RunForeverWithContext(http_ex::CancelContext ctx, Routine routine, OnErrorFn onError) {
  const std::string name = GetFunctionName(routine);
  auto refused = start(loopWithContext(std::move(ctx), std::move(routine), std::move(onError)));
  if (!refused) return true;
  log::Errorf("daemon {} cannot start: {}", name, *refused);
  return false;
}

void Group::Wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

namespace {

bool RunAgainOnPanicWith(Routine routine, OnErrorFn onError) {
  const std::string name = GetFunctionName(routine);
  return StartDetached(
      [routine = std::move(routine), onError = std::move(onError)]() mutable {
        for (;;) {
          auto fault = GuardedRun(routine);
          if (!fault) return;
          Report(onError, *fault, GetFunctionName(routine));
          Sleep(Pause());
        }
      },
      [&] { return name; });
}

}  // namespace

bool RunAgainOnPanic(Routine routine) { return RunAgainOnPanicWith(std::move(routine), StandardOnErrorFn()); }

void SetPauseForTests(Duration pause) { gPauseNs.store(pause.ns); }

void FailWorkerStartsForTests(int n) { gFailWorkerStarts.store(n); }

size_t AbandonedWorkers() { return reapLeftWorkers(); }

size_t RunningPoolTasks() { return gRunningTasks.load(); }

bool PoolWorkRuns() { return gPoolTasks.load() > 0 || AbandonedWorkers() > 0; }

namespace {

void flushOutput() {
  std::cout.flush();
  std::clog.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

}  // namespace

void ExitProcess(int code) {
  // Nothing starts from here on, however the process ends.
  gEnding.store(true);
  flushOutput();
  // Output that did not reach standard output fails a run that would
  // have succeeded (where the program checks it, log/standard_output.h).
  if (const int failed = log::StandardOutputFailure(); failed != 0 && code == 0) {
    const std::string line = log::WriteErrorText(failed) + "\n";
    std::cerr << line;
    std::cerr.flush();
    code = 1;
  }
  if (PoolWorkRuns()) ::_exit(code);
  // The exit's destructors run after the engine's preparation has ended,
  // never under it.
  http_ex::FinishPreparingTransport();
  std::exit(code);
}

void EndNowIfPoolWorkRuns(int code, const std::function<void()>& lastWords) {
  if (!PoolWorkRuns()) return;
  if (lastWords) lastWords();
  ExitProcess(code);
}

struct Ticker::State {
  std::mutex mu;
  std::condition_variable cv;
  Duration period;
  std::chrono::steady_clock::time_point next;
  bool stopped = false;
};

Ticker::Ticker(Duration period) : s_(new State) {
  s_->period = period.ns > 0 ? period : Seconds(1);
  s_->next = std::chrono::steady_clock::now() + std::chrono::nanoseconds(s_->period.ns);
}

Ticker::~Ticker() { delete s_; }

void Ticker::Reset(Duration period) {
  std::lock_guard<std::mutex> lk(s_->mu);
  s_->period = period.ns > 0 ? period : Seconds(1);
  s_->next = std::chrono::steady_clock::now() + std::chrono::nanoseconds(s_->period.ns);
}

void Ticker::Stop() {
  {
    std::lock_guard<std::mutex> lk(s_->mu);
    s_->stopped = true;
  }
  s_->cv.notify_all();
}

bool Ticker::WaitTick(const http_ex::CancelContext& ctx) {
  for (;;) {
    if (ctx.Done()) return false;
    std::unique_lock<std::mutex> lk(s_->mu);
    if (s_->stopped) return false;
    auto now = std::chrono::steady_clock::now();
    auto period = std::chrono::nanoseconds(s_->period.ns);
    if (now >= s_->next) {
      // One pending tick is delivered; the ones missed beyond it are dropped.
      auto missed = (now - s_->next) / period;
      s_->next += period * (missed + 1);
      return true;
    }
    // Wake at the tick, or early to look at the context again.
    auto wake = std::min(s_->next, now + std::chrono::milliseconds(50));
    s_->cv.wait_until(lk, wake, [&] { return s_->stopped; });
  }
}

BoundedWorker::~BoundedWorker() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool BoundedWorker::Post(Routine task) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    if (!thread_.joinable()) {
      auto t = StartThread([this] { loop(); });
      if (!t) return false;
      thread_ = std::move(*t);
    }
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
  return true;
}

void BoundedWorker::Drain() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return stopping_ || (queue_.empty() && !running_); });
}

void BoundedWorker::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    Routine task = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    // A fault in one task must not end the worker.
    (void)GuardedRun(task);
    task = nullptr;
    lock.lock();
    running_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  running_ = false;
  idle_.notify_all();
}

struct TaskPool::Task::Shared {
  std::string name;
  size_t maxThreads = 1;
  size_t maxQueued = 0;
  mutable std::mutex mu;
  std::condition_variable work;  // the workers wait for a task
  std::condition_variable idle;  // Drain and Shutdown wait for the workers
  std::deque<std::shared_ptr<Task>> queue;
  std::vector<std::shared_ptr<Task>> running;
  size_t threads = 0;  // workers in their loop
  // Beside TaskPool::threads_, one for each: set once that worker's thread
  // runs nothing of the program any more (WorkerEndMark).
  std::vector<std::shared_ptr<std::atomic<bool>>> workerEnds;
  bool closed = false;
};

TaskPool::Task::Task(std::shared_ptr<Shared> pool, std::string label, Work work, http_ex::CancelContext ctx)
    : pool_(std::move(pool)), label_(std::move(label)), work_(std::move(work)) {
  ctx_ = ctx.WithStop(stop_.get_token());
}

bool TaskPool::Task::Cancel() {
  const bool dropped = Drop();
  // Outside the lock: the stop runs the callbacks of whoever waits on it.
  stop_.request_stop();
  return dropped;
}

bool TaskPool::Task::Drop() {
  Work work;  // what the work holds is let go after the lock
  {
    std::lock_guard lock(pool_->mu);
    if (state_ != State::Queued) return false;
    auto& q = pool_->queue;
    for (auto it = q.begin(); it != q.end(); ++it) {
      if (it->get() == this) {
        q.erase(it);
        break;
      }
    }
    state_ = State::Dropped;
    --gPoolTasks;
    work = std::move(work_);
    ended_.notify_all();
    if (q.empty() && pool_->running.empty()) pool_->idle.notify_all();
  }
  return true;
}

bool TaskPool::Task::WaitUntil(std::chrono::steady_clock::time_point t, const http_ex::CancelContext& ctx) {
  bool stopped = false;
  auto callbacks = ctx.OnStop([this, &stopped] {
    std::lock_guard lock(pool_->mu);
    stopped = true;
    ended_.notify_all();
  });
  std::unique_lock lock(pool_->mu);
  return ended_.wait_until(lock, t, [&] { return state_ == State::Done || state_ == State::Dropped || stopped; }) &&
         (state_ == State::Done || state_ == State::Dropped);
}

void TaskPool::Task::Wait() {
  std::unique_lock lock(pool_->mu);
  ended_.wait(lock, [&] { return state_ == State::Done || state_ == State::Dropped; });
}

TaskPool::State TaskPool::Task::Status() const {
  std::lock_guard lock(pool_->mu);
  return state_;
}

TaskPool::TaskPool(std::string name, size_t threads, size_t queued, AbandonedFn onAbandoned)
    : s_(std::make_shared<Task::Shared>()), onAbandoned_(std::move(onAbandoned)) {
  s_->name = std::move(name);
  s_->maxThreads = std::max<size_t>(threads, 1);
  s_->maxQueued = queued;
  if (!onAbandoned_) {
    onAbandoned_ = [name = s_->name](const std::vector<std::string>& labels, Duration bound) {
      std::string list;
      for (const auto& l : labels) list += (list.empty() ? "" : ", ") + l;
      log::Warnf("{}: {} task(s) still running after {} were abandoned: {}", name, labels.size(), bound.String(), list);
    };
  }
}

TaskPool::~TaskPool() { Shutdown(Seconds(5)); }

std::shared_ptr<TaskPool::Task> TaskPool::TrySubmit(const http_ex::CancelContext& ctx, std::string label, Work work) {
  auto task = std::make_shared<Task>(s_, std::move(label), std::move(work), ctx);
  std::lock_guard lock(s_->mu);
  // Counted before the end is looked at (gEnding).
  ++gPoolTasks;
  auto refuse = [] {
    --gPoolTasks;
    return nullptr;
  };
  if (gEnding.load() || s_->closed || s_->running.size() + s_->queue.size() >= s_->maxThreads + s_->maxQueued)
    return refuse();
  // A worker more when the idle ones cannot take every queued task. Without
  // a worker at all a task that gets none is refused; a busy one takes it
  // later.
  if (s_->queue.size() + 1 > s_->threads - s_->running.size() && s_->threads < s_->maxThreads && !startWorker() &&
      s_->threads == 0) {
    return refuse();
  }
  s_->queue.push_back(task);
  s_->work.notify_one();
  return task;
}

// Under the shared state's mutex. The worker is counted once it exists, so
// that a start the system refuses leaves the pool as it was.
bool TaskPool::startWorker() {
  // Room first: once the thread runs, keeping it cannot fail.
  threads_.reserve(threads_.size() + 1);
  s_->workerEnds.reserve(s_->workerEnds.size() + 1);
  std::expected<std::thread, std::string> t;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  if (gFailWorkerStarts.load() > 0 && gFailWorkerStarts.fetch_sub(1) > 0) {
    t = std::unexpected(ThreadRefusedText(std::make_error_code(std::errc::resource_unavailable_try_again)));
  } else {
    t = StartThread([s = s_, ended]() mutable {
      thread_local WorkerEndMark mark;
      mark.ended = std::move(ended);
      loop(std::move(s));
    });
  }
  if (!t) {
    log::Warnf("{}: {}", s_->name, t.error());
    return false;
  }
  threads_.push_back(std::move(*t));
  s_->workerEnds.push_back(std::move(ended));
  ++s_->threads;
  return true;
}

void TaskPool::loop(std::shared_ptr<Task::Shared> s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    s->work.wait(lock, [&] { return s->closed || (!s->queue.empty() && !gEnding.load()); });
    if (s->closed) break;
    // Once the process ends, a queued task never starts (it stays counted).
    if (gEnding.load()) continue;
    std::shared_ptr<Task> task = std::move(s->queue.front());
    s->queue.pop_front();
    task->state_ = State::Running;
    s->running.push_back(task);
    ++gRunningTasks;
    Work work = std::move(task->work_);
    lock.unlock();
    // A fault in one task must not end the worker.
    (void)GuardedRun([&] { work(task->ctx_); });
    work = nullptr;  // what the work holds is let go outside the lock
    lock.lock();
    --gRunningTasks;
    --gPoolTasks;
    task->state_ = State::Done;
    std::erase(s->running, task);
    task->ended_.notify_all();
    if (s->queue.empty() && s->running.empty()) s->idle.notify_all();
  }
  --s->threads;
  s->idle.notify_all();
}

void TaskPool::Drain() {
  std::unique_lock lock(s_->mu);
  s_->idle.wait(lock, [&] { return s_->queue.empty() && s_->running.empty(); });
}

bool TaskPool::Drain(Duration bound) {
  std::unique_lock lock(s_->mu);
  return s_->idle.wait_for(lock, std::chrono::nanoseconds(bound.ns > 0 ? bound.ns : 0),
                           [&] { return s_->queue.empty() && s_->running.empty(); });
}

std::vector<std::string> TaskPool::Shutdown(Duration bound) {
  std::vector<std::shared_ptr<Task>> dropped, running;
  std::vector<Work> droppedWork;
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<std::atomic<bool>>> ends;
  std::vector<std::string> abandoned;
  {
    std::unique_lock lock(s_->mu);
    if (s_->closed) return {};
    s_->closed = true;
    dropped.assign(s_->queue.begin(), s_->queue.end());
    s_->queue.clear();
    for (auto& t : dropped) {
      t->state_ = State::Dropped;
      --gPoolTasks;
      droppedWork.push_back(std::move(t->work_));
      t->ended_.notify_all();
    }
    running = s_->running;
    threads.swap(threads_);
    ends.swap(s_->workerEnds);
  }
  s_->work.notify_all();
  droppedWork.clear();
  for (auto& t : dropped) t->stop_.request_stop();
  for (auto& t : running) t->stop_.request_stop();
  {
    std::unique_lock lock(s_->mu);
    s_->idle.wait_for(lock, std::chrono::nanoseconds(bound.ns > 0 ? bound.ns : 0), [&] { return s_->threads == 0; });
    for (const auto& t : s_->running) abandoned.push_back(t->label_);
    // A worker that still runs holds the shared state; it ends on its own,
    // and counts (AbandonedWorkers) until its thread has ended. Handed over
    // under the pool's mutex: its task counts until then.
    if (!abandoned.empty()) {
      std::lock_guard left(gLeftMu);
      for (size_t i = 0; i < threads.size(); ++i) leftWorkers().push_back({std::move(threads[i]), ends[i]});
      threads.clear();
    }
  }
  for (auto& t : threads) t.join();
  if (!abandoned.empty()) onAbandoned_(abandoned, bound);
  return abandoned;
}

size_t TaskPool::Threads() const {
  std::lock_guard lock(s_->mu);
  return s_->threads;
}

}  // namespace morvelin::routines
