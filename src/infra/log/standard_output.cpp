#include "infra/log/standard_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "core/output_line.h"
#include "infra/log/std_output_log.h"

namespace morvelin::log {

CheckedFdBuffer::CheckedFdBuffer(int fd, size_t size) : fd_(fd), buf_(new char[size]), size_(size) {
  setp(buf_, buf_ + size_);
}

CheckedFdBuffer::~CheckedFdBuffer() {
  drain();
  delete[] buf_;
}

namespace {

// Writes all of `p` to `fd`: a short write continued, EINTR retried, a
// descriptor without room in non-blocking mode waited on until it takes
// more (a reader that goes away makes the next write fail). 0 once all is
// written, else the errno of the write that failed (EIO for one that took
// nothing without saying why). What goes to descriptor 1 is told to the
// last words of a terminating signal, which then know whether they begin a
// line.
int WriteFully(int fd, const char* p, size_t n) {
  const bool standardOutput = fd == STDOUT_FILENO;
  while (n > 0) {
    if (standardOutput) StandardOutputWriteBegins();
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      if (standardOutput) StandardOutputWritten(std::string_view(p, static_cast<size_t>(w)));
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{.fd = fd, .events = POLLOUT, .revents = 0};
      while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
      }
      continue;
    }
    return w < 0 && errno != 0 ? errno : EIO;
  }
  return 0;
}

}  // namespace

void CheckedFdBuffer::NoteFailure(int err) {
  int none = 0;
  (void)failure_.compare_exchange_strong(none, err != 0 ? err : EIO);
}

bool CheckedFdBuffer::writeOut(const char* p, size_t n) {
  if (failure_.load() != 0) return false;
  if (const int err = WriteFully(fd_, p, n); err != 0) {
    NoteFailure(err);
    return false;
  }
  return true;
}

bool CheckedFdBuffer::drain() {
  const size_t n = static_cast<size_t>(pptr() - pbase());
  const bool ok = n == 0 ? failure_.load() == 0 : writeOut(pbase(), n);
  // What could not be written is dropped: nothing after a failure is.
  setp(buf_, buf_ + size_);
  return ok;
}

CheckedFdBuffer::int_type CheckedFdBuffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int CheckedFdBuffer::sync() { return drain() ? 0 : -1; }

std::streamsize CheckedFdBuffer::xsputn(const char* s, std::streamsize n) {
  if (failure_.load() != 0) return 0;
  const auto room = static_cast<std::streamsize>(epptr() - pptr());
  if (n <= room) {
    std::memcpy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // A piece larger than the room left: what is held first, then the piece
  // itself without copying it.
  if (!drain()) return 0;
  if (static_cast<size_t>(n) < size_) {
    std::memcpy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  return writeOut(s, static_cast<size_t>(n)) ? n : 0;
}

namespace {

// Never destroyed: output may be written until the process ends.
CheckedFdBuffer* g_standardOutput = nullptr;

}  // namespace

void UseCheckedStandardOutput() {
  static const bool installed = [] {
    g_standardOutput = new CheckedFdBuffer(STDOUT_FILENO);
    std::cout.rdbuf(g_standardOutput);
    return true;
  }();
  (void)installed;
}

void WriteStandardOutputLine(std::string_view line) {
  if (g_standardOutput == nullptr) {
    (void)WriteWithoutWaiting(STDOUT_FILENO, line);
    return;
  }
  if (g_standardOutput->Failure() != 0) return;
  if (const int err = WriteFully(STDOUT_FILENO, line.data(), line.size()); err != 0) g_standardOutput->NoteFailure(err);
}

std::string WriteErrorText(int err) { return std::string("write error: ") + std::strerror(err); }

int FlushAndCheck(std::ostream& out) {
  out.flush();
  if (auto* checked = dynamic_cast<CheckedFdBuffer*>(out.rdbuf()); checked != nullptr) {
    if (checked->Failure() != 0) return checked->Failure();
  }
  return out.bad() ? EIO : 0;
}

int StandardOutputFailure() {
  if (g_standardOutput == nullptr) return 0;
  std::cout.flush();
  return g_standardOutput->Failure();
}

}  // namespace morvelin::log
