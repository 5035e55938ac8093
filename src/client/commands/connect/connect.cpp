/*
 * Implements the client's connect command: it turns flags, a CLI profile and a run-command file
 * into one ssh invocation, either straight to the target or through a bastion. PreRun merges the
 * settings, prepares the key and splits the target; Run then calls prepareSession and hands the
 * result to connectSSH. prepareSession checks the access posture, finds the bastion, issuer and
 * user name, asks the bastion for a temporary session and has a certificate issued. These steps
 * share the fields of Connect, such as ViaTVX, username and directSession, so later steps depend
 * on what earlier ones filled. When a gateway relays platform calls, the fetcher and event classes
 * swap in gateway versions behind the same interfaces.
 */
#include "client/commands/connect/connect.h"

#include <openssl/sha.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "cli/context.h"
#include "client/commands/common/connect_values.h"
#include "client/commands/common/gateway_relay_requests.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/state.h"
#include "client/common/prompts.h"
#include "client/config/env.h"
#include "client/config/fsutil.h"
#include "client/config/startup_tls.h"
#include "client/optional_values.h"
#include "core/child_environment.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/strconv.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/http_ex/prepare.h"
#include "infra/log/std_output_log.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/subjectparams/subjectparams.h"
#include "remote/ssh/keys.h"

namespace morvelin::commands {

// One shared value: setSSHBastionFromGateway wraps it on a 403, and prepareSession recognises it
// with Is through the added text, to tell a refusal from a bastion that merely could not be found.
const Error& errNoPermissionToConnect() {
  static const Error e = Errorf("no permission to connect");
  return e;
}
// Returned by prepareSession when a transfer was asked for but the bastion's answer lacks the
// matching "transfer_" line, which configureTempSession looks for.
const Error& errBastionNoTransfer() {
  static const Error e = Errorf("this TVX bastion does not support file transfer through the bastion, upgrade it");
  return e;
}

namespace {

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

std::string lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values, and a plain
  // char can be negative for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// An unset variable and an empty one both come back as "", so callers test with empty() and cannot
// tell the two apart.
std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// With stages shown: the stage's line and the spinner, stopped (with its
// empty line) on every way out of the stage.
class stageSpinner {
 public:
  stageSpinner(bool on, std::ostream& o, const char* line) : on_(on), o_(o) {
    if (!on_) return;
    o_ << line << "\n";
    connectSpinner().Start();
  }
  ~stageSpinner() {
    // Stops just what the constructor started. The result is dropped because a destructor has no
    // caller to report to.
    if (on_) (void)stopSpinner(&o_);
  }
  // A copy would stop the spinner a second time when it is destroyed.
  stageSpinner(const stageSpinner&) = delete;
  stageSpinner& operator=(const stageSpinner&) = delete;

 private:
  bool on_;
  std::ostream& o_;
};

// An empty HOME counts as unset; the password database entry of the current user is then asked.
Result<std::string> homeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir);
  return Fail("$HOME is not defined");
}

// The order of the list is the precedence: applyConnectSettings puts the flag's value first and a
// built-in default last where there is one. An empty string means "not given", so a source cannot
// set a value to blank on purpose.
std::string firstNonEmpty(std::initializer_list<std::string> values) {
  for (const auto& v : values)
    if (!v.empty()) return v;
  return "";
}

bool isPort(const std::string& s) {
  // The length is tested before stoi, so at most 99999 is converted and the conversion cannot
  // overflow. "65536" passes this line and is refused by the range below.
  if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
  int p = std::stoi(s);
  return p >= 1 && p <= 65535;
}

// SUDO_USER alone does not decide: if it names the account that is running anyway, nothing has
// changed hands and the answer is false. A name with no account entry counts as sudo.
bool runningUnderSudo() {
  const char* su = std::getenv("SUDO_USER");
  if (su == nullptr) return false;
  const passwd* pw = getpwnam(su);
  return pw == nullptr || pw->pw_uid != getuid();
}

// "t-" tokens are kept out of file names: a short digest stands for them.
std::string profilePart(const std::string& value) {
  if (!(value.size() > 1 && value.starts_with("t-"))) return value;
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(value.data()), value.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string out = "token-";
  // Eight of the 32 digest bytes are used, two hex digits each, so the part is "token-" plus 16
  // characters. The same token gives the same part, which lets a later run find its kept session.
  for (int i = 0; i < 8; ++i) {
    out += hex[d[i] >> 4];
    out += hex[d[i] & 15];
  }
  return out;
}

// Asks the platform for the item. Bastion details must be requested here because
// resolveBastionURLAndIssuerFromItem reads them from the same answer. A reply without an item
// becomes an empty Item, not an error.
class saasItemFetcher : public itemFetcher {
 public:
  saasItemFetcher(sdk::Client* c, std::string name) : client_(c), name_(std::move(name)) {}
  Result<types::Item> item() override {
    types::DescribeItemInput in;
    in.Name = name_;
    in.WithGatewayDetails = true;
    in.WithBastionDetails = true;
    auto out = client_->DescribeItem(in);
    if (!out) return Fail(Wrapf(out.error(), "failed to retrieve item: {}"));
    return out->Item.value_or(types::Item{});
  }

 private:
  sdk::Client* client_;
  std::string name_;
};

// Gets the item through the gateway. It keeps a reference to the helper, so the helper has to
// outlive it; prepareSession passes the one held by Connect.
class gatewayItemFetcher : public itemFetcher {
 public:
  gatewayItemFetcher(ConnectHepler& h, std::string url, std::string name, std::string token)
      : h_(h), url_(std::move(url)), name_(std::move(name)), token_(std::move(token)) {}
  Result<types::Item> item() override { return h_.GetItemFromGateway(url_, name_, token_); }

 private:
  ConnectHepler& h_;
  std::string url_, name_, token_;
};

// Lets the posture gate and the bastion lookup share one request: the first call asks the wrapped
// source, later calls return the stored result.
class memoizedItemFetcher : public itemFetcher {
 public:
  explicit memoizedItemFetcher(std::unique_ptr<itemFetcher> src) : source_(std::move(src)) {}
  Result<types::Item> item() override {
    if (!done_) {
      // Set before the call, so that a failure is remembered like a success and a second caller
      // gets the same error without another request.
      done_ = true;
      result_ = source_->item();
    }
    return result_;
  }

 private:
  std::unique_ptr<itemFetcher> source_;
  bool done_ = false;
  Result<types::Item> result_ = types::Item{};
};

// Adapts the platform client to the interface of the posture gate. A successful call without an
// output gives a default one, and of the last event's status just the three fields named below are
// passed on.
class sdkTvxEvents : public tvxEventClient {
 public:
  explicit sdkTvxEvents(sdk::Client* c) : c_(c) {}
  Result<duz::CreateEventOutput> CreateUserEvent(const types::CreateUserEventInput& in) override {
    MORVELIN_TRY(out, c_->CreateUserEvent(in.EventItemIds, in.EventItemNames, in.ItemType, std::string(in.EventType),
                                          in.Comment, in.Capabilities, std::string(in.Source),
                                          in.RequestedAccessTtlMin, std::nullopt));
    return out.value_or(duz::CreateEventOutput{});
  }
  Result<types::GetUserEventStatusOutput> GetLastUserEventStatus(const std::string& name, const std::string& type,
                                                                 const std::string& eventType,
                                                                 const std::string& source,
                                                                 const std::string& timeBack) override {
    MORVELIN_TRY(out, c_->GetLastUserEventStatus(name, type, types::EventType(eventType), types::EventSource(source),
                                                 timeBack));
    types::GetUserEventStatusOutput r;
    r.Status = out.Status;
    r.EventCreatedAt = out.EventCreatedAt;
    r.AccessStatus = out.AccessStatus;
    return r;
  }

 private:
  sdk::Client* c_;
};

// Sends the same two calls through the gateway. URL and token are copied at construction, so
// prepareSession fills apiToken before it builds this object.
class gatewayTvxEvents : public tvxEventClient {
 public:
  gatewayTvxEvents(ConnectHepler& h, std::string url, std::string token)
      : h_(h), url_(std::move(url)), token_(std::move(token)) {}
  Result<duz::CreateEventOutput> CreateUserEvent(const types::CreateUserEventInput& in) override {
    return h_.CreateUserEventViaGateway(url_, token_, in);
  }
  Result<types::GetUserEventStatusOutput> GetLastUserEventStatus(const std::string& name, const std::string& type,
                                                                 const std::string& eventType,
                                                                 const std::string& source,
                                                                 const std::string& timeBack) override {
    return h_.GetLastUserEventStatusViaGateway(url_, token_, name, type, eventType, source, timeBack);
  }

 private:
  ConnectHepler& h_;
  std::string url_, token_;
};

// The gate sees the tvxPrompter interface alone; prepareSession supplies this terminal version,
// where the second argument of PromptBasic separates required from optional questions.
class terminalPrompter : public tvxPrompter {
 public:
  Result<std::string> optional(const std::string& q) override { return clicommon::PromptBasic(q, false); }
  Result<std::string> required(const std::string& q) override { return clicommon::PromptBasic(q, true); }
  Result<std::string> withDefault(const std::string& q, const std::string& d) override {
    return clicommon::PromptWithDefault(q, d);
  }
};

}  // namespace

// ---- run-command files ---------------------------------------------------------

std::string findRcFile(const std::string& home) {
  // The first name that exists wins and the two files are not merged: a ".morvelin-connect.rc"
  // hides the other one completely.
  for (const char* name : {".morvelin-connect.rc", ".morvelin-tarnel.rc"}) {
    auto p = (std::filesystem::path(home) / name).string();
    // The overload with an error code makes a path that cannot be examined count as absent instead
    // of throwing.
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p;
  }
  return "";
}

