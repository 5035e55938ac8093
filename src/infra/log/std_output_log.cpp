#include "infra/log/std_output_log.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "core/strconv.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/utils/no_sigpipe.h"

namespace morvelin::log {

std::string FormatStampMicroNano(const timespec& ts) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  tm local{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  return fmt::format("{} {:>2} {:02}:{:02}:{:02}.{:09}", kMonths[local.tm_mon % 12], local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec, ts.tv_nsec);
}

std::string LinePrefix(std::string_view tag) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return fmt::format("{} {}[{}]: ", FormatStampMicroNano(ts), tag, static_cast<long>(getpid()));
}

namespace {

// Writes `line` to fd until it is all written or a write takes nothing or
// fails; the bytes written.
size_t WriteWhatItTakes(int fd, std::string_view line) {
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  return written;
}

}  // namespace

bool WriteAll(int fd, std::string_view line) { return WriteWhatItTakes(fd, line) == line.size(); }

namespace {

// The terminal a write to `fd` reaches, as its device number; -1 for what
// is no terminal. For a pseudo-terminal's master side it is the pair's
// other side, which every master shares its node with: it tells two
// masters apart where their stat cannot.
int64_t TerminalOf(int fd) {
  if (::isatty(fd) != 1) return -1;
  unsigned int dev = 0;
  if (::ioctl(fd, TIOCGDEV, &dev) != 0) return -1;
  return dev;
}

// Whether `copy` writes where `fd` (whose stat is `st`) does: the same file
// of the same file system, the same device and, for a terminal, the same
// terminal. Opening a name can reach another file than the descriptor it
// came from: a master side's name makes a new pair.
bool SameFile(int fd, const struct stat& st, int copy) {
  struct stat cs {};
  if (::fstat(copy, &cs) != 0) return false;
  return cs.st_dev == st.st_dev && cs.st_ino == st.st_ino && cs.st_rdev == st.st_rdev &&
         TerminalOf(copy) == TerminalOf(fd);
}

// Where the terminal `fd` writes to cannot be opened by name (its account
// may not: a service started from an administrator's terminal under
// another account) and it is the process's controlling terminal, that
// terminal opened as /dev/tty, which every account may; -1 otherwise. A
// descriptor whose own node is not the terminal's (a master side, or a
// /dev/tty of its own) is not one.
int ControllingTerminalCopy(int fd, const struct stat& st) {
  if (!S_ISCHR(st.st_mode) || TerminalOf(fd) != static_cast<int64_t>(st.st_rdev)) return -1;
  int copy;
  do {
    copy = fsutil::OpenDevice("/dev/tty", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  } while (copy < 0 && errno == EINTR);
  if (copy < 0) return -1;
  if (TerminalOf(copy) == static_cast<int64_t>(st.st_rdev)) return copy;
  ::close(copy);
  return -1;
}

// A description of the file `fd` refers to that never waits, opened anew
// through the process's own link to it, so that `fd`'s description (which
// other processes may share) keeps its flags; -1 where there is none: no
// /proc, a descriptor not open for writing (the link would grant a write
// the descriptor does not), a FIFO with no reader, a terminal in exclusive
// use, a terminal's master side (its name opens a new pair), a link that
// opens another file than `fd`'s. A terminal the account may not open by
// name is opened as the controlling terminal where it is that. It is the
// caller's to close.
int NonBlockingCopy(int fd, const struct stat& st) {
  const int mode = ::fcntl(fd, F_GETFL);
  if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) return -1;
  unsigned int pair = 0;
  if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGPTN, &pair) == 0) return -1;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  int copy;
  do {
    copy = fsutil::OpenDevice(link, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  } while (copy < 0 && errno == EINTR);
  if (copy < 0) return errno == EACCES || errno == EPERM ? ControllingTerminalCopy(fd, st) : -1;
  if (SameFile(fd, st, copy)) return copy;
  ::close(copy);
  return -1;
}

// Sends what a socket takes of `line` now: every kernel honours not
// waiting on a send, where a write's flag for it is refused by sockets
// before Linux 6.5. A reader that has gone is an error, not a SIGPIPE. The
// bytes sent.
size_t SendWithoutWaiting(int fd, std::string_view line) {
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return sent;
}

