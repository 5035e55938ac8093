/*
 * Keeps one process-wide count of granted bytes, which a NodeList raises in fixed steps before it
 * keeps more nodes and lowers again when it shrinks or ends.
 */
#include "core/node_cache.h"

namespace morvelin::detail {

std::atomic<size_t>& NodeCacheGranted() {
  static std::atomic<size_t> granted{0};
  return granted;
}

NodeList::~NodeList() {
  while (head_ != nullptr) {
    Link* next = head_->next;
    ::operator delete(head_);
    head_ = next;
  }
  GiveBack(granted_);
}

bool NodeList::Grant() {
  auto& granted = NodeCacheGranted();
  size_t now = granted.load(std::memory_order_relaxed);
  // A failed exchange reloads `now`, so the bound is tested again against the current total.
  do {
    if (now + kNodeCacheGrant > kNodeCacheBound) return false;
  } while (!granted.compare_exchange_weak(now, now + kNodeCacheGrant, std::memory_order_relaxed));
  granted_ += kNodeCacheGrant;
  return true;
}

void NodeList::GiveBack(size_t bytes) {
  if (bytes == 0) return;
  NodeCacheGranted().fetch_sub(bytes, std::memory_order_relaxed);
  granted_ -= bytes;
}

}  // namespace morvelin::detail
