#include "targets/vault_venafi.h"

#include <algorithm>
#include <cctype>

#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"
#include "infra/utils/utils.h"
#include "infra/utils/vault_namespaces.h"
#include "platform/common.h"
#include "remote/vault/vault.h"
#include "targets/service_checks.h"

namespace morvelin::targets {

Result<std::shared_ptr<vault::Client>> NewVaultClient(const std::string& url, const std::string& token,
                                                      const std::string&) {
  return vault::GetClient(token, url, "");
}

Result<void> CheckConnectivityWithNamespace(vault::Client& client, const std::string& namespaces) {
  MORVELIN_TRY(ns, vault::NormalizeVaultNamespaces(namespaces));
  std::vector<std::string> list = ns.list;
  if (ns.wildcard) {
    const std::string own = vault::GetTokenNamespacePath(client);
    MORVELIN_TRY(all, vault::ListNamespaces(client, own.empty() ? std::vector<std::string>{} : std::vector{own}));
    list = std::move(all);
  }
  if (list.empty()) list.emplace_back();
  for (const auto& name : list) {
    client.SetNamespace(name);
    if (auto r = client.LookupSelf(); !r)
      return Fail(Wrapf(r.error(), "hashi-vault authentication error for namespace {}: {}", name));
  }
  return {};
}

Result<void> CheckConnectivity(vault::Client& client, const std::string&, const std::string&,
                               const std::string& namespaces) {
  if (namespaces.empty()) {
    if (auto r = client.LookupSelf(); !r) return Fail(Wrapf(r.error(), "hashi-vault authentication error: {}"));
    return {};
  }
  return CheckConnectivityWithNamespace(client, namespaces);
}

Result<void> VaultValidateTarget(const std::string& url, const std::string& token, const std::string& namespaces) {
  if (url.empty()) return Fail("missing URL");
  if (token.empty()) return Fail("missing root token");
  auto client = NewVaultClient(url, token, namespaces);
  if (!client) return Fail(Wrapf(client.error(), "failed to initialize hashi-vault client: {}"));
  return CheckConnectivity(**client, url, token, namespaces);
}

namespace {

constexpr const char* kSkipTlsVar = "VENAFI_TPP_SKIP_TLS_VERIFICATION";
constexpr const char* kCloudURL = "https://api.venafi.cloud";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

Result<void> authenticate(const VenafiConnector& c) {
  http_ex::HttpRequest req;
  if (c.TPP) {
    req.url = c.BaseURL + "/vedauth/authorize/verify";
    req.headers = {{"Authorization", "Bearer " + c.Credential}};
  } else {
    req.url = c.BaseURL + "/v1/useraccounts";
    req.headers = {{"tppl-api-key", c.Credential}};
  }
  req.headers.emplace_back("Accept", "application/json");
  MORVELIN_TRY(resp, c.Http->Do(http_ex::CancelContext::Background(), req));
  if (resp.status == 401 || resp.status == 403) return Fail("failed to authenticate: {}", resp.statusLine);
  if (resp.status < 200 || resp.status > 299) return Fail("unexpected status code on authentication: {}", resp.statusLine);
  return {};
}

}  // namespace

Result<VenafiConnector> VenafiClient(types::VenafiTargetDetails& d) {
  MORVELIN_TRY_VOID(VenafiValidateParams(&d));
  http_ex::ClientOptions o;
  o.proxyFromEnvironment = true;
  o.connectTimeout = Seconds(30);
  o.keepAlive = Seconds(30);
  o.maxIdleHandles = 100;
  o.idleConnTimeout = Seconds(90);
  o.tlsHandshakeTimeout = Seconds(10);
  o.expectContinueTimeout = Seconds(1);
  o.timeout = Seconds(30);
  o.tls = http_ex::GetHttpTransportTlsConf();
  VenafiConnector c;
  c.Zone = d.VenafiZone;
  c.Credential = d.VenafiApiKey;
  c.BaseURL = kCloudURL;
  if (d.VenafiUseTPP) {
    c.TPP = true;
    c.Credential = d.VenafiAccessToken;
    c.ClientID = d.VenafiTPPClientID;
    if (lower(platform::Getenv(kSkipTlsVar)) == "true") {
      utils::PrintfWithTimestamp("gateway-" + utils::GetUUID(),
                          "{} environment variable found! Skipping TLS verification for Venafi with TPP\n", kSkipTlsVar);
      o.tls.insecureSkipVerify = true;
    }
  }
  if (!d.VenafiBaseURL.empty()) c.BaseURL = d.VenafiBaseURL;
  while (c.BaseURL.ends_with('/')) c.BaseURL.pop_back();
  c.Http = std::make_shared<http_ex::HttpClient>(o);
  if (auto ok = authenticate(c); !ok) return Fail(Wrapf(ok.error(), "failed to get VenafiApi client: {}"));
  return c;
}

}  // namespace morvelin::targets
