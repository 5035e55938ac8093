#pragma once
// Holds SIGPIPE back on the calling thread for the life of the guard, so
// that a write to a pipe or connection whose reader has gone is an error
// (EPIPE) and never the end of the process. A SIGPIPE the guarded writes
// raised is consumed before the thread's mask is put back; one that was
// already pending stays pending.

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace morvelin::utils {

class NoSigPipe {
 public:
  NoSigPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~NoSigPipe() {
    sigset_t pending;
    sigpending(&pending);
    if (!pendingBefore_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec zero{};
      sigtimedwait(&pipe_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  NoSigPipe(const NoSigPipe&) = delete;
  NoSigPipe& operator=(const NoSigPipe&) = delete;

 private:
  sigset_t pipe_{}, old_{};
  bool pendingBefore_ = false;
};

}  // namespace morvelin::utils
