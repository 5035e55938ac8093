/*
 * Serves item descriptions from a cache, held in Redis or in process, and falls back to the
 * request's own fetch when the cache cannot answer. GetItemMetadata checks eligibility, builds a
 * key and tries the stored entry; on a miss, one caller takes a refresh lock, fetches and stores,
 * while others with the same key wait and read again. Invalidation does not delete entries: it
 * writes a new generation for the item's path to Redis, or sets a time fence in this process, and
 * entryState then turns down the entries stored earlier.
 */
#include "infra/cache/item_metadata_cache.h"

#include <algorithm>
#include <condition_variable>
#include <set>
#include <shared_mutex>
#include <thread>

#include "core/gotime.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/thread_start.h"
#include "infra/cache/trevanic_cache.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::cache {

using types::DescribeItemOutput;

namespace {

std::shared_mutex gateLock;
ItemMetadataRBACGate& gateSlot() {
  static ItemMetadataRBACGate g;
  return g;
}

// Hands out a copy, so the gate runs outside the lock and a slow one does not hold up
// SetItemMetadataRBACGate.
ItemMetadataRBACGate currentItemMetadataRBACGate() {
  std::shared_lock l(gateLock);
  return gateSlot();
}

// At most 8 hit reports run at once; the threads are joined when they end
// (or at exit), never left behind.
class HitReportPool {
 public:
  bool TryRun(std::function<void()> fn) {
    std::lock_guard l(mu_);
    reap();
    if (running_ >= 8) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Room is made before the thread starts, so the push_back below has no need to reallocate once
    // it is running.
    threads_.reserve(threads_.size() + 1);
    // A report that gets no thread is not run, as one past the eight.
    auto t = StartThread<std::jthread>([this, fn = std::move(fn), done] {
      fn();
      done->store(true);
      std::lock_guard l(mu_);
      --running_;
      cv_.notify_all();
    });
    if (!t) return false;
    // mu_ is still held here, so the new thread's decrement cannot come before this increment.
    ++running_;
    threads_.push_back({std::move(*t), done});
    return true;
  }
  void WaitAll() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return running_ == 0; });
    reap();
  }

 private:
  void reap() {
    std::erase_if(threads_, [](auto& t) { return t.second->load(); });
  }
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
  // Declared last and so destroyed first: the joins at exit happen while the mutex, condition
  // variable and counter that the threads use still exist.
  std::vector<std::pair<std::jthread, std::shared_ptr<std::atomic<bool>>>> threads_;
};

HitReportPool& hitReportPool() {
  static HitReportPool p;
  return p;
}

std::mutex itemMetadataLocalMu;
std::set<std::string>& localRefreshLocks() {
  static std::set<std::string> s;
  return s;
}
LRUStore& localFences() {
  static LRUStore s(10000);
  return s;
}

int64_t nowNano() { return Time::Now().UnixNano(); }

// A fence covers entries fetched at or before its time: a fence at 200 turns down entries fetched
// at 150 or 200, but not one fetched at 201. Takes no itemMetadataLocalMu, because
// setItemMetadataLocalFence calls it with that mutex held.
bool itemMetadataLocallyFenced(const std::string& path, int64_t t) {
  auto v = localFences().Get(path);
  if (!v) return false;
  const auto* at = v->As<int64_t>();
  return at && *at >= t;
}

void setItemMetadataLocalFence(const std::string& path, int64_t t, Duration lifetime) {
  // Makes the check and the write one step, so that of two concurrent invalidations the earlier
  // time cannot overwrite the later one.
  std::lock_guard l(itemMetadataLocalMu);
  if (itemMetadataLocallyFenced(path, t)) return;
  localFences().SetWithExpire(path, Any::Of(t), lifetime);
}

bool itemMetadataGateAllows(const std::string& accessId, const std::map<std::string, std::vector<std::string>>& sub,
                            const std::string& itemName) {
  auto gate = currentItemMetadataRBACGate();
  // No gate installed means refusal, while a gate that says it does not apply to the item means
  // consent.
  if (!gate) return false;
  auto [applies, allowed] = gate(accessId, sub, itemName);
  return applies ? allowed : true;
}

