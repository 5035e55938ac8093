// A PostgreSQL statement's cancel, sent from a child process that shares
// this process's memory rather than a copy of it: the protocol's cancel
// request (length 16, code 80877102, the session's backend pid and secret
// key) on a connection of its own to the address the session's connection
// was made to, which the server (or a pooler before it) answers by closing
// it. Making the child costs the same in a process of 50 MiB as in one of
// 2 GiB, and stops no other thread: no page table is copied, and no page
// is copied again while it lives.
//
//   CancelRequest r = MakeCancelRequest(addr, len, pid, key);
//   CancelOutcome o = SendCancelInChild(r, std::chrono::milliseconds(2000));
//   if (!CancelWasSent(o)) ... CancelNotSentWhy(r, o) ...
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace morvelin::sqldb {

struct CancelRequest {
  sockaddr_storage addr{};
  socklen_t addrLen = 0;
  // The request's bytes, in network order.
  unsigned char packet[16]{};
  // The connection's TCP options as libpq's own cancel sets them on its
  // socket (-1: not set; keepalives 0: off, else on).
  int keepalives = -1, keepalivesIdle = -1, keepalivesInterval = -1, keepalivesCount = -1, userTimeout = -1;
};

// The request of the session with backend `pid` and secret key `key`
// whose connection was made to `addr`.
CancelRequest MakeCancelRequest(const sockaddr_storage& addr, socklen_t addrLen, int32_t pid, int32_t key);

// The server the request goes to, as "host:port" ("[v6]:port"), or the
// path of a Unix socket: where a statement's cancels wait their turn.
std::string CancelServer(const CancelRequest& request);

enum class CancelEnd {
  Answered,    // sent, and the server closed the connection
  Unanswered,  // sent, and not answered within the bound
  Unreached,   // not sent: no connection (err: why; 0: not within the bound)
  NoProcess,   // not sent: no child could be made (err: why)
};

struct CancelOutcome {
  CancelEnd end = CancelEnd::NoProcess;
  int err = 0;
  // The child did not end by itself within the bound and was killed.
  bool killed = false;
  // The signal that ended the child before it sent the request, when not
  // the kill at its bound (Unreached).
  int signal = 0;
  // The exit code the child chose (detail::kChild*), -1 where it is not
  // known (it was killed, or ended by a signal).
  int code = -1;
};

// Sends `request` from a child process made with the memory of this one
// shared, on a stack of its own, that runs nothing but system calls made
// directly (no function of the C library: it changes nothing of the
// calling thread's, its errno or any thread-local state, and runs only what
// is safe in a child of a threaded process). The child holds none of the
// process's descriptors (it closes its copies of them first: by close_range,
// or one by one up to the descriptor limit where the kernel has no
// close_range), ends by itself once `bound` has passed, whatever the host
// does (it looks at its clock at each turn of each of its loops), and is
// killed should it not; it is made with a pidfd, through which alone it is
// waited for, signalled and reaped, and dies with the thread that made it
// should that end first. Waits for its end; `sent`, when given, is called on
// this thread once the request's 16 bytes have gone while the child still
// waits for the server's close. How it ended is read from the stage the
// child writes into its plan where its exit code is not known (it was
// killed, or another reaped it). The caller's errno is left as it was.
CancelOutcome SendCancelInChild(const CancelRequest& request, std::chrono::milliseconds bound,
                                const std::function<void()>& sent = {});

// Whether the request went out.
inline bool CancelWasSent(const CancelOutcome& o) {
  return o.end == CancelEnd::Answered || o.end == CancelEnd::Unanswered;
}

// Why a cancel was not sent, for the line that says so.
std::string CancelNotSentWhy(const CancelRequest& request, const CancelOutcome& outcome,
                             std::chrono::milliseconds bound);

namespace detail {

// What the child is given, in memory that lives until it is reaped, and
// what it writes back there.
struct CancelChildPlan {
  sockaddr_storage addr;
  socklen_t addrLen;
  unsigned char packet[16];
  int keepalives, keepalivesIdle, keepalivesInterval, keepalivesCount, userTimeout;
  long parent;   // the pid of the process that made it
  long closeTo;  // the descriptors below this are closed one by one where close_range fails
  // The monotonic clock's time at which it ends by itself.
  long deadlineSec, deadlineNsec;
  // Written by the child: how far it got (kStage*), and its exit code + 1
  // once it has chosen it.
  int stage;
  int result;
  // Moved by the child after each stage, and cleared by the kernel once
  // its memory is let go at its end: the word its parent waits on.
  int changes;
};

// How far the child got.
inline constexpr int kStageStarted = 0;
inline constexpr int kStageConnected = 1;
inline constexpr int kStageSent = 2;

// The child's exit codes.
inline constexpr int kChildAnswered = 0;
inline constexpr int kChildUnanswered = 1;
inline constexpr int kChildNotConnectedInTime = 2;
inline constexpr int kChildParentGone = 3;
// kChildFailed + errno: the socket, a connect or the send failed.
inline constexpr int kChildFailed = 16;

// Makes the child (flags CLONE_VM, CLONE_PIDFD, CLONE_CHILD_CLEARTID on
// plan->changes, and SIGCHLD, on the stack whose top is `stackTop`, 16-byte
// aligned), which runs the plan and ends; its pid with its pidfd in
// *pidfd, or the negated errno. plan->changes must be non-zero. The calling
// thread must have every signal blocked.
long CloneCancelChild(CancelChildPlan* plan, void* stackTop, int* pidfd);

}  // namespace detail

}  // namespace morvelin::sqldb
