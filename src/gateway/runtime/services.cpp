#include "gateway/runtime/services.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "core/urlx.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/config_access.h"
#include "gateway/relay/identity_headers.h"
#include "gateway/runtime/external_log.h"
#include "infra/cache_frontend/cache.h"
#include "infra/fsutil/fsutil.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"
#include "infra/log/log.h"
#include "infra/utils/utils.h"

namespace morvelin::gateway {

namespace {

struct Services {
  std::shared_mutex duzMu, authMu, kfmMu, otherMu;
  std::shared_ptr<duz::API> duz;
  std::shared_ptr<auth::API> auth;
  std::shared_ptr<voduv::API> voduv;
  std::shared_ptr<bis::API> bis;
  std::shared_ptr<vqx::API> vqx;
  std::map<std::string, std::string> kfm;
  std::mutex hooksMu;
  CliSettingsHooks hooks;
  // Built on first use and then kept.
  std::mutex statusMu;
  std::shared_ptr<http_ex::HttpClient> status;
};

Services& S() {
  static Services s;
  return s;
}

CliSettingsHooks hooks() {
  std::lock_guard lock(S().hooksMu);
  return S().hooks;
}

std::shared_ptr<http_ex::HttpClient> getStartupStatusClient() {
  std::lock_guard lock(S().statusMu);
  if (!S().status) {
    http_ex::ClientOptions o;
    o.connectTimeout = Seconds(10);
    o.keepAlive = Seconds(30);
    o.tlsHandshakeTimeout = Seconds(5);
    o.responseHeaderTimeout = Seconds(10);
    o.expectContinueTimeout = Seconds(1);
    o.proxyFromEnvironment = true;
    // The account service may sit behind the customer's own CA.
    o.tls = http_ex::GetHttpTransportTlsConf();
    o.timeout = Seconds(10);
    S().status = std::make_shared<http_ex::HttpClient>(o);
  }
  return S().status;
}

// The identity headers every service client of the gateway sends.
urlx::Values identityHeaders() {
  urlx::Values h;
  h[urlx::CanonicalHeaderKey(kClusterIdentityHeader)] = {ClusterIdentityHeaderValue(GetClusterId())};
  h[urlx::CanonicalHeaderKey(kGatewayUrlHeader)] = {get("cluster_url")};
  return h;
}

std::string settingsPath() {
  auto h = hooks();
  if (h.settingsPath) return h.settingsPath();
  auto home = fsutil::CurrentUserHome();
  return home ? *home + "/.morvelin/settings" : "";
}

// Replaces the line of `key` (or adds one) in TOML text.
void setTomlString(std::vector<std::string>& lines, const std::string& key, const std::string& value) {
  const std::string line = key + " = \"" + value + "\"";
  for (auto& l : lines) {
    std::string t = utils::TrimSpace(l);
    if (t.starts_with(key) && utils::TrimSpace(t.substr(key.size())).starts_with("=")) {
      l = line;
      return;
    }
  }
  lines.push_back(line);
}

}  // namespace

std::string GetMorvelinUrl() {
  std::shared_lock lock(S().duzMu);
  if (const char* env = std::getenv("MORVELIN_URL"); env != nullptr && *env != '\0' &&
                                                      !utils::IsDefaultMorvelinUrl(env)) {
    std::string url = env;
    if (!url.starts_with("http")) url = "https://" + url;
    return url;
  }
  if (std::string url = get("morvelin_url"); !url.empty()) return url;
  std::string protocol = get("morvelin_server_protocol");
  std::string host = get("morvelin_server_dns");
  if (host.empty()) return "";
  return protocol + "://" + host;
}

void writeGatewaySettingsFile(const std::string& url) {
  auto sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return;
  const std::string scheme = url.substr(0, sep);
  std::string host = url.substr(sep + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  const std::string path = settingsPath();
  if (path.empty()) return;
  std::string text;
  auto old = fsutil::ReadOwnFile(path);
  // A file that is there but cannot be read as the settings (no regular
  // file, past the bound, unreadable) is left as it stands.
  if (!old && fsutil::StatErrno(path) != ENOENT) return;
  if (old) {
    std::vector<std::string> lines;
    std::istringstream in(*old);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    setTomlString(lines, "dns", host);
    setTomlString(lines, "protocol", scheme);
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    if (!old->empty() && old->back() == '\n') text += "\n";
  } else {
    text = "dns = \"" + host + "\"\nprotocol = \"" + scheme + "\"";
  }
  if (auto slash = path.rfind('/'); slash != std::string::npos) (void)fsutil::MkdirAll(path.substr(0, slash));
  (void)fsutil::WriteRegularFile(path, text, 0644);
}

void initAPIs() {
  const std::string url = GetMorvelinUrl();
  if (url.empty()) {
    SendExternalErrorLog("Failed to get DUZ url");
    return;
  }
  writeGatewaySettingsFile(url);
  const urlx::Values headers = identityHeaders();
  auto duzApi = duz::NewAPI(url, {duz::WithCustomHeaders(headers), duz::WithSaasHealthCheck([] {
                                    return cache::HasDUZConnectivity();
                                  })});
  UpdateDuzApi(duzApi);
  auto status = duzApi->StatusWithClient(getStartupStatusClient());
  if (!status || !*status) {
    log::Errorf("{} failed to get DUZ status", status ? std::string("no reply") : status.error().Message());
    return;
  }
  const duz::DUZStatusReplyObj& st = **status;
  UpdateKfmHostsDnsMap(st.KFMDNSMap);
  UpdateAuthApi(auth::NewAPI(st.AuthDNS, {auth::WithCertAuthDns(st.CertAuthDNS), auth::WithCustomHeaders(headers)}));
  {
    std::unique_lock lock(S().otherMu);
    S().bis = bis::NewAPI(st.BisDNS);
    S().voduv = voduv::NewAPI(st.VoduvDNS, {voduv::WithCustomHeaders(headers)});
    if (!st.VqxDNS.empty()) S().vqx = vqx::NewAPI(st.VqxDNS, {vqx::WithCustomHeaders(headers)});
  }
  auto h = hooks();
  if (h.setDuzUrl) h.setDuzUrl(url);
  if (h.setAuthDns) h.setAuthDns(st.AuthDNS);
  if (h.setVoduvDns) h.setVoduvDns(st.VoduvDNS);
}

std::shared_ptr<auth::API> AuthApi() {
  std::shared_lock lock(S().authMu);
  return S().auth;
}
void UpdateAuthApi(std::shared_ptr<auth::API> api) {
  std::unique_lock lock(S().authMu);
  S().auth = std::move(api);
}
std::shared_ptr<duz::API> DuzApi() {
  std::shared_lock lock(S().duzMu);
  return S().duz;
}
void UpdateDuzApi(std::shared_ptr<duz::API> api) {
  std::unique_lock lock(S().duzMu);
  S().duz = std::move(api);
}
std::shared_ptr<voduv::API> VoduvApi() {
  std::shared_lock lock(S().otherMu);
  return S().voduv;
}
void UpdateVoduvApi(std::shared_ptr<voduv::API> api) {
  std::unique_lock lock(S().otherMu);
  S().voduv = std::move(api);
}
std::shared_ptr<bis::API> BisApi() {
  std::shared_lock lock(S().otherMu);
  return S().bis;
}
std::shared_ptr<vqx::API> VqxApi() {
  std::shared_lock lock(S().otherMu);
  return S().vqx;
}
std::map<std::string, std::string> KfmHostsDnsMap() {
  std::shared_lock lock(S().kfmMu);
  return S().kfm;
}
void UpdateKfmHostsDnsMap(std::map<std::string, std::string> hosts) {
  std::unique_lock lock(S().kfmMu);
  S().kfm = std::move(hosts);
}

bool ValidateAuthAPI() {
  if (!AuthApi()) initAPIs();
  return AuthApi() != nullptr;
}

void SetCliSettingsHooks(CliSettingsHooks h) {
  std::lock_guard lock(S().hooksMu);
  S().hooks = std::move(h);
}

void ResetServicesForTesting() {
  UpdateAuthApi(nullptr);
  UpdateDuzApi(nullptr);
  UpdateKfmHostsDnsMap({});
  {
    std::lock_guard lock(S().statusMu);
    S().status.reset();
  }
  std::unique_lock lock(S().otherMu);
  S().voduv.reset();
  S().bis.reset();
  S().vqx.reset();
}

}  // namespace morvelin::gateway
