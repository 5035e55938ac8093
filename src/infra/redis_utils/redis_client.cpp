/*
 * Runs Redis commands over a primary connection and an optional read connection. Writes, locks and
 * rate counts go to the primary, while plain reads and key scans take whichever connection
 * obtainReadClient() picks. CreateNewRedisClient applies the options, opens the connections,
 * checks them once and starts a thread that checks again every five seconds, until Close() stops
 * that thread and closes the connections. The steps that must compare and write as one, rotation
 * and lock upkeep, run as Lua scripts on the server. The scans walk SCAN's cursor, fetch hashes in
 * pipelined batches and pack them into a KeyFieldMap, bounded in both rounds and bytes.
 */
#include "infra/redis_utils/redis_client.h"

#include <openssl/rand.h>

#include <algorithm>

#include "core/page_token_set.h"
#include "core/thread_start.h"
#include "infra/http_ex/context.h"
#include "infra/log/log.h"

namespace morvelin::redis_utils {

namespace {

// KEYS = [key, tombstone]; ARGV = [expected, tombstone value, ttl ms, new value].
const Script& rotationScript() {
  // Returns 0 with nothing written when the key holds something other than the expected value or
  // the tombstone already exists, 1 when a matching value was replaced, and -1 when the key was
  // absent and has been created. An absent key passes the first test whatever value was expected.
  // Both checks come before the first SET, so a refusal leaves both keys as they were.
  static const Script s(R"(local cur = redis.call('GET', KEYS[1])
if cur and cur ~= ARGV[1] then return 0 end
if redis.call('EXISTS', KEYS[2]) == 1 then return 0 end
redis.call('SET', KEYS[2], ARGV[2], 'PX', ARGV[3])
redis.call('SET', KEYS[1], ARGV[4], 'PX', ARGV[3])
if cur then return 1 end
return -1)");
  return s;
}

// Extends the lock only while the key still holds this holder's value. A missing key makes GET
// yield false, which equals no string, so a lock that has run out gives 0 and is not brought back.
const Script& lockRefreshScript() {
  static const Script s(R"(if redis.call('GET', KEYS[1]) == ARGV[1] then
  return redis.call('PEXPIRE', KEYS[1], ARGV[2])
end
return 0)");
  return s;
}

// The comparison and the DEL have to be one step on the server. With a separate GET and DEL, the
// lock could expire and be taken by another holder in between, and the DEL would then remove the
// other holder's lock.
const Script& lockReleaseScript() {
  static const Script s(R"(if redis.call('GET', KEYS[1]) == ARGV[1] then
  return redis.call('DEL', KEYS[1])
end
return 0)");
  return s;
}

// The overloads without a context use this one, so no deadline or cancellation of the caller's
// reaches their commands.
Ctx background() { return Ctx::Background(); }

// Whole milliseconds, rounded down but at least 1, because Redis refuses an expiry of 0 in SET:
// 2.7 ms gives "2" and 0.3 ms gives "1".
std::string msArg(Duration d) {
  int64_t ms = d.ns / kMillisecond.ns;
  return std::to_string(ms < 1 ? 1 : ms);
}

std::string secondsArg(Duration d) { return std::to_string(d.ns / kSecond.ns); }

// Whole seconds go out as EX and anything finer as PX, so no fraction is lost to secondsArg: 2 s
// becomes EX 2 and 1500 ms becomes PX 1500. An expiry of exactly -1 ns keeps the time to live the
// key already has. Zero and other negative values add no option, and a plain SET drops any earlier
// expiry.
Args setArgs(const std::string& key, const std::string& value, Duration expiry) {
  Args cmd{"SET", key, value};
  if (expiry.ns > 0) {
    if (expiry.ns % kSecond.ns == 0) {
      cmd.insert(cmd.end(), {"EX", secondsArg(expiry)});
    } else {
      cmd.insert(cmd.end(), {"PX", msArg(expiry)});
    }
  } else if (expiry.ns == -1) {
    cmd.push_back("KEEPTTL");
  }
  return cmd;
}

// The table is indexed by the reply's kind, so its order has to follow the values of that enum,
// and a new kind needs an entry here.
Error typeError(const Reply& r) {
  static const char* names[] = {"nil", "string", "string", "error", "int64", "[]interface {}"};
  return Errorf("redis: unexpected reply type {}", names[r.kind]);
}

// Takes the reply's strings over: a cached value is the largest of them.
FieldMap pairsToMap(Reply r) {
  // Elements alternate between name and value. The bound i + 1 drops a last name that has no
  // value, and an empty reply gives an empty map.
  FieldMap m;
  for (size_t i = 0; i + 1 < r.elements.size(); i += 2)
    m[std::move(r.elements[i].str)] = std::move(r.elements[i + 1].str);
  return m;
}

}  // namespace

static_assert(sizeof(size_t) >= 8, "the rounds of a scan of 2^32 keys at one a round need 64 bits");

// Allows four times the rounds that the keys fill at one batch a round, plus 100, since SCAN may
// return fewer keys than asked or none. For 1,000,000 keys at 500 a round, need is 2001 and the
// bound 8104; with no keys it is 104. A batch size below 1 counts as 500, as it does in
// scanKeysAndFetch.
size_t ScanRoundsFor(int64_t keys, int batchSize) {
  // Clamped first, so that nothing below can wrap: at most 4 * (2^32 + 1) + 100.
  const auto k = static_cast<size_t>(std::clamp<int64_t>(keys, 0, kScanMaxKeys));
  const size_t need = k / static_cast<size_t>(batchSize < 1 ? 500 : batchSize) + 1;
  return 4 * need + 100;
}

// The key travels as a typed payload, and IsKeyNotExist looks for that type, so the wording of the
// message can change without breaking the test.
Error NewKeyNotExistError(const std::string& key) {
  return Error::WithPayload(fmt::format("key {} does not exist", key), KeyNotExistError{key});
}

bool IsKeyNotExist(const Error& e) { return e.As<KeyNotExistError>() != nullptr; }

// Built on first use and kept for the life of the process, so the reference stays valid. The same
// holds for the two errors below.
const Error& ErrClientDisabled() {
  static const Error e("redis client is disabled");
  return e;
}
const Error& ErrConnectivityIssues() {
  static const Error e("redis client has connectivity issues");
  return e;
}
const Error& ErrRateLimitReached() {
  static const Error e("rate limit reached");
  return e;
}

// An option only stores its settings. CreateNewRedisClient runs the options before it opens a
// connection, which is what lets these settings decide how the connections are made.
Option WithSentinel(SentinelConf conf) {
  return [conf](RedisClient& c) { c.sentinelConf = conf; };
}
Option WithReadReplica(std::shared_ptr<ReadReplicaConf> conf) {
  return [conf](RedisClient& c) { c.readReplicasConf_ = conf; };
}

std::shared_ptr<RedisClient> CreateNewRedisClient(const std::string& address, const std::string& password,
                                                  std::optional<TLSConfig> tls, std::vector<Option> options) {
  std::shared_ptr<RedisClient> c(new RedisClient());
  c->enabled_ = true;
  for (auto& o : options) {
    if (o) o(*c);
  }
  ConnOptions primary{.address = address, .password = password, .tls = tls};
  if (c->sentinelConf.IsEnabled) primary.masterName = c->sentinelConf.MasterName;
  c->rdb_ = NewConn(primary);
  // The read connection uses the primary's password and TLS settings. A failed ping here is only
  // logged, and the client is still returned. Since rdbReader_ is set only in this branch, a
  // non-null rdbReader_ implies a non-null readReplicasConf_, which obtainReadClient() relies on.
  if (c->readReplicasConf_ && !c->readReplicasConf_->Endpoint.empty()) {
    c->rdbReader_ = NewConn({.address = c->readReplicasConf_->Endpoint, .password = password, .tls = tls});
    auto ctx = Ctx::Background().WithStop(c->stop_.get_token());
    if (auto r = c->rdbReader_->Do(ctx, {"PING"}); !r) {
      log::Warnf("failed to ping redis replica endpoint {} with error: {}", strconv::Quote(c->readReplicasConf_->Endpoint),
                 r.error().Message());
    }
  }
  // Checked once on the calling thread, so the connectivity flag reflects a real check before the
  // caller gets the client.
  c->redisConnectivityCheck();
  // The thread gets a plain pointer, because a shared one would keep the client alive from its own
  // thread and the destructor would never run. The pointer stays valid since the destructor joins
  // the thread through Close().
  RedisClient* self = c.get();
  auto routine = StartThread<std::jthread>([self](std::stop_token st) {
    std::unique_lock lock(self->tickMu_);
    while (!st.stop_requested()) {
      // True means a stop was asked for, false that five seconds went by. The mutex is released
      // during the check, which can wait seconds on the network, so that Close() does not have to
      // wait for tickMu_ meanwhile.
      if (self->tickCv_.wait_for(lock, std::chrono::seconds(5), [&] { return st.stop_requested(); })) break;
      lock.unlock();
      self->redisConnectivityCheck();
      lock.lock();
    }
  });
  // Without it the connectivity is the one checked above, until a call fails.
  if (routine) c->routine_ = std::move(*routine);
  else log::Errorf("the redis connectivity check cannot start: {}", routine.error());
  return c;
}

RedisClient::~RedisClient() { Close(); }

// The order matters. Stopping stop_ first cancels a ping in flight, so the join need not wait for
// its timeout, and the connections are closed only after the join, so the routine does not lose
// them in the middle of a check. The destructor calls this again after an explicit Close(), and
// the joinable() test then skips the thread.
void RedisClient::Close() {
  stop_.request_stop();
  if (routine_.joinable()) {
    routine_.request_stop();
    {
      // Taking the mutex and letting it go ensures that the routine is either already waiting or
      // will see the stop request when it next tests its predicate. Without it, the notify could
      // fall between that test and the wait, and be lost until the five seconds were over.
      std::lock_guard lock(tickMu_);
    }
    tickCv_.notify_all();
    // A thread cannot join itself, so a call made from the routine skips the join.
    if (routine_.get_id() != std::this_thread::get_id()) routine_.join();
  }
  if (rdbReader_) rdbReader_->Close();
  if (rdb_) rdb_->Close();
}

bool RedisClient::checkAndLog(Conn& c, const char* which) {
  // Each ping has at most two seconds and also ends when Close() stops stop_.
  auto ctx = Ctx::Background().WithStop(stop_.get_token()).WithTimeout(Seconds(2));
  auto r = c.Do(ctx, {"PING"});
  if (!r) {
    log::Warnf("failed to establish connection to redis {} server, Error: {}", which, r.error().Message());
    return false;
  }
  return true;
}

// One flag covers both connections: a read connection that fails its ping marks the client as
// without connectivity even when the primary answers. When the primary fails, the read connection
// is not pinged.
void RedisClient::redisConnectivityCheck() {
  if (!checkAndLog(*rdb_, "primary")) {
    hasRedisConnectivity_->store(false);
    return;
  }
  if (rdbReader_ && !checkAndLog(*rdbReader_, "read")) {
    hasRedisConnectivity_->store(false);
    return;
  }
  hasRedisConnectivity_->store(true);
}

Result<void> RedisClient::CheckConnectivity() const {
  if (HasConnectivity()) return {};
  return Fail(ErrConnectivityIssues());
}

// With ReadFromMaster set, the primary takes one turn in ReplicaNodesCount + 1. For a count of 2
// the index runs 0, 1, 2, and 0 goes to the primary, so it serves one read in three. A count of 0
// always picks the primary. Negative counts return early, as -1 would make the modulus zero.
std::shared_ptr<Conn> RedisClient::obtainReadClient() {
  if (!rdbReader_) return rdb_;
  if (!readReplicasConf_->ReadFromMaster) return rdbReader_;
  int64_t n = readReplicasConf_->ReplicaNodesCount;
  if (n < 0) return rdb_;
  uint64_t p = roundRobinReadIndex_.load();
  // The step and the wrap have to be one atomic change. When another thread moves the index first,
  // the exchange reloads p and tries again, so each caller takes its own turn.
  while (!roundRobinReadIndex_.compare_exchange_weak(p, (p + 1) % static_cast<uint64_t>(n + 1))) {
  }
  return p == 0 ? rdb_ : rdbReader_;
}

// ---- plain commands ---------------------------------------------------------------

Result<void> RedisClient::Set(const std::string& key, const std::string& value, Duration expiry) {
  return SetWithContext(background(), key, value, expiry);
}

Result<void> RedisClient::SetWithContext(const Ctx& ctx, const std::string& key, const std::string& value,
                                         Duration expiry) {
  if (!enabled_) return Fail(ErrClientDisabled());
  auto r = rdb_->Do(ctx, setArgs(key, value, expiry));
  if (!r) return Fail(r.error());
  return {};
}

Result<bool> RedisClient::SetNXWithContext(const Ctx& ctx, const std::string& key, const std::string& value,
                                           Duration expiry) {
  if (!enabled_) return Fail(ErrClientDisabled());
  Args cmd = setArgs(key, value, expiry);
  cmd.push_back("NX");
  auto r = rdb_->Do(ctx, cmd);
  if (!r) return Fail(r.error());
  // A nil reply means that NX stopped the write because the key exists. That is an ordinary false,
  // not an error.
  return !r->IsNil();
}

Result<std::string> RedisClient::getOn(Conn& c, const Ctx& ctx, const std::string& key) {
  auto r = c.Do(ctx, {"GET", key});
  if (!r) return Fail(r.error());
  // Only a nil reply counts as a missing key; a key holding an empty string is returned as an
  // empty value.
  if (r->IsNil()) return Fail(NewKeyNotExistError(key));
  return std::move(r->str);
}

Result<std::string> RedisClient::Get(const std::string& key) { return GetWithContext(background(), key); }

Result<std::string> RedisClient::GetWithContext(const Ctx& ctx, const std::string& key) {
  if (!enabled_) return Fail(ErrClientDisabled());
  return getOn(*obtainReadClient(), ctx, key);
}

Result<std::string> RedisClient::GetWithMasterFallbackContext(const Ctx& ctx, const std::string& key) {
  if (!enabled_) return Fail(ErrClientDisabled());
  auto r = getOn(*obtainReadClient(), ctx, key);
  // Replication is asynchronous, so a key just written to the primary may not have reached the
  // replica yet. Only a missing key leads to the second read; other errors go back to the caller
  // unchanged.
  if (!r && IsKeyNotExist(r.error()) && rdbReader_) return getOn(*rdb_, ctx, key);
  return r;
}

Result<RotationOutcome> RedisClient::AtomicRotateWithTombstoneContext(const Ctx& ctx, const std::string& key,
                                                                      const std::string& tombstoneKey,
                                                                      const std::string& expected,
                                                                      const std::string& tombstoneValue,
                                                                      const std::string& newValue, Duration ttl) {
  if (!enabled_) return Fail(ErrClientDisabled());
  // Refused here because msArg would turn zero or a negative value into 1 ms, and both keys would
  // vanish almost at once.
  if (ttl.ns <= 0) return Fail("ttl must be positive");
  auto r = rdb_->Run(ctx, rotationScript(), {key, tombstoneKey}, {expected, tombstoneValue, msArg(ttl), newValue});
  if (!r) return Fail(r.error());
  if (r->kind != Reply::kInteger) {
    return Fail("unexpected rotation script result type {}", r->kind == Reply::kArray ? "[]interface {}" : "string");
  }
  if (r->integer == -1) return RotationCreated;
  if (r->integer == 1) return RotationReplaced;
  return RotationRejected;
}

// ---- scan and fetch --------------------------------------------------------------

Result<KeyFieldMap> RedisClient::scanKeysAndFetch(const Ctx& ctx, std::string pattern, int batchSize,
                                                  const ScanFetch& fetch) {
  if (!enabled_) return Fail(ErrClientDisabled());
  // The pattern is treated as a prefix: "user:" becomes "user:*", and an empty pattern matches
  // every key.
  if (pattern.empty() || pattern.back() != '*') pattern += '*';
  if (batchSize < 1) batchSize = 500;
  // Picked once for the whole scan, since a cursor means something only to the server that issued
  // it. Picking again each round could carry it to another server.
  auto conn = obtainReadClient();
  // The caller's context, joined with that of a call scope on this thread,
  // ends the scan between rounds too.
  const Ctx scoped = http_ex::ThreadCallScope::Apply(ctx);
  // An honest server ends the iteration, however large its keyspace: the
  // rounds are bounded by what the keyspace DBSIZE names can need (read
  // again when they run out, as it may have grown meanwhile), and never
  // past what the largest keyspace can need. A server that does not say
  // how large it is gets that ceiling, and the message says why.
  int64_t keys = kScanMaxKeys;
  std::string unknown;  // why DBSIZE gave no size
  // Updates keys and unknown as well as returning the bound, so the failure messages below
  // describe the latest DBSIZE answer.
  const auto roundsBound = [&]() -> size_t {
    auto r = conn->Do(scoped, {"DBSIZE"});
    if (!r) {
      unknown = r.error().Message();
    } else if (r->kind != Reply::kInteger || r->integer < 0) {
      unknown = "unexpected reply";
    } else {
      unknown.clear();
    }
    keys = unknown.empty() ? std::min(r->integer, kScanMaxKeys) : kScanMaxKeys;
    return ScanRoundsFor(keys, batchSize);
  };
  size_t maxRounds = roundsBound();
  KeyFieldMap out;
  std::vector<std::string> batch;
  // Hands the gathered names to fetch and then empties the batch. The size is tested after the
  // fetch, so the map can pass kScanMaxBytes by what one batch adds before the scan fails.
  const auto fetchBatch = [&]() -> Result<void> {
    if (auto f = fetch(*conn, scoped, batch, out); !f) return Fail(f.error());
    batch.clear();
    if (out.HeldBytes() >= kScanMaxBytes) {
      return Fail(Error(PageTokenSet::Message(PageTokenSet::Verdict::TooManyBytes, "redis scan", SIZE_MAX,
                                              kScanMaxBytes)));
    }
    return {};
  };
  std::string cursor = "0";
  size_t rounds = 0;
  // The cursor "0" both starts a scan and marks its end, so the test has to come after the first
  // round.
  do {
    if (auto done = scoped.Err()) return Fail(*done);
    if (rounds == maxRounds) {
      // DBSIZE is asked again only while the bound is below the ceiling. With 1,000 keys at 500 a
      // round the scan gets 112 rounds; if the keyspace has grown to 10,000 by then, the bound
      // rises to 184 and the scan goes on. If the new bound is no higher than the rounds already
      // used, it fails.
      if (keys < kScanMaxKeys) maxRounds = roundsBound();
      if (rounds >= maxRounds) {
        if (!unknown.empty()) {
          return Fail(
              "redis scan: the listing did not end after {} rounds, more than {} keys need at {} a round (DBSIZE "
              "gave no size: {})",
              rounds, keys, batchSize, unknown);
        }
        return Fail("redis scan: the listing did not end after {} rounds, more than {} keys need at {} a round",
                    rounds, keys, batchSize);
      }
    }
    ++rounds;
    // COUNT is a hint: a round may bring more keys than batchSize, fewer, or none with a cursor
    // that is not yet "0". Hence names are gathered across rounds and an empty round does not end
    // the scan.
    auto r = conn->Do(scoped, {"SCAN", cursor, "MATCH", pattern, "COUNT", std::to_string(batchSize)});
    if (!r) return Fail(r.error());
    if (r->kind != Reply::kArray || r->elements.size() != 2) return Fail(typeError(*r));
    cursor = r->elements[0].str;
    for (auto& k : r->elements[1].elements) {
      batch.push_back(std::move(k.str));
      // Tested after each name, so a large reply is split and no pipeline is given more than
      // batchSize keys.
      if (static_cast<int>(batch.size()) == batchSize) {
        MORVELIN_TRY_VOID(fetchBatch());
        if (auto done = scoped.Err()) return Fail(*done);
      }
    }
  } while (cursor != "0");
  // Fetches the names left over from the last full batch. There may be none, so a fetch function
  // has to accept an empty list.
  MORVELIN_TRY_VOID(fetchBatch());
  return out;
}

Result<KeyFieldMap> RedisClient::HGetKeysValues(const std::string& pattern, int batchSize) {
  return HGetKeysValuesSkipping(background(), pattern, batchSize, nullptr);
}

Result<KeyFieldMap> RedisClient::HGetKeysValuesWithContext(const Ctx& ctx, const std::string& pattern,
                                                           int batchSize) {
  return HGetKeysValuesSkipping(ctx, pattern, batchSize, nullptr);
}

Result<KeyFieldMap> RedisClient::HGetKeysValuesSkipping(const Ctx& ctx, const std::string& pattern, int batchSize,
                                                        const std::function<bool(const std::string&)>& skip) {
  return scanKeysAndFetch(
      ctx, pattern, batchSize,
      [&](Conn& c, const Ctx& cx, const std::vector<std::string>& keys, KeyFieldMap& out) -> Result<void> {
        // Holds the names that were not skipped, in step with cmds, so that reply i belongs to
        // names[i]. Skipping happens before the command is built, so a skipped key costs no
        // HGETALL.
        std::vector<std::string> names;
        std::vector<Args> cmds;
        for (const auto& k : keys) {
          if (skip && skip(k)) continue;
          names.push_back(k);
          cmds.push_back({"HGETALL", k});
        }
        if (cmds.empty()) return {};
        auto r = c.Pipeline(cx, cmds);
        if (!r) return Fail(r.error());
        // The pairs are views into the replies held by r. Put copies the bytes into the map's own
        // blocks, so the replies can go when this function returns.
        FieldPairs pairs;
        for (size_t i = 0; i < names.size(); ++i) {
          const Reply& rep = (*r)[i];
          // A key that expired after SCAN named it gives an empty array, and a key of another type
          // gives an error reply. Both are passed over and the scan continues.
          if (rep.kind != Reply::kArray || rep.elements.empty()) continue;
          pairs.clear();
          for (size_t j = 0; j + 1 < rep.elements.size(); j += 2) {
            pairs.emplace_back(rep.elements[j].str, rep.elements[j + 1].str);
          }
          out.Put(names[i], pairs);
        }
        return {};
      });
}

Result<KeyFieldMap> RedisClient::HGetKeysFields(const std::string& pattern, const std::vector<std::string>& fields,
                                                int batchSize) {
  return HGetKeysFieldsWithContext(background(), pattern, fields, batchSize);
}

Result<KeyFieldMap> RedisClient::HGetKeysFieldsWithContext(const Ctx& ctx, const std::string& pattern,
                                                           const std::vector<std::string>& fields,
                                                           int batchSize) {
  // HMGET needs at least one field, so an empty list is refused before anything is sent.
  if (fields.empty()) return Fail("fields are required");
  return scanKeysAndFetch(
      ctx, pattern, batchSize,
      [&](Conn& c, const Ctx& cx, const std::vector<std::string>& keys, KeyFieldMap& out) -> Result<void> {
        if (keys.empty()) return {};
        std::vector<Args> cmds;
        for (const auto& k : keys) {
          Args cmd{"HMGET", k};
          cmd.insert(cmd.end(), fields.begin(), fields.end());
          cmds.push_back(std::move(cmd));
        }
        auto r = c.Pipeline(cx, cmds);
        if (!r) return Fail(r.error());
        FieldPairs pairs;
        for (size_t i = 0; i < keys.size(); ++i) {
          const Reply& rep = (*r)[i];
          if (rep.kind != Reply::kArray) continue;
          pairs.clear();
          for (size_t j = 0; j < rep.elements.size() && j < fields.size(); ++j) {
            // HMGET answers in the order of the fields asked for, with nil for an absent one.
            // Absent and empty values are both left out: for fields a and b, the reply "1", nil
            // files only a = "1".
            if (rep.elements[j].kind == Reply::kString && !rep.elements[j].str.empty()) {
              pairs.emplace_back(fields[j], rep.elements[j].str);
            }
          }
          // A key with none of the wanted fields gets no entry, so contains() is false for it.
          if (!pairs.empty()) out.Put(keys[i], pairs);
        }
        return {};
      });
}

Result<void> RedisClient::Delete(const std::vector<std::string>& keys) {
  return DeleteWithContext(background(), keys);
}

Result<void> RedisClient::DeleteWithContext(const Ctx& ctx, const std::vector<std::string>& keys) {
  if (!enabled_) return Fail(ErrClientDisabled());
  // UNLINK removes the names at once and frees their memory in the background, so deleting large
  // values does not hold up the server as DEL can.
  Args cmd{"UNLINK"};
  cmd.insert(cmd.end(), keys.begin(), keys.end());
  auto r = rdb_->Do(ctx, cmd);
  if (!r) return Fail(r.error());
  return {};
}

Result<FieldMap> RedisClient::HGetAll(const std::string& key) { return HGetAllWithContext(background(), key); }

// Redis answers a missing key with an empty array, so the result is an empty map and not the error
// that Get returns.
Result<FieldMap> RedisClient::HGetAllWithContext(const Ctx& ctx, const std::string& key) {
  if (!enabled_) return Fail(ErrClientDisabled());
  auto r = obtainReadClient()->Do(ctx, {"HGETALL", key});
  if (!r) return Fail(r.error());
  return pairsToMap(std::move(*r));
}

Result<void> RedisClient::HSet(const std::string& key, Duration expiry,
                               const std::vector<std::string>& fieldsAndValues) {
  return HSetWithContext(background(), key, expiry, fieldsAndValues);
}

Result<void> RedisClient::HSetWithContext(const Ctx& ctx, const std::string& key, Duration expiry,
                                          const std::vector<std::string>& fieldsAndValues) {
  if (!enabled_) return Fail(ErrClientDisabled());
  std::vector<Args> cmds;
  Args hset{"HSET", key};
  hset.insert(hset.end(), fieldsAndValues.begin(), fieldsAndValues.end());
  cmds.push_back(std::move(hset));
  // With an expiry of 0 no EXPIRE is sent, and since HSET leaves a time to live alone, the key
  // keeps the one it has.
  if (expiry.ns != 0) cmds.push_back({"EXPIRE", key, secondsArg(expiry)});
  auto r = rdb_->Pipeline(ctx, cmds);
  if (!r) return Fail(r.error());
  // The pipeline can succeed as a whole while one of its commands was refused, so each reply is
  // examined.
  for (const auto& rep : *r) {
    if (auto e = ReplyError(rep)) return Fail(*e);
  }
  return {};
}

// INCR creates the counter at 1 and returns the new count, so with a limit of 3 the fourth call
// gets 4 and is refused. Both commands run in one transaction, which keeps a counter from being
// left without an expiry between them. Refused calls also count and restart the window.
Result<void> RedisClient::RateLimit(const Ctx& ctx, const std::string& key, int64_t limit, Duration window) {
  auto r = rdb_->TxPipeline(ctx, {{"INCR", key}, {"EXPIRE", key, secondsArg(window)}});
  if (!r) return Fail(r.error());
  if (r->empty()) return Fail("redis: transaction failed");
  if (auto e = ReplyError((*r)[0])) return Fail(*e);
  if ((*r)[0].integer > limit) return Fail(ErrRateLimitReached());
  return {};
}

Result<bool> RedisClient::Exist(const Ctx& ctx, const std::string& key) {
  if (!enabled_) return Fail(ErrClientDisabled());
  auto r = obtainReadClient()->Do(ctx, {"EXISTS", key});
  if (!r) return Fail(r.error());
  return r->integer == 1;
}

Result<Duration> RedisClient::TTL(const Ctx& ctx, const std::string& key) {
  if (!enabled_) return Fail(ErrClientDisabled());
  auto r = obtainReadClient()->Do(ctx, {"TTL", key});
  if (!r) return Fail(r.error());
  // Redis answers -1 for a key without expiry and -2 for a missing key. These pass through as -1
  // ns and -2 ns, not as seconds, so callers can tell them from a real time to live.
  if (r->integer < 0) return Duration(r->integer);
  return Seconds(r->integer);
}

Result<std::shared_ptr<Lock>> RedisClient::GetLock(const Ctx& ctx, const std::string& key,
                                                   const std::string& metadata, Duration ttl) {
  if (!enabled_) return Fail(ErrClientDisabled());
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) return Fail("redislock: failed to generate a token");
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
  std::string token;
  // Six bits of each byte choose one of 64 characters, evenly since 256 is a multiple of 64. The
  // 16 bytes give a token of 16 characters carrying 96 random bits, which lets the scripts tell
  // this holder from any other, even one with the same metadata.
  for (unsigned char b : raw) token += digits[b & 63];
  std::string value = token + metadata;
  auto r = rdb_->Do(ctx, {"SET", key, value, "NX", "PX", msArg(ttl)});
  if (!r) return Fail(r.error());
  // A null pointer in a successful result means that the key is already held. Callers have to test
  // the pointer as well as the error.
  if (r->IsNil()) return std::shared_ptr<Lock>();
  // The lock shares ownership of the primary connection, so that object outlives the client if
  // need be, though Close() on the client still closes it.
  return std::make_shared<Lock>(rdb_, key, value);
}

Result<void> RedisClient::Publish(const Ctx& ctx, const std::string& channel, const std::string& message) {
  if (!enabled_) return Fail(ErrClientDisabled());
  auto r = rdb_->Do(ctx, {"PUBLISH", channel, message});
  if (!r) return Fail(r.error());
  return {};
}

Result<void> Lock::Refresh(const Ctx& ctx, Duration ttl) {
  auto r = conn_->Run(ctx, lockRefreshScript(), {key_}, {value_, msArg(ttl)});
  if (!r) return Fail(r.error());
  // The script gives 0 when the lock has expired or the key now holds another value, and the
  // caller must then treat the lock as lost.
  if (r->integer != 1) return Fail("redislock: not obtained");
  return {};
}

Result<void> Lock::Release(const Ctx& ctx) {
  auto r = conn_->Run(ctx, lockReleaseScript(), {key_}, {value_});
  if (!r) return Fail(r.error());
  // Reports a lock that ran out or was taken over before the release. In that case nothing has
  // been deleted.
  if (r->integer != 1) return Fail("redislock: lock not held");
  return {};
}

}  // namespace morvelin::redis_utils
