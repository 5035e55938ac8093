// A watch over a statement that a library runs blocking (libmariadb): while
// it lives, a thread of its own checks the statement's context and, once
// the context is done, calls `stop` once (which ends the statement from
// outside, e.g. by shutting the socket). Header-only, standard types only:
// it is built into the driver modules.
//
//   StatementWatch watch(ctx, [&] { shutdown(fd, SHUT_RDWR); });
//   ok = mysql_real_query(...);          // returns early once stop ran
//   if (watch.Finish()) ...               // the context ended it
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "remote/common/slice_wait.h"
#include "remote/sqldb/driver.h"

namespace morvelin::sqldb {

class StatementWatch {
 public:
  StatementWatch(const StatementContext& ctx, std::function<void()> stop) {
    // A context that can never end needs no thread.
    if (!ctx.deadline && !ctx.cancelled) return;
    thread_ = std::thread([this, &ctx, stop = std::move(stop)] {
      std::unique_lock lock(mu_);
      while (!finished_) {
        if (ctx.Done()) {
          fired_ = true;
          lock.unlock();
          stop();
          return;
        }
        cv_.wait_until(lock, remote::SliceEnd(ctx.deadline, static_cast<bool>(ctx.cancelled)));
      }
    });
  }
  ~StatementWatch() { Finish(); }
  StatementWatch(const StatementWatch&) = delete;
  StatementWatch& operator=(const StatementWatch&) = delete;

  // Ends the watch (waiting for a `stop` under way); whether stop ran.
  bool Finish() {
    {
      std::lock_guard lock(mu_);
      finished_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mu_);
    return fired_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool finished_ = false, fired_ = false;
  std::thread thread_;
};

}  // namespace morvelin::sqldb
