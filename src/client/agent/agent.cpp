/*
 * Reads the settings file into a map keyed by lower-case names and runs the agent from it until a
 * stop is requested. The typed getters all go through one locked lookup, and the loading methods
 * use them to fill the logging, renderer and auth settings. Run takes the run lock, sets up the
 * log, fills the settings, builds the secret store and the renderer, then waits. What it acquires
 * on the way is given back by scope guards in reverse order, so the place of each declaration in
 * Run matters.
 */
#include "client/agent/agent.h"

#include <charconv>
#include <exception>
#include <mutex>

#include "client/agent/agent_log.h"
#include "client/agent/gateway_store.h"
#include "client/agent/locks.h"
#include "client/config/fsutil.h"
#include "core/ascii.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "infra/config/toml_text.h"
#include "infra/log/standard_output.h"

namespace morvelin::agent {

namespace {

// Converts a TOML tree by recursion. Table keys are lower-cased at every depth because GetAny
// looks up lower-case names; of two keys differing only in case, the one visited last stays. A
// value with no branch of its own, such as a date, becomes its printed text.
Any fromToml(const toml::node& n) {
  if (auto t = n.as_table()) {
    AnyMap m;
    for (const auto& [k, v] : *t) m[AsciiLower(k.str())] = fromToml(v);
    return Any::Of(std::move(m));
  }
  if (auto a = n.as_array()) {
    AnyList l;
    for (const auto& v : *a) l.push_back(fromToml(v));
    return Any::Of(std::move(l));
  }
  if (auto s = n.as_string()) return Any::Of(s->get());
  if (auto i = n.as_integer()) return Any::Of(static_cast<int64_t>(i->get()));
  if (auto f = n.as_floating_point()) return Any::Of(f->get());
  if (auto b = n.as_boolean()) return Any::Of(b->get());
  std::ostringstream os;
  n.visit([&](auto&& v) { os << v; });
  return Any::Of(os.str());
}

// Accepts text only when all of it is one number: "+15" gives 15, while "15m", an empty text or a
// value past int64_t gives nothing. GetDuration relies on this to tell bare numbers from unit
// forms.
std::optional<int64_t> wholeNumber(std::string_view s) {
  int64_t v = 0;
  // std::from_chars takes a leading minus but no plus, so the plus is dropped first.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

constexpr std::string_view kConfigName = "agent.toml";

}  // namespace

std::string GetDefaultLogFilePath() { return AgentFolder() + "agent.log"; }

Result<std::unique_ptr<Agent>> Agent::New(const std::string& path) {
  // Only the end of the whole path is compared, so "/etc/agent.toml" passes whatever folder it
  // names.
  if (!path.ends_with(kConfigName)) return Fail("agent configuration file name must be '{}'", kConfigName);
  // Its path is the caller's, anywhere: read as the program's own files are
  // (no regular file and past the bound refused), judged on no home.
  auto text = fsutil::ReadOwnFile(path);
  if (!text) return Fail(Wrapf(text.error(), "failed to read agent config file: {}"));
  auto root = infra_config::ParseTomlText(*text, path);
  if (!root) return Fail(Wrapf(root.error(), "failed to read agent config file: {}"));
  // The constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<Agent> a(new Agent());
  Any all = fromToml(*root);
  if (auto m = all.As<AnyMap>()) a->conf_ = *m;
  return a;
}

// The value is returned as a copy made under the shared lock, so callers use it without holding
// the lock. The key may come in any case.
std::optional<Any> Agent::GetAny(const std::string& key) const {
  std::shared_lock lk(mu_);
  auto it = conf_.find(AsciiLower(key));
  if (it == conf_.end()) return std::nullopt;
  return it->second;
}

// A missing or nil setting reads as an empty text, which callers take as "not set". Values of
// other types are formatted, so a number in the file can still be read here.
std::string Agent::GetString(const std::string& key) const {
  auto v = GetAny(key);
  if (!v || v->IsNil()) return "";
  if (auto s = v->As<std::string>()) return *s;
  return gofmt::FormatV(*v);
}

// A bare number counts nanoseconds, whether written as a TOML number or as text: 5000000000 and
// "5000000000" both mean five seconds. Other text, such as "15m", goes to ParseDuration. A missing
// or unreadable value gives zero, which TryGetDuration turns into its default.
Duration Agent::GetDuration(const std::string& key) const {
  auto v = GetAny(key);
  if (!v) return Duration();
  if (auto i = v->As<int64_t>()) return Nanoseconds(*i);
  if (auto f = v->As<double>()) return Nanoseconds(static_cast<int64_t>(*f));
  if (auto s = v->As<std::string>()) {
    if (auto n = wholeNumber(*s)) return Nanoseconds(*n);
    auto d = ParseDuration(*s);
    return d ? *d : Duration();
  }
  return Duration();
}

// Zero stands for missing, unreadable and a real 0 alike. A floating-point value is not rounded
// but gives 0 too.
int64_t Agent::GetInt(const std::string& key) const {
  auto v = GetAny(key);
  if (!v) return 0;
  if (auto i = v->As<int64_t>()) return *i;
  if (auto s = v->As<std::string>()) return wholeNumber(*s).value_or(0);
  return 0;
}

Duration Agent::TryGetDuration(const std::string& key, Duration dflt) const {
  if (!GetAny(key)) return dflt;
  Duration d = GetDuration(key);
  // Zero covers both an unreadable value and an explicit 0, so both take the default. Anything
  // else under a second, negatives included, is raised to one second: a plain 30 means 30 ns and
  // ends up as 1 s.
  if (d == Duration()) return dflt;
  if (d < Seconds(1)) return Seconds(1);
  return d;
}

// The default applies only when the key is missing. A present value that is neither a boolean nor
// one of the listed texts is false: the text "1" is true, the TOML integer 1 is not.
bool Agent::TryGetBool(const std::string& key, bool dflt) const {
  auto v = GetAny(key);
  if (!v) return dflt;
  if (auto b = v->As<bool>()) return *b;
  if (auto s = v->As<std::string>()) {
    for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
      if (*s == t) return true;
  }
  return false;
}

std::string Agent::GetLogFilePath() const {
  std::string p = GetString("log_file_path");
  return p.empty() ? GetDefaultLogFilePath() : p;
}

int64_t Agent::GetLogFileMaxSizeBytes() const {
  int64_t mb = GetInt("log_file_max_size_mb");
  // GetInt gives 0 for a missing setting, so this also supplies the default. The shift turns MiB
  // into bytes: 10 becomes 10485760.
  if (mb < 1) mb = 10;
  return mb << 20;
}

// Reads nothing but the settings map, so it can run before Init. Empty texts are replaced by
// defaults here, which leaves level, format and path filled in for setupLogger.
void Agent::LoadLoggingConfig() {
  loggingConf_.LogFile = GetLogFilePath();
  std::string level = GetString("log_level");
  loggingConf_.LogLevel = ParseLogLevel(level.empty() ? "info" : level);
  std::string format = GetString("log_format");
  loggingConf_.OutputFormat = format.empty() ? "text" : format;
  loggingConf_.MaxSizeBytes = GetLogFileMaxSizeBytes();
}

Result<void> Agent::setupLogger() {
  LoadLoggingConfig();
  // Standard output first; a record it did not take fails the run at its
  // end and never stops the agent.
  std::vector<LogWriter> writers{[](std::string_view r) { log::WriteStandardOutputLine(r); }};
  if (!loggingConf_.LogFile.empty()) {
    auto w = SizeRotatingWriter::Open(loggingConf_.LogFile, loggingConf_.MaxSizeBytes);
    if (!w) return Fail(Wrapf(w.error(), "failed to init rotating log writer for {}: {}", loggingConf_.LogFile));
    logFile_ = std::shared_ptr<SizeRotatingWriter>(std::move(*w));
    // The lambda owns a share of the writer, because the process-wide logger can outlive this
    // agent. After Run closes the file, a late record only gets an error from Write, which is
    // dropped.
    auto file = logFile_;
    writers.push_back([file](std::string_view r) { (void)file->Write(r); });
  }
  // Installed only once the file is open; when opening fails, the previous logger stays and
  // reports that failure.
  SetDefaultAgentLogger(
      std::make_shared<AgentLogger>(loggingConf_.LogLevel, loggingConf_.OutputFormat == "json", std::move(writers)));
  return {};
}

// Takes the list either as a TOML array of tables or as a text holding a JSON array, such as
// [{"source":"a","destination":"b"}]. Entries are gathered in a local list, so a bad one leaves
// rendererConf_.Files as it was.
Result<void> Agent::LoadTemplatesConfig() {
  auto v = GetAny("template");
  if (!v) return Fail("missing 'templates' config");
  Any list = *v;
  if (auto s = v->As<std::string>()) {
    auto parsed = json::ParseAny(*s);
    if (!parsed) return Fail(Wrapf(parsed.error(), "invalid templates JSON in env var: {}"));
    if (!parsed->As<AnyList>())
      return Fail("invalid templates JSON in env var: json: cannot unmarshal {} into Go value of type []interface {{}}",
                  parsed->As<AnyMap>() ? "object" : "value");
    list = *parsed;
  }
  auto items = list.As<AnyList>();
  if (!items) return Fail("unexpected templates format: {}", gofmt::TypeName(list));
  if (items->empty()) return Fail("at least one template must be specified");
  std::vector<RenderFileConfig> files;
  for (const auto& item : *items) {
    auto m = item.As<AnyMap>();
    if (!m) return Fail("invalid template config");
    auto field = [&](const char* k) -> std::optional<Any> {
      // Keys of a JSON list keep their case; match them as the TOML keys.
      for (const auto& [name, value] : *m)
        if (AsciiLower(name) == k) return value;
      return std::nullopt;
    };
    auto src = field("source");
    if (!src || !src->As<std::string>())
      return Fail("invalid template config - missing or invalid source value {}", src ? gofmt::FormatV(*src) : "<nil>");
    auto dst = field("destination");
    if (!dst || !dst->As<std::string>())
      return Fail("invalid template config - missing or invalid destination value {}",
                  dst ? gofmt::FormatV(*dst) : "<nil>");
    files.push_back({*src->As<std::string>(), *dst->As<std::string>()});
  }
  rendererConf_.Files = std::move(files);
  return {};
}

// A non-empty gateway URL selects the proxy store, an empty one the direct store. authConf_ must
// be filled before this call, and secretStore_ is set only on success.
Result<void> Agent::initSecretStore() {
  if (!authConf_.GatewayURL.empty()) {
    auto tokens = NewCurlTokenProviderFromConfig(authConf_);
    if (!tokens) return Fail(Wrapf(tokens.error(), "failed to prepare curl token provider: {}"));
    secretStore_ = std::make_shared<ProxyClient>(authConf_.GatewayURL, std::move(*tokens));
    return {};
  }
  auto client = NewClientFromConfig({}, authConf_);
  if (!client) return Fail(Wrapf(client.error(), "failed to build client from config: {}"));
  secretStore_ = std::make_shared<DirectStore>(std::move(*client));
  return {};
}

Result<void> Agent::Init() {
  rendererConf_.RenderInterval = TryGetDuration("render_interval", kMinute * 15);
  rendererConf_.AllowMissingKeys = TryGetBool("allow_missing_keys_in_template", false);
  authConf_.AccessType = GetString("access_type");
  authConf_.AccessID = GetString("access_id");
  authConf_.AccessKey = GetString("access_key");
  authConf_.K8sAuthConfigName = GetString("k8s_auth_config_name");
  authConf_.GatewayURL = GetString("gateway_url");
  // The templates are checked before the store is built, so a bad list fails without creating a
  // client.
  MORVELIN_TRY_VOID(LoadTemplatesConfig());
  return initSecretStore();
}

Result<void> Agent::Run(const std::function<void()>& started) {
  // A failure that ends the agent is logged and recorded as the last error,
  // and also returned: the daemon then exits with status 1.
  auto failed = [](const std::string& msg, const Error& err) -> Result<void> {
    LogError(msg, "error", err);
    return Fail(Errorf("{}: {}", msg, err.Message()));
  };
  try {
    // The run lock comes first: a refused second start must not touch the
    // running agent's record, so its refusal is only logged.
    auto release = TryLockAgentRun();
    if (!release) {
      // setupLogger has not run yet, so this record goes to whatever logger is the default at this
      // point.
      LogErrorRecord("failed to lock agent run", {{"error", release.error().Message()}});
      return Fail(Errorf("failed to lock agent run: {}", release.error().Message()));
    }
    // Runs its function when the scope is left, by return or by exception. Locals end in reverse
    // order: rendering stops, the renderer goes, then the store, the "stopped" record, the stop
    // watch, the log file and last the run lock.
    struct onExit {
      std::function<void()> fn;
      ~onExit() {
        if (fn) fn();
      }
    } releaseLock{*release};
    ClearLastError();
    if (auto r = setupLogger(); !r) return failed("failed to setup logger", r.error());
    onExit closeLog{[this] {
      if (logFile_) (void)logFile_->Close();
    }};
    // Watched from here on: the templates may take long to read and parse,
    // and a stop asked for meanwhile ends the agent once they are.
    StopWatch stopWatch;
    if (!stopWatch.Refused().empty()) return failed("failed to watch for a stop request", Error(stopWatch.Refused()));
    // The returned value is computed before the guards run, so the failure is logged while the
    // file is still open.
    if (auto r = Init(); !r) return failed("failed to init agent", r.error());
    LogInfo("Morvelin agent started");
    onExit stopped{[] { LogInfo("Morvelin agent stopped"); }};
    // The store ends after the renderer and while the log is open: its end
    // waits for the calls in flight and logs the ones it leaves.
    onExit endStore{[this] { secretStore_.reset(); }};
    // A stop ends the parse too: the agent then ends as stopped, not failed.
    auto renderer = Renderer::New(rendererConf_, secretStore_, LogError, stopWatch.Token());
    if (!renderer && !stopWatch.Seen()) return failed("failed to init renderer", renderer.error());
    // Checked even when the renderer was built: a stop seen by now ends the run before any
    // periodic render, and `started` is not called.
    if (stopWatch.Seen()) {
      LogInfo("Received OS signal, shutting down...");
      return {};
    }
    LogInfo("Start template rendering...");
    auto stop = (*renderer)->StartPeriodicRender(rendererConf_.RenderInterval);
    if (!stop) return failed("failed to start periodic template rendering", stop.error());
    // Declared after the renderer, so the periodic render is stopped before the renderer it uses
    // is destroyed.
    onExit stopRender{*stop};
    // Calling an empty std::function throws, hence the test.
    if (started) started();
    stopWatch.Wait();
    LogInfo("Received OS signal, shutting down...");
  } catch (const std::exception& e) {
    return failed("panic", Errorf("{}", e.what()));
  } catch (...) {
    return failed("panic", Errorf("unknown fault"));
  }
  return {};
}

}  // namespace morvelin::agent
