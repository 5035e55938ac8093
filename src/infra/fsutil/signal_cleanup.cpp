#include "infra/fsutil/signal_cleanup.h"

#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/output_line.h"
#include "core/received_text.h"
#include "core/strconv.h"
#include "core/thread_start.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/fsutil/own_file.h"

namespace morvelin::fsutil {

// PreparedOwnFile (gate_streams.h): here, beside the handlers that make the
// file, beneath the output files, which register their temporaries here.
Result<PreparedOwnFile> PreparedOwnFile::Prepare(const std::string& path) {
  detail::OwnFileRefusal refusal;
  detail::JudgedFolder folder;
  MORVELIN_TRY_VOID(detail::OpenOwnFileToWrite(path, HomeOfOwnFiles().value_or(""), O_WRONLY | O_CREAT | O_EXCL,
                                               0600, &refusal, &folder));
  PreparedOwnFile prepared;
  prepared.dir_ = folder.fd;
  prepared.name_ = std::move(folder.name);
  prepared.path_ = path;
  return prepared;
}

PreparedOwnFile::PreparedOwnFile(PreparedOwnFile&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)), name_(std::move(other.name_)), path_(std::move(other.path_)) {}

PreparedOwnFile& PreparedOwnFile::operator=(PreparedOwnFile&& other) noexcept {
  if (this != &other) {
    if (dir_ >= 0) ::close(dir_);
    dir_ = std::exchange(other.dir_, -1);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
  }
  return *this;
}

PreparedOwnFile::~PreparedOwnFile() {
  if (dir_ >= 0) ::close(dir_);
}

