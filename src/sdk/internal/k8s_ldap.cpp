// Kubernetes and LDAP tokens from the customer's gateway.
#include "core/gofmt.h"
#include "core/json.h"
#include "core/received_text.h"
#include "core/urlx.h"
#include "platform/common.h"
#include "sdk/config/token_fetch.h"

namespace morvelin::sdk {
namespace {

std::string withoutOneTrailingSlash(std::string u) {
  if (u.ends_with("/")) u.pop_back();
  return u;
}

Result<http_ex::HttpResponse> sendThroughGateway(const std::string& url, const http_ex::HttpRequest& req) {
  return getGwHttpClient(url)->Do(http_ex::CancelContext::Background(), req);
}

}  // namespace

Result<std::string> ReadK8SServiceAccountJWT(const std::string& path) {
  MORVELIN_TRY(text, platform::ReadFile(path.empty() ? std::string(kDefaultK8STokenPath) : path));
  return platform::TrimSpace(text);
}

Result<std::string> fetchK8SAuthTokenFromGatewayEx(const std::string& gatewayURL, const std::string& configName,
                                                   const std::string& jwt, const GatewaySendFn& send) {
  std::map<std::string, std::string> body{{"k8s_auth_name", configName}, {"service_account_jwt", jwt}};
  MORVELIN_TRY(payload, json::Marshal(body));
  if (gatewayURL.empty()) return Fail("Gateway URL is empty OR unavailable");
  http_ex::HttpRequest req;
  req.method = "GET";
  req.url = withoutOneTrailingSlash(gatewayURL) + "/api/k8s-auth";
  req.body = std::move(payload);
  auto resp = send(req);
  if (!resp) return Fail(Wrapf(resp.error(), "failed to fetch k8s auth token. Error: {}"));
  if (resp->bodyError) return Fail(Wrapf(*resp->bodyError, "failed to read k8s auth response. Error: {}"));
  if (resp->status < 300) {
    K8SAuthTokenResponse out;
    if (auto r = json::Unmarshal(resp->body, out); !r)
      return Fail(Wrapf(r.error(), "failed to unmarshal  k8s auth response. Error: {}"));
    return out.Token;
  }
  return Fail("failed to fetch k8s auth token. Got Error response from Gateway: {}", CutServerText(resp->body));
}

Result<std::string> fetchK8SAuthTokenFromGateway(const std::string& gatewayURL, const std::string& configName,
                                                 const std::string& jwt) {
  return fetchK8SAuthTokenFromGatewayEx(gatewayURL, configName, jwt, [&](const http_ex::HttpRequest& req) {
    return sendThroughGateway(gatewayURL, req);
  });
}

TokenFetchFn GetK8SAccessTokenFetchFnFromJWT(std::string gatewayURL, std::string configName, std::string jwt) {
  return [=]() { return fetchK8SAuthTokenFromGateway(gatewayURL, configName, jwt); };
}

TokenFetchFn GetK8SAccessTokenFetchFnFromLocalPath(std::string path, std::string gatewayURL,
                                                   std::string configName) {
  return [=]() -> Result<std::string> {
    auto jwt = ReadK8SServiceAccountJWT(path);
    if (!jwt)
      return Fail("failed to read JWT with Kubernetes Auth from {}. error: {}", path, jwt.error().Message());
    return fetchK8SAuthTokenFromGateway(gatewayURL, configName, *jwt);
  };
}

Result<std::string> fetchLdapTokenFromGateway(const std::string& tokenURL, const std::string& credentials) {
  http_ex::HttpRequest req;
  req.method = "GET";
  req.url = tokenURL;
  req.headers = {{"Proxy-Ldap-User-Authentication", credentials}};
  auto resp = sendThroughGateway(tokenURL, req);
  if (!resp) return Fail(Wrapf(resp.error(), "failed to fetch LDAP token. Error: {}"));
  if (resp->bodyError) return Fail(Wrapf(*resp->bodyError, "failed to read LDAP response. Error: {}"));
  if (resp->status < 300) {
    LdapTokenResponse out;
    if (auto r = json::Unmarshal(resp->body, out); !r)
      return Fail(Wrapf(r.error(), "failed to unmarshal LDAP response. Error: {}"));
    return out.Token;
  }
  return Fail("failed to fetch LDAP token. Got Error response from LDAP proxy: {}", CutServerText(resp->body));
}

TokenFetchFn GetDefLdapAccessTokenFetchFn(std::string proxyURL, std::string username, std::string password) {
  std::string credentials = urlx::Base64StdEncode(username + ":" + password);
  std::string tokenURL = withoutOneTrailingSlash(std::move(proxyURL)) + "/api/ldap-token";
  return [credentials = std::move(credentials), tokenURL = std::move(tokenURL)]() {
    return fetchLdapTokenFromGateway(tokenURL, credentials);
  };
}

}  // namespace morvelin::sdk
