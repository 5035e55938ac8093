#include "infra/fsutil/signal_cleanup.h"

#include <climits>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace morvelin::fsutil {

namespace {

constexpr int kSlots = 256;

// A path the handler may read at any moment: `seq` is odd while the path
// changes, so the handler can tell a path it read whole from one that was
// being rewritten (and then leaves it).
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<bool> live{false};
  std::atomic<uint32_t> seq{0};
  char path[PATH_MAX];
};

Slot gSlots[kSlots];

void RemoveRegistered() noexcept {
  char copy[PATH_MAX];
  for (Slot& s : gSlots) {
    if (!s.live.load(std::memory_order_acquire)) continue;
    const uint32_t before = s.seq.load(std::memory_order_acquire);
    if ((before & 1U) != 0) continue;
    std::memcpy(copy, s.path, sizeof copy);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.seq.load(std::memory_order_relaxed) != before) continue;
    copy[sizeof copy - 1] = '\0';
    (void)::unlink(copy);
  }
}

void OnTerminatingSignal(int sig) {
  const int saved = errno;
  RemoveRegistered();
  // SA_RESETHAND has put the default action back; the signal stays blocked
  // until the handler returns and then ends the process.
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
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    (void)::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

TempFileRegistration::TempFileRegistration(const std::string& path) {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  std::string full = path;
  // The process may change its folder before the signal comes.
  if (!full.starts_with('/')) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return;
    full = std::string(cwd) + "/" + full;
  }
  if (full.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = gSlots[i];
    bool expected = false;
    if (!s.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    s.seq.fetch_add(1, std::memory_order_acq_rel);
    std::memcpy(s.path, full.c_str(), full.size() + 1);
    s.seq.fetch_add(1, std::memory_order_release);
    s.live.store(true, std::memory_order_release);
    slot_ = i;
    return;
  }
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

}  // namespace morvelin::fsutil