// Errors after which a cached copy must not be kept: the item is gone or the caller may no longer
// see it. Errors without such a status code are matched by their text, in any letter case.
bool isItemMetadataGoneError(const Error& err) {
  int code = common::ExtractHttpErrorCode(err, 0);
  if (code == 403 || code == 404) return true;
  std::string lower = err.Message();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("not found") != std::string::npos;
}

// A deep copy by way of JSON, so the result shares no data with the input. Only what the JSON form
// carries comes through.
Result<DescribeItemOutput> copyItemMetadataOutput(const DescribeItemOutput& in) {
  auto js = json::Marshal(in);
  if (!js) return Fail(js.error());
  DescribeItemOutput out;
  if (auto r = json::Unmarshal(*js, out); !r) return Fail(r.error());
  return out;
}

Result<DescribeItemOutput> fetch(const ItemMetadataRequest& req) { return req.Fetch(); }

}  // namespace

void SetItemMetadataRBACGate(ItemMetadataRBACGate gate) {
  std::unique_lock l(gateLock);
  gateSlot() = std::move(gate);
}

void WaitItemMetadataHitReportsForTest() { hitReportPool().WaitAll(); }

// Gives "a/b" and "/a/b" the same path, and so the same generation and fence. An empty name stays
// empty, which callers take as having no path.
std::string itemMetadataPath(const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  return "/" + name;
}

// The steps of the item-metadata cache, with access to the cache's fields.
class ItemMetadataOps {
 public:
  ItemMetadataOps(TrevanicCache& c, const ItemMetadataRequest& req) : c_(c), req_(req) {}

  // A miss leads to a locked refresh that may replace the entry; a bypass fetches for this caller
  // alone and leaves the entry as it is.
  enum class State { hit, miss, bypass };

  // Three outcomes that callers must keep apart: a client means Redis is used, a null pointer
  // means Redis is off and the in-process stores are used, and an error means Redis is on but not
  // usable. On an error, callers do not turn to the in-process stores.
  Result<std::shared_ptr<redis_utils::RedisClient>> redis() {
    if (!c_.IsRedisCacheEnabled()) return std::shared_ptr<redis_utils::RedisClient>();
    auto avail = c_.IsRedisAvailable();
    if (!avail) return Fail(avail.error());
    if (*avail && c_.redisClient_) return c_.redisClient_;
    return Fail("redis connectivity is not available");
  }

  bool eligible() {
    if (req_.Family != kItemMetadataFamilyDescribe &&
        req_.Family != kItemMetadataFamilyClassic) {
      return false;
    }
    if (!c_.enableCache_ || !c_.enableItemMetadataCache_ || !c_.connectivityOK()) return false;
    if (req_.CallerKey.empty() || req_.Caller.AccessID.empty()) return false;
    const auto& s = req_.Shape;
    if (s.WithDownloadUrl || s.IsKmipOperation || s.IsSignOperation || s.IgnoreCache) return false;
    return static_cast<bool>(currentItemMetadataRBACGate());
  }

  Result<std::string> entryKey() {
    auto js = json::Marshal(req_.Shape);
    if (!js) return Fail(js.error());
    // The caller key is part of the entry key, so callers with different keys get separate entries
    // even for the same request.
    return "ITEMMETA:" + req_.Family + ":" + Hash(req_.CallerKey) + ":" + Hash(*js);
  }

  // The time of the path's last invalidation, as InvalidateItemMetadata wrote it. It is 0 if there
  // was none, if its key has expired, or if Redis is off; in that last case the local fences do
  // this work.
  Result<int64_t> gen(const std::string& path) {
    auto r = redis();
    if (!r) return Fail(r.error());
    if (!*r) return int64_t{0};
    auto g = (*r)->GetClient()->Do(Ctx::Background().WithTimeout(Milliseconds(500)), {"GET", "ITEMMETA:GEN:" + path});
    if (!g) return Fail(g.error());
    if (g->IsNil()) return int64_t{0};
    return strconv::ParseInt(g->str, 10, 64);
  }

