/*
 * Keeps one process-wide cache handle behind a reader-writer lock and builds the token, auth
 * method and OAuth stores on it. GetCredsFromToken is the main path: it looks the token up with
 * GetTempToken, asks the authentication service on a miss, and saves what it gets through
 * SaveTempToken. A cached entry is checked for expiry and restrictions before a copy goes out, and
 * offline placeholders take a branch of their own. The OAuth stores use Redis alone and do nothing
 * when it is disabled.
 */
#include "gateway/requests/cache_access.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mutex>
#include <shared_mutex>

#include "core/gofmt.h"
#include "core/gotime.h"
#include "gateway/requests/runtime_hooks.h"
#include "infra/authentication/validation/validation.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/types/tables.h"

namespace morvelin::gateway::requests {
namespace {

std::shared_mutex gMu;
std::shared_ptr<GatewayCache> gCache;

// Holds the read lock for the whole operation, as the handle may only be
// replaced between requests.
struct lockedCache {
  // A function that holds a lockedCache must not call another that locks gMu, because taking a
  // std::shared_mutex twice on one thread is undefined behaviour.
  std::shared_lock<std::shared_mutex> lk{gMu};
  // Does not check for null, so test the object with its bool operator before using the arrow.
  GatewayCache* operator->() const { return gCache.get(); }
  explicit operator bool() const { return gCache != nullptr; }
};

std::string hexOf(const unsigned char* p, size_t n) {
  static const char* hex = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; i++) {
    // The high half of the byte goes first: 0x3c gives '3', then 'c'.
    s.push_back(hex[p[i] >> 4]);
    s.push_back(hex[p[i] & 15]);
  }
  return s;
}

std::string sha256Hex(std::string_view data) {
  // Sized for the largest digest OpenSSL has. SHA-256 sets n to 32, so the result is 64
  // characters.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr);
  return hexOf(out, n);
}

// Accepts a record held by value or through a shared_ptr. The result points into v or the object
// it shares, so callers copy the record out while v is alive. A null shared_ptr gives nullptr,
// just like a value of another type.
template <class T>
const T* recordOf(const Any& v) {
  if (const T* r = v.As<T>()) return r;
  if (const auto* p = v.As<std::shared_ptr<T>>()) return p->get();
  return nullptr;
}

// Either sign is enough: the type name, or a filled rules member even when the type name is blank.
bool isFederatedOrK8s(const types::AuthMethodAccessInfo& info) {
  const std::string& t = info.AccessRulesType;
  return t == "saml2" || t == "oidc" || t == "k8s" || info.SamlAccessRules.has_value() ||
         info.OIDCAccessRules.has_value() || info.KubernetesAccessRules.has_value();
}

// Cached entries are shared between requests: the token goes on a copy.
Credentials withToken(Credentials creds, const std::string& token) {
  if (!token.empty()) creds.Token = token;
  return creds;
}

}  // namespace

void SetGatewayCache(std::shared_ptr<GatewayCache> c) {
  // Waits until every lockedCache is gone, so no guarded operation sees the handle change midway.
  std::unique_lock lk(gMu);
  gCache = std::move(c);
}

// The returned copy keeps the cache alive after the lock is released, so SaveTempToken and
// GetTempToken finish on the cache they started with even if another is installed meanwhile.
std::shared_ptr<GatewayCache> GetGatewayCache() {
  std::shared_lock lk(gMu);
  return gCache;
}

Result<Any> GetFromTrevanicCache(const std::string& key) {
  lockedCache c;
  if (!c) return Fail("cache is unavailable");
  auto v = c->Get(key);
  if (!v) return Fail("unable to find entry in cache");
  return *v;
}

void SetToTrevanicCache(const std::string& key, Any value) {
  lockedCache c;
  if (!c) return;
  (void)c->SetWithOptions(key, std::move(value), nullptr);
}

bool HasDUZConnectivity() {
  lockedCache c;
  return !c || c->HasDUZConnectivity();
}

// ---- Kovantis OAuth stores ----

