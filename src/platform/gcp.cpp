/*
 * Finds Google credentials and turns them into identity or access tokens. Credentials come from a
 * key file's JSON or, failing that, from probing the metadata server, and their type then selects
 * the path. A service account signs an RS256 assertion and posts it to its own token URI, while
 * the "metadata" type asks the instance's server with a plain GET. TokenSource wraps the
 * access-token path in a small cache that its copies share. Apart from that cache no state is kept
 * here, and most functions take the current time as an argument, which keeps the signed claims
 * reproducible.
 */
#include "platform/gcp.h"

#include <ctime>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/jwt/jwt.h"
#include "infra/http_ex/retry.h"
#include "platform/common.h"
#include "platform/endpoints.h"

namespace morvelin::platform::gcp {
namespace {

// Used when a key file has no token_uri. The chosen URI serves twice: as the address the assertion
// is posted to and as the assertion's "aud" claim.
constexpr std::string_view kDefaultTokenURI = "https://oauth2.googleapis.com/token";

// The metadata server refuses requests without this header. The address is looked up on each call,
// so an override set later still takes effect. The status is left for the caller to check.
Result<http_ex::HttpResponse> MetadataGet(const std::string& pathAndQuery, Duration timeout) {
  http_ex::HttpRequest req;
  req.url = GetEndpoints().gcpMetadata + pathAndQuery;
  req.headers = {{"Metadata-Flavor", "Google"}};
  return Send(req, timeout);
}

// The reply must carry the flavor header as well as status 200, because some other server may
// answer at that address. The short time-out bounds the wait on hosts that have no metadata
// server; a failed request just means false.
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

// Only "type" is required here; a missing e-mail or key is reported later, when an assertion is
// built. A string field holding another JSON type makes value() throw, which ends in the catch
// below as an error.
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
    // Looked up by hand so that a project_id that is null or not a string is ignored instead of
    // failing the whole file.
    if (auto it = j.find("project_id"); it != j.end() && it->is_string()) c.projectId = it->get<std::string>();
    if (c.type.empty()) return Fail("invalid credentials file: missing 'type' field");
    return c;
  } catch (const std::exception& e) {
    return Fail("invalid credentials file: {}", e.what());
  }
}

// The scope is only checked for being non-empty; the outcome otherwise depends on the credential
// type alone, compared with exact case.
Result<void> CheckCredentialsForScope(std::string_view text, std::string_view scope) {
  static constexpr std::string_view kKnownTypes[] = {
      "service_account",   "authorized_user", "external_account", "impersonated_service_account",
      "gdch_service_account", "external_account_authorized_user"};
  if (scope.empty()) return Fail("no scope given");
  try {
    auto j = nlohmann::json::parse(text);
    if (!j.is_object()) return Fail("json: cannot unmarshal {} into Go value of type google.credentialsFile",
                                    j.is_array() ? "array" : "value");
    const auto type = j.value("type", std::string());
    if (type.empty()) return Fail("missing 'type' field in credentials");
    for (auto known : kKnownTypes) {
      if (type == known) return {};
    }
    // The type_error handler must stay ahead of the general one, since it derives from
    // std::exception. {"type":5} ends there, while text that is not JSON raises a parse error and
    // reaches the second handler.
    return Fail("unknown credential type: \"{}\"", type);
  } catch (const nlohmann::json::type_error&) {
    return Fail("json: cannot unmarshal value into Go struct field credentialsFile.type of type string");
  } catch (const std::exception& e) {
    return Fail("invalid character in credentials JSON: {}", e.what());
  }
}

// The first source found decides, even when it turns out bad: an unreadable file named by the
// variable, or a malformed well-known file, is an error and does not fall through to the next
// source. The network probe comes last because it can cost two seconds.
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

namespace {
// The JWT-bearer assertion's claims, keys in sorted order.
struct AssertionClaims {
  // Both assertion builders fill this struct by position, so the order of the members is part of
  // the contract: swapping two strings would still compile but sign the wrong claims. Empty
  // members marked omitempty leave no key in the JSON.
  std::string Aud;
  int64_t Exp = 0;
  int64_t Iat = 0;
  std::string Iss, Sub, TargetAudience, Scope;
  void Reflect(reflect::Fields& f) {
    f("Aud", Aud, R"(json:"aud")");
    f("Exp", Exp, R"(json:"exp")");
    f("Iat", Iat, R"(json:"iat")");
    f("Iss", Iss, R"(json:"iss")");
    f("Sub", Sub, R"(json:"sub,omitempty")");
    f("TargetAudience", TargetAudience, R"(json:"target_audience,omitempty")");
    f("Scope", Scope, R"(json:"scope,omitempty")");
  }
};
}  // namespace

