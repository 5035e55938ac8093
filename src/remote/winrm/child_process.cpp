#include "remote/winrm/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "core/child_environment.h"
#include "core/thread_start.h"
#include "infra/fsutil/fsutil.h"

namespace morvelin::winrm {

std::optional<std::string> LookPath(const std::string& name) {
  auto executable = [](const std::string& p) {
    struct stat st{};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (executable(name)) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (true) {
    size_t colon = rest.find(':');
    std::string_view part = rest.substr(0, colon);
    std::filesystem::path dir = part.empty() ? std::filesystem::path(".") : std::filesystem::path(part);
    std::string candidate = (dir / name).string();
    if (executable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) close(f);
    }
  }
  void CloseEnd(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
};

}  // namespace

Expected<ChildExit> RunChild(const CancelContext& ctx, const ChildSpec& spec,
                             const std::function<void(std::string_view)>& out,
                             const std::function<void(std::string_view)>& err) {
  auto path = LookPath(spec.program);
  if (!path) return Fail("exec: {}: executable file not found in $PATH", fmt::format("\"{}\"", spec.program));
  Pipe in, so, se;
  if (pipe2(in.fd, O_CLOEXEC) != 0 || pipe2(so.fd, O_CLOEXEC) != 0 || pipe2(se.fd, O_CLOEXEC) != 0) {
    return Fail("fork/exec {}: {}", *path, fsutil::ErrnoText(errno));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&fa, so.fd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, se.fd[1], 2);
  std::vector<std::string> argvS;
  argvS.push_back(spec.program);
  argvS.insert(argvS.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argvS) argv.push_back(a.data());
  argv.push_back(nullptr);
  child_env::Environment env(child_env::ForChildrenWith(spec.extraEnv));
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path->c_str(), &fa, nullptr, argv.data(), env.Envp());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return Fail("fork/exec {}: {}", *path, fsutil::ErrnoText(rc));
  in.CloseEnd(0);
  so.CloseEnd(1);
  se.CloseEnd(1);

  // stdin is written by its own thread so a child that does not read it
  // cannot stall the readers; SIGPIPE stays blocked on that thread.
  std::thread writer;
  std::optional<std::string> refused;
  if (spec.stdinData && !spec.stdinData->empty()) {
    int fd = in.fd[1];
    in.fd[1] = -1;
    auto t = StartThread([fd, data = *spec.stdinData] {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
      size_t at = 0;
      while (at < data.size()) {
        ssize_t n = write(fd, data.data() + at, data.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      close(fd);
    });
    // Without its writer the child is not run on without its input: it is
    // ended, and the run fails with the refusal.
    if (t) {
      writer = std::move(*t);
    } else {
      close(fd);
      refused = std::move(t.error());
      kill(pid, SIGKILL);
    }
  } else {
    in.CloseEnd(1);
  }

  bool killed = false;
  std::optional<std::chrono::steady_clock::time_point> drainUntil;
  char buf[16384];
  while (so.fd[0] >= 0 || se.fd[0] >= 0) {
    if (!killed && ctx.Done()) {
      kill(pid, SIGKILL);
      killed = true;
      drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    if (drainUntil && std::chrono::steady_clock::now() >= *drainUntil) break;
    pollfd fds[2];
    int n = 0;
    for (Pipe* p : {&so, &se}) {
      if (p->fd[0] >= 0) fds[n++] = pollfd{p->fd[0], POLLIN, 0};
    }
    int pr = poll(fds, n, 50);
    if (pr < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      Pipe* p = fds[i].fd == so.fd[0] ? &so : &se;
      if (got > 0) {
        (p == &so ? out : err)(std::string_view(buf, static_cast<size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        p->CloseEnd(0);
      }
    }
  }
  if (!killed && ctx.Done()) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (writer.joinable()) writer.join();
  if (refused) return Fail(Error(*refused));
  ChildExit ex;
  if (WIFEXITED(status)) {
    ex.code = WEXITSTATUS(status);
    ex.text = fmt::format("exit status {}", ex.code);
  } else {
    ex.code = -1;
    int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ex.text = sig == SIGKILL ? "signal: killed" : fmt::format("signal: {}", strsignal(sig));
  }
  return ex;
}

}  // namespace morvelin::winrm
