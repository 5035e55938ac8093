/*
 * Talks to the tenant secret REST API of one org, with the target details passed into each call
 * and no state kept between calls. Creating, updating and searching all follow the same path:
 * prepare the input, get a token through authHeaders, send through sendRequest. Input that can be
 * checked locally is refused before the token request, so such a mistake costs no network traffic.
 * Replies that carry secrets are parsed by parseReply and reduced to Key values by keyFrom.
 */
#include "classic_keys/targets/salesforce/connector.h"

#include <fmt/format.h>
#include <strings.h>
#include <nlohmann/json.hpp>

#include "classic_keys/targets/oaep.h"
#include "classic_keys/targets/transport.h"
#include "core/urlx.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/jwt/jwt.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/common/request.h"

namespace morvelin::targets::salesforce {
namespace {

using nlohmann::json;

// The audience claim of the signed login token. Requests themselves go to the tenant's own host.
constexpr const char* kLoginURL = "https://login.salesforce.com";
constexpr int kAttempts = 3;

// Only the host of the tenant URL is used: the scheme is always https and
// any path is dropped.
std::string tenantHost(std::string_view tenantUrl) {
  // Text without "://" gives an empty host, as a bare host name does.
  size_t start = tenantUrl.find("://");
  if (start == std::string_view::npos) return "";
  start += 3;
  size_t end = tenantUrl.find_first_of("/?#", start);
  std::string_view host = tenantUrl.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  // User information before the host is dropped and a port is kept: "u@h:8443/a" after the scheme
  // is first cut to "u@h:8443", then to "h:8443".
  if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  return std::string(host);
}

// Returns the raw body of the first reply with the expected status. Any failure is retried, a
// refused status just like a broken connection, so a permanent refusal also takes all the
// attempts.
Result<std::string> sendRequest(const std::string& tenantUrl, std::string_view method, const std::string& path,
                                std::string_view operation, const common::Headers& headers, std::string_view body,
                                int expected, const urlx::Values* query) {
  const std::string host = kms::ServiceHost(tenantHost(tenantUrl));
  common::APIConfig cfg;
  cfg.OptimiseDnsDisable = true;
  cfg.HTTPClient = kms::NewHttpClient();
  std::optional<Error> last;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // Made anew for each attempt, not once for the loop; the same object then explains that
    // attempt's error.
    http_ex::CallLimit limit = kms::RequestLimit(std::string(operation));
    auto reply = common::RequestContext(limit.Context(), "https", host, method, path, query, body, &headers,
                                        operation, cfg, {expected});
    if (reply) return std::move(reply.Body);
    last = limit.Explain(*reply.Err);
    log::Warnf("failed to send request to {}, Attempt: {}, Error: {}", path, attempt, last->Message());
    // Waits 2 seconds after the first failure and 4 after the second. Nothing follows the last
    // attempt, so there is no wait after it and a request that fails for good spends 6 seconds
    // waiting.
    if (attempt < kAttempts) kms::Sleep(Seconds(2 * attempt));
  }
  // Reached only after at least one failed attempt, so last is set.
  return Fail(Error(fmt::format("send request failed after {} attempts. {}", kAttempts, last->Message()), *last));
}

// The common end of both login flows, which differ only in the form they pass. The form travels in
// the body, not in the path that sendRequest logs.
Result<std::string> tokenRequest(const types::SalesforceTargetDetails& d, const urlx::Values& form) {
  common::Headers h{{"Content-Type", "application/x-www-form-urlencoded"}};
  auto body = sendRequest(d.TenantUrl, "POST", "/services/oauth2/token", "Salesforce authorize", h,
                          urlx::Encode(form), 200, nullptr);
  if (!body) return Fail(Wrapf(body.error(), "salesforce failed to get token: {}"));
  try {
    auto j = json::parse(*body);
    // Valid JSON can still be an array or a plain value, on which value() would throw; this gives
    // such a reply its own message.
    if (!j.is_object()) return Fail("salesforce failed to unmarshall token: json: cannot unmarshal non-object");
    // value() throws when the member exists but is not a string, and the handler below turns that
    // into an error too.
    return j.value("access_token", std::string());
  } catch (const std::exception&) {
    return Fail("salesforce failed to unmarshall token: invalid character looking for beginning of value");
  }
}

Result<std::string> getAuthTokenPassword(const types::SalesforceTargetDetails& d) {
  // This flow expects the security token straight after the password, with no separator, in the
  // one password field.
  return tokenRequest(d, {{"grant_type", {"password"}},
                          {"client_id", {d.ClientId}},
                          {"client_secret", {d.ClientSecret}},
                          {"username", {d.Username}},
                          {"password", {d.Password + d.SecurityToken}}});
}

Result<std::string> getAuthTokenJwt(const types::SalesforceTargetDetails& d) {
  const std::string pem(d.AppPrivateKey.begin(), d.AppPrivateKey.end());
  auto key = jwt::ParsePrivateKeyFromPEM(pem);
  // The kind is looked at only if parsing succeeded. RS256 needs an RSA private key, so an EC key
  // or a public key is refused here and not at signing.
  if (!key || key->kind() != jwt::Key::Kind::RsaPrivate) {
    return Fail("couldn't parse App private key: {}", key ? "not an RSA private key" : key.error().Message());
  }
  // Read once so that the three times agree: the token is valid from this second and expires
  // exactly 120 seconds later.
  const int64_t now = kms::NowUnix();
  jwt::StandardClaims claims;
  claims.Audience = kLoginURL;
  claims.ExpiresAt = now + 120;
  claims.IssuedAt = now;
  claims.NotBefore = now;
  claims.Issuer = d.ClientId;
  claims.Subject = d.Username;
  auto token = jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), claims).SignedString(*key);
  if (!token) return Fail(Wrapf(token.error(), "failed to sign jwt: {}"));
  // Only the signed assertion is sent; the private key stays here and the client secret plays no
  // part in this flow.
  return tokenRequest(d, {{"grant_type", {"urn:ietf:params:oauth:grant-type:jwt-bearer"}}, {"assertion", {*token}}});
}