// The audience asked for goes into target_audience, while "aud" names the token endpoint that
// reads the assertion. The assertion lasts an hour: with now = 1700000000, exp is 1700003600.
Result<std::string> IDTokenAssertion(const Credentials& creds, std::string_view audience, int64_t now) {
  if (creds.clientEmail.empty() || creds.privateKey.empty())
    return Fail("service account key is missing client_email or private_key");
  auto key = jwt::ParsePrivateKeyFromPEM(creds.privateKey);
  if (!key) return Fail("invalid private key: not a PEM private key");
  AssertionClaims claims{creds.tokenURI, now + 3600, now, creds.clientEmail, creds.clientEmail, std::string(audience)};
  jwt::Token token = jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), claims);
  // The key id tells the verifier which of the account's public keys to use; the header is left
  // out when the file gives none.
  if (!creds.privateKeyId.empty()) token.Header["kid"] = Any::Of(creds.privateKeyId);
  auto signed_ = token.SignedString(*key);
  if (!signed_) return Fail("failed to sign with the private key");
  return std::move(*signed_);
}

// The reply body of a JWT bearer grant at the token address.
static Result<std::string> ExchangeAssertion(const std::string& tokenURI, const std::string& assertion) {
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = tokenURI;
  req.body = "grant_type=" + urlx::QueryEscape("urn:ietf:params:oauth:grant-type:jwt-bearer") +
             "&assertion=" + urlx::QueryEscape(assertion);
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // The product's trusted certificates join the system roots, as for every
  // other token service.
  http_ex::ClientOptions o;
  o.timeout = Seconds(30);
  o.tls = http_ex::GetHttpTransportTlsConf();
  http_ex::HttpClient client(o);
  MORVELIN_TRY(resp, client.Do(http_ex::CancelContext::Background(), req));
  // Checked before the status, so a body that could not be read in full is never parsed or quoted
  // as a reply.
  if (resp.bodyError) return Fail(Error(*resp.bodyError));
  if (resp.status != 200)
    return Fail("token exchange at {} failed with status {}: {}", tokenURI, resp.status, TrimSpace(resp.body));
  return std::move(resp.body);
}

// Differs from the identity-token assertion in its claims: "sub" and "target_audience" are passed
// empty and so drop out, and "scope" takes their place.
Result<std::string> AccessTokenAssertion(const Credentials& creds, std::string_view scope, int64_t now) {
  if (creds.clientEmail.empty() || creds.privateKey.empty())
    return Fail("service account key is missing client_email or private_key");
  auto key = jwt::ParsePrivateKeyFromPEM(creds.privateKey);
  if (!key) return Fail("invalid private key: not a PEM private key");
  AssertionClaims claims{creds.tokenURI, now + 3600, now, creds.clientEmail, "", "", std::string(scope)};
  jwt::Token token = jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), claims);
  if (!creds.privateKeyId.empty()) token.Header["kid"] = Any::Of(creds.privateKeyId);
  auto signed_ = token.SignedString(*key);
  if (!signed_) return Fail("failed to sign with the private key");
  return std::move(*signed_);
}

// The credential type is not looked at; credentials without an e-mail or key fail while the
// assertion is built, before any request is sent.
Result<AccessToken> FetchAccessToken(const Credentials& creds, std::string_view scope, int64_t now) {
  MORVELIN_TRY(assertion, AccessTokenAssertion(creds, scope, now));
  MORVELIN_TRY(body, ExchangeAssertion(creds.tokenURI, assertion));
  try {
    auto j = nlohmann::json::parse(body);
    AccessToken t;
    t.token = j.is_object() ? j.value("access_token", "") : "";
    // A reply without expires_in counts as valid for an hour. A reply that is not an object leaves
    // the token empty and fails on the next line.
    t.expiresIn = j.is_object() ? j.value("expires_in", int64_t{3600}) : 3600;
    if (t.token.empty()) return Fail("token exchange at {} returned no access_token", creds.tokenURI);
    return t;
  } catch (const std::exception& e) {
    return Fail("token exchange at {} returned an unreadable reply: {}", creds.tokenURI, e.what());
  }
}