// Writes what a pipe, terminal or other device takes of `line` now; the
// bytes written.
size_t WriteDeviceWithoutWaiting(int fd, const struct stat& st, std::string_view line) {
  // A pipe whose reader has gone (a log collector that ended) refuses the
  // line; it does not end the process.
  utils::NoSigPipe noSigPipe;
  int copy = -1;
  size_t written = 0;
  while (written < line.size()) {
    ssize_t n;
    if (copy >= 0) {
      n = ::write(copy, line.data() + written, line.size() - written);
    } else {
      iovec part{const_cast<char*>(line.data() + written), line.size() - written};
      n = ::pwritev2(fd, &part, 1, -1, RWF_NOWAIT);
      if (n < 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) {
        // Terminals and other devices (and pipes before the kernel honoured
        // the flag) wait on a plain write even when poll says there is room:
        // they are written through a description of their own that does not.
        copy = NonBlockingCopy(fd, st);
        if (copy < 0) break;
        continue;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) noSigPipe.NoteWriteError(errno);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  if (copy >= 0) ::close(copy);
  return written;
}

// The line ends owed by the files lines were cut short on, so that the
// next line begins a line of its own. Kept under the writer's lock, and
// keyed by the open file's life, never by a device and node that a new file
// can take (a new terminal is given the number of one that was closed):
//
// - A pipe, socket, terminal or other device owes one while its descriptor
//   is registered, with no events, in an epoll set of the process's own.
//   The kernel keys a registration by the open file description and the
//   descriptor, and drops it once that description is closed for good: a
//   new file under the same descriptor owes nothing. Children made by fork
//   share the set, as they share the file and its cut line.
// - A regular file, which epoll refuses, owes one while it is the same file
//   by its file system and node and still has the size it had once the
//   line was cut: a new file given the node, or lines written there by
//   another since, end the debt. At most a few, the oldest forgotten first.
// - A device epoll refuses owes nothing.
//
// Nothing to destroy: a thread may log while the process ends.
class OwedLineEnds {
 public:
  bool Owed(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return FindFile(st) != files_ + count_;
    if (set_ < 0) return false;
    epoll_event none{};
    return ::epoll_ctl(set_, EPOLL_CTL_MOD, fd, &none) == 0;
  }

  // The descriptor `fd` (whose stat before the line was `st`) owes a line
  // end, or no longer does.
  void Set(int fd, const struct stat& st, bool owed) {
    if (S_ISREG(st.st_mode)) {
      SetFile(fd, st, owed);
      return;
    }
    if (!owed) {
      if (set_ >= 0) (void)::epoll_ctl(set_, EPOLL_CTL_DEL, fd, nullptr);
      return;
    }
    if (set_ < 0) set_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event none{};
    if (set_ >= 0) (void)::epoll_ctl(set_, EPOLL_CTL_ADD, fd, &none);
  }

 private:
  // A regular file by its file system and node, and its size once a line
  // was cut short on it.
  struct File {
    dev_t dev;
    ino_t ino;
    off_t size;
  };

  File* FindFile(const struct stat& st) {
    return std::find_if(files_, files_ + count_, [&](const File& f) {
      return f.dev == st.st_dev && f.ino == st.st_ino && f.size == st.st_size;
    });
  }

  void SetFile(int fd, const struct stat& st, bool owed) {
    File* at = std::find_if(files_, files_ + count_,
                            [&](const File& f) { return f.dev == st.st_dev && f.ino == st.st_ino; });
    if (at != files_ + count_) {
      std::copy(at + 1, files_ + count_, at);
      --count_;
    }
    struct stat now {};
    if (!owed || ::fstat(fd, &now) != 0) return;
    if (count_ == kMax) {
      std::copy(files_ + 1, files_ + count_, files_);
      --count_;
    }
    files_[count_++] = File{now.st_dev, now.st_ino, now.st_size};
  }

  static constexpr size_t kMax = 16;
  int set_ = -1;
  File files_[kMax]{};
  size_t count_ = 0;
};

}  // namespace

bool WriteWithoutWaiting(int fd, std::string_view line) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  // One line at a time: a terminal refuses a write that does not wait while
  // another write holds it, even one of this process that never waits; a
  // stream socket would mix the parts of two lines; and a line cut short
  // owes its line end to the line after it.
  static std::mutex oneAtATime;
  static OwedLineEnds owedLineEnds;
  std::lock_guard lk(oneAtATime);
  std::string afterLineEnd;
  std::string_view bytes = line;
  const size_t owed = owedLineEnds.Owed(fd, st) ? 1 : 0;
  if (owed > 0) {
    afterLineEnd.reserve(line.size() + 1);
    afterLineEnd.push_back('\n');
    afterLineEnd.append(line);
    bytes = afterLineEnd;
  }
  size_t written;
  if (S_ISREG(st.st_mode)) {
    written = WriteWhatItTakes(fd, bytes);
  } else if (S_ISSOCK(st.st_mode)) {
    written = SendWithoutWaiting(fd, bytes);
  } else {
    written = WriteDeviceWithoutWaiting(fd, st, bytes);
  }
  // The line end owed is paid once written; a line of which some but not
  // all was written owes one of its own.
  const bool cut = written > owed && written < bytes.size();
  if (written >= owed && (owed > 0 || cut)) owedLineEnds.Set(fd, st, cut);
  return written == bytes.size();
}

static_assert(std::is_trivially_destructible_v<CountedLines>, "written to while the process ends");

bool CountedLines::Write(std::string_view line, bool counted) {
  std::lock_guard lk(mu_);
  if (dropped_ > 0) {
    if (!WriteWithoutWaiting(fd_, told_(dropped_))) {
      if (counted) ++dropped_;
      return false;
    }
    dropped_ = 0;
  }
  if (WriteWithoutWaiting(fd_, line)) return true;
  if (counted) ++dropped_;
  return false;
}

