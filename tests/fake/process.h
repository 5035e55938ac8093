// Runs a program (the morvelin binary under test, or a tool) as a child
// process with a private HOME and captures what it prints.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/testing/scratch_dir.h"

namespace morvelin::fake {

struct ProcessResult {
  std::string out;
  std::string err;
  int exitCode = -1;  // the exit status, or 128+signal
};

struct ProcessOptions {
  std::map<std::string, std::string> env;  // added to (or replacing) the inherited environment
  std::vector<std::string> unsetEnv;
  std::string stdinText;
  std::string home;  // HOME for the child; a fresh temporary folder when empty
  int timeoutSeconds = 60;
};

// The binary under test: $MORVELIN_BIN (set by CTest).
std::string MorvelinBinary();

ProcessResult RunProcess(const std::string& binary, const std::vector<std::string>& args,
                         const ProcessOptions& opts = {});

inline ProcessResult RunMorvelin(const std::vector<std::string>& args, const ProcessOptions& opts = {}) {
  return RunProcess(MorvelinBinary(), args, opts);
}

// The argument vector and environment of a child (the inherited
// environment with HOME and the options' changes), held for execve.
class ChildCommand {
 public:
  ChildCommand(const std::string& binary, const std::vector<std::string>& args, const ProcessOptions& opts,
               const std::string& home);
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> argvStrings_, envStrings_;
  std::vector<char*> argv_, envp_;
};

class TempDir;

// A child started by StartProcess; Wait collects what it printed and its
// exit code (within the options' time-out). Dropped unwaited, it is killed.
class StartedProcess {
 public:
  StartedProcess(StartedProcess&& other) noexcept;
  StartedProcess& operator=(StartedProcess&&) = delete;
  ~StartedProcess();
  pid_t pid() const { return pid_; }
  ProcessResult Wait();

 private:
  friend StartedProcess StartProcess(const std::string&, const std::vector<std::string>&, const ProcessOptions&);
  StartedProcess() = default;
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  int timeoutSeconds_ = 60;
  std::unique_ptr<TempDir> home_;
};

StartedProcess StartProcess(const std::string& binary, const std::vector<std::string>& args,
                            const ProcessOptions& opts = {});

// Runs the binary and sends it `sig` once `ready()` holds (polled every few
// milliseconds, for 20 seconds at most; then SIGKILL instead).
ProcessResult RunMorvelinAndSignal(const std::vector<std::string>& args, const ProcessOptions& opts, int sig,
                                   const std::function<bool()>& ready);

// Runs the binary on a pseudo-terminal, answering `answer` once `prompt`
// shows; everything the terminal showed comes back with the exit code.
std::pair<std::string, int> RunOnTerminal(const std::vector<std::string>& args, const std::string& home,
                                          const std::string& prompt, const std::string& answer);
// The same with the options' HOME and environment (non-interactive mode
// always off), answering each prompt in turn once it shows after the
// previous answer. A prompt is where the program reads: a question printed
// on its own line before one ("Please type your answer:") is no prompt, since
// what is typed before the terminal is switched to reading is dropped. A run
// still going after 120 seconds is killed (exit code 137).
std::pair<std::string, int> RunOnTerminal(const std::vector<std::string>& args, const ProcessOptions& opts,
                                          const std::vector<std::pair<std::string, std::string>>& answers);

// An interactive run (no non-interactive switch) checks for a newer release
// at the hosted address: a fresh answer of its own in `home` keeps the run
// on loopback.
void KeepVersionCheckLocal(const std::string& home);

// The whole content of a file; "" when it cannot be read.
std::string ReadAll(const std::string& path);

// Waits until `sig`, sent to the process `pid`, is no longer pending: its
// handler took it (a signal sent again before that would be the same one).
// False when it is still pending after a minute, or the process is gone.
bool SignalTaken(pid_t pid, int sig);

// A temporary folder of its own under TMPDIR, removed when the object goes
// away.
class TempDir : public test_env::ScratchDir {
 public:
  TempDir() : ScratchDir("morvelin-e2e") {}
};

// The LD_PRELOAD value that preloads `library` into a program built as the
// calling test program is: after the sanitizer's run-time where that is a
// library of its own (GCC's), which must come first in the process.
std::string PreloadAfterSanitizerRuntime(const std::string& library);

}  // namespace morvelin::fake
