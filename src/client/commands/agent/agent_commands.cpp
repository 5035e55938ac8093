#include "client/commands/agent/agent_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "client/agent/agent.h"
#include "client/agent/locks.h"
#include "client/commands/common/families.h"
#include "client/registry.h"
#include "core/child_environment.h"
#include "core/received_text.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"

namespace morvelin::commands {

namespace {

std::string trimSpace(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

Result<std::string> ownExecutable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return Fail(Wrapf(fsutil::PathError("readlink", "/proc/self/exe", errno), "resolve executable: {}"));
  std::string exe(buf, static_cast<size_t>(n));
  char real[PATH_MAX];
  if (!::realpath(exe.c_str(), real)) return Fail(Wrapf(fsutil::PathError("lstat", exe, errno), "eval symlinks: {}"));
  return std::string(real);
}

// How the child tells the `agent start` that started it how its start went:
// over a socket of a pair, whose number the child finds in its environment,
// it sends "S" once the agent runs (the run lock held, its settings and
// templates read), or "F" and its error where it ends before, and closes
// it. The parent waits for that at most kStartWait; a child that takes
// longer is taken as started. A socket rather than a pipe: a child that
// speaks after the parent stopped listening gets an error, not SIGPIPE.
constexpr const char* kStartReportFd = "MORVELIN_AGENT_START_REPORT_FD";
constexpr auto kStartWait = std::chrono::seconds(5);
// The child's report as it is sent: its kind and at most the error text
// it records (agent::kLastErrorMax).
constexpr size_t kStartReportMax = agent::kLastErrorMax + 1;

// The child's side: taken from the environment at once (and so not handed
// on to anything the agent runs); a number that names no socket is left
// alone.
class startReport {
 public:
  startReport() {
    const char* v = std::getenv(kStartReportFd);
    if (v == nullptr) return;
    std::string_view text(v);
    int fd = -1;
    auto r = std::from_chars(text.data(), text.data() + text.size(), fd);
    ::unsetenv(kStartReportFd);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || fd < 3) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return;
    (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    fd_ = fd;
  }
  // A run that returns before it reported has started (a stop asked before
  // it ran); one left by an exception has not: its socket closes unsaid, and
  // the parent tells how the child ended.
  ~startReport() {
    if (std::uncaught_exceptions() > unwindingAtStart_) {
      if (fd_ >= 0) ::close(fd_);
      return;
    }
    Started();
  }
  startReport(const startReport&) = delete;
  startReport& operator=(const startReport&) = delete;

  void Started() { send("S"); }
  void Failed(const Error& e) {
    std::string msg = e.Message();
    msg.resize(CharacterCut(msg, agent::kLastErrorMax));
    send("F" + msg);
  }

 private:
  void send(std::string_view data) {
    if (fd_ < 0) return;
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  const int unwindingAtStart_ = std::uncaught_exceptions();
};

// The parent's side: what the child at `pid` said on `fd` within the wait.
// Nothing said in time is a start; "F" is the child's own error; a child
// that closed the socket without a word ended before it ran.
Result<void> awaitStart(int fd, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  std::string said;
  char buf[4096];
  bool closed = false;
  while (!closed && said.size() <= kStartReportMax) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed = true;
      break;
    }
    said.append(buf, static_cast<size_t>(n));
    if (said.starts_with("S")) return {};
  }
  if (said.starts_with("F")) return Fail(Error(said.substr(1)));
  if (!closed) return {};
  // Closed unsaid: the child ended (or is ending) on its own.
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (got == pid && WIFSIGNALED(status))
    return Fail("the agent ended before it started: {}", ::strsignal(WTERMSIG(status)));
  if (got == pid && WIFEXITED(status))
    return Fail("the agent ended before it started: exit status {}", WEXITSTATUS(status));
  return Fail("the agent ended before it started");
}

Result<void> startDaemon(const std::string& configPath) {
  MORVELIN_TRY(exe, ownExecutable());
  MORVELIN_TRY(args, agentChildArgs(exe, configPath));
  // Whatever the child could refuse at once is refused here, where the user
  // sees it.
  if (auto a = agent::Agent::New(args[4]); !a) return Fail(Wrapf(a.error(), "failed to prepare agent: {}"));
  int devnull = fsutil::OpenDevice("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull < 0)
    return Fail(Wrapf(Wrapf(fsutil::PathError("open", "/dev/null", errno), "open devnull: {}"),
                      "failed to start agent daemon: {}"));
  int report[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0) {
    int err = errno;
    ::close(devnull);
    return Fail(Wrapf(Errorf("start daemonized agent: socketpair: {}", fsutil::ErrnoText(err)),
                      "failed to start agent daemon: {}"));
  }
  // The child's end above its standard streams (which the spawn sets), in
  // a run whose own were closed.
  if (report[1] < 3) {
    int high = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    ::close(report[1]);
    report[1] = high;
    if (high < 0) {
      int err = errno;
      ::close(report[0]);
      ::close(devnull);
      return Fail(Wrapf(Errorf("start daemonized agent: socketpair: {}", fsutil::ErrnoText(err)),
                        "failed to start agent daemon: {}"));
    }
  }
  // The environment the user gave, with the child's end of the report
  // named.
  child_env::Environment env(
      child_env::ForChildrenWith({std::string(kStartReportFd) + "=" + std::to_string(report[1])}));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, devnull, 1);
  posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  // The same number: the child keeps it across the exec.
  posix_spawn_file_actions_adddup2(&fa, report[1], report[1]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), env.Envp());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(devnull);
  ::close(report[1]);
  if (rc != 0) {
    ::close(report[0]);
    return Fail(Wrapf(Errorf("start daemonized agent: fork/exec {}: {}", exe, fsutil::ErrnoText(rc)),
                      "failed to start agent daemon: {}"));
  }
  auto started = awaitStart(report[0], pid);
  ::close(report[0]);
  return started;
}

}  // namespace

