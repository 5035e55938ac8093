/*
 * Manages accounts at an ACME server: reads private keys, opens a server's directory, and
 * registers, updates or deactivates an account with signed requests. Library::Open must succeed
 * first, since it fetches the nonce and account URLs the other calls use. Each account call builds
 * a JSON payload and passes it to post, which obtains a nonce, signs and sends; the caller then
 * judges the status. Registration returns the account URL, which later calls need as both address
 * and key identifier. DNS-01 settings are kept in the same object.
 */
#include "platform/acme.h"

#include <cstdlib>
#include <utility>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "core/json.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/http_ex/retry.h"
#include "infra/jwt/jwt.h"

namespace morvelin::platform::acme {

namespace {

constexpr std::string_view kBadNonce = "urn:ietf:params:acme:error:badNonce";

// The kinds signerOf has a method for. The pointer is only borrowed.
bool isAccountKeyKind(evp_pkey_st* k) {
  const int id = EVP_PKEY_get_base_id(k);
  return id == EVP_PKEY_RSA || id == EVP_PKEY_EC || id == EVP_PKEY_ED25519;
}

// The JWS method of an account key: RS256 for RSA, ES256/ES384/ES512 by the
// curve, EdDSA for Ed25519.
Result<std::pair<jwt::Key, const jwt::SigningMethod*>> signerOf(const Key& pkey) {
  if (!pkey) return Fail("no ACME account key");
  jwt::Key key = jwt::Key::FromPkey(pkey, true);
  std::string_view alg;
  switch (EVP_PKEY_get_base_id(pkey.get())) {
    case EVP_PKEY_RSA:
      alg = "RS256";
      break;
    case EVP_PKEY_EC:
      // The names follow the hash, not the curve size: 521 bits gives ES512. Another curve leaves
      // alg empty, as does a key kind without a case, and both end in the failure below.
      alg = key.curveBits() == 256 ? "ES256" : key.curveBits() == 384 ? "ES384" : key.curveBits() == 521 ? "ES512" : "";
      break;
    case EVP_PKEY_ED25519:
      alg = "EdDSA";
      break;
  }
  if (alg.empty()) return Fail("unsupported ACME account key type");
  return std::pair{std::move(key), jwt::GetSigningMethod(alg)};
}

// Only the directory entries used here are read.
struct Directory {
  std::string NewNonce;
  std::string NewAccount;
  void Reflect(reflect::Fields& f) {
    f("NewNonce", NewNonce, R"(json:"newNonce")");
    f("NewAccount", NewAccount, R"(json:"newAccount")");
  }
};

// The three members hold base64url text, not raw JSON or signature bytes.
struct Jws {
  std::string Protected, Payload, Signature;
  void Reflect(reflect::Fields& f) {
    f("Protected", Protected, R"(json:"protected")");
    f("Payload", Payload, R"(json:"payload")");
    f("Signature", Signature, R"(json:"signature")");
  }
};

struct problemJSON {
  std::string Type, Detail;
  int Status = 0;
  void Reflect(reflect::Fields& f) {
    f("Type", Type, R"(json:"type")");
    f("Detail", Detail, R"(json:"detail")");
    f("Status", Status, R"(json:"status")");
  }
};

// A JSON string literal.
std::string quoted(const std::string& s) { return json::Marshal(s).value_or("\"\""); }

// The public JWK of an ECDSA key, members in lexical order (the order a
// thumbprint needs).
Result<std::string> publicJwk(evp_pkey_st* key) {
  // Narrower than signerOf: RSA and Ed25519 keys can sign for an existing account, but cannot
  // register a new one, because that needs this JWK.
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return Fail("a new ACME account needs an ECDSA key");
  const int bits = EVP_PKEY_get_bits(key);
  const char* crv = bits == 256 ? "P-256" : bits == 384 ? "P-384" : bits == 521 ? "P-521" : nullptr;
  if (crv == nullptr) return Fail("unsupported ACME account key curve");
  // Rounds up to whole bytes: 256 bits gives 32, 384 gives 48, and 521 gives (521 + 7) / 8 = 66.
  const int size = (bits + 7) / 8;
  auto coordinate = [key, size](const char* name) -> std::string {
    BIGNUM* bn = nullptr;
    // OpenSSL allocates the number here, so it has to be freed below.
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return "";
    std::string out(static_cast<size_t>(size), '\0');
    // Pads with leading zeros to the full size. A P-256 coordinate that happens to fit in 31 bytes
    // must still be written as 32, or the JWK would be malformed.
    BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), size);
    BN_free(bn);
    return out;
  };
  const std::string x = coordinate(OSSL_PKEY_PARAM_EC_PUB_X), y = coordinate(OSSL_PKEY_PARAM_EC_PUB_Y);
  if (x.empty() || y.empty()) return Fail("failed to read the account key's public point");
  // Base64url text contains nothing that JSON would escape, so plain concatenation is enough and
  // keeps the member order fixed.
  return std::string(R"({"crv":")") + crv + R"(","kty":"EC","x":")" + jwt::EncodeSegment(x) + R"(","y":")" +
         jwt::EncodeSegment(y) + R"("})";
}