// Asks for a new token on each call, as nothing is cached. One operation therefore costs at least
// two requests.
Result<common::Headers> authHeaders(const types::SalesforceTargetDetails& d) {
  MORVELIN_TRY(token, getAuthToken(d));
  return common::Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};
}

// Never fails: a value that is not an object gives a Key with empty fields, and so does each
// member that is absent.
Key keyFrom(const json& j) {
  Key k;
  if (!j.is_object()) return k;
  // Member names match without regard to case, an exact match first (the
  // creation reply names the id "id").
  auto text = [&](const char* name) {
    auto it = j.find(name);
    if (it == j.end()) {
      for (auto m = j.begin(); m != j.end(); ++m) {
        if (strcasecmp(m.key().c_str(), name) == 0) {
          it = m;
          break;
        }
      }
    }
    // A null or numeric member reads as empty text, where get would throw.
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  k.Id = text("Id");
  k.Status = text("Status");
  k.Type = text("Type");
  k.Description = text("Description");
  return k;
}

// Turns the parser's exception into a Result, so that callers can pass it on like other errors.
Result<json> parseReply(const std::string& body) {
  try {
    return json::parse(body);
  } catch (const std::exception&) {
    return Fail("invalid character looking for beginning of value");
  }
}

}  // namespace

// CreateKey does not call this, so its caller has to check the type first, as the manager's
// factory does.
Result<void> ValidKeyType(std::string_view keyType) {
  for (const char* t : {"Data", "SearchIndex", "Analytics", "DeterministicData", "EventBus"}) {
    if (keyType == t) return {};
  }
  return Fail("not a valid key type");
}

// Flow names are compared exactly, so another spelling or case is an unknown flow.
Result<std::string> getAuthToken(const types::SalesforceTargetDetails& d) {
  if (d.AuthFlow == "JWT") return getAuthTokenJwt(d);
  if (d.AuthFlow == "USER-PASSWORD") return getAuthTokenPassword(d);
  return Fail("unknown auth flow {}", d.AuthFlow);
}