// Reads lines of the form key=value, with an optional "export " in front, and skips blank lines
// and those starting with "#". Keys are compared in lower case. One malformed line discards the
// whole file's settings.
connectRcSettings readConnectRc(const std::string& path, std::string* refused) {
  connectRcSettings s;
  if (path.empty()) return s;
  // Read as the program's own files are: a FIFO or a device there is
  // refused, never waited on nor read without end, and so is a file another
  // account can change (it names the SSH program that runs). Nothing of a
  // refused file is used.
  auto text = fsutil::ReadOwnFile(path);
  if (!text) {
    // A missing file is the normal case and stays quiet; another reason goes to the caller, which
    // turns it into a warning.
    if (refused != nullptr && fsutil::StatErrno(path) != ENOENT) *refused = text.error().Message();
    return s;
  }
  std::istringstream in(*text);
  std::map<std::string, std::string> kv;
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t.starts_with("export ")) t = trim(t.substr(7));
    auto eq = t.find('=');
    if (eq == std::string::npos || eq == 0) return connectRcSettings{};  // malformed: counts as empty
    std::string key = lower(trim(t.substr(0, eq)));
    std::string value = trim(t.substr(eq + 1));
    // The size test keeps a lone quote from counting as both ends. 'a b' in matching quotes
    // becomes a b; unmatched quotes stay, and no escapes are handled inside.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // For a repeated key the first line wins, unlike in a shell, where the last assignment would.
    if (!kv.contains(key)) kv[key] = value;
  }
  // Tries the aliases in the order given. An alias that is present but blank is passed over, so a
  // later one can still supply the value.
  auto get = [&](std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
      auto it = kv.find(lower(k));
      if (it != kv.end() && !it->second.empty()) return it->second;
    }
    return std::string();
  };
  s.profile = get({"MORVELIN_PROFILE", "profile"});
  s.certIssuer = get({"CERT_ISSUER_NAME"});
  s.gatewayURL = get({"MORVELIN_GW_REST_API", "MORVELIN_API_GW"});
  s.apiToken = get({"API_TOKEN"});
  s.proto = get({"TVX_API_PROTO", "BASTION_API_PROTO", "BASTION_API_PROTO_"});
  s.port = get({"TVX_API_PORT", "BASTION_API_PORT", "BASTION_API_PORT_"});
  s.sshPort = get({"TVX_SSH_PORT", "BASTION_SSH_PORT"});
  s.prefix = get({"TVX_API_PREFIX", "BASTION_API_PREFIX", "BASTION_API_PREFIX_"});
  s.path = get({"TVX_API_PATH", "BASTION_API_PATH", "BASTION_API_PATH_"});
  s.sshClient = get({"SSH_EXTERNAL_CLIENT"});
  s.sshExtraArgs = get({"SSH_EXTRA_ARGS"});
  s.identityFile = get({"IDENTITY_FILE"});
  s.legacyAlg = get({"USE_SSH_LEGACY_ALG"}) == "yes";
  static const std::set<std::string> truths{"1", "t", "T", "true", "TRUE", "True"};
  s.generateKey = truths.contains(get({"GENERATE_KEY"}));
  s.sessionCaching = lower(get({"SESSION_CACHING"})) == "yes";
  const std::string stages = get({"DISPLAY_STAGES"});
  // Stages are shown when the key is absent or blank; once it has a value, just "yes" in some
  // letter case keeps them on.
  s.displayStages = stages.empty() || lower(stages) == "yes";
  s.useSSHAgent = lower(get({"USE_SSH_AGENT"})) == "yes";
  // stoll throws on an empty or non-numeric text. The 0 stored then is what applyConnectSettings
  // reads as "no port given".
  try {
    s.k8sTunnel = std::stoll(get({"K8S_TUNNEL"}));
  } catch (...) {
    s.k8sTunnel = 0;
  }
  return s;
}

// ---- the SSH command line ------------------------------------------------------

std::pair<std::string, size_t> readWindowsArg(const std::string& text, size_t pos) {
  // Takes one argument from pos by the Windows quoting rules and returns it with the index after
  // the blank that ended it. Backslashes are counted first and written later, because their
  // meaning depends on whether a quote follows: C:\dir keeps its backslash.
  std::string arg;
  size_t slashes = 0;
  bool inQuotes = false;
  size_t i = pos;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      ++slashes;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      arg.append(slashes, '\\');
      return {arg, i + 1};
    } else if (c == ' ' || c == '\t') {
      arg.append(slashes, '\\');
      slashes = 0;
      arg += c;
    } else if (c == '"') {
      // Before a quote, each pair of backslashes stands for one. Three and a quote give one
      // backslash and a literal quote; two and a quote give one backslash, and the quote opens or
      // closes quoting.
      arg.append(slashes / 2, '\\');
      if (slashes % 2 == 1) {
        arg += '"';
      } else if (inQuotes && i + 1 < text.size() && text[i + 1] == '"') {
        // Inside quotes, two quotes in a row stand for one literal quote and quoting stays on. The
        // extra step of i skips the second one.
        arg += '"';
        ++i;
      } else {
        inQuotes = !inQuotes;
      }
      slashes = 0;
    } else {
      arg.append(slashes, '\\');
      slashes = 0;
      arg += c;
    }
  }
  // Backslashes at the end of the text have no quote after them and are kept as they are. An
  // unclosed quote also ends here, taking the rest of the text as one argument.
  arg.append(slashes, '\\');
  return {arg, i};
}

// Runs of blanks between arguments are skipped, while a pair of quotes with nothing inside yields
// an empty argument. -L "a b" gives two arguments, the second being a b without its quotes.
std::vector<std::string> splitWindowsArgs(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    auto [arg, next] = readWindowsArg(text, i);
    out.push_back(arg);
    i = next;
  }
  return out;
}

// Splits a command into flags that apply before the connection and the command itself. "pre: -x;
// post: ls -l" gives the flag "-x" and the command "ls -l"; without a "post:" the command stays
// empty.
parsedConnectCommand parseConnectCommand(const std::string& text) {
  parsedConnectCommand r;
  const std::string t = trim(text);
  if (t.starts_with("pre:")) {
    std::string rest = t.substr(4), pre;
    if (auto at = rest.find("post:"); at != std::string::npos) {
      r.post = trim(rest.substr(at + 5));
      pre = rest.substr(0, at);
    } else {
      pre = rest;
    }
    pre = trim(pre);
    // The separator before "post:" would otherwise stick to the last flag, and
    // resolveConnectCommand would refuse "-x;" as unknown.
    if (!pre.empty() && pre.back() == ';') pre.pop_back();
    std::istringstream words(pre);
    for (std::string w; words >> w;) r.flags.push_back(w);
    return r;
  }
  if (t.starts_with("post:")) {
    r.post = trim(t.substr(5));
    return r;
  }
  // Text without a marker is handed on untouched, outer blanks included.
  r.post = text;
  return r;
}

std::string supportedPreFlags() {
  std::string out;
  for (const auto& [flag, var] : connectPreFlagEnv()) out += (out.empty() ? "" : ", ") + flag;
  return out;
}

// Turns the flags into environment variables set to "1". An unknown flag is an error that lists
// the supported ones, so a typing mistake does not start a session without the wanted setting.
Result<std::pair<std::string, std::map<std::string, std::string>>> resolveConnectCommand(const std::string& text) {
  auto parsed = parseConnectCommand(text);
  std::map<std::string, std::string> vars;
  for (const auto& f : parsed.flags) {
    auto it = connectPreFlagEnv().find(f);
    if (it == connectPreFlagEnv().end())
      return Fail("unsupported pre-connection flag {} (supported: {})", strconv::Quote(f), supportedPreFlags());
    vars[it->second] = "1";
  }
  return std::make_pair(parsed.post, vars);
}

// The set sorts the names and removes repeats, so two flags that share a variable list it once.
// MORVELIN_PARAM comes first because it carries the command text.
std::vector<std::string> forwardedEnvVars() {
  std::set<std::string> vars;
  for (const auto& [flag, var] : connectPreFlagEnv()) vars.insert(var);
  std::vector<std::string> out{"MORVELIN_PARAM"};
  out.insert(out.end(), vars.begin(), vars.end());
  return out;
}

// ssh sends a local variable to the server when SendEnv names it, so this list has to cover the
// names childEnv can set; both draw on connectPreFlagEnv.
std::vector<std::string> sendEnvOptions() {
  std::vector<std::string> out;
  for (const auto& v : forwardedEnvVars()) {
    out.push_back("-o");
    out.push_back("SendEnv=" + v);
  }
  return out;
}

std::optional<std::vector<std::string>> childEnv(const std::string& post,
                                                 const std::map<std::string, std::string>& vars) {
  // With nothing to add, no environment is built and the command's env field stays unset.
  if (post.empty() && vars.empty()) return std::nullopt;
  std::vector<std::string> env = child_env::ForChildren();
  if (!post.empty()) env.push_back("MORVELIN_PARAM=" + post);
  for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
  return env;
}

// Builds the argument list for ssh. A direct session gets the extra arguments; one through the
// bastion gets the forwarded variables and the tunnel arguments in vsArg instead, and does not
// look at extra. IdentitiesOnly makes ssh offer the given identity and not others an agent may
// hold.
ExternalCmd Connect::buildWindowsSSHCmd(bool direct, const std::string& identity, const std::string& user,
                                        const std::string& host, const std::string& port,
                                        const std::string& extra) const {
  ExternalCmd cmd;
  cmd.program = SSHLocation.empty() ? "ssh" : SSHLocation;
  auto& a = cmd.args;
  a = {"-o", "IdentitiesOnly=yes"};
  auto add = [&](const std::vector<std::string>& more) { a.insert(a.end(), more.begin(), more.end()); };
  if (direct) {
    add({"-i", identity, user + "@" + host, "-p", port});
    add(splitWindowsArgs(extra));
    return cmd;
  }
  add(sendEnvOptions());
  if (useSSHAgent) a.push_back("-A");
  add({"-i", identity});
  if (useSSHAgent) {
    // connOp and portDel are texts from the environment that can hold several words, hence the
    // split. The default portDel " -p " becomes the single argument "-p".
    add(splitWindowsArgs(connOp));
    a.push_back(user + "@" + host);
    add(splitWindowsArgs(portDel));
    a.push_back(port);
  } else {
    add({"-l", user, host, "-p", port});
  }
  add(splitWindowsArgs(vsArg));
  return cmd;
}

// ---- bastion addresses and session answers -------------------------------------