bool putToRedis(const std::string& key, const Any& value, Duration lifetime) {
  lockedCache c;
  if (!c || !c->IsRedisCacheEnabled()) return false;
  cache::CacheOptions opts;
  opts.ExpirationDuration = lifetime;
  opts.DeleteImmediatelyOnExpire = true;
  if (!c->SetToRedisOnly(key, value, &opts)) {
    // After a failed write the key is taken out, so that a value stored earlier under it is not
    // read as the current one.
    c->TakeFromRedis(key);
    return false;
  }
  return true;
}

bool PutKVTOAuthPendingAuth(const types::KVTOAuthPendingAuth* pending) {
  if (pending == nullptr || pending->State.empty()) return false;
  // The state is the lookup key, and the sign-in has ten minutes to come back with it.
  return putToRedis(kKVTOAuthPendingPrefix + pending->State, Any::Of(*pending), Minutes(10));
}

std::optional<types::KVTOAuthPendingAuth> GetAndDeleteKVTOAuthPendingAuth(const std::string& state) {
  if (state.empty()) return std::nullopt;
  lockedCache c;
  if (!c || !c->IsRedisCacheEnabled()) return std::nullopt;
  std::string key = kKVTOAuthPendingPrefix + state;
  // Two callers may both read the record here, so reading it does not yet entitle either of them
  // to use it.
  auto v = c->GetFromRedis(key);
  if (!v) return std::nullopt;
  // Only the caller whose delete succeeds redeems the state.
  if (!c->TakeFromRedis(key)) return std::nullopt;
  const auto* rec = recordOf<types::KVTOAuthPendingAuth>(*v);
  // The entry is already deleted at this point, so a record of the wrong type is used up as well
  // and cannot be tried again.
  if (rec == nullptr) {
    log::Warnf("kvt oauth pending store: cached entry has unexpected type {}", gofmt::TypeName(*v));
    return std::nullopt;
  }
  return *rec;
}

// Hashing gives a key of fixed length and keeps the caller's own key out of Redis.
std::string kvtOAuthTokenKey(const std::string& key) { return kKVTOAuthTokenPrefix + sha256Hex(key); }

void PutKVTOAuthToken(const std::string& key, const types::KVTOAuthToken* token) {
  if (token == nullptr || token->AccessToken.empty()) return;
  // The entry lives as long as the token does: one expiring in 20 minutes is kept for 20 minutes.
  // A token without an expiry time is kept for an hour.
  Duration lifetime = token->ExpiresAt.IsZero() ? Hours(1) : token->ExpiresAt.Sub(Time::Now());
  if (lifetime.ns <= 0) return;
  (void)putToRedis(kvtOAuthTokenKey(key), Any::Of(*token), lifetime);
}

std::optional<types::KVTOAuthToken> GetKVTOAuthToken(const std::string& key) {
  lockedCache c;
  if (!c || !c->IsRedisCacheEnabled()) return std::nullopt;
  auto v = c->GetFromRedis(kvtOAuthTokenKey(key));
  if (!v) return std::nullopt;
  const auto* rec = recordOf<types::KVTOAuthToken>(*v);
  if (rec == nullptr) return std::nullopt;
  return *rec;
}

// ---- auth methods ----

Result<types::AuthMethodAccessInfo> GetAuthMethodCache(const std::string& accessId) {
  if (accessId.empty()) return Fail("auth method not cached");
  auto v = GetFromTrevanicCache(kAuthMethodCachePrefix + accessId);
  // A missing cache and a plain miss give the same error; a value of the wrong type is reported
  // separately.
  if (!v) return Fail("auth method not cached");
  const auto* rec = recordOf<types::AuthMethodAccessInfo>(*v);
  if (rec == nullptr) return Fail("auth method cache: cached auth method has unexpected type");
  return *rec;
}

// ---- temporary credentials ----

Duration tempTokenCacheTTL(const Credentials* creds, Duration lifetime) {
  if (creds == nullptr) return Duration(0);
  std::string accessId = creds->ResolveAccessId();
  if (accessId.empty()) return Duration(0);
  auto info = GetAuthMethodCache(accessId);
  // With the auth method unknown, the caller's lifetime stands, even if it is zero.
  if (!info) return lifetime;
  if (!isFederatedOrK8s(*info)) return Duration(0);
  // JwtTtl counts minutes. With no lifetime given, a JwtTtl of 15 yields 15 minutes and one of 0
  // yields 60; a given lifetime of 7 minutes wins over both.
  if (lifetime.ns < 1) return info->JwtTtl < 1 ? Minutes(60) : Minutes(info->JwtTtl);
  return lifetime;
}

