// ACME account deactivation: fetch a nonce through the directory, then POST
// {"status":"deactivated"} to the account URL as a JWS signed with the
// account key (key id = the account URL).
#include "sdk/internal/acme_account.h"

#include <string_view>
#include <utility>

#include "core/json.h"
#include "infra/jwt/jwt.h"

namespace morvelin::sdk::internal {

namespace {

const std::string kGoogleTrustProduction = "https://dv.acme-v02.api.pki.goog/directory";
const std::string kGoogleTrustStaging = "https://dv.acme-v02.test-api.pki.goog/directory";

// The account key and the JWS method it signs with: RS256 for RSA, ES256 or
// ES384 by the curve.
Result<std::pair<jwt::Key, const jwt::SigningMethod*>> accountKey(const std::string& pem) {
  auto key = jwt::ParsePrivateKeyFromPEM(pem);
  if (!key) return Fail("failed to parse ACME account key");
  std::string_view alg;
  if (key->kind() == jwt::Key::Kind::RsaPrivate) alg = "RS256";
  if (key->kind() == jwt::Key::Kind::EcPrivate && key->curveBits() == 256) alg = "ES256";
  if (key->kind() == jwt::Key::Kind::EcPrivate && key->curveBits() == 384) alg = "ES384";
  if (alg.empty()) return Fail("unsupported ACME account key type");
  return std::pair{std::move(*key), jwt::GetSigningMethod(alg)};
}

struct Directory {
  std::string NewNonce;
  void Reflect(reflect::Fields& f) { f("NewNonce", NewNonce, R"(json:"newNonce")"); }
};

struct ProtectedHeader {
  std::string Alg, Kid, Nonce, Url;
  void Reflect(reflect::Fields& f) {
    f("Alg", Alg, R"(json:"alg")");
    f("Kid", Kid, R"(json:"kid")");
    f("Nonce", Nonce, R"(json:"nonce")");
    f("Url", Url, R"(json:"url")");
  }
};

struct Jws {
  std::string Protected, Payload, Signature;
  void Reflect(reflect::Fields& f) {
    f("Protected", Protected, R"(json:"protected")");
    f("Payload", Payload, R"(json:"payload")");
    f("Signature", Signature, R"(json:"signature")");
  }
};

Result<std::string> fetchNonce(http_ex::HttpClient& client, const std::string& directoryURL) {
  const auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(30));
  MORVELIN_TRY(dirReply, client.Do(ctx, {.method = "GET", .url = directoryURL}));
  if (dirReply.status != 200) return Fail("failed to read ACME directory: status {}", dirReply.status);
  Directory dir;
  if (auto r = json::Unmarshal(dirReply.body, dir); !r || dir.NewNonce.empty())
    return Fail("failed to read ACME directory: no newNonce");
  MORVELIN_TRY(nonceReply, client.Do(ctx, {.method = "HEAD", .url = dir.NewNonce}));
  std::string nonce = nonceReply.Get("Replay-Nonce");
  if (nonce.empty()) return Fail("failed to obtain ACME nonce: status {}", nonceReply.status);
  return nonce;
}

http_ex::HttpClient& acmeClient() {
  static http_ex::HttpClient client(http_ex::ClientOptions{.timeout = Seconds(60)});
  return client;
}

}  // namespace

Result<void> deactivateACMEAccount(http_ex::HttpClient& client, const std::string& directoryURL,
                                   const std::string& accountKeyPEM, const std::string& accountURL) {
  MORVELIN_TRY(key, accountKey(accountKeyPEM));
  const auto& [pkey, method] = key;
  MORVELIN_TRY(nonce, fetchNonce(client, directoryURL));

  MORVELIN_TRY(header, json::Marshal(ProtectedHeader{std::string(method->Alg()), accountURL, nonce, accountURL}));
  Jws jws;
  jws.Protected = jwt::EncodeSegment(header);
  jws.Payload = jwt::EncodeSegment(R"({"status":"deactivated"})");
  auto signature = method->Sign(jws.Protected + "." + jws.Payload, pkey);
  if (!signature) return Fail("failed to sign ACME request");
  jws.Signature = jwt::EncodeSegment(*signature);
  MORVELIN_TRY(body, json::Marshal(jws));

  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = accountURL;
  req.headers = {{"Content-Type", "application/jose+json"}};
  req.body = std::move(body);
  MORVELIN_TRY(reply, client.Do(http_ex::CancelContext::Background().WithTimeout(Seconds(30)), req));
  if (reply.status != 200) return Fail("ACME account deactivation failed: status {}: {}", reply.status, reply.body);
  return {};
}

Result<void> deactivateDigiCertACMEAccount(const types::DigiCertTargetDetails& d) {
  if (d.AccountKeyPEM.empty() || d.AccountURL.empty()) return {};
  return deactivateACMEAccount(acmeClient(), d.GetAcmeDirectoryURL(), d.AccountKeyPEM, d.AccountURL);
}

Result<void> deactivateGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails& d) {
  if (d.AccountKeyPEM.empty() || d.AccountURL.empty()) return {};
  const std::string& directory = d.Environment == "staging" ? kGoogleTrustStaging : kGoogleTrustProduction;
  return deactivateACMEAccount(acmeClient(), directory, d.AccountKeyPEM, d.AccountURL);
}

}  // namespace morvelin::sdk::internal
