// A process-wide value that the gateway's start-up or a test replaces
// while requests may read it: readers get a copy taken under the lock.
//
//   static replaceableSlot<Connectors> slot(DefaultConnectors());
//   auto c = slot.Get();   // ...; auto before = slot.Set(stub);
#pragma once

#include <mutex>
#include <utility>

namespace morvelin::kvt {

template <class T>
class replaceableSlot {
 public:
  explicit replaceableSlot(T initial) : value_(std::move(initial)) {}
  T Get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  // Returns the value before.
  T Set(T value) {
    std::lock_guard lock(mu_);
    return std::exchange(value_, std::move(value));
  }

 private:
  mutable std::mutex mu_;
  T value_;
};

}  // namespace morvelin::kvt