  Result<std::optional<ItemMetadataEntry>> readEntry(const std::string& key) {
    auto r = redis();
    if (!r) return Fail(r.error());
    if (!*r) {
      auto v = c_.inMemoryCache_.itemMetadata.Get(key);
      if (v && v->As<ItemMetadataEntry>()) return std::optional<ItemMetadataEntry>(*v->As<ItemMetadataEntry>());
      return std::optional<ItemMetadataEntry>();
    }
    std::string full = kCachedObjectPrefix + key;
    auto h = (*r)->HGetAllWithContext(Ctx::Background().WithTimeout(Milliseconds(500)), full);
    if (!h) return Fail(h.error());
    if (h->empty()) return std::optional<ItemMetadataEntry>();
    auto item = c_.parseRedisCacheItem(full, *h);
    if (item && item->Payload.As<ItemMetadataEntry>()) {
      return std::optional<ItemMetadataEntry>(*item->Payload.As<ItemMetadataEntry>());
    }
    // A record that cannot be decoded counts as absent, not as an error, so the next refresh
    // overwrites it.
    return std::optional<ItemMetadataEntry>();
  }

  void storeEntry(const std::string& key, const ItemMetadataEntry& e) {
    auto r = redis();
    if (!r) return;
    // Twice as long as entryState accepts an entry: with a freshness of 5 minutes it is stored for
    // 10, but is a miss after 5.
    Duration life = c_.ItemMetadataFreshness() * 2;
    if (*r) {
      CacheOptions o;
      o.ExpirationDuration = life;
      o.DeleteImmediatelyOnExpire = true;
      o.LastModifiedTs = nowNano();
      if (auto w = c_.setToRedisWithOptions(key, Any::Of(e), &o); !w) {
        log::Warnf("failed to store item metadata cache entry: {}", w.error().Message());
      }
      return;
    }
    if (!e.Out) return;
    auto copy = copyItemMetadataOutput(*e.Out);
    if (!copy) return;
    ItemMetadataEntry stored{*copy, e.FetchedAtUnixNano, e.Gen};
    c_.inMemoryCache_.itemMetadata.SetWithExpire(key, Any::Of(std::move(stored)), life);
  }

  void removeEntry(const std::string& key) {
    auto r = redis();
    if (!r) return;
    if (*r) {
      if (auto d = (*r)->DeleteWithContext(Ctx::Background().WithTimeout(Milliseconds(500)), {kCachedObjectPrefix + key});
          !d) {
        log::Warnf("failed to remove item metadata cache entry: {}", d.error().Message());
      }
      return;
    }
    c_.inMemoryCache_.itemMetadata.Remove(key);
  }

  State entryState(const std::optional<ItemMetadataEntry>& e) {
    if (!e || !e->Out || !e->Out->Item) return State::miss;
    int64_t age = nowNano() - e->FetchedAtUnixNano;
    if (age > c_.ItemMetadataFreshness().ns) return State::miss;
    std::string path = itemMetadataPath(e->Out->Item->ItemName);
    if (itemMetadataLocallyFenced(path, e->FetchedAtUnixNano)) return State::miss;
    // Asked on every read, so a change of access rights takes effect on entries that are already
    // stored.
    if (!itemMetadataGateAllows(req_.Caller.AccessID, req_.Caller.SubClaims, e->Out->Item->ItemName)) {
      return State::bypass;
    }
    auto g = gen(path);
    // Without a generation an invalidation could go unnoticed, so the entry is not served.
    if (!g) return State::bypass;
    // Compared for equality: an entry stored with 0 stops matching as soon as any invalidation
    // writes a time.
    return *g == e->Gen ? State::hit : State::miss;
  }

  void reportHit(const DescribeItemOutput& reply) {
    if (!req_.Report) return;
    if (!c_.connectivityOK()) return;
    // The report runs on another thread and may outlast this call, so it gets its own copy of the
    // reply and of the callback, not a reference to req_.
    auto copy = copyItemMetadataOutput(reply);
    if (!copy) return;
    auto report = req_.Report;
    bool started = hitReportPool().TryRun([report, copy = std::move(*copy)] {
      if (auto r = report(copy); !r) log::Warnf("failed to report item metadata cache hit: {}", r.error().Message());
    });
    if (!started) log::Warn("dropping item metadata cache hit report: report pool is full");
  }

