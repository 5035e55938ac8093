// The client's value caches and request funnels.
//
// A value cache is a least-recently-used map with an entry limit (the
// process-wide CLIENT_CACHE_MAX_SIZE) and an optional entry lifetime, built
// on its first write; with a limit below 1 it is never built, so every read
// misses ("Key not found.") and writes are dropped.
//
// A request funnel runs one operation per key at a time: callers arriving
// while it runs wait for it and all receive its value or error. A successful
// value is then handed out for the funnel's result lifetime; a failure is
// shared only with the callers that were already waiting, so the next caller
// asks again instead of being served a stale error. A caller that has waited
// 60 seconds from the start of the running operation gets the time-out error
// and the key is freed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/context.h"

namespace morvelin::sdk::internal {

// The miss error of every value cache: "Key not found.".
const Error& ErrKeyNotFound();
// The time-out error of a request funnel.
const Error& ErrFunnelTimeout();

// CLIENT_CACHE_MAX_SIZE as read at start-up: a trimmed decimal integer of 0
// or more; anything else (unset, empty, junk, negative) gives 1000.
// At most kMaxClientCacheSize: a larger number (however many its digits)
// gives it, with a warning naming the variable and its bound.
inline constexpr int64_t kMaxClientCacheSize = 1000000;
int64_t ParseClientCacheMaxSize(const char* value);
int64_t ClientCacheMaxSize();
// Tests only.
void SetClientCacheMaxSizeForTesting(std::optional<int64_t> size);

using Clock = std::chrono::steady_clock;
// Tests only: a replaceable clock for lifetimes.
void SetCacheClockForTesting(std::function<Clock::time_point()> now);
Clock::time_point CacheNow();

// A thread-safe LRU cache with an entry limit and an optional lifetime.
template <class V>
class LruCache {
 public:
  LruCache(size_t limit, Duration expiration) : limit_(limit), expiration_(expiration) {}

  Result<V> Get(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return Fail(ErrKeyNotFound());
    auto node = it->second;
    if (node->expiring && CacheNow() >= node->expires) {
      items_.erase(node);
      index_.erase(it);
      return Fail(ErrKeyNotFound());
    }
    items_.splice(items_.begin(), items_, node);
    return node->value;
  }

  void Set(const std::string& key, V value) { put(key, std::move(value), expiration_, expiration_.ns > 0); }

  // An entry with its own lifetime (none or a negative one: never served).
  void SetWithExpiry(const std::string& key, V value, Duration ttl) { put(key, std::move(value), ttl, true); }

 private:
  void put(const std::string& key, V value, Duration ttl, bool expiring) {
    std::lock_guard lock(mu_);
    auto expires = CacheNow() + std::chrono::nanoseconds(ttl.ns);
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->value = std::move(value);
      it->second->expires = expires;
      it->second->expiring = expiring;
      items_.splice(items_.begin(), items_, it->second);
      return;
    }
    items_.push_front(Entry{key, std::move(value), expires, expiring});
    index_[key] = items_.begin();
    while (items_.size() > limit_) {
      index_.erase(items_.back().key);
      items_.pop_back();
    }
  }

 public:
  // Entries held, expired ones not yet removed included.
  size_t Len() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  struct Entry {
    std::string key;
    V value;
    Clock::time_point expires;
    bool expiring = false;
  };
  mutable std::mutex mu_;
  size_t limit_;
  Duration expiration_;
  std::list<Entry> items_;
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

// A cache built on its first write.
template <class V>
class LazyValueCache {
 public:
  explicit LazyValueCache(Duration expiration) : expiration_(expiration) {}

  Result<V> Get(const std::string& key) const {
    std::shared_ptr<LruCache<V>> c;
    {
      std::shared_lock lock(mu_);
      c = cache_;
    }
    if (!c) return Fail(ErrKeyNotFound());
    return c->Get(key);
  }

  void Set(const std::string& key, V value) {
    auto c = getOrInitCache();
    if (c) c->Set(key, std::move(value));
  }

  size_t Len() const {
    std::shared_lock lock(mu_);
    return cache_ ? cache_->Len() : 0;
  }

 private:
  std::shared_ptr<LruCache<V>> getOrInitCache() {
    std::unique_lock lock(mu_);
    if (!cache_) {
      const int64_t limit = ClientCacheMaxSize();
      if (limit < 1) return nullptr;
      cache_ = std::make_shared<LruCache<V>>(static_cast<size_t>(limit), expiration_);
    }
    return cache_;
  }

  mutable std::shared_mutex mu_;
  std::shared_ptr<LruCache<V>> cache_;
  Duration expiration_;
};

// A single-flight group with a result lifetime.
template <class V>
class Funnel {
 public:
  explicit Funnel(Duration lifetime, Duration waitLimit = Seconds(60))
      : lifetime_(lifetime), waitLimit_(waitLimit) {}

  Result<V> Execute(const std::string& key, const std::function<Result<V>()>& op) {
    std::unique_lock lock(mu_);
    auto it = calls_.find(key);
    if (it != calls_.end()) {
      auto call = it->second;
      if (call->done) {
        if (call->result && CacheNow() < call->finished + std::chrono::nanoseconds(lifetime_.ns)) {
          return *call->result;
        }
        calls_.erase(it);
      } else {
        return await(lock, key, call);
      }
    }
    auto call = std::make_shared<Call>();
    call->started = Clock::now();
    calls_[key] = call;
    lock.unlock();
    Result<V> r = op();
    lock.lock();
    call->result = r;
    call->done = true;
    call->finished = CacheNow();
    if (!r) {
      if (auto cur = calls_.find(key); cur != calls_.end() && cur->second == call) calls_.erase(cur);
    }
    cv_.notify_all();
    return r;
  }

 private:
  struct Call {
    bool done = false;
    std::optional<Result<V>> result;
    Clock::time_point started;
    Clock::time_point finished;
  };

  // Waits for the running call until the earlier of the funnel's wait limit
  // and the end of the caller's call scope (http_ex::ThreadCallScope). Past
  // the wait limit the key is freed; a caller whose own context ended gets
  // its context's error and leaves the call to the others.
  Result<V> await(std::unique_lock<std::mutex>& lock, const std::string& key, const std::shared_ptr<Call>& call) {
    const auto caller = http_ex::ThreadCallScope::Apply(http_ex::CancelContext::Background());
    auto deadline = call->started + std::chrono::nanoseconds(waitLimit_.ns);
    if (auto d = caller.Deadline(); d && *d < deadline) deadline = *d;
    // Registered without the lock: a stop asked already runs it at once.
    lock.unlock();
    auto wake = caller.OnStop([this] {
      std::lock_guard stopped(mu_);
      cv_.notify_all();
    });
    lock.lock();
    cv_.wait_until(lock, deadline, [&] { return call->done || caller.Done(); });
    std::optional<Result<V>> out;
    if (call->done) {
      out = *call->result;
    } else if (auto err = caller.Err()) {
      out = Result<V>(Fail(*err));
    } else {
      if (auto cur = calls_.find(key); cur != calls_.end() && cur->second == call) calls_.erase(cur);
      out = Result<V>(Fail(ErrFunnelTimeout()));
    }
    // The stop callback takes the lock: it is let go without it.
    lock.unlock();
    wake.clear();
    return std::move(*out);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Call>> calls_;
  Duration lifetime_;
  Duration waitLimit_;
};

}  // namespace morvelin::sdk::internal
