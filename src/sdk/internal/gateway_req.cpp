// Requests to a customer gateway's REST API with the caller's platform
// credentials.
#include <mutex>
#include <shared_mutex>

#include "core/urlx.h"
#include "infra/morvelin_api/common/clients.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

namespace {

std::shared_mutex gGatewayURLMu;
std::string& gatewayURLSlot() {
  static std::string s;
  return s;
}

struct ParsedURL {
  std::string scheme, host, path;
};

Result<ParsedURL> parseGatewayURL(const std::string& raw) {
  auto pos = raw.find("://");
  if (pos == std::string::npos || pos == 0) return Fail("parse {}: missing protocol scheme", Q(raw));
  ParsedURL u;
  u.scheme = raw.substr(0, pos);
  std::string rest = raw.substr(pos + 3);
  auto slash = rest.find('/');
  u.host = rest.substr(0, slash);
  u.path = slash == std::string::npos ? "" : rest.substr(slash);
  if (u.host.starts_with("[") && u.host.find(']') == std::string::npos) {
    return Fail("parse {}: missing ']' in host", Q(raw));
  }
  return u;
}

std::shared_ptr<http_ex::HttpClient> localhostClient() {
  static const auto c = [] {
    http_ex::ClientOptions o;
    o.timeout = Seconds(120);
    return std::make_shared<http_ex::HttpClient>(o);
  }();
  return c;
}

}  // namespace

std::string GetGatewayURL() {
  std::shared_lock lock(gGatewayURLMu);
  return gatewayURLSlot();
}

void SetGatewayURL(std::string url) {
  std::unique_lock lock(gGatewayURLMu);
  gatewayURLSlot() = std::move(url);
}

GatewayReply doMorvelinReqWithRetryAndClient(const std::string& method, const std::string& gatewayURL,
                                             const std::string& path, const std::string& description,
                                             const urlx::Values* query, const std::string* jsonBody,
                                             const gateway::HeaderMap* headers, int attempts, Duration delay,
                                             std::shared_ptr<http_ex::HttpClient> client,
                                             const std::vector<int>& accepted) {
  GatewayReply out;
  std::string base = gatewayURL;
  if (base.empty()) base = GetGatewayURL();
  auto u = parseGatewayURL(base);
  if (!u) {
    out.err = u.error();
    return out;
  }
  std::string fullPath = path;
  if (!u->path.empty() && u->path != "/") fullPath = urlx::PathClean(u->path + "/" + path);
  common::Headers hdrs;
  if (headers != nullptr) hdrs = *headers;
  if (!client) {
    std::string hostOnly = u->host.substr(0, u->host.find(':'));
    if (hostOnly == "localhost") client = localhostClient();
  }
  common::APIConfig cfg;
  cfg.OptimiseDnsDisable = true;
  auto reply = common::RequestAndCheckStatusWithRetry(u->scheme, u->host, method, fullPath, query,
                                                      jsonBody != nullptr ? *jsonBody : std::string(), &hdrs,
                                                      description, client, cfg, attempts, delay, accepted);
  out.body = std::move(reply.Body);
  out.status = reply.StatusCode;
  out.err = std::move(reply.Err);
  return out;
}

GatewayReply doMorvelinReq(const std::string& method, const std::string& gatewayURL, const std::string& path,
                           const std::string& description, const urlx::Values* query,
                           const std::string* jsonBody, const gateway::HeaderMap* headers,
                           const std::vector<int>& accepted) {
  return doMorvelinReqWithRetryAndClient(method, gatewayURL, path, description, query, jsonBody, headers, 3,
                                         Seconds(1), nullptr, accepted);
}

Result<gateway::HeaderMap> ClientImpl::createAuthHeader() {
  auto* getter = dynamic_cast<auth::SystemAccessCredsGetter*>(credsManager_.get());
  if (getter == nullptr) return Fail("invalid creds manager");
  auto creds = getter->GetCreds();
  if (!creds) return Fail("failed to get credentials. error: {}", creds.error().Message());
  return gateway::BuildAuthHeader(
      &*creds, [this] { return ExtractTtoken(); }, [this](const Credentials& c) { return GetTempToken(c); });
}

}  // namespace morvelin::sdk::internal