  Result<DescribeItemOutput> serve(const ItemMetadataEntry& e) {
    auto copy = copyItemMetadataOutput(*e.Out);
    if (!copy) return fetch(req_);
    reportHit(*e.Out);
    return copy;
  }

  // (served, reply)
  std::optional<Result<DescribeItemOutput>> tryServe(const std::string& key) {
    // An empty result means a miss, and the caller has to refresh. Any value is the final answer,
    // including a direct fetch made because the read failed or the entry was bypassed.
    auto e = readEntry(key);
    if (!e) return fetch(req_);
    switch (entryState(*e)) {
      case State::hit:
        return serve(**e);
      case State::bypass:
        return fetch(req_);
      case State::miss:
        return std::nullopt;
    }
    return std::nullopt;
  }

  // With obtained false another caller holds the lock and release is empty. With obtained true,
  // release must be called on each way out, as the in-process lock has no expiry.
  struct LockResult {
    bool obtained = false;
    std::function<void()> release;
  };

  Result<LockResult> obtainLock(const std::string& key) {
    auto r = redis();
    if (!r) return Fail(r.error());
    std::string lockKey = "ITEMMETA:LOCK:" + key;
    if (*r) {
      auto l = (*r)->GetLock(Ctx::Background().WithTimeout(Milliseconds(500)), lockKey, "item-metadata-refresh",
                             Seconds(30));
      if (!l) return Fail(l.error());
      if (!*l) return LockResult{};
      auto lock = *l;
      return LockResult{true, [lock] {
                          auto rel = lock->Release(Ctx::Background().WithTimeout(Milliseconds(500)));
                          // The lock lapses after 30 seconds, so a slow fetch may find it gone by
                          // now; that is expected and not logged.
                          if (!rel && rel.error().Message() != "redislock: lock not held") {
                            log::Warnf("failed to release item metadata refresh lock: {}", rel.error().Message());
                          }
                        }};
    }
    std::lock_guard l(itemMetadataLocalMu);
    if (localRefreshLocks().contains(lockKey)) return LockResult{};
    localRefreshLocks().insert(lockKey);
    return LockResult{true, [lockKey] {
                        std::lock_guard l(itemMetadataLocalMu);
                        localRefreshLocks().erase(lockKey);
                      }};
  }

  Result<bool> lockHeld(const std::string& key) {
    auto r = redis();
    if (!r) return Fail(r.error());
    std::string lockKey = "ITEMMETA:LOCK:" + key;
    if (*r) {
      auto e = (*r)->GetClient()->Do(Ctx::Background().WithTimeout(Milliseconds(500)), {"EXISTS", lockKey});
      if (!e) return Fail(e.error());
      return e->integer == 1;
    }
    std::lock_guard l(itemMetadataLocalMu);
    return localRefreshLocks().contains(lockKey);
  }

  Result<DescribeItemOutput> fetchAndStore(const std::string& key) {
    std::string path = itemMetadataPath(req_.Shape.Name);
    int64_t g = 0;
    if (!path.empty()) {
      // Read before the fetch on purpose. If 100 is read here and an invalidation writes 200
      // during the fetch, the entry is stored with 100 and the next read sees a miss. Read
      // afterwards, it would label old data with 200 and serve it.
      auto gg = gen(path);
      if (!gg) return fetch(req_);
      g = *gg;
    }
    // Also taken before the fetch, so a local fence set while it runs covers the result.
    int64_t fetchedAt = nowNano();
    auto reply = req_.Fetch();
    if (!reply) {
      // Removes the entry for this caller key and request only; entries of other callers stay.
      if (isItemMetadataGoneError(reply.error())) removeEntry(key);
      return reply;
    }
    storeFetched(key, ItemMetadataEntry{*reply, fetchedAt, g});
    return reply;
  }

  void storeFetched(const std::string& key, ItemMetadataEntry e) {
    if (!e.Out || !e.Out->Item) return;
    std::string path = itemMetadataPath(e.Out->Item->ItemName);
    if (path.empty()) return;
    if (!itemMetadataGateAllows(req_.Caller.AccessID, req_.Caller.SubClaims, e.Out->Item->ItemName)) return;
    // entryState checks the generation of the path in the reply, so when the reply names another
    // item than the request did, that path's generation has to be stored.
    if (path != itemMetadataPath(req_.Shape.Name)) {
      auto g = gen(path);
      if (!g) return;
      e.Gen = *g;
    }
    storeEntry(key, e);
  }

