#include "client/cache/cache_sync.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <cstdlib>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "client/cache/cache.h"
#include "core/env_count.h"
#include "core/stack_thread.h"
#include "core/thread_start.h"
#include "infra/log/log.h"
#include "sdk/internal/caches.h"

namespace morvelin::client::cache {

namespace {

constexpr size_t kThrottleEntries = 10000;
constexpr size_t kQueueCapacity = 100;
constexpr int64_t kDefaultSetting = 10;
// Far above honest use: the workers are threads, the window a span of
// seconds (30 days).
constexpr int64_t kMaxWorkers = 256;
constexpr int64_t kMaxTimeFrameSeconds = 30 * 24 * 3600;

// A decimal setting of `name` at most `bound`; junk or 0 gives the
// default, a negative number stays (no lower than -bound); past the bound
// the bound is taken, with a warning on err.
int64_t settingValue(const char* name, const char* value, int64_t bound, std::ostream& err) {
  const EnvCount n = ParseEnvCount(name, value, bound);
  switch (n.kind) {
    case EnvCount::Kind::PastBound:
      err << "[cache-sync] " << n.Taken() << "\n";
      return n.number;
    case EnvCount::Kind::Number:
      if (n.number == 0) return kDefaultSetting;
      return std::max(n.number, -bound);
    default:
      return kDefaultSetting;
  }
}

// A worker's stack. A refresh runs shallow code (requests, decryption),
// far within it; the decoder keeps a dynamic value's levels on the heap and
// decodes a typed reply nested deeper than a few dozen levels on a stack of
// its own, so that a reply nested as deep as the decoder admits is read
// here too (letting such a value go takes some 64 bytes a level, 640 KiB at
// the bound). A default stack (8 MiB) for each of up to 256 idle workers
// would hold the whole of a 2 GiB address space. The sanitizers' frames are
// larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kWorkerStack = size_t{4} << 20;
#else
constexpr size_t kWorkerStack = size_t{1} << 20;
#endif

// Refresh jobs and the threads that run them; joined at process exit.
class refreshPool {
 public:
  // Starts up to n workers: as many as the system grants. The number
  // started; where it is short of n, *refused says why.
  int64_t StartWorkers(int64_t n, std::string* refused) {
    std::lock_guard lock(mu_);
    for (int64_t i = 0; i < n; ++i) {
      auto t = StartStackThread(kWorkerStack, [this](std::stop_token st) { work(st); });
      if (!t) {
        *refused = std::move(t.error());
        return i;
      }
      workers_.push_back(std::move(*t));
    }
    return n;
  }

  // Waits while the queue is full.
  void Enqueue(std::function<void()> job) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return queue_.size() < kQueueCapacity; });
    queue_.push_back(std::move(job));
    notEmpty_.notify_one();
  }

  void RunAlone(std::function<void()> job) {
    std::lock_guard lock(mu_);
    std::erase_if(single_, [](const std::shared_ptr<single>& s) { return s->done.load(); });
    auto s = std::make_shared<single>();
    auto t = StartThread<std::jthread>([s, job = std::move(job)] {
      {
        StackWalk walks;  // the refresh's walks share one sized stack
        job();
      }
      s->done = true;
    });
    // A refresh is background work: without a thread it is left out.
    if (!t) {
      log::Warnf("[cache-sync] a cache refresh is left out: {}", t.error());
      return;
    }
    s->thread = std::move(*t);
    single_.push_back(std::move(s));
  }

  ~refreshPool() { Stop(); }

  void Stop() {
    std::vector<StackThread> workers;
    std::list<std::shared_ptr<single>> singles;
    {
      std::lock_guard lock(mu_);
      workers.swap(workers_);
      singles.swap(single_);
      queue_.clear();
    }
    for (auto& w : workers) w.request_stop();
    notEmpty_.notify_all();
    workers.clear();
    for (auto& s : singles) {
      if (s->thread.joinable()) s->thread.join();
    }
  }

 private:
  struct single {
    std::jthread thread;
    std::atomic<bool> done{false};
  };

  void work(std::stop_token st) {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        if (!notEmpty_.wait(lock, st, [&] { return !queue_.empty(); })) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        notFull_.notify_one();
      }
      // The job's walks of values (the platform's replies decoded, the
      // values encoded) share one sized stack, ended with the job: a
      // worker holds no such stack between jobs.
      StackWalk walks;
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable_any notEmpty_;
  std::condition_variable_any notFull_;
  std::deque<std::function<void()>> queue_;
  std::vector<StackThread> workers_;
  std::list<std::shared_ptr<single>> single_;
};

