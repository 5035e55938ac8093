// A watch over a statement that a library runs blocking (libmariadb): while
// it lives, a thread of its own checks the statement's context and, once
// the context is done, calls `stop` once (which ends the statement from
// outside, e.g. by shutting the socket). Header-only, standard types only:
// it is built into the driver modules.
//
//   StatementWatch watch(ctx, [&] { shutdown(fd, SHUT_RDWR); });
//   ok = mysql_real_query(...);          // returns early once stop ran
//   if (watch.Finish()) ...               // the context ended it
// Where the system grants no thread the watch has none: Refused() tells
// why ("cannot start a thread: <reason>"), and the caller fails the
// statement with it before it runs, since nothing would end it in time.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/thread_start.h"
#include "remote/common/slice_wait.h"
#include "remote/sqldb/driver.h"

namespace morvelin::sqldb {

class StatementWatch {
 public:
  StatementWatch(const StatementContext& ctx, std::function<void()> stop) {
    // A context that can never end needs no thread.
    if (!ctx.deadline && !ctx.cancelled) return;
    auto started = StartThread([this, &ctx, stop = std::move(stop)] {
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
    if (started) {
      thread_ = std::move(*started);
    } else {
      refused_ = std::move(started.error());
    }
  }
  ~StatementWatch() { Finish(); }
  StatementWatch(const StatementWatch&) = delete;
  StatementWatch& operator=(const StatementWatch&) = delete;

  // Empty while the watch has its thread (or needs none); else why the
  // system granted none.
  const std::string& Refused() const { return refused_; }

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
  std::string refused_;
};

}  // namespace morvelin::sqldb
