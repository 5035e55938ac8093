// Standard error made to take too little, for the tests of what never waits
// for it (WriteWithoutWaiting and the log targets' lines).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace morvelin::log::testing {

using namespace std::chrono_literals;

// A pseudo-terminal pair whose other side is in raw mode, so that what is
// written to one side is read from the other as it was written; both
// closed at its end.
struct RawTerminal {
  RawTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char path[128];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, path, sizeof path) != 0)
      return;
    name = path;
    other = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (other < 0 || tcgetattr(other, &raw) != 0) return;
    cfmakeraw(&raw);
    made = tcsetattr(other, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (other >= 0) close(other);
    if (master >= 0) close(master);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  // What reaches `fd` within `wait`, until a moment passes with nothing more.
  static std::string ReadFor(int fd, std::chrono::milliseconds wait) {
    std::string got;
    char buf[4096];
    for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, static_cast<int>(wait.count())) == 1; wait = 100ms) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  bool made = false;
  int master = -1;  // the master side
  int other = -1;   // the terminal, open for reading and writing
  std::string name;
};

// Standard error made a pipe, a connected socket of a pair (a stream or a
// datagram one) or a terminal (a pseudo-terminal in raw mode) that nobody
// reads, until Drain: a blocking write to it waits, and one that does not
// wait finds too little room. The pipe, the sockets and the `kTerminal` are
// full. The `kTerminalWithLittleRoom` had a reader that took one byte at a
// time until poll said there was room, and stopped: a write longer than
// that room (under a third of Filled()) waits for the rest. Standard error's
// description is left blocking, as a shared one would be. Restore puts the
// old standard error back and gives what was written after the filling.
class FullStandardError {
 public:
  enum Kind { kPipe, kStreamSocket, kDatagramSocket, kTerminal, kTerminalWithLittleRoom };

  explicit FullStandardError(Kind kind = kPipe) {
    const bool made = kind == kPipe             ? MakePipe()
                      : kind == kStreamSocket   ? MakeSocket(SOCK_STREAM)
                      : kind == kDatagramSocket ? MakeSocket(SOCK_DGRAM)
                                                : MakeTerminal(kind == kTerminalWithLittleRoom);
    if (!made) return;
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
    // A datagram socket has no end of its stream to see.
    if (socket_) shutdown(read_, SHUT_RD);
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
    return FillPair(fds);
  }
  bool MakeSocket(int type) {
    int fds[2];
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) return false;
    socket_ = true;
    return FillPair(fds);
  }
  // Fills the second of `fds` for the first to read.
  bool FillPair(const int (&fds)[2]) {
    read_ = fds[0];
    write_ = fds[1];
    const int flags = fcntl(write_, F_GETFL);
    fcntl(write_, F_SETFL, flags | O_NONBLOCK);
    filled_ = Fill(write_);
    fcntl(write_, F_SETFL, flags);
    return filled_ > 0;
  }
  bool MakeTerminal(bool littleRoom) {
    RawTerminal pair;
    if (!pair.made) return false;
    // Its sides are this one's to close now.
    read_ = std::exchange(pair.master, -1);
    write_ = std::exchange(pair.other, -1);
    const char* name = pair.name.c_str();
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
  bool socket_ = false;
  size_t filled_ = 0;
  std::atomic<size_t> taken_{0};
  bool full_ = false;
  std::string got_;
  std::thread reader_;
};

}  // namespace morvelin::log::testing