Result<std::string> signedBody(const jwt::Key& key, const jwt::SigningMethod* method, const std::string& header,
                               const std::string& payload) {
  Jws jws;
  jws.Protected = jwt::EncodeSegment(header);
  jws.Payload = jwt::EncodeSegment(payload);
  // The signature covers the encoded segments joined by a dot, so exactly these strings must be
  // sent; encoding the header or payload anew could break it.
  auto signature = method->Sign(jws.Protected + "." + jws.Payload, key);
  if (!signature) return Fail("failed to sign ACME request");
  jws.Signature = jwt::EncodeSegment(*signature);
  return json::Marshal(jws);
}

// The server's refusal: its problem type and detail when it sent them.
Error refusal(const http_ex::HttpResponse& reply) {
  if (auto p = DecodeProblem(reply.body)) return Error(fmt::format("status {}: {} :: {}", reply.status, p->Type, p->Detail));
  return Error(fmt::format("status {}", reply.status));
}

// Returns an object without its closing brace, so that newAccount can append the external account
// binding; callers must add the "}". Without an email the contact member is left out, not sent
// empty.
std::string contactPayload(const std::string& email) {
  std::string payload = R"({"termsOfServiceAgreed":true)";
  if (!email.empty()) payload += ",\"contact\":[" + quoted("mailto:" + email) + "]";
  return payload;
}

}  // namespace

// Tries the key formats in turn on the first PEM block, going by content and not by the block's
// label. Text without a PEM block fails at once.
Result<Key> parsePrivateKeyPEM(std::string_view pemText) {
  const crypto_ex::ByteView text(reinterpret_cast<const uint8_t*>(pemText.data()), pemText.size());
  auto block = crypto_ex::internal::DecodeFirstPem(text);
  if (!block) return Fail("failed to decode PEM block");
  if (auto k = crypto_ex::internal::ParsePkcs8(block->Der)) {
    // A block that reads as PKCS#8 settles the matter: an unsuitable kind is refused by name and
    // the later formats are not tried.
    if (isAccountKeyKind(k.get())) return k;
    // The type names of the kinds a PKCS#8 reader hands back besides these.
    const int id = EVP_PKEY_get_base_id(k.get());
    return Fail("unsupported key type from PKCS8: {}", id == EVP_PKEY_X25519 ? "*ecdh.PrivateKey" : "*dsa.PrivateKey");
  }
  if (auto k = crypto_ex::internal::ParseSec1Ec(block->Der)) return k;
  if (auto k = crypto_ex::internal::ParsePkcs1PrivateRsa(block->Der)) return k;
  // The SSH reader takes the whole text, not the decoded block. Both the read and the key it
  // yields must be good before the key is used.
  if (auto k = crypto_ex::internal::ParseSshPrivateKey(text); k && *k) {
    if (isAccountKeyKind(k->get())) return *k;
    return Fail("unsupported SSH key type: {}", "*dsa.PrivateKey");
  }
  return Fail("failed to parse private key: unsupported format or algorithm (tried PKCS#8, SEC1, PKCS#1, OpenSSH)");
}

