// The sized stack of a walk (core/stack_thread.h): one thread a walk, handed
// the part of the walk that goes on there, the walk waiting for it.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "core/stack_thread.h"

// A test's count of the threads of a sized stack, where a library that
// defines it is preloaded into the program: called once for each thread
// started. Absent in the program itself.
extern "C" void morvelin_test_sized_stack_started(void) __attribute__((weak));
// The same for each task handed to a sized stack (a walk's, or a thread of
// its own outside a walk).
extern "C" void morvelin_test_sized_stack_handed_over(void) __attribute__((weak));

namespace morvelin {

namespace {

std::atomic<size_t> gSizedStacksStarted{0};
std::atomic<size_t> gHandOvers{0};

void CountStarted() {
  gSizedStacksStarted.fetch_add(1, std::memory_order_relaxed);
  if (morvelin_test_sized_stack_started != nullptr) morvelin_test_sized_stack_started();
}

void CountHandedOver() {
  gHandOvers.fetch_add(1, std::memory_order_relaxed);
  if (morvelin_test_sized_stack_handed_over != nullptr) morvelin_test_sized_stack_handed_over();
}

// A thread of a sized stack that runs the tasks it is handed, one at a
// time, each while the one who handed it waits. A walk hands it the whole
// of itself where it crosses, decided at its entry, so that a walk hands
// over a few times at most; each side looks for the other's step a short
// while (some microseconds) and then sleeps on it, never giving its time
// slice away to look again: on a core shared with other work, a yield is a
// time slice lost for each hand-over.
class SizedStack {
 public:
  static std::expected<std::unique_ptr<SizedStack>, std::string> Start(size_t bytes) {
    std::unique_ptr<SizedStack> s(new SizedStack(bytes));
    auto t = StartStackThread(bytes, [p = s.get()](std::stop_token) { p->Serve(); });
    if (!t) return std::unexpected(std::move(t.error()));
    s->thread_ = std::move(*t);
    CountStarted();
    return s;
  }
  SizedStack(const SizedStack&) = delete;
  SizedStack& operator=(const SizedStack&) = delete;
  ~SizedStack() {
    if (!thread_.joinable()) return;
    Set(kStop);
    thread_.join();
  }

  size_t Bytes() const { return bytes_; }

  // `task` run on this thread; the caller waits until it has ended.
  void Run(const std::function<void()>& task) {
    task_ = &task;
    Set(kHanded);
    (void)AwaitOtherThan(kHanded);
  }

 private:
  static constexpr int kIdle = 0, kHanded = 1, kStop = 2;

  explicit SizedStack(size_t bytes) : bytes_(bytes) {}

  void Serve() {
    while (AwaitOtherThan(kIdle) == kHanded) {
      (*task_)();  // never throws: RunOnStackOfItsOwn's task keeps what is thrown
      Set(kIdle);
    }
  }

  // The state once it is other than `now`: looked at for a short while (the
  // processor told it is a wait), then slept on.
  int AwaitOtherThan(int now) {
    constexpr int kPauses = 128;
    for (int i = 0; i < kPauses; ++i) {
      const int s = state_.load(std::memory_order_acquire);
      if (s != now) return s;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return state_.load(std::memory_order_acquire) != now; });
    return state_.load(std::memory_order_acquire);
  }

  // A step of this side: made under the lock a sleeping side waits with, so
  // that it is never missed.
  void Set(int s) {
    {
      std::lock_guard lock(mu_);
      state_.store(s, std::memory_order_release);
    }
    changed_.notify_all();
  }

  const size_t bytes_;
  std::atomic<int> state_{kIdle};
  std::mutex mu_;
  std::condition_variable changed_;
  const std::function<void()>* task_ = nullptr;  // the task handed (written before kHanded)
  StackThread thread_;
};

// The walk under way on this thread: how many StackWalks are open, and the
// sized stack its crossings share.
struct ThreadWalk {
  int open = 0;
  std::unique_ptr<SizedStack> stack;
};
thread_local ThreadWalk tWalk;

// A child forked within a walk has none of the parent's other threads: the
// walk's sized stack is left behind, never handed a task nor joined there,
// and a crossing in the child starts its own.
void ForgetStackInChild() { (void)tWalk.stack.release(); }
[[maybe_unused]] const bool gForgetInChild = [] {
  (void)::pthread_atfork(nullptr, nullptr, ForgetStackInChild);
  return true;
}();

std::expected<void, std::string> RunOnThreadOfItsOwn(size_t stackBytes, const std::function<void()>& task) {
  auto worker = StartStackThread(stackBytes, [&](std::stop_token) { task(); });
  if (!worker) return std::unexpected(std::move(worker.error()));
  CountStarted();
  worker->join();
  return {};
}

}  // namespace

StackWalk::StackWalk() { ++tWalk.open; }

StackWalk::~StackWalk() {
  if (--tWalk.open == 0) tWalk.stack.reset();
}

size_t SizedStackThreadsStarted() { return gSizedStacksStarted.load(std::memory_order_relaxed); }

size_t SizedStackHandOvers() { return gHandOvers.load(std::memory_order_relaxed); }

std::expected<void, std::string> detail::RunOnSizedStack(size_t stackBytes,
                                                         const std::function<void()>& task) {
  CountHandedOver();
  if (tWalk.open == 0) return RunOnThreadOfItsOwn(stackBytes, task);
  if (!tWalk.stack || tWalk.stack->Bytes() < stackBytes) {
    tWalk.stack.reset();
    auto started = SizedStack::Start(stackBytes);
    if (!started) return std::unexpected(std::move(started.error()));
    tWalk.stack = std::move(*started);
  }
  tWalk.stack->Run(task);
  return {};
}

}  // namespace morvelin
