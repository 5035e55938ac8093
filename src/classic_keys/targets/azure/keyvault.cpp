#include "classic_keys/targets/azure/keyvault.h"

#include <fmt/format.h>
#include <strings.h>

#include <nlohmann/json.hpp>

#include "classic_keys/targets/transport.h"
#include "core/urlx.h"
#include "platform/azure.h"
#include "platform/common.h"
#include "platform/endpoints.h"

namespace morvelin::kms::azure {
namespace {

using nlohmann::json;

constexpr const char* kApiVersion = "7.4";
constexpr int kRetries = 3;

bool retriable(int status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

std::string scopeOf(const std::string& vaultURL) {
  // "https://<vault>.<suffix>" -> "https://<suffix>/.default"
  const size_t host = vaultURL.find("://");
  const size_t dot = vaultURL.find('.', host == std::string::npos ? 0 : host + 3);
  if (dot == std::string::npos) return "https://vault.azure.net/.default";
  return "https://" + vaultURL.substr(dot + 1) + "/.default";
}

KeyBundle bundleFrom(const std::string& body) {
  KeyBundle b;
  json j = json::parse(body, nullptr, false);
  if (!j.is_object()) return b;
  if (j.contains("key") && j["key"].is_object()) b.kid = j["key"].value("kid", "");
  if (j.contains("attributes") && j["attributes"].is_object() && j["attributes"].contains("enabled") &&
      j["attributes"]["enabled"].is_boolean()) {
    b.enabled = j["attributes"]["enabled"].get<bool>();
  }
  if (j.contains("tags") && j["tags"].is_object()) {
    for (auto& [k, v] : j["tags"].items()) {
      if (v.is_string()) b.tags[k] = v.get<std::string>();
    }
  }
  return b;
}

}  // namespace

CloudConfig cloudConfigFromTarget(const types::AzureTargetDetails* details) {
  return platform::azure::cloudConfigFromCloudName(details ? details->AzureCloud : "");
}

std::string VaultURLFromTarget(const std::string& vaultName, const types::AzureTargetDetails* details) {
  return platform::azure::VaultURL(vaultName, cloudConfigFromTarget(details));
}

Result<Credential> vaultTokenCredential(const types::AzureTargetDetails* details) {
  if (details == nullptr) return Fail("Invalid Azure target");
  const CloudConfig cloud = cloudConfigFromTarget(details);
  Credential c;
  c.authorityHost = cloud.AuthorityHost;
  if (!details->IsCloudIdentity()) {
    c.kind = Credential::Kind::ClientSecret;
    c.tenantID = details->AzureTenantID;
    c.clientID = details->AzureClientID;
    c.clientSecret = details->AzureClientSecret;
    return c;
  }
  return platform::azure::CloudIdentityCredential(details->AzureClientID, details->AzureTenantID, cloud.AuthorityHost);
}

bool isNotFoundError(const Error& err) {
  const ResponseError* r = err.As<ResponseError>();
  return r != nullptr && r->status == 404;
}

Result<std::string> VaultClient::token() {
  if (!token_.empty()) return token_;
  MORVELIN_TRY(t, platform::azure::RequestToken(cred_, scopeOf(url_),
                                                [](http_ex::HttpRequest r) { return Send(std::move(r)); }));
  token_ = t.Token;
  return token_;
}

Result<std::string> VaultClient::send(const std::string& method, const std::string& path, const std::string& body) {
  MORVELIN_TRY(bearer, token());
  http_ex::HttpRequest req;
  req.method = method;
  req.url = url_ + path + "?api-version=" + kApiVersion;
  req.headers = {{"Authorization", "Bearer " + bearer}, {"Accept", "application/json"}};
  if (!body.empty()) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = body;
  }
  Result<http_ex::HttpResponse> resp = Fail("no attempt");
  for (int attempt = 0;; ++attempt) {
    resp = Send(req);
    const bool again = !resp || retriable(resp->status);
    if (!again || attempt == kRetries) break;
    Sleep(Seconds(2));
  }
  const std::string where = method + " " + url_ + path;
  if (!resp) return Fail("{}: {}", where, resp.error().Message());
  if (resp->status >= 200 && resp->status < 300) return std::move(resp->body);
  ResponseError e{resp->status, ""};
  json j = json::parse(resp->body, nullptr, false);
  if (j.is_object() && j.contains("error") && j["error"].is_object()) e.code = j["error"].value("code", "");
  return Fail(Error::WithPayload(
      fmt::format("{}\n--------------------------------------------------------------------------------\nRESPONSE "
                  "{}\nERROR CODE: {}\n--------------------------------------------------------------------------------",
                  where, resp->statusLine, e.code.empty() ? "UNAVAILABLE" : e.code),
      e));
}

Result<KeyBundle> VaultClient::GetKey(const std::string& name, const std::string& version) {
  MORVELIN_TRY(body, send("GET", "/keys/" + urlx::PathEscape(name) + "/" + urlx::PathEscape(version), ""));
  return bundleFrom(body);
}

Result<KeyBundle> VaultClient::GetDeletedKey(const std::string& name) {
  MORVELIN_TRY(body, send("GET", "/deletedkeys/" + urlx::PathEscape(name), ""));
  return bundleFrom(body);
}

Result<KeyBundle> VaultClient::RecoverDeletedKey(const std::string& name) {
  MORVELIN_TRY(body, send("POST", "/deletedkeys/" + urlx::PathEscape(name) + "/recover", ""));
  return bundleFrom(body);
}

Result<KeyBundle> VaultClient::ImportKey(const std::string& name, const std::string& jwkJson,
                                         std::optional<bool> enabled, const std::map<std::string, std::string>& tags) {
  json body = json::object();
  body["key"] = json::parse(jwkJson, nullptr, false);
  body["attributes"] = json::object();
  if (enabled) body["attributes"]["enabled"] = *enabled;
  body["tags"] = tags;
  MORVELIN_TRY(reply, send("PUT", "/keys/" + urlx::PathEscape(name), body.dump()));
  return bundleFrom(reply);
}

Result<KeyBundle> VaultClient::UpdateKey(const std::string& name, const std::string& version,
                                         const std::optional<std::vector<std::string>>& ops,
                                         std::optional<bool> enabled,
                                         const std::optional<std::map<std::string, std::string>>& tags) {
  json body = json::object();
  if (ops) body["key_ops"] = *ops;
  if (enabled) body["attributes"] = {{"enabled", *enabled}};
  if (tags) body["tags"] = *tags;
  MORVELIN_TRY(reply, send("PATCH", "/keys/" + urlx::PathEscape(name) + "/" + urlx::PathEscape(version), body.dump()));
  return bundleFrom(reply);
}

Result<void> VaultClient::DeleteKey(const std::string& name) {
  MORVELIN_TRY(reply, send("DELETE", "/keys/" + urlx::PathEscape(name), ""));
  (void)reply;
  return {};
}

Result<VaultClient> CreateVaultClient(const std::string& vaultName, const types::AzureTargetDetails* details) {
  auto cred = vaultTokenCredential(details);
  if (!cred) return Fail(cred.error());
  return VaultClient(VaultURLFromTarget(vaultName, details), *cred);
}

}  // namespace morvelin::kms::azure