int PreparedOwnFile::Make() const noexcept {
  if (dir_ < 0) {
    errno = EBADF;
    return -1;
  }
  int fd;
  do {
    fd = ::openat(dir_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void PreparedOwnFile::Unmake() const noexcept {
  if (dir_ >= 0) (void)::unlinkat(dir_, name_.c_str(), 0);
}

namespace {

constexpr int kSlots = 256;

// A path the handler may read at any moment: `seq` is odd while the path
// changes, so the handler can tell a path it read whole from one that was
// being rewritten (and then leaves it). With `dir` set, the path is a name
// in that opened folder.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<bool> live{false};
  std::atomic<uint32_t> seq{0};
  std::atomic<int> dir{-1};
  char path[PATH_MAX] = {};
};

// Constant-initialized: the table lies in zero pages the kernel hands out
// only when a slot is first written, so a run that registers nothing pays
// nothing for it at start-up.
constinit Slot gSlots[kSlots];

void RemoveRegistered() noexcept {
  char copy[PATH_MAX];
  for (Slot& s : gSlots) {
    if (!s.live.load(std::memory_order_acquire)) continue;
    const uint32_t before = s.seq.load(std::memory_order_acquire);
    if ((before & 1U) != 0) continue;
    std::memcpy(copy, s.path, sizeof copy);
    const int dir = s.dir.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.seq.load(std::memory_order_relaxed) != before) continue;
    copy[sizeof copy - 1] = '\0';
    if (dir >= 0) {
      (void)::unlinkat(dir, copy, 0);
    } else {
      (void)::unlink(copy);
    }
  }
}

// The children held for the ending: a slot holds a pid, or 0. The ending
// empties each slot before it ends and reaps the child, so that a holder
// that takes its slot back knows whether the pid is still its own.
constexpr int kChildSlots = 64;
constinit std::atomic<pid_t> gChildren[kChildSlots] = {};

void EndChildren() noexcept {
  for (auto& slot : gChildren) {
    const pid_t pid = slot.exchange(0);
    if (pid <= 0) continue;
    (void)::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// ---- writing without waiting ----

// How long the last words wait for a descriptor to take more: while it
// takes nothing, and in all.
constexpr int kStallMs = 2000;
constexpr int kMostMs = 10000;

int64_t NowMs() noexcept {
  struct timespec ts {};
  (void)::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// "/proc/self/fd/<fd>" in `buf`, made without allocating.
const char* OwnFdLink(int fd, char (&buf)[32]) noexcept {
  constexpr char kPrefix[] = "/proc/self/fd/";
  std::memcpy(buf, kPrefix, sizeof kPrefix - 1);
  char digits[12];
  int n = 0;
  unsigned v = static_cast<unsigned>(fd);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 11);
  size_t at = sizeof kPrefix - 1;
  while (n > 0) buf[at++] = digits[--n];
  buf[at] = '\0';
  return buf;
}

// A description of what `fd` writes to that never waits, opened anew
// through the process's link to it (the descriptor's own description may
// be shared with other processes, and keeps its flags), checked to reach
// the same file; -1 where there is none (no /proc, a terminal's master
// side, whose name opens a new pair: `master` set).
int NonBlockingCopy(int fd, const struct stat& st, bool* master) noexcept {
  unsigned int pair = 0;
  if (S_ISCHR(st.st_mode) && ::ioctl(fd, TIOCGPTN, &pair) == 0) {
    *master = true;
    return -1;
  }
  char link[32];
  int copy;
  do {
    copy = ::open(OwnFdLink(fd, link), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (copy < 0 && errno == EINTR);
  if (copy < 0) return -1;
  struct stat cs {};
  if (::fstat(copy, &cs) == 0 && cs.st_dev == st.st_dev && cs.st_ino == st.st_ino && cs.st_rdev == st.st_rdev)
    return copy;
  ::close(copy);
  return -1;
}

// ---- a plain write bounded by an alarm ----

// The thread that writes under the alarm (its kernel id), and whether the
// alarm came. SIGALRM is sent to the process: a thread other than the
// writer that takes it hands it on to the writer, whose write it ends.
std::atomic<pid_t> gAlarmWriter{0};
std::atomic<bool> gAlarmRang{false};

pid_t OwnThreadId() noexcept { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void OnAlarm(int) {
  const int saved = errno;
  const pid_t writer = gAlarmWriter.load();
  if (writer != 0 && writer != OwnThreadId()) {
    (void)::syscall(SYS_tgkill, ::getpid(), writer, SIGALRM);
  } else {
    gAlarmRang.store(true);
  }
  errno = saved;
}

// Writes the `left` bytes at `at` to `fd` by plain writes (a terminal that
// has no description of its own that never waits), each ended by an alarm
// when it takes nothing for kStallMs (whole seconds), nothing past `end`.
// The bytes written. Async-signal-safe; SIGALRM's action and the thread's
// mask are put back after.
size_t WriteUnderAlarm(int fd, const char* at, size_t left, int64_t end) noexcept {
  struct sigaction ring {}, was {};
  ring.sa_handler = OnAlarm;
  sigemptyset(&ring.sa_mask);
  ring.sa_flags = 0;  // no restart: the write it ends returns
  if (::sigaction(SIGALRM, &ring, &was) != 0) return 0;
  sigset_t alarmOnly, mask;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  (void)::pthread_sigmask(SIG_UNBLOCK, &alarmOnly, &mask);
  gAlarmWriter.store(OwnThreadId());
  size_t done = 0;
  while (left > 0) {
    const int64_t now = NowMs();
    if (now >= end) break;
    const int64_t wait = std::min<int64_t>(kStallMs, end - now);
    gAlarmRang.store(false);
    (void)::alarm(static_cast<unsigned>((wait + 999) / 1000));
    const ssize_t n = ::write(fd, at, left);
    const int err = errno;
    (void)::alarm(0);
    if (n > 0) {
      at += n;
      left -= static_cast<size_t>(n);
      done += static_cast<size_t>(n);
    }
    // The alarm ends a write that waited its whole bound (one that took
    // part before it came returns that part).
    if (gAlarmRang.load() || (n < 0 && err != EINTR) || n == 0) break;
  }
  gAlarmWriter.store(0);
  (void)::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  (void)::sigaction(SIGALRM, &was, nullptr);
  return done;
}

// Writes the `left` bytes at `at` to `fd` without a write that waits: a
// pipe, socket or terminal without room is waited on by poll, within the
// bounds above, nothing past `end` (NowMs); a regular file takes what its
// file system has room for; a terminal without a description of its own
// that never waits is written under an alarm (WriteUnderAlarm). True once
// all of it was written; `written` (when given) gets the bytes written.
// Async-signal-safe. SIGPIPE is held back on the calling thread (its
// process ends after).
bool WriteWithinBound(int fd, const char* at, size_t left, int64_t end, size_t* written = nullptr) noexcept {
  struct stat st {};
  size_t sink = 0;
  size_t& done = written != nullptr ? *written : sink;
  done = 0;
  if (left == 0) return true;
  if (::fstat(fd, &st) != 0) return false;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  (void)::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  const bool file = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  const bool socket = S_ISSOCK(st.st_mode);
  int copy = -1;
  bool plain = false;  // pwritev2's flag refused: through the copy
  while (left > 0) {
    ssize_t n;
    if (file) {
      n = ::write(fd, at, left);
    } else if (socket) {
      n = ::send(fd, at, left, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (!plain) {
      iovec part{const_cast<char*>(at), left};
      n = ::pwritev2(fd, &part, 1, -1, RWF_NOWAIT);
      if (n < 0 && (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) {
        // Terminals and other devices wait on a plain write: a description
        // of their own that does not; without one, a plain write under an
        // alarm (a terminal's master side takes nothing).
        bool master = false;
        copy = NonBlockingCopy(fd, st, &master);
        if (copy < 0) {
          if (!master && ::isatty(fd) == 1) {
            const size_t under = WriteUnderAlarm(fd, at, left, end);
            done += under;
            left -= under;
          }
          break;
        }
        plain = true;
        continue;
      }
    } else {
      n = ::write(copy, at, left);
    }
    if (n > 0) {
      at += n;
      left -= static_cast<size_t>(n);
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (file || n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    const int64_t now = NowMs();
    if (now >= end) break;
    struct pollfd room = {copy >= 0 ? copy : fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&room, 1, static_cast<int>(std::min<int64_t>(kStallMs, end - now)));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
  }
  if (copy >= 0) ::close(copy);
  return left == 0;
}

}  // namespace

// The text and, made ready before any signal, where it is kept when cut and
// the words that end the line that says so.
struct SignalLastWords::Held {
  std::string text;
  PreparedOwnFile keep;
  std::string kept;  // "; it is kept in <path>"
  std::string lost;  // "; it could not be kept ..." / "; it is kept nowhere"
};

namespace {

// The text SignalLastWords holds, written by the handler; `gWordsBusy`
// counts the handlers writing it, so that it is freed only once none does.
std::atomic<SignalLastWords::Held*> gLastWords{nullptr};
std::atomic<int> gWordsBusy{0};

// `n` in decimal at `out`; the characters written. Async-signal-safe.
size_t Decimal(uint64_t n, char* out) noexcept {
  char digits[24];
  size_t k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (size_t i = 0; i < k; ++i) out[i] = digits[k - 1 - i];
  return k;
}

// The text cut after `written` bytes: kept whole where it was made ready
// to be, and said so on standard error in one line written without
// waiting. Async-signal-safe.
void TellCut(const SignalLastWords::Held& held, size_t written) noexcept {
  bool kept = false;
  if (held.keep.Ready()) {
    const int fd = held.keep.Make();
    if (fd >= 0) {
      kept = WriteWithinBound(fd, held.text.data(), held.text.size(), NowMs() + kMostMs) && ::fsync(fd) == 0;
      ::close(fd);
      if (!kept) held.keep.Unmake();
    }
  }
  static constexpr char kHead[] = "warning: the record was cut after ";
  char line[4096];
  size_t at = 0;
  auto put = [&](const char* part, size_t n) {
    n = std::min(n, sizeof line - 1 - at);
    std::memcpy(line + at, part, n);
    at += n;
  };
  put(kHead, sizeof kHead - 1);
  char number[24];
  put(number, Decimal(written, number));
  put(" of ", 4);
  put(number, Decimal(held.text.size(), number));
  put(" bytes", 6);
  const std::string& tail = kept ? held.kept : held.lost;
  put(tail.data(), tail.size());
  line[at++] = '\n';
  (void)WriteWithinBound(STDERR_FILENO, line, at, NowMs() + kStallMs);
}

void WriteLastWords() noexcept {
  gWordsBusy.fetch_add(1);
  if (const SignalLastWords::Held* held = gLastWords.exchange(nullptr); held != nullptr && !held->text.empty()) {
    const int64_t end = NowMs() + kMostMs;
    size_t written = 0;
    bool whole = false;
    if (!StandardOutputLineOpen() || WriteWithinBound(STDOUT_FILENO, "\n", 1, end))
      whole = WriteWithinBound(STDOUT_FILENO, held->text.data(), held->text.size(), end, &written);
    if (!whole) TellCut(*held, written);
  }
  gWordsBusy.fetch_sub(1);
}

// The deferral in force, one value so that a signal is either recorded or
// ends the process, never lost between the two: kIdle (no deferral), 0 (a
// deferral, nothing recorded) or the signal recorded. A recording handler
// wakes the watcher through the pipe.
constexpr int kIdle = -1;
std::atomic<int> gDeferral{kIdle};
std::atomic<bool> gDeferralTaken{false};
int gWake[2] = {-1, -1};

// Set by the first ending: any signal after it ends the process at once.
std::atomic<bool> gEnding{false};

void SetBlocked(int how) noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  (void)::pthread_sigmask(how, &set, nullptr);
}

// Ends the process by `sig` now: its default action, unblocked, raised.
[[noreturn]] void EndNow(int sig) noexcept {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)::sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  (void)::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  (void)::raise(sig);
  // A process whose signal's default is not to end it (the first of a
  // namespace of its own) ends as a shell tells such an end.
  ::_exit(128 + sig);
}

// The ending by `sig`, on a thread where the signals of the table are
// blocked: the children, the files, the last words (any signal meanwhile
// ends the process at once), then the signal's own end. A second ending,
// of any thread, ends the process at once.
[[noreturn]] void EndBy(int sig) noexcept {
  if (gEnding.exchange(true)) EndNow(sig);
  EndChildren();
  RemoveRegistered();
  SetBlocked(SIG_UNBLOCK);
  WriteLastWords();
  EndNow(sig);
}

void OnTerminatingSignal(int sig) {
  const int saved = errno;
  int none = 0;
  if (!gEnding.load() && gDeferral.compare_exchange_strong(none, sig)) {
    const char wake = 's';
    (void)!::write(gWake[1], &wake, 1);
    errno = saved;
    return;
  }
  EndBy(sig);
}

void InstallHandlers() {
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = OnTerminatingSignal;
    sigemptyset(&sa.sa_mask);
    // No other of them interrupts the clean-up.
    for (int other : kCleanupSignals) sigaddset(&sa.sa_mask, other);
    sa.sa_flags = SA_RESTART;
    (void)::sigaction(sig, &sa, nullptr);
  }
}

std::once_flag gInstalled;


// A free slot filled with `path` (a name in `dir` when dir >= 0), or -1.
int Register(int dir, const std::string& path) {
  std::call_once(gInstalled, InstallHandlers);
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = gSlots[i];
    bool expected = false;
    if (!s.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    s.seq.fetch_add(1, std::memory_order_acq_rel);
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    s.dir.store(dir, std::memory_order_relaxed);
    s.seq.fetch_add(1, std::memory_order_release);
    s.live.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

TempFileRegistration::TempFileRegistration(const std::string& path) {
  std::string full = path;
  // The process may change its folder before the signal comes.
  if (!full.starts_with('/')) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return;
    full = std::string(cwd) + "/" + full;
  }
  slot_ = Register(-1, full);
}

TempFileRegistration::TempFileRegistration(int dir, const std::string& name) {
  if (dir >= 0) slot_ = Register(dir, name);
}

TempFileRegistration& TempFileRegistration::operator=(TempFileRegistration&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void TempFileRegistration::Release() noexcept {
  if (slot_ < 0) return;
  Slot& s = gSlots[slot_];
  s.live.store(false, std::memory_order_release);
  s.taken.store(false, std::memory_order_release);
  slot_ = -1;
}

int HoldChildForEnd(pid_t pid) noexcept {
  if (pid <= 0) return -1;
  try {
    std::call_once(gInstalled, InstallHandlers);
  } catch (...) {
    return -1;
  }
  for (int i = 0; i < kChildSlots; ++i) {
    pid_t none = 0;
    if (gChildren[i].compare_exchange_strong(none, pid)) return i;
  }
  return -1;
}

bool TakeBackChild(int slot) noexcept {
  if (slot < 0 || slot >= kChildSlots) return false;
  return gChildren[slot].exchange(0) != 0;
}

namespace {

// Puts `fresh` in force in the place of `held` (when `held` is in force, or
// none is), and frees `held` once no handler writes it.
void Swap(SignalLastWords::Held* held, SignalLastWords::Held* fresh) {
  SignalLastWords::Held* expected = held;
  if (!gLastWords.compare_exchange_strong(expected, fresh) && fresh != nullptr && held == nullptr) {
    gLastWords.store(fresh);
  }
  if (held == nullptr) return;
  // A handler that took it is writing it, and ends the process after.
  while (gWordsBusy.load() != 0) std::this_thread::yield();
  delete held;
}

const std::string kNoWords;

// The most of a reason a line quotes.
constexpr size_t kReasonBytes = 512;

// The text, made ready to be kept at `keep` when cut.
SignalLastWords::Held* NewHeld(std::string text, const std::string& keep) {
  auto* held = new SignalLastWords::Held{std::move(text), {}, {}, "; it is kept nowhere"};
  if (keep.empty()) return held;
  const std::string shown = CutReceived(keep, PATH_MAX);
  if (auto prepared = PreparedOwnFile::Prepare(keep)) {
    held->keep = std::move(*prepared);
    held->kept = "; it is kept in " + shown;
    held->lost = "; it could not be kept in " + shown;
  } else {
    held->lost = "; it could not be kept: " + CutReceived(prepared.error().Message(), kReasonBytes);
  }
  return held;
}

}  // namespace

SignalLastWords::SignalLastWords(std::string text, const std::string& keep) {
  std::call_once(gInstalled, InstallHandlers);
  text_ = NewHeld(std::move(text), keep);
  // An older one keeps its text, and frees it when it ends.
  gLastWords.store(text_);
}

void SignalLastWords::Replace(std::string text, const std::string& keep) {
  std::call_once(gInstalled, InstallHandlers);
  auto* fresh = NewHeld(std::move(text), keep);
  Swap(std::exchange(text_, fresh), fresh);
}

const std::string& SignalLastWords::Text() const { return text_ != nullptr ? text_->text : kNoWords; }

void SignalLastWords::Release() noexcept {
  if (text_ == nullptr) return;
  Held* mine = std::exchange(text_, nullptr);
  Held* expected = mine;
  (void)gLastWords.compare_exchange_strong(expected, nullptr);
  while (gWordsBusy.load() != 0) std::this_thread::yield();
  delete mine;
}

SignalDeferral::SignalDeferral(std::function<void()> onFirst) : onFirst_(std::move(onFirst)) {
  std::call_once(gInstalled, InstallHandlers);
  static std::once_flag piped;
  std::call_once(piped, [] { (void)::pipe2(gWake, O_CLOEXEC); });
  if (gWake[0] < 0) return;
  bool idle = false;
  if (!gDeferralTaken.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return;
  auto watcher = StartThread([this] {
    char c = 0;
    for (;;) {
      const ssize_t n = ::read(gWake[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == 'q') return;
      // A wake whose signal came as an earlier deferral ended (its 'q' read
      // first) is that deferral's, not this one's.
      if (gDeferral.load(std::memory_order_acquire) <= 0) continue;
      Answer();
    }
  });
  // Without its watcher nothing is deferred: a signal ends the process at
  // once, as where another deferral is under way.
  if (!watcher) {
    gDeferralTaken.store(false, std::memory_order_release);
    return;
  }
  owner_ = true;
  watcher_ = std::move(*watcher);
  gDeferral.store(0, std::memory_order_release);
}

int SignalDeferral::End(std::initializer_list<int> handled) {
  if (!std::exchange(owner_, false)) return 0;
  // From here on a signal ends the process at once; one recorded before
  // is handled below.
  const int sig = gDeferral.exchange(kIdle, std::memory_order_acq_rel);
  const char quit = 'q';
  (void)!::write(gWake[1], &quit, 1);
  watcher_.join();
  gDeferralTaken.store(false, std::memory_order_release);
  if (sig <= 0) return 0;
  // A signal recorded just before the end, whose wake the watcher read only
  // once the deferral had ended (or never), is answered here: the user is
  // told what it waited for before the process ends by it.
  Answer();
  if (std::find(handled.begin(), handled.end(), sig) != handled.end()) return sig;
  SetBlocked(SIG_BLOCK);
  EndBy(sig);
}

void SignalDeferral::Answer() {
  if (answered_.exchange(true, std::memory_order_acq_rel)) return;
  stop_.request_stop();
  if (onFirst_) onFirst_();
}

int SignalDeferral::Pending() const {
  if (!owner_) return 0;
  return std::max(0, gDeferral.load(std::memory_order_acquire));
}

}  // namespace morvelin::fsutil
