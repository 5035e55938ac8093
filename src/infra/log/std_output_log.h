// The standard-output logger: one line per entry on standard output,
//
//   Mar  3 09:07:05.000123456 tag[4242]: ERROR: message
//
// (local time with nanoseconds, the tag, the process id, the kind's label),
// printing only the kinds whose bits were set in the flags word when it was
// made. Each line is handed to the file descriptor in one write.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "infra/log/log.h"

namespace morvelin::log {

// A standard-output logger writing to standard output.
std::shared_ptr<LoggerI> NewStdOutputLog(std::string tag, uint32_t flags);
// The same writing to another descriptor (the command-line program's start,
// tests).
std::shared_ptr<LoggerI> NewStdOutputLogToFd(std::string tag, uint32_t flags, int fd);

// "Jan _2 15:04:05.000000000" of a wall-clock instant in local time.
std::string FormatStampMicroNano(const timespec& ts);
// The prefix of a logged line, "<time> <tag>[<pid>]: ", made now.
std::string LinePrefix(std::string_view tag);
// The calling thread's stack, one frame per line.
std::string StackTrace();
// Writes all of `line` to fd in as few writes as the kernel allows. False
// when some of it was not written (an error, a full file system); the
// logger's own lines ignore that.
bool WriteAll(int fd, std::string_view line);
// Writes all of `line` to fd unless that would wait: a pipe, socket or
// terminal that has no room takes nothing more (a line it cuts short stays
// short), a regular file takes it all or what its file system has room
// for. False when some of it was not written, which the caller counts as a
// line dropped. A line cut short ends where it was cut: the next line
// written through the same descriptor to the same open file (a regular
// file: one nothing else was written to since) begins with the line end it
// owes, so that it starts a line of its own; a file closed for good owes
// nothing, whatever new file takes its number. The descriptor's own flags are left as they
// are: it may be shared with other processes. A socket is sent the line
// without waiting (on every kernel, and without a SIGPIPE when its reader
// has gone). A terminal (or another device) is written through a
// description of its own opened by /proc/self/fd for the line, which must
// reach the same file and terminal; where the account may not open the
// terminal by name, through /dev/tty when it is the controlling terminal.
// A terminal's master side, a terminal without such a way, or one without
// /proc takes nothing, nor while another write (of another process, or a
// blocking one of this process) holds it. The callers' lines are written
// one at a time.
bool WriteWithoutWaiting(int fd, std::string_view line);

// A warning for the user on standard error, "warning: <text>" and a line
// end, the text's control characters escaped (strconv::EscapeUnprintable,
// its line ends too: a warning is one line), written without waiting
// (WriteWithoutWaiting): a command that goes on
// past what it warns about is never held up by a standard error nobody
// reads. False when the line was not written whole.
bool WarnWithoutWaiting(std::string_view text);

// Lines written to one descriptor by WriteWithoutWaiting, where each line
// it does not take whole is counted and the count is told, on the line
// `told(n)` makes, before the next line written; where that line finds no
// room, the line after it is not written either, and is counted. One line
// (and the line before it) at a time, so that the count comes on the very
// next line. Made constant (constinit) and with nothing to destroy, so that
// a thread may write through one while the process ends.
class CountedLines {
 public:
  using Told = std::string (*)(size_t dropped);
  constexpr CountedLines(int fd, Told told) : fd_(fd), told_(told) {}
  CountedLines(const CountedLines&) = delete;
  CountedLines& operator=(const CountedLines&) = delete;
  // Writes `line`, after the line of the count where lines were dropped;
  // false when `line` was not written whole. One not `counted` (its writer
  // tells what it said again on a later line) adds nothing to the count.
  bool Write(std::string_view line, bool counted = true);

 private:
  std::mutex mu_;
  const int fd_;
  const Told told_;
  size_t dropped_ = 0;
};

}  // namespace morvelin::log