Result<void> SaveTempToken(const std::string& token, Credentials* creds, Duration lifetime) {
  auto c = GetGatewayCache();
  if (!c) return Fail("[SaveTempToken]: cache was not init correctly");
  // Changes the caller's object too, so with a cache installed the credentials GetCredsFromToken
  // has just fetched also carry the token.
  if (creds != nullptr && !token.empty()) creds->Token = token;
  Duration ttl = tempTokenCacheTTL(creds, lifetime);
  Any value = creds != nullptr ? Any::Of(*creds) : Any();
  std::string key = kClientTokenCachePrefix + cache::Hash(token);
  if (ttl.ns < 1) {
    (void)c->SetWithOptions(key, std::move(value), nullptr);
  } else {
    cache::CacheOptions opts;
    opts.ExpirationDuration = ttl;
    opts.DeleteImmediatelyOnExpire = true;
    (void)c->SetWithOptions(key, std::move(value), &opts);
  }
  return {};
}

Result<Credentials> GetTempToken(const std::string& token) {
  auto c = GetGatewayCache();
  if (!c) return Fail("[GetTempToken]: cache was not init correctly");
  // Tries the hashed key that SaveTempToken writes, then the key with the plain token. An entry
  // that holds no credentials does not end the search.
  for (const std::string& key : {kClientTokenCachePrefix + cache::Hash(token), kClientTokenCachePrefix + token}) {
    if (auto v = c->Get(key)) {
      if (const auto* rec = recordOf<Credentials>(*v)) return *rec;
    }
  }
  auto lookup = Hooks().CachedClientStaticCreds;
  // Starts as a successful "not found", so that without a hook the function ends in the "<nil>"
  // error below.
  Result<RuntimeHooks::CachedClientConfig> found = RuntimeHooks::CachedClientConfig{};
  if (lookup) {
    // The token is doubled before hashing, and again in the plain form: "t-1" is looked up as
    // "client-t-1t-1". The second answer replaces the first, so a reported error is that of the
    // second lookup.
    found = lookup("client-" + cache::Hash(token + token));
    if (!found || !found->found) found = lookup("client-" + token + token);
  }
  if (!found) return Fail("[GetTempToken]: entity not found in cache. err: {}", found.error().Message());
  if (!found->found) return Fail("[GetTempToken]: entity not found in cache. err: <nil>");
  if (!found->staticCreds) return Fail("[GetTempToken]: entity not found in cache");
  return *found->staticCreds;
}

Result<void> ValidateCredentialsExpiration(const Credentials& creds) {
  // With Expiry at 1000, credentials pass while the clock is before 940 and fail from 940 on.
  if (Time::Now().Before(Time::Unix(creds.Expiry - 60))) return {};
  return Fail("Invalid client credentials");
}

RestrictionContext RestrictionContextFromRequest(const std::string& clientIp, const Header* headers) {
  RestrictionContext rc{clientIp, "", false};
  if (headers == nullptr) return rc;
  // Compares names without regard to case. The first matching name decides, even if its value list
  // is empty.
  auto header = [&](std::string_view name) -> std::string {
    for (const auto& [k, vals] : *headers) {
      if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
            // The casts matter because std::tolower is undefined for negative char values.
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        return vals.empty() ? std::string() : vals.front();
      }
    }
    return "";
  };
  rc.clientType = header("morvelinclienttype");
  if (rc.clientIp.empty()) rc.clientIp = header("morvelinoriginalclientip");
  return rc;
}

