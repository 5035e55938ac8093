// A child process driven line by line over pipes both ways: the test writes
// lines to its standard input and reads the lines of its standard output
// with a time-out, while standard error is collected apart. Used for
// programs that serve a line protocol on standard input and output.
//
//   Interactive p(MorvelinBinary(), {"mcp", "--gateway-url", url}, opts);
//   p.WriteLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
//   std::optional<std::string> line = p.ReadLine(std::chrono::seconds(10));
//   p.CloseInput();
//   ProcessResult end = p.Wait();  // exit code, the rest of standard output, standard error
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace morvelin::e2e {

class Interactive {
 public:
  Interactive(const std::string& binary, const std::vector<std::string>& args, const ProcessOptions& opts = {});
  ~Interactive();  // kills a child that is still running
  Interactive(const Interactive&) = delete;
  Interactive& operator=(const Interactive&) = delete;

  pid_t pid() const { return pid_; }
  // Writes the text and a newline; false once the child's input is closed.
  bool WriteLine(const std::string& line);
  // Writes the bytes as they are.
  bool Write(const std::string& bytes);
  // The next line of standard output without its newline; nothing when no
  // whole line came within the time-out or the output ended.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // What standard error held so far.
  std::string Err() const;
  void CloseInput();
  void Signal(int sig);
  // Closes the input, waits (within the options' time-out; then SIGKILL)
  // and returns the exit code with the unread output and all of standard
  // error.
  ProcessResult Wait();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int timeoutSeconds_ = 60;
  std::string pending_;  // standard output read but not yet returned
  mutable std::mutex errMu_;
  std::string errText_;
  std::thread errReader_;
  std::unique_ptr<TempDir> home_;
};

}  // namespace morvelin::e2e