  Result<DescribeItemOutput> refresh(const Ctx& ctx, const std::string& key) {
    auto l = obtainLock(key);
    if (!l) return fetch(req_);
    if (l->obtained) {
      // Another caller may have filled the entry between the first miss and taking the lock;
      // looking again saves a second fetch.
      auto served = tryServe(key);
      if (served) {
        l->release();
        return std::move(*served);
      }
      auto out = fetchAndStore(key);
      l->release();
      return out;
    }
    return wait(ctx, key);
  }

  Result<DescribeItemOutput> wait(const Ctx& ctx, const std::string& key) {
    // Limits one round of waiting, not the whole wait. If the holder needs 7 seconds, this round
    // ends at 5 with a miss, refresh finds the lock still taken, and a new round picks up the
    // entry soon after 7.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
      bool timedOut = std::chrono::steady_clock::now() >= deadline;
      if (!timedOut) {
        if (!ctx.SleepFor(Milliseconds(100))) return Fail(ctx.Err().value_or(Errorf("context canceled")));
        auto held = lockHeld(key);
        if (!held) return fetch(req_);
        if (*held) continue;
      }
      if (auto served = tryServe(key)) return std::move(*served);
      if (auto err = ctx.Err()) return Fail(*err);
      // The holder stored nothing usable or is still busy, so this caller competes for the lock
      // itself.
      return refresh(ctx, key);
    }
  }

 private:
  TrevanicCache& c_;
  const ItemMetadataRequest& req_;
};

Duration TrevanicCache::ItemMetadataFreshness() const {
  return skipRefreshEntryCacheBeforeTime_ > 0 ? Minutes(skipRefreshEntryCacheBeforeTime_) : Minutes(5);
}

Result<DescribeItemOutput> TrevanicCache::GetItemMetadata(const Ctx& ctx, const ItemMetadataRequest& req) {
  if (!req.Fetch) return Fail("item metadata fetch is not set");
  ItemMetadataOps ops(*this, req);
  if (!ops.eligible()) return fetch(req);
  auto key = ops.entryKey();
  if (!key) return fetch(req);
  if (auto served = ops.tryServe(*key)) return std::move(*served);
  return ops.refresh(ctx, *key);
}

void TrevanicCache::InvalidateItemMetadata(const std::vector<std::string>& names) {
  if (!enableCache_ || !enableItemMetadataCache_) return;
  // Only redis() is used on ops here, and it does not look at the request, so an empty one will
  // do. It has to outlive ops, which keeps a reference.
  ItemMetadataRequest none;
  ItemMetadataOps ops(*this, none);
  for (const auto& name : names) {
    if (name.empty()) continue;
    std::string path = itemMetadataPath(name);
    int64_t now = nowNano();
    auto r = ops.redis();
    std::optional<Error> err;
    if (!r) {
      err = r.error();
    } else if (*r) {
      // Kept for four times the freshness, 1200000 ms for 5 minutes, against twice for entries.
      // Entries stored with generation 0 are thus gone before this key expires and reads as 0
      // again.
      auto s = (*r)->GetClient()->Do(Ctx::Background().WithTimeout(Milliseconds(500)),
                                     {"SET", "ITEMMETA:GEN:" + path, std::to_string(now), "PX",
                                      std::to_string((ItemMetadataFreshness() * 4).ns / kMillisecond.ns)});
      if (s) continue;
      err = s.error();
    }
    if (err) {
      log::Warnf("failed to invalidate item metadata cache for {} in Redis, only this Gateway is invalidated: {}", path,
                 err->Message());
    }
    // Reached when Redis is off or the write failed. The fence lasts twice the freshness, by which
    // time the entries it covers are too old to be served anyway.
    setItemMetadataLocalFence(path, now, ItemMetadataFreshness() * 2);
  }
}

}  // namespace morvelin::cache
