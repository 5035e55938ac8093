// ACME account deactivation: fetch a nonce through the directory, then POST
// {"status":"deactivated"} to the account URL as a JWS signed with the
// account key (key id = the account URL).
#include "sdk/internal/acme_account.h"

#include <string_view>
#include <utility>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "core/json.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/http_ex/retry.h"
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
  std::string NewAccount;
  void Reflect(reflect::Fields& f) {
    f("NewNonce", NewNonce, R"(json:"newNonce")");
    f("NewAccount", NewAccount, R"(json:"newAccount")");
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

// An ACME problem document.
struct Problem {
  std::string Type, Detail;
  void Reflect(reflect::Fields& f) {
    f("Type", Type, R"(json:"type")");
    f("Detail", Detail, R"(json:"detail")");
  }
};

http_ex::CancelContext requestContext(Duration timeout) {
  return http_ex::CancelContext::Background().WithTimeout(timeout.ns > 0 ? timeout : Seconds(30));
}

Result<std::string> fetchNonce(http_ex::HttpClient& client, const std::string& newNonceURL, Duration timeout) {
  MORVELIN_TRY(nonceReply, client.Do(requestContext(timeout), {.method = "HEAD", .url = newNonceURL}));
  std::string nonce = nonceReply.Get("Replay-Nonce");
  if (nonce.empty()) return Fail("failed to obtain ACME nonce: status {}", nonceReply.status);
  return nonce;
}

std::shared_ptr<http_ex::HttpClient> acmeClient() {
  // The process's trusted certificates (a private ACME server's CA) join
  // the system roots.
  return std::make_shared<http_ex::HttpClient>(
      http_ex::ClientOptions{.timeout = Seconds(60), .tls = http_ex::GetHttpTransportTlsConf()});
}

// The directory, read when the client opens.
Result<Directory> openDirectory(http_ex::HttpClient& client, const std::string& directoryURL,
                                Duration timeout = Duration()) {
  MORVELIN_TRY(reply, client.Do(requestContext(timeout), {.method = "GET", .url = directoryURL}));
  if (reply.status != 200) return Fail("failed to read ACME directory: status {}", reply.status);
  Directory dir;
  if (auto r = json::Unmarshal(reply.body, dir); !r || dir.NewNonce.empty())
    return Fail("failed to read ACME directory: no newNonce");
  return dir;
}

// A JSON string literal.
std::string quoted(const std::string& s) { return json::Marshal(s).value_or("\"\""); }

// The public JWK of a P-256 key, members in lexical order.
Result<std::string> ecJwk(evp_pkey_st* key) {
  auto coordinate = [key](const char* name) -> std::string {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return "";
    std::string out(32, '\0');
    BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), 32);
    BN_free(bn);
    return out;
  };
  const std::string x = coordinate(OSSL_PKEY_PARAM_EC_PUB_X), y = coordinate(OSSL_PKEY_PARAM_EC_PUB_Y);
  if (x.empty() || y.empty()) return Fail("failed to read the account key's public point");
  return R"({"crv":"P-256","kty":"EC","x":")" + jwt::EncodeSegment(x) + R"(","y":")" + jwt::EncodeSegment(y) + R"("})";
}

// One signed exchange: the protected header names the account (kid) or,
// before there is one, carries the key itself (jwk). A "badNonce" refusal
// is tried once more with the nonce it brought.
struct SignedPost {
  http_ex::HttpClient& client;
  const std::string& newNonceURL;
  const jwt::Key& key;
  const jwt::SigningMethod* method;
  Duration timeout;

  Result<std::string> body(const std::string& nonce, const std::string& url, const std::string& kid,
                           const std::string& jwk, const std::string& payload) const {
    std::string header = "{\"alg\":" + quoted(std::string(method->Alg()));
    header += kid.empty() ? ",\"jwk\":" + jwk : ",\"kid\":" + quoted(kid);
    header += ",\"nonce\":" + quoted(nonce) + ",\"url\":" + quoted(url) + "}";
    Jws jws;
    jws.Protected = jwt::EncodeSegment(header);
    jws.Payload = jwt::EncodeSegment(payload);
    auto signature = method->Sign(jws.Protected + "." + jws.Payload, key);
    if (!signature) return Fail("failed to sign ACME request");
    jws.Signature = jwt::EncodeSegment(*signature);
    return json::Marshal(jws);
  }

