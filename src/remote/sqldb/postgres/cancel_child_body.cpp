// The cancel's child (cancel_child.h): what runs in a process that shares
// this one's memory and the thread pointer of the thread that made it. It
// calls no function of the C library and reads or writes no thread-local
// variable (errno is one): every system call is made here directly, and the
// only memory it writes is its own stack and the plan at its top. This file
// is compiled without any sanitizer's instrumentation or stack protector
// (CMakeLists.txt), whose code would use the state of the thread that made
// the child as its own.
#include <errno.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>

#include "remote/sqldb/postgres/cancel_child.h"

namespace morvelin::sqldb::detail {

namespace {

// A system call made directly: its result, or the negated errno.
inline long Sys(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
#if defined(__x86_64__)
  long ret;
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  asm volatile("syscall"
               : "=a"(ret)
               : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return ret;
#elif defined(__aarch64__)
  register long x8 asm("x8") = n;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  register long x5 asm("x5") = f;
  asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
  return x0;
#else
#error "the cancel's child makes its system calls for x86-64 and AArch64 only"
#endif
}

long Ptr(const void* p) { return reinterpret_cast<long>(p); }

// What is left of the plan's time in *left; false once it has passed.
bool Left(const CancelChildPlan* p, timespec* left) {
  timespec now;
  if (Sys(SYS_clock_gettime, CLOCK_MONOTONIC, Ptr(&now)) != 0) return false;
  long sec = p->deadlineSec - now.tv_sec;
  long nsec = p->deadlineNsec - now.tv_nsec;
  if (nsec < 0) {
    nsec += 1000000000L;
    --sec;
  }
  if (sec < 0 || (sec == 0 && nsec == 0)) return false;
  left->tv_sec = sec;
  left->tv_nsec = nsec;
  return true;
}

// Waits for `events` on `fd` within the plan's time; false once it has
// passed without them.
bool Await(const CancelChildPlan* p, long fd, short events) {
  for (;;) {
    timespec left;
    if (!Left(p, &left)) return false;
    pollfd pfd;
    pfd.fd = static_cast<int>(fd);
    pfd.events = events;
    pfd.revents = 0;
    const long r = Sys(SYS_ppoll, Ptr(&pfd), 1, Ptr(&left), 0, 8);
    if (r > 0) return true;
    if (r == 0) return false;
    if (r != -EINTR) return true;  // the call that follows tells why
  }
}

void SetOption(long fd, int level, int name, int value) {
  Sys(SYS_setsockopt, fd, level, name, Ptr(&value), sizeof value);
}

int Failed(long negatedErrno) {
  const long err = -negatedErrno;
  return kChildFailed + static_cast<int>(err > 0 && err < 255 - kChildFailed ? err : EIO);
}

// Tells the parent how far the child got: the stage goes into the plan
// before the count of changes, which the parent waits on, moves and wakes
// it.
void SetStage(CancelChildPlan* p, int stage) {
  __atomic_store_n(&p->stage, stage, __ATOMIC_RELEASE);
  __atomic_add_fetch(&p->changes, 1, __ATOMIC_RELEASE);
  Sys(SYS_futex, Ptr(&p->changes), FUTEX_WAKE, 1);
}

int Run(CancelChildPlan* p) {
  Sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
  if (Sys(SYS_getppid) != p->parent) return kChildParentGone;  // it ended before the line above
  // The copies of the process's descriptors, so that no peer of the
  // process waits for this child's end to see its own.
  if (Sys(SYS_close_range, 0, ~0U, 0) != 0) {
    timespec left;
    for (long fd = 0; fd < p->closeTo; ++fd) {
      if (!Left(p, &left)) return kChildNotConnectedInTime;
      Sys(SYS_close, fd);
    }
  }
  const long s = Sys(SYS_socket, p->addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return Failed(s);
  if (p->addr.ss_family != AF_UNIX) {
    if (p->keepalives != 0) {
      SetOption(s, SOL_SOCKET, SO_KEEPALIVE, 1);
      if (p->keepalivesIdle >= 0) SetOption(s, IPPROTO_TCP, TCP_KEEPIDLE, p->keepalivesIdle);
      if (p->keepalivesInterval >= 0) SetOption(s, IPPROTO_TCP, TCP_KEEPINTVL, p->keepalivesInterval);
      if (p->keepalivesCount >= 0) SetOption(s, IPPROTO_TCP, TCP_KEEPCNT, p->keepalivesCount);
    }
    if (p->userTimeout >= 0) SetOption(s, IPPROTO_TCP, TCP_USER_TIMEOUT, p->userTimeout);
  }
  const long c = Sys(SYS_connect, s, Ptr(&p->addr), p->addrLen);
  if (c == -EINPROGRESS) {
    if (!Await(p, s, POLLOUT)) return kChildNotConnectedInTime;
    int err = 0;
    socklen_t len = sizeof err;
    const long g = Sys(SYS_getsockopt, s, SOL_SOCKET, SO_ERROR, Ptr(&err), Ptr(&len));
    if (g != 0) return Failed(g);
    if (err != 0) return Failed(-err);
  } else if (c != 0) {
    return Failed(c);
  }
  SetStage(p, kStageConnected);
  // A part of the request is none: it counts as sent only whole.
  for (long sent = 0; sent < static_cast<long>(sizeof p->packet);) {
    timespec left;
    if (!Left(p, &left)) return kChildNotConnectedInTime;
    const long n = Sys(SYS_sendto, s, Ptr(p->packet + sent), static_cast<long>(sizeof p->packet) - sent,
                       MSG_NOSIGNAL, 0, 0);
    if (n > 0) {
      sent += n;
    } else if (n == -EAGAIN || n == -EINTR) {
      if (!Await(p, s, POLLOUT)) return kChildNotConnectedInTime;
    } else {
      return Failed(n < 0 ? n : -EIO);
    }
  }
  SetStage(p, kStageSent);
  // The server closes the connection once it has acted on the request;
  // what it sends before (a host that answers with bytes) is read and
  // dropped, the bound looked at before each read.
  for (;;) {
    timespec left;
    if (!Left(p, &left)) return kChildUnanswered;
    char buf[64];
    const long n = Sys(SYS_recvfrom, s, Ptr(buf), sizeof buf, 0, 0, 0);
    if (n == 0) return kChildAnswered;
    if (n > 0) continue;
    if (n != -EAGAIN && n != -EINTR) return kChildAnswered;  // reset: closed all the same
    if (!Await(p, s, POLLIN)) return kChildUnanswered;
  }
}

// The child's first and only function; its result is the exit code, which
// it also writes into the plan, for a parent whose child another reaped.
int ChildMain(CancelChildPlan* p) {
  const int code = Run(p);
  __atomic_store_n(&p->result, code + 1, __ATOMIC_RELEASE);
  return code;
}

}  // namespace

long CloneCancelChild(CancelChildPlan* plan, void* stackTop, int* pidfd) {
  // The kernel puts the child's pidfd at `pidfd`, and clears the plan's
  // count of changes and wakes its waiter when the child's memory is let go
  // at its end, however it ends.
  const long flags = CLONE_VM | CLONE_PIDFD | CLONE_CHILD_CLEARTID | SIGCHLD;
  int (*const entry)(CancelChildPlan*) = &ChildMain;
  int* const cleared = &plan->changes;
#if defined(__x86_64__)
  // clone(flags, stack, parent tid, child tid, tls). The child starts on
  // the new stack at the instruction after the call, with the registers as
  // they were: it calls the entry with the plan and exits with its result.
  long ret;
  register long r10 asm("r10") = reinterpret_cast<long>(cleared);
  register long r8 asm("r8") = 0;
  register CancelChildPlan* r12 asm("r12") = plan;
  register int (*r13)(CancelChildPlan*) asm("r13") = entry;
  asm volatile(
      "syscall\n\t"
      "testq %%rax, %%rax\n\t"
      "jnz 1f\n\t"
      "xorl %%ebp, %%ebp\n\t"
      "movq %%r12, %%rdi\n\t"
      "callq *%%r13\n\t"
      "movl %%eax, %%edi\n\t"
      "movl %[exit], %%eax\n\t"
      "syscall\n\t"
      "ud2\n"
      "1:\n\t"
      : "=a"(ret)
      : "a"(static_cast<long>(SYS_clone)), "D"(flags), "S"(stackTop), "d"(pidfd), "r"(r10), "r"(r8), "r"(r12),
        "r"(r13), [exit] "i"(SYS_exit)
      : "rcx", "r11", "memory");
  return ret;
#elif defined(__aarch64__)
  // clone(flags, stack, parent tid, tls, child tid).
  register long x8 asm("x8") = SYS_clone;
  register long x0 asm("x0") = flags;
  register long x1 asm("x1") = reinterpret_cast<long>(stackTop);
  register long x2 asm("x2") = reinterpret_cast<long>(pidfd);
  register long x3 asm("x3") = 0;
  register long x4 asm("x4") = reinterpret_cast<long>(cleared);
  register CancelChildPlan* x19 asm("x19") = plan;
  register int (*x20)(CancelChildPlan*) asm("x20") = entry;
  asm volatile(
      "svc 0\n\t"
      "cbnz x0, 1f\n\t"
      "mov x29, xzr\n\t"
      "mov x0, x19\n\t"
      "blr x20\n\t"
      "mov x8, %[exit]\n\t"
      "svc 0\n\t"
      "brk #0\n"
      "1:\n\t"
      : "+r"(x0)
      : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x19), "r"(x20), [exit] "i"(SYS_exit)
      : "x30", "memory");
  return x0;
#endif
}

}  // namespace morvelin::sqldb::detail
