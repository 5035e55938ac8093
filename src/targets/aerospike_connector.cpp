#include "targets/aerospike_connector.h"

#include <cstdlib>

#include "core/any.h"
#include "core/json.h"
#include "core/reflect.h"
#include "core/urlx.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"

namespace morvelin::targets::aerospike {

namespace {

std::string setting(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

struct aerospikeCloudTokenRequest {
  std::string ClientID, ClientSecret, GrantType;
  void Reflect(reflect::Fields& f) {
    f("ClientID", ClientID, R"(json:"client_id")");
    f("ClientSecret", ClientSecret, R"(json:"client_secret")");
    f("GrantType", GrantType, R"(json:"grant_type")");
  }
};

struct aerospikeCloudTokenResponse {
  std::string AccessToken;
  void Reflect(reflect::Fields& f) { f("AccessToken", AccessToken, R"(json:"access_token")"); }
};

Result<http_ex::HttpResponse> send(const http_ex::HttpRequest& req) {
  http_ex::ClientOptions o;
  o.timeout = Seconds(10);
  o.tls = http_ex::GetHttpTransportTlsConf();
  http_ex::HttpClient client(std::move(o));
  return client.Do(http_ex::CancelContext::Background().WithTimeout(Seconds(10)), req);
}

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string CloudAPIBaseURL() { return setting("MORVELIN_AEROSPIKE_CLOUD_API_URL", "https://api.aerospike.cloud"); }
std::string CloudTokenURL() {
  return setting("MORVELIN_AEROSPIKE_CLOUD_TOKEN_URL", "https://auth.control.aerospike.cloud/oauth/token");
}

Result<std::string> GetCloudBearerToken(const std::string& keyID, const std::string& keySecret) {
  auto body = json::Marshal(aerospikeCloudTokenRequest{keyID, keySecret, "client_credentials"});
  if (!body) return Fail(Wrapf(body.error(), "aerospike cloud: build token request: {}"));
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = CloudTokenURL();
  req.headers = {{"Content-Type", "application/json"}};
  req.body = std::move(*body);
  auto resp = send(req);
  if (!resp) return Fail(Wrapf(resp.error(), "aerospike cloud: token request failed: {}"));
  if (resp->status < 200 || resp->status > 299) {
    return Fail("aerospike cloud: token request failed: {}", resp->statusLine);
  }
  aerospikeCloudTokenResponse token;
  if (auto parsed = json::Unmarshal(resp->body, token); !parsed) {
    return Fail(Wrapf(parsed.error(), "aerospike cloud: decode token response: {}"));
  }
  if (token.AccessToken.empty()) return Fail("aerospike cloud: token response missing access token");
  return token.AccessToken;
}

Result<void> ValidateAuth(const types::AerospikeTargetDetails* d) {
  if (d == nullptr) return Fail("invalid empty Aerospike target");
  if (!d->Cloud) return Fail("live validation of self-managed aerospike clusters is not available");
  if (d->ClusterID.empty()) return Fail("aerospike cloud: missing cluster id");
  if (d->APIKeyID.empty() || d->APIKeySecret.empty()) return Fail("aerospike cloud: missing api credentials");
  MORVELIN_TRY(token, GetCloudBearerToken(d->APIKeyID, d->APIKeySecret));
  http_ex::HttpRequest req;
  // The id is outside text: one path segment, so the token goes to that
  // cluster's resource only.
  req.url = withoutTrailingSlashes(CloudAPIBaseURL()) + "/v1/database/clusters/" + urlx::PathEscape(d->ClusterID);
  req.headers = {{"Authorization", "Bearer " + token}};
  auto resp = send(req);
  if (!resp) return Fail(Wrapf(resp.error(), "aerospike cloud: cluster validation request failed: {}"));
  if (resp->status < 200 || resp->status > 299) {
    return Fail("aerospike cloud: cluster validation failed: {}", resp->statusLine);
  }
  return {};
}

}  // namespace morvelin::targets::aerospike