  Result<http_ex::HttpResponse> operator()(const std::string& url, const std::string& kid, const std::string& jwk,
                                           const std::string& payload) const {
    MORVELIN_TRY(nonce, fetchNonce(client, newNonceURL, timeout));
    for (int attempt = 0;; ++attempt) {
      MORVELIN_TRY(text, body(nonce, url, kid, jwk, payload));
      http_ex::HttpRequest req;
      req.method = "POST";
      req.url = url;
      req.headers = {{"Content-Type", "application/jose+json"}};
      req.body = std::move(text);
      MORVELIN_TRY(reply, client.Do(requestContext(timeout), req));
      if (reply.status == 400 && attempt == 0) {
        Problem p;
        if (json::Unmarshal(reply.body, p) && p.Type == "urn:ietf:params:acme:error:badNonce" &&
            !reply.Get("Replay-Nonce").empty()) {
          nonce = reply.Get("Replay-Nonce");
          continue;
        }
      }
      return reply;
    }
  }
};

// The server's refusal: its problem type and detail when it sent them.
Error refusal(const http_ex::HttpResponse& reply) {
  Problem p;
  if (json::Unmarshal(reply.body, p) && (!p.Type.empty() || !p.Detail.empty()))
    return Error(fmt::format("status {}: {} :: {}", reply.status, p.Type, p.Detail));
  return Error(fmt::format("status {}", reply.status));
}

Result<void> postDeactivation(http_ex::HttpClient& client, const Directory& dir, const jwt::Key& pkey,
                              const jwt::SigningMethod* method, const std::string& accountURL,
                              Duration timeout = Duration()) {
  SignedPost post{client, dir.NewNonce, pkey, method, timeout};
  MORVELIN_TRY(reply, post(accountURL, accountURL, "", R"({"status":"deactivated"})"));
  if (reply.status != 200) return Fail(Wrapf(refusal(reply), "ACME account deactivation failed: {}"));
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
  MORVELIN_TRY(provider, digiCertACMEProvider(d.DirectoryType));
  MORVELIN_TRY(directory, acme::acmeDirectoryOf(provider));
  return deactivateACMEAccount(*acmeClient(), directory, d.AccountKeyPEM, d.AccountURL);
}

Result<void> deactivateGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails& d) {
  if (d.AccountKeyPEM.empty() || d.AccountURL.empty()) return {};
  MORVELIN_TRY(directory, acme::acmeDirectoryOf(d.Environment == "staging" ? "google-trust-staging" : "google-trust"));
  return deactivateACMEAccount(*acmeClient(), directory, d.AccountKeyPEM, d.AccountURL);
}

// ---- the account client --------------------------------------------------

