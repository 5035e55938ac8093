#include "client/config/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include <fmt/format.h>

#include "client/config/env.h"
#include "client/config/file_lock.h"
#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "client/config/toml_file.h"
#include "client/config/tomlread.h"
#include "client/config/weburl.h"
#include "infra/config/toml_text.h"
#include "infra/routines/routines.h"

namespace morvelin::config {

namespace {

constexpr std::string_view kRelayPath = "/api/v1";

std::string Trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The settings as plain values; nullopt when missing or unreadable.
std::optional<TomlDoc> ReadSettingsDoc() {
  std::string path = GetFilePath("settings");
  RemoveStaleTemporariesOnRead(path);
  if (!RegularFileExists(path)) return std::nullopt;
  auto doc = ReadTomlFile(path);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::string TextOf(const TomlDoc& d, const std::string& key) {
  auto it = d.top.find(key);
  return it == d.top.end() ? "" : it->second.text;
}

bool BoolOf(const TomlDoc& d, const std::string& key) {
  auto it = d.top.find(key);
  if (it == d.top.end()) return false;
  const TomlScalar& s = it->second;
  switch (s.kind) {
    case TomlScalar::Kind::Bool:
      return s.boolean;
    case TomlScalar::Kind::Integer:
      return s.integer != 0;
    case TomlScalar::Kind::String:
      return ParseStrictBool(s.text).value_or(false);
    default:
      return false;
  }
}

// Sets keys of the settings file, keeping every other key as it is. The
// read, the edit and the write hold the file's lock, so that another run's
// update in the meantime is not written over.
Result<void> UpdateSettings(const std::function<void(toml::table&)>& edit) {
  std::string path = GetFilePath("settings");
  std::string dir = path.substr(0, path.find_last_of('/') + 1);
  if (auto r = MkdirAll(dir); !r) return Fail(Wrapf(r.error(), "failed to create settings directory: {}"));
  auto lock = LockForUpdate(path);
  if (!lock) return Fail(Wrapf(lock.error(), "failed to update settings file: {}"));
  toml::table doc;
  uint32_t mode = 0644;
  if (struct stat st{}; stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    auto text = ReadOwnFile(path);
    if (!text) return Fail(Wrapf(text.error(), "failed to read settings file: {}"));
    auto parsed = infra_config::ParseTomlText(*text, path);
    if (!parsed) return Fail(Wrapf(parsed.error(), "failed to read settings file: {}"));
    doc = std::move(*parsed);
  }
  edit(doc);
  std::ostringstream out;
  out << doc << "\n";
  if (auto r = WriteRegularFile(path, out.str(), mode); !r) {
    return Fail(Wrapf(r.error(), "failed to write settings file: {}"));
  }
  return {};
}

// Replaces a key whatever case it was written in.
void SetKey(toml::table& t, const std::string& key, auto value) {
  std::vector<std::string> stale;
  for (const auto& [k, v] : t) {
    if (AsciiLower(k.str()) == key && k.str() != key) stale.emplace_back(k.str());
  }
  for (const auto& k : stale) t.erase(k);
  t.insert_or_assign(key, value);
}

std::shared_mutex g_duzMu;
std::string g_duzUrl;
std::shared_mutex g_authMu;
std::string g_authDns;
std::string g_certAuthDns;
std::shared_mutex g_voduvMu;
std::string g_voduvDns;
std::shared_mutex g_optMu;
bool g_optimiseDnsDisable = false;

// With `reuseRecent`, a status this process has already read from the same
// address (the version check's, say) serves instead of a new request.
Result<void> setAuthDnsFromStatus(Duration limit, bool reuseRecent = false) {
  // The authentication addresses come from the account service's status;
  // a build without an account-service client leaves them as they are.
  if (!HasStatusFetcher()) return {};
  std::optional<DuzStatus> recent = reuseRecent ? RecentMorvelinStatus(GetDuzUrl()) : std::nullopt;
  auto st = recent ? Result<DuzStatus>(std::move(*recent)) : GetMorvelinStatus(GetDuzUrl(), limit);
  if (!st) return Fail(Wrapf(st.error(), "an error occurred when calling the DUZ server. error: {}"));
  std::unique_lock lock(g_authMu);
  g_authDns = st->AuthDNS;
  g_certAuthDns = st->CertAuthDNS;
  return {};
}

void resolveForReader();

}  // namespace

// A folder or another entry that cannot be read as settings counts, so
// that reading it fails, rather than passing for a first run with the
// built-in addresses.
bool settingsFileExists() {
  auto dir = MorvelinDir();
  if (!dir) return false;
  int err = StatErrno(*dir + "settings");
  return err != ENOENT && err != ENOTDIR;
}

bool SkipLocalCliHomeIO() { return IsCliNonInteractive() && !settingsFileExists(); }

std::string GetDefaultProfileFromSettings() {
  auto doc = ReadSettingsDoc();
  return doc ? Trim(TextOf(*doc, "default_profile")) : "";
}

std::string ResolveDefaultProfileName() {
  if (std::string env = Trim(Env("MORVELIN_DEFAULT_PROFILE")); !env.empty()) return env;
  if (std::string s = GetDefaultProfileFromSettings(); !s.empty()) return s;
  return "default";
}

Result<void> SetDefaultProfileInSettings(const std::string& name) {
  std::string n = Trim(name);
  if (n.empty()) return Fail("profile name cannot be empty");
  return UpdateSettings([&](toml::table& t) { SetKey(t, "default_profile", n); });
}

std::pair<bool, std::string> GetGatewayRoutingFromSettings() {
  auto doc = ReadSettingsDoc();
  if (!doc) return {false, ""};
  return {BoolOf(*doc, "force_gateway_routing"), Trim(TextOf(*doc, "gateway_url"))};
}

Result<void> UpdateGatewayRoutingInSettings(std::optional<bool> force,
                                            std::optional<std::string> gatewayURL) {
  if (!force && !gatewayURL) return {};
  return UpdateSettings([&](toml::table& t) {
    if (force) SetKey(t, "force_gateway_routing", *force);
    if (gatewayURL) SetKey(t, "gateway_url", Trim(*gatewayURL));
  });
}

std::string EffectiveCurlGatewayURLFromSettings() {
  if (SkipLocalCliHomeIO()) return "";
  auto [force, url] = GetGatewayRoutingFromSettings();
  if (!force) return "";
  return CurlProxyURLFromGatewayURL(url);
}

namespace {

bool PathHasRelay(std::string_view p) {
  return p == kRelayPath || p.starts_with(std::string(kRelayPath) + "/");
}

void TrimTrailingSlashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}

}  // namespace

bool hasAPIVersion1Path(const std::string& address) {
  // A full URL is judged by its path; anything else (no scheme, or not a URL
  // at all) by its text.
  if (auto u = ParseWebURL(address); u && !u->Scheme.empty() && !u->Host.empty()) {
    return PathHasRelay(u->EscapedPath());
  }
  return address.ends_with(kRelayPath) || address.find(std::string(kRelayPath) + "/") != std::string::npos;
}

std::string CurlProxyURLFromGatewayURL(const std::string& gatewayURL) {
  std::string addr = Trim(gatewayURL);
  if (addr.empty()) return "";
  if (auto u = ParseWebURL(addr); u && !u->Scheme.empty() && !u->Host.empty()) {
    std::string path = u->EscapedPath();
    if (PathHasRelay(path)) {
      TrimTrailingSlashes(path);
    } else {
      TrimTrailingSlashes(path);
      path += kRelayPath;
    }
    // `path` is in escaped form: keep it as written rather than escaping
    // its "%" signs a second time.
    auto reparsed = ParseWebURL("x://h" + path);
    if (reparsed) {
      u->Path = reparsed->Path;
      u->RawPath = reparsed->RawPath;
    } else {
      u->SetPath(path);
    }
    return u->String();
  }
  TrimTrailingSlashes(addr);
  if (hasAPIVersion1Path(addr)) return addr;
  return addr + std::string(kRelayPath);
}

std::string FirstSettingsContent(const std::string& address) {
  return fmt::format("dns=\"{}\"\nprotocol=\"https\"", address);
}

void SetDuzUrl(std::string url) {
  std::unique_lock lock(g_duzMu);
  g_duzUrl = std::move(url);
}
std::string GetDuzUrl() {
  std::shared_lock lock(g_duzMu);
  return g_duzUrl;
}
void SetAuthDns(std::string address) {
  std::unique_lock lock(g_authMu);
  g_authDns = std::move(address);
}
std::string GetAuthDns() {
  resolveForReader();
  std::shared_lock lock(g_authMu);
  return g_authDns;
}
void SetVoduvDns(std::string address) {
  std::unique_lock lock(g_voduvMu);
  g_voduvDns = std::move(address);
}
std::string GetVoduvDns() {
  std::shared_lock lock(g_voduvMu);
  return g_voduvDns;
}
void SetCertAuthDns(std::string address) {
  std::unique_lock lock(g_authMu);
  g_certAuthDns = std::move(address);
}
std::string GetCertAuthDns() {
  resolveForReader();
  std::shared_lock lock(g_authMu);
  return g_certAuthDns;
}
void setOptimiseDnsDisable(bool v) {
  std::unique_lock lock(g_optMu);
  g_optimiseDnsDisable = v;
}
bool GetOptimiseDnsDisable() {
  std::shared_lock lock(g_optMu);
  return g_optimiseDnsDisable;
}

std::optional<std::string> resolveMorvelinURLEnv() {
  std::string v = Env("MORVELIN_URL");
  if (v.empty()) return std::nullopt;
  if (v.size() > 3 && v.starts_with("http")) return v;
  return "https://" + v;
}

namespace {

// The account-service URL and the optimise-DNS switch, from MORVELIN_URL or
// the settings file with the MORVELIN_CLI_* overrides. True when the status
// look-up behind the authentication addresses should follow.
Result<bool> resolveDuzUrl() {
  if (SkipLocalCliHomeIO()) {
    if (auto url = resolveMorvelinURLEnv()) {
      SetDuzUrl(*url);
      return true;
    }
    return false;
  }
  std::string path = GetPath("settings");
  RemoveStaleTemporariesOnRead(path);
  Result<TomlDoc> doc = ReadTomlFile(path);
  if (!doc) {
    return Fail(
        Error::WithPayload(fmt::format("Unable to read settings file. Error: {}", doc.error().Message()),
                           SettingsUnreadable{}, doc.error()));
  }
  auto value = [&](const char* key, const char* env) {
    if (std::string e = Env(env); !e.empty()) return e;
    return TextOf(*doc, key);
  };
  if (std::string e = Env("MORVELIN_CLI_OPTIMISE_DNS_DISABLE"); !e.empty()) {
    setOptimiseDnsDisable(ParseStrictBool(e).value_or(false));
  } else {
    setOptimiseDnsDisable(BoolOf(*doc, "optimise_dns_disable"));
  }
  if (auto url = resolveMorvelinURLEnv()) {
    SetDuzUrl(*url);
  } else {
    std::string dns = value("dns", "MORVELIN_CLI_DNS");
    if (dns.empty()) return Fail("server DNS address could not be found in {}", path);
    std::string protocol = value("protocol", "MORVELIN_CLI_PROTOCOL");
    if (protocol.empty()) protocol = "https";
    std::string port = value("port", "MORVELIN_CLI_PORT");
    SetDuzUrl(port.empty() ? protocol + "://" + dns : protocol + "://" + dns + ":" + port);
  }
  return true;
}

// The status look-up start-up left for later: armed by InitDuzDnsDeferred,
// run at most once by ResolveServiceAddresses.
struct DeferredStatus {
  std::mutex mu;
  StatusFailurePolicy onFailure;
  bool armed = false;
  std::optional<Result<void>> outcome;
};
DeferredStatus& deferredStatus() {
  static DeferredStatus d;
  return d;
}
// Set while this thread runs the look-up, so that an address read on the
// way does not wait for itself.
thread_local bool t_resolving = false;

// Address readers outside the runner: a failure the policy does not let
// through ends the run as it would have ended at start-up.
void resolveForReader() {
  if (t_resolving) return;
  if (auto r = ResolveServiceAddresses(); !r) {
    std::cout.flush();
    std::cerr << r.error().Message() << "\n";
    std::cerr.flush();
    routines::ExitProcess(1);
  }
}

}  // namespace

Result<void> InitDuzDns(Duration statusLimit) {
  MORVELIN_TRY(lookUp, resolveDuzUrl());
  if (!lookUp) return {};
  return setAuthDnsFromStatus(statusLimit);
}

Result<void> InitDuzDnsDeferred(StatusFailurePolicy onFailure) {
  MORVELIN_TRY(lookUp, resolveDuzUrl());
  auto& d = deferredStatus();
  std::lock_guard lock(d.mu);
  d.armed = lookUp;
  d.onFailure = std::move(onFailure);
  d.outcome.reset();
  return {};
}

Result<void> ResolveServiceAddresses() {
  auto& d = deferredStatus();
  std::lock_guard lock(d.mu);
  if (!d.armed) return {};
  if (!d.outcome) {
    t_resolving = true;
    Result<void> r = setAuthDnsFromStatus(Duration(), true);
    t_resolving = false;
    if (!r && d.onFailure) r = d.onFailure(r.error());
    d.outcome = std::move(r);
  }
  return *d.outcome;
}

Result<std::string> GetAuthDnsWithInitForSamlOrOidcAccess() {
  if (std::string a = GetAuthDns(); !a.empty()) return a;
  MORVELIN_TRY_VOID(InitDuzDns());
  return GetAuthDns();
}

Result<std::string> getCertAuthDnsWithInitForCertAccess() {
  if (std::string a = GetCertAuthDns(); !a.empty()) return a;
  MORVELIN_TRY_VOID(InitDuzDns());
  return GetCertAuthDns();
}

std::string GetPublicGatewayUrl() {
  std::string duz = GetDuzUrl();
  if (duz == "http://127.0.0.1:8772" || duz == "http://localhost:8772") return "http://127.0.0.1:8080";
  if (auto pos = duz.find("vault"); pos != std::string::npos) duz.replace(pos, 5, "auth-relay");
  return duz;
}

}  // namespace morvelin::config