Result<Key> CreateKey(const std::string& description, const std::string& keyType, crypto_ex::ByteView secret,
                      const types::SalesforceTargetDetails& d) {
  // The size, the certificate and the wrapping all come before authHeaders, so bad input fails
  // without a request.
  if (secret.size() != 32) return Fail("only 256 bit secrets are supported");
  MORVELIN_TRY(pub, kms::CertificatePublicKey(std::string_view(reinterpret_cast<const char*>(d.CACertData.data()),
                                                                d.CACertData.size())));
  if (!kms::IsRsa(pub)) return Fail("failed to extract public key");
  MORVELIN_TRY(wrapped, kms::RsaOaepEncrypt(pub, kms::OaepHash::SHA1, secret));
  const std::string b64 = crypto_ex::Base64Encode(wrapped);
  std::string lines;
  // Breaks the text into lines of 64 characters, with a newline between lines and none at the end.
  // A 2048-bit certificate gives 256 wrapped bytes, or 344 characters: five full lines and one of
  // 24.
  for (size_t i = 0; i < b64.size(); i += 64) {
    if (i > 0) lines += '\n';
    lines += b64.substr(i, 64);
  }
  json body = json::object();
  body["SecretValue"] = lines;
  // The hash covers the plain secret, not the wrapped bytes, so the receiver can check what it
  // unwrapped.
  body["SecretValueHash"] = crypto_ex::Base64Encode(crypto_ex::HashData(crypto_ex::Hash::SHA256, secret));
  body["SecretValueCertificate"] = d.CACertName;
  body["KeyDerivationMode"] = "PBKDF2";
  body["Type"] = keyType;
  if (!description.empty()) body["Description"] = description;
  MORVELIN_TRY(headers, authHeaders(d));
  MORVELIN_TRY(reply, sendRequest(d.TenantUrl, "POST", "/services/data/v54.0/sobjects/TenantSecret",
                                  "Create Salesforce Key", headers, body.dump(), 201, nullptr));
  MORVELIN_TRY(j, parseReply(reply));
  return keyFrom(j);
}

Result<void> UpdateKeyStatus(const std::string& id, const std::string& status,
                             const types::SalesforceTargetDetails& d) {
  // The id comes from stored records: it must stay one path segment.
  MORVELIN_TRY(segment, common::PathSegment(id));
  json body = json::object();
  // An empty status is left out, which makes the body an empty object.
  if (!status.empty()) body["Status"] = status;
  MORVELIN_TRY(headers, authHeaders(d));
  // Success is 204, which has no body, so the reply text is dropped.
  MORVELIN_TRY(reply, sendRequest(d.TenantUrl, "PATCH", "/services/data/v54.0/sobjects/TenantSecret/" + segment,
                                  "Update Salesforce Key status", headers, body.dump(), 204, nullptr));
  (void)reply;
  return {};
}

Result<std::vector<Key>> SearchKeys(const std::string& status, const std::string& keyType,
                                    const types::SalesforceTargetDetails& d) {
  MORVELIN_TRY(headers, authHeaders(d));
  // The reply may spell the names differently from the query, which keyFrom tolerates.
  // LastModifiedDate is requested but has no field in Key.
  urlx::Values q{{"q",
                  {fmt::format("SELECT ID,TYPE,STATUS,LastModifiedDate FROM TenantSecret WHERE Type='{}' AND "
                               "Status='{}'",
                               keyType, status)}}};
  MORVELIN_TRY(reply, sendRequest(d.TenantUrl, "GET", "/services/data/v54.0/query", "Search Salesforce Keys",
                                  headers, "", 200, &q));
  MORVELIN_TRY(j, parseReply(reply));
  std::vector<Key> keys;
  // A reply without a records array counts as no matches, not as an error.
  if (j.is_object() && j.contains("records") && j["records"].is_array()) {
    for (const auto& r : j["records"]) keys.push_back(keyFrom(r));
  }
  return keys;
}

}  // namespace morvelin::targets::salesforce
