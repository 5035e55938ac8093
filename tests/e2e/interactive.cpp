/*
 * Runs a child process with its three standard streams on pipes. The constructor forks and starts
 * a thread that gathers standard error under errMu_, while standard output is read on the caller's
 * thread by ReadLine and Wait, which share pending_. Wait closes the input, reaps the child and
 * gathers what is left; the destructor kills a child not yet waited for and goes through Wait too.
 * A descriptor or pid_ of -1 means closed or reaped.
 */
#include "interactive.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <utility>

#include "fake/handoff.h"

namespace morvelin::e2e {

Interactive::Interactive(const std::string& binary, const std::vector<std::string>& args,
                         const ProcessOptions& opts) {
  std::string homePath = opts.home;
  if (homePath.empty()) {
    home_ = std::make_unique<TempDir>();
    homePath = home_->path();
  }
  timeoutSeconds_ = opts.timeoutSeconds;

  ChildCommand cmd(binary, args, opts, homePath);

  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  // Writing to a child that has ended then makes write return -1, so Write gives false instead of
  // the signal killing the test process.
  signal(SIGPIPE, SIG_IGN);
  fake::TestPublishes();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // If the child kept its copy of inPipe[1], it would never see end of input after CloseInput.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    execve(cmd.argv()[0], cmd.argv(), cmd.envp());
    // Reached only when execve fails; Wait then reports exit code 127.
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  pid_ = pid;
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  errReader_ = std::thread([this] {
    char buf[4096];
    for (;;) {
      ssize_t n = read(err_, buf, sizeof buf);
      if (n <= 0) break;
      fake::TestTakesIn();
      std::lock_guard lock(errMu_);
      errText_.append(buf, static_cast<size_t>(n));
    }
  });
}

Interactive::~Interactive() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    (void)Wait();
  }
  if (errReader_.joinable()) errReader_.join();
}

bool Interactive::Write(const std::string& bytes) {
  if (in_ < 0) return false;
  fake::TestPublishes();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Interactive::WriteLine(const std::string& line) { return Write(line + "\n"); }

std::optional<std::string> Interactive::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // One read can bring several lines: after "a\nb\nc", two calls return "a" and "b" without
    // polling, and "c" stays in pending_ for a later newline or for Wait.
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      fake::TestTakesIn();
      return line;
    }
    if (out_ < 0) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    // A time-out or an interrupted poll goes round again, where the deadline decides.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) {
      close(out_);
      out_ = -1;
      continue;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string Interactive::Err() const {
  std::lock_guard lock(errMu_);
  return errText_;
}

void Interactive::CloseInput() {
  if (in_ >= 0) close(std::exchange(in_, -1));
}

void Interactive::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

ProcessResult Interactive::Wait() {
  ProcessResult r;
  // A child that reads until end of input can only finish once this end is closed.
  CloseInput();
  if (pid_ <= 0) return r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
  int status = 0;
  bool reaped = false;
  while (!reaped) {
    pid_t w = waitpid(pid_, &status, WNOHANG);
    if (w == pid_) {
      reaped = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      reaped = true;
      break;
    }
    // Keep draining the output so that a child blocked on a full pipe ends.
    if (out_ >= 0) {
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, 10) > 0) {
        char buf[65536];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) {
          close(std::exchange(out_, -1));
        } else {
          pending_.append(buf, static_cast<size_t>(n));
        }
      }
    } else {
      usleep(5000);
    }
  }
  // The pid may be reused once reaped, so Signal and the destructor must no longer see it.
  pid_ = -1;
  fake::TestTakesIn();
  while (out_ >= 0) {
    char buf[65536];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) {
      close(std::exchange(out_, -1));
    } else {
      pending_.append(buf, static_cast<size_t>(n));
    }
  }
  // The thread ends at end of file on err_, so joining before the close keeps it off a closed
  // descriptor and makes errText_ complete for Err.
  if (errReader_.joinable()) errReader_.join();
  if (err_ >= 0) close(std::exchange(err_, -1));
  r.out = std::exchange(pending_, "");
  r.err = Err();
  // Death by signal follows the shell's convention: SIGKILL, 9, gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace morvelin::e2e
