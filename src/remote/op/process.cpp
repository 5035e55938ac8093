/*
 * Starts one child in its own process group, feeds its standard input and collects both outputs in
 * a single poll loop, then reaps it and turns its status into an error or none. One loop serves
 * both outputs because a child that fills one pipe blocks until somebody reads it. The context is
 * checked before each poll, and when it has ended the whole group is killed.
 */
#include "remote/op/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "core/child_environment.h"
#include "core/duration.h"
#include "core/gofmt.h"
#include "remote/common/slice_wait.h"

namespace morvelin::op {
namespace {

// Owns both descriptors, with -1 meaning closed. The destructor covers the early returns, and
// closing an end twice is harmless.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) close(f);
    }
  }
  void closeEnd(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
};

// Fixed lower-case words for the common signals, since callers see them in error texts such as
// "signal: killed"; strsignal's wording depends on the platform.
std::string SignalName(int sig) {
  switch (sig) {
    case SIGKILL: return "killed";
    case SIGTERM: return "terminated";
    case SIGINT: return "interrupt";
    case SIGSEGV: return "segmentation fault";
    case SIGABRT: return "aborted";
    case SIGPIPE: return "broken pipe";
    default: return std::string(strsignal(sig));
  }
}

}  // namespace

CommandOutput RunCommand(const Command& cmd) {
  CommandOutput result;
  if (cmd.argv.empty()) {
    result.runError = Errorf("exec: no command");
    return result;
  }
  Pipe in, out, err;
  // Standard input is a socket so that writing to a child that exited
  // fails with EPIPE instead of raising SIGPIPE in this process.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in.fd) != 0 || pipe2(out.fd, O_CLOEXEC) != 0 || pipe2(err.fd, O_CLOEXEC) != 0) {
    result.runError = Errorf("pipe: {}", std::strerror(errno));
    return result;
  }

  // The inherited environment with the command's own values in place.
  std::map<std::string, std::string> extra(cmd.env.begin(), cmd.env.end());
  std::vector<std::string> given;
  for (const auto& [k, v] : extra) given.push_back(k + "=" + v);
  child_env::Environment env(child_env::ForChildrenWith(given));
  std::vector<std::string> args = cmd.argv;
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose the close-on-exec flag while the originals keep it, so of these
  // pipes the program sees only 0, 1 and 2.
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the child gets the default SIGPIPE back even
  // if this process ignores it.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The child leads a process group of its own, so that a run given up on
  // ends whatever the child started too (a helper that keeps the output
  // pipes open would otherwise keep the wait below going).
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env.Envp());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (rc == ENOENT) {
      result.runError = Errorf("exec: {}: executable file not found in $PATH", Q(cmd.argv[0]));
    } else {
      result.runError = Errorf("fork/exec {}: {}", cmd.argv[0], std::strerror(rc));
    }
    return result;
  }
  // If this process kept the write ends open, the reads below would never reach end of file.
  in.closeEnd(0);
  out.closeEnd(1);
  err.closeEnd(1);

  const http_ex::CancelContext ctx = http_ex::ThreadCallScope::Apply(cmd.ctx);
  const auto started = std::chrono::steady_clock::now();
  std::optional<Error> stopped;
  size_t written = 0;
  if (cmd.stdinText.empty()) in.closeEnd(1);
  char buf[8192];
  // Ends when both outputs reach end of file, which can be later than the child's exit.
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    if (auto why = ctx.Err()) {
      // A negative pid addresses the group: pid 4321 gives kill(-4321). The child is not reaped
      // yet, so its number cannot have passed to another process. Output captured so far stays in
      // the result.
      kill(-pid, SIGKILL);
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      stopped = Errorf("{} stopped after {}: {}", cmd.argv[0], Milliseconds(ms.count()).String(), why->Message());
      break;
    }
    pollfd fds[3];
    int n = 0;
    int idxOut = -1, idxErr = -1, idxIn = -1;
    // Closed pipes take no slot, so positions shift: with standard output closed, standard error
    // is 0 and input is 1. An index of -1 means not polled.
    if (out.fd[0] >= 0) fds[idxOut = n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[idxErr = n++] = {err.fd[0], POLLIN, 0};
    if (in.fd[1] >= 0) fds[idxIn = n++] = {in.fd[1], POLLOUT, 0};
    // Short slices, so that a stop request is seen within one.
    if (remote::PollSlice(fds, static_cast<nfds_t>(n), ctx.Deadline(), ctx.CanEnd()) < 0) break;
    auto drain = [&](int idx, Pipe& p, std::string& sink) {
      if (idx < 0 || fds[idx].revents == 0) return;
      ssize_t got = read(p.fd[0], buf, sizeof buf);
      if (got > 0) sink.append(buf, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR) p.closeEnd(0);
    };
    drain(idxOut, out, result.out);
    drain(idxErr, err, result.err);
    if (idxIn >= 0 && fds[idxIn].revents != 0) {
      ssize_t put = (fds[idxIn].revents & POLLOUT)
                        ? send(in.fd[1], cmd.stdinText.data() + written, cmd.stdinText.size() - written, MSG_NOSIGNAL)
                        : -1;
      if (put > 0) written += static_cast<size_t>(put);
      // A child that stopped reading gets no more input.
      if (put < 0 || written == cmd.stdinText.size()) in.closeEnd(1);
    }
  }
  in.closeEnd(1);
  // Closed before the wait, so a child that still writes gets SIGPIPE or EPIPE instead of blocking
  // on a full pipe.
  out.closeEnd(0);
  err.closeEnd(0);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Checked first, because a child killed above would otherwise be reported as "signal: killed"
  // and the context's reason lost.
  if (stopped) {
    result.runError = std::move(stopped);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    result.runError = Errorf("exit status {}", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    result.runError = Errorf("signal: {}", SignalName(WTERMSIG(status)));
  }
  return result;
}

}  // namespace morvelin::op
