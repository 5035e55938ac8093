// Switching the Redis store on from the environment, and the proactive-cache
// leadership lease that rests on it.
#include <cstdlib>

#include "core/strconv.h"
#include "core/env_count.h"
#include "core/thread_start.h"
#include "core/urlx.h"
#include "infra/cache/redis_setup.h"
#include "infra/cache/trevanic_cache.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/log/log.h"
#include "infra/redis_utils/tls_conf.h"

namespace morvelin::cache {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs fn until it returns normally or ctx ends; after a fault (an escaping
// exception) it is reported as the daemon's error and started again 1 s later.
void runAgainOnPanic(const Ctx& ctx, const std::function<void()>& fn) {
  while (true) {
    try {
      fn();
      return;
    } catch (const std::exception& e) {
      log::Errorf("daemon {} ended with an error. {}", "daemon", e.what());
    } catch (...) {
      log::Errorf("daemon {} ended with an error. {}", "daemon", "unknown fault");
    }
    if (!ctx.SleepFor(kSecond)) return;
  }
}

}  // namespace

std::string getOldRedisEncryptionKey() {
  std::string v = env("CACHE_ENCRYPTION_KEY");
  std::erase(v, '\n');
  return v;
}

int64_t getRedisCleanupIntervalMin() {
  // Far above honest use: a week.
  constexpr int64_t kMaxMinutes = 7 * 24 * 60;
  const EnvCount n = ReadEnvCount("REDIS_CLEANUP_INTERVAL_MIN", kMaxMinutes);
  if (n.kind == EnvCount::Kind::PastBound) {
    log::Warn(n.Taken());
    return n.number;
  }
  // 0 or below is no usable interval: the default.
  if (n.kind != EnvCount::Kind::Number || n.number <= 0) return 10;
  return n.number;
}

Result<ResolvedRedisConf> ResolveRedisCacheSentinelConf(const std::string& address, const std::string& sentinelAddress,
                                                        const std::string& masterName) {
  if (sentinelAddress.empty()) return ResolvedRedisConf{address, {}};
  if (masterName.empty()) return Fail("missing redisSentinelMasterName");
  auto replica = std::make_shared<redis_utils::ReadReplicaConf>(redis_utils::ReadReplicaConf{.Endpoint = address});
  return ResolvedRedisConf{sentinelAddress,
                           {redis_utils::WithSentinel({.IsEnabled = true, .MasterName = masterName}),
                            redis_utils::WithReadReplica(replica)}};
}

Result<void> TrevanicCache::setRedisEncryptionKey(const std::string& text) {
  std::string key = text;
  if (!key.empty()) {
    log::Info("new redis encryption key cfg set");
  } else {
    log::Info("new redis encryption key not set, getting from old env var");
    key = getOldRedisEncryptionKey();
  }
  if (key.empty()) return Fail("redis encryption key is empty");
  auto raw = urlx::Base64StdDecode(key);
  if (!raw) return Fail(Wrapf(raw.error(), "failed to decode redis encryption key: {}"));
  redisEncKey_.assign(raw->begin(), raw->end());
  return {};
}

void TrevanicCache::SetupRedisCache(const Ctx& ctx) {
  std::string addr = env("REDIS_ADDR");
  std::string pass = env("REDIS_PASS");
  if (addr.empty()) {
    log::Warn("missing redis cache address, skipping on init redis cache");
    return;
  }
  if (pass.empty()) {
    log::Warn("missing redis cache password, skipping on init redis cache");
    return;
  }
  if (auto k = getRedisEncryptionKey(); !k) {
    log::Warnf("error verifing redis encryption key, error: {}. attempting to set from old var.", k.error().Message());
    if (auto r = setRedisEncryptionKey(""); !r) {
      log::Warnf("error verifing redis encryption key, after fallback error: {}. skipping on init redis cache.",
                 r.error().Message());
      return;
    }
  }
  // Without AES-SIV (a FIPS engine set) no value could be stored or read.
  if (auto siv = crypto_ex::SharedCryptoAdapter().AesSiv(); !siv) {
    log::Warnf("AES-SIV is not available ({}), skipping on init redis cache", siv.error().Message());
    return;
  }
  log::Info("initializing redis cache");
  auto tls = tls_conf::GetRedisTLSConf();
  if (tls.err && !tls.err->As<tls_conf::FileNotExist>()) {
    log::Errorf("{} failed to create the tls configuration for redis {}", tls.err->Message(), tls.err->Message());
    return;
  }
  auto resolved = ResolveRedisCacheSentinelConf(addr, env("REDIS_SENTINEL_ADDR"), env("REDIS_SENTINEL_MASTER_NAME"));
  if (!resolved) {
    log::Warnf("{}, skipping on init redis cache", resolved.error().Message());
    return;
  }
  redisClient_ = redis_utils::CreateNewRedisClient(resolved->address, pass, tls.conf, resolved->options);
  SetRedisCache(true);
  Ctx cleanupCtx = ctx.WithStop(cancel_.get_token());
  Duration interval = Minutes(getRedisCleanupIntervalMin());
  std::lock_guard lock(wgMu_);
  auto t = StartThread<std::jthread>([this, cleanupCtx, interval] {
    runAgainOnPanic(cleanupCtx, [&] { cleanupExpiredItems(cleanupCtx, interval); });
  });
  // The cache serves without its clean-up; the entries still expire.
  if (!t) {
    log::Errorf("the clean-up of expired redis entries cannot start: {}", t.error());
    return;
  }
  wg_.push_back(std::move(*t));
}

// ---- leadership ----------------------------------------------------------------------

bool ProactiveCacheLeadershipLease::Done() {
  std::lock_guard l(mu_);
  return done_;
}

bool ProactiveCacheLeadershipLease::WaitDone(Duration timeout) {
  std::unique_lock l(mu_);
  return cv_.wait_for(l, std::chrono::nanoseconds(timeout.ns), [&] { return done_; });
}

void ProactiveCacheLeadershipLease::Release() {
  if (lock_) (void)lock_->Release(ctx_);
  cancel_->request_stop();
  std::call_once(closeOnce_, [&] {
    std::lock_guard l(mu_);
    done_ = true;
    cv_.notify_all();
  });
}

Result<std::shared_ptr<ProactiveCacheLeadershipLease>> TrevanicCache::WaitAcquireProactiveCacheLeadership(
    const Ctx& ctx, const std::string& instanceId) {
  auto stop = std::make_shared<std::stop_source>();
  {
    std::lock_guard l(leaderMu_);
    cancelLeaderLock_ = stop;
  }
  Ctx child = ctx.WithStop(stop->get_token());
  if (!IsProactiveCacheLeadershipSupported()) {
    return std::make_shared<ProactiveCacheLeadershipLease>(stop, child, nullptr, Duration(0));
  }
  Duration ttl = proactiveCacheLeadershipLockTTL_.ns > 0 ? proactiveCacheLeadershipLockTTL_ : Seconds(60);
  Duration retry = Duration(ttl.ns / 2);
  if (retry.ns <= 0) retry = kSecond;
  std::shared_ptr<redis_utils::Lock> lock;
  while (true) {
    try {
      auto avail = IsRedisAvailable();
      if (avail && *avail) {
        auto l = redisClient_->GetLock(ctx, kProactiveLeaderLockKey, "-UUID-" + instanceId, ttl);
        if (!l) {
          log::Warnf("[WaitAcquireProactiveCacheLeadership] failed on get lock {}", l.error().Message());
        } else {
          lock = *l;
        }
      }
    } catch (const std::exception& e) {
      log::Errorf("[WaitAcquireProactiveCacheLeadership] panic on get lock {}", e.what());
    }
    if (lock) break;
    if (!child.SleepFor(retry)) return Fail(child.Err().value_or(Errorf("context canceled")));
  }
  auto lease = std::make_shared<ProactiveCacheLeadershipLease>(stop, child, lock, ttl);
  log::Infof("[AcquireProactiveCacheLeadership] I'm proactive cache leader uuId={}", instanceId);
  std::lock_guard l(wgMu_);
  auto t = StartThread<std::jthread>([this, lease] {
    runAgainOnPanic(lease->Context(), [&] { proactiveCacheLeadershipRefreshLoop(lease); });
  });
  // A lease nobody refreshes would lapse under its holder: it is given back.
  if (!t) {
    lease->Release();
    return Fail("[AcquireProactiveCacheLeadership] {}", t.error());
  }
  wg_.push_back(std::move(*t));
  return lease;
}

void TrevanicCache::proactiveCacheLeadershipRefreshLoop(std::shared_ptr<ProactiveCacheLeadershipLease> lease) {
  if (!lease || !lease->lock()) return;
  Duration period = Duration(lease->lockTTL().ns / 4);
  if (period.ns <= 0) period = kSecond;
  int failures = 0;
  while (true) {
    if (!lease->Context().SleepFor(period)) {
      log::Info("context done, exiting leadership refresh loop");
      lease->Release();
      return;
    }
    auto r = lease->lock()->Refresh(lease->Context(), lease->lockTTL());
    if (r) {
      failures = 0;
      continue;
    }
    if (++failures > 2) {
      log::Errorf("proactive cache - failed to refresh lock too many times: {}", r.error().Message());
      lease->Release();
      return;
    }
    log::Errorf("proactive cache - failed to refresh lock: {}", r.error().Message());
  }
}

}  // namespace morvelin::cache
