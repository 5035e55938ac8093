#include "remote/sqldb/postgres/libpq_cancel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "remote/sqldb/postgres/cancel_child.h"
#include "remote/sqldb/postgres/libpq_text.h"

#ifndef LIBPQ_HAS_ASYNC_CANCEL
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#endif

namespace morvelin::sqldb {

namespace {

using Clock = std::chrono::steady_clock;

using libpq::Trimmed;

// The server the connection's socket reached, as the line of cancels names
// it; libpq's host and port where the socket says nothing.
std::string ServerOf(PGconn* c, int serverFd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (serverFd >= 0 && getpeername(serverFd, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
    return CancelServer(MakeCancelRequest(peer, len, 0, 0));
  return ConfiguredServer(c);
}

#ifdef LIBPQ_HAS_ASYNC_CANCEL
// Waits until `fd` is ready for `events` or `until` has passed; false then.
bool WaitFor(int fd, short events, Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the next poll of libpq's says why
  }
}
#else
// The child's exit codes.
constexpr int kSent = 0;
constexpr int kFailed = 1;  // libpq's text of why in the pipe
constexpr int kParentGone = 3;

// Closes every descriptor below `closeTo` but `keepA` and `keepB` (keepA <
// keepB), where the kernel has no close_range one by one.
void CloseAllBut(int keepA, int keepB, long closeTo) {
  const auto closeRange = [closeTo](unsigned from, unsigned to) {
    if (from > to) return;
    if (close_range(from, to, 0) == 0) return;
    for (long fd = from; fd <= static_cast<long>(to) && fd < closeTo; ++fd) close(static_cast<int>(fd));
  };
  if (keepA > 0) closeRange(0, static_cast<unsigned>(keepA - 1));
  closeRange(static_cast<unsigned>(keepA + 1), static_cast<unsigned>(keepB - 1));
  closeRange(static_cast<unsigned>(keepB + 1), ~0U);
}
#endif

}  // namespace

std::string ConfiguredServer(PGconn* c) {
  const char* host = PQhost(c);
  const char* port = PQport(c);
  std::string server = host != nullptr ? host : "";
  if (server.find(':') != std::string::npos && server.front() != '/') server = "[" + server + "]";
  return server + ":" + (port != nullptr ? port : "");
}

#ifdef LIBPQ_HAS_ASYNC_CANCEL

struct LibpqCancel::Libpq {
  PGcancelConn* conn;
  ~Libpq() { PQcancelFinish(conn); }
};

std::unique_ptr<LibpqCancel> LibpqCancel::Of(PGconn* c, int serverFd, std::string* why) {
  PGcancelConn* conn = PQcancelCreate(c);
  if (conn == nullptr) {
    *why = "libpq made no cancel for the connection: out of memory";
    return nullptr;
  }
  auto libpq = std::make_unique<Libpq>(conn);
  if (PQcancelStatus(conn) == CONNECTION_BAD) {
    *why = "libpq made no cancel for the connection: " + Trimmed(PQcancelErrorMessage(conn));
    return nullptr;
  }
  return std::unique_ptr<LibpqCancel>(new LibpqCancel(std::move(libpq), ServerOf(c, serverFd)));
}

bool LibpqCancel::Send(std::chrono::milliseconds bound, std::string* why,
                       const std::function<void()>& requestSent) {
  const auto until = Clock::now() + bound;
  PGcancelConn* conn = libpq_->conn;
  bool told = false;
  if (PQcancelStart(conn) != 1) {
    *why = "libpq's cancel to " + server_ + " failed: " + Trimmed(PQcancelErrorMessage(conn));
    return false;
  }
  for (;;) {
    const PostgresPollingStatusType st = PQcancelPoll(conn);
    // Sent once libpq waits for the server's close.
    if (!told && requestSent &&
        (st == PGRES_POLLING_OK || PQcancelStatus(conn) == CONNECTION_AWAITING_RESPONSE)) {
      told = true;
      requestSent();
    }
    if (st == PGRES_POLLING_OK) return true;
    if (st == PGRES_POLLING_FAILED) {
      *why = "libpq's cancel to " + server_ + " failed: " + Trimmed(PQcancelErrorMessage(conn));
      return false;
    }
    // The socket may change on the way (TLS refused and tried again
    // without).
    if (!WaitFor(PQcancelSocket(conn), st == PGRES_POLLING_WRITING ? POLLOUT : POLLIN, until)) {
      // Past the bound: sent, unanswered.
      if (PQcancelStatus(conn) == CONNECTION_AWAITING_RESPONSE) return true;
      *why = "libpq's cancel did not reach " + server_ + " within its bound";
      return false;
    }
  }
}

#else

struct LibpqCancel::Libpq {
  PGcancel* cancel;
  ~Libpq() { PQfreeCancel(cancel); }
};

std::unique_ptr<LibpqCancel> LibpqCancel::Of(PGconn* c, int serverFd, std::string* why) {
  PGcancel* cancel = PQgetCancel(c);
  if (cancel == nullptr) {
    *why = "libpq has no cancel for the connection";
    return nullptr;
  }
  return std::unique_ptr<LibpqCancel>(
      new LibpqCancel(std::make_unique<Libpq>(cancel), ServerOf(c, serverFd)));
}

// PQcancel, which has no time limit (it waits in a blocking read for the
// server's close, which a host that takes the request and never answers
// never sends), runs in a child forked for it, killed once `bound` has
// passed. libpq makes PQcancel safe to call from a signal handler, and so
// from a child forked from this threaded process, whose other threads'
// locks it copies as they were: the child runs nothing else that is not. It
// holds none of the process's descriptors but its ends of the two it talks
// to this thread through (the process's own peers see their ends as they
// close them), dies with the thread that
// made it should that end first, and waits to begin until this one has its
// process descriptor: until then it cannot end, and so no other reaper can
// take its pid. It is watched, killed and reaped through that descriptor.
bool LibpqCancel::Send(std::chrono::milliseconds bound, std::string* why, const std::function<void()>&) {
  struct KeptErrno {
    int value = errno;
    ~KeptErrno() { errno = value; }
  } keptErrno;
  const auto noProcess = [why](int err) {
    *why = std::string("no process could be made for it: ") + std::strerror(err);
    return false;
  };
  // The gate a socket pair, so that a child gone before it opens costs no
  // SIGPIPE.
  int gate[2], told[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) return noProcess(errno);
  if (pipe2(told, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int err = errno;
    close(gate[0]);
    close(gate[1]);
    return noProcess(err);
  }
  rlimit files{};
  const long closeTo = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                           ? static_cast<long>(std::min<rlim_t>(files.rlim_cur, rlim_t{1} << 30))
                           : long{1} << 20;
  const pid_t parent = getpid();
  PGcancel* cancel = libpq_->cancel;
  sigset_t all, was;
  sigfillset(&all);
  // No handler of the program's runs in the child.
  pthread_sigmask(SIG_SETMASK, &all, &was);
  const pid_t pid = fork();
  if (pid == 0) {
    CloseAllBut(std::min(gate[0], told[1]), std::max(gate[0], told[1]), closeTo);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    char go = 0;
    if (getppid() != parent || read(gate[0], &go, 1) != 1) _exit(kParentGone);
    char err[256] = "";
    if (PQcancel(cancel, err, sizeof err) == 1) _exit(kSent);
    const ssize_t unused = write(told[1], err, strnlen(err, sizeof err));
    (void)unused;
    _exit(kFailed);
  }
  const int forkErr = errno;
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  close(gate[0]);
  close(told[1]);
  struct Close {
    int fd;
    ~Close() {
      if (fd >= 0) close(fd);
    }
  } gateEnd{gate[1]}, toldEnd{told[0]};
  if (pid < 0) return noProcess(forkErr);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    // Not begun, and so not ended: the pid is still the child's.
    const int err = errno;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return noProcess(err);
  }
  const Close pidfdEnd{pidfd};
  const auto until = Clock::now() + bound;
  const bool begun = send(gate[1], "x", 1, MSG_NOSIGNAL) == 1;
  bool ended = false;
  while (begun && !ended) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{pidfd, POLLIN, 0};
    ended = poll(&p, 1, static_cast<int>(left)) == 1;
  }
  const bool killed = !ended;
  if (killed) syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  // P_PIDFD, which the C library's headers do not name yet.
  constexpr auto kByPidfd = static_cast<idtype_t>(3);
  siginfo_t info{};
  int rc;
  while ((rc = waitid(kByPidfd, static_cast<id_t>(pidfd), &info, WEXITED)) < 0 && errno == EINTR) {
  }
  if (!begun) return noProcess(EPIPE);
  // Its own end, should it have come as the bound passed, is its answer.
  const bool exited = rc == 0 && info.si_code == CLD_EXITED;
  if (killed && !exited) {
    *why = "libpq's cancel to " + server_ + " was ended at its bound, whether its request went out or not";
    return false;
  }
  if (exited && info.si_status == kSent) return true;
  if (exited && info.si_status == kFailed) {
    char text[256];
    const ssize_t n = read(told[0], text, sizeof text);
    *why = "libpq's cancel to " + server_ +
           " failed: " + Trimmed(std::string(text, static_cast<size_t>(std::max<ssize_t>(n, 0))).c_str());
    return false;
  }
  *why = "libpq's cancel to " + server_ + " ended without saying whether its request went out";
  return false;
}

#endif

LibpqCancel::LibpqCancel(std::unique_ptr<Libpq> libpq, std::string server)
    : libpq_(std::move(libpq)), server_(std::move(server)) {}

LibpqCancel::~LibpqCancel() = default;

}  // namespace morvelin::sqldb
