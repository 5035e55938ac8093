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

// One token request to the identity platform or the instance's endpoint.
Result<std::string> tokenFrom(http_ex::HttpRequest req, std::string_view what) {
  auto resp = Send(std::move(req));
  if (!resp) return Fail("{} authentication failed: {}", what, resp.error().Message());
  json j = json::parse(resp->body, nullptr, false);
  std::string token = j.is_object() ? j.value("access_token", "") : "";
  if (resp->status != 200 || token.empty()) {
    std::string code = j.is_object() ? j.value("error", "") : "";
    return Fail("{} authentication failed: {}{}", what, resp->statusLine, code.empty() ? "" : ", error " + code);
  }
  return token;
}

}  // namespace

CloudConfig cloudConfigFromTarget(const types::AzureTargetDetails* details) {
  const std::string name = details ? details->AzureCloud : "";
  if (name == "AzureChinaCloud") return {"AzureChinaCloud", "https://login.chinacloudapi.cn", "vault.azure.cn"};
  if (name == "AzureUSGovernment") {
    return {"AzureUSGovernment", "https://login.microsoftonline.us", "vault.usgovcloudapi.net"};
  }
  return {"AzureCloud", "https://login.microsoftonline.com", "vault.azure.net"};
}

std::string VaultURLFromTarget(const std::string& vaultName, const types::AzureTargetDetails* details) {
  return "https://" + vaultName + "." + cloudConfigFromTarget(details).KeyVaultDNSSuffix;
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
  const std::string tokenFile = platform::Getenv("AZURE_FEDERATED_TOKEN_FILE");
  const std::string envClient = platform::Getenv("AZURE_CLIENT_ID");
  if (!platform::TrimSpace(details->AzureTenantID).empty() && !platform::TrimSpace(details->AzureClientID).empty() &&
      strcasecmp(details->AzureClientID.c_str(), envClient.c_str()) != 0 && !tokenFile.empty()) {
    c.kind = Credential::Kind::WorkloadIdentity;
    c.tenantID = details->AzureTenantID;
    c.clientID = details->AzureClientID;
    c.tokenFile = tokenFile;
    return c;
  }
  // The default chain: the environment's service principal or workload
  // identity, else the instance's managed identity.
  if (auto env = platform::azure::EnvironmentCredentialFromEnv()) {
    c.tenantID = env->tenantID;
    c.clientID = env->clientID;
    if (!env->clientSecret.empty()) {
      c.kind = Credential::Kind::ClientSecret;
      c.clientSecret = env->clientSecret;
    } else {
      c.kind = Credential::Kind::WorkloadIdentity;
      c.tokenFile = env->federatedTokenFile;
    }
    return c;
  }
  c.kind = Credential::Kind::ManagedIdentity;
  c.clientID = envClient;
  return c;
}

bool isNotFoundError(const Error& err) {
  const ResponseError* r = err.As<ResponseError>();
  return r != nullptr && r->status == 404;
}

Result<std::string> VaultClient::token() {
  if (!token_.empty()) return token_;
  const std::string scope = scopeOf(url_);
  http_ex::HttpRequest req;
  req.method = "POST";
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  urlx::Values form{{"grant_type", {"client_credentials"}}, {"client_id", {cred_.clientID}}, {"scope", {scope}}};
  if (cred_.kind == Credential::Kind::ManagedIdentity) {
    std::string resource = scope.substr(0, scope.size() - std::string("/.default").size());
    req.method = "GET";
    req.headers = {{"Metadata", "true"}};
    req.url = platform::GetEndpoints().azureImds +
              "/metadata/identity/oauth2/token?api-version=2018-02-01&resource=" + urlx::QueryEscape(resource) +
              (cred_.clientID.empty() ? "" : "&client_id=" + urlx::QueryEscape(cred_.clientID));
    MORVELIN_TRY(t, tokenFrom(req, "ManagedIdentityCredential"));
    token_ = t;
    return token_;
  }
  const bool secret = cred_.kind == Credential::Kind::ClientSecret;
  if (secret) {
    form["client_secret"] = {cred_.clientSecret};
  } else {
    auto assertion = platform::ReadFile(cred_.tokenFile);
    if (!assertion) return Fail(Wrapf(assertion.error(), "WorkloadIdentityCredential: {}"));
    form["client_assertion_type"] = {"urn:ietf:params:oauth:client-assertion-type:jwt-bearer"};
    form["client_assertion"] = {platform::TrimSpace(*assertion)};
  }
  req.url = cred_.authorityHost + "/" + urlx::PathEscape(cred_.tenantID) + "/oauth2/v2.0/token";
  req.body = urlx::Encode(form);
  MORVELIN_TRY(t, tokenFrom(req, secret ? "ClientSecretCredential" : "WorkloadIdentityCredential"));
  token_ = t;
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
