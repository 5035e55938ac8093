// Running some of a test's work in a forked child in which chosen system
// calls fail as an older kernel fails them (a seccomp filter answers them
// with an error and never runs them), so that a test holds what the code
// does there on every kernel. The child reports back in text; the test
// compares that text.
//
//   const std::string got = test_env::InChild(Body, {{__NR_pwritev2, EOPNOTSUPP}});
//
// The child ends with _exit once `body` returns, as InChildNamespaces' does
// (mount_namespace.h): fork from a test that runs no thread of its own.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/testing/mount_namespace.h"

namespace morvelin::test_env {

// A system call, by number, and the error it fails with.
struct RefusedCall {
  long nr;
  int err;
};

// The architecture whose system calls the filter judges; 0: one it knows
// no number of.
#if defined(__x86_64__)
inline constexpr unsigned kSeccompArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kSeccompArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr unsigned kSeccompArch = 0;
#endif

namespace detail {

// The start of a filter: calls of another architecture (a 32-bit one
// through its own entry) run; the call's number is loaded.
inline std::vector<sock_filter> FilterHead() {
  std::vector<sock_filter> prog;
  prog.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSeccompArch, 1, 0));
  prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  prog.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  return prog;
}

// Sets the filter on the calling thread. An error text, empty on success.
inline std::string SetFilter(const std::vector<sock_filter>& prog) {
  const sock_fprog filter{static_cast<unsigned short>(prog.size()), const_cast<sock_filter*>(prog.data())};
  // Without privileges a filter is taken only by a thread that can gain none.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return std::string("no new privileges: ") + std::strerror(errno);
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
    return std::string("seccomp filter: ") + std::strerror(errno);
  return "";
}

}  // namespace detail

// Makes the calling thread (and every process it forks or runs later)
// fail each of `calls` with its error, running none of them; every other
// call runs as before. An error text, empty on success.
inline std::string RefuseSystemCalls(const std::vector<RefusedCall>& calls) {
  if (kSeccompArch == 0) return "no seccomp filter is made for this machine's architecture";
  std::vector<sock_filter> prog = detail::FilterHead();
  for (const auto& c : calls) {
    prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(c.nr), 0, 1));
    prog.push_back(
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(c.err) & SECCOMP_RET_DATA)));
  }
  prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return detail::SetFilter(prog);
}

// Makes the calling thread (and every process it forks or runs later)
// fail to make a thread as a system out of threads does: pthread_create
// (and so std::thread) fails with EAGAIN. A thread is made by clone3 or,
// where the kernel lacks clone3, by clone with CLONE_THREAD: clone3 is
// answered as a kernel without it (ENOSYS), a clone of a thread with EAGAIN;
// a clone of a process (fork, posix_spawn) runs. An error text, empty on
// success.
inline std::string RefuseThreads() {
  if (kSeccompArch == 0) return "no seccomp filter is made for this machine's architecture";
  std::vector<sock_filter> prog = detail::FilterHead();
  prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(__NR_clone3), 0, 1));
  prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
  prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(__NR_clone), 1, 0));
  prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  // The flags, clone's first argument: its low word holds CLONE_THREAD.
  prog.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
  prog.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1));
  prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN));
  prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return detail::SetFilter(prog);
}

// What `body` returned in a forked child that can make no thread
// (RefuseThreads), or why the filter could not be set.
inline std::string InChildWithoutThreads(const std::function<std::string()>& body) {
  return detail::inForkedChild([&] {
    if (std::string err = RefuseThreads(); !err.empty()) return err;
    return body();
  });
}

// What `body` returned in a fresh run of the test program (see
// InFreshChild), given a function that makes the calling thread unable to
// make a thread (RefuseThreads) once it has started what it needs with
// threads (a server for the code under test): threads that run by then go
// on as before. No fork is made: the thread checker ends a child that asks
// for a thread after a fork of a process of several threads.
inline std::string InFreshRunRefusingThreads(
    const std::function<std::string(const std::function<std::string()>& refuse)>& body) {
  return detail::inFreshRun([&] { return body([] { return RefuseThreads(); }); });
}

// What `body` returned in a forked child in which `refused` fail (none:
// every call runs), or why the filter could not be set.
inline std::string InChild(const std::function<std::string()>& body,
                           const std::vector<RefusedCall>& refused = {}) {
  return detail::inForkedChild([&] {
    if (std::string err = refused.empty() ? "" : RefuseSystemCalls(refused); !err.empty()) return err;
    return body();
  });
}

// InChild in a process of its own, which carries nothing of the tests that
// ran before (a value made once a process is still to be made there): see
// detail::inFreshRun.
inline std::string InFreshChild(const std::function<std::string()>& body,
                                const std::vector<RefusedCall>& refused = {}) {
  return detail::inFreshRun([&] { return InChild(body, refused); });
}

}  // namespace morvelin::test_env
