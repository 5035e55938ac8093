#include "gateway/requests/access_type_detection.h"

#include "gateway/requests/runtime_hooks.h"
#include "infra/http_ex/http_client.h"
#include "infra/log/log.h"
#include "infra/utils/validators.h"

namespace morvelin::gateway::requests {
namespace {

http_ex::HttpClient& probeClient() {
  static http_ex::HttpClient c([] {
    http_ex::ClientOptions o;
    o.timeout = Seconds(30);
    o.followRedirects = true;
    return o;
  }());
  return c;
}

using urlBuilder = std::function<Result<std::string>(const std::string&, const std::string&)>;

// A login page that answers 200, or 400 for another reason than an unknown
// access id, belongs to an auth method of that protocol.
bool probeLoginPage(const std::string& id, const urlBuilder& build, const char* name, const char* urlName) {
  auto hooks = Hooks();
  std::string host = hooks.AuthDNS ? hooks.AuthDNS() : std::string();
  if (host.empty()) {
    log::Errorf("[{}] failed to get auth dns", name);
    return false;
  }
  Result<std::string> url = build ? build(host, id) : Result<std::string>(Fail("no login page builder"));
  if (!url) {
    log::Errorf("[{}] failed generate {} url: {}", name, urlName, url.error().Message());
    return false;
  }
  auto reply = sendRequest("GET", *url, "", 200);
  if (reply) return true;
  const std::string& msg = reply.error().Message();
  return msg.find("StatusCode 400") != std::string::npos && msg.find("InvalidAccessId") == std::string::npos;
}

}  // namespace

std::string FindAccessType(const std::string& id) {
  if (id.starts_with("p-")) {
    if (auto fromId = Hooks().GetAccessTypeFromId) {
      if (auto [type, found] = fromId(id); found) return type;
    }
    if (IsSamlAccess(id)) return "saml2";
    if (IsOidcAccess(id)) return "oidc";
    return "api_key";
  }
  if (utils::IsValidEmail(id)) return "email_pass";
  return "";
}

bool IsSamlAccess(const std::string& id) {
  return probeLoginPage(id, Hooks().SamlLoginURL, "isSamlAccess", "samlAuth");
}

bool IsOidcAccess(const std::string& id) {
  return probeLoginPage(id, Hooks().OidcLoginURL, "isOidcAccess", "oidcAuth");
}

Result<std::string> sendRequest(const std::string& method, const std::string& url, const std::string& body,
                                int expectedStatus) {
  http_ex::HttpRequest req;
  req.method = method;
  req.url = url;
  req.body = body;
  req.headers.emplace_back("Connection", "close");
  MORVELIN_TRY(reply, probeClient().Do(http_ex::CancelContext::Background(), req));
  if (reply.bodyError) return Fail("read body failed. error: {}", reply.bodyError->Message());
  if (expectedStatus < 1 || expectedStatus == reply.status) return reply.body;
  return Fail("Unexpected StatusCode {} respBody {}", reply.status, reply.body);
}

}  // namespace morvelin::gateway::requests
