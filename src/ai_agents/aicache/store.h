// A small in-process cache of values keyed by text. Each entry keeps the
// lifetime chosen when it was stored: `TTL`, or `NegativeTTL` for a value
// that `IsPositive` rejects. A missing or stale value is loaded once per
// key at a time: callers of a key that is being loaded wait for that load
// and share its value or error (while their own context, this thread's
// call scope, lasts: then they fail with its error). `MaxEntries` above 0 bounds the store by
// emptying it when a new key would pass the bound.
//
//   aicache::Store<std::string> s({.TTL = Seconds(600), .NegativeTTL = Seconds(600), .MaxEntries = 256});
//   auto v = s.TryGetOrLoad(key, [&]() -> Result<std::string> { return fetch(key); });
//   if (v) use(v->value, v->loaded);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/context.h"

namespace morvelin::aicache {

template <class V>
struct Config {
  Duration TTL;
  Duration NegativeTTL;
  // Absent: every value lives TTL. Runs with the store's lock held, so it
  // must not call back into the same store.
  std::function<bool(const V&)> IsPositive;
  int64_t MaxEntries = 0;
};

// A value and whether it is present (fresh, for Get).
template <class V>
struct Found {
  V value{};
  bool found = false;
};

// A value and whether this call's flight loaded it.
template <class V>
struct Loaded {
  V value{};
  bool loaded = false;
};

template <class V>
class Store {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Store(Config<V> cfg) : cfg_(std::move(cfg)) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  Found<V> Get(const std::string& key) { return GetWithin(key, Duration(0)); }

  // Fresh: younger than the entry's lifetime and, when maxAge > 0, than
  // maxAge.
  Found<V> GetWithin(const std::string& key, Duration maxAge) {
    std::lock_guard lock(mu_);
    return getLocked(key, maxAge);
  }

  // The stored value, however old.
  Found<V> Peek(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = items_.find(key);
    if (it == items_.end()) return {};
    return {it->second.value, true};
  }

  void Set(const std::string& key, V value) {
    std::lock_guard lock(mu_);
    const Duration ttl = ttlFor(value);
    items_[key] = Item{std::move(value), now(), ttl};
    // The bound is kept by starting over, not by evicting old entries.
    if (cfg_.MaxEntries > 0 && static_cast<int64_t>(items_.size()) > cfg_.MaxEntries) items_.clear();
  }

  // The fresh value, else one load per key: every caller that meets a
  // running load gets its value or its error (whatever loader it passed).
  // A failed load stores nothing.
  Result<Loaded<V>> TryGetOrLoadWithin(const std::string& key, Duration maxAge,
                                       const std::function<Result<V>()>& loader) {
    if (auto hit = GetWithin(key, maxAge); hit.found) return Loaded<V>{std::move(hit.value), false};
    std::shared_ptr<Flight> flight;
    bool leader = false;
    {
      std::lock_guard lock(flightMu_);
      auto& slot = flights_[key];
      if (!slot) {
        slot = std::make_shared<Flight>();
        leader = true;
      } else {
        ++slot->joined;
      }
      flight = slot;
    }
    if (leader) {
      Result<V> result = [&]() -> Result<V> {
        if (auto hit = GetWithin(key, maxAge); hit.found) return std::move(hit.value);
        Result<V> loaded = loader();
        if (loaded) Set(key, *loaded);
        return loaded;
      }();
      std::lock_guard lock(flightMu_);
      flight->result = std::move(result);
      flights_.erase(key);
      flightDone_.notify_all();
    } else {
      // The leader's load runs under its own caller's limits, not this one's.
      const auto ctx = http_ex::ThreadCallScope::Apply(http_ex::CancelContext::Background());
      std::unique_lock lock(flightMu_);
      while (!flight->result.has_value()) {
        if (auto e = ctx.Err()) {
          --flight->joined;
          return Fail(*e);
        }
        flightDone_.wait_for(lock, std::chrono::milliseconds(20));
      }
      --flight->joined;
    }
    const Result<V>& r = *flight->result;
    if (!r) return Fail(r.error());
    return Loaded<V>{*r, true};
  }

  // The callers waiting now for the load of `key` another caller runs (0
  // while none runs): what a test waits for before it lets that load end.
  size_t Joined(const std::string& key) {
    std::lock_guard lock(flightMu_);
    auto it = flights_.find(key);
    return it == flights_.end() ? 0 : it->second->joined;
  }

  Result<Loaded<V>> TryGetOrLoad(const std::string& key, const std::function<Result<V>()>& loader) {
    return TryGetOrLoadWithin(key, Duration(0), loader);
  }

  Loaded<V> GetOrLoadWithin(const std::string& key, Duration maxAge, const std::function<V()>& loader) {
    auto r = TryGetOrLoadWithin(key, maxAge, [&]() -> Result<V> { return loader(); });
    return r ? std::move(*r) : Loaded<V>{};
  }

  Loaded<V> GetOrLoad(const std::string& key, const std::function<V()>& loader) {
    return GetOrLoadWithin(key, Duration(0), loader);
  }

  void InvalidateKey(const std::string& key) {
    std::lock_guard lock(mu_);
    items_.erase(key);
  }

  void InvalidateAll() {
    std::lock_guard lock(mu_);
    items_.clear();
  }

  // Tests: a replaceable monotonic clock.
  void SetClockForTesting(std::function<Clock::time_point()> clock) {
    std::lock_guard lock(mu_);
    clock_ = std::move(clock);
  }

 private:
  struct Item {
    V value;
    Clock::time_point storedAt;
    Duration ttl;
  };
  struct Flight {
    std::optional<Result<V>> result;
    size_t joined = 0;  // the callers waiting for it (under flightMu_)
  };

  Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }

  Duration ttlFor(const V& value) const {
    if (!cfg_.IsPositive || cfg_.IsPositive(value)) return cfg_.TTL;
    return cfg_.NegativeTTL;
  }

  Found<V> getLocked(const std::string& key, Duration maxAge) {
    auto it = items_.find(key);
    if (it == items_.end()) return {};
    const int64_t age = std::chrono::duration_cast<std::chrono::nanoseconds>(now() - it->second.storedAt).count();
    if (age >= it->second.ttl.ns) return {};
    if (maxAge.ns > 0 && age >= maxAge.ns) return {};
    return {it->second.value, true};
  }

  const Config<V> cfg_;
  std::mutex mu_;
  std::map<std::string, Item> items_;
  std::function<Clock::time_point()> clock_;
  std::mutex flightMu_;
  std::condition_variable flightDone_;
  std::map<std::string, std::shared_ptr<Flight>> flights_;
};

template <class V>
std::unique_ptr<Store<V>> New(Config<V> cfg) {
  return std::make_unique<Store<V>>(std::move(cfg));
}

}  // namespace morvelin::aicache
