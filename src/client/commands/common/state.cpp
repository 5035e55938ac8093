/*
 * Gives commands shared patterns, lookup tables, text filters, one session id and one progress
 * spinner. The patterns, tables, id and spinner are function-local statics, built on first call
 * and then returned by reference. The spinner draws from its own thread until running_ is cleared,
 * and stopSpinner joins that thread before it writes its newline.
 */
#include "client/commands/common/state.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <regex>

#include "core/thread_start.h"
#include "core/uuid.h"
#include "infra/routines/routines.h"

namespace morvelin::commands {

// Group 2 is a key at the start or after a comma: "a=x,y,b=2" yields a and b, while y, with no
// equals sign, is passed over.
const rx::Pattern& ruleEntryKeyPattern() {
  static const rx::Pattern r(R"((^|,)\s*([A-Za-z_][A-Za-z0-9_]*)\s*=)");
  return r;
}
const rx::Pattern& bastionHostPattern() {
  static const rx::Pattern r(R"(^[A-Za-z0-9_]([A-Za-z0-9_.-]*[A-Za-z0-9_])?(:[0-9]{1,5})?$)");
  return r;
}
// A match does not prove that a port is present: "::1" matches as well as "::1:22". Bracketed
// addresses do not match.
const rx::Pattern& bareIPv6HostPortPattern() {
  static const rx::Pattern r(R"(^[0-9A-Fa-f:.]+:[0-9]+$)");
  return r;
}
const rx::Pattern& sessionNamePattern() {
  static const rx::Pattern r(R"(^[A-Za-z0-9_.][A-Za-z0-9_.-]*$)");
  return r;
}
// A label has at most 63 characters, 1 + 61 + 1, and no hyphen at either end.
const rx::Pattern& permissiveDomainPattern() {
  static const rx::Pattern r(
      R"(^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$)");
  return r;
}

const std::map<std::string, std::string>& connectPreFlagEnv() {
  static const std::map<std::string, std::string> m = {{"--disable-auto-rehash", "MORVELIN_MYSQL_NO_REHASH"},
                                                       {"-A", "MORVELIN_MYSQL_NO_REHASH"}};
  return m;
}
const std::map<std::string, std::string>& eventTypeAliases() {
  static const std::map<std::string, std::string> m = {{"usage", "usage-unused"},
                                                       {"rotation-usage", "usage-unrotated"}};
  return m;
}
const std::map<std::string, std::string>& transferRuleLabels() {
  static const std::map<std::string, std::string> m = {{"upload", "Upload Files"},
                                                       {"download", "Download Files"}};
  return m;
}
std::ostream& progressWriter() { return std::cerr; }

std::string systemKnownHostsFileFor(const std::optional<std::string>& programData) {
  if (programData && !programData->empty() && programData->front() == '/') {
    std::string base = *programData;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // "/data//" gives "/data/ssh/ssh_known_hosts"; a bare "/" becomes empty so that the path does
    // not begin with two slashes.
    return (base == "/" ? "" : base) + "/ssh/ssh_known_hosts";
  }
  return "/etc/ssh/ssh_known_hosts";
}

std::string systemKnownHostsFile() {
  const char* v = std::getenv("ProgramData");
  return systemKnownHostsFileFor(v == nullptr ? std::nullopt : std::optional<std::string>(v));
}

std::string NewUUIDv4() {
  // The qualifier is needed: an unqualified call would find this function itself and recurse.
  auto id = morvelin::NewUUIDv4();
  if (!id) {
    // No random source: the program cannot go on.
    std::cerr << "failed to generate a session id\n";
    routines::ExitProcess(1);
  }
  return *id;
}

const std::string& mcpSessionID() {
  static const std::string id = NewUUIDv4();
  return id;
}

std::string findUIDToken(std::string_view text) {
  static const std::regex r(R"([a-z]-[A-Za-z0-9+/=]{60})");
  std::match_results<std::string_view::const_iterator> m;
  if (std::regex_search(text.begin(), text.end(), m, r)) return m.str(0);
  return "";
}

// True means leave the name out, so the filter below keeps the names for which this is false.
bool dropCapability(std::string_view name) { return name.size() < 4 || name.substr(0, 4) != "tvx_"; }

std::vector<std::string> tvxCapabilities(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) {
    if (!dropCapability(n)) out.push_back(n);
  }
  return out;
}

Spinner::~Spinner() { Stop(); }

void Spinner::Start() {
  std::lock_guard lock(mu_);
  // Set before the thread starts, since its loop would otherwise see false and end at once. A
  // second Start while running does nothing.
  if (running_.exchange(true)) return;
  // The spinner's frames go straight to the descriptor: the command goes on
  // printing its stages on the standard streams meanwhile, and a stream's
  // buffer is not to be shared between two threads.
  // Without a thread there is no spinner; the command goes on.
  auto t = StartThread([this] {
    static const char frames[] = {'|', '/', '-', '\\'};
    for (int i = 0; running_.load(); i++) {
      const char frame[2] = {'\r', frames[i % 4]};
      (void)!::write(STDERR_FILENO, frame, sizeof frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  if (!t) {
    running_.store(false);
    return;
  }
  thread_ = std::move(*t);
}

void Spinner::Stop() {
  std::lock_guard lock(mu_);
  // Cleared before the join, which would otherwise never return. The loop does not take mu_, so
  // joining under the lock cannot deadlock.
  running_.store(false);
  if (thread_.joinable()) thread_.join();
}

Spinner& connectSpinner() {
  static Spinner s;
  return s;
}

Result<void> stopSpinner(std::ostream* out) {
  connectSpinner().Stop();
  std::ostream& o = out != nullptr ? *out : std::cout;
  o << "\n";
  // Flushed first so that a failed write shows in the stream state tested next.
  o.flush();
  if (!o) return Fail("write to standard output failed");
  return {};
}

}  // namespace morvelin::commands
