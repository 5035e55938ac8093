#include "platform/azure.h"

#include <nlohmann/json.hpp>

#include <ctime>

#include "core/urlx.h"
#include "infra/http_ex/retry.h"
#include "platform/common.h"
#include "platform/endpoints.h"

namespace morvelin::platform::azure {

std::optional<EnvironmentCredential> EnvironmentCredentialFromEnv() {
  EnvironmentCredential c{TrimSpace(Getenv("AZURE_TENANT_ID")), TrimSpace(Getenv("AZURE_CLIENT_ID")),
                          Getenv("AZURE_CLIENT_SECRET"), TrimSpace(Getenv("AZURE_FEDERATED_TOKEN_FILE"))};
  if (c.tenantID.empty() || c.clientID.empty()) return std::nullopt;
  if (!c.clientSecret.empty()) {
    c.federatedTokenFile.clear();
    return c;
  }
  if (!c.federatedTokenFile.empty()) return c;
  return std::nullopt;
}

Result<std::string> EnvironmentToken(const EnvironmentCredential& cred, std::string_view scope) {
  urlx::Values form{{"grant_type", {"client_credentials"}},
                    {"client_id", {cred.clientID}},
                    {"scope", {std::string(scope)}}};
  if (!cred.clientSecret.empty()) {
    form["client_secret"] = {cred.clientSecret};
  } else {
    MORVELIN_TRY(assertion, ReadFile(cred.federatedTokenFile));
    form["client_assertion_type"] = {"urn:ietf:params:oauth:client-assertion-type:jwt-bearer"};
    form["client_assertion"] = {TrimSpace(assertion)};
  }
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = GetEndpoints().azureAuthority + "/" + urlx::PathEscape(cred.tenantID) + "/oauth2/v2.0/token";
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = urlx::Encode(form);
  MORVELIN_TRY(resp, Send(req, Seconds(60)));
  if (resp.bodyError) return Fail(Error(*resp.bodyError));
  std::string token, error;
  try {
    auto j = nlohmann::json::parse(resp.body);
    if (j.is_object()) {
      token = j.value("access_token", "");
      error = j.value("error_description", j.value("error", ""));
    }
  } catch (const std::exception&) {
  }
  if (resp.status != 200 || token.empty())
    return Fail("the identity platform answered status {} for client {}: {}", resp.status, cred.clientID,
                error.empty() ? TrimSpace(resp.body) : error);
  return token;
}

}  // namespace morvelin::platform::azure

namespace morvelin::platform::azure {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int64_t NumberOf(const nlohmann::json& j, const char* key) {
  if (!j.contains(key)) return 0;
  const auto& v = j[key];
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_string()) {
    try {
      return std::stoll(v.get<std::string>());
    } catch (const std::exception&) {
    }
  }
  return 0;
}

// One token request; the reply's token and when it ends.
Result<AccessToken> TokenFrom(http_ex::HttpRequest req, std::string_view what, const TokenSender& send) {
  Result<http_ex::HttpResponse> resp = [&]() -> Result<http_ex::HttpResponse> {
    if (send) return send(std::move(req));
    http_ex::ClientOptions o;
    o.timeout = Seconds(60);
    o.tls = http_ex::GetHttpTransportTlsConf();
    http_ex::HttpClient client(o);
    return client.Do(http_ex::CancelContext::Background(), req);
  }();
  if (!resp) return Fail("{} authentication failed: {}", what, resp.error().Message());
  nlohmann::json j = nlohmann::json::parse(resp->body, nullptr, false);
  std::string token = j.is_object() ? j.value("access_token", "") : "";
  if (resp->status != 200 || token.empty()) {
    std::string code = j.is_object() && j.contains("error") && j["error"].is_string() ? j.value("error", "") : "";
    return Fail("{} authentication failed: {}{}", what, resp->statusLine, code.empty() ? "" : ", error " + code);
  }
  AccessToken out{std::move(token), 0};
  if (int64_t in = NumberOf(j, "expires_in"); in > 0) {
    out.ExpiresOn = static_cast<int64_t>(std::time(nullptr)) + in;
  } else if (int64_t on = NumberOf(j, "expires_on"); on > 0) {
    out.ExpiresOn = on;
  }
  return out;
}

}  // namespace

bool IsValidAzureCloud(std::string_view cloud) {
  const std::string c = Lower(TrimSpace(cloud));
  return c.empty() || c == "azurecloud" || c == "azureusgovernment" || c == "azurechinacloud";
}

std::string VaultURL(std::string_view vaultName, const CloudConfig& cloud) {
  return "https://" + std::string(vaultName) + "." + cloud.KeyVaultDNSSuffix;
}

std::string normalizeAzureResourceURL(std::string_view url) {
  std::string u = TrimSpace(url);
  if (u.ends_with('/')) u.pop_back();
  return u;
}

