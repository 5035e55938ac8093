#include "fake/process.h"

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "fake/handoff.h"

extern char** environ;

namespace morvelin::fake {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string MorvelinBinary() {
  const char* b = std::getenv("MORVELIN_BIN");
  return b != nullptr ? b : "morvelin";
}

ChildCommand::ChildCommand(const std::string& binary, const std::vector<std::string>& args,
                           const ProcessOptions& opts, const std::string& home) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["HOME"] = home;
  for (const auto& u : opts.unsetEnv) env.erase(u);
  for (const auto& [k, v] : opts.env) env[k] = v;
  for (const auto& [k, v] : env) envStrings_.push_back(k + "=" + v);
  for (auto& s : envStrings_) envp_.push_back(s.data());
  envp_.push_back(nullptr);
  argvStrings_.push_back(binary);
  argvStrings_.insert(argvStrings_.end(), args.begin(), args.end());
  for (auto& s : argvStrings_) argv_.push_back(s.data());
  argv_.push_back(nullptr);
}

StartedProcess::StartedProcess(StartedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      timeoutSeconds_(other.timeoutSeconds_),
      home_(std::move(other.home_)) {}

StartedProcess::~StartedProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    (void)Wait();
  }
}

StartedProcess StartProcess(const std::string& binary, const std::vector<std::string>& args,
                            const ProcessOptions& opts) {
  StartedProcess p;
  std::string homePath = opts.home;
  if (homePath.empty()) {
    p.home_ = std::make_unique<TempDir>();
    homePath = p.home_->path();
  }
  p.timeoutSeconds_ = opts.timeoutSeconds;

  ChildCommand cmd(binary, args, opts, homePath);

  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  TestPublishes();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    // A test that ends the binary by a signal leaves no core file.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    execve(cmd.argv()[0], cmd.argv(), cmd.envp());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (!opts.stdinText.empty()) {
    signal(SIGPIPE, SIG_IGN);
    (void)!write(inPipe[1], opts.stdinText.data(), opts.stdinText.size());
  }
  close(inPipe[1]);
  p.pid_ = pid;
  p.out_ = outPipe[0];
  p.err_ = errPipe[0];
  return p;
}

ProcessResult StartedProcess::Wait() {
  ProcessResult r;
  if (pid_ <= 0) return r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
  pollfd fds[2] = {{std::exchange(out_, -1), POLLIN, 0}, {std::exchange(err_, -1), POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid_, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
        TestTakesIn();
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(std::exchange(pid_, -1), &status, 0);
  TestTakesIn();
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

ProcessResult RunProcess(const std::string& binary, const std::vector<std::string>& args,
                         const ProcessOptions& opts) {
  return StartProcess(binary, args, opts).Wait();
}

ProcessResult RunMorvelinAndSignal(const std::vector<std::string>& args, const ProcessOptions& opts, int sig,
                                   const std::function<bool()>& ready) {
  StartedProcess p = StartProcess(MorvelinBinary(), args, opts);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool seen = false;
  while (!(seen = ready()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(p.pid(), seen ? sig : SIGKILL);
  return p.Wait();
}

bool SignalTaken(pid_t pid, int sig) {
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  const auto begun = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - begun < std::chrono::seconds(60)) {
    const std::string text = ReadAll(status);
    const size_t at = text.find("ShdPnd:\t");
    if (at == std::string::npos) return false;
    const unsigned long long pending = std::stoull(text.substr(at + 8, 16), nullptr, 16);
    if ((pending & (1ULL << (sig - 1))) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void KeepVersionCheckLocal(const std::string& home) {
  const std::string dir = home + "/.morvelin";
  ::mkdir(dir.c_str(), 0700);
  if (::access((dir + "/cli-latest").c_str(), F_OK) == 0) return;
  if (FILE* f = std::fopen((dir + "/cli-latest").c_str(), "w")) {
    std::fputs("0.0.0\n", f);
    std::fclose(f);
  }
}

std::pair<std::string, int> RunOnTerminal(const std::vector<std::string>& args, const std::string& home,
                                          const std::string& prompt, const std::string& answer) {
  ProcessOptions opts;
  opts.home = home;
  return RunOnTerminal(args, opts, {{prompt, answer}});
}

namespace {
constexpr int kTerminalRunSeconds = 120;
}  // namespace

std::pair<std::string, int> RunOnTerminal(const std::vector<std::string>& args, const ProcessOptions& opts,
                                          const std::vector<std::pair<std::string, std::string>>& answers) {
  // Everything the child needs is made before the fork: the test process
  // has threads, and the child may call only what is safe after a fork
  // until it runs the program.
  ProcessOptions childOpts = opts;
  childOpts.env.erase("HOME");
  childOpts.env.erase("MORVELIN_CLI_NON_INTERACTIVE");
  childOpts.unsetEnv.push_back("MORVELIN_CLI_NON_INTERACTIVE");
  ChildCommand cmd(MorvelinBinary(), args, childOpts, opts.home);
  KeepVersionCheckLocal(opts.home);
  int master = -1;
  TestPublishes();
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return {std::string("forkpty: ") + std::strerror(errno), -1};
  if (pid == 0) {
    execve(cmd.argv()[0], cmd.argv(), cmd.envp());
    _exit(127);
  }
  // A run that waits for an answer the list does not give, or that never
  // ends, is killed at the deadline: the test then fails on what the
  // terminal showed instead of running into the test runner's time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTerminalRunSeconds);
  std::string seen;
  size_t next = 0;
  size_t searchFrom = 0;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{master, POLLIN, 0};
    int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // The child is killed too when its output cannot be waited for, so
      // that the wait for its end below cannot hang.
      const std::string why = ready == 0 ? "still running after " + std::to_string(kTerminalRunSeconds) + " s"
                                         : std::string("poll: ") + std::strerror(errno);
      kill(pid, SIGKILL);
      seen += "\n[killed: " + why + "]";
      break;
    }
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    while (next < answers.size()) {
      auto at = seen.find(answers[next].first, searchFrom);
      if (at == std::string::npos) break;
      searchFrom = at + answers[next].first.size();
      const std::string& answer = answers[next].second;
      TestPublishes();
      (void)!write(master, answer.data(), answer.size());
      next++;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  TestTakesIn();
  return {seen, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

std::string PreloadAfterSanitizerRuntime(const std::string& library) {
  std::string runtime;
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        for (const std::string_view lib : {"/libasan.so", "/libtsan.so"}) {
          if (name.find(lib) != std::string_view::npos) {
            *static_cast<std::string*>(data) = std::string(name);
            return 1;
          }
        }
        return 0;
      },
      &runtime);
  return runtime.empty() ? library : runtime + ":" + library;
}

}  // namespace morvelin::fake
