/*
 * Keeps entries in a list ordered by last use, with a hash index from key to list node, both
 * guarded by one mutex. A live lookup or a write splices the node to the front, which leaves the
 * index's iterators valid. List and index must change together, or a lookup would follow a dead
 * iterator.
 */
#include "infra/cache/in_memory_cache.h"

namespace morvelin::cache {

LRUStore::LRUStore(size_t capacity, Duration defaultExpiry) : capacity_(capacity), defaultExpiry_(defaultExpiry) {}

// Goes through Get, so a mere check also counts as a use.
bool LRUStore::Has(const std::string& key) { return Get(key).has_value(); }

std::optional<Any> LRUStore::Get(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  // An expired entry is not moved forward, so it drifts to the back, where a full store drops it.
  if (it->second->expiresAt && *it->second->expiresAt <= Clock::now()) return std::nullopt;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->value;
}

void LRUStore::Set(const std::string& key, Any value) { put(key, std::move(value), defaultExpiry_); }

void LRUStore::SetWithExpire(const std::string& key, Any value, Duration d) { put(key, std::move(value), d); }

void LRUStore::put(const std::string& key, Any value, Duration d) {
  std::optional<Clock::time_point> exp;
  if (d.ns > 0) exp = Clock::now() + std::chrono::nanoseconds(d.ns);
  std::lock_guard lock(mu_);
  if (auto it = index_.find(key); it != index_.end()) {
    it->second->value = std::move(value);
    it->second->expiresAt = exp;
    order_.splice(order_.begin(), order_, it->second);
    return;
  }
  order_.push_front(Entry{key, std::move(value), exp});
  index_[key] = order_.begin();
  if (capacity_ > 0 && order_.size() > capacity_) {
    // The key lives in the list node, so the index entry goes first. With capacity 2 and a, b, c
    // set in turn, a is dropped.
    index_.erase(order_.back().key);
    order_.pop_back();
  }
}

void LRUStore::Remove(const std::string& key) {
  std::lock_guard lock(mu_);
  if (auto it = index_.find(key); it != index_.end()) {
    order_.erase(it->second);
    index_.erase(it);
  }
}

size_t LRUStore::Len() {
  std::lock_guard lock(mu_);
  return order_.size();
}

std::map<std::string, Any> LRUStore::GetALL() {
  std::lock_guard lock(mu_);
  std::map<std::string, Any> out;
  for (const auto& e : order_) out[e.key] = e.value;
  return out;
}

std::vector<std::string> LRUStore::Keys() {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& e : order_) out.push_back(e.key);
  return out;
}

void LRUStore::Purge() {
  std::lock_guard lock(mu_);
  order_.clear();
  index_.clear();
}

}  // namespace morvelin::cache
