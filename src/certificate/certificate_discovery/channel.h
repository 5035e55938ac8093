// The hand-over between the scan's tasks: a closable queue of fixed
// capacity, and with capacity 0 a rendezvous (a send returns once a receiver
// has taken the value). Waits end early when the caller's context ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "infra/http_ex/context.h"

namespace morvelin::certificate::discovery {

template <class T>
class Channel {
 public:
  explicit Channel(size_t capacity) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // False when the context ended first (the value was not handed over).
  // Sending on a closed channel drops the value and returns false.
  bool Send(T value, const http_ex::CancelContext& ctx = http_ex::CancelContext::Background()) {
    std::unique_lock lock(mu_);
    size_t room = capacity_ == 0 ? 1 : capacity_;
    while (!closed_ && queue_.size() >= room) {
      if (ctx.Done()) return false;
      cv_.wait_for(lock, kPoll);
    }
    if (closed_) return false;
    queue_.push_back(std::move(value));
    uint64_t seq = ++pushed_;
    cv_.notify_all();
    if (capacity_ > 0) return true;
    while (popped_ < seq) {
      if (ctx.Done()) {
        // Not taken yet: it is the one value waiting, take it back.
        queue_.pop_back();
        --pushed_;
        cv_.notify_all();
        return false;
      }
      cv_.wait_for(lock, kPoll);
    }
    return true;
  }

  enum class Status { kValue, kClosed, kCanceled };
  struct Received {
    Status status;
    std::optional<T> value;
  };

  // The next value; kClosed once the channel is closed and empty; kCanceled
  // when the context ends first.
  Received Receive(const http_ex::CancelContext& ctx = http_ex::CancelContext::Background()) {
    std::unique_lock lock(mu_);
    for (;;) {
      if (ctx.Done()) return {Status::kCanceled, std::nullopt};
      if (!queue_.empty()) {
        T value = std::move(queue_.front());
        queue_.pop_front();
        ++popped_;
        cv_.notify_all();
        return {Status::kValue, std::move(value)};
      }
      if (closed_) return {Status::kClosed, std::nullopt};
      cv_.wait_for(lock, kPoll);
    }
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  static constexpr std::chrono::milliseconds kPoll{10};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> queue_;
  size_t capacity_;
  bool closed_ = false;
  uint64_t pushed_ = 0, popped_ = 0;
};

}  // namespace morvelin::certificate::discovery
