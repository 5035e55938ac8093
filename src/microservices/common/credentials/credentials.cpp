/*
 * Turns a raw token into a validated one and spares the signature check when the token is already
 * cached. ValidateAuthCreds runs the audience and revocation checks on hits and misses alike, and
 * stores a token only once they have passed. On a miss the JWT parse calls back for the signing
 * key, which a second cache may answer before the authentication service is asked. Both caches and
 * the block list are shared by the whole process.
 */
#include "microservices/common/credentials/credentials.h"

#include <openssl/evp.h>

#include <shared_mutex>

#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/identity/identity.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/subjectparams/subjectparams.h"
#include "core/gofmt.h"
#include "sdk/internal/caches.h"

namespace morvelin::credentials {
namespace {

using sdk::internal::LruCache;

// Typed caches: an entry of another kind cannot be stored, so the fault of
// reading one cannot arise.
std::unique_ptr<LruCache<auth::Token>>& credsCacheSlot() {
  // The slot exposes the pointer, not the cache, so that ResetCachesForTesting can swap in a new
  // one; a reference taken from credsCache earlier is dead after that.
  static std::unique_ptr<LruCache<auth::Token>> c = std::make_unique<LruCache<auth::Token>>(10000, Duration{});
  return c;
}
std::unique_ptr<LruCache<jwt::Key>>& keyCacheSlot() {
  static std::unique_ptr<LruCache<jwt::Key>> c = std::make_unique<LruCache<jwt::Key>>(20, Duration{});
  return c;
}
LruCache<auth::Token>& credsCache() { return *credsCacheSlot(); }
LruCache<jwt::Key>& keyCache() { return *keyCacheSlot(); }

std::shared_mutex gBlockMu;
std::shared_ptr<const BlockList> gBlockList;

std::shared_ptr<const BlockList> safeBlockList() {
  // The pointer is copied under the lock and the list is read after it is released. The copy keeps
  // a list alive that SetBlockList replaces in the meantime.
  std::shared_lock lock(gBlockMu);
  return gBlockList;
}

// Two lower-case digits a byte, high half first, 64 in all. Block list keys are compared as text,
// so the letter case matters.
std::string sha256Hex(std::string_view s) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; i++) {
    out += hex[d[i] >> 4];
    out += hex[d[i] & 15];
  }
  return out;
}

Result<void> validateNotRevoked(const auth::Token& t) {
  const auth::Claims& c = t.Claims;
  std::string uniqueId;
  if (!c.SubjectParams.empty()) {
    subjectparams::SubjectParams sp;
    if (json::Unmarshal(c.SubjectParams, sp)) uniqueId = sp.ClientUniqueId;
  }
  const std::string rulesType = c.AccessRulesType;
  // Tokens of this type are listed by user under their access id, whatever the subject parameters
  // say.
  if (rulesType == "email_pass") uniqueId = c.AccessId;
  const int64_t iat = c.StandardClaims.IssuedAt;
  auto revoked = [&] { return Fail("this token was revoked. access-id {}", c.AccessId); };
  if (IsBlocked(c.AccessId, uniqueId, c.Nonce, iat)) return revoked();
  if (uniqueId.empty()) return {};
  if (rulesType == "saml2" || rulesType == "oidc") {
    std::string normalized = identity::Normalize(uniqueId);
    if (!normalized.empty() && normalized != uniqueId && IsBlocked(c.AccessId, normalized, c.Nonce, iat)) {
      return revoked();
    }
  }
  return {};
}

Result<void> checkService(const auth::Token& t, std::string_view service) {
  if (t.Claims.StandardClaims.Audience != service) {
    return Fail("invalid service. expect {}, got {}", service, t.Claims.StandardClaims.Audience);
  }
  return {};
}

}  // namespace

void SetBlockList(std::shared_ptr<const BlockList> list) {
  std::unique_lock lock(gBlockMu);
  gBlockList = std::move(list);
}

bool IsBlocked(const std::string& accessId, const std::string& uniqueId, const std::string& nonce, int64_t issuedAt) {
  auto list = safeBlockList();
  if (!list) return false;
  // Only ids without the p- prefix are hashed. For access id p-x, user u and nonce n the keys are
  // p-x, then p-x_ with the hash of u, then that key with _n added.
  const std::string accessPart = accessId.starts_with("p-") ? accessId : sha256Hex(accessId);
  const std::string userKey = accessPart + "_" + (uniqueId.empty() ? std::string() : sha256Hex(uniqueId));
  for (const std::string& key : {accessPart, userKey, userKey + "_" + nonce}) {
    auto v = list->Get(key);
    if (!v) continue;
    // A revocation covers tokens issued up to and including its own second: an entry of 100 covers
    // an issue time of 100 but not 101.
    if (const int64_t* at = v->As<int64_t>()) return *at >= issuedAt;
    // An entry without a readable time counts as a revocation, so a malformed value refuses the
    // token instead of letting it through.
    log::Errorf("invalid value in block list: {}", gofmt::FormatV(*v));
    return true;
  }
  return false;
}