Result<Problem> DecodeProblem(std::string_view body) {
  problemJSON p;
  if (!json::Unmarshal(std::string(body), p)) return Fail("not an ACME problem document");
  // An object such as {} can decode without error and leave both fields empty. A status alone is
  // not enough to count as a problem document.
  if (p.Type.empty() && p.Detail.empty()) return Fail("not an ACME problem document");
  return Problem{std::move(p.Type), std::move(p.Detail), p.Status};
}

std::shared_ptr<http_ex::HttpClient> DefaultHTTPClient() {
  return std::make_shared<http_ex::HttpClient>(
      http_ex::ClientOptions{.timeout = Seconds(60), .tls = http_ex::GetHttpTransportTlsConf()});
}

std::shared_ptr<http_ex::HttpClient> HTTPClientWithTimeout(Duration timeout) {
  return std::make_shared<http_ex::HttpClient>(
      http_ex::ClientOptions{.timeout = timeout, .tls = http_ex::GetHttpTransportTlsConf()});
}

std::string directoryOverride(std::string directoryURL) {
  // A variable that is set but empty counts as unset, so the given URL stays in force.
  if (const char* o = std::getenv("MORVELIN_ACME_DIRECTORY_URL"); o != nullptr && *o != 0) return o;
  return directoryURL;
}

Result<std::unique_ptr<Library>> Library::Open(std::shared_ptr<http_ex::HttpClient> http,
                                               const std::string& directoryURL) {
  std::unique_ptr<Library> lib(new Library());
  lib->http_ = std::move(http);
  lib->directoryURL_ = directoryURL;
  if (directoryURL.empty()) return Fail("failed to read ACME directory: no directory URL");
  auto reply = lib->http_->Do(http_ex::CancelContext::Background(), {.method = "GET", .url = directoryURL});
  if (!reply) return Fail(Wrapf(reply.error(), "failed to read ACME directory: {}"));
  if (reply->status != 200) return Fail("failed to read ACME directory: status {}", reply->status);
  Directory dir;
  // Unreadable JSON and a missing newNonce share one message. A missing newAccount is let through
  // here and refused only when an account is to be created.
  if (auto r = json::Unmarshal(reply->body, dir); !r || dir.NewNonce.empty()) {
    return Fail("failed to read ACME directory: no newNonce");
  }
  lib->newNonce_ = dir.NewNonce;
  lib->newAccount_ = dir.NewAccount;
  return lib;
}

// One signed exchange with a fresh nonce; a "badNonce" refusal is tried once
// more with the nonce it brought.
Result<http_ex::HttpResponse> Library::post(const Key& key, const std::string& url, const std::string& kid,
                                            const std::string& payload) {
  MORVELIN_TRY(signer, signerOf(key));
  std::string jwk;
  // An empty kid means the server does not know the account yet, so the header must carry the
  // public key itself; otherwise the account URL identifies the key.
  if (kid.empty()) {
    auto own = publicJwk(key.get());
    if (!own) return Fail(own.error());
    jwk = *own;
  }
  // Each call fetches its own nonce, and nonces from earlier replies are not kept. Only the header
  // decides; the status merely appears in the error.
  MORVELIN_TRY(nonceReply, http_->Do(http_ex::CancelContext::Background(), {.method = "HEAD", .url = newNonce_}));
  std::string nonce = nonceReply.Get("Replay-Nonce");
  if (nonce.empty()) return Fail("failed to obtain ACME nonce: status {}", nonceReply.status);
  // Runs at most twice: only attempt 0 can reach the continue. Header and signature are rebuilt
  // inside the loop because the nonce is part of the signed text.
  for (int attempt = 0;; ++attempt) {
    std::string header = "{\"alg\":" + quoted(std::string(signer.second->Alg()));
    header += kid.empty() ? ",\"jwk\":" + jwk : ",\"kid\":" + quoted(kid);
    // The signed url must be the address the request goes to, as the server compares the two.
    header += ",\"nonce\":" + quoted(nonce) + ",\"url\":" + quoted(url) + "}";
    MORVELIN_TRY(text, signedBody(signer.first, signer.second, header, payload));
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Content-Type", "application/jose+json"}};
    req.body = std::move(text);
    MORVELIN_TRY(reply, http_->Do(http_ex::CancelContext::Background(), req));
    // Without a new nonce in the refusal there is nothing to retry with, so the reply goes back to
    // the caller as it is.
    if (reply.status == 400 && attempt == 0 && !reply.Get("Replay-Nonce").empty()) {
      if (auto p = DecodeProblem(reply.body); p && p->Type == kBadNonce) {
        nonce = reply.Get("Replay-Nonce");
        continue;
      }
    }
    // A refused status is returned as a value, not as an error; the callers check it and turn it
    // into a message.
    return reply;
  }
}