namespace acme {

namespace {

bool requiresEAB(const std::string& provider) {
  return provider == "zerossl" || provider.starts_with("digicert-") || provider.starts_with("google-trust");
}

Result<void> validateConfig(const Config& cfg) {
  if (cfg.Provider.empty() && cfg.DirectoryURL.empty())
    return Fail("either Provider or DirectoryURL must be specified");
  if (cfg.AccountKeyPEM.empty() && requiresEAB(cfg.Provider) && (cfg.EABKeyID.empty() || cfg.EABHMACKey.empty()))
    return Fail("EAB credentials required for {}", cfg.Provider);
  return {};
}

Result<std::pair<std::shared_ptr<evp_pkey_st>, std::string>> newAccountKey() {
  EVP_PKEY* raw = EVP_EC_gen("P-256");
  if (raw == nullptr) return Fail("failed to generate private key: {}", crypto_ex::internal::LastOpenSslError("EC key generation failed"));
  std::shared_ptr<evp_pkey_st> key(raw, EVP_PKEY_free);
  auto der = crypto_ex::internal::EncodeTypeSpecificPrivate(key.get());
  if (!der) return Fail(Wrapf(der.error(), "failed to encode private key to PEM: {}"));
  return std::pair{key, crypto_ex::internal::EncodePem("EC PRIVATE KEY", *der)};
}

// The external account binding of a new account: an HS256 JWS over the
// account's public JWK, keyed by the decoded HMAC key.
Result<std::string> externalAccountBinding(const Config& cfg, const std::string& newAccountURL,
                                           const std::string& jwk) {
  auto hmac = jwt::DecodeSegment(cfg.EABHMACKey);
  if (!hmac) return Fail("could not decode hmac key");
  const std::string header = "{\"alg\":\"HS256\",\"kid\":" + quoted(cfg.EABKeyID) + ",\"url\":" +
                             quoted(newAccountURL) + "}";
  Jws jws;
  jws.Protected = jwt::EncodeSegment(header);
  jws.Payload = jwt::EncodeSegment(jwk);
  auto signature = jwt::GetSigningMethod("HS256")->Sign(jws.Protected + "." + jws.Payload, jwt::Key::Secret(*hmac));
  if (!signature) return Fail("failed to sign external account binding");
  jws.Signature = jwt::EncodeSegment(*signature);
  return json::Marshal(jws);
}

}  // namespace

Result<std::string> acmeDirectoryOf(const std::string& provider) {
  types::LetsEncryptTargetDetails le;
  le.Environment = provider == "letsencrypt-staging" ? "staging" : "production";
  const std::pair<std::string_view, std::string> kDirectories[] = {
      {"letsencrypt", le.GetAcmeDirectoryURL()},
      {"letsencrypt-staging", le.GetAcmeDirectoryURL()},
      {"zerossl", "https://acme.zerossl.com/v2/DV90"},
      {"buypass", "https://api.buypass.com/acme/directory"},
      {"buypass-test", "https://api.test4.buypass.no/acme/directory"},
      {"google-trust", kGoogleTrustProduction},
      {"google-trust-staging", kGoogleTrustStaging},
      {"digicert-us", "us-production"},
      {"digicert-eu", "eu-production"},
      {"digicert-us-demo", "us-demo"},
      {"digicert-eu-demo", "eu-demo"},
  };
  for (const auto& [name, where] : kDirectories) {
    if (name != provider) continue;
    if (const char* override = std::getenv("MORVELIN_ACME_DIRECTORY_URL"); override != nullptr && *override != 0)
      return std::string(override);
    // The DigiCert rows name their directory type.
    if (provider.starts_with("digicert-")) return digiCertDirectoryURL(where);
    return where;
  }
  return Fail("unknown ACME provider: {}", provider);
}

Result<std::unique_ptr<Client>> NewClient(const Config& cfg) {
  if (auto r = validateConfig(cfg); !r) return Fail(Wrapf(r.error(), "invalid config: {}"));
  std::unique_ptr<Client> c(new Client());
  c->user_.Email = cfg.Email;
  if (!cfg.AccountKeyPEM.empty()) {
    auto key = parsePrivateKeyPEM(cfg.AccountKeyPEM);
    if (!key) {
      return Fail(Wrapf(Wrapf(key.error(), "failed to parse existing account key: {}"),
                        "failed to initialize ACME account: {}"));
    }
    c->key_ = *key;
    c->user_.PrivateKeyPEM = cfg.AccountKeyPEM;
    c->user_.RegistrationURI = cfg.AccountURL;
  } else {
    auto made = newAccountKey();
    if (!made) return Fail(Wrapf(made.error(), "failed to initialize ACME account: {}"));
    c->key_ = made->first;
    c->user_.PrivateKeyPEM = made->second;
  }
  c->hasUser_ = true;
  c->timeout_ = cfg.Timeout;

  std::string directoryURL = cfg.DirectoryURL;
  if (directoryURL.empty()) {
    auto dir = acmeDirectoryOf(cfg.Provider);
    if (!dir) return Fail(Wrapf(dir.error(), "failed to create ACME client: {}"));
    directoryURL = *dir;
  }
  c->http_ = acmeClient();
  auto dir = openDirectory(*c->http_, directoryURL, cfg.Timeout);
  if (!dir) return Fail(Wrapf(dir.error(), "failed to create ACME client: {}"));
  c->newNonceURL_ = dir->NewNonce;
  c->newAccountURL_ = dir->NewAccount;
  if (!cfg.AccountKeyPEM.empty()) return c;

  // A new account: the terms agreed, the contact, and the binding where the
  // provider demands one.
  auto registered = [&]() -> Result<std::string> {
    if (c->newAccountURL_.empty()) return Fail("the directory has no newAccount");
    MORVELIN_TRY(jwk, ecJwk(c->key_.get()));
    std::string payload = R"({"termsOfServiceAgreed":true)";
    if (!cfg.Email.empty()) payload += ",\"contact\":[" + quoted("mailto:" + cfg.Email) + "]";
    if (!cfg.EABKeyID.empty() || requiresEAB(cfg.Provider)) {
      MORVELIN_TRY(eab, externalAccountBinding(cfg, c->newAccountURL_, jwk));
      payload += ",\"externalAccountBinding\":" + eab;
    }
    payload += "}";
    const jwt::Key signer = jwt::Key::FromPkey(c->key_, true);
    SignedPost post{*c->http_, c->newNonceURL_, signer, jwt::GetSigningMethod("ES256"), cfg.Timeout};
    MORVELIN_TRY(reply, post(c->newAccountURL_, "", jwk, payload));
    if (reply.status != 201 && reply.status != 200) return Fail(refusal(reply));
    std::string location = reply.Get("Location");
    if (location.empty()) return Fail("the server named no account URL");
    return location;
  }();
  if (!registered) return Fail(Wrapf(registered.error(), "failed to register ACME account: {}"));
  c->user_.RegistrationURI = *registered;
  return c;
}

Result<void> Client::UpdateAccountEmail(const std::string& email) {
  if (email.empty()) return Fail("email is required");
  if (!hasUser_) return Fail("ACME user is not initialized");
  if (user_.RegistrationURI.empty()) return Fail("ACME account URL is missing");
  auto done = [&]() -> Result<void> {
    MORVELIN_TRY(key, accountKey(user_.PrivateKeyPEM));
    SignedPost post{*http_, newNonceURL_, key.first, key.second, timeout_};
    const std::string payload = "{\"contact\":[" + quoted("mailto:" + email) + "]}";
    MORVELIN_TRY(reply, post(user_.RegistrationURI, user_.RegistrationURI, "", payload));
    if (reply.status != 200) return Fail(refusal(reply));
    return {};
  }();
  if (!done) return Fail(Wrapf(done.error(), "failed to update ACME account email: {}"));
  user_.Email = email;
  return {};
}

Result<void> Client::DeactivateAccount() {
  if (!hasUser_) return Fail("ACME user is not initialized");
  if (user_.RegistrationURI.empty()) return Fail("ACME account URL is missing");
  auto done = [&]() -> Result<void> {
    MORVELIN_TRY(key, accountKey(user_.PrivateKeyPEM));
    return postDeactivation(*http_, Directory{newNonceURL_, newAccountURL_}, key.first, key.second,
                            user_.RegistrationURI, timeout_);
  }();
  if (!done) return Fail(Wrapf(done.error(), "failed to deactivate ACME account: {}"));
  return {};
}

}  // namespace acme

