// Standard output as the program writes it: every write checked, the first
// failure kept, so that output that did not reach its reader (a full disk,
// an I/O error, a closed descriptor, a reader that went away with SIGPIPE
// held back) ends the run with "write error: <reason>" and a failed status
// instead of a silent success.
#pragma once

#include <atomic>
#include <iosfwd>
#include <streambuf>
#include <string>
#include <string_view>

namespace morvelin::log {

// A stream buffer over a file descriptor that writes in full (a short write
// is continued, EINTR retried, a descriptor without room in non-blocking
// mode waited on until it takes more) and keeps the errno of the first
// write that failed. From that failure on it writes nothing more: every
// later overflow or sync fails at once, so that the stream it backs goes
// bad and a long output stops at the first failure.
class CheckedFdBuffer : public std::streambuf {
 public:
  explicit CheckedFdBuffer(int fd, size_t size = 64 * 1024);
  ~CheckedFdBuffer() override;
  CheckedFdBuffer(const CheckedFdBuffer&) = delete;
  CheckedFdBuffer& operator=(const CheckedFdBuffer&) = delete;

  // The errno of the first failed write; 0 while none failed.
  int Failure() const { return failure_.load(); }
  // Keeps `err` as the failure unless one is kept already: a write to the
  // same descriptor made beside the buffer failed (any thread).
  void NoteFailure(int err);

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  bool drain();
  bool writeOut(const char* p, size_t n);

  int fd_;
  char* buf_;
  size_t size_;
  std::atomic<int> failure_{0};
};

// Puts the process's checked buffer over descriptor 1 under std::cout
// (once; the buffer lives as long as the process).
void UseCheckedStandardOutput();

// A line written to descriptor 1 beside std::cout, at once and whole (the
// agent's log records, the timestamped trace lines). Where
// UseCheckedStandardOutput was called it is written in full, waiting as
// the checked buffer does, and a failure is kept as the buffer's own (so
// that the run ends with "write error: <reason>"); after a kept failure
// nothing is written. Elsewhere (a long-running service) it is written
// without waiting (WriteWithoutWaiting): a line there is no room for is
// dropped, a reader that went away is no SIGPIPE, and the process goes on.
void WriteStandardOutputLine(std::string_view line);

// "write error: <reason>" of an errno, the reason as the C library words it
// ("write error: No space left on device").
std::string WriteErrorText(int err);

// Flushes `out` and tells whether everything given to it was written: 0
// when it was, else the errno of the failure (that of a checked buffer
// under it, EIO for any other stream that went bad).
int FlushAndCheck(std::ostream& out);

// Where UseCheckedStandardOutput was called: flushes std::cout and gives
// the errno of standard output's first failed write, 0 while none failed
// (ExitProcess asks it on every way out). 0 in a program that never called
// it.
int StandardOutputFailure();

}  // namespace morvelin::log