CloudConfig newCloudConfig(std::string name, std::string authority, std::string_view graphHost,
                           std::string vaultSuffix) {
  return {std::move(name), std::move(authority), normalizeAzureResourceURL("https://" + std::string(graphHost)) + "/.default",
          std::move(vaultSuffix)};
}

CloudConfig cloudConfigFromCloudName(std::string_view name) {
  const Endpoints e = GetEndpoints();
  const std::string c = Lower(TrimSpace(name));
  if (c == "azurechinacloud")
    return newCloudConfig("AzureChinaCloud", e.azureChinaAuthority, "microsoftgraph.chinacloudapi.cn", "vault.azure.cn");
  if (c == "azureusgovernment")
    return newCloudConfig("AzureUSGovernment", e.azureUSGovAuthority, "graph.microsoft.us", "vault.usgovcloudapi.net");
  return newCloudConfig("AzureCloud", e.azureAuthority, "graph.microsoft.com", "vault.azure.net");
}

bool useExplicitWorkloadIdentity(std::string_view clientID, std::string_view tenantID) {
  const std::string client = TrimSpace(clientID);
  return !TrimSpace(tenantID).empty() && !client.empty() &&
         Lower(client) != Lower(TrimSpace(Getenv("AZURE_CLIENT_ID"))) &&
         !TrimSpace(Getenv("AZURE_FEDERATED_TOKEN_FILE")).empty();
}

TokenCredential CloudIdentityCredential(std::string_view clientID, std::string_view tenantID,
                                        const std::string& authorityHost) {
  TokenCredential c;
  c.authorityHost = authorityHost;
  if (useExplicitWorkloadIdentity(clientID, tenantID)) {
    c.kind = TokenCredential::Kind::WorkloadIdentity;
    c.tenantID = TrimSpace(tenantID);
    c.clientID = TrimSpace(clientID);
    c.tokenFile = TrimSpace(Getenv("AZURE_FEDERATED_TOKEN_FILE"));
    return c;
  }
  if (auto env = EnvironmentCredentialFromEnv()) {
    c.tenantID = env->tenantID;
    c.clientID = env->clientID;
    if (!env->clientSecret.empty()) {
      c.kind = TokenCredential::Kind::ClientSecret;
      c.clientSecret = env->clientSecret;
    } else {
      c.kind = TokenCredential::Kind::WorkloadIdentity;
      c.tokenFile = env->federatedTokenFile;
    }
    return c;
  }
  c.kind = TokenCredential::Kind::ManagedIdentity;
  c.clientID = TrimSpace(Getenv("AZURE_CLIENT_ID"));
  return c;
}

Result<AccessToken> RequestToken(const TokenCredential& cred, std::string_view scope, const TokenSender& send) {
  http_ex::HttpRequest req;
  if (cred.kind == TokenCredential::Kind::ManagedIdentity) {
    std::string resource(scope);
    if (resource.ends_with("/.default")) resource.resize(resource.size() - std::string_view("/.default").size());
    req.headers = {{"Metadata", "true"}};
    req.url = GetEndpoints().azureImds + "/metadata/identity/oauth2/token?api-version=2018-02-01&resource=" +
              urlx::QueryEscape(resource) + (cred.clientID.empty() ? "" : "&client_id=" + urlx::QueryEscape(cred.clientID));
    return TokenFrom(std::move(req), "ManagedIdentityCredential", send);
  }
  urlx::Values form{{"grant_type", {"client_credentials"}},
                    {"client_id", {cred.clientID}},
                    {"scope", {std::string(scope)}}};
  const bool secret = cred.kind == TokenCredential::Kind::ClientSecret;
  if (secret) {
    form["client_secret"] = {cred.clientSecret};
  } else {
    auto assertion = ReadFile(cred.tokenFile);
    if (!assertion) return Fail(Wrapf(assertion.error(), "WorkloadIdentityCredential: {}"));
    form["client_assertion_type"] = {"urn:ietf:params:oauth:client-assertion-type:jwt-bearer"};
    form["client_assertion"] = {TrimSpace(*assertion)};
  }
  req.method = "POST";
  req.url = cred.authorityHost + "/" + urlx::PathEscape(cred.tenantID) + "/oauth2/v2.0/token";
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = urlx::Encode(form);
  return TokenFrom(std::move(req), secret ? "ClientSecretCredential" : "WorkloadIdentityCredential", send);
}

Result<std::string> SqlDatabaseToken(std::string_view tenantID, std::string_view clientID,
                                     const std::string& clientSecret) {
  const TokenCredential cred{TokenCredential::Kind::ClientSecret, cloudConfigFromCloudName("").AuthorityHost,
                             std::string(tenantID), std::string(clientID), clientSecret, ""};
  MORVELIN_TRY(token, RequestToken(cred, kSqlDatabaseScope));
  return std::move(token.Token);
}

}  // namespace morvelin::platform::azure