std::pair<std::string, bool> sshBastionHost(const std::string& text) {
  // Returns the address to use and whether it is usable. An ordinary host comes back as it was
  // given, scheme included; a bracketed IPv6 address loses its brackets, so "[::1]:22" becomes
  // "::1:22".
  std::string rest = text;
  if (rest.starts_with("ssh://")) rest = rest.substr(6);
  if (bastionHostPattern().Matches(rest)) {
    // The pattern match does not settle the port's range, so the text after the last colon is
    // tested again here.
    if (auto c = rest.rfind(':'); c != std::string::npos && !isPort(rest.substr(c + 1))) return {"", false};
    return {text, true};
  }
  std::string host, port;
  if (rest.starts_with("[")) {
    auto close = rest.find("]:");
    if (close == std::string::npos) return {"", false};
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    auto c = rest.rfind(':');
    if (c == std::string::npos || c == 0) return {"", false};
    host = rest.substr(0, c);
    port = rest.substr(c + 1);
  }
  // Ordinary names that failed the pattern above must not get in by this way, so the host needs a
  // colon of its own. Without brackets the last colon is taken as the start of the port.
  if (host.find(':') == std::string::npos || !isPort(port)) return {"", false};
  // An IPv6 address: hex digits, ':' and '.' only, with at least two ':'.
  if (!std::all_of(host.begin(), host.end(), [](char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
    return {"", false};
  std::string out = host + ":" + port;
  if (!bareIPv6HostPortPattern().Matches(out)) return {"", false};
  return {out, true};
}

Result<void> validateSessionName(const std::string& name) {
  if (!sessionNamePattern().Matches(name)) return Fail("invalid session name");
  return {};
}

// The port arrives in the bastion's answer and ends up in the tunnel argument and the proxy
// command, so just digits from 1 to 65535 are let through.
Result<void> validateDynamicPort(const std::string& port) {
  if (!isPort(port)) return Fail("invalid port");
  return {};
}

// ---- the posture gate ----------------------------------------------------------

tvxPosture resolveTvxPosture(const std::vector<std::string>& capabilities) {
  // Maps the item's capabilities to one posture. A request capability without transparent access
  // leads to a request; a justification without a request capability asks for a reason even when
  // transparent access is present too.
  auto caps = tvxCapabilities(capabilities);
  auto has = [&](const char* c) { return std::find(caps.begin(), caps.end(), c) != caps.end(); };
  const bool transparent = has("tvx_transparently_connect"), justify = has("tvx_require_justification"),
             request = has("tvx_request_for_access");
  if (request && !transparent) return tvxPosture::postureRequest;
  if (justify && !request) return tvxPosture::postureJustify;
  if (transparent) return tvxPosture::postureTransparent;
  return tvxPosture::postureNone;
}

Result<int64_t> validateRequestedTTL(int64_t minutes) {
  if (minutes <= 0) return Fail("requested duration must be a positive number of minutes, got {}", minutes);
  return minutes;
}

// The whole trimmed text must be a number: "60" is accepted, while "60m", "+60" and an empty text
// are refused. The message quotes the text as typed, the range check reports the parsed number.
Result<int64_t> parseRequestedTTL(const std::string& text) {
  const std::string t = trim(text);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    return Fail("requested duration must be a positive number of minutes, got {}", strconv::Quote(text));
  return validateRequestedTTL(v);
}

// Decides whether the run may go on. A connection that names no item has nothing to check, and
// neither has an item without an enabled Trellant section. A failed item lookup is passed on as an
// error, so the run stops and does not continue unchecked.
Result<void> tvxPostureGate::apply() {
  if (itemName.empty()) return {};
  MORVELIN_TRY(it, items->item());
  const auto& t = it.ItemGeneralInfo->TrellantInfo;
  if (!t || !t->Enable) return {};
  switch (resolveTvxPosture(it.ClientPermissions)) {
    case tvxPosture::postureTransparent:
      return {};
    case tvxPosture::postureJustify:
      return collectJustification();
    case tvxPosture::postureRequest:
      return requestAccess(it);
    case tvxPosture::postureNone:
      break;
  }
  return Fail(
      "you have no Trellant permission on {}. Ask an administrator to grant one of allow access, justify access "
      "only, or request access",
      strconv::Quote(itemName));
}

Result<void> tvxPostureGate::collectJustification() {
  if (!justification.empty()) return {};
  // A question makes sense just with someone at the terminal. A script gets the error below
  // instead, which names the flag to use, so it does not hang.
  if (interactive) {
    auto a = prompter->required("Reason for this connection");
    if (!a) return Fail(Wrapf(a.error(), "failed to read the justification: {}"));
    justification = *a;
    return {};
  }
  return Fail("{} requires a justification to connect. Supply one with -J/--justification", strconv::Quote(itemName));
}

// Each way out of this method is an error, also after the request was sent successfully: access
// still has to be granted, and a plain return would let prepareSession start the session.
Result<void> tvxPostureGate::requestAccess(const types::Item& item) {
  const std::string itemType = std::string(item.ItemType);
  auto last = events->GetLastUserEventStatus(itemName, itemType, "request-access", "tvx", "");
  if (!last) {
    const auto* api = As<common::ApiError>(last.error());
    // "Not found" means there was no earlier request, which is the usual first run. Other failures
    // stop here, because a second request might be filed while one is still waiting.
    if (api == nullptr || api->ErrorCode != common::ErrCodeNotFound)
      return Fail(Wrapf(last.error(), "failed to check for a pending access request on {}: {}",
                        strconv::Quote(itemName)));
  } else if (std::string(last->AccessStatus) == "pending") {
    const std::time_t at = last->EventCreatedAt.UnixSeconds();
    std::tm local{};
    localtime_r(&at, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M %Z", &local);
    return Fail(
        "an access request for {} is already pending, raised on {}. Contact the approving authority, then run this "
        "command again once it is approved",
        strconv::Quote(itemName), buf);
  }
  // A value from the flag is checked before a question is asked or a request sent; without one, 60
  // minutes stand until the prompt below may replace them.
  MORVELIN_TRY(minutes, validateRequestedTTL(requestedTTLMin.value_or(60)));
  std::string comment = justification;
  if (interactive) {
    // A reason already given with the flag is used as it is and not asked for again.
    if (justification.empty()) {
      auto a = prompter->optional("Reason for this access request (optional)");
      if (!a) return Fail(Wrapf(a.error(), "failed to read the request comment: {}"));
      comment = *a;
    }
    // Asked just when the flag is missing, and the answer goes through the same range check, so
    // "0" ends the run before a request is filed.
    if (!requestedTTLMin) {
      auto a = prompter->withDefault("Request access for, in minutes", "60");
      if (!a) return Fail(Wrapf(a.error(), "failed to read the requested duration: {}"));
      MORVELIN_TRY(m, parseRequestedTTL(*a));
      minutes = m;
    }
  }
  types::CreateUserEventInput in;
  in.EventItemNames = {itemName};
  in.ItemType = itemType;
  in.EventType = types::EventType("request-access");
  in.Comment = comment;
  // Asks for the capability that resolveTvxPosture reads as transparent access, not for the one
  // that allows requests, which the caller already has.
  in.Capabilities = {"tvx_transparently_connect"};
  in.Source = types::EventSource("tvx");
  in.RequestedAccessTtlMin = minutes;
  if (auto r = events->CreateUserEvent(in); !r)
    return Fail(Wrapf(r.error(), "failed to request access to {}: {}", strconv::Quote(itemName)));
  return Fail(
      "access to {} requires approval. A request for {} minutes has been sent. No session was started. Run this "
      "command again once it is approved",
      strconv::Quote(itemName), minutes);
}

// ---- the command ---------------------------------------------------------------

void Connect::Reflect(reflect::Fields& f) {
  // Binds each flag to its field. The hidden bastion names fill fields of their own;
  // populateTvxFieldsConsiderBC folds those into the matching Tvx fields before the settings are
  // merged.
  f("Target", Target,
    R"x(cli:"t,target" usage:"Target resource, example formats: user@ssh-server[:port], us-east-2, mysql-server:3306, etc." json:"target")x");
  f("ViaTVX", ViaTVX,
    R"x(cli:"v,via-tvx" usage:"TVX host, which the connection will go through. e.g.: tvx-host:port." json:"via-tvx")x");
  f("ViaBastion", ViaBastion,
    R"x(cli:"via-bastion" hidden:"true" usage:"Bastion host, which the connection will go through. e.g.: bastion-host:port. " json:"via-bastion")x");
  f("BastionGatewayUrl", BastionGatewayUrl,
    R"x(cli:"g,gateway-url" usage:"The Gateway URL (configuration management) address, e.g. http://localhost:8000" json:"gateway-url")x");
  f("CertIssuerName", CertIssuerName,
    R"x(cli:"c,cert-issuer-name" nonBlank:"true" emptyMeans:"the profile's issuer" usage:"Morvelin Certificate Issuer Name. If not specified it will be taken from the CLI profile, then from item details" json:"cert-issuer-name")x");
  f("IdentityFile", IdentityFile,
    R"x(cli:"i,identity-file" usage:"Selects a file from which the identity (private key) for public key authentication is read.  The default is ~/.ssh/id_dsa, ~/.ssh/id_ecdsa, ~/.ssh/id_ed25519 and ~/.ssh/id_rsa." json:"identity-file")x");
  f("GenerateKey", GenerateKey,
    R"x(cli:"generate-key" usage:"Generates a one-time RSA private key for the session, deleted when done" json:"-")x");
  f("SecretName", SecretName, R"x(cli:"n,name" usage:"Path to Secret, based on the required connection" json:"name")x");
  f("SSHExtraArgs", SSHExtraArgs,
    R"x(cli:"ssh-extra-args" usage:"Additional SSH arguments (except -i)" json:"ssh-extra-args")x");
  // The defaults given here and for tvx-ctrl-port mean that the field is filled even when nobody
  // typed the flag. applyConnectSettings has to undo that, and compares with the same "https" and
  // "9900".
  f("TvxProtocol", TvxProtocol,
    R"x(cli:"tvx-ctrl-proto" dft:"https" usage:"TVX API Protocol [http/https]" json:"tvx-ctrl-proto")x");
  f("BastionProtocol", BastionProtocol,
    R"x(cli:"bastion-ctrl-proto" hidden:"true" dft:"https" usage:"Bastion API Protocol [http/https]" json:"bastion-ctrl-proto")x");
  f("TvxAPIPrefix", TvxAPIPrefix,
    R"x(cli:"tvx-ctrl-subdomain" usage:"TVX control API URL prefix. e.g. tvx-api for tvx-api.tvx-host" json:"tvx-ctrl-subdomain")x");
  f("BastionAPIPrefix", BastionAPIPrefix,
    R"x(cli:"bastion-ctrl-subdomain" hidden:"true" usage:"Bastion control API URL prefix. e.g. bastion-api for bastion-api.bastion-host" json:"bastion-ctrl-subdomain")x");
  f("TvxAPIPath", TvxAPIPath,
    R"x(cli:"tvx-ctrl-path" usage:"TVX control API path. e.g. /tvx-api for tvx-host/tvx-api" json:"tvx-ctrl-path")x");
  f("BastionAPIPath", BastionAPIPath,
    R"x(cli:"bastion-ctrl-path" hidden:"true" usage:"Bastion control API path. e.g. /bastion-api for bastion-host/bastion-api" json:"bastion-ctrl-path")x");
  f("TvxPort", TvxPort,
    R"x(cli:"tvx-ctrl-port" dft:"9900" usage:"TVX control API port. e.g. 9900 for tvx-host:9900" json:"tvx-ctrl-port")x");
  f("BastionPort", BastionPort,
    R"x(cli:"bastion-ctrl-port" hidden:"true" dft:"9900" usage:"Bastion control API port. e.g. 9900 for bastion-host:9900" json:"bastion-ctrl-port")x");
  f("GatewayUrl", GatewayUrl,
    R"x(cli:"gateway-rest-endpoint" usage:"Gateway RestAPI URL. e.g. https://api.example.com" json:"-")x");
  f("SSHVersion", SSHVersion, R"x(cli:"V,ssh-version" usage:"Output local SSH client version" json:"-")x");
  f("SSHLegacySigningAlg", SSHLegacySigningAlg,
    R"x(cli:"ssh-legacy-signing-alg" dft:"false" ignoreDft:"true" usage:"Set this option to use the legacy ('ssh-rsa-cert-v01@openssh.com') signing algorithm name in the certificate" json:"ssh-legacy-signing-alg")x");
  f("UseSshAgent", UseSshAgent, R"x(cli:"use-ssh-agent" hidden:"true" usage:"Enable ssh-agent" json:"use-ssh-agent")x");
  f("SSHLocation", SSHLocation,
    R"x(cli:"ssh-command" usage:"Path to SSH executable. e.g. /usr/bin/ssh" json:"ssh-command")x");
  f("Tunnel", Tunnel, R"x(cli:"T,tunnel" usage:"SSH tunnel param. e.g. -T='-L :5555:0.0.0.0:5555' " json:"-")x");
  f("Command", Command,
    R"x(cli:"C,command" usage:"Command to execute on the target (useful for non interactive-mode). e.g. -C='ls -al'" json:"-")x");
  f("K8sTunnel", K8sTunnel,
    R"x(cli:"k8s-tunnel" usage:"Create an SSH tunnel with a k8s proxy on a specific local port (1024-65535) (If provided, \"command\"&\"tunnel\" flags are ignored)" json:"-")x");
  f("Justification", Justification,
    R"x(cli:"J,justification" usage:"User connection justification" json:"justification")x");
  f("RequestedTTLMin", RequestedTTLMin,
    R"x(cli:"requested-ttl" usage:"For how long to grant the requested access, in minutes. Defaults to 60 when not provided" json:"requested-ttl")x");
  f("Debug", Debug, R"x(cli:"debug" usage:"Output debug prints" json:"-")x");
  f("Source", Source, R"x(cli:"source" hidden:"true" json:"-")x");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// Output goes to the stream in out when one is set, otherwise to standard output.
std::ostream& Connect::w() const { return out ? *out : std::cout; }

void Connect::printDebug(const std::string& text) const {
  if (Debug) w() << text << "\n";
}

// A Tvx field that is empty or at its flag default takes the value of its bastion twin: with
// TvxPort "9900" and BastionPort "9901" the result is 9901. The exchange empties the twin, so the
// value lives in one place afterwards.
void Connect::populateTvxFieldsConsiderBC() {
  if (ViaTVX.empty() && !ViaBastion.empty()) ViaTVX = std::exchange(ViaBastion, "");
  if ((TvxProtocol.empty() || TvxProtocol == "https") && !BastionProtocol.empty() && BastionProtocol != "https")
    TvxProtocol = std::exchange(BastionProtocol, "");
  if ((TvxPort.empty() || TvxPort == "9900") && !BastionPort.empty() && BastionPort != "9900")
    TvxPort = std::exchange(BastionPort, "");
  if (TvxAPIPrefix.empty() && !BastionAPIPrefix.empty()) TvxAPIPrefix = std::exchange(BastionAPIPrefix, "");
  if (TvxAPIPath.empty() && !BastionAPIPath.empty()) TvxAPIPath = std::exchange(BastionAPIPath, "");
}

// Gathers the sources (home folder, run-command file, profile, gateway address) and leaves the
// merging to applyConnectSettings.
Result<void> Connect::loadConnectSettings(bool curl) {
  MORVELIN_TRY(home, homeFolder());
  rcFileFound = findRcFile(home);
  std::string refused;
  const connectRcSettings rc = readConnectRc(rcFileFound, &refused);
  if (!refused.empty()) {
    log::WarnWithoutWaiting(fmt::format("skipping the run-command file {}: {}", rcFileFound, refused));
    // Forgetting the path keeps warnRcDeprecated from saying that the file is still read, which
    // would contradict the warning just given.
    rcFileFound.clear();
  }
  if (UseSshAgent) {
    useSSHAgent = true;
    warningMessage =
        "[Warning] The '--use-ssh-agent' flag is deprecated and no longer supported. Refer to documentation for "
        "more information";
  }
  if (ProfileName.empty()) ProfileName = rc.profile;
  std::optional<config::ClientProfile> profile;
  if (!curl) {
    auto p = ClientProfile(curl);
    if (p) {
      profile = std::move(*p);
    } else if (ProfileName.empty()) {
      // Fatal just when no profile was named. With a name the run goes on without a profile, as
      // ProfileName may hold a "t-" token, which getApiToken uses directly.
      w() << "failed to use profile " << strconv::EscapeUnprintableKeepingLines(p.error().Message()) << "\n";
      return Fail(p.error());
    }
  }
  std::vector<std::string> args;
  return applyConnectSettings(profile ? &*profile : nullptr, config::effectiveCurlGatewayURL(args), home, rc);
}

// Merges the sources, for most values in the order flag, profile, run-command file, built-in
// default. It works on copies of the profile section and the file's settings, because running
// under sudo blanks some of their keys first.
Result<void> Connect::applyConnectSettings(const config::ClientProfile* profile, const std::string& relayURL,
                                           const std::string& home, const connectRcSettings& rcIn) {
  config::ConnectProfileConfig pc = profile ? profile->Connect : config::ConnectProfileConfig{};
  connectRcSettings rc = rcIn;
  const std::string profileName = profile ? profile->ProfileName : ProfileName;
  // These keys choose the program that runs, its arguments, the identity and the SSH port. Under
  // sudo they are dropped, and the two marks let warnSudoProfileKeys say which source was
  // affected.
  if (runningUnderSudo()) {
    if (!pc.SSHCommand.empty() || !pc.SSHExtraArgs.empty()) {
      pc.SSHCommand.clear();
      pc.SSHExtraArgs.clear();
      sudoProfileKeysIgnored = true;
    }
    if (!rc.sshClient.empty() || !rc.sshExtraArgs.empty() || !rc.identityFile.empty() || !rc.sshPort.empty()) {
      rc.sshClient.clear();
      rc.sshExtraArgs.clear();
      rc.identityFile.clear();
      rc.sshPort.clear();
      sudoRcKeysIgnored = true;
    }
  }
  struct Check {
    const char* key;
    const std::string& value;
    bool (*ok)(const std::string&);
    const char* expected;
  };
  // A value of blanks alone counts as not set, which matches the trim at the end of this method.
  auto boolOk = [](const std::string& v) { return trim(v).empty() || validBool(v); };
  const Check checks[] = {
      {"tvx_ctrl_proto", pc.TvxCtrlProto, validTvxProto, "http or https"},
      {"tvx_ctrl_port", pc.TvxCtrlPort, validCanonicalPort, "a port between 1 and 65535"},
      {"tvx_ssh_port", pc.TvxSSHPort, validCanonicalPort, "a port between 1 and 65535"},
      {"session_caching", pc.SessionCaching, +boolOk, "true or false"},
      {"display_stages", pc.DisplayStages, +boolOk, "true or false"},
  };
  // Just the profile's values are checked, and after the sudo step. A bad one ends the run with
  // its key and profile named, even if a flag would have replaced it.
  for (const auto& c : checks) {
    if (!c.value.empty() && !c.ok(c.value))
      return Fail("invalid value {} for {} in profile {}, expected {}", strconv::Quote(c.value), c.key,
                  strconv::Quote(profileName), c.expected);
  }
  // The sources are combined as an "or": a true from the flag or the profile settles it, and
  // otherwise the run-command file decides.
  if (SSHLegacySigningAlg.value_or(false) || (profile && profile->IsLegacySigningAlg.value_or(false))) {
    SSHLegacySigningAlg = true;
  } else {
    SSHLegacySigningAlg = rc.legacyAlg;
  }
  CertIssuerName = firstNonEmpty({CertIssuerName, profile ? profile->CertIssuerName : "", rc.certIssuer});
  std::string proto = TvxProtocol, port = TvxPort;
  // A value that came from the flag's default must not hide the profile. Without knowledge of the
  // typed flags, a value equal to the default counts as untyped. With it, a typed 9900 stays 9900
  // even when the profile says 8443, while an untyped one gives way to 8443.
  if (!explicitFlags.known) {
    if (proto == "https") proto.clear();
    if (port == "9900") port.clear();
  } else {
    if (!explicitFlags.tvxProto && !explicitFlags.bastionProto) proto.clear();
    if (!explicitFlags.tvxPort && !explicitFlags.bastionPort) port.clear();
  }
  TvxProtocol = firstNonEmpty({proto, pc.TvxCtrlProto, rc.proto, "https"});
  TvxPort = firstNonEmpty({port, pc.TvxCtrlPort, rc.port, "9900"});
  bastionSSHPort = firstNonEmpty({pc.TvxSSHPort, rc.sshPort, "22"});
  TvxAPIPrefix = firstNonEmpty({TvxAPIPrefix, pc.TvxCtrlSubdomain, rc.prefix});
  TvxAPIPath = firstNonEmpty({TvxAPIPath, pc.TvxCtrlPath, rc.path});
  GatewayUrl = firstNonEmpty({GatewayUrl, relayURL, rc.gatewayURL});
  apiToken = firstNonEmpty({apiToken, rc.apiToken});
  SSHLocation = firstNonEmpty({SSHLocation, pc.SSHCommand, rc.sshClient});
  SSHExtraArgs = firstNonEmpty({SSHExtraArgs, pc.SSHExtraArgs, rc.sshExtraArgs});
  // Has to be computed before IdentityFile gets its default in the next statement: true means that
  // neither the flag nor the run-command file named an identity. generateCertificate passes it on.
  identityFound = identityFound || (IdentityFile.empty() && rc.identityFile.empty());
  IdentityFile =
      firstNonEmpty({IdentityFile, rc.identityFile, (std::filesystem::path(home) / ".ssh/id_rsa").string()});
  // Follows the relay address alone. A GatewayUrl that comes from the flag or the run-command file
  // does not by itself make getApiToken log in through the gateway.
  authViaGateway = !relayURL.empty();
  GenerateKey = GenerateKey || rc.generateKey;
  if (K8sTunnel == 0) K8sTunnel = rc.k8sTunnel;
  if (rc.useSSHAgent) {
    useSSHAgent = true;
    warningMessage =
        "[Warning] The '--use-ssh-agent' flag is deprecated and no longer supported. Refer to documentation for "
        "more information";
  }
  sessionCaching = rc.sessionCaching;
  displayStages = rc.displayStages;
  // The profile beats the run-command file, but just when its value is not blank; otherwise the
  // settings assigned above stand.
  if (!trim(pc.SessionCaching).empty()) sessionCaching = client::parseOptionalBool(pc.SessionCaching).value_or(false);
  if (!trim(pc.DisplayStages).empty()) displayStages = client::parseOptionalBool(pc.DisplayStages).value_or(false);
  return {};
}

// Silent when no file was used, and for the desktop app, whose output is not meant for a reader at
// a terminal.
void Connect::warnRcDeprecated(std::ostream& o) const {
  if (rcFileFound.empty() || Source == "desktop-app") return;
  o << "\033[33m[Warning] " << rcFileFound
    << " is deprecated. It is still read, after your CLI profile. Move these settings to your CLI profile with "
       "'morvelin configure' (run 'morvelin configure -h' for the options) or pass them as 'morvelin connect' flags, "
       "then delete the file\033[0m\n";
}

void Connect::warnSudoProfileKeys(std::ostream& o) const {
  if (Source == "desktop-app") return;
  if (sudoProfileKeysIgnored)
    o << "\033[33m[Warning] Running under sudo: ignoring ssh_command and ssh_extra_args from the CLI profile\033[0m\n";
  if (sudoRcKeysIgnored)
    o << "\033[33m[Warning] Running under sudo: ignoring SSH_EXTERNAL_CLIENT, SSH_EXTRA_ARGS, IDENTITY_FILE and "
         "TVX_SSH_PORT from "
      << rcFileFound << "\033[0m\n";
}

// Naming an item counts too, since the item's details may supply the bastion later. parseTarget
// uses this to decide whether the session is direct from the start.
bool namesBastion(const std::string& viaTvx, const std::string& bastionGatewayUrl, const std::string& secretName) {
  return !viaTvx.empty() || !bastionGatewayUrl.empty() || !secretName.empty();
}

Result<void> Connect::parseTarget() {
  const std::string text = Target;
  size_t start = 0;
  if (auto s = text.find("://"); s != std::string::npos) {
    start = s + 3;
    if (auto at = text.find('@'); at != std::string::npos && at < start)
      return Fail("invalid target {}: a user name cannot stand before the scheme", strconv::Quote(text));
  }
  if (auto c = text.rfind(':'); c != std::string::npos && c >= start) {
    remotePort = text.substr(c + 1);
    remotePortWasDefined = true;
  } else {
    remotePort = "22";
  }
  if (auto at = text.find('@'); at != std::string::npos) {
    username = text.substr(start, at - start);
    inlineUsernameProvided = true;
  }
  if (!SecretName.empty() && username.empty()) username = text;
  std::string t = text;
  if (!namesBastion(ViaTVX, BastionGatewayUrl, SecretName)) {
    directSession = true;
    // A direct ssh gets the port through -p, so it must leave the host name. Through a bastion it
    // stays, because the remote-server parameter carries host and port together.
    if (remotePortWasDefined) {
      if (auto p = t.find(":" + remotePort); p != std::string::npos) t.erase(p, remotePort.size() + 1);
    }
  }
  if (auto at = t.find('@'); at != std::string::npos) t = t.substr(at + 1);
  Target = t;
  return {};
}

// Needs the merged settings and the parsed target, so it runs after both. With an item name the
// issuer may still be missing here; resolveBastionURLAndIssuerFromItem takes it from the item.
Result<void> Connect::validateInput() const {
  if (TvxProtocol != "http" && TvxProtocol != "https")
    return Fail("Invalid value specified for tvx-ctrl-proto. Possible values [http/https]");
  if (SecretName.empty() && username.empty() && CertIssuerName.empty())
    return Fail("User should be specified for SSH connection");
  if (CertIssuerName.empty() && SecretName.empty()) return Fail("Missing cert issuer name");
  return {};
}

// Makes the missing folder, then writes the private key and the public key derived from it to path
// and path + ".pub", readable by the owner alone. A failure in between can leave the first file
// behind, which the caller cleans up for one-time keys.
Result<void> Connect::generateSSHKeyPair(const std::string& path) {
  MORVELIN_TRY(pair, crypto_ex::GenerateRsaKeyPairWithAlg("RSA4096", "", false));
  if (auto dir = std::filesystem::path(path).parent_path(); !dir.empty())
    MORVELIN_TRY_VOID(fsutil::MkdirAll(dir.string()));
  MORVELIN_TRY_VOID(config::WriteRegularFile(path, pair.PrivateKey, 0400));
  auto line = remote::ssh::AuthorizedKeyFromPrivateKey(pair.PrivateKey, "");
  if (!line) return Fail(line.error());
  return config::WriteRegularFile(path + ".pub", *line + "\n", 0400);
}

// Removes the one-time key, its public half and the certificate. Without a generated key it does
// nothing, so the user's own identity is not touched. A file that is already gone is not reported,
// as the certificate may not have been issued yet.
void Connect::deferTempKeyDeletion() {
  if (generatedKeyPath.empty()) return;
  for (const auto& p : {generatedKeyPath, generatedKeyPath + ".pub", generatedKeyPath + "-cert.pub"}) {
    bool missing = false;
    if (auto r = fsutil::RemoveOwnFile(p, &missing); !r && !missing)
      w() << "failed to delete temporarily generated file: " << p << "\n";
  }
}

// Notes which of the four flags were really typed. Their defaults fill the fields either way, so
// the values alone cannot tell.
Result<void> Connect::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  connectFlags flags;
  flags.known = true;
  flags.tvxProto = fctx.IsSet("--tvx-ctrl-proto");
  flags.tvxPort = fctx.IsSet("--tvx-ctrl-port");
  flags.bastionProto = fctx.IsSet("--bastion-ctrl-proto");
  flags.bastionPort = fctx.IsSet("--bastion-ctrl-port");
  return PreRunWith(flags, curl);
}

Result<void> Connect::PreRunWith(const connectFlags& flags, bool curl) {
  // The environment is changed only once the HTTP engine's preparing
  // thread is done: a setenv that adds a name may move the environment's
  // table under a getenv running beside it (the crypto library's start-up).
  http_ex::FinishPreparingTransport();
  if (::setenv("MORVELIN_PRODUCT", "tvx", 1) != 0)
    return Fail(Wrapf(Errorf("{}", std::strerror(errno)), "failed to set environment variable: {}"));
  if (!Source.empty() && Source != "desktop-app") return Fail("invalid input");
  if (!Helper) Helper = defaultConnectHelperInstance();
  // Has to come before the settings are merged, since the merge looks at the Tvx fields and no
  // longer at their bastion twins.
  populateTvxFieldsConsiderBC();
  isCurl = curl;
  // Printing the ssh version needs no target, settings or key, so the preparation ends here and
  // Run handles the rest.
  if (SSHVersion) return {};
  explicitFlags = flags;
  MORVELIN_TRY_VOID(loadConnectSettings(curl));
  if (!warningMessage.empty()) w() << "\033[31m" << warningMessage << "\033[0m\n";
  warnRcDeprecated(w());
  warnSudoProfileKeys(w());
  connOp = envOr("CONN_OP");
  // Custom connection options from the environment may change where ssh goes, so a kept session is
  // neither reused nor stored.
  if (!connOp.empty()) sessionCaching = false;
  portDel = envOr("PORT_DEL");
  if (portDel.empty()) portDel = " -p ";
  vsArg = envOr("VS_ARGS");
  // The tunnel flag replaces the arguments from the environment; the two are not joined.
  if (!Tunnel.empty()) vsArg = Tunnel;
  // A direct session has no bastion to pass the command on, so the command becomes ssh's trailing
  // arguments, unless extra arguments were given.
  if (SSHExtraArgs.empty()) SSHExtraArgs = Command;
  if (Target.empty()) return Fail("Cannot continue without target");

  // Shared by both branches below, since the target is parsed after the key exists. The one-time
  // key's file name therefore holds the target as typed.
  auto rest = [&]() -> Result<void> {
    MORVELIN_TRY_VOID(parseTarget());
    return validateInput();
  };
  if (GenerateKey) {
    // The target names the one-time key's file: only a plain name does,
    // refused before anything is written or any folder made.
    if (auto name = fsutil::FileNameOfValue(Target, "target"); !name)
      return Fail(Wrapf(name.error(), "Cannot generate a key for the session: {}"));
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The time in nanoseconds keeps two sessions to the same target from sharing a file. The path
    // is stored before the key is written, so the cleanup also finds a half-written pair.
    generatedKeyPath = fmt::format("{}_{}_{}", IdentityFile, Target, now);
    IdentityFile = generatedKeyPath;
    if (auto r = generateSSHKeyPair(generatedKeyPath); !r) {
      deferTempKeyDeletion();
      return r;
    }
    auto r = rest();
    // When preparation fails here the key is removed at once; otherwise Run removes it at its end.
    if (!r) deferTempKeyDeletion();
    return r;
  }
  std::error_code ec;
  // A keypair made here after the question is a lasting one: generatedKeyPath stays empty, so
  // deferTempKeyDeletion leaves it in place.
  if (!std::filesystem::exists(IdentityFile, ec)) {
    auto yes =
        clicommon::PromptBoolFor("identity-file", "Can't find SSH keypair, would you like to create one? (Y/n)");
    if (!yes) return Fail(Wrapf(yes.error(), "Cannot continue without SSH keypair: {}"));
    if (!*yes) return Fail("Cannot continue without SSH keypair");
    MORVELIN_TRY_VOID(generateSSHKeyPair(IdentityFile));
  }
  return rest();
}

// Prepares the session and runs ssh. An empty optional from prepareSession means a direct
// connection, which uses the target's own user and port; otherwise the user is the session name on
// the bastion.
client::RunResult Connect::Run(const client::RunContext& ctx, sdk::Client* client, bool) {
  // A destructor covers every return below, so the one-time key goes away after a failed session
  // as well as after a finished one.
  struct Cleanup {
    Connect* c;
    ~Cleanup() { c->deferTempKeyDeletion(); }
  } cleanup{this};
  if (!Helper) Helper = defaultConnectHelperInstance();
  if (SSHVersion) {
    ExternalCmd cmd;
    cmd.program = SSHLocation.empty() ? "ssh" : SSHLocation;
    cmd.args = {"-V"};
    if (auto r = Helper->RunCmd(cmd); !r) return Error(r.error());
    return client::RunResult::Of(connectOutput{});
  }
  auto session = prepareSession(ctx, client);
  if (!session) return Error(session.error());
  Result<void> r;
  if (directSession || !*session) {
    r = connectSSH(true, IdentityFile, username, Target, remotePort, SSHExtraArgs);
  } else {
    const auto& s = **session;
    r = connectSSH(false, s.Identity, s.Username, s.JBServer, s.JBPort, "");
  }
  if (!r) return Error(r.error());
  return client::RunResult::Of(connectOutput{});
}

Result<void> Connect::Output(const client::RunContext&, cli::Context&) { return {}; }

// Takes the first source that applies: a token given in place of a profile name, the UID token, a
// login through the gateway, and last the platform client.
Result<std::string> Connect::getApiToken(sdk::Client* client) {
  if (ProfileName.size() >= 2 && ProfileName.starts_with("t-")) return ProfileName;
  if (!UIDToken.empty()) return UIDToken;
  if (!GatewayUrl.empty() && authViaGateway) return Helper->GetTokenViaGateway(GatewayUrl, ProfileName);
  return Helper->GetToken(client);
}

// Asks the gateway which SSH bastion to use and stores it in ViaTVX. The lookup goes by item name,
// or by issuer when there is no item. apiToken must be filled already, because it goes into the
// authorization header.
Result<void> Connect::setSSHBastionFromGateway() {
  urlx::Values query;
  std::string lookup;
  if (!SecretName.empty()) {
    query["name"] = {SecretName};
    lookup = SecretName;
  } else if (!CertIssuerName.empty()) {
    query["cert_issuer_name"] = {CertIssuerName};
    lookup = CertIssuerName;
  } else {
    return Fail("missing item name or cert issuer name");
  }
  const ReqHeaders headers{{"authorization", "Bearer " + apiToken}};
  auto reply = doMorvelinReq("GET", BastionGatewayUrl, "/config/tvx/hosts", "get tvx hosts", &query, ReqBody{},
                             &headers, {200});
  std::string host;
  // The status is looked at before Err, because 404 and 403 need their own handling. A gateway
  // that answers 404 for the hosts path is asked for its whole tvx configuration instead, where
  // the address is under global.allowed_ssh_url.
  if (reply.StatusCode == 404) {
    auto cfg = doMorvelinReq("GET", BastionGatewayUrl, "/config/tvx", "get tvx config", nullptr, ReqBody{}, &headers,
                             {200});
    if (cfg.Err) return Fail(*cfg.Err);
    struct global {
      std::string AllowedSSHURL;
      void Reflect(reflect::Fields& f) { f("AllowedSSHURL", AllowedSSHURL, R"(json:"allowed_ssh_url")"); }
    };
    struct bastionConfig {
      global Global;
      void Reflect(reflect::Fields& f) { f("Global", Global, R"(json:"global")"); }
    } parsed;
    if (auto r = json::Unmarshal(cfg.Body, parsed); !r)
      return Fail(Wrapf(r.error(), "failed to parse the gateway tvx config: {}"));
    host = parsed.Global.AllowedSSHURL;
  } else if (reply.StatusCode == 403) {
    // The wrapped error is the last argument, so the text reads "no permission to connect with
    // <name>: <reason>". Wrapping keeps the shared error recognisable for prepareSession.
    return Fail(Wrapf(errNoPermissionToConnect(), "{2} with {0}: {1}", lookup,
                      reply.Err ? reply.Err->Message() : std::string()));
  } else if (reply.Err) {
    return Fail(*reply.Err);
  } else {
    struct hosts {
      std::string SSHHost;
      void Reflect(reflect::Fields& f) { f("SSHHost", SSHHost, R"(json:"ssh_host")"); }
    } parsed;
    if (auto r = json::Unmarshal(reply.Body, parsed); !r)
      return Fail(Wrapf(r.error(), "failed to parse the gateway tvx hosts: {}"));
    host = parsed.SSHHost;
  }
  if (host.empty()) return Fail("the gateway has no Allowed SSH URL configured");
  // The address ends up on the ssh command line, so it has to pass the host check, and the form
  // that check returns is the one stored.
  auto [usable, ok] = sshBastionHost(host);
  if (!ok) return Fail("invalid SSH bastion host from the gateway: {}", strconv::Quote(host));
  ViaTVX = usable;
  return {};
}

// Takes over the parts the item supplied; an empty host, a port of 0 or an empty API address
// leaves the current setting alone. Of the hosts just the first is used, and the caller passes
// exactly one.
Result<void> Connect::updateConnectionDetailsWithItemBastionDetails(const std::string& restAPI, int64_t sshPort,
                                                                    const std::vector<std::string>& hosts) {
  if (!hosts.empty() && !hosts[0].empty()) {
    ViaTVX = hosts[0];
    printDebug("use bastion host from item details: " + ViaTVX);
  }
  if (sshPort > 0) {
    bastionSSHPort = std::to_string(sshPort);
    printDebug("use bastion ssh port from item details: " + bastionSSHPort);
  }
  if (!restAPI.empty()) {
    bastionFullRestAPI = restAPI;
    printDebug("use bastion rest API from item details: " + restAPI);
  }
  return {};
}

namespace {

Result<std::string> resolveHostFromURL(const std::string& url) {
  MORVELIN_TRY(u, config::ParseWebURL(url));
  std::string host = u.Host;
  // In the address of the configuration API the port belongs to that API and not to ssh, so
  // "b.example:9900" becomes "b.example". A colon with a "]" after it lies inside an IPv6 address
  // and is kept.
  if (url.ends_with("/tvx/ssh-config")) {
    if (auto c = host.rfind(':'); c != std::string::npos && host.find(']', c) == std::string::npos)
      host = host.substr(0, c);
  }
  return host;
}

struct BastionDetailsFromItem {
  std::string restAPI;
  int64_t sshPort = 0;
  std::vector<std::string> sshHost;
};

}  // namespace

// Fills in what the command line left open. An issuer or bastion already known is kept, and the
// item is fetched just when one of them is missing. At the end jbServer and jbPort are set, or the
// session becomes direct.
Result<void> Connect::resolveBastionURLAndIssuerFromItem(itemFetcher& items) {
  if (!SecretName.empty() && (ViaTVX.empty() || CertIssuerName.empty())) {
    MORVELIN_TRY(item, items.item());
    if (CertIssuerName.empty()) {
      const auto& t = item.ItemGeneralInfo->TrellantInfo;
      if (!t || !t->Enable || t->BastionIssuer.empty()) return Fail("Missing cert issuer name");
      CertIssuerName = t->BastionIssuer;
      printDebug("use issuer from item details: " + CertIssuerName);
    }
    if (ViaTVX.empty()) {
      std::vector<BastionDetailsFromItem> candidates;
      if (item.BastionDetails) {
        for (const auto& c : item.BastionDetails->Clusters) {
          if (!c) continue;
          // A cluster's own bastion address is preferred, as it also supplies the API address. The
          // per-instance addresses are read just when it is absent or empty, and leave the API
          // address blank.
          if (auto it = c->BastionURLsPerType.find("ssh"); it != c->BastionURLsPerType.end() && !it->second.empty()) {
            printDebug("resolve bastion from BastionURL");
            auto host = resolveHostFromURL(it->second);
            if (!host) {
              printDebug("[warning] failed to resolve bastion from bastion url, skip. err: " + host.error().Message());
              // One unreadable address does not end the search; the cluster is left out and the
              // others are still tried.
              continue;
            }
            if (!host->empty()) candidates.push_back({it->second, c->BastionSSHPort, {*host}});
          } else if (auto a = c->AllowedUrlsPerInstance.find("ssh"); a != c->AllowedUrlsPerInstance.end()) {
            printDebug("resolve bastion from AllowedUrls");
            std::vector<std::string> hosts;
            for (const auto& u : a->second) {
              auto host = resolveHostFromURL(u);
              if (!host) {
                printDebug("[warning] failed to resolve bastion from allowedUrl, skip. err: " +
                           host.error().Message());
                continue;
              }
              hosts.push_back(*host);
            }
            if (!hosts.empty()) candidates.push_back({"", c->BastionSSHPort, hosts});
          }
        }
      }
      // The choice is made automatically just when there is a single cluster with a single host.
      // With more, the candidates are printed and the user has to name one; with none, the code
      // below falls back to a direct session.
      if (candidates.size() == 1 && candidates[0].sshHost.size() == 1) {
        MORVELIN_TRY_VOID(updateConnectionDetailsWithItemBastionDetails(
            candidates[0].restAPI, candidates[0].sshPort, candidates[0].sshHost));
      } else if (!candidates.empty()) {
        w() << "Identified multiple available Bastion hosts:\n";
        for (const auto& c : candidates) {
          std::string hosts;
          for (const auto& h : c.sshHost) hosts += (hosts.empty() ? "" : " ") + h;
          w() << "{" << c.restAPI << " " << c.sshPort << " [" << hosts << "]}\n";
        }
        if (ViaTVX.empty())
          return Fail(
              "Please provide an explicit Bastion host in your `morvelin connect` command. Example:\nmorvelin connect "
              "--name <secret> --via-bastion <selected bastion>");
      }
    }
  }
  if (!ViaTVX.empty()) {
    size_t hostStart = 0;
    if (auto s = ViaTVX.find("://"); s != std::string::npos) hostStart = s + 3;
    size_t hostEnd = ViaTVX.size();
    jbPort.clear();
    if (auto c = ViaTVX.rfind(':'); c != std::string::npos && c >= hostStart &&
                                    !(c + 1 < ViaTVX.size() && ViaTVX[c + 1] == '/')) {
      jbPort = ViaTVX.substr(c + 1);
      hostEnd = c;
    }
    // Without a port in the address, the SSH port from the item or the settings applies. The
    // item's details were taken over above, so they are already in here.
    if (jbPort.empty()) jbPort = bastionSSHPort.empty() ? "22" : bastionSSHPort;
    jbServer = ViaTVX.substr(hostStart, hostEnd - hostStart);
    return {};
  }
  if (remotePortWasDefined) {
    // parseTarget left the port in Target because a bastion was still possible. Now that the
    // session is direct, it goes to ssh through -p and must leave the host name.
    if (auto p = Target.find(":" + remotePort); p != std::string::npos) Target.erase(p, remotePort.size() + 1);
  }
  directSession = true;
  return {};
}

// Finds the token, either given directly or inside a credentials record, and returns the first
// value of the named sub-claim. The debug lines show lengths and the resulting user name, not the
// token.
Result<std::string> Connect::extractUsernameFromJWTSubClaims(const std::string& input, const std::string& key) {
  if (Debug) w() << "DEBUG: input length=" << input.size() << "\n";
  std::string jwt;
  // A JSON object is the credentials record even when the one JWT it holds
  // gives it exactly two dots (a JWT's segments are base64url, never "{").
  const auto first = input.find_first_not_of(" \t\r\n");
  const bool object = first != std::string::npos && input[first] == '{';
  if (!object && std::count(input.begin(), input.end(), '.') == 2) {
    printDebug("Input is a proper JWT format");
    jwt = input;
  } else {
    printDebug("Input is not a JWT format, trying to parse as credentials JSON");
    auth::SystemAccessCredentialsReplyObj creds;
    if (auto r = json::Unmarshal(input, creds); !r)
      return Fail(Wrapf(r.error(),
                        "failed to parse credentials: input is neither a valid JWT nor valid credentials JSON: {}"));
    if (!creds.AuthAccessCredentials.empty()) {
      jwt = creds.AuthAccessCredentials;
      printDebug(fmt::format("Extracted JWT from credentials auth_creds field, length={}", jwt.size()));
    } else if (!creds.DUZAccessCredentials.empty()) {
      jwt = creds.DUZAccessCredentials;
      printDebug(fmt::format("Extracted JWT from credentials duz_creds field, length={}", jwt.size()));
    } else {
      return Fail("credentials JSON does not contain auth_creds or duz_creds JWT");
    }
  }
  // The count is repeated because a token taken from the record has not been checked yet. Two dots
  // separate three segments, so the message reports the dots plus one.
  if (auto dots = std::count(jwt.begin(), jwt.end(), '.'); dots != 2)
    return Fail("extracted token is not a valid JWT format (expected 3 segments, got {})", dots + 1);
  auto claims = auth::ParseUnvalidatedClaimsFromJWT(jwt);
  if (!claims) return Fail(Wrapf(claims.error(), "failed to parse JWT: {}"));
  auto sub = subjectparams::ExtractSubClaimsFromSubjectParams(claims->SubjectParams, std::string(claims->AccessRulesType));
  if (!sub) return Fail(Wrapf(sub.error(), "failed to extract sub-claims: {}"));
  auto it = sub->find(key);
  if (it == sub->end() || it->second.empty()) return Fail("sub-claim {} not found in token", strconv::Quote(key));
  if (Debug) w() << fmt::format("DEBUG: Extracted username from sub-claim {}: {}\n", strconv::Quote(key), it->second[0]);
  return it->second[0];
}

Result<types::Item> Connect::describeCertIssuer(sdk::Client* client) {
  // Through the gateway the run has no platform client: the gateway
  // describes the issuer, as it does the item.
  if (relayPath()) {
    if (!Helper) Helper = defaultConnectHelperInstance();
    auto item = Helper->GetItemFromGateway(GatewayUrl, CertIssuerName, apiToken);
    if (!item) return Fail(Wrapf(item.error(), "failed to retrieve cert issuer: {}"));
    return item;
  }
  if (client == nullptr) return Fail("failed to retrieve cert issuer: no platform client");
  types::DescribeItemInput in;
  in.Name = CertIssuerName;
  auto out = client->DescribeItem(in);
  if (!out) return Fail(Wrapf(out.error(), "failed to retrieve cert issuer: {}"));
  return out->Item.value_or(types::Item{});
}

// Chooses the login name, in this order: the name in the target, then the token's sub-claim if the
// issuer is set up for that, then the issuer's TVX user, then the first allowed user. An issuer
// without SSH details leaves the name empty.
Result<void> Connect::resolveUsernameForCertIssuer(sdk::Client* client, const std::string& jwt) {
  if (CertIssuerName.empty()) return {};
  if (!username.empty()) {
    printDebug("Using inline username from target input: " + username);
    return {};
  }
  MORVELIN_TRY(issuer, describeCertIssuer(client));
  const auto& ssh = issuer.CertificateIssueInfo.SSHCertIssueDetails;
  if (!ssh) return {};
  if (ssh->IsExternallyProvidedUser) {
    // CreateConnectTempSessionParams reads this mark: a name taken from the token is not sent,
    // because the bastion takes it from the token itself.
    isExtractFromMode = true;
    if (ssh->ExternallyProvidedUserSubClaimKey.empty())
      return Fail("cert issuer configured for Extract From but no sub-claim key specified");
    auto u = extractUsernameFromJWTSubClaims(jwt, ssh->ExternallyProvidedUserSubClaimKey);
    if (!u) return Fail(Wrapf(u.error(), "failed to extract username from sub-claims: {}"));
    username = *u;
    printDebug(fmt::format("Extracted username from sub-claim {}: {} (Extract From mode)",
                           strconv::Quote(ssh->ExternallyProvidedUserSubClaimKey), username));
    return {};
  }
  if (const auto& t = issuer.ItemGeneralInfo->TrellantInfo; t && !t->SSHUser.empty()) {
    username = t->SSHUser;
    printDebug("Using default username from cert issuer TVX ssh_user: " + username);
    return {};
  }
  if (!ssh->AllowedUsers.empty()) {
    username = ssh->AllowedUsers[0];
    printDebug("Using default username from cert issuer AllowedUsers: " + username);
    return {};
  }
  return Fail(
      "cert issuer configured for Provide Explicitly but no username available from target input, TVX ssh_user, or "
      "AllowedUsers");
}

// Builds the form for the bastion. It has to run after the user name, issuer and bastion are
// settled, since it reads the fields those steps fill.
urlx::Values Connect::CreateConnectTempSessionParams(const std::string& jwt) {
  urlx::Values p;
  p["cmd"] = {"configure"};
  if (isExtractFromMode && !directSession && !inlineUsernameProvided) {
    printDebug(
        "Extract From mode + indirect flow: not sending username to bastion (bastion will extract from JWT)");
    p["access-id"] = {""};
  } else {
    p["access-id"] = {username};
  }
  if (Source == "desktop-app") p["source"] = {"desktop-app"};
  // The bastion needs host and port together. A port typed by the user is still in Target;
  // otherwise the default is added, so "db1" is sent as "db1:22".
  p["remote-server"] = {remotePortWasDefined ? Target : Target + ":" + remotePort};
  p["item-name"] = {!SecretName.empty() ? SecretName : (useSSHAgent ? "" : CertIssuerName)};
  p["extra-args"] = {SSHExtraArgs};
  p["morvelin-jwt"] = {jwt};
  if (!Justification.empty()) p["justification"] = {Justification};
  if (!transferDir.empty()) {
    p["transfer"] = {transferDir};
    p["transfer-path"] = {transferPath};
  }
  if (K8sTunnel > 1024 && K8sTunnel < 65535) p["k8s-tunnel"] = {""};
  return p;
}

std::string Connect::tempSessionURL() const {
  // An address from the gateway or the item's details is complete and wins over one put together
  // from the single settings.
  if (!bastionFullRestAPI.empty()) return bastionFullRestAPI;
  return fmt::format("{}://{}{}{}:{}", TvxProtocol, TvxAPIPrefix, jbServer, TvxAPIPath, TvxPort);
}

// Asks the bastion for a temporary session and returns its name with an optional port. An answer
// "session_ab,41000" gives both parts; "session_ab" alone leaves the port empty.
Result<std::pair<std::string, std::string>> Connect::configureTempSession(const std::string& jwt) {
  auto params = CreateConnectTempSessionParams(jwt);
  const std::string url = tempSessionURL();
  stageSpinner stage(displayStages, w(), "Configuring Temporary Session...");
  if (Debug) {
    // The debug line is built from a copy in which the token is replaced, so the parameters that
    // are sent keep the real one.
    auto masked = params;
    masked["morvelin-jwt"] = {"********"};
    std::string shown = "map[";
    bool first = true;
    for (const auto& [k, v] : masked) {
      shown += (first ? "" : " ") + k + ":[" + (v.empty() ? "" : v[0]) + "]";
      first = false;
    }
    shown += "]";
    w() << "Configuring Temporary Session. Full URL: " << url << ". Parameters: " << shown << "\n";
  }
  MORVELIN_TRY(body, Helper->SendPostRequest(url, params));
  auto answer = extractResponse(body, 0);
  if (!answer) return Fail("Failed to configure remote server: {}", answer.error().Message());
  // The bastion confirms a transfer with a line of its own. Noting it here lets prepareSession
  // stop before a certificate is issued.
  if (!transferDir.empty()) transferConfirmed = responseHasLine(body, "transfer_" + transferDir);
  std::vector<std::string> parts;
  std::stringstream ss(*answer);
  for (std::string part; std::getline(ss, part, ',');) parts.push_back(part);
  // getline reports no last part for an empty text or after a closing comma. Adding it makes
  // "session_ab," count as a session with an empty port, which the check below refuses.
  if (answer->empty() || answer->back() == ',') parts.push_back("");
  const std::string name = parts.empty() ? "" : parts[0];
  // The name becomes the user part of the ssh command and part of the certificate request, so it
  // must have the expected form before it goes further.
  if (!validateSessionName(name)) return Fail("bastion returned an unusable session name {}", strconv::Quote(name));
  std::string port;
  if (parts.size() > 1) {
    port = parts[1];
    if (!validateDynamicPort(port)) return Fail("bastion returned an unusable tunnel port {}", strconv::Quote(port));
  }
  return std::make_pair(name, port);
}

// Gets the public key signed and the certificate stored next to the key. With a gateway address
// the gateway signs and the file is written here; otherwise the helper does the whole step with
// the platform client.
Result<void> Connect::generateCertificate(const client::RunContext& ctx, sdk::Client* client,
                                          const std::string& certUser, const std::string& publicKeyPath) {
  stageSpinner stage(displayStages, w(), "Issuing SSH certificates...");
  if (!GatewayUrl.empty()) {
    MORVELIN_TRY(key, Helper->GetPublicKeyData(publicKeyPath, identityFound || !generatedKeyPath.empty()));
    MORVELIN_TRY(cert, Helper->GetSshCertificateFromGateway(GatewayUrl, CertIssuerName, certUser, key,
                                                            SSHLegacySigningAlg, apiToken));
    std::string certPath = publicKeyPath;
    // "id_rsa.pub" becomes "id_rsa-cert.pub", the name under which ssh looks for a certificate
    // beside the identity. The new text is 9 characters long and ends in ".pub" itself, so the
    // search has to skip it or it would never end.
    for (size_t at = 0; (at = certPath.find(".pub", at)) != std::string::npos; at += 9) certPath.replace(at, 4, "-cert.pub");
    // A missing folder is made owner-only; what fails is the write's to say.
    if (auto dir = std::filesystem::path(certPath).parent_path(); !dir.empty())
      (void)fsutil::MkdirAll(dir.string());
    if (auto r = fsutil::WriteRegularFile(certPath, cert, 0600); !r)
      return Fail(Wrapf(r.error(), "failed to write the SSH certificate: {}"));
    return {};
  }
  return Helper->GetSSHCertificate(ctx, client, certUser, CertIssuerName, publicKeyPath, ProfileName, UIDToken,
                                   SSHLegacySigningAlg, isCurl, identityFound || !generatedKeyPath.empty());
}

// The name must be the same in later runs for a session to be found again. Profile "default", item
// "/Prod/DB" and target "db1:22" give "default_prod_db_db1:22". Without an item the user name
// stands in its place.
std::string Connect::cachedSessionName() const {
  std::string name = SecretName.empty() ? username : SecretName;
  if (!SecretName.empty()) std::replace(name.begin(), name.end(), '/', '_');
  if (name.starts_with("_")) name.erase(0, 1);
  return fmt::format("{}_{}_{}", profilePart(ProfileName), lower(name), Target);
}

Result<std::string> Connect::defineCachedSessionPath(const std::string& home) const {
  // The name is made of the target and the user or item the command names:
  // one that is no plain file name ("/", "..") would lead out of the folder.
  MORVELIN_TRY(name, fsutil::FileNameOfValue(cachedSessionName(), "kept session's name"));
  const auto dir = std::filesystem::path(home) / ".morvelin" / ".tmp_ssh_creds";
  std::error_code ec;
  // One level only: a home without its .morvelin folder gets none made here.
  if (!std::filesystem::exists(dir, ec) && std::filesystem::is_directory(dir.parent_path(), ec))
    (void)fsutil::MakeOwnerOnlyFolder(dir.string());
  return (dir / name).string();
}

// Returns a kept session if the bastion still knows it. A file that cannot be loaded or names an
// odd user gives nothing, and the caller then sets up a new session.
std::optional<CachedSession> Connect::tryCachedSession(const std::string& path) {
  auto loaded = Helper->LoadSession(path);
  if (!loaded) return std::nullopt;
  const CachedSession s = loaded->first;
  if (!sessionNamePattern().Matches(s.Username)) return std::nullopt;
  ExternalCmd probe;
  probe.program = SSHLocation.empty() ? "ssh" : SSHLocation;
  // BatchMode stops ssh from asking for a password, and the timeout of 2 seconds limits the wait
  // for a bastion that does not answer, so a stale session costs little before a new one is made.
  probe.args = {"-q", "-o", "BatchMode=yes", "-o", "ConnectTimeout=2", "-i", s.Identity,
                s.Username + "@" + s.JBServer, "-p", s.JBPort, "echo", s.Username};
  auto out = Helper->CmdOutput(probe);
  std::string text = out ? *out : "";
  if (text.ends_with("\n")) text.pop_back();
  // The probe echoes the session's name. Another output, or a failed command, means the session is
  // gone, and its file is deleted so that the next run does not try it again.
  if (!out || text.find("session_") == std::string::npos || !sessionNamePattern().Matches(text)) {
    (void)fsutil::RemoveOwnFile(path);
    return std::nullopt;
  }
  return CachedSession{s.Identity, text, s.JBServer, s.JBPort};
}

// Carries out the steps between settings and ssh. An empty optional means a direct session. The
// order is binding: the gate comes before tokens, sessions and certificates for the connection,
// and also before a kept session is reused.
Result<std::optional<CachedSession>> Connect::prepareSession(const client::RunContext& ctx, sdk::Client* client) {
  if (!Helper) Helper = defaultConnectHelperInstance();
  if (apiToken.empty()) {
    MORVELIN_TRY(t, getApiToken(client));
    apiToken = t;
  }
  const bool relay = relayPath();
  std::unique_ptr<itemFetcher> source;
  if (relay) {
    source = std::make_unique<gatewayItemFetcher>(*Helper, GatewayUrl, SecretName, apiToken);
  } else {
    source = std::make_unique<saasItemFetcher>(client, SecretName);
  }
  // One object for the gate and for the bastion lookup further down, so the item is fetched at
  // most once in a run.
  memoizedItemFetcher items(std::move(source));
  std::unique_ptr<tvxEventClient> events;
  if (relay) {
    events = std::make_unique<gatewayTvxEvents>(*Helper, GatewayUrl, apiToken);
  } else {
    events = std::make_unique<sdkTvxEvents>(client);
  }
  terminalPrompter prompter;
  tvxPostureGate gate;
  gate.events = events.get();
  gate.items = &items;
  gate.prompter = &prompter;
  // Questions are asked just when standard input is a terminal and neither the curl mode nor the
  // non-interactive setting is on.
  gate.interactive = !isCurl && ::isatty(STDIN_FILENO) && !config::IsCliNonInteractive();
  gate.itemName = SecretName;
  gate.justification = Justification;
  gate.requestedTTLMin = RequestedTTLMin;
  MORVELIN_TRY_VOID(gate.apply());
  // A reason typed at the prompt is copied back, because the bastion receives it among the session
  // parameters.
  Justification = gate.justification;

  if (!BastionGatewayUrl.empty()) {
    bastionFullRestAPI = BastionGatewayUrl + "/tvx/ssh-config";
    if (ViaTVX.empty()) {
      printDebug("fetching tvx config from gateway");
      if (auto r = setSSHBastionFromGateway(); !r) {
        // A refusal ends the run. With other errors it can go on if an item is named, as the
        // item's details may still supply the bastion; without an item nothing else could, so it
        // fails.
        if (r.error().Is(errNoPermissionToConnect())) return Fail(r.error());
        if (SecretName.empty())
          return Fail(Wrapf(r.error(), "no usable SSH bastion from the gateway, pass it with -v: {}"));
        printDebug("no usable SSH bastion from the gateway: " + r.error().Message());
      } else {
        printDebug("Using ssh bastion: " + ViaTVX);
      }
    }
  }
  MORVELIN_TRY(jwt, relay ? Helper->GetJWTViaGateway(GatewayUrl, ProfileName) : Helper->GetJWT(client));
  MORVELIN_TRY_VOID(resolveBastionURLAndIssuerFromItem(items));
  if (Debug)
    w() << fmt::format("DEBUG: Before resolveUsernameForCertIssuer - JWT length={}, segments={}\n", jwt.size(),
                       std::count(jwt.begin(), jwt.end(), '.') + 1);
  if (auto r = resolveUsernameForCertIssuer(client, jwt); !r)
    return Fail(Wrapf(r.error(), "username resolution failed: {}"));

  std::string home;
  // A kept session was set up without a transfer, so a transfer needs a session of its own. A
  // direct connection has no bastion session to keep.
  if (sessionCaching && !directSession && transferDir.empty()) {
    MORVELIN_TRY(h, homeFolder());
    home = h;
    MORVELIN_TRY(path, defineCachedSessionPath(home));
    if (auto cached = tryCachedSession(path)) return std::optional<CachedSession>(*cached);
  }
  std::string sessionName;
  if (!directSession) {
    MORVELIN_TRY(answer, configureTempSession(jwt));
    sessionName = answer.first;
    if (!transferDir.empty() && !transferConfirmed) return Fail(errBastionNoTransfer());
    if (!answer.second.empty()) {
      Command = fmt::format("proxy -p {} --reject-paths '^/api/.*/pods/.*/attach'", answer.second);
      Tunnel = vsArg = fmt::format("-L {}:0.0.0.0:{}", K8sTunnel, answer.second);
    }
  }
  std::string certUser = directSession ? username : sessionName;
  // Without an item the certificate has to cover two names, separated by a comma: the session's
  // for the bastion and the user's for the target. For example, session_ab and bob give
  // "session_ab,bob".
  if (SecretName.empty() && !directSession && !username.empty()) certUser = sessionName + "," + username;
  MORVELIN_TRY_VOID(generateCertificate(ctx, client, certUser, IdentityFile + ".pub"));
  if (directSession) return std::optional<CachedSession>{};
  // Stored after the certificate was issued, so a kept session has one beside its key. The home
  // folder was found above under the same conditions, as a direct session has already returned.
  if (sessionCaching && transferDir.empty()) {
    MORVELIN_TRY(path, defineCachedSessionPath(home));
    Helper->StoreSession(path, IdentityFile, sessionName, jbServer, jbPort, Debug);
  }
  return std::optional<CachedSession>(CachedSession{IdentityFile, sessionName, jbServer, jbPort});
}

// Runs ssh and waits for its result. The command text travels in the environment as MORVELIN_PARAM
// and not in the arguments; without a command, a value already in the environment is used.
Result<void> Connect::connectSSH(bool direct, const std::string& identity, const std::string& user,
                                 const std::string& host, const std::string& port, const std::string& extra) {
  std::string post;
  std::map<std::string, std::string> vars;
  if (!Command.empty()) {
    MORVELIN_TRY(resolved, resolveConnectCommand(Command));
    post = resolved.first;
    vars = resolved.second;
  } else {
    post = envOr("MORVELIN_PARAM");
  }
  // The key has to be in the agent before ssh starts, because agent forwarding offers what the
  // agent holds at that time. A failure here ends the run.
  if (!direct && useSSHAgent) {
    ExternalCmd add{"ssh-add", {identity}, std::nullopt, false};
    printDebug("Running command: " + add.String());
    if (auto r = Helper->CmdOutput(add); !r) return Fail("{} {}: {}", "ssh-add", identity, r.error().Message());
  }
  if (displayStages) {
    w() << "Connecting...\n";
    connectSpinner().Start();
  }
  ExternalCmd cmd = buildWindowsSSHCmd(direct, identity, user, host, port, extra);
  // Set after the arguments are built: the SendEnv options there name these variables, and this
  // gives them their values.
  cmd.env = childEnv(post, vars);
  (void)stopSpinner(&w());
  if (Debug) w() << "Running command: " << cmd.String() << "\n";
  return Helper->RunCmd(cmd);
}

}  // namespace morvelin::commands
