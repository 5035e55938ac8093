// Runs a helper program with extra environment, optional stdin, and both
// output streams read concurrently; a context that ends kills it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/winrm/winrm.h"

namespace morvelin::winrm {

struct ChildSpec {
  std::string program;                 // a path, or a name looked up on PATH
  std::vector<std::string> args;       // without the program itself
  std::vector<std::string> extraEnv;   // "NAME=value", replacing inherited values
  std::optional<std::string> stdinData;
};

struct ChildExit {
  int code = 0;          // exit status; -1 when ended by a signal
  std::string text;      // Go's wording: "exit status 1", "signal: killed"
  bool Success() const { return code == 0; }
};

// The path of an executable: names with a slash as they are (when they are
// executable files), others searched on PATH.
std::optional<std::string> LookPath(const std::string& name);

// Starts the program and waits for it. Output goes to the sinks as it comes.
// When `ctx` ends the program is killed and its output drains for at most
// one more second. A program that cannot be started is an error.
Expected<ChildExit> RunChild(const CancelContext& ctx, const ChildSpec& spec,
                             const std::function<void(std::string_view)>& out,
                             const std::function<void(std::string_view)>& err);

}  // namespace morvelin::winrm
