// Standard error made to take too little, for the tests of what never waits
// for it (WriteWithoutWaiting and the log targets' lines).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace morvelin::log::testing {

using namespace std::chrono_literals;

// Standard error made a pipe or a terminal (a pseudo-terminal in raw mode)
// that nobody reads, until Drain: a blocking write to it waits, and one that
// does not wait finds too little room. The pipe and the `kTerminal` are
// full. The `kTerminalWithLittleRoom` had a reader that took one byte at a
// time until poll said there was room, and stopped: a write longer than
// that room (under a third of Filled()) waits for the rest. Standard error's
// description is left blocking, as a shared one would be. Restore puts the
// old standard error back and gives what was written after the filling.
class FullStandardError {
 public:
  enum Kind { kPipe, kTerminal, kTerminalWithLittleRoom };

  explicit FullStandardError(Kind kind = kPipe) {
    if (kind == kPipe ? !MakePipe() : !MakeTerminal(kind == kTerminalWithLittleRoom)) return;
    fflush(stderr);
    saved_ = dup(2);
    dup2(write_, 2);
    full_ = true;
  }
  ~FullStandardError() { (void)Restore(); }
  // Whether standard error was made and filled as asked.
  bool Full() const { return full_; }
  // The bytes the filling left waiting.
  size_t Filled() const { return filled_ - taken_; }
  // Reads the pipe from now on, so that blocked writes go through; returns
  // once the filling is read, so that the pipe has room.
  void Drain() {
    if (reader_.joinable() || read_ < 0) return;
    reader_ = std::thread([this] {
      char buf[4096];
      for (ssize_t n; (n = ::read(read_, buf, sizeof buf)) > 0;) {
        got_.append(buf, static_cast<size_t>(n));
        taken_ += static_cast<size_t>(n);
      }
    });
    for (int i = 0; i < 1000 && taken_ < filled_; ++i) std::this_thread::sleep_for(10ms);
  }
  // What was written after the filling.
  std::string Restore() {
    if (saved_ >= 0) {
      Drain();
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    if (write_ >= 0) {
      close(write_);
      write_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (read_ >= 0) {
      close(read_);
      read_ = -1;
    }
    return got_.size() >= filled_ ? got_.substr(filled_) : "";
  }

 private:
  // Writes to `fd`, which does not wait, until it takes nothing more.
  size_t Fill(int fd) {
    const std::string fill(4096, 'f');
    size_t filled = 0;
    for (size_t step : {size_t{4096}, size_t{1}}) {
      for (ssize_t n; (n = ::write(fd, fill.data(), step)) > 0;) filled += static_cast<size_t>(n);
    }
    return filled;
  }
  bool MakePipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_ = fds[0];
    write_ = fds[1];
    const int flags = fcntl(write_, F_GETFL);
    fcntl(write_, F_SETFL, flags | O_NONBLOCK);
    filled_ = Fill(write_);
    fcntl(write_, F_SETFL, flags);
    return filled_ > 0;
  }
  bool MakeTerminal(bool littleRoom) {
    read_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (read_ < 0 || grantpt(read_) != 0 || unlockpt(read_) != 0 || ptsname_r(read_, name, sizeof name) != 0)
      return false;
    write_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (write_ < 0 || tcgetattr(write_, &raw) != 0) return false;
    cfmakeraw(&raw);
    if (tcsetattr(write_, TCSANOW, &raw) != 0) return false;
    const int filler = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (filler < 0) return false;
    // The kernel moves what was written on towards the reader a moment
    // later, which makes room again: filled when a moment adds no room.
    for (size_t more = Fill(filler); more > 0; more = Fill(filler)) {
      filled_ += more;
      std::this_thread::sleep_for(20ms);
    }
    close(filler);
    pollfd room{write_, POLLOUT, 0};
    if (filled_ == 0 || ::poll(&room, 1, 0) != 0) return false;
    while (littleRoom && ::poll(&room, 1, 0) == 0 && taken_ < filled_) {
      char c;
      if (::read(read_, &c, 1) != 1) return false;
      got_ += c;
      ++taken_;
      ::poll(&room, 1, 10);
    }
    return !littleRoom || (::poll(&room, 1, 0) == 1 && Filled() > 0);
  }

  int read_ = -1, write_ = -1, saved_ = -1;
  size_t filled_ = 0;
  std::atomic<size_t> taken_{0};
  bool full_ = false;
  std::string got_;
  std::thread reader_;
};

}  // namespace morvelin::log::testing
