// One child process run to its end: arguments, extra environment, text on
// its standard input, and its standard output and error captured whole.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/context.h"

namespace morvelin::op {

struct Command {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  // Set in the child's environment on top of the inherited one. Secrets go
  // here or on standard input, never in argv, which any local user can read.
  std::vector<std::pair<std::string, std::string>> env;
  std::string stdinText;
  // The run ends, the child and everything it started killed, when this
  // context or a call scope of the running thread ends.
  http_ex::CancelContext ctx = http_ex::CancelContext::Background();
};

struct CommandOutput {
  std::string out;
  std::string err;
  // Why the run failed: it could not start, exited non-zero ("exit status
  // 2"), was killed ("signal: killed") or was stopped when its context
  // ended ("op stopped after 35s: context deadline exceeded"); empty on a
  // clean exit.
  std::optional<Error> runError;
};

CommandOutput RunCommand(const Command& cmd);

}  // namespace morvelin::op
