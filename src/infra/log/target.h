// Types shared by the log-forwarding targets and their set-up.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "infra/log/log.h"
#include "infra/log/structured.h"
#include "infra/log/structured_log_ex.h"

namespace morvelin::log {

// Stops a target (sends what it holds first where the target batches).
using CloseTargetFunc = std::function<Result<void>()>;

struct TlsConfiguration {
  bool EnableTLS = false;
  std::string TlsCertificate;  // PEM of the server's authority; empty: default trust
};

// The machine's host name, read once; empty when it cannot be read.
const std::string& MachineHostName();

// A LoggerI whose entries go to `hook` only (nothing is written locally):
// level info, the text formatter, output discarded.
std::shared_ptr<structuredLogEx> NewHookedLogger(std::shared_ptr<Hook> hook);

}  // namespace morvelin::log
