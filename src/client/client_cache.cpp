/*
 * Keeps client configurations in a process-wide cache and revives clients from them. A save
 * normally makes two entries: the configuration under a key derived from its identity, and that
 * key's text under the token key. A lookup follows the token key to the identity entry and accepts
 * it when its TokenAlias names the same token key, so one identity answers to its latest token.
 * Reviving then weighs connectivity and expiry, and offline placeholder credentials have a
 * separate check against the cached auth method's restrictions.
 */
#include "client/client_cache.h"

#include <openssl/evp.h>

#include <mutex>
#include <shared_mutex>

#include "client/config/credentials.h"
#include "core/gofmt.h"
#include "infra/authentication/validation/validation.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/auth/creds.h"

namespace morvelin::client {

namespace {

class noopCache : public Cache {
 public:
  std::optional<Any> Get(const std::string&) override { return std::nullopt; }
  void Set(const std::string&, Any) override {}
  void Remove(const std::string&) override {}
  bool HasDUZConnectivity() override { return true; }
};

// Guards the three slots below: setters lock it exclusively, readers share it. The slots are
// function-local statics, built on first use, so start-up code in another source file can set them
// at any time.
std::shared_mutex gMu;
std::shared_ptr<Cache>& cacheSlot() {
  static std::shared_ptr<Cache> c = std::make_shared<noopCache>();
  return c;
}
std::function<bool()>& healthSlot() {
  static std::function<bool()> f;
  return f;
}
// Offline credentials are checked against the cached auth method's
// restrictions; a cached value of another kind is refused.
Result<void> validateCachedAuthMethod(const Any& info, const std::string& ip, const std::string& clientType) {
  // The record may be held by value or through a shared pointer; a null pointer leaves rec null
  // and is refused like a value of another type.
  const types::AuthMethodAccessInfo* rec = info.As<types::AuthMethodAccessInfo>();
  if (const auto* p = info.As<std::shared_ptr<types::AuthMethodAccessInfo>>(); rec == nullptr && p != nullptr) {
    rec = p->get();
  }
  if (rec == nullptr) return Fail("auth method not cached; offline credentials rejected");
  return validation::ValidateCachedAuthMethodRestrictions(rec, ip, clientType);
}

CachedAuthMethodValidator& validatorSlot() {
  static CachedAuthMethodValidator f = validateCachedAuthMethod;
  return f;
}

// Writes two lower-case digits per byte, high half first, so byte 0x3f gives "3f"; SHA-256 yields
// 64 characters and MD5 32.
std::string digestHex(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  static const char* hex = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (unsigned int i = 0; i < n; i++) {
    s.push_back(hex[out[i] >> 4]);
    s.push_back(hex[out[i] & 15]);
  }
  return s;
}

// Tokens of one identity meet on this key, while a different header digest gives the same identity
// a separate entry. The ids go in hashed, the digest as it is.
std::string identityKey(const std::string& accessId, const std::string& uniqueId, const std::string& digest) {
  return "clientId-" + Sha256Hex(accessId + "_" + uniqueId) + digest;
}

bool isOfflinePlaceholder(const std::optional<sdk::Credentials>& c) {
  return c.has_value() && c->DUZAccessCredentials.empty() && !c->UniqueId.empty() && !c->AccessId.empty();
}

}  // namespace

std::string Sha256Hex(std::string_view data) { return digestHex(EVP_sha256(), data); }
std::string Md5Hex(std::string_view data) { return digestHex(EVP_md5(), data); }

void SetGlobalCache(std::shared_ptr<Cache> cache) {
  std::unique_lock lock(gMu);
  cacheSlot() = cache ? std::move(cache) : std::make_shared<noopCache>();
}
// Returns a copy of the pointer, so the cache outlives a concurrent SetGlobalCache and its methods
// run without gMu held.
std::shared_ptr<Cache> GetGlobalCache() {
  std::shared_lock lock(gMu);
  return cacheSlot();
}

std::optional<Any> globalCacheOps::Get(const std::string& key) { return GetGlobalCache()->Get(key); }
void globalCacheOps::Remove(const std::string& key) { GetGlobalCache()->Remove(key); }

void SetClientHealthCheck(std::function<bool()> fn) {
  std::unique_lock lock(gMu);
  healthSlot() = std::move(fn);
}
void SetCachedAuthMethodValidator(CachedAuthMethodValidator fn) {
  std::unique_lock lock(gMu);
  validatorSlot() = std::move(fn);
}

// The match is anywhere in the key, so the prefix "client-" is enough: "client-abc" is shown as
// "***", while "clientId-3f" stays readable.
std::string maskCacheKey(const std::string& key) { return key.find("t-") != std::string::npos ? "***" : key; }

std::string ResolveAccessId(const std::optional<sdk::Credentials>& creds) {
  if (!creds) return "";
  if (creds->DUZAccessCredentials.empty()) {
    return !creds->UniqueId.empty() && !creds->AccessId.empty() ? creds->AccessId : "";
  }
  auto claims = auth::ParseUnvalidatedClaimsFromJWT(creds->DUZAccessCredentials);
  return claims ? claims->AccessId : "";
}

// When DUZ credentials are present their claims alone give the identity, and the ids beside them
// are ignored, as in ResolveAccessId. A failure here means the configuration has no identity to be
// filed under.
Result<std::string> calcIdentityCacheKeyFromConfig(const sdk::Config* cfg, const std::string& headerDigest) {
  if (cfg == nullptr || !cfg->StaticCreds) return Fail("cannot derive stable identity cache key");
  const auto& sc = *cfg->StaticCreds;
  if (sc.DUZAccessCredentials.empty()) {
    if (!sc.AccessId.empty() && !sc.UniqueId.empty())
      return identityKey(sc.AccessId, sc.UniqueId, headerDigest);
    return Fail("cannot derive stable identity cache key");
  }
  auto claims = auth::ParseUnvalidatedClaimsFromJWT(sc.DUZAccessCredentials);
  if (!claims) return Fail(Wrapf(claims.error(), "failed to parse duz creds: {}"));
  if (claims->AccessId.empty()) return Fail("missing access_id in creds");
  if (claims->UniqueId.empty()) return Fail("no UniqueId in creds");
  return identityKey(claims->AccessId, claims->UniqueId, headerDigest);
}

void SaveClientConfigInCache(const std::string& tokenKey, const sdk::Config* cfg,
                             const std::string& headerDigest) {
  if (tokenKey.empty() || cfg == nullptr) return;
  auto cache = GetGlobalCache();
  auto idKey = calcIdentityCacheKeyFromConfig(cfg, headerDigest);
  if (!idKey) {
    log::Infof(
        "SaveClientConfigInCache unable to calculate identity key (doing fallback to legacy cache). err: {}",
        idKey.error().Message());
    // The one-entry form: the configuration sits directly under the token key, without an alias to
    // check, and GetClientConfigFromCache accepts it first.
    cache->Set(tokenKey, Any::Of(std::make_shared<sdk::Config>(*cfg)));
    return;
  }
  // If the identity was last saved under token A and now comes with B, the entry for A is removed,
  // because the identity entry is about to name B and A could no longer resolve.
  if (auto held = cache->Get(*idKey)) {
    if (const auto* p = held->As<std::shared_ptr<sdk::Config>>(); p != nullptr && *p) {
      const auto& alias = (*p)->TokenAlias;
      if (!alias.empty() && alias != tokenKey) cache->Remove(alias);
    }
  }
  auto copy = std::make_shared<sdk::Config>(*cfg);
  copy->TokenAlias = tokenKey;
  // The identity entry goes in before the token key that points to it; in the other order a reader
  // in between could find a dangling key and remove it.
  cache->Set(*idKey, Any::Of(std::move(copy)));
  cache->Set(tokenKey, Any::Of(*idKey));
}

// A miss is a success with found unset; an error means an entry exists but is unusable, or the
// arguments are bad. The key handed back is the one the configuration lies under: the token key
// for the one-entry form, the identity key otherwise.
Result<CachedConfig> GetClientConfigFromCache(cacheOps* cache, const std::string& tokenKey, bool removeBad) {
  if (cache == nullptr || tokenKey.empty()) {
    return Fail("[clientCache] invalid arguments (cache: {}, key: {})", cache == nullptr ? "<nil>" : "cache",
                maskCacheKey(tokenKey));
  }
  const std::string shown = maskCacheKey(tokenKey);
  auto v = cache->Get(tokenKey);
  if (!v) return CachedConfig{};
  if (const auto* cfg = v->As<std::shared_ptr<sdk::Config>>()) {
    if (!*cfg) {
      if (removeBad) cache->Remove(tokenKey);
      return Fail("[clientCache] nil client config found in cache for key: {}", shown);
    }
    return CachedConfig{*cfg, tokenKey, true};
  }
  if (const auto* id = v->As<std::string>()) {
    const std::string& idKey = *id;
    if (idKey.empty()) {
      if (removeBad) cache->Remove(tokenKey);
      return Fail("[clientCache] empty tokenKey value. tokenKey: {}", shown);
    }
    auto held = cache->Get(idKey);
    if (!held) {
      if (removeBad) cache->Remove(tokenKey);
      return Fail("[clientCache] identity key not found. tokenKey: {}, identityKey: {}", shown, idKey);
    }
    if (const auto* cfg = held->As<std::shared_ptr<sdk::Config>>(); cfg != nullptr && *cfg) {
      if ((*cfg)->TokenAlias == tokenKey) return CachedConfig{*cfg, idKey, true};
      // Only the token key goes: the identity entry is sound and belongs to another token. In the
      // corrupted case further down both are removed.
      if (removeBad) cache->Remove(tokenKey);
      auto msg = fmt::format(
          "[clientCache] cache conflict detected; new client token will be updated in cache. tokenKey: {}, "
          "identityKey: {}",
          shown, idKey);
      log::Debug(msg);
      return Fail(Error(msg));
    }
    if (removeBad) {
      cache->Remove(tokenKey);
      cache->Remove(idKey);
    }
    return Fail("[clientCache] identity key data corrupted. tokenKey: {}, identityKey: {}", shown, idKey);
  }
  if (removeBad) cache->Remove(tokenKey);
  return Fail("[clientCache] unexpected tokenKey value. tokenKey: {}, value type: {}", shown,
              gofmt::TypeName(*v));
}

Result<CachedConfig> GetClientConfigFromGlobalCache(const std::string& tokenKey, bool removeBad) {
  globalCacheOps ops;
  return GetClientConfigFromCache(&ops, tokenKey, removeBad);
}

// Callers must tell three outcomes apart: an error, a null client for a missing or outdated entry,
// and a usable client.
Result<std::shared_ptr<sdk::AdminClient>> GetClientFromCache(const std::string& tokenKey,
                                                             const sdk::Config* request) {
  auto found = GetClientConfigFromGlobalCache(tokenKey, true);
  if (!found) return Fail("failed to get client config from cache. err: {}", found.error().Message());
  if (!found->found) return std::shared_ptr<sdk::AdminClient>();
  auto& cfg = *found->config;
  // The cached copy never keeps a restriction of its own; the request that
  // revives it decides.
  cfg.RestrictClient = false;
  // cfg refers to the cached object itself, so the request's restriction is set on this copy and
  // does not reach the cache.
  sdk::Config revived = cfg;
  if (request != nullptr) revived.RestrictClient = request->RestrictClient;
  {
    // The block ends the lock before GetGlobalCache takes gMu again below; a thread may not lock a
    // std::shared_mutex it already holds.
    std::shared_lock lock(gMu);
    if (healthSlot()) revived.SaasHealthCheckFn = healthSlot();
  }
  auto client = sdk::NewClient(std::make_shared<sdk::Config>(revived));
  if (!client) {
    return Fail("failed to initial morvelin client with cached client config, Error: {}",
                client.error().Message());
  }
  auto cache = GetGlobalCache();
  const bool online = cache->HasDUZConnectivity();
  if (isOfflinePlaceholder(cfg.StaticCreds)) {
    // A placeholder serves only offline and strictly before Expiry; once there is connectivity it
    // is dropped even if unexpired.
    if (!online && config::NowUnix() < cfg.StaticCreds->Expiry) return *client;
    cache->Remove(tokenKey);
    return std::shared_ptr<sdk::AdminClient>();
  }
  // Offline, real credentials are handed out without looking at their expiry.
  if (!online) return *client;
  auto mgr = (*client)->GetCredsManager();
  if (mgr == nullptr) return Fail("unexpected client credentials: no credentials manager");
  auto duz = mgr->GetDUZCreds();
  if (!duz) return Fail(Wrapf(duz.error(), "unexpected client credentials: {}"));
  auto claims = auth::ParseUnvalidatedClaimsFromJWT(*duz);
  if (!claims) return Fail(Wrapf(claims.error(), "invalid credentials in cached client: {}"));
  // Allows 60 seconds of grace: with ExpiresAt 1000 the client is still returned at 1060 (1000 >=
  // 1000) and dropped at 1061.
  if (claims->StandardClaims.ExpiresAt >= config::NowUnix() - 60) return *client;
  cache->Remove(tokenKey);
  cache->Remove(tokenKey + "_duz_creds");
  return std::shared_ptr<sdk::AdminClient>();
}

std::optional<Any> authMethodAccessInfoFromCache(const sdk::Config& cfg) {
  const std::string accessId = ResolveAccessId(cfg.StaticCreds);
  if (accessId.empty()) return std::nullopt;
  auto v = GetGlobalCache()->Get("cache-auth-method-" + accessId);
  if (!v || v->IsNil()) return std::nullopt;
  return v;
}

// An explicit ClientType wins; otherwise the first value of the matching header is used, whatever
// the case of its name. The cast to unsigned char is needed because std::tolower is undefined for
// negative values.
std::pair<std::string, std::string> usageAttrsFromConfig(const sdk::Config* cfg) {
  if (cfg == nullptr) return {"", ""};
  std::string ct = cfg->ClientType;
  if (ct.empty()) {
    for (const auto& [name, values] : cfg->CustomHeaders) {
      std::string lower = name;
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (lower == sdk::kClientTypeHeader && !values.empty()) {
        ct = values.front();
        break;
      }
    }
  }
  return {cfg->OriginalClientIP, ct};
}

// The access id comes from the cached configuration, the address and client type from the current
// request. Whatever cannot be checked is refused. GetClientFromCache does not make this check
// itself.
Result<void> enforceCachedAuthMethodRestrictions(const sdk::Config& cached, const sdk::Config& request) {
  if (!isOfflinePlaceholder(cached.StaticCreds)) return {};
  auto info = authMethodAccessInfoFromCache(cached);
  if (!info) return Fail("auth method not cached; offline credentials rejected");
  // Copied out and called after the lock is released, so a validator may itself use functions here
  // that take gMu.
  CachedAuthMethodValidator validate;
  {
    std::shared_lock lock(gMu);
    validate = validatorSlot();
  }
  if (!validate) return Fail("auth method restrictions cannot be checked; offline credentials rejected");
  auto [ip, clientType] = usageAttrsFromConfig(&request);
  return validate(*info, ip, clientType);
}

}  // namespace morvelin::client
