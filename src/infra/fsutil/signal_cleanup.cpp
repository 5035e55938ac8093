#include "infra/fsutil/signal_cleanup.h"

#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/thread_start.h"

namespace morvelin::fsutil {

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

// The text SignalLastWords holds, written by the handler; `gWordsBusy`
// counts the handlers writing it, so that it is freed only once none does.
std::atomic<std::string*> gLastWords{nullptr};
std::atomic<int> gWordsBusy{0};

void WriteLastWords() noexcept {
  gWordsBusy.fetch_add(1, std::memory_order_acq_rel);
  if (const std::string* text = gLastWords.exchange(nullptr, std::memory_order_acq_rel)) {
    const char* at = text->data();
    size_t left = text->size();
    while (left > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, at, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += n;
      left -= static_cast<size_t>(n);
    }
  }
  gWordsBusy.fetch_sub(1, std::memory_order_acq_rel);
}

// The deferral in force, one value so that a signal is either recorded or
// ends the process, never lost between the two: kIdle (no deferral), 0 (a
// deferral, nothing recorded) or the signal recorded. A recording handler
// wakes the watcher through the pipe.
constexpr int kIdle = -1;
std::atomic<int> gDeferral{kIdle};
std::atomic<bool> gDeferralTaken{false};
int gWake[2] = {-1, -1};

void RestoreDefault(int sig) noexcept {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)::sigaction(sig, &dfl, nullptr);
}

void OnTerminatingSignal(int sig) {
  const int saved = errno;
  int none = 0;
  if (gDeferral.compare_exchange_strong(none, sig, std::memory_order_acq_rel)) {
    const char wake = 's';
    (void)!::write(gWake[1], &wake, 1);
    errno = saved;
    return;
  }
  RemoveRegistered();
  WriteLastWords();
  // The signal stays blocked until the handler returns, and then ends the
  // process by its default action.
  RestoreDefault(sig);
  (void)::raise(sig);
  errno = saved;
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

}  // namespace

namespace {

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

SignalLastWords::SignalLastWords(std::string text) {
  std::call_once(gInstalled, InstallHandlers);
  text_ = new std::string(std::move(text));
  // An older one keeps its text, and frees it when it ends.
  gLastWords.store(text_, std::memory_order_release);
}

void SignalLastWords::Release() noexcept {
  if (text_ == nullptr) return;
  std::string* mine = std::exchange(text_, nullptr);
  std::string* expected = mine;
  (void)gLastWords.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  // A handler that took it is writing it, and ends the process after.
  while (gWordsBusy.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  delete mine;
}

SignalDeferral::SignalDeferral() {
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
      stop_.request_stop();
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

SignalDeferral::~SignalDeferral() {
  if (!owner_) return;
  // From here on a signal ends the process at once; one recorded before is
  // delivered below.
  const int sig = gDeferral.exchange(kIdle, std::memory_order_acq_rel);
  const char quit = 'q';
  (void)!::write(gWake[1], &quit, 1);
  watcher_.join();
  gDeferralTaken.store(false, std::memory_order_release);
  if (sig <= 0) return;
  RemoveRegistered();
  WriteLastWords();
  RestoreDefault(sig);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  (void)::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  (void)::raise(sig);
}

int SignalDeferral::Pending() const {
  if (!owner_) return 0;
  return std::max(0, gDeferral.load(std::memory_order_acquire));
}

}  // namespace morvelin::fsutil
