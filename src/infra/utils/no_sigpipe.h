#pragma once
// Holds SIGPIPE back on the calling thread for the life of the guard, so
// that a write to a pipe or connection whose reader has gone is an error
// (EPIPE) and never the end of the process.
//
// The kernel sends the SIGPIPE of a write that failed so to the writing
// thread alone; one sent to the process (kill) waits in the process's own
// set for a thread that takes it. The guard consumes only the thread's own,
// and only where its user says that a guarded write failed with EPIPE
// (NoteWriteError): a signal meant for the process is never taken, however
// many become pending while the guard is held. Of pending signals the
// thread's own are taken first, so the one consumed is that of the write.
// A SIGPIPE already pending on the thread when the guard began (possible
// only where the thread held SIGPIPE back already) stays pending: the
// write's one is the same signal then, and it is left alone too.
//
//   utils::NoSigPipe guard;
//   ssize_t n = ::write(fd, data, size);
//   if (n < 0) guard.NoteWriteError(errno);

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace morvelin::utils {

class NoSigPipe {
 public:
  NoSigPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    // A thread that did not hold SIGPIPE back has none pending of its own:
    // it would have been delivered. One that did may have one; the pending
    // set tells the thread's and the process's apart nowhere, so one there
    // counts as the thread's, and the write's is never consumed.
    if (sigismember(&old_, SIGPIPE) == 1) {
      sigset_t pending;
      sigemptyset(&pending);
      sigpending(&pending);
      pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
  }
  ~NoSigPipe() {
    if (brokenPipe_ && !pendingBefore_) {
      const timespec zero{};
      const int saved = errno;
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
      errno = saved;
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  NoSigPipe(const NoSigPipe&) = delete;
  NoSigPipe& operator=(const NoSigPipe&) = delete;

  // Tells the guard the error a guarded write failed with: EPIPE from a
  // call that raises SIGPIPE for it (write, send without MSG_NOSIGNAL)
  // has its signal consumed at the guard's end; any other is no signal.
  void NoteWriteError(int err) {
    if (err == EPIPE) brokenPipe_ = true;
  }

 private:
  sigset_t pipe_{}, old_{};
  bool pendingBefore_ = false;
  bool brokenPipe_ = false;
};

}  // namespace morvelin::utils