Result<std::vector<std::string>> agentChildArgs(const std::string& executable, const std::string& configPath) {
  auto daemonErr = [](Error e) { return Fail(Wrapf(std::move(e), "failed to start agent daemon: {}")); };
  std::string path = trimSpace(configPath);
  if (path.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
    return daemonErr(Errorf("invalid config path: contains control characters"));
  if (!path.starts_with("/")) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return daemonErr(Errorf("abs config path: {}", ec.message()));
    path = cwd.string() + "/" + path;
  }
  path = urlx::PathClean(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return daemonErr(Errorf("config path is not a regular file: {}", path));
  return std::vector<std::string>{executable, "agent", "start", "--config-file-path", path, "--is-daemon"};
}

void agentStartCommand::Reflect(reflect::Fields& f) {
  f("ConfigFilePath", ConfigFilePath,
    R"(cli:"*f,config-file-path" usage:"The path to the agent config file" json:"-")");
  f("IsDaemon", IsDaemon,
    R"(cli:"is-daemon" hidden:"true" dft:"false" usage:"Inner use to indicate that it is the child process of the agent start command" json:"-")");
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> agentStartCommand::PreRun(const client::RunContext&, cli::Context&, bool) {
  std::string path = trimSpace(ConfigFilePath);
  if (path.empty()) return Fail("config file path is required");
  auto cannotOpen = [&](int err) {
    return Fail(Wrapf(fsutil::PathError("open", ConfigFilePath, err), "failed to open agent config file '{}': {}",
                      ConfigFilePath));
  };
  // The kind is looked at first: what is no regular file (a FIFO, a device,
  // a link to one) is never opened here, and is refused in Run.
  struct stat st {};
  if (::stat(ConfigFilePath.c_str(), &st) != 0) return cannotOpen(errno);
  if (!S_ISREG(st.st_mode)) return {};
  // Not waiting on a FIFO put at the name since the look (one is refused
  // in Run too).
  auto opened = fsutil::OpenFoundFile(ConfigFilePath);
  if (!opened) {
    if (errno == EINVAL) return {};
    // A file another account can change is refused with what lets it.
    if (errno == EACCES || errno == ELOOP)
      return Fail(Wrapf(opened.error(), "failed to open agent config file '{}': {}", ConfigFilePath));
    return cannotOpen(errno);
  }
  ::close(*opened);
  return {};
}

client::RunResult agentStartCommand::Run(const client::RunContext&, sdk::Client*, bool) {
  std::optional<startReport> report;
  if (IsDaemon) report.emplace();
  if (auto r = agent::EnsureSingleRunningInstance(); !r) {
    Error e = Wrapf(r.error(), "failed to start agent: {}");
    if (report) report->Failed(e);
    return e;
  }
  if (!IsDaemon) {
    if (auto r = startDaemon(ConfigFilePath); !r) return r.error();
    started = true;
    return client::RunResult::Of(agentEmptyOutput{});
  }
  auto a = agent::Agent::New(ConfigFilePath);
  if (!a) {
    Error e = Wrapf(a.error(), "failed to prepare agent: {}");
    agent::WriteLastError(e);
    report->Failed(e);
    return e;
  }
  // An agent that could not start ends with exit status 1, for a service
  // manager that runs the daemon itself. One stopped on request before it
  // ran has done what was asked (the report says started).
  if (auto r = (*a)->Run([&] { report->Started(); }); !r) {
    report->Failed(r.error());
    return r.error();
  }
  return {};
}

Result<void> agentStartCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (started) fctx.Printf("Morvelin agent started successfully!\n");
  return {};
}

client::RunResult agentStopCommand::Run(const client::RunContext&, sdk::Client*, bool) {
  if (auto r = agent::Stop(); !r) return Wrapf(r.error(), "failed to stop agent: {}");
  stopped = true;
  return client::RunResult::Of(agentEmptyOutput{});
}

Result<void> agentStopCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (stopped) fctx.Printf("Morvelin agent stopped successfully!\n");
  return {};
}

client::RunResult agentStatusCommand::Run(const client::RunContext&, sdk::Client*, bool) {
  auto s = agent::Status();
  if (!s) return Wrapf(s.error(), "failed to get agent status: {}");
  // A longer file than the agent writes (an earlier build's) is shown by its
  // start; standard error says so, beside the status a script may read.
  if (s->lastError.cutFrom > 0) {
    std::cerr << fmt::format("warning: the last error was cut: {}{} holds {} bytes; only its start (up to {} bytes) "
                             "is shown\n",
                             agent::AgentFolder(), agent::kLastErrorName, s->lastError.cutFrom, agent::kLastErrorMax);
  }
  out = agentStatusOutput{s->running, std::move(s->lastError.text)};
  return client::RunResult::Of(*out);
}

Result<void> agentStatusCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("- {} {}\n", "Agent Status:", out->IsAlive ? "Morvelin agent is running" : "Morvelin agent is not running");
  fctx.Printf("- {} {}\n", "Last Error:", strconv::EscapeUnprintable(out->LastError));
  return {};
}

void RegisterAgentCommands(client::Registry& r) {
  r.Register("agent", [] { return std::make_unique<agentCommand>(); });
  r.RegisterMember({"agent", "start"}, [] { return std::make_unique<agentStartCommand>(); }, {"agent-start"});
  r.RegisterMember({"agent", "stop"}, [] { return std::make_unique<agentStopCommand>(); }, {"agent-stop"});
  r.RegisterMember({"agent", "status"}, [] { return std::make_unique<agentStatusCommand>(); }, {"agent-status"});
}

}  // namespace morvelin::commands
