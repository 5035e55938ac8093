// A bounded in-process store with an expiry per entry, safe for many
// threads. When full, the least recently used entry is dropped. Entries whose
// expiry has passed are misses for Has/Get but stay listed (count, GetALL,
// Keys) until they are dropped, as callers of the listings expect.
#pragma once

#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/any.h"
#include "core/duration.h"

namespace morvelin::cache {

class LRUStore {
 public:
  // capacity 0: unbounded; defaultExpiry 0 or less: none.
  explicit LRUStore(size_t capacity = 0, Duration defaultExpiry = Duration(0));

  bool Has(const std::string& key);
  std::optional<Any> Get(const std::string& key);
  void Set(const std::string& key, Any value);
  void SetWithExpire(const std::string& key, Any value, Duration d);
  void Remove(const std::string& key);
  size_t Len();
  std::map<std::string, Any> GetALL();
  std::vector<std::string> Keys();
  void Purge();

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::string key;
    Any value;
    std::optional<Clock::time_point> expiresAt;
  };
  void put(const std::string& key, Any value, Duration d);
  size_t capacity_;
  Duration defaultExpiry_;
  std::mutex mu_;
  std::list<Entry> order_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// The three stores of a TrevanicCache, routed by key: the RBAC matrix has a
// store of its own.
inline constexpr const char* kRBACMatrixKey = "RBAC:___MATRIX___";

struct StoreSettings {
  size_t capacity = 0;
  Duration defaultExpiry;
};

class InMemoryCache {
 public:
  InMemoryCache(StoreSettings main, StoreSettings rbac, StoreSettings itemMetadata)
      : c(main.capacity, main.defaultExpiry),
        rbacMatrix(rbac.capacity, rbac.defaultExpiry),
        itemMetadata(itemMetadata.capacity, itemMetadata.defaultExpiry) {}
  bool Has(const std::string& key) { return route(key).Has(key); }
  std::optional<Any> Get(const std::string& key) { return route(key).Get(key); }
  void Set(const std::string& key, Any v) { route(key).Set(key, std::move(v)); }
  void SetWithExpire(const std::string& key, Any v, Duration d) { route(key).SetWithExpire(key, std::move(v), d); }
  void Remove(const std::string& key) { route(key).Remove(key); }
  size_t Len() { return c.Len(); }
  std::map<std::string, Any> GetALL() { return c.GetALL(); }
  std::vector<std::string> Keys() { return c.Keys(); }
  void Purge() {
    c.Purge();
    rbacMatrix.Purge();
    itemMetadata.Purge();
  }

  LRUStore c;
  LRUStore rbacMatrix;
  LRUStore itemMetadata;

 private:
  LRUStore& route(const std::string& key) { return key == kRBACMatrixKey ? rbacMatrix : c; }
};

}  // namespace morvelin::cache
