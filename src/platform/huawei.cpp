#include "platform/huawei.h"

#include <nlohmann/json.hpp>

#include "platform/common.h"

namespace morvelin::platform::huawei {
namespace {

nlohmann::json Domain(const KeystoneAuth& a) {
  if (!a.domainID.empty()) return {{"id", a.domainID}};
  return {{"name", a.domainName}};
}

bool HasDomain(const KeystoneAuth& a) { return !a.domainID.empty() || !a.domainName.empty(); }

}  // namespace

Result<KeystoneAuth> KeystoneAuthFromEnv() {
  KeystoneAuth a;
  a.authURL = TrimSpace(Getenv("OS_AUTH_URL"));
  a.username = Getenv("OS_USERNAME");
  a.userID = Getenv("OS_USERID");
  a.password = Getenv("OS_PASSWORD");
  a.tenantID = Getenv("OS_TENANT_ID");
  a.tenantName = Getenv("OS_TENANT_NAME");
  a.domainID = Getenv("OS_DOMAIN_ID");
  a.domainName = Getenv("OS_DOMAIN_NAME");
  a.projectID = Getenv("OS_PROJECT_ID");
  a.projectName = Getenv("OS_PROJECT_NAME");
  if (a.authURL.empty()) return Fail("missing environment variable [OS_AUTH_URL]");
  if (a.username.empty() && a.userID.empty()) return Fail("missing environment variable [OS_USERNAME] or [OS_USERID]");
  if (a.password.empty()) return Fail("missing environment variable [OS_PASSWORD]");
  return a;
}

Result<http_ex::HttpRequest> KeystoneTokenRequest(const KeystoneAuth& a) {
  if (a.authURL.empty()) return Fail("missing environment variable [OS_AUTH_URL]");
  nlohmann::json user{{"password", a.password}};
  if (!a.userID.empty()) {
    user["id"] = a.userID;
  } else {
    if (!HasDomain(a)) return Fail("a user name needs a domain: set OS_DOMAIN_ID or OS_DOMAIN_NAME");
    user["name"] = a.username;
    user["domain"] = Domain(a);
  }
  nlohmann::json auth{{"identity", {{"methods", {"password"}}, {"password", {{"user", user}}}}}};
  const std::string projectID = !a.projectID.empty() ? a.projectID : a.tenantID;
  const std::string projectName = !a.projectName.empty() ? a.projectName : a.tenantName;
  if (!projectID.empty()) {
    auth["scope"] = {{"project", {{"id", projectID}}}};
  } else if (!projectName.empty()) {
    if (!HasDomain(a)) return Fail("a project name needs a domain: set OS_DOMAIN_ID or OS_DOMAIN_NAME");
    auth["scope"] = {{"project", {{"name", projectName}, {"domain", Domain(a)}}}};
  } else if (HasDomain(a)) {
    auth["scope"] = {{"domain", Domain(a)}};
  }
  std::string base = a.authURL;
  while (base.ends_with("/")) base.pop_back();
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = base + (base.ends_with("/v3") ? "/auth/tokens" : "/v3/auth/tokens");
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  req.body = nlohmann::json{{"auth", auth}}.dump();
  return req;
}

Result<std::string> KeystoneToken(const KeystoneAuth& a) {
  MORVELIN_TRY(req, KeystoneTokenRequest(a));
  MORVELIN_TRY(resp, Send(req, Seconds(60)));
  if (resp.status != 201 && resp.status != 200)
    return Fail("failed to get a token from {}: status {}: {}", req.url, resp.status, TrimSpace(resp.body));
  std::string token = resp.Get("X-Subject-Token");
  if (token.empty()) return Fail("failed to get a token from {}: the answer carries no X-Subject-Token", req.url);
  return token;
}

}  // namespace morvelin::platform::huawei
