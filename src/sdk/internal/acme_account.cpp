// ACME account deactivation: fetch a nonce through the directory, then POST
// {"status":"deactivated"} to the account URL as a JWS signed with the
// account key (key id = the account URL).
#include "sdk/internal/acme_account.h"

#include <string_view>
#include <utility>

#include <openssl/evp.h>

#include "core/json.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/jwt/jwt.h"

namespace morvelin::sdk::internal {

namespace {

const std::string kGoogleTrustProduction = "https://dv.acme-v02.api.pki.goog/directory";
const std::string kGoogleTrustStaging = "https://dv.acme-v02.test-api.pki.goog/directory";

// The JWS method of an account key: RS256 for RSA, ES256/ES384/ES512 by the
// curve, EdDSA for Ed25519.
Result<std::pair<jwt::Key, const jwt::SigningMethod*>> accountKey(std::string_view pem) {
  MORVELIN_TRY(pkey, parsePrivateKeyPEM(pem));
  jwt::Key key = jwt::Key::FromPkey(pkey, true);
  std::string_view alg;
  switch (EVP_PKEY_get_base_id(pkey.get())) {
    case EVP_PKEY_RSA:
      alg = "RS256";
      break;
    case EVP_PKEY_EC:
      alg = key.curveBits() == 256 ? "ES256" : key.curveBits() == 384 ? "ES384" : key.curveBits() == 521 ? "ES512" : "";
      break;
    case EVP_PKEY_ED25519:
      alg = "EdDSA";
      break;
  }
  if (alg.empty()) return Fail("unsupported ACME account key type");
  return std::pair{std::move(key), jwt::GetSigningMethod(alg)};
}

bool isAccountKeyKind(const crypto_ex::internal::Pkey& k) {
  const int id = EVP_PKEY_get_base_id(k.get());
  return id == EVP_PKEY_RSA || id == EVP_PKEY_EC || id == EVP_PKEY_ED25519;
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

Result<std::string> fetchNonce(http_ex::HttpClient& client, const std::string& newNonceURL) {
  const auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(30));
  MORVELIN_TRY(nonceReply, client.Do(ctx, {.method = "HEAD", .url = newNonceURL}));
  std::string nonce = nonceReply.Get("Replay-Nonce");
  if (nonce.empty()) return Fail("failed to obtain ACME nonce: status {}", nonceReply.status);
  return nonce;
}

http_ex::HttpClient& acmeClient() {
  static http_ex::HttpClient client(http_ex::ClientOptions{.timeout = Seconds(60)});
  return client;
}

// The directory, read when the client opens.
Result<Directory> openDirectory(http_ex::HttpClient& client, const std::string& directoryURL) {
  const auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(30));
  MORVELIN_TRY(reply, client.Do(ctx, {.method = "GET", .url = directoryURL}));
  if (reply.status != 200) return Fail("failed to read ACME directory: status {}", reply.status);
  Directory dir;
  if (auto r = json::Unmarshal(reply.body, dir); !r || dir.NewNonce.empty())
    return Fail("failed to read ACME directory: no newNonce");
  return dir;
}

Result<void> postDeactivation(http_ex::HttpClient& client, const Directory& dir, const jwt::Key& pkey,
                              const jwt::SigningMethod* method, const std::string& accountURL) {
  MORVELIN_TRY(nonce, fetchNonce(client, dir.NewNonce));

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

}  // namespace

Result<std::shared_ptr<evp_pkey_st>> parsePrivateKeyPEM(std::string_view pemText) {
  const crypto_ex::ByteView text(reinterpret_cast<const uint8_t*>(pemText.data()), pemText.size());
  auto block = crypto_ex::internal::DecodeFirstPem(text);
  if (!block) return Fail("failed to decode PEM block");
  if (auto k = crypto_ex::internal::ParsePkcs8(block->Der)) {
    if (isAccountKeyKind(k)) return k;
    // X25519 is the one other kind a PKCS#8 reader hands back as a key.
    if (EVP_PKEY_get_base_id(k.get()) == EVP_PKEY_X25519)
      return Fail("unsupported key type from PKCS8: {}", "*ecdh.PrivateKey");
  }
  if (auto k = crypto_ex::internal::ParseSec1Ec(block->Der)) return k;
  if (auto k = crypto_ex::internal::ParsePkcs1PrivateRsa(block->Der)) return k;
  if (auto k = crypto_ex::internal::ParseSshPrivateKey(text); k && *k) {
    if (isAccountKeyKind(*k)) return *k;
    return Fail("unsupported SSH key type: {}", "*dsa.PrivateKey");
  }
  return Fail("failed to parse private key: unsupported format or algorithm (tried PKCS#8, SEC1, PKCS#1, OpenSSH)");
}

Result<std::string> digiCertDirectoryURL(const std::string& directoryType) {
  for (const char* known : {"eu-demo", "us-demo", "eu-production", "us-production"}) {
    if (directoryType == known) {
      types::DigiCertTargetDetails d;
      d.DirectoryType = directoryType;
      return d.GetAcmeDirectoryURL();
    }
  }
  return Fail("unsupported digicert directory type: {}", directoryType);
}

Result<void> deactivateACMEAccount(http_ex::HttpClient& client, const std::string& directoryURL,
                                   const std::string& accountKeyPEM, const std::string& accountURL) {
  if (accountKeyPEM.empty() || accountURL.empty()) return {};
  auto key = accountKey(accountKeyPEM);
  if (!key) return Fail(Wrapf(key.error(), "failed to parse ACME account key: {}"));
  auto dir = openDirectory(client, directoryURL);
  if (!dir) return Fail(Wrapf(dir.error(), "failed to create ACME client: {}"));
  auto done = postDeactivation(client, *dir, key->first, key->second, accountURL);
  if (!done) return Fail(Wrapf(done.error(), "failed to deactivate ACME account: {}"));
  return {};
}

Result<void> deactivateDigiCertACMEAccount(const types::DigiCertTargetDetails& d) {
  if (d.AccountKeyPEM.empty() || d.AccountURL.empty()) return {};
  MORVELIN_TRY(directory, digiCertDirectoryURL(d.DirectoryType));
  return deactivateACMEAccount(acmeClient(), directory, d.AccountKeyPEM, d.AccountURL);
}

Result<void> deactivateGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails& d) {
  if (d.AccountKeyPEM.empty() || d.AccountURL.empty()) return {};
  const std::string& directory = d.Environment == "staging" ? kGoogleTrustStaging : kGoogleTrustProduction;
  return deactivateACMEAccount(acmeClient(), directory, d.AccountKeyPEM, d.AccountURL);
}

}  // namespace morvelin::sdk::internal
