// Interrupts one thread with a signal every few milliseconds while it lives,
// so that a blocking read or write in that thread returns EINTR (the
// signal's handler does nothing and is installed without SA_RESTART).
//
//   fake::SignalStorm storm(pthread_self());
//   ... blocking calls ...
//   EXPECT_GT(storm.Stop(), 5);
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace morvelin::fake {

class SignalStorm {
 public:
  explicit SignalStorm(pthread_t target, std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    sigaction(SIGUSR2, &quiet, &before_);
    thread_ = std::thread([this, target, every] {
      while (!done_) {
        pthread_kill(target, SIGUSR2);
        ++sent_;
        std::this_thread::sleep_for(every);
      }
    });
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;
  ~SignalStorm() { Stop(); }

  // Ends the storm and puts the signal's former handler back; the number of
  // signals sent.
  int Stop() {
    if (thread_.joinable()) {
      done_ = true;
      thread_.join();
      sigaction(SIGUSR2, &before_, nullptr);
    }
    return sent_;
  }

 private:
  struct sigaction before_ {};
  std::atomic<bool> done_ = false;
  std::atomic<int> sent_ = 0;
  std::thread thread_;
};

}  // namespace morvelin::fake