// Both pointers are null for a plain registration and both set for an external binding: hmacKey is
// dereferenced whenever keyID is given.
Result<Registration> Library::newAccount(const Key& key, const std::string& email, const std::string* keyID,
                                         const std::string* hmacKey) {
  if (newAccount_.empty()) return Fail("the ACME directory has no newAccount");
  std::string payload = contactPayload(email);
  if (keyID != nullptr) {
    MORVELIN_TRY(jwk, publicJwk(key.get()));
    // The HMAC key arrives as base64url text, and the decoded bytes are what signs.
    auto hmac = jwt::DecodeSegment(*hmacKey);
    if (!hmac) return Fail("could not decode hmac key");
    const std::string header = "{\"alg\":\"HS256\",\"kid\":" + quoted(*keyID) + ",\"url\":" + quoted(newAccount_) + "}";
    // The binding is a JWS inside the payload: the account's public JWK, signed with the shared
    // HMAC key. It carries no nonce, since the outer request has one.
    MORVELIN_TRY(eab, signedBody(jwt::Key::Secret(*hmac), jwt::GetSigningMethod("HS256"), header, jwk));
    payload += ",\"externalAccountBinding\":" + eab;
  }
  payload += "}";
  MORVELIN_TRY(reply, post(key, newAccount_, "", payload));
  // ACME answers 201 for a new account and 200 when the key already has one, so registering the
  // same key again succeeds and returns the existing account.
  if (reply.status != 201 && reply.status != 200) return Fail(refusal(reply));
  std::string location = reply.Get("Location");
  if (location.empty()) return Fail("the ACME server named no account URL");
  return Registration{std::move(location), reply.body};
}

Result<Registration> Library::Register(const Key& key, const std::string& email) {
  return newAccount(key, email, nullptr, nullptr);
}

Result<Registration> Library::RegisterWithEAB(const Key& key, const std::string& email, const std::string& keyID,
                                              const std::string& hmacKey) {
  return newAccount(key, email, &keyID, &hmacKey);
}

Result<Registration> Library::UpdateRegistration(const Key& key, const std::string& accountURL,
                                                 const std::string& email) {
  // The account URL serves as address and as kid, so no JWK is sent and the key kinds publicJwk
  // refuses work here too.
  MORVELIN_TRY(reply, post(key, accountURL, accountURL, contactPayload(email) + "}"));
  if (reply.status != 200) return Fail(refusal(reply));
  return Registration{accountURL, reply.body};
}

Result<void> Library::Deactivate(const Key& key, const std::string& accountURL) {
  MORVELIN_TRY(reply, post(key, accountURL, accountURL, R"({"status":"deactivated"})"));
  if (reply.status != 200) return Fail(Wrapf(refusal(reply), "ACME account deactivation failed: {}"));
  return {};
}

ChallengeOption WrapPreCheck(WrapPreCheckFunc wrap) {
  return [wrap = std::move(wrap)](DNS01Settings& s) -> Result<void> {
    // Copies the function instead of moving it, so the same option can be applied more than once.
    s.wrapPreCheck = wrap;
    return {};
  };
}

Result<void> Library::SetDNS01Provider(std::shared_ptr<dns01::Provider> provider,
                                       const std::vector<ChallengeOption>& opts) {
  if (!provider) return Fail("DNS-01 provider is nil");
  DNS01Settings settings;
  // Options fill a local copy in the order given, so a later one overrides an earlier one. If one
  // fails, the previous provider and settings stay untouched; on success they are replaced, not
  // merged.
  for (const auto& opt : opts) MORVELIN_TRY_VOID(opt(settings));
  dns01Provider_ = std::move(provider);
  dns01Settings_ = std::move(settings);
  return {};
}

}  // namespace morvelin::platform::acme
