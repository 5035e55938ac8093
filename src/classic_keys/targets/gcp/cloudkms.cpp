/*
 * Turns Cloud KMS operations into REST calls and gives their failures gRPC status names.
 * GcpGetCreds picks the credentials, KmsClient trades them for a bearer token on first use, and
 * call() sends every KMS request with that token and the retry rule. The public operations share
 * one shape: check the resource name, call, parse the reply, copy out the few fields needed.
 * Failed calls carry a Status payload that StatusCode reads back, which is how callers tell a
 * missing key from other errors.
 */
#include "classic_keys/targets/gcp/cloudkms.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "classic_keys/targets/transport.h"
#include "core/gofmt.h"
#include "core/page_tokens.h"
#include "core/urlx.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/jwt/jwt.h"
#include "platform/endpoints.h"
#include "platform/gcp.h"

namespace morvelin::kms::gcp {
namespace {

using nlohmann::json;

// Ends with a slash, so resource names are appended as "projects/..." without a leading one.
constexpr const char* kBase = "https://cloudkms.googleapis.com/v1/";
constexpr const char* kScope = "https://www.googleapis.com/auth/cloud-platform";
// Retried calls give up once this much time has gone by.
constexpr Duration kRetryLimit = Seconds(60);

// The gRPC code of an HTTP reply: the body's "status" when it names one.
std::string grpcCode(int http, const json& body) {
  // The body is more exact than the HTTP number, since several gRPC codes share one number. The
  // table below is used only when the body has no status, as with a plain-text reply from a proxy.
  if (body.is_object() && body.contains("error") && body["error"].is_object()) {
    std::string s = body["error"].value("status", "");
    if (!s.empty()) return s;
  }
  switch (http) {
    case 400: return "INVALID_ARGUMENT";
    case 401: return "UNAUTHENTICATED";
    case 403: return "PERMISSION_DENIED";
    case 404: return "NOT_FOUND";
    case 409: return "ALREADY_EXISTS";
    case 412: return "FAILED_PRECONDITION";
    case 429: return "RESOURCE_EXHAUSTED";
    case 499: return "CANCELLED";
    case 501: return "UNIMPLEMENTED";
    case 503: return "UNAVAILABLE";
    case 504: return "DEADLINE_EXCEEDED";
    // Other server errors become INTERNAL, which call() does not retry: a bare 502 fails at once,
    // while a bare 503 maps to UNAVAILABLE and is tried again.
    default: return http >= 500 ? "INTERNAL" : "UNKNOWN";
  }
}

// "NOT_FOUND" -> "NotFound", as gRPC prints codes.
std::string camel(const std::string& code) {
  // The first letter and each letter after an underscore are copied unchanged, not raised, so the
  // input must already be upper case.
  std::string out;
  bool up = true;
  for (char c : code) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += up ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    up = false;
  }
  return out;
}

// The code is stored twice: in camel form in the text for people, and unchanged in the Status
// payload, which the retry rule and the manager compare against.
Error statusError(const std::string& code, const std::string& desc) {
  return Error::WithPayload(fmt::format("rpc error: code = {} desc = {}", camel(code), desc), Status{code});
}

std::map<std::string, std::string> labelsOf(const json& j) {
  std::map<std::string, std::string> out;
  if (j.is_object() && j.contains("labels") && j["labels"].is_object()) {
    for (auto& [k, v] : j["labels"].items()) {
      // Values that are not strings are skipped, and a reply without labels gives an empty map.
      if (v.is_string()) out[k] = v.get<std::string>();
    }
  }
  return out;
}

// The claims a service account signs to obtain an access token.
struct assertionClaims {
  std::string Iss, Scope, Aud;
  int64_t Iat = 0, Exp = 0;
  // Ties each member to its claim name in the signed JSON; the token endpoint looks for these
  // lower-case names.
  void Reflect(reflect::Fields& f) {
    f("Iss", Iss, R"(json:"iss")");
    f("Scope", Scope, R"(json:"scope")");
    f("Aud", Aud, R"(json:"aud")");
    f("Iat", Iat, R"(json:"iat")");
    f("Exp", Exp, R"(json:"exp")");
  }
};

KeyVersion versionOf(const json& j) { return {j.value("name", ""), j.value("state", "")}; }

Result<json> parse(const std::string& body) {
  // The third argument turns exceptions off, so bad text comes back as a discarded value and is
  // reported as an error result.
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded()) return Fail(statusError("INTERNAL", "malformed reply"));
  return j;
}