bool WarnWithoutWaiting(std::string_view text) {
  std::string line = "warning: ";
  // One line, whatever words of outside it quotes.
  line += strconv::EscapeUnprintable(text);
  line += '\n';
  return WriteWithoutWaiting(STDERR_FILENO, line);
}

std::string StackTrace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  std::string out;
  if (symbols != nullptr) {
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += "\n";
      out += symbols[i];
    }
    std::free(symbols);
  }
  return out;
}

namespace {

class StdOutputLog final : public LoggerI {
 public:
  StdOutputLog(std::string tag, uint32_t flags, int fd) : tag_(std::move(tag)), fd_(fd) {
    enableLogsPanic_.store((flags & kPanic) != 0);
    enableLogsError_.store((flags & kError) != 0);
    enableLogsWarn_.store((flags & kWarn) != 0);
    enableLogsWrite_.store((flags & kWrite) != 0);
    enableLogsInfo_.store((flags & kInfo) != 0);
    enableLogsAccess_.store((flags & kAccess) != 0);
    enableLogsDebug_.store((flags & kDebug) != 0);
    enableLogsAudit_.store((flags & kAudit) != 0);
    enableLogsRaw_.store((flags & kRaw) != 0);
  }

  void Access(std::string_view m) override { Line(enableLogsAccess_, "ACCESS: ", m, "\n"); }
  void Accessf(std::string_view t) override { Line(enableLogsAccess_, "ACCESS: ", t, "\n"); }
  void Audit(std::string_view m) override { Line(enableLogsAudit_, "AUDIT: ", m, "\n"); }
  void Auditf(std::string_view t) override { Line(enableLogsAudit_, "AUDIT: ", t, "\n"); }
  void Debug(std::string_view m) override { Line(enableLogsDebug_, "DEBUG: ", m, "\n"); }
  void Debugf(std::string_view t) override { Line(enableLogsDebug_, "DEBUG: ", t, "\n"); }
  void Error(std::string_view m) override { Line(enableLogsError_, "ERROR: ", m, "\n"); }
  void Errorf(std::string_view t) override { Line(enableLogsError_, "ERROR: ", t, "\n"); }
  void Info(std::string_view m) override { Line(enableLogsInfo_, "INFO: ", m, "\n"); }
  // Formatted info lines end with a space before the line end.
  void Infof(std::string_view t) override { Line(enableLogsInfo_, "INFO: ", t, " \n"); }
  void Warn(std::string_view m) override { Line(enableLogsWarn_, "WARN: ", m, "\n"); }
  void Warnf(std::string_view t) override { Line(enableLogsWarn_, "WARN: ", t, "\n"); }
  void Panic(std::string_view m) override { PanicLines(m); }
  void Panicf(std::string_view t) override { PanicLines(t); }
  void Raw(std::string_view m) override {
    if (enableLogsRaw_.load()) WriteAll(fd_, std::string(m) + "\n");
  }
  void Rawf(std::string_view t) override {
    if (enableLogsRaw_.load()) WriteAll(fd_, std::string(t) + " \n");
  }
  Result<size_t> Write(std::string_view bytes) override {
    Line(enableLogsWrite_, "ERROR: ", bytes, "\n");
    return bytes.size();
  }

 private:
  void Line(const std::atomic<bool>& on, std::string_view label, std::string_view text,
            std::string_view end) {
    if (!on.load()) return;
    std::string line = LinePrefix(tag_);
    line += label;
    line += text;
    line += end;
    WriteAll(fd_, line);
  }

  void PanicLines(std::string_view text) {
    if (!enableLogsPanic_.load()) return;
    Line(enableLogsPanic_, "PANIC: ", text, "\n");
    Line(enableLogsPanic_, "PANIC: ", StackTrace(), "\n");
  }

  std::atomic<bool> enableLogsPanic_{false};
  std::atomic<bool> enableLogsError_{false};
  std::atomic<bool> enableLogsWarn_{false};
  std::atomic<bool> enableLogsWrite_{false};
  std::atomic<bool> enableLogsInfo_{false};
  std::atomic<bool> enableLogsAccess_{false};
  std::atomic<bool> enableLogsDebug_{false};
  std::atomic<bool> enableLogsAudit_{false};
  std::atomic<bool> enableLogsRaw_{false};
  std::string tag_;
  int fd_;
};

}  // namespace

std::shared_ptr<LoggerI> NewStdOutputLog(std::string tag, uint32_t flags) {
  return std::make_shared<StdOutputLog>(std::move(tag), flags, STDOUT_FILENO);
}

std::shared_ptr<LoggerI> NewStdOutputLogToFd(std::string tag, uint32_t flags, int fd) {
  return std::make_shared<StdOutputLog>(std::move(tag), flags, fd);
}

}  // namespace morvelin::log
