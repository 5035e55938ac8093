/*
 * Keeps values in two places, an in-process store and Redis, and decides which one answers a read.
 * A write fills the local store first and Redis second; preferClusterCache_ selects whether a
 * plain Get asks Redis or the local store first. To notice that Redis holds something newer, each
 * local value can have a last-modified mark in lastModified_, guarded by lastModifiedMu_, which
 * GetPreferInMemory compares with the mark in the Redis hash at most once per recheck interval.
 * Marks are nanoseconds since the Unix epoch, and values below 1 mean that there is none.
 */
#include "infra/cache/trevanic_cache.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/gotime.h"
#include "core/strconv.h"
#include "infra/log/log.h"
#include "infra/types/reverse_rbac.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/secret_values.h"

namespace morvelin::cache {

namespace {

int64_t nowUnixNano() { return Time::Now().UnixNano(); }

const char* kForceFailureKey = "ForceCacheConnectivityCheckFailure";
const char* kForceFailureFile = "/var/morvelin/conf/api-proxy/cache-connectivity-check.lockfile";

}  // namespace

// Built on the first call, so it can be used during static initialization, and the reference stays
// valid afterwards.
const Error& ErrCacheNotAvailable() {
  static const Error e("cache not available");
  return e;
}

// An RBAC matrix brings its own time, so writing the same matrix again gives the same mark. Other
// values get the time of the write and count as newer each time.
int64_t computeLastModified(const Any& value) {
  if (const auto* m = value.As<types::ReverseRBACMatrixOutput>()) return m->LastModified.UnixNano();
  return nowUnixNano();
}

// An empty recheckClock is replaced here, so later code can call it without a check. The default
// is a steady clock because only elapsed time matters and wall-clock changes must not shift the
// interval.
TrevanicCache::TrevanicCache(TrevanicCacheSettings s)
    : inMemoryCache_(s.mainStore, s.rbacStore, s.itemMetadataStore),
      enableCache_(s.enableCache),
      enableIntensiveCache_(s.enableIntensiveCache),
      enableItemMetadataCache_(s.enableItemMetadataCache),
      skipRefreshEntryCacheBeforeTime_(s.skipRefreshEntryCacheBeforeTime),
      hasConnectivity_(std::move(s.hasConnectivity)),
      duzDnsFn_(std::move(s.duzDnsFn)),
      cacheTTL_(s.cacheTTL),
      redisEncKey_(std::move(s.redisEncKey)),
      preferClusterCache_(s.preferClusterCache),
      proactiveCacheLeadershipLockTTL_(s.proactiveCacheLeadershipLockTTL),
      lastModifiedRecheckInterval_(s.lastModifiedRecheckInterval),
      recheckClock_(s.recheckClock ? std::move(s.recheckClock) : [] { return std::chrono::steady_clock::now(); }) {}

// The cache has to be owned by a shared_ptr: shared_from_this, used for the connectivity check
// below, throws std::bad_weak_ptr otherwise.
std::shared_ptr<TrevanicCache> NewTrevanicCache(TrevanicCacheSettings s) {
  return std::make_shared<TrevanicCache>(std::move(s));
}

TrevanicCache::~TrevanicCache() { Close(); }

// Requests the stop before joining, as the routines would otherwise have no reason to end. A
// repeated call, such as the one from the destructor, finds wg_ empty and returns.
void TrevanicCache::Close() {
  {
    std::lock_guard lock(leaderMu_);
    if (cancelLeaderLock_) cancelLeaderLock_->request_stop();
  }
  cancel_.request_stop();
  // The threads are moved out under wgMu_ and joined without it, so a routine that needs this
  // mutex to finish does not block the join.
  std::vector<std::jthread> routines;
  {
    std::lock_guard lock(wgMu_);
    routines.swap(wg_);
  }
  for (auto& t : routines) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
}

// ---- switches -------------------------------------------------------------------

bool TrevanicCache::IntensiveCacheEnabled() {
  std::shared_lock l(lock_);
  return enableIntensiveCache_;
}

void TrevanicCache::SetIntensiveCache(bool on) {
  std::unique_lock l(lock_);
  enableIntensiveCache_ = on;
}

bool TrevanicCache::IsRedisCacheEnabled() {
  std::shared_lock l(redisCacheMu_);
  return enableRedisCache_;
}

void TrevanicCache::SetRedisCache(bool on) {
  std::unique_lock l(redisCacheMu_);
  enableRedisCache_ = on;
}

bool TrevanicCache::IsProactiveCacheLeadershipSupported() {
  return preferClusterCache_ && IsRedisCacheEnabled() && redisClient_ != nullptr;
}

// With Redis switched off there is no connection to lose, so the answer is true. Switched on but
// without a client, it is false. TestConnectivity follows the same rule and gives
// ErrCacheNotAvailable for false.
bool TrevanicCache::HasRedisConnectivity() {
  if (!IsRedisCacheEnabled()) return true;
  return redisClient_ && redisClient_->HasConnectivity();
}

Result<void> TrevanicCache::TestConnectivity() {
  if (IsRedisCacheEnabled() && !(redisClient_ && redisClient_->HasConnectivity())) return Fail(ErrCacheNotAvailable());
  return {};
}

bool TrevanicCache::HasDUZConnectivity() { return connectivityOK(); }

// A disabled cache is healthy, whatever the counter says. Otherwise five counted errors are enough
// to fail, even with a working connection.
bool TrevanicCache::Health() {
  if (!enableCache_) return true;
  if (errorCount_.load() >= 5) return false;
  return HasDUZConnectivity();
}

// A status of 500 or more adds one and any other takes one away, down to zero. After six failures
// the count is 6 and Health fails; two successes bring it to 4, and the count no longer stands in
// the way.
void TrevanicCache::CountError(int status) {
  if (status >= 500) {
    errorCount_.fetch_add(1);
    return;
  }
  int64_t cur = errorCount_.load();
  // A failed exchange reloads cur, so the test for zero is repeated on the current count. A plain
  // subtraction could go below zero when two threads both see 1.
  while (cur > 0 && !errorCount_.compare_exchange_weak(cur, cur - 1)) {
  }
}

std::function<bool()> TrevanicCache::ShouldForceCacheConnectivityCheckFailure() {
  // The function holds a shared_ptr and so keeps the cache alive for as long as it is kept. The
  // Redis key is asked first, and a value that parses as a boolean settles it: "false" wins even
  // if the file exists. An absent, empty or unparsable value leaves the decision to the file.
  return [self = shared_from_this()]() {
    if (self->IsRedisCacheEnabled() && self->redisClient_) {
      auto v = self->redisClient_->GetWithContext(Ctx::Background(), kForceFailureKey);
      if (v && !v->empty()) {
        if (auto b = strconv::ParseBool(*v)) return *b;
      }
    }
    struct stat st;
    if (::stat(kForceFailureFile, &st) == 0) return true;
    // These two codes simply mean that there is no such file. Others, such as a denied permission,
    // are logged, but they do not force a failure either.
    if (errno != ENOENT && errno != ENOTDIR) {
      log::Warnf("failed to get cache force connectivity status: {}", std::strerror(errno));
    }
    return false;
  };
}

// ---- last-modified marks -----------------------------------------------------------

std::optional<int64_t> TrevanicCache::getRedisLastModified(const std::string& key) {
  if (!IsRedisCacheEnabled() || key.empty() || !redisClient_) return std::nullopt;
  // The short limit matters because this runs inside reads that already have a local value to
  // return.
  auto r = redisClient_->GetClient()->Do(Ctx::Background().WithTimeout(Milliseconds(200)),
                                         {"HGET", kCachedObjectPrefix + key, "lastModified"});
  // A missing hash or field is not a string reply, so it ends here as "no mark", just like an
  // error or a timeout.
  if (!r || r->kind != redis_utils::Reply::kString || r->str.empty()) return std::nullopt;
  auto n = strconv::ParseInt(r->str, 10, 64);
  if (!n || *n < 1) return std::nullopt;
  return *n;
}

// An interval of 0 or below asks Redis on each local hit, and so does a key that has not been
// checked yet. With an interval of 5 s and a check at 100 s, a read at 104 s skips Redis and one
// at 105 s asks again.
bool TrevanicCache::shouldCheckRedisLastModified(const std::string& key) {
  if (!IsRedisCacheEnabled()) return false;
  if (lastModifiedRecheckInterval_.ns <= 0) return true;
  std::shared_lock l(lastModifiedMu_);
  auto it = lastModified_.find(key);
  if (it == lastModified_.end() || !it->second.lastModifiedCheck) return true;
  return recheckClock_() - *it->second.lastModifiedCheck >=
         std::chrono::nanoseconds(lastModifiedRecheckInterval_.ns);
}

void TrevanicCache::markRedisLastModifiedChecked(const std::string& key) {
  std::unique_lock l(lastModifiedMu_);
  lastModified_[key].lastModifiedCheck = recheckClock_();
}

// A value below 1 leaves the existing mark in place and does not reset it.
void TrevanicCache::setLocalLastModified(const std::string& key, int64_t t) {
  if (t < 1) return;
  std::unique_lock l(lastModifiedMu_);
  lastModified_[key].objectLastModified = t;
}

// Returns 0 for an unknown key. Marks read from Redis are at least 1, so Redis then counts as
// newer.
int64_t TrevanicCache::getLocalLastModified(const std::string& key) {
  if (key.empty()) return 0;
  std::shared_lock l(lastModifiedMu_);
  auto it = lastModified_.find(key);
  return it == lastModified_.end() ? 0 : it->second.objectLastModified;
}

void TrevanicCache::removeLocalLastModified(const std::string& key) {
  std::unique_lock l(lastModifiedMu_);
  lastModified_.erase(key);
}

// ---- reads ----------------------------------------------------------------------------

std::optional<Any> TrevanicCache::Get(const std::string& key) {
  if (!enableCache_ || key.empty()) return std::nullopt;
  return preferClusterCache_ ? GetPreferRedis(key) : GetPreferInMemory(key);
}

std::optional<Any> TrevanicCache::GetPreferRedis(const std::string& key) {
  if (!enableCache_ || key.empty()) return std::nullopt;
  // A hit is copied to the local store, which answers when Redis later has nothing or cannot be
  // reached. Null options leave the local mark as it was.
  if (auto v = getObjectFromRedisWithContext(Ctx::Background(), key)) {
    setToLocalCache(key, *v, nullptr);
    return v;
  }
  return inMemoryCache_.Get(key);
}

std::optional<Any> TrevanicCache::GetPreferInMemory(const std::string& key) {
  if (!enableCache_ || key.empty()) return std::nullopt;
  bool redisOn = IsRedisCacheEnabled();
  bool rbac = key == kRBACMatrixKey;
  if (auto local = inMemoryCache_.Get(key)) {
    if (redisOn && shouldCheckRedisLastModified(key)) {
      int64_t l = getLocalLastModified(key);
      auto t = getRedisLastModified(key);
      // Stamped only if Redis delivered a mark, so after a failure the next read tries again
      // without waiting for the interval.
      if (t) markRedisLastModifiedChecked(key);
      // With a local mark of 100 and 120 in Redis the value is fetched and stored with 120; at the
      // next check 120 < 120 is false and the local copy is used. If the fetch fails, the older
      // local value is still returned.
      if (t && l < *t) {
        if (rbac) {
          log::Infof("[GetPreferInMemory] key={} in-memory stale (localTs={} redisTs={}), refreshing from Redis",
                     strconv::Quote(key), l, *t);
        }
        if (auto fresh = getObjectFromRedisWithContext(Ctx::Background(), key)) {
          CacheOptions o;
          // This mark was read before the value. If a write falls between the two, a newer value
          // gets the older mark, and a later check just fetches it once more.
          o.LastModifiedTs = *t;
          setToLocalCache(key, *fresh, &o);
          return fresh;
        }
      }
    }
    return local;
  }
  if (redisOn) {
    if (rbac) log::Infof("[GetPreferInMemory] key={} not in in-memory cache, reading from Redis", strconv::Quote(key));
    if (auto v = getObjectFromRedisWithContext(Ctx::Background(), key)) {
      CacheOptions o;
      o.LastModifiedTs = getRedisLastModified(key).value_or(0);
      setToLocalCache(key, *v, &o);
      // The value has just come from Redis, so local hits within the interval need not ask for its
      // mark.
      markRedisLastModifiedChecked(key);
      return v;
    }
  }
  return std::nullopt;
}

std::optional<Any> TrevanicCache::GetFromLocalCache(const std::string& key) {
  if (!enableCache_ || key.empty()) return std::nullopt;
  return inMemoryCache_.Get(key);
}

std::optional<Any> TrevanicCache::GetObjectFromRedisWithContext(const Ctx& ctx, const std::string& key) {
  return getObjectFromRedisWithContext(ctx, key);
}

std::optional<std::string> TrevanicCache::GetString(const std::string& key) {
  if (!enableCache_) return std::nullopt;
  // Looks in the local store first even when preferClusterCache_ is set, without comparing marks,
  // and does not keep a local copy of what Redis returns.
  auto v = inMemoryCache_.Get(key);
  if (!v) v = getObjectFromRedisWithContext(Ctx::Background(), key);
  if (!v) return std::nullopt;
  // A value that is not a string reads as a miss.
  if (const auto* s = v->As<std::string>()) return *s;
  return std::nullopt;
}

bool TrevanicCache::Has(const std::string& key) {
  if (!enableCache_) return false;
  if (inMemoryCache_.Has(key)) return true;
  return hasKeyInRedis(key);
}

bool TrevanicCache::HasInRedis(const std::string& key) {
  if (!enableCache_ || !IsRedisCacheEnabled()) return false;
  return hasKeyInRedis(key);
}

// ---- writes -----------------------------------------------------------------------------

void TrevanicCache::setToLocalCache(const std::string& key, Any value, const CacheOptions* options) {
  Duration exp = options ? options->ExpirationDuration : Duration(0);
  int64_t t = options ? options->LastModifiedTs : 0;
  // An expiration of 0 or below means that none was given, so the value goes in through the plain
  // Set.
  if (exp.ns < 1) {
    inMemoryCache_.Set(key, std::move(value));
  } else {
    inMemoryCache_.SetWithExpire(key, std::move(value), exp);
  }
  setLocalLastModified(key, t);
}

Result<void> TrevanicCache::Set(const std::string& key, Any value) { return SetWithOptions(key, std::move(value), nullptr); }

Result<void> TrevanicCache::SetWithOptions(const std::string& key, Any value, const CacheOptions* options) {
  // A write that is skipped here or by the next line still returns success, so success does not
  // prove that the value was stored.
  if (!enableCache_ || key.empty()) return {};
  // While the connection is down the local store stops taking writes at this number of entries;
  // the Redis write is skipped with it.
  if (!connectivityOK() && inMemoryCache_.Len() >= kMaxEntriesWhileOffline) return {};
  CacheOptions empty;
  // The caller's record gets the computed time, as the caller may reuse it.
  CacheOptions* opts = options ? const_cast<CacheOptions*>(options) : &empty;
  // A time of 1 or more set by the caller is kept. It is fixed before the two writes, so both
  // places get the same mark.
  if (opts->LastModifiedTs < 1) opts->LastModifiedTs = computeLastModified(value);
  if (opts->Metadata && opts->Metadata->LockOnRead) {
    // The value of a lock-on-read secret is never cached, only the mark.
    if (value.As<types::GetSecretValueOutput>()) {
      // Starts from an empty record instead of clearing fields, so nothing of the secret can
      // remain. The replacement is what both writes below receive.
      types::GetSecretValueOutput out;
      out.LockOnRead = true;
      value = Any::Of(std::move(out));
    } else if (value.As<types::GetRotatedSecretValueOutput>()) {
      types::GetRotatedSecretValueOutput out;
      out.LockOnRead = true;
      value = Any::Of(std::move(out));
    }
  }
  // The local write comes first and is not undone when Redis fails: the caller gets the error, but
  // this process can already read the value.
  setToLocalCache(key, value, opts);
  if (auto r = setToRedisWithOptions(key, value, opts); !r) {
    log::Warnf("failed to set item in redis cache, key: {}, Error: {}", excludeSecret(key),
               r.error().Message());
    return r;
  }
  return {};
}

void TrevanicCache::SetWithExpire(const std::string& key, Any value, Duration d) {
  CacheOptions o;
  // The error is dropped because SetWithOptions has already logged it.
  o.ExpirationDuration = d;
  (void)SetWithOptions(key, std::move(value), &o);
}

void TrevanicCache::SetLocalOnly(const std::string& key, Any value) {
  if (!enableCache_ || key.empty()) return;
  CacheOptions o;
  // The mark lets a later read compare this value with Redis: a newer entry there replaces it, an
  // older one does not.
  o.LastModifiedTs = computeLastModified(value);
  setToLocalCache(key, std::move(value), &o);
}

void TrevanicCache::Remove(const std::string& key) {
  if (!enableCache_ || key.empty()) return;
  inMemoryCache_.Remove(key);
  // The mark has to go with the value. A later local write without a time would leave the old mark
  // in place, beside a value it does not belong to.
  removeLocalLastModified(key);
  TakeFromRedis(Ctx::Background(), key);
}

void TrevanicCache::DeleteAllItemsForTest() {
  // Holding the lock over both steps keeps other threads from adding marks in between. Redis is
  // not touched, so a later read can load entries from there again.
  std::unique_lock l(lastModifiedMu_);
  inMemoryCache_.Purge();
  lastModified_.clear();
}

Result<void> TrevanicCache::DeleteHashForTest(const std::string& key) {
  // Without a client there is nothing to delete, which counts as success. Just the hash is
  // deleted; the local copy and its mark stay.
  if (!redisClient_) return {};
  return redisClient_->DeleteWithContext(Ctx::Background(), {kCachedObjectPrefix + key});
}

}  // namespace morvelin::cache