// A resource name taken from stored records stays a resource name: no
// query, fragment, escape or dot segment can change what is called.
Result<void> resource(const std::string& name) {
  // Wrapping the name in slashes lets one search find a dot segment at the start, middle or end:
  // "a/.." becomes "/a/../" and is refused, while "a..b" passes. An empty name is refused too, so
  // a caller that has no stored reference gets an error here before any request is sent.
  if (name.empty() || name.find_first_of("?#% \t\r\n") != std::string::npos ||
      ("/" + name + "/").find("/../") != std::string::npos || ("/" + name + "/").find("/./") != std::string::npos) {
    return Fail("invalid resource name {}", Q(name));
  }
  return {};
}

}  // namespace

// Gives an empty string when no Status is in the chain, as for a name refused by resource(), so
// such errors match no code.
std::string StatusCode(const Error& err) {
  const Status* s = err.As<Status>();
  return s ? s->code : "";
}

// Null details are allowed: they count as an empty key, which then fails the JSON check below.
Result<GoogleCredentials> GcpGetCreds(const types::GcpTargetDetails* details) {
  GoogleCredentials c;
  if (details != nullptr && details->GCPUseDefaultIdentity) {
    MORVELIN_TRY(found, platform::gcp::FindDefaultCredentials());
    // With the metadata server there is no private key to hold, so only the flag is set and
    // token() asks the server for a token.
    if (found.type == "metadata") {
      c.metadata = true;
      return c;
    }
    c.clientEmail = found.clientEmail;
    c.privateKey = found.privateKey;
    c.tokenURI = found.tokenURI;
    return c;
  }
  const std::string key = details ? details->GCPServiceAccountKey : "";
  std::string text = key;
  // The key may be stored as base64 or as plain JSON. Decoding is tried first, and the text is
  // used as given when decoding fails or yields nothing.
  if (auto decoded = crypto_ex::Base64Decode(key); decoded && !decoded->empty()) text = crypto_ex::ToString(*decoded);
  json j = json::parse(text, nullptr, false);
  // The key data is secret: the reason names no part of it.
  if (!j.is_object()) return Fail("invalid Service Account credentials data supplied, error: not a JSON object");
  // Other kinds of Google credential files are JSON objects as well, so the type is checked along
  // with the two fields that signing needs.
  if (j.value("type", "") != "service_account" || j.value("client_email", "").empty() ||
      j.value("private_key", "").empty()) {
    return Fail("invalid Service Account credentials data supplied, error: not a service account key");
  }
  c.clientEmail = j.value("client_email", "");
  c.privateKey = j.value("private_key", "");
  c.tokenURI = j.value("token_uri", "https://oauth2.googleapis.com/token");
  return c;
}

// Gets the bearer token once and keeps it for the life of the client. The service-account path
// signs a short JWT and exchanges it at the token endpoint; the metadata path is a plain GET. A
// failure stores nothing, so the next call tries again from the start.
Result<std::string> KmsClient::token() {
  if (!token_.empty()) return token_;
  http_ex::HttpRequest req;
  if (creds_.metadata) {
    req.url = platform::GetEndpoints().gcpMetadata + "/computeMetadata/v1/instance/service-accounts/default/token";
    // The metadata server refuses requests that lack this header.
    req.headers = {{"Metadata-Flavor", "Google"}};
  } else {
    auto key = jwt::ParsePrivateKeyFromPEM(creds_.privateKey);
    if (!key) return Fail("google: could not parse the service account key: {}", key.error().Message());
    const int64_t now = NowUnix();
    // The audience must be the endpoint the assertion is sent to, and the assertion expires 3600
    // seconds, one hour, after it is issued.
    assertionClaims claims{creds_.clientEmail, kScope, creds_.tokenURI, now, now + 3600};
    MORVELIN_TRY(assertion, jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), claims).SignedString(*key));
    req.method = "POST";
    req.url = creds_.tokenURI;
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = urlx::Encode({{"grant_type", {"urn:ietf:params:oauth:grant-type:jwt-bearer"}}, {"assertion", {assertion}}});
  }
  auto resp = Send(req);
  if (!resp) return Fail("oauth2: cannot fetch token: {}", resp.error().Message());
  json j = json::parse(resp->body, nullptr, false);
  std::string token = j.is_object() ? j.value("access_token", "") : "";
  // A 200 reply without an access token counts as a failure too. Only the status line and the
  // short error code go into the message, not the body.
  if (resp->status != 200 || token.empty()) {
    std::string code = j.is_object() && j.contains("error") && j["error"].is_string() ? j["error"].get<std::string>() : "";
    return Fail(statusError("UNAUTHENTICATED", fmt::format("oauth2: cannot fetch token: {}{}", resp->statusLine,
                                                           code.empty() ? "" : ", " + code)));
  }
  token_ = token;
  return token_;
}

