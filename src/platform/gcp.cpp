#include "platform/gcp.h"

#include <nlohmann/json.hpp>

#include "core/urlx.h"
#include "platform/common.h"
#include "platform/endpoints.h"

namespace morvelin::platform::gcp {
namespace {

constexpr std::string_view kDefaultTokenURI = "https://oauth2.googleapis.com/token";

Result<http_ex::HttpResponse> MetadataGet(const std::string& pathAndQuery, Duration timeout) {
  http_ex::HttpRequest req;
  req.url = GetEndpoints().gcpMetadata + pathAndQuery;
  req.headers = {{"Metadata-Flavor", "Google"}};
  return Send(req, timeout);
}

bool OnInstance() {
  auto resp = MetadataGet("/computeMetadata/v1/", Seconds(2));
  return resp && resp->status == 200 && resp->Get("Metadata-Flavor") == "Google";
}

std::string WellKnownFile() {
  std::string dir = TrimSpace(Getenv("CLOUDSDK_CONFIG"));
  if (dir.empty()) dir = HomeDir() + "/.config/gcloud";
  return dir + "/application_default_credentials.json";
}

}  // namespace

Result<Credentials> CredentialsFromJSON(std::string_view text) {
  try {
    auto j = nlohmann::json::parse(text);
    if (!j.is_object()) return Fail("invalid credentials file: not a JSON object");
    Credentials c;
    c.type = j.value("type", "");
    c.clientEmail = j.value("client_email", "");
    c.privateKeyId = j.value("private_key_id", "");
    c.privateKey = j.value("private_key", "");
    c.tokenURI = j.value("token_uri", "");
    if (c.tokenURI.empty()) c.tokenURI = std::string(kDefaultTokenURI);
    if (c.type.empty()) return Fail("invalid credentials file: missing 'type' field");
    return c;
  } catch (const std::exception& e) {
    return Fail("invalid credentials file: {}", e.what());
  }
}

Result<Credentials> FindDefaultCredentials() {
  if (std::string path = Getenv("GOOGLE_APPLICATION_CREDENTIALS"); !path.empty()) {
    auto text = ReadFile(path);
    if (!text) return Fail(Wrapf(text.error(),
                             "google: error getting credentials using GOOGLE_APPLICATION_CREDENTIALS environment variable: {}"));
    return CredentialsFromJSON(*text);
  }
  if (auto text = ReadFile(WellKnownFile())) return CredentialsFromJSON(*text);
  if (OnInstance()) return Credentials{.type = "metadata"};
  return Fail("google: could not find default credentials");
}

Result<std::string> IDTokenAssertion(const Credentials& creds, std::string_view audience, int64_t now) {
  if (creds.clientEmail.empty() || creds.privateKey.empty())
    return Fail("service account key is missing client_email or private_key");
  nlohmann::json header{{"alg", "RS256"}, {"typ", "JWT"}};
  if (!creds.privateKeyId.empty()) header["kid"] = creds.privateKeyId;
  nlohmann::json claims{{"iss", creds.clientEmail}, {"sub", creds.clientEmail}, {"aud", creds.tokenURI},
                        {"iat", now},           {"exp", now + 3600},           {"target_audience", audience}};
  std::string signingInput =
      urlx::Base64RawURLEncode(header.dump()) + "." + urlx::Base64RawURLEncode(claims.dump());
  MORVELIN_TRY(sig, RsaSha256Sign(creds.privateKey, signingInput));
  return signingInput + "." + urlx::Base64RawURLEncode(sig);
}

Result<std::string> IDToken(const Credentials& creds, std::string_view audience, int64_t now) {
  if (creds.type == "metadata") {
    urlx::Values q{{"audience", {std::string(audience)}}, {"format", {"full"}}};
    MORVELIN_TRY(resp, MetadataGet("/computeMetadata/v1/instance/service-accounts/default/identity?" +
                                       urlx::Encode(q),
                                   Seconds(30)));
    if (resp.bodyError) return Fail(Error(*resp.bodyError));
    if (resp.status != 200)
      return Fail("metadata server answered status {} for an identity token: {}", resp.status, TrimSpace(resp.body));
    return TrimSpace(resp.body);
  }
  if (creds.type != "service_account")
    return Fail("identity tokens need a service account key or the instance's metadata server, found credentials of type \"{}\"",
                creds.type);
  MORVELIN_TRY(assertion, IDTokenAssertion(creds, audience, now));
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = creds.tokenURI;
  req.body = "grant_type=" + urlx::QueryEscape("urn:ietf:params:oauth:grant-type:jwt-bearer") +
             "&assertion=" + urlx::QueryEscape(assertion);
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  MORVELIN_TRY(resp, Send(req, Seconds(30)));
  if (resp.bodyError) return Fail(Error(*resp.bodyError));
  if (resp.status != 200)
    return Fail("token exchange at {} failed with status {}: {}", creds.tokenURI, resp.status, TrimSpace(resp.body));
  try {
    auto j = nlohmann::json::parse(resp.body);
    std::string token = j.is_object() ? j.value("id_token", "") : "";
    if (token.empty()) return Fail("token exchange at {} returned no id_token", creds.tokenURI);
    return token;
  } catch (const std::exception& e) {
    return Fail("token exchange at {} returned an unreadable reply: {}", creds.tokenURI, e.what());
  }
}

int64_t JwtExpiry(std::string_view jwt) {
  auto first = jwt.find('.');
  if (first == std::string_view::npos) return 0;
  auto second = jwt.find('.', first + 1);
  if (second == std::string_view::npos) return 0;
  std::string seg(jwt.substr(first + 1, second - first - 1));
  while (!seg.empty() && seg.back() == '=') seg.pop_back();
  auto payload = urlx::Base64RawURLDecode(seg);
  if (!payload) return 0;
  try {
    auto j = nlohmann::json::parse(*payload);
    if (!j.is_object() || !j.contains("exp") || !j["exp"].is_number()) return 0;
    return static_cast<int64_t>(j["exp"].get<double>());
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace morvelin::platform::gcp
