/*
 * Turns a GCP target record into credentials, and trades a service account's e-mail and private
 * key for an OAuth access token. The record's key passes through getKey first, unless the default
 * identity is chosen. For a token, GCPOauth2AccessToken signs a JWT stamped with the current time
 * and hands it to the token request. Both steps read the token address from GetEndpoints, and they
 * must agree, because the JWT names that address as its audience.
 */
#include "targets/gcp.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "core/urlx.h"
#include "identity_checks/gcp_auth/gcp_auth.h"
#include "infra/http_ex/retry.h"
#include "infra/jwt/jwt.h"
#include "platform/endpoints.h"

namespace morvelin::targets::gcp {
namespace {

constexpr std::string_view kCloudPlatformScope = "https://www.googleapis.com/auth/cloud-platform";
// The leading dot is part of the suffix, so a bare "iam.gserviceaccount.com" does not match.
constexpr std::string_view kServiceAccountDomain = ".iam.gserviceaccount.com";

}  // namespace

std::string getKey(std::string_view key) {
  // Plain JSON holds braces and quotes, which are outside the base64 alphabet, so it fails to
  // decode and is returned unchanged.
  if (auto decoded = urlx::Base64StdDecode(key)) return *decoded;
  return std::string(key);
}

Result<platform::gcp::Credentials> GcpGetCreds(const types::GcpTargetDetails& d) {
  // The default identity wins even when the record also holds a key, which is then not read.
  if (d.GCPUseDefaultIdentity) return platform::gcp::FindDefaultCredentials();
  const std::string key = getKey(d.GCPServiceAccountKey);
  if (auto ok = authentication::gcp_auth::ValidateServiceAccountJSON(key); !ok)
    return Fail("invalid Service Account credentials data supplied, error: {}", ok.error().Message());
  return platform::gcp::CredentialsFromJSON(key);
}

Result<platform::gcp::Credentials> GcpIAMService(const types::GcpTargetDetails& d) {
  if (d.GCPUseDefaultIdentity) return platform::gcp::FindDefaultCredentials();
  // Without the separate validation of GcpGetCreds, a bad key fails with the error of
  // CredentialsFromJSON, unprefixed.
  return platform::gcp::CredentialsFromJSON(getKey(d.GCPServiceAccountKey));
}

Result<std::string> getSignedJWT(const std::string& email, const std::string& privateKeyPem, int64_t unixTime) {
  auto key = jwt::ParsePrivateKeyFromPEM(privateKeyPem);
  // Parsing can succeed for another kind of key, so the kind is tested as well; the text after the
  // prefix tells the two failures apart.
  if (!key || key->kind() != jwt::Key::Kind::RsaPrivate)
    return Fail("failed to parse RSA private key, error: {}", key ? "key is not a valid RSA private key" : key.error().Message());
  platform::gcp::Credentials creds{.clientEmail = email, .privateKey = privateKeyPem,
                                   .tokenURI = platform::GetEndpoints().gcpOAuthToken};
  auto signed_ = platform::gcp::AccessTokenAssertion(creds, kCloudPlatformScope, unixTime);
  if (!signed_) return Fail("failed to get signed JWT, error: {}", signed_.error().Message());
  return signed_;
}

Result<std::string> gcpGetTokenWithSignedJWT(const std::string& signedJWT) {
  urlx::Values q{{"assertion", {signedJWT}}, {"grant_type", {"urn:ietf:params:oauth:grant-type:jwt-bearer"}}};
  const std::string url = platform::GetEndpoints().gcpOAuthToken + "?" + urlx::Encode(q);
  http_ex::ClientOptions o;
  o.timeout = Seconds(55);
  o.tls = http_ex::GetHttpTransportTlsConf();
  http_ex::HttpClient client(o);
  auto resp = http_ex::DoRequestWithRetryOpts(client, "POST", url, "", nullptr, 3, Seconds(1));
  if (!resp) return Fail("request to get access token to GKE failed, error: {}", resp.error().Message());
  // A 502 or 503 left after the last attempt arrives as a reply, not as an error, so it is turned
  // into one here.
  if (resp->status == 502 || resp->status == 503)
    return Fail("request to get access token to GKE failed, error: {}", resp->statusLine);
  if (resp->bodyError)
    return Fail("failed to read response body of GKE access token, error: {}", resp->bodyError->Message());
  // The false argument turns exceptions off: malformed text gives a discarded value, which the
  // object test refuses along with arrays and bare values.
  auto j = nlohmann::json::parse(resp->body, nullptr, false);
  if (!j.is_object()) return Fail("failed to unmarshal json body, error: the body is not a JSON object");
  // The type test matters because get<std::string> throws on a non-string; such a field reads as
  // "", like a missing one.
  auto text = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : ""; };
  if (resp->status == 200) {
    const std::string token = text("access_token");
    if (token.empty())
      return Fail("response body contains empty access token. Are you sure you have the correct permissions "
                  "configured for the service account");
    return token;
  }
  return Fail("error when trying to get access token, error: Error Code: {}, Error Description: {}", text("error"),
              text("error_description"));
}

Result<std::string> GCPOauth2AccessToken(const std::string& email, const std::string& privateKeyPem) {
  auto signed_ = getSignedJWT(email, privateKeyPem, static_cast<int64_t>(std::time(nullptr)));
  if (!signed_) return Fail("failed to get signed JWT, error: {}", signed_.error().Message());
  return gcpGetTokenWithSignedJWT(*signed_);
}

std::string projectIdFromServiceAccountEmail(std::string_view email) {
  const size_t at = email.find('@');
  // Exactly one "@" is accepted: none, or a second one, gives "".
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return "";
  std::string_view domain = email.substr(at + 1);
  if (!domain.ends_with(kServiceAccountDomain)) return "";
  // Domain "proj-1.iam.gserviceaccount.com" has 30 characters and the suffix 24, so the first 6,
  // "proj-1", remain.
  return std::string(domain.substr(0, domain.size() - kServiceAccountDomain.size()));
}

}  // namespace morvelin::targets::gcp
