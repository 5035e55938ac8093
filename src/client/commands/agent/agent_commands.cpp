#include "client/commands/agent/agent_commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "client/agent/agent.h"
#include "client/agent/locks.h"
#include "client/commands/common/families.h"
#include "client/registry.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"

extern char** environ;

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

Result<void> startDaemon(const std::string& configPath) {
  MORVELIN_TRY(exe, ownExecutable());
  MORVELIN_TRY(args, agentChildArgs(exe, configPath));
  // Whatever the child could refuse at once is refused here, where the user
  // sees it.
  if (auto a = agent::Agent::New(args[4]); !a) return Fail(Wrapf(a.error(), "failed to prepare agent: {}"));
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull < 0)
    return Fail(Wrapf(Wrapf(fsutil::PathError("open", "/dev/null", errno), "open devnull: {}"),
                      "failed to start agent daemon: {}"));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, devnull, 1);
  posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(devnull);
  if (rc != 0)
    return Fail(Wrapf(Errorf("start daemonized agent: fork/exec {}: {}", exe, fsutil::ErrnoText(rc)),
                      "failed to start agent daemon: {}"));
  return {};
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
  int fd = ::open(ConfigFilePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Fail(Wrapf(fsutil::PathError("open", ConfigFilePath, errno), "failed to open agent config file '{}': {}",
                      ConfigFilePath));
  ::close(fd);
  return {};
}

client::RunResult agentStartCommand::Run(const client::RunContext&, sdk::Client*, bool) {
  if (auto r = agent::EnsureSingleRunningInstance(); !r) return Wrapf(r.error(), "failed to start agent: {}");
  if (!IsDaemon) {
    if (auto r = startDaemon(ConfigFilePath); !r) return r.error();
    started = true;
    return client::RunResult::Of(agentEmptyOutput{});
  }
  auto a = agent::Agent::New(ConfigFilePath);
  if (!a) {
    Error e = Wrapf(a.error(), "failed to prepare agent: {}");
    agent::WriteLastError(e);
    return e;
  }
  // An agent that could not start ends with exit status 1, for a service
  // manager that runs the daemon itself.
  if (auto r = (*a)->Run(); !r) return r.error();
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
  out = agentStatusOutput{s->running, s->lastError};
  return client::RunResult::Of(*out);
}

Result<void> agentStatusCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("- {} {}\n", "Agent Status:", out->IsAlive ? "Morvelin agent is running" : "Morvelin agent is not running");
  fctx.Printf("- {} {}\n", "Last Error:", out->LastError);
  return {};
}

void RegisterAgentCommands(client::Registry& r) {
  r.Register("agent", [] { return std::make_unique<agentCommand>(); });
  r.RegisterMember({"agent", "start"}, [] { return std::make_unique<agentStartCommand>(); }, {"agent-start"});
  r.RegisterMember({"agent", "stop"}, [] { return std::make_unique<agentStopCommand>(); }, {"agent-stop"});
  r.RegisterMember({"agent", "status"}, [] { return std::make_unique<agentStatusCommand>(); }, {"agent-status"});
}

}  // namespace morvelin::commands
