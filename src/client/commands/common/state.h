// Process-wide values of the command layer, made once at start-up and
// read-only afterwards: compiled patterns, small lookup tables, the progress
// writer, the system known-hosts path, the session id and the spinner.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"

#include "infra/regex/regex.h"

namespace morvelin::commands {

// Splits agentic rule entries only at commas that begin a new key.
const rx::Pattern& ruleEntryKeyPattern();
// A bastion host name with an optional port.
const rx::Pattern& bastionHostPattern();
// An IPv6 address without brackets followed by a port.
const rx::Pattern& bareIPv6HostPortPattern();
// A session name the bastion returns.
const rx::Pattern& sessionNamePattern();
// Dot-separated labels of 1 to 63 letters, digits and inner hyphens.
const rx::Pattern& permissiveDomainPattern();

// Database-client flags accepted before connect's own arguments.
const std::map<std::string, std::string>& connectPreFlagEnv();
// Accepted names of two event types.
const std::map<std::string, std::string>& eventTypeAliases();
// Transfer verb to the rule label named in the file relay's refusal hint.
const std::map<std::string, std::string>& transferRuleLabels();
// Where file transfers write their progress lines (standard error).
std::ostream& progressWriter();

// The system-wide SSH known-hosts file read after the user's own two:
// $ProgramData/ssh/ssh_known_hosts when ProgramData is set to an absolute
// path, otherwise /etc/ssh/ssh_known_hosts. Never a relative path.
std::string systemKnownHostsFile();
// The same rule for a given ProgramData value (nullopt: unset).
std::string systemKnownHostsFileFor(const std::optional<std::string>& programData);

// A random version-4 UUID, made once per process.
const std::string& mcpSessionID();
// A random version-4 UUID (core/uuid.h); without a random source the
// program ends with "failed to generate a session id" and exit status 1.
std::string NewUUIDv4();

// The first universal-identity token in a text ("" when none).
std::string findUIDToken(std::string_view text);

// Capability names without those that are not remote-access ones.
std::vector<std::string> tvxCapabilities(const std::vector<std::string>& names);
// True when a capability name is to be dropped.
bool dropCapability(std::string_view name);

// A console spinner: "|", "/", "-", "\" every 100 ms on standard error.
class Spinner {
 public:
  Spinner() = default;
  ~Spinner();
  void Start();
  void Stop();
  bool Running() const { return running_.load(); }

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex mu_;
};
Spinner& connectSpinner();
// Stops the spinner and writes one empty line to out (standard output).
Result<void> stopSpinner(std::ostream* out = nullptr);

}  // namespace morvelin::commands