Result<std::string> calcCredsCacheKey(const std::string& token) {
  auto parts = jwt::SplitToken(token);
  if (!parts) return Fail("invalid jwt");
  return "auth_creds." + std::to_string(token.size()) + std::string(parts->signature);
}

Result<auth::Token> ParseAndValidateAuthTokenFromJWT(const std::string& token, const KeyLookup& lookup) {
  auth::Claims claims;
  // Runs before the signature is verified, so the claims are still unproven and only the key id is
  // read from them. The algorithm is settled first: a token that names HS256 or ES384 is refused
  // without a key lookup.
  auto keyFunc = [&lookup](const jwt::Token& t) -> Result<jwt::Key> {
    auto alg = t.Header.find("alg");
    const std::string* name = alg != t.Header.end() ? alg->second.As<std::string>() : nullptr;
    std::string shown = alg != t.Header.end() ? gofmt::FormatV(alg->second) : "<nil>";
    if (name == nullptr || *name != "ES256" || t.Method->family() != jwt::Family::ECDSA) {
      return Fail("unexpected signing method: {}", shown);
    }
    const auth::Claims* c = t.Claims.As<auth::Claims>();
    if (c == nullptr) return Fail("invalid token claims");
    return lookup(c->SigningKeyId);
  };
  auto parsed = jwt::ParseWithClaims(token, claims, keyFunc);
  if (!parsed) return Fail(Wrapf(parsed.error(), "failed to parse and validate JWT: {}"));
  auth::Token out;
  out.Raw = parsed->Raw;
  out.Header = parsed->Header;
  // The parse filled the local claims object, which already has the right type, whereas the parsed
  // token holds its claims untyped.
  out.Claims = claims;
  out.Signature = parsed->Signature;
  out.Valid = parsed->Valid;
  return out;
}

Result<auth::Token> ValidateAuthCreds(const std::string& token, std::string_view service, const KeyLookup& lookup) {
  // Text that cannot be split as a token fails here, before a cache or the key lookup is touched.
  MORVELIN_TRY(key, calcCredsCacheKey(token));
  auto cached = credsCache().Get(key);
  std::string missReason;
  if (cached) {
    const auth::Token* t = &*cached;
    // Repeated on each hit, because another service may be asking and the block list may have
    // changed since the token was stored.
    MORVELIN_TRY_VOID(checkService(*t, service));
    MORVELIN_TRY_VOID(validateNotRevoked(*t));
    auto valid = t->Claims.Valid();
    if (valid) return *t;
    // Claims that are no longer valid do not end the call here; the full parse below produces the
    // error the caller sees.
    missReason = valid.error().Message();
  } else {
    missReason = cached.error().Message();
  }
  log::Debugf("credentials not found in cache - {}", missReason);
  MORVELIN_TRY(t, ParseAndValidateAuthTokenFromJWT(token, lookup));
  MORVELIN_TRY_VOID(checkService(t, service));
  MORVELIN_TRY_VOID(validateNotRevoked(t));
  // The remaining lifetime in seconds: with expiry at 1000 and the clock at 400, the entry is kept
  // for 600.
  int64_t ttl = t.Claims.StandardClaims.ExpiresAt - Time::Now().UnixSeconds();
  credsCache().SetWithExpiry(key, t, Seconds(ttl));
  return t;
}

Result<jwt::Key> ObtainPubSigningKeyFromAuth(auth::API& client, const std::string& keyId) {
  auto cached = keyCache().Get(keyId);
  if (cached) return *cached;
  log::Debugf("public signing key not found in cache - {}", cached.error().Message());
  MORVELIN_TRY(reply, client.ObtainPubSigningKey(keyId));
  MORVELIN_TRY(der, urlx::Base64StdDecode(reply.Value));
  MORVELIN_TRY(pub, crypto_ex::SharedCryptoAdapter().Ecdsa()->BytesToPubKey(crypto_ex::AsBytes(der)));
  jwt::Key key = jwt::Key::FromPkeyRef(pub.pkey(), false);
  // Reached only after the fetch, the Base64 decoding and the key parse have all succeeded, so a
  // failure is not remembered and the next call asks again.
  keyCache().Set(keyId, key);
  return key;
}

KeyLookup ObtainPubSigningKeyFn(std::shared_ptr<auth::API> client) {
  // The closure shares ownership of the client, so the lookup stays usable after the caller drops
  // its own pointer.
  return [client = std::move(client)](const std::string& keyId) -> Result<jwt::Key> {
    return ObtainPubSigningKeyFromAuth(*client, keyId);
  };
}

// Takes no lock, so no other thread may be using the caches. The capacities repeat those in the
// slot functions and must change with them.
void ResetCachesForTesting() {
  credsCacheSlot() = std::make_unique<LruCache<auth::Token>>(10000, Duration{});
  keyCacheSlot() = std::make_unique<LruCache<jwt::Key>>(20, Duration{});
}

}  // namespace morvelin::credentials