// Sends one request and returns the raw body of a 2xx reply. The token is obtained before the
// loop, so a token failure is returned directly and is not subject to the retry rule.
Result<std::string> KmsClient::call(const std::string& method, const std::string& path, const std::string& body,
                                    bool retry) {
  MORVELIN_TRY(bearer, token());
  http_ex::HttpRequest req;
  req.method = method;
  req.url = kBase + path;
  req.headers = {{"Authorization", "Bearer " + bearer}};
  // The content type is sent only along with a body, so GET requests carry neither.
  if (!body.empty()) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = body;
  }
  // DEADLINE_EXCEEDED and UNAVAILABLE are tried again after a pause from
  // 100 ms growing by 1.2 up to 1 s, until a minute has gone by; the last
  // error is returned then.
  const auto start = std::chrono::steady_clock::now();
  // The pauses run 100, 120, 144, 172.8 ms and so on; the 13th is about 892 ms, and from the 14th
  // on they stay at 1 s. waited adds up the pauses alone, while the clock also counts the time
  // spent sending.
  Duration pause = Milliseconds(100), waited;
  for (;;) {
    auto resp = Send(req);
    Error err("");
    if (!resp) {
      // No reply at all is treated as UNAVAILABLE, which makes connection failures retryable.
      err = statusError("UNAVAILABLE", resp.error().Message());
    } else if (resp->status >= 200 && resp->status < 300) {
      return std::move(resp->body);
    } else {
      // Error bodies need not be JSON; the status line stands in when no message can be read.
      json j = json::parse(resp->body, nullptr, false);
      std::string desc = j.is_object() && j.contains("error") && j["error"].is_object()
                             ? j["error"].value("message", resp->statusLine)
                             : resp->statusLine;
      err = statusError(grpcCode(resp->status, j), desc);
    }
    const std::string code = StatusCode(err);
    const bool transient = code == "DEADLINE_EXCEEDED" || code == "UNAVAILABLE";
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The next pause is counted in before sleeping, so the loop gives up early rather than sleep
    // past the limit. A caller with retry off gets the first error.
    if (!retry || !transient || waited + pause > kRetryLimit ||
        elapsed + std::chrono::nanoseconds(pause.ns) > std::chrono::nanoseconds(kRetryLimit.ns)) {
      return Fail(err);
    }
    Sleep(pause);
    waited = waited + pause;
    pause = Duration(std::min<int64_t>(static_cast<int64_t>(static_cast<double>(pause.ns) * 1.2), Seconds(1).ns));
  }
}

Result<CryptoKey> KmsClient::GetCryptoKey(const std::string& name) {
  MORVELIN_TRY_VOID(resource(name));
  MORVELIN_TRY(body, call("GET", name, "", true));
  MORVELIN_TRY(j, parse(body));
  return CryptoKey{j.value("name", ""), j.value("purpose", ""), labelsOf(j)};
}

Result<CryptoKey> KmsClient::CreateCryptoKey(const std::string& keyRing, const std::string& id,
                                             const std::string& purpose, const std::string& algorithm,
                                             const std::string& protectionLevel,
                                             const std::map<std::string, std::string>& labels) {
  MORVELIN_TRY_VOID(resource(keyRing));
  json b = {{"purpose", purpose},
            {"versionTemplate", {{"algorithm", algorithm}, {"protectionLevel", protectionLevel}}},
            {"labels", labels}};
  // The key is created without a first version, because its versions come from
  // ImportCryptoKeyVersion; otherwise the service would generate material of its own. The ID
  // travels in the query string and so must be escaped.
  MORVELIN_TRY(body, call("POST",
                          keyRing + "/cryptoKeys?cryptoKeyId=" + urlx::QueryEscape(id) +
                              "&skipInitialVersionCreation=true",
                          b.dump(), true));
  MORVELIN_TRY(j, parse(body));
  return CryptoKey{j.value("name", ""), j.value("purpose", ""), labelsOf(j)};
}

Result<CryptoKey> KmsClient::UpdateCryptoKeyLabels(const std::string& name,
                                                   const std::map<std::string, std::string>& labels) {
  MORVELIN_TRY_VOID(resource(name));
  json b = {{"labels", labels}};
  // The mask limits the change to labels, and the map sent replaces the whole set. Callers must
  // therefore start from the labels already on the key, or the others are lost.
  MORVELIN_TRY(body, call("PATCH", name + "?updateMask=labels", b.dump(), true));
  MORVELIN_TRY(j, parse(body));
  return CryptoKey{j.value("name", ""), j.value("purpose", ""), labelsOf(j)};
}