Result<Credentials> GetCredsFromToken(const std::string& token, const std::string& authURL,
                                      const std::string& clientIp, const Header* headers) {
  auto cached = GetTempToken(token);
  // Any lookup failure leads here, a missing cache included, so the cache only saves requests and
  // is not needed for an answer.
  if (!cached) {
    std::vector<auth::Option> opts;
    if (headers != nullptr) opts.push_back(auth::WithCustomHeaders(*headers));
    MORVELIN_TRY(creds, auth::NewAPI(authURL, opts)->GetTempCreds(token));
    // Must come before the save, or credentials about to expire would be cached and then refused
    // on each later request.
    MORVELIN_TRY_VOID(ValidateCredentialsExpiration(creds));
    (void)SaveTempToken(token, &creds, creds.GetCredDuration());
    return creds;
  }
  RestrictionContext rc = RestrictionContextFromRequest(clientIp, headers);
  // Placeholders leave before the 60-second check, since ResolveOfflinePlaceholderCreds applies
  // its own expiry rule.
  if (cached->IsOfflinePlaceholder()) return ResolveOfflinePlaceholderCreds(token, &*cached, rc);
  MORVELIN_TRY_VOID(ValidateCredentialsExpiration(*cached));
  MORVELIN_TRY_VOID(applyRestrictionContext(*cached, rc));
  return withToken(*cached, token);
}

Result<Credentials> ResolveOfflinePlaceholderCreds(const std::string& token, const Credentials* creds,
                                                   const RestrictionContext& rc) {
  // Once the platform is reachable the caller has to authenticate again, however long the
  // placeholder would still last.
  if (HasDUZConnectivity()) return Fail("offline placeholder credentials rejected: re-authentication required");
  // No 60-second margin here: a placeholder serves right up to its Expiry.
  if (creds == nullptr || Time::Now().After(Time::Unix(creds->Expiry))) return Fail("Invalid client credentials");
  MORVELIN_TRY_VOID(applyRestrictionContext(*creds, rc));
  return withToken(*creds, token);
}

Result<void> applyRestrictionContext(const Credentials& creds, const RestrictionContext& rc) {
  if (rc.expiryOnly) return enforceCachedAuthMethodExpiry(creds);
  return EnforceCachedAuthMethodRestrictions(creds, rc.clientIp, rc.clientType);
}

Result<std::optional<types::AuthMethodAccessInfo>> authMethodInfoForRestrictions(const Credentials& creds) {
  std::string accessId = creds.ResolveAccessId();
  if (accessId.empty()) return std::optional<types::AuthMethodAccessInfo>();
  auto info = GetAuthMethodCache(accessId);
  if (info) return std::optional<types::AuthMethodAccessInfo>(*info);
  // Without the auth method its restrictions cannot be checked, so a placeholder is refused
  // instead of passing unchecked.
  if (creds.IsOfflinePlaceholder()) return Fail("auth method not cached; offline credentials rejected");
  return std::optional<types::AuthMethodAccessInfo>();
}

Result<void> enforceCachedAuthMethodExpiry(const Credentials& creds) {
  if (!creds.IsOfflinePlaceholder()) return {};
  MORVELIN_TRY(info, authMethodInfoForRestrictions(creds));
  // An AccessExpires of 0 or less means that the auth method has no end date.
  if (info && info->AccessExpires > 0 && Time::Now().After(Time::Unix(info->AccessExpires))) {
    return Fail("auth method expired");
  }
  return {};
}

Result<void> EnforceCachedAuthMethodRestrictions(const Credentials& creds, const std::string& clientIp,
                                                 const std::string& clientType) {
  if (!creds.IsOfflinePlaceholder()) return {};
  MORVELIN_TRY(info, authMethodInfoForRestrictions(creds));
  if (!info) return {};
  return validation::ValidateCachedAuthMethodRestrictions(&*info, clientIp, clientType);
}

// ---- offline tokens ----

Result<std::string> MintOfflineTToken(const std::string& serviceURL) {
  // Fifteen bytes become 30 digits. With "t-", "lo" and the one-character tag the token is 35
  // characters long.
  unsigned char bytes[15];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return Fail(Wrapf(Error("the random source failed"), "failed to generate offline token: {}"));
  }
  std::string token = "t-" + hexOf(bytes, sizeof bytes) + "lo";
  token.push_back(offlineTenantTag(serviceURL));
  return token;
}

char offlineTenantTag(const std::string& serviceURL) {
  types::TenantType t = types::IdentifyTenant(serviceURL);
  // MTE stands in twice: for a URL that matches no tenant, and below for a tenant that has no tag.
  if (t.empty()) t = types::TenantType("MTE");
  if (auto tag = t.GetTag()) return *tag;
  return types::TenantType("MTE").Tag();
}

}  // namespace morvelin::gateway::requests
