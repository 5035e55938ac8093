/*
 * Picks the profile whose trusted certificate file applies to the run, hands the file to the HTTP
 * layer, refreshes the clients and warns if no roots came of it. ApplyStartupProfileTLS does this
 * for a given argument list, and EnsureStartupProfileTLS repeats it only when the stored process
 * arguments differ from those last applied. The actions on the HTTP layer go through replaceable
 * hooks.
 */
#include "client/config/startup_tls.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include <fmt/format.h>

#include "client/config/downloads.h"
#include "client/config/profile.h"
#include "client/config/settings.h"
#include "core/strconv.h"
#include "infra/http_ex/retry.h"
#include "infra/morvelin_api/common/clients.h"

namespace morvelin::config {

TlsTrustHooks DefaultTlsTrustHooks() {
  TlsTrustHooks h;
  h.setTrustedFile = [](const std::string& path) { http_ex::SetTrustedTLSCertificateFile(path); };
  h.refreshClients = [] {
    common::RefreshDefaultHTTPClientsTLS();
    refreshGwClientTLS();
  };
  h.usable = [] { return !http_ex::GetHttpTransportTlsConf().rootsPem.empty(); };
  return h;
}

namespace {

// Guards both the hooks and the warning stream.
std::mutex g_hooksMu;
TlsTrustHooks g_hooks = DefaultTlsTrustHooks();
std::ostream* g_warnOut = &std::cerr;

std::mutex g_warnMu;
std::string g_lastWarned;

std::shared_mutex g_argsMu;
std::vector<std::string> g_args;

// The arguments whose profile trust was last applied.
std::mutex g_appliedMu;
// Empty until the first application, which keeps "never applied" distinct from "applied with no
// arguments".
std::optional<std::vector<std::string>> g_appliedArgs;

// Returns a copy so that hooks run without the lock held and may themselves replace the hooks.
TlsTrustHooks Hooks() {
  std::lock_guard lock(g_hooksMu);
  return g_hooks;
}

bool HasArg(const std::vector<std::string>& args, std::string_view a) {
  for (const auto& x : args) {
    if (x == a) return true;
  }
  return false;
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

void SetTlsTrustHooks(TlsTrustHooks hooks) {
  std::lock_guard lock(g_hooksMu);
  g_hooks = std::move(hooks);
}

void SetTlsWarningStream(std::ostream* out) {
  std::lock_guard lock(g_hooksMu);
  g_warnOut = out != nullptr ? out : &std::cerr;
}

// The first match wins: "--profile dev --token t-1" gives "dev". A bare "--profile" at the end has
// no value and is passed over.
std::string peekProfileName(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--profile" || a == "--token") && i + 1 < args.size()) return args[i + 1];
    if (a.starts_with("--profile=")) return a.substr(10);
    if (a.starts_with("--token=")) return a.substr(8);
  }
  return "";
}

bool isTokenOrTmpProfileName(const std::string& name) {
  return name.starts_with("t-") || name.starts_with("u-") || name.starts_with("w-") ||
         name.starts_with("curl_");
}

// An empty result means no profile trust is applied. Token and temporary names give that too,
// rather than falling back to the default profile.
std::string profileNameForStartupTLS(const std::vector<std::string>& args) {
  if (HasArg(args, "--no-creds-cleanup")) return "";
  std::string name = peekProfileName(args);
  if (isTokenOrTmpProfileName(name)) return "";
  if (!name.empty()) return name;
  return ResolveDefaultProfileName();
}

void ApplyStartupProfileTLS(const std::vector<std::string>& args) {
  {
    std::lock_guard lock(g_appliedMu);
    // Recorded before the early returns, so a run without a usable profile is not tried again for
    // the same arguments.
    g_appliedArgs = args;
  }
  if (SkipLocalCliHomeIO()) return;
  std::string name = profileNameForStartupTLS(args);
  if (name.empty()) return;
  auto p = GetClientProfile(name, "", false);
  if (!p) return;
  ApplyTrustedTLSCertificateFile(p->TrustedTLSCertificate);
}

void EnsureStartupProfileTLS() {
  std::vector<std::string> args = GetProcessArgs();
  {
    std::lock_guard lock(g_appliedMu);
    if (g_appliedArgs == args) return;
  }
  ApplyStartupProfileTLS(args);
}

void ApplyTrustedTLSCertificateFile(const std::string& path) {
  TlsTrustHooks h = Hooks();
  // The file must be set before the refresh, or the clients would be rebuilt with the earlier
  // trust.
  if (h.setTrustedFile) h.setTrustedFile(path);
  if (h.refreshClients) h.refreshClients();
  warnIfTrustedTLSCertificateUnusable(path);
}

void warnIfTrustedTLSCertificateUnusable(const std::string& path) {
  if (path.empty()) {
    std::lock_guard lock(g_warnMu);
    // Forgetting the last path lets the same file be warned about again if it is chosen later.
    g_lastWarned.clear();
    return;
  }
  // Trust given through the environment takes precedence over the profile's
  // file, so the file is not judged then.
  if (EnvSet("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA") || EnvSet("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE"))
    return;
  TlsTrustHooks h = Hooks();
  if (!h.usable || h.usable()) return;
  std::lock_guard lock(g_warnMu);
  // Only repeats in a row are silenced: a, a, b, a warns three times.
  if (path == g_lastWarned) return;
  g_lastWarned = path;
  std::ostream* out;
  {
    // Taken while g_warnMu is held; code holding g_hooksMu must therefore not wait for g_warnMu.
    std::lock_guard hl(g_hooksMu);
    out = g_warnOut;
  }
  *out << fmt::format("warning: trusted TLS certificate file {} could not be loaded; using system roots\n",
                      strconv::Quote(path));
  out->flush();
}

std::string effectiveCurlGatewayURL(const std::vector<std::string>& args) {
  // The variable wins even with --no-creds-cleanup, and is used as written, without "/api/v1"
  // being added.
  if (const char* env = std::getenv("MORVELIN_GATEWAY_URL"); env != nullptr && *env != '\0') return env;
  if (HasArg(args, "--no-creds-cleanup")) return "";
  return EffectiveCurlGatewayURLFromSettings();
}

void SetProcessArgs(std::vector<std::string> args) {
  std::unique_lock lock(g_argsMu);
  g_args = std::move(args);
}

std::vector<std::string> GetProcessArgs() {
  std::shared_lock lock(g_argsMu);
  return g_args;
}

std::string GetMorvelinGatewayUrlEnv() { return effectiveCurlGatewayURL(GetProcessArgs()); }

}  // namespace morvelin::config