// ---- the account operations of the DigiCert and Google Trust targets ----

namespace {

// The names of the two authorities in the messages of the operations.
struct authorityWords {
  std::string_view detailsRequired, keyMissing, urlMissing;
};
constexpr authorityWords kDigiCertWords{"digicert target details are required", "acme account key is missing",
                                        "acme account url is missing"};
constexpr authorityWords kGoogleTrustWords{"google trust target details are required", "ACME account key is missing",
                                           "ACME account URL is missing"};

template <class D>
acme::Config configOf(const D& d, std::string provider) {
  acme::Config c;
  c.Provider = std::move(provider);
  c.Email = d.Email;
  c.AccountKeyPEM = d.AccountKeyPEM;
  c.AccountURL = d.AccountURL;
  c.EABKeyID = d.EABKeyID;
  c.EABHMACKey = d.EABHMACKey;
  c.Timeout = d.Timeout;
  return c;
}

Result<std::pair<std::string, std::string>> bootstrapWith(Result<acme::Config> cfg) {
  if (!cfg) return Fail(cfg.error());
  MORVELIN_TRY(client, acme::NewClient(*cfg));
  std::pair<std::string, std::string> out{client->GetUser().PrivateKeyPEM, client->GetUser().RegistrationURI};
  client->Close();
  return out;
}

template <class D, class Build>
Result<void> updateContactWith(const D* d, const std::string& email, const authorityWords& w, Build build) {
  if (d == nullptr) return Fail(Error(std::string(w.detailsRequired)));
  if (email.empty()) return Fail("email is required");
  if (d->AccountKeyPEM.empty()) return Fail(Error(std::string(w.keyMissing)));
  if (d->AccountURL.empty()) return Fail(Error(std::string(w.urlMissing)));
  D copy = *d;
  copy.Email = email;
  copy.EABKeyID.clear();
  copy.EABHMACKey.clear();
  MORVELIN_TRY(cfg, build(&copy));
  MORVELIN_TRY(client, acme::NewClient(cfg));
  auto r = client->UpdateAccountEmail(email);
  client->Close();
  return r;
}

template <class D, class Build>
Result<void> deactivateWith(const D* d, const authorityWords& w, Build build) {
  if (d == nullptr) return Fail(Error(std::string(w.detailsRequired)));
  if (d->AccountKeyPEM.empty()) return Fail(Error(std::string(w.keyMissing)));
  if (d->AccountURL.empty()) return Fail(Error(std::string(w.urlMissing)));
  MORVELIN_TRY(cfg, build(d));
  MORVELIN_TRY(client, acme::NewClient(cfg));
  auto r = client->DeactivateAccount();
  client->Close();
  return r;
}

}  // namespace