Result<ImportJob> KmsClient::CreateImportJob(const std::string& keyRing, const std::string& id,
                                             const std::string& protectionLevel) {
  MORVELIN_TRY_VOID(resource(keyRing));
  // The import method fixes how the material must be wrapped: an AES-256 key under RSA-OAEP with
  // SHA-1, and the material under that AES key. The manager's importKey has to match it.
  json b = {{"importMethod", "RSA_OAEP_4096_SHA1_AES_256"}, {"protectionLevel", protectionLevel}};
  MORVELIN_TRY(body, call("POST", keyRing + "/importJobs?importJobId=" + urlx::QueryEscape(id), b.dump(), true));
  MORVELIN_TRY(j, parse(body));
  // The public key is left empty here, since a new job may still be generating it; it is read
  // through GetImportJob.
  return ImportJob{j.value("name", ""), j.value("state", ""), ""};
}

Result<ImportJob> KmsClient::GetImportJob(const std::string& name) {
  MORVELIN_TRY_VOID(resource(name));
  MORVELIN_TRY(body, call("GET", name, "", true));
  MORVELIN_TRY(j, parse(body));
  ImportJob job{j.value("name", ""), j.value("state", ""), ""};
  if (j.contains("publicKey") && j["publicKey"].is_object()) job.publicKeyPem = j["publicKey"].value("pem", "");
  return job;
}

Result<KeyVersion> KmsClient::ImportCryptoKeyVersion(const std::string& key, const std::string& algorithm,
                                                     const std::string& importJob, const std::string& wrappedKey) {
  MORVELIN_TRY_VOID(resource(key));
  // wrappedKey is raw bytes, the wrapped AES key followed by the wrapped material, and JSON needs
  // it as base64.
  json b = {{"algorithm", algorithm},
            {"importJob", importJob},
            {"rsaAesWrappedKey", crypto_ex::Base64Encode(crypto_ex::AsBytes(wrappedKey))}};
  MORVELIN_TRY(body, call("POST", key + "/cryptoKeyVersions:import", b.dump(), true));
  MORVELIN_TRY(j, parse(body));
  return versionOf(j);
}

Result<void> KmsClient::UpdateCryptoKeyPrimaryVersion(const std::string& key, const std::string& versionId) {
  MORVELIN_TRY_VOID(resource(key));
  // The service wants the short version ID here, such as "3", not the full resource name.
  json b = {{"cryptoKeyVersionId", versionId}};
  MORVELIN_TRY(body, call("POST", key + ":updatePrimaryVersion", b.dump(), true));
  (void)body;
  return {};
}

Result<KeyVersion> KmsClient::GetCryptoKeyVersion(const std::string& name, bool retry) {
  MORVELIN_TRY_VOID(resource(name));
  MORVELIN_TRY(body, call("GET", name, "", retry));
  MORVELIN_TRY(j, parse(body));
  return versionOf(j);
}

Result<KeyVersion> KmsClient::UpdateCryptoKeyVersionState(const std::string& name, const std::string& state) {
  MORVELIN_TRY_VOID(resource(name));
  json b = {{"state", state}};
  MORVELIN_TRY(body, call("PATCH", name + "?updateMask=state", b.dump(), true));
  MORVELIN_TRY(j, parse(body));
  return versionOf(j);
}

// Follows the page tokens until a reply has none. An error on any page discards what was gathered,
// so a caller does not mistake a partial list for the full one.
Result<std::vector<KeyVersion>> KmsClient::ListCryptoKeyVersions(const std::string& key) {
  MORVELIN_TRY_VOID(resource(key));
  std::vector<KeyVersion> out;
  std::string page;
  PageTokens seen;
  do {
    MORVELIN_TRY(body, call("GET", key + "/cryptoKeyVersions" + (page.empty() ? "" : "?pageToken=" + urlx::QueryEscape(page)),
                            "", true));
    MORVELIN_TRY(j, parse(body));
    if (j.contains("cryptoKeyVersions") && j["cryptoKeyVersions"].is_array()) {
      for (const auto& v : j["cryptoKeyVersions"]) out.push_back(versionOf(v));
    }
    page = j.value("nextPageToken", "");
    // Each new token is put to seen before it is used, and an error from it ends a listing that
    // would otherwise not finish.
    if (!page.empty()) MORVELIN_TRY_VOID(seen.Next(page, "list the versions of " + key));
  } while (!page.empty());
  return out;
}

Result<void> KmsClient::DestroyCryptoKeyVersion(const std::string& name) {
  MORVELIN_TRY_VOID(resource(name));
  // The request has no parameters, but the non-empty "{}" makes call() send a JSON body with its
  // content type.
  MORVELIN_TRY(body, call("POST", name + ":destroy", "{}", true));
  (void)body;
  return {};
}

}  // namespace morvelin::kms::gcp
