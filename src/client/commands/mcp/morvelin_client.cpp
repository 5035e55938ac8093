#include "client/commands/mcp/morvelin_client.h"

#include <cstdlib>
#include <mutex>

#include "cli/parsers.h"
#include "core/gofmt.h"
#include "core/urlx.h"

namespace morvelin::commands::mcptools {
namespace {

std::mutex g_sharedMu;
std::shared_ptr<MorvelinClient> g_shared;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The TLS settings of the gateway's client: the roots of
// MORVELIN_GW_CERTIFICATE (base64 of PEM or PEM; the only trusted roots,
// and text without a certificate trusts nothing, so the connections fail
// later) and the name of MORVELIN_GW_CERTIFICATE_HOST that the certificate
// must carry in place of the URL's host.
http_ex::TlsConfig GatewayTls(const std::string& certificate, const std::string& host) {
  http_ex::TlsConfig tls;
  if (!certificate.empty()) {
    auto decoded = urlx::Base64StdDecode(certificate);
    tls.rootsPem = decoded ? *decoded : certificate;
    tls.systemRoots = false;
  }
  tls.serverName = host;
  return tls;
}

}  // namespace

std::shared_ptr<MorvelinClient> SharedMorvelinClient() {
  std::lock_guard lock(g_sharedMu);
  return g_shared;
}

Result<HostAndScheme> GetHostname(const std::string& url) {
  MORVELIN_TRY(u, cli::URL::Parse(url));
  return HostAndScheme{u.Hostname(), u.Scheme};
}

Result<void> sendReq(const std::string& url, http_ex::HttpClient* client) {
  std::unique_ptr<http_ex::HttpClient> own;
  if (client == nullptr) {
    own = std::make_unique<http_ex::HttpClient>();
    client = own.get();
  }
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = url + "/version";
  req.headers = {{"Content-Type", "application/json"}};
  auto ctx = http_ex::CancelContext::Background().WithTimeout(kProbeTimeout);
  auto resp = client->Do(ctx, req);
  if (!resp) {
    return Fail(
        "Unable to connect to the configured Morvelin Gateway on the network after 3 attempts. This may result a pod "
        "restart, based on admin's configuration. Please check your network connectivity, URL: {} Error: {}",
        url, resp.error().Message());
  }
  if (resp->bodyError) {
    return Fail("Failed to read response from Morvelin Gateway at: {} Error: {}", url, resp->bodyError->Message());
  }
  if (resp->body.find("unknown command 'version'") != std::string::npos) return {};
  return Fail("Invalid gateway url: {}", url);
}

Result<std::string> DetectScheme(const std::string& host) {
  http_ex::ClientOptions opts;
  opts.timeout = Seconds(3);
  opts.tls.insecureSkipVerify = true;  // only whether the scheme answers matters; the reply is dropped
  http_ex::HttpClient client(opts);
  auto ctx = http_ex::CancelContext::Background();
  std::string https = "https://" + host;
  if (auto r = client.Do(ctx, http_ex::HttpRequest{.url = https}); r && r->status < 500) return https;
  std::string http = "http://" + host;
  auto r = client.Do(ctx, http_ex::HttpRequest{.url = http});
  if (!r) return Fail("could not connect to {} with http or https: {}", host, r.error().Message());
  if (r->status >= 500) return Fail("could not determine scheme for {}", host);
  return http;
}

Result<std::string> v2Url(const std::string& given, http_ex::HttpClient* client) {
  std::string url = given;
  if (url == kPublicApiEndpoint || url.find("://localhost:") != std::string::npos ||
      url.find("://127.0.0.1:") != std::string::npos) {
    return url;
  }
  auto first = sendReq(url, client);
  if (first) return url;

  if (auto hs = GetHostname(url); hs && (hs->host == "localhost" || hs->host == "127.0.0.1")) {
    if (auto base = DetectScheme(hs->host)) {
      std::string scheme = base->substr(0, base->find("://"));
      if (scheme != hs->scheme && url.starts_with(hs->scheme + "://")) {
        url = scheme + url.substr(hs->scheme.size());
      }
      if (sendReq(url, client)) return url;
    }
  }
  if (std::string api = url + "/api/v2"; sendReq(api, client)) return api;
  std::string other = url.ends_with("/v2") ? url.substr(0, url.size() - 3) : url + "/v2";
  if (sendReq(other, client)) return other;
  return std::unexpected(first.error());
}

Result<std::shared_ptr<MorvelinClient>> NewMorvelinClient(const std::map<std::string, std::string>& settings) {
  auto c = std::make_shared<MorvelinClient>();
  c->MorvelinConfig = settings;

  http_ex::ClientOptions opts;
  opts.timeout = kClientTimeout;
  opts.followRedirects = true;  // as the REST client's own: ten at most, credentials to the same origin only
  std::string cert = Env("MORVELIN_GW_CERTIFICATE"), certHost = Env("MORVELIN_GW_CERTIFICATE_HOST");
  if (!cert.empty() || !certHost.empty()) opts.tls = GatewayTls(cert, certHost);
  c->HTTPClient = std::make_shared<http_ex::HttpClient>(opts);

  std::string base;
  if (auto it = settings.find("MORVELIN_GW_API_URL"); it != settings.end()) base = it->second;
  if (base.empty()) base = kPublicApiEndpoint;

  MORVELIN_TRY(url, v2Url(base, c->HTTPClient.get()));

  c->Config.HTTPClient = c->HTTPClient;
  c->Config.DefaultHeader = {{"morvelinclienttype", "mcp"}, {"morvelinclientversion", "0.0"}};
  c->Config.UserAgent = "mcp/0.0";
  c->Config.Servers = {api_client::ServerConfiguration{.URL = url}};
  c->API = api_client::MakeAPIClient(c->Config);
  c->MorvelinApi = c->API->V2Api;

  std::lock_guard lock(g_sharedMu);
  g_shared = c;
  return c;
}

}  // namespace morvelin::commands::mcptools