Result<std::string> digiCertACMEProvider(const std::string& directoryType) {
  if (directoryType == "us-production") return std::string("digicert-us");
  if (directoryType == "eu-production") return std::string("digicert-eu");
  if (directoryType == "us-demo") return std::string("digicert-us-demo");
  if (directoryType == "eu-demo") return std::string("digicert-eu-demo");
  return Fail("unsupported digicert directory type: {}", directoryType);
}

Result<acme::Config> buildDigiCertACMEConfig(const types::DigiCertTargetDetails* d) {
  if (d == nullptr) return Fail(Error(std::string(kDigiCertWords.detailsRequired)));
  MORVELIN_TRY(provider, digiCertACMEProvider(d->DirectoryType));
  return configOf(*d, std::move(provider));
}

Result<acme::Config> buildGoogleTrustACMEConfig(const types::GoogleTrustTargetDetails* d) {
  if (d == nullptr) return Fail(Error(std::string(kGoogleTrustWords.detailsRequired)));
  return configOf(*d, d->Environment == "staging" ? "google-trust-staging" : "google-trust");
}

Result<std::pair<std::string, std::string>> bootstrapDigiCertACMEAccount(const types::DigiCertTargetDetails* d) {
  return bootstrapWith(buildDigiCertACMEConfig(d));
}

Result<std::pair<std::string, std::string>> bootstrapGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails* d) {
  return bootstrapWith(buildGoogleTrustACMEConfig(d));
}

Result<void> updateDigiCertACMEContactEmail(const types::DigiCertTargetDetails* d, const std::string& email) {
  return updateContactWith(d, email, kDigiCertWords, buildDigiCertACMEConfig);
}

Result<void> updateGoogleTrustACMEContactEmail(const types::GoogleTrustTargetDetails* d, const std::string& email) {
  return updateContactWith(d, email, kGoogleTrustWords, buildGoogleTrustACMEConfig);
}

Result<void> deactivateRegisteredDigiCertACMEAccount(const types::DigiCertTargetDetails* d) {
  return deactivateWith(d, kDigiCertWords, buildDigiCertACMEConfig);
}

Result<void> deactivateRegisteredGoogleTrustACMEAccount(const types::GoogleTrustTargetDetails* d) {
  return deactivateWith(d, kGoogleTrustWords, buildGoogleTrustACMEConfig);
}

}  // namespace morvelin::sdk::internal