struct syncState {
  std::mutex mu;
  std::optional<int64_t> timeFrame;
  int64_t maxWorkers = 0;
  std::shared_ptr<sdk::internal::LruCache<bool>> throttle;
  refreshPool pool;
};

syncState& state() {
  static syncState s;
  return s;
}

}  // namespace

void initCacheSyncTimeframe(const char* value, std::ostream& err) {
  if (value == nullptr || *value == '\0') return;
  const int64_t seconds = settingValue("CACHE_UPDATE_TIMEFRAME", value, kMaxTimeFrameSeconds, err);
  err << fmt::format("[cache-sync] cacheSyncTimeFrame = {} seconds \n", seconds);
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.timeFrame = seconds;
  s.throttle = std::make_shared<sdk::internal::LruCache<bool>>(kThrottleEntries, Seconds(seconds));
}

void initCacheSyncMaxWorkers(const char* value, std::ostream& err) {
  if (value == nullptr || *value == '\0') return;
  const int64_t workers = settingValue("CACHE_SYNC_MAX_WORKERS", value, kMaxWorkers, err);
  err << fmt::format("[cache-sync] cacheSyncMaxWorkers = {} . prepare workers \n", workers);
  auto& s = state();
  int64_t started = workers;
  if (workers > 0) {
    // The pool goes on with the workers the system granted; without any,
    // each refresh asks for a thread of its own.
    std::string refused;
    started = s.pool.StartWorkers(workers, &refused);
    if (started < workers)
      err << fmt::format("[cache-sync] {}; {} of {} workers started\n", refused, started, workers);
  }
  std::lock_guard lock(s.mu);
  s.maxWorkers = started;
}

void InitCacheSyncFromEnv() {
  static std::once_flag once;
  std::call_once(once, [] {
    initCacheSyncTimeframe(std::getenv("CACHE_UPDATE_TIMEFRAME"), std::cerr);
    initCacheSyncMaxWorkers(std::getenv("CACHE_SYNC_MAX_WORKERS"), std::cerr);
  });
}

std::optional<int64_t> CacheSyncTimeFrame() {
  std::lock_guard lock(state().mu);
  return state().timeFrame;
}

int64_t CacheSyncMaxWorkers() {
  std::lock_guard lock(state().mu);
  return state().maxWorkers;
}

void handleCacheSync(const Result<std::string>& callerKey, std::function<void()> refresh) {
  if (!HasDUZConnectivity()) return;
  auto& s = state();
  std::shared_ptr<sdk::internal::LruCache<bool>> throttle;
  int64_t workers = 0;
  {
    std::lock_guard lock(s.mu);
    throttle = s.throttle;
    workers = s.maxWorkers;
  }
  if (throttle && callerKey && !callerKey->empty()) {
    if (throttle->Get(*callerKey)) return;
    throttle->Set(*callerKey, true);
  }
  if (workers > 0) {
    s.pool.Enqueue(std::move(refresh));
  } else {
    s.pool.RunAlone(std::move(refresh));
  }
}

void runRefreshAlone(std::function<void()> refresh) { state().pool.RunAlone(std::move(refresh)); }

void ResetCacheSyncForTesting() {
  auto& s = state();
  s.pool.Stop();
  std::lock_guard lock(s.mu);
  s.timeFrame.reset();
  s.maxWorkers = 0;
  s.throttle.reset();
}

}  // namespace morvelin::client::cache
