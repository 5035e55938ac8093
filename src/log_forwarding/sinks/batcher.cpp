/*
 * Moves log entries from the threads that log to the threads that send. Add collects them in
 * held_, ReleaseLocked moves that batch to queue_, and SendLoop takes it from there and calls
 * send_ with mu_ released. mu_ guards the batches, inFlight_ and closed_; the tally has its own
 * mutex, taken under mu_ at times but never the other way round.
 */
#include "log_forwarding/sinks/batcher.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/thread_start.h"

namespace morvelin::log {

void DropTally::Count(size_t entries, std::string why) {
  std::lock_guard lk(mu_);
  dropped_ += entries;
  why_ = std::move(why);
}

void DropTally::TellIfDue() { tell(false); }

void DropTally::Tell() { tell(true); }

size_t DropTally::Unwritten() {
  std::lock_guard lk(mu_);
  return unwritten_;
}

void DropTally::tell(bool always) {
  size_t n = 0;
  std::string why;
  {
    std::lock_guard lk(mu_);
    const auto now = std::chrono::steady_clock::now();
    if (dropped_ == 0 || (!always && now - last_ < interval_)) return;
    n = std::exchange(dropped_, 0);
    why = std::move(why_);
    // Set before the write, so after a line that fails the ticker also waits a full interval.
    last_ = now;
  }
  if (Diagnostic(fmt::format("{}: dropped {} log entries: {}", name_, n, why), false)) return;
  // Standard error had no room: the entries stay counted for the next line.
  std::lock_guard lk(mu_);
  // Added, not assigned, as Count may have run during the write: with 3 taken and 2 counted since,
  // 5 are left, under the newer reason.
  dropped_ += n;
  ++unwritten_;
  if (why_.empty()) why_ = std::move(why);
}

Batcher::Batcher(BatchLimits limits, Send send)
    : limits_(limits), send_(std::move(send)), drops_(limits_.name, limits_.interval) {
  // The batcher goes on with the threads the system grants: without the
  // ticker a batch is released once full; without a sender the batches
  // past the queue's room are dropped and counted.
  if (auto t = StartThread<std::jthread>([this](std::stop_token st) { Tick(st); })) {
    ticker_ = std::move(*t);
  } else {
    Diagnostic(fmt::format("{}: the batch ticker: {}", limits_.name, t.error()));
  }
  for (int i = 0; i < limits_.senders; ++i) {
    auto t = StartThread<std::jthread>([this](std::stop_token st) { SendLoop(st); });
    if (!t) {
      Diagnostic(fmt::format("{}: {} of {} senders: {}", limits_.name, i, limits_.senders, t.error()));
      break;
    }
    senders_.push_back(std::move(*t));
  }
}

Batcher::~Batcher() {
  limits_.closeWait = std::chrono::milliseconds(0);
  (void)Close();
}

void Batcher::Add(const Entry& e) {
  size_t size =
      limits_.sizeOf ? limits_.sizeOf(e) : fmt::formatted_size("[{}] {}", LevelText(e.level), e.message);
  std::lock_guard lk(mu_);
  if (closed_) return;
  // Checked before the entry goes in, so a batch of several stays below maxBytes and a larger
  // entry travels alone. With maxEntries at 1000, the 1001st Add releases the first 1000.
  if (!held_.empty() && (heldBytes_ + size >= limits_.maxBytes || held_.size() >= limits_.maxEntries))
    ReleaseLocked();
  held_.push_back(e);
  heldBytes_ += size;
}

Result<void> Batcher::Close() {
  bool abandoned = false;
  {
    std::unique_lock lk(mu_);
    if (closed_) return {};
    closed_ = true;
    ReleaseLocked();
    // The wait gives up mu_ so that senders can go on; a batch already off the queue counts
    // through inFlight_ until its send returns.
    abandoned = !cv_.wait_for(lk, limits_.closeWait, [&] { return queue_.empty() && inFlight_ == 0; });
  }
  Diagnostic("context done, stop processing logs in batch");
  cancel_.request_stop();
  ticker_ = {};
  // Each sender is asked to stop and joined, so send_ has to return once cancelled for Close to
  // end.
  senders_.clear();
  drops_.Tell();
  if (abandoned)
    return Fail("{}: batches still being sent after {}ms were abandoned", limits_.name,
                limits_.closeWait.count());
  return {};
}

void Batcher::ReleaseLocked() {
  if (held_.empty()) return;
  // A maxQueued of 0 counts as 1; otherwise front() would be called on an empty queue.
  if (queue_.size() >= std::max<size_t>(limits_.maxQueued, 1)) {
    drops_.Count(queue_.front().size(),
                 fmt::format("{} batches were already waiting to be sent", limits_.maxQueued));
    queue_.pop_front();
  }
  queue_.push_back(std::exchange(held_, {}));
  heldBytes_ = 0;
  // Senders and Close wait on the same cv_, so waking just one could miss the sender.
  cv_.notify_all();
}

void Batcher::Tick(std::stop_token st) {
  std::unique_lock lk(mu_);
  while (!st.stop_requested()) {
    tickCv_.wait_for(lk, st, limits_.interval, [] { return false; });
    if (st.stop_requested()) break;
    ReleaseLocked();
    lk.unlock();
    drops_.TellIfDue();
    lk.lock();
  }
}

void Batcher::SendLoop(std::stop_token st) {
  std::unique_lock lk(mu_);
  while (true) {
    cv_.wait(lk, st, [&] { return !queue_.empty(); });
    // Empty here means a stop was requested; with batches left, the loop still hands them to send_
    // first.
    if (queue_.empty()) return;
    auto batch = std::move(queue_.front());
    queue_.pop_front();
    ++inFlight_;
    lk.unlock();
    send_(std::move(batch), http_ex::CancelContext::Background().WithStop(cancel_.get_token()));
    lk.lock();
    --inFlight_;
    cv_.notify_all();
  }
}

}  // namespace morvelin::log
