#include "remote/sqldb/postgres/cancel_child.h"

#include <arpa/inet.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

namespace morvelin::sqldb {

namespace {

using Clock = std::chrono::steady_clock;

// The child's memory: a guard page, its stack, and its plan at the top.
constexpr size_t kChildMemory = 64 << 10;
// How long past its own bound a child is given to end before it is killed.
constexpr std::chrono::milliseconds kKillAfter{250};

void Be32(unsigned char* at, uint32_t v) {
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
}

// The plan's count of changes, read after the child's writes before it.
int Changes(const detail::CancelChildPlan* plan) { return __atomic_load_n(&plan->changes, __ATOMIC_ACQUIRE); }

// Waits until the child's memory is let go (its end), or, with
// `untilSent`, until it has sent the request, or until `until`; true
// unless `until` passed first.
bool AwaitChild(const detail::CancelChildPlan* plan, bool untilSent, Clock::time_point until) {
  for (;;) {
    const int seen = Changes(plan);
    if (seen == 0) return true;
    if (untilSent && __atomic_load_n(&plan->stage, __ATOMIC_ACQUIRE) >= detail::kStageSent) return true;
    const auto left = std::chrono::ceil<std::chrono::nanoseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    timespec t{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    // The word the kernel clears and wakes at the child's end is a shared
    // futex, so the wait is too.
    syscall(SYS_futex, &plan->changes, FUTEX_WAIT, seen, &t, nullptr, 0);
  }
}

// Reaps the child of `pidfd`: its end as the system gave it, or nothing
// when another reaped it first (SIGCHLD ignored, a reaper of all the
// process's children).
bool Reap(int pidfd, siginfo_t* info) {
  for (;;) {
    *info = {};
    if (syscall(SYS_waitid, P_PIDFD, pidfd, info, WEXITED, nullptr) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// How the child ended, from its exit code.
CancelOutcome FromCode(int code) {
  switch (code) {
    case detail::kChildAnswered:
      return {CancelEnd::Answered};
    case detail::kChildUnanswered:
      return {CancelEnd::Unanswered};
    case detail::kChildNotConnectedInTime:
      return {CancelEnd::Unreached};
    case detail::kChildParentGone:
      return {CancelEnd::NoProcess, ESRCH};
    default:
      return {CancelEnd::Unreached, code >= detail::kChildFailed ? code - detail::kChildFailed : EIO};
  }
}

std::string BoundText(std::chrono::milliseconds bound) {
  if (bound.count() % 1000 == 0) return std::to_string(bound.count() / 1000) + " s";
  return std::to_string(bound.count()) + " ms";
}

}  // namespace

CancelRequest MakeCancelRequest(const sockaddr_storage& addr, socklen_t addrLen, int32_t pid, int32_t key) {
  CancelRequest r;
  r.addr = addr;
  r.addrLen = std::min<socklen_t>(addrLen, sizeof r.addr);
  Be32(r.packet, 16);
  Be32(r.packet + 4, 80877102);
  Be32(r.packet + 8, static_cast<uint32_t>(pid));
  Be32(r.packet + 12, static_cast<uint32_t>(key));
  return r;
}

std::string CancelServer(const CancelRequest& r) {
  char host[INET6_ADDRSTRLEN] = "";
  if (r.addr.ss_family == AF_INET && r.addrLen >= sizeof(sockaddr_in)) {
    sockaddr_in in;
    std::memcpy(&in, &r.addr, sizeof in);
    inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in.sin_port));
  }
  if (r.addr.ss_family == AF_INET6 && r.addrLen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in;
    std::memcpy(&in, &r.addr, sizeof in);
    inet_ntop(AF_INET6, &in.sin6_addr, host, sizeof host);
    // Appended rather than "[" + std::string(host): the optimiser of a
    // release build warns of an overlap in that form that cannot happen.
    std::string out = "[";
    out += host;
    out += "]:";
    out += std::to_string(ntohs(in.sin6_port));
    return out;
  }
  if (r.addr.ss_family == AF_UNIX && r.addrLen > offsetof(sockaddr_un, sun_path)) {
    sockaddr_un un;
    std::memcpy(&un, &r.addr, std::min<size_t>(r.addrLen, sizeof un));
    const size_t most = std::min<size_t>(r.addrLen - offsetof(sockaddr_un, sun_path), sizeof un.sun_path);
    return std::string(un.sun_path, strnlen(un.sun_path, most));
  }
  return "an address of family " + std::to_string(r.addr.ss_family);
}

CancelOutcome SendCancelInChild(const CancelRequest& r, std::chrono::milliseconds bound,
                                const std::function<void()>& sent) {
  struct KeptErrno {
    int value = errno;
    ~KeptErrno() { errno = value; }
  } keptErrno;
  void* mem =
      mmap(nullptr, kChildMemory, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) return {CancelEnd::NoProcess, errno};
  struct Unmap {
    void* mem;
    ~Unmap() {
      if (mem != nullptr) munmap(mem, kChildMemory);  // once the child is reaped, or was never made
    }
  } unmap{mem};
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0 && static_cast<size_t>(page) < kChildMemory / 2)
    mprotect(mem, static_cast<size_t>(page), PROT_NONE);
  const uintptr_t top = reinterpret_cast<uintptr_t>(mem) + kChildMemory;
  const uintptr_t at = (top - sizeof(detail::CancelChildPlan)) & ~uintptr_t{63};
  auto* plan = new (reinterpret_cast<void*>(at)) detail::CancelChildPlan{};
  plan->addr = r.addr;
  plan->addrLen = r.addrLen;
  std::memcpy(plan->packet, r.packet, sizeof plan->packet);
  plan->keepalives = r.keepalives;
  plan->keepalivesIdle = r.keepalivesIdle;
  plan->keepalivesInterval = r.keepalivesInterval;
  plan->keepalivesCount = r.keepalivesCount;
  plan->userTimeout = r.userTimeout;
  plan->parent = getpid();
  rlimit files{};
  plan->closeTo = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                      ? static_cast<long>(std::min<rlim_t>(files.rlim_cur, rlim_t{1} << 30))
                      : long{1} << 20;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ns = static_cast<long>(now.tv_nsec) + static_cast<long>(bound.count() % 1000) * 1000000L;
  plan->deadlineSec =
      static_cast<long>(now.tv_sec) + static_cast<long>(bound.count() / 1000) + ns / 1000000000L;
  plan->deadlineNsec = ns % 1000000000L;
  const auto until = Clock::now() + bound + kKillAfter;

  plan->changes = 1;

  sigset_t all, was;
  sigfillset(&all);
  // No handler of the program's runs in the child.
  pthread_sigmask(SIG_SETMASK, &all, &was);
  int pidfd = -1;
  const long pid = detail::CloneCancelChild(plan, reinterpret_cast<void*>(at & ~uintptr_t{15}), &pidfd);
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  if (pid < 0) return {CancelEnd::NoProcess, static_cast<int>(-pid)};

  if (AwaitChild(plan, true, until) && Changes(plan) != 0 && sent) sent();
  bool killed = false;
  if (!AwaitChild(plan, false, until)) {
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    killed = true;
  }
  siginfo_t info;
  const bool reaped = Reap(pidfd, &info);
  close(pidfd);
  // Its memory is let go before it can be reaped; should it not have been
  // (it is not the system's child after all), the stack stays mapped
  // rather than be given to the process while a child may still write it.
  if (!reaped && !AwaitChild(plan, false, Clock::now() + kKillAfter)) unmap.mem = nullptr;
  // What the child chose, told by the system or, where another reaped it,
  // by the child itself; else how far it got.
  int code = -1;
  if (reaped && info.si_code == CLD_EXITED) {
    code = info.si_status;
  } else if (const int result = __atomic_load_n(&plan->result, __ATOMIC_ACQUIRE); result > 0) {
    code = result - 1;
  }
  if (code >= 0) {
    CancelOutcome o = FromCode(code);
    o.killed = killed;
    o.code = code;
    return o;
  }
  if (__atomic_load_n(&plan->stage, __ATOMIC_ACQUIRE) >= detail::kStageSent)
    return {CancelEnd::Unanswered, 0, killed};
  const bool byOthers = reaped && !killed && (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED);
  return {CancelEnd::Unreached, 0, killed, byOthers ? info.si_status : 0};
}

std::string CancelNotSentWhy(const CancelRequest& r, const CancelOutcome& o,
                             std::chrono::milliseconds bound) {
  if (o.end == CancelEnd::NoProcess)
    return std::string("no process could be made for it: ") + std::strerror(o.err);
  if (o.signal != 0)
    return "its process was ended by signal " + std::to_string(o.signal) + " (" + strsignal(o.signal) +
           ") before the request was sent to " + CancelServer(r);
  if (o.err == 0) return "no connection to " + CancelServer(r) + " within " + BoundText(bound);
  return "no connection to " + CancelServer(r) + ": " + std::strerror(o.err);
}

}  // namespace morvelin::sqldb
