/*
 * Answers reads from the shared cache after checking the caller's rules, and guards writes with a
 * generation number per path. A read builds the caller's rules from the matrix in local memory,
 * tests the normalised path and only then fetches the value. A guarded write compares the
 * generation its caller expects with the current one, before and after storing. gMu guards the
 * switch, the cache handle and the administrator's client; gGenMu guards the local generations. A
 * writer takes ValueCacheFenceGeneration first and passes that number to
 * SaveSecretValueWithMetadataForFence.
 */
#include "gateway/requests/proactive_cache.h"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "core/env_count.h"
#include "core/gofmt.h"
#include "gateway/requests/runtime_hooks.h"
#include "infra/log/log.h"
#include "infra/types/classic_keys.h"
#include "infra/types/reverse_rbac.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/secret_values.h"

namespace morvelin::gateway::requests {
namespace {

// For the path "/a/b" the value is at "VALUE:/a/b", its generation at "Fence:VALUE:/a/b" and its
// tombstone at "Fence:VALUE:tomb:/a/b". Normalised paths begin with "/", so a generation key
// cannot collide with a tombstone key.
constexpr const char* kValuePrefix = "VALUE:";
constexpr const char* kMatrixKey = "RBAC:___MATRIX___";
constexpr const char* kFencePrefix = "Fence:VALUE:";
constexpr const char* kTombPrefix = "Fence:VALUE:tomb:";

std::shared_mutex gMu;
bool gEnabled = false;
std::shared_ptr<GatewayCache> gCache;
std::shared_ptr<sdk::Client> gAdminClient;

std::mutex gGenMu;
// Generations this process obtained when it re-created a lost fence, by normalised path. They are
// consulted only when Redis gives neither a generation nor a tombstone.
std::map<std::string, int64_t> gGenerations;

// Returns its own reference, so the cache outlives the lock even if SetNewProActiveCache replaces
// it while the caller is still using it.
std::shared_ptr<GatewayCache> handle() {
  std::shared_lock lk(gMu);
  return gCache;
}

// "a/b" and "/a/b" become the same key. An empty path would become "/", which is why callers test
// for empty before they normalise.
std::string normalise(const std::string& path) { return path.starts_with('/') ? path : "/" + path; }

// Denies by default: missing rules or a failed evaluation give false, just as a deny does.
bool allowed(const reverse_rbac::RbacObject& obj, const char* op, const std::string& path) {
  if (!obj.Rbac) return false;
  auto r = obj.Rbac->AllowOperation({.Operation = op, .Path = path, .RuleType = "item-rule"});
  return r && r->Allowed;
}

// The whole text must be a number: "", "12x", " 7" and a value beyond int64_t all give nullopt.
std::optional<int64_t> parseInt(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::pair<cache::RedisCacheItemMetadata, bool> getSecretMetadata(const std::string& path) {
  auto c = handle();
  if (!c || path.empty()) return {{}, false};
  return c->Metadata(kValuePrefix + normalise(path));
}

Result<std::map<std::string, cache::RedisCacheItemMetadata>> secretsMetadataFromCache(const std::string& prefix) {
  auto c = handle();
  // Without a cache the answer is an empty map, not a failure; only a failed scan is reported as
  // one.
  if (!c) return std::map<std::string, cache::RedisCacheItemMetadata>();
  MORVELIN_TRY(items, c->KeysWithMetadataPrefix(prefix));
  rewriteValueCacheKeysInPlace(items);
  return items;
}

}  // namespace

// A setting that is unset, blank or invalid keeps the default from the struct, so reading the
// settings cannot fail.
ProactiveCacheSettings ReadProactiveCacheSettings() {
  ProactiveCacheSettings s;
  // Trims white space at both ends, so " 7 " is read as 7, and treats an unset variable as empty.
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    std::string_view t = v == nullptr ? "" : v;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return std::string(t);
  };
  // Far above honest use: the workers are threads, the others spans of
  // time (an hour, a week). Past its bound, a setting takes the bound.
  constexpr int64_t kMaxWorkers = 256, kMaxTimeoutSeconds = 3600, kMaxIntervalMinutes = 7 * 24 * 60;
  // A number past its bound is warned about and still used, cut to the bound: 1000 workers become
  // 256. Other text goes through parseInt, so "abc" gives nullopt and the caller reports it.
  const auto bounded = [](const char* name, const std::string& text, int64_t bound) -> std::optional<int64_t> {
    const EnvCount n = ParseEnvCount(name, text.c_str(), bound);
    if (n.kind == EnvCount::Kind::PastBound) {
      log::Warnf("[proactive-cache] {}", n.Taken());
      return n.number;
    }
    return parseInt(text);
  };
  if (std::string w = env("PROACTIVE_CACHE_WORKERS"); !w.empty()) {
    auto n = bounded("PROACTIVE_CACHE_WORKERS", w, kMaxWorkers);
    if (!n || *n < 1) {
      log::Warnf("[proactive-cache] invalid {}={}, using default={}", "PROACTIVE_CACHE_WORKERS", Q(w), s.workers);
    } else {
      // The cast cannot overflow: the number is at least 1 here and at most kMaxWorkers.
      s.workers = static_cast<int>(*n);
    }
  }
  if (std::string t = env("READ_RBAC_REDIS_TIMEOUT_SEC"); !t.empty()) {
    if (auto n = bounded("READ_RBAC_REDIS_TIMEOUT_SEC", t, kMaxTimeoutSeconds); n && *n > 0) {
      s.readRbacRedisTimeout = Seconds(*n);
      log::Infof("[proactive-cache] {} applied, read RBAC Redis timeout: {}", "READ_RBAC_REDIS_TIMEOUT_SEC",
                 s.readRbacRedisTimeout.String());
    } else {
      log::Warnf("[proactive-cache] invalid {}={} (positive integer seconds, e.g. 30, 120), using default={}",
                 "READ_RBAC_REDIS_TIMEOUT_SEC", Q(t), s.readRbacRedisTimeout.String());
    }
  }
  if (std::string m = env("PROACTIVE_CACHE_RBAC_INTERVAL_MIN"); !m.empty()) {
    if (auto n = bounded("PROACTIVE_CACHE_RBAC_INTERVAL_MIN", m, kMaxIntervalMinutes); n && *n > 0) {
      // Five minutes is the floor: "2" gives 5 without a warning, "10" stays 10.
      s.rbacInterval = Minutes(std::max<int64_t>(*n, 5));
    } else {
      log::Warnf("[proactive-cache] invalid {}={}, using default={}", "PROACTIVE_CACHE_RBAC_INTERVAL_MIN", Q(m),
                 s.rbacInterval.String());
    }
  }
  // Being set to non-empty text is enough; the text itself is not examined.
  if (const char* k8s = std::getenv("K8S_PROACTIVE_CONFIG_CACHING"); k8s != nullptr && *k8s != '\0') {
    s.packageName.clear();
    s.listItemsPackageName.clear();
  }
  return s;
}

bool IsNewProActiveCacheEnabled() {
  std::shared_lock lk(gMu);
  return gEnabled;
}

// The switch and the cache change under one exclusive lock, so no reader sees one without the
// other. The operations below look at gCache and not at gEnabled, which leaves testing the switch
// to their callers.
void SetNewProActiveCache(bool enabled, std::shared_ptr<GatewayCache> c) {
  std::unique_lock lk(gMu);
  gEnabled = enabled;
  gCache = std::move(c);
}

// Has three outcomes: a failure when the matrix is not in local memory or cannot be converted, an
// empty optional when the matrix has no entry for the access id, and otherwise the rules. Callers
// must test both levels before using the object.
Result<std::optional<reverse_rbac::RbacObject>> buildRbacObjectForClient(const std::string& accessId,
                                                                        const SubClaimsMap& subClaims) {
  auto c = handle();
  std::optional<Any> v = c ? c->GetFromLocalCache(kMatrixKey) : std::nullopt;
  // The pointer refers into v, so v has to stay in scope for as long as matrix is used.
  const auto* matrix = v ? v->As<types::ReverseRBACMatrixOutput>() : nullptr;
  if (matrix == nullptr) return Fail("[buildRbacObjectForClient] failed to get rbac matrix from local memory");
  auto it = matrix->Clients.find(accessId);
  if (it == matrix->Clients.end() || !it->second) return std::optional<reverse_rbac::RbacObject>();
  auto roles = reverse_rbac::RbacClientToModelsAuthMethodAssociatedRole(*it->second);
  if (!roles) return Fail(Wrapf(roles.error(), "[buildRbacObjectForClient] failed to convert associations: {}"));
  auto obj = reverse_rbac::BuildRbacObject(*roles, subClaims, accessId);
  if (!obj) return Fail(Wrapf(obj.error(), "[buildRbacObjectForClient] failed to build rbac obj: {}"));
  return std::optional<reverse_rbac::RbacObject>(std::move(*obj));
}

// The order matters: identity, rules, lock-on-read, and the value last. A caller who may not read
// a path is refused before the cache is asked, so the refusal does not tell whether the path is
// cached.
Result<Any> getSecretValueIfRbacAllows(const std::string& path, const std::string& accessId,
                                       const SubClaimsMap& subClaims) {
  if (accessId.empty()) return Fail("missing accessId");
  auto obj = buildRbacObjectForClient(accessId, subClaims);
  if (!obj) return Fail(Wrapf(obj.error(), "[getSecretValueIfRbacAllows] failed to build rbac obj: {}"));
  if (!*obj) return Fail("no rbacObj for client");
  // The value is served from the normalised key, so the rule is checked on
  // the normalised path too ("a/b" must not pass a deny on "/a/*").
  const std::string key = normalise(path);
  if (!allowed(**obj, "read", key)) return Fail("rbacObj - read not allowed for client");
  const char* lockOnRead = "secret is configured with lock-on-read and cannot be retrieved from cache";
  // The metadata is checked first, so a secret known to be locked is refused without fetching its
  // value.
  if (auto [md, found] = getSecretMetadata(key); found && md.LockOnRead) return Fail(Error(lockOnRead));
  auto c = handle();
  std::optional<Any> value = c ? c->Get(kValuePrefix + key) : std::nullopt;
  if (!value) return Fail("secret value - not in cache");
  // The value can carry the lock although its metadata does not, so the two output types with such
  // a flag are checked as well.
  if (const auto* s = value->As<types::GetSecretValueOutput>(); s && s->LockOnRead) return Fail(Error(lockOnRead));
  if (const auto* r = value->As<types::GetRotatedSecretValueOutput>(); r && r->LockOnRead) {
    return Fail(Error(lockOnRead));
  }
  return *value;
}

Result<Any> getSecretIfRbacAllowsByClient(const std::string& path, SubClaimsProvider& client) {
  MORVELIN_TRY(id, client.GetSubClaimsWithoutValidation());
  auto v = getSecretValueIfRbacAllows(path, id.accessId, id.subClaims);
  if (!v) {
    // Refusals by rule are logged as a miss too. The line holds the access id, the path and the
    // reason, not the value, and the result is passed on unchanged.
    log::Debugf("[getSecretIfRbacAllowsByClient] cache miss[{}, {}]: {}", id.accessId, path, v.error().Message());
  }
  return v;
}

// Once the rules are built, a denied path, an uncached one and a caller without rules all get "Not
// found in cache". Only a missing access id or a failure to build the rules reads differently.
Result<cache::RedisCacheItemMetadata> describeSecretIfRbacAllowsByClient(const std::string& path,
                                                                         const std::string& accessId,
                                                                         const SubClaimsMap& subClaims) {
  if (accessId.empty()) return Fail("missing accessId");
  if (path.empty()) return Fail("Not found in cache");
  auto obj = buildRbacObjectForClient(accessId, subClaims);
  if (!obj) return Fail(Wrapf(obj.error(), "[describeSecretIfRbacAllowsByClient] failed to build rbac obj: {}"));
  if (*obj && (*obj)->Rbac) {
    auto ok = rbac::IsDescribeItemAllowed(nullptr, *(*obj)->Rbac, normalise(path), false);
    auto [md, found] = getSecretMetadata(path);
    // Metadata without an object type counts as not found, the same rule by which
    // rewriteValueCacheKeysInPlace drops such entries.
    if (ok && *ok && found && !md.ObjType.empty()) return md;
  }
  return Fail("Not found in cache");
}

Result<cache::RedisCacheItemMetadata> DescribeSecretFromCache(const std::string& path, SubClaimsProvider& client) {
  MORVELIN_TRY(id, client.GetSubClaimsWithoutValidation());
  if (id.accessId.empty()) return Fail("missing accessId");
  return describeSecretIfRbacAllowsByClient(path, id.accessId, id.subClaims);
}

Result<std::map<std::string, CachedItemInfo>> filterItemsByListRBAC(
    const std::string& accessId, const SubClaimsMap& subClaims,
    const std::map<std::string, cache::RedisCacheItemMetadata>& items) {
  if (accessId.empty()) return Fail("missing accessId");
  auto obj = buildRbacObjectForClient(accessId, subClaims);
  if (!obj) return Fail(Wrapf(obj.error(), "[filterItemsByListRBAC] failed to build rbac obj: {}"));
  std::map<std::string, CachedItemInfo> out;
  // A caller unknown to the matrix gets an empty list, not a failure.
  if (!*obj) return out;
  for (const auto& [path, md] : items) {
    // The path is tested as it stands in the map, so keys are expected in the normalised form that
    // rewriteValueCacheKeysInPlace leaves.
    if (!allowed(**obj, "list", path)) continue;
    CachedItemInfo info;
    info.ItemType = md.ObjType;
    // An id that is not a number leaves ItemID at 0 and the item is still listed.
    if (auto id = parseInt(md.ItemID)) info.ItemID = *id;
    info.DisplayId = md.DisplayId;
    info.Tags = md.Tags;
    out[path] = std::move(info);
  }
  return out;
}

Result<std::map<std::string, CachedItemInfo>> FilterAllowedSecretsFromCache(
    SubClaimsProvider& client, const std::map<std::string, cache::RedisCacheItemMetadata>& items) {
  MORVELIN_TRY(id, client.GetSubClaimsWithoutValidation());
  if (id.accessId.empty()) return Fail("missing accessId");
  return filterItemsByListRBAC(id.accessId, id.subClaims, items);
}

// Turns cache keys into paths: "VALUE:/x/y" becomes "/x/y". Keys with another prefix, the bare
// "VALUE:" and entries without a type are dropped. The keys of a std::map cannot be changed, so
// the metadata is moved into a new map that then replaces the old one.
void rewriteValueCacheKeysInPlace(std::map<std::string, cache::RedisCacheItemMetadata>& items) {
  std::map<std::string, cache::RedisCacheItemMetadata> out;
  for (auto& [key, md] : items) {
    if (!key.starts_with(kValuePrefix) || key.size() == std::string_view(kValuePrefix).size() || md.ObjType.empty()) {
      continue;
    }
    out[key.substr(std::string_view(kValuePrefix).size())] = std::move(md);
  }
  items = std::move(out);
}

Result<std::map<std::string, cache::RedisCacheItemMetadata>> CachedSecretsMetadata() {
  return secretsMetadataFromCache(kValuePrefix);
}

Result<std::map<std::string, cache::RedisCacheItemMetadata>> ListItemsByPathFromCache(const std::string& path) {
  if (path.empty()) return Fail("[ListItemsByPathFromCache] path is required");
  // Unlike CachedSecretsMetadata, which answers with an empty map, this reports a missing cache as
  // a failure.
  if (!handle()) return Fail("[ListItemsByPathFromCache] cache is not initialized");
  return secretsMetadataFromCache(kValuePrefix + normalise(path));
}

std::pair<int32_t, bool> CachedSecretVersion(const std::string& path) {
  auto [md, found] = getSecretMetadata(path);
  // Version 0 means that no version is known, so it is reported as not found.
  if (!found || md.Version == 0) return {0, false};
  return {md.Version, true};
}

std::pair<int64_t, bool> CachedSecretItemID(const std::string& path) {
  auto [md, found] = getSecretMetadata(path);
  auto id = found ? parseInt(md.ItemID) : std::nullopt;
  // Only positive ids count; text that is not a number and 0 both give {0, false}.
  if (!id || *id <= 0) return {0, false};
  return {*id, true};
}

// The kept client is looked up under the shared lock, which is released before the provider runs,
// so a slow login does not hold up other users of gMu. A failure is not kept, and the next call
// asks again.
Result<std::shared_ptr<sdk::Client>> getProActiveCacheClient() {
  {
    std::shared_lock lk(gMu);
    if (gAdminClient) return gAdminClient;
  }
  auto provider = Hooks().AdminAccountClient;
  auto admin = provider ? provider() : Result<std::shared_ptr<sdk::AdminClient>>(Fail("no administrator client"));
  // A provider that succeeds with a null pointer is a failure too, reported with "<nil>" as its
  // reason.
  if (!admin || !*admin) {
    return Fail("Fail to get Gateway admin client {}", admin ? std::string("<nil>") : admin.error().Message());
  }
  std::unique_lock lk(gMu);
  gAdminClient = *admin;
  return gAdminClient;
}

void ResetProActiveCacheClientForTesting() {
  std::unique_lock lk(gMu);
  gAdminClient.reset();
}

// Folds every failure on the way, from the client through its claims to the matrix, into an empty
// optional, which rbacAllowsReadOnPath treats as a denial.
std::optional<reverse_rbac::RbacObject> gatewayAdminRbacObject() {
  auto client = getProActiveCacheClient();
  if (!client) return std::nullopt;
  auto id = (*client)->GetSubClaimsWithoutValidation();
  if (!id || id->accessId.empty()) return std::nullopt;
  auto obj = buildRbacObjectForClient(id->accessId, id->subClaims);
  if (!obj) return std::nullopt;
  return std::move(*obj);
}

bool rbacAllowsReadOnPath(const std::optional<reverse_rbac::RbacObject>& obj, const std::string& path) {
  if (!obj || path.empty()) return false;
  return allowed(*obj, "read", normalise(path));
}

std::map<std::string, bool> GatewayAdminReadableSet(const std::vector<std::string>& paths) {
  std::map<std::string, bool> out;
  if (paths.empty()) return out;
  auto obj = gatewayAdminRbacObject();
  if (!obj) return out;
  // The result is keyed by the paths as given, so "a/b" and "/a/b" are separate entries with the
  // same answer. The rules are built once for the whole list.
  for (const auto& p : paths) out[p] = rbacAllowsReadOnPath(obj, p);
  return out;
}

// Classic-key values go through the fence, other types are stored directly. The generation is read
// at this moment, so the fence covers invalidations from here on; a caller that must cover the
// time it spent fetching the value reads the generation earlier and uses
// SaveSecretValueWithMetadataForFence.
void SaveSecretValueWithMetadata(const std::string& path, const Any& value, const cache::RedisCacheMetadataInput& md) {
  if (value.As<types::GetClassicKeyValueOutput>() != nullptr) {
    SaveSecretValueWithMetadataForFence(path, value, md, ValueCacheFenceGeneration(path));
    return;
  }
  saveSecretValueWithMetadataDirect(path, value, md);
}

void saveSecretValueWithMetadataDirect(const std::string& path, const Any& value,
                                       const cache::RedisCacheMetadataInput& md) {
  auto c = handle();
  if (!c || path.empty()) return;
  cache::CacheOptions opts;
  opts.Metadata = md;
  // A failed store is only logged; the caller carries on without a cached value.
  if (auto ok = c->SetWithOptions(kValuePrefix + normalise(path), value, &opts); !ok) {
    log::Warnf("[Proactive Cache Curl V2] failed to cache secret {}: {}", path, ok.error().Message());
  }
}

// ---- fence ----

std::pair<int64_t, bool> valueCacheFenceGenerationRedis(const std::string& path) {
  // The flag separates an unknown generation from a stored 0. It is false without Redis, without
  // the key and when its text is not a number.
  auto c = handle();
  if (!c || !c->IsRedisCacheEnabled()) return {0, false};
  auto [text, found] = c->RedisGetString(kFencePrefix + normalise(path));
  auto v = found ? parseInt(text) : std::nullopt;
  if (!v) return {0, false};
  return {*v, true};
}

std::pair<int64_t, bool> bumpValueCacheFenceRedis(const std::string& path) {
  auto c = handle();
  if (!c || !c->IsRedisCacheEnabled()) return {0, false};
  auto gen = c->RedisIncr(kFencePrefix + normalise(path));
  // The tombstone follows only a successful bump. Its count is not used: its existence records
  // that the path was invalidated, even if the generation key is lost later.
  if (gen.second) (void)c->RedisIncr(kTombPrefix + normalise(path));
  return gen;
}

namespace {
bool hasTombstone(const std::string& path) {
  auto c = handle();
  if (!c || !c->IsRedisCacheEnabled()) return false;
  return c->RedisGetString(kTombPrefix + normalise(path)).second;
}
}  // namespace

// Redis has the first word. If it holds a tombstone but no generation, the fence is re-created by
// a bump: INCR on a missing key gives 1, which is remembered locally and returned. With neither,
// the local number is used, or 0 for a path without one.
int64_t ValueCacheFenceGeneration(const std::string& path) {
  if (path.empty()) return 0;
  if (auto [gen, found] = valueCacheFenceGenerationRedis(path); found) return gen;
  if (hasTombstone(path)) {
    if (auto [gen, done] = bumpValueCacheFenceRedis(path); done) {
      std::lock_guard lk(gGenMu);
      gGenerations[normalise(path)] = gen;
      return gen;
    }
  }
  std::lock_guard lk(gGenMu);
  auto it = gGenerations.find(normalise(path));
  return it == gGenerations.end() ? 0 : it->second;
}

// Equality is required, so a generation that is higher or lower than expected refuses the write.
// This only looks; re-creating a lost fence is left to ValueCacheFenceGeneration.
bool valueCacheFenceAllowsWrite(const std::string& path, int64_t expected) {
  if (handle()) {
    if (auto [gen, found] = valueCacheFenceGenerationRedis(path); found) return gen == expected;
    // The path was invalidated but its number is lost, so no expectation can be confirmed, not
    // even 0.
    if (hasTombstone(path)) return false;
  }
  std::lock_guard lk(gGenMu);
  auto it = gGenerations.find(normalise(path));
  // A path without a fence has generation 0, so a writer that read 0 may store.
  if (it == gGenerations.end()) return expected == 0;
  return it->second == expected;
}

// Checks, stores and checks again. With 3 expected, a fence already at 4 skips the write, and a
// fence that moves from 3 to 4 during the write has the value removed.
void SaveSecretValueWithMetadataForFence(const std::string& path, const Any& value,
                                         const cache::RedisCacheMetadataInput& md, int64_t expected) {
  if (path.empty()) return;
  if (!valueCacheFenceAllowsWrite(path, expected)) {
    log::Warnf("[Proactive Cache Curl V2] skip VALUE: write for {}: fence advanced or unknown after invalidate "
               "(expected {})",
               path, expected);
    return;
  }
  saveSecretValueWithMetadataDirect(path, value, md);
  // The first check cannot see a bump that lands while the value is being stored; without this one
  // the outdated value would stay cached.
  if (!valueCacheFenceAllowsWrite(path, expected)) {
    log::Warnf("[Proactive Cache Curl V2] removing VALUE: for {}: fence advanced during write", path);
    if (auto c = handle()) c->Remove(kValuePrefix + normalise(path));
  }
}

}  // namespace morvelin::gateway::requests
