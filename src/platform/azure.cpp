#include "platform/azure.h"

#include <nlohmann/json.hpp>

#include "core/urlx.h"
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
