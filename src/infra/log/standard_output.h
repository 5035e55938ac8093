// Standard output as the program writes it: every write checked, the first
// failure kept, so that output that did not reach its reader (a full disk,
// an I/O error, a closed descriptor, a reader that went away with SIGPIPE
// held back) ends the run with "write error: <reason>" and a failed status
// instead of a silent success.
#pragma once

#include <iosfwd>
#include <streambuf>
#include <string>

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
  int Failure() const { return failure_; }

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
  int failure_ = 0;
};

// Puts the process's checked buffer over descriptor 1 under std::cout
// (once; the buffer lives as long as the process).
void UseCheckedStandardOutput();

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