// On the metadata path neither the key fields nor `now` are used, since the server issues the
// finished token itself.
Result<std::string> IDToken(const Credentials& creds, std::string_view audience, int64_t now) {
  if (creds.type == "metadata") {
    urlx::Values q{{"audience", {std::string(audience)}}, {"format", {"full"}}};
    MORVELIN_TRY(resp, MetadataGet("/computeMetadata/v1/instance/service-accounts/default/identity?" +
                                       urlx::Encode(q),
                                   Seconds(30)));
    if (resp.bodyError) return Fail(Error(*resp.bodyError));
    if (resp.status != 200)
      return Fail("metadata server answered status {} for an identity token: {}", resp.status, TrimSpace(resp.body));
    // The body is the bare token, not JSON, and a trailing newline would spoil it in a header.
    return TrimSpace(resp.body);
  }
  if (creds.type != "service_account")
    return Fail("identity tokens need a service account key or the instance's metadata server, found credentials of type \"{}\"",
                creds.type);
  MORVELIN_TRY(assertion, IDTokenAssertion(creds, audience, now));
  MORVELIN_TRY(body, ExchangeAssertion(creds.tokenURI, assertion));
  try {
    auto j = nlohmann::json::parse(body);
    std::string token = j.is_object() ? j.value("id_token", "") : "";
    if (token.empty()) return Fail("token exchange at {} returned no id_token", creds.tokenURI);
    return token;
  } catch (const std::exception& e) {
    return Fail("token exchange at {} returned an unreadable reply: {}", creds.tokenURI, e.what());
  }
}

Result<AccessToken> MetadataAccessToken() {
  MORVELIN_TRY(resp, MetadataGet("/computeMetadata/v1/instance/service-accounts/default/token", Seconds(30)));
  if (resp.bodyError) return Fail(Error(*resp.bodyError));
  if (resp.status != 200)
    return Fail("metadata server answered status {} for an access token: {}", resp.status, TrimSpace(resp.body));
  // Parsing without exceptions yields a discarded value for bad JSON; that is not an object, so it
  // ends as the missing-token error.
  auto j = nlohmann::json::parse(resp.body, nullptr, false);
  AccessToken t;
  t.token = j.is_object() ? j.value("access_token", "") : "";
  if (t.token.empty()) return Fail("metadata server returned no access_token");
  return t;
}

// Reads the payload without verifying the signature, so the result is only a hint about lifetime.
// A payload that cannot be decoded, a non-object or a non-numeric "exp" gives 0, and a fraction is
// cut off.
int64_t JwtExpiry(std::string_view token) {
  auto payload = jwt::ClaimsSegment(token);
  if (!payload) return 0;
  auto claims = json::ParseAny(*payload);
  const AnyMap* m = claims ? claims->As<AnyMap>() : nullptr;
  if (m == nullptr) return 0;
  auto exp = m->find("exp");
  const double* v = exp != m->end() ? exp->second.As<double>() : nullptr;
  return v == nullptr ? 0 : static_cast<int64_t>(*v);
}

std::function<Result<std::string>()> TokenSource(Credentials creds, std::string scope) {
  struct Held {
    std::mutex mu;
    std::string token;
    int64_t until = 0;
  };
  // std::function copies its target, so the cache sits behind a shared pointer: every copy of the
  // returned function uses the same token and mutex.
  auto held = std::make_shared<Held>();
  return [creds = std::move(creds), scope = std::move(scope), held]() -> Result<std::string> {
    // Held during the fetch too, so at most one request runs at a time and waiting callers look at
    // the cache afterwards.
    std::lock_guard lock(held->mu);
    const int64_t now = std::time(nullptr);
    // With a token fetched at 1000 for 3600 seconds, until is 4600: it is reused up to 4539 and
    // replaced from 4540 on.
    if (!held->token.empty() && now + 60 < held->until) return held->token;
    auto tok = creds.type == "metadata" ? MetadataAccessToken() : FetchAccessToken(creds, scope, now);
    // A failed fetch leaves the cache as it was, so the next call tries again.
    if (!tok) return Fail(tok.error());
    held->token = tok->token;
    held->until = now + tok->expiresIn;
    return held->token;
  };
}

}  // namespace morvelin::platform::gcp
