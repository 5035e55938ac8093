// RedisClient: the one way this system talks to Redis. A primary (one server
// or the master a sentinel names), an optional read-replica endpoint, and a
// connectivity flag refreshed by a PING every five seconds; on top of the
// plain commands: reads that fall back to the primary, scan-and-fetch in
// pipelined batches, a rate limit, a lock, and a compare-and-rotate guarded by
// a tombstone key.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "infra/redis_utils/key_field_map.h"
#include "infra/redis_utils/resp.h"

namespace morvelin::redis_utils {

struct SentinelConf {
  bool IsEnabled = false;
  std::string MasterName;
};

struct ReadReplicaConf {
  bool ReadFromMaster = false;
  std::string Endpoint;
  int64_t ReplicaNodesCount = 0;
};

class RedisClient;
using Option = std::function<void(RedisClient&)>;
Option WithSentinel(SentinelConf conf);
Option WithReadReplica(std::shared_ptr<ReadReplicaConf> conf);

// "key %s does not exist"; callers recognise it with As<KeyNotExistError>.
struct KeyNotExistError {
  std::string key;
};
Error NewKeyNotExistError(const std::string& key);
bool IsKeyNotExist(const Error& e);

enum RotationOutcome : int { RotationRejected = 0, RotationReplaced = 1, RotationCreated = 2 };
inline bool Committed(RotationOutcome o) { return o == RotationReplaced || o == RotationCreated; }

const Error& ErrClientDisabled();      // "redis client is disabled"
const Error& ErrConnectivityIssues();  // "redis client has connectivity issues"
const Error& ErrRateLimitReached();    // "rate limit reached"

// A lock on one key: a random token followed by the holder's metadata,
// written with SET NX PX. Refresh and release act only while the key still
// holds this exact value.
class Lock {
 public:
  Lock(std::shared_ptr<Conn> conn, std::string key, std::string value)
      : conn_(std::move(conn)), key_(std::move(key)), value_(std::move(value)) {}
  // Renews the time to live; fails with "redislock: not obtained" when the
  // key no longer holds this lock.
  Result<void> Refresh(const Ctx& ctx, Duration ttl);
  // Deletes the key; fails with "redislock: lock not held" when it is no
  // longer this lock's.
  Result<void> Release(const Ctx& ctx);
  const std::string& Key() const { return key_; }
  const std::string& Value() const { return value_; }

 private:
  std::shared_ptr<Conn> conn_;
  std::string key_;
  std::string value_;
};

// What a key scan holds before it gives up: the hashes' keys, fields and
// values as KeyFieldMap packs them, with its tables. A cache of ten million
// small entries (a 20-byte key, one short field) takes about half of it; a
// server handing out ever-new keys stops here, not at the end of the memory.
inline constexpr size_t kScanMaxBytes = size_t{1} << 30;

// The most keys a Redis keyspace holds (2^32): the ceiling of the rounds of
// a scan whatever DBSIZE says, and the keyspace a scan assumes when the
// server does not say (DBSIZE refused, for one by an ACL: NOPERM).
inline constexpr int64_t kScanMaxKeys = int64_t{1} << 32;

// The SCAN rounds a keyspace of `keys` keys can need at `batchSize` a
// round (below 1: 500). Each round walks at least batchSize keys or ten
// times as many slots, and the table holds a few times as many slots as
// keys at most (more while it rehashes, or sparse after deletions): four
// times the plain need, and a hundred rounds more, is room enough for an
// honest server, whose cursor comes back to "0" before. Keys beyond
// kScanMaxKeys count as kScanMaxKeys, so that no DBSIZE lifts the bound
// past what a keyspace can need.
size_t ScanRoundsFor(int64_t keys, int batchSize);

class RedisClient {
 public:
  ~RedisClient();
  void Close();

  std::shared_ptr<Conn> GetClient() const { return rdb_; }
  std::shared_ptr<Conn> GetReaderClient() const { return rdbReader_; }
  bool HasConnectivity() const { return hasRedisConnectivity_->load(); }
  Result<void> CheckConnectivity() const;

  Result<void> Set(const std::string& key, const std::string& value, Duration expiry);
  Result<void> SetWithContext(const Ctx& ctx, const std::string& key, const std::string& value, Duration expiry);
  Result<bool> SetNXWithContext(const Ctx& ctx, const std::string& key, const std::string& value, Duration expiry);
  Result<std::string> Get(const std::string& key);
  Result<std::string> GetWithContext(const Ctx& ctx, const std::string& key);
  Result<std::string> GetWithMasterFallbackContext(const Ctx& ctx, const std::string& key);
  Result<RotationOutcome> AtomicRotateWithTombstoneContext(const Ctx& ctx, const std::string& key,
                                                           const std::string& tombstoneKey,
                                                           const std::string& expected,
                                                           const std::string& tombstoneValue,
                                                           const std::string& newValue, Duration ttl);
  Result<KeyFieldMap> HGetKeysValues(const std::string& pattern, int batchSize);
  Result<KeyFieldMap> HGetKeysValuesWithContext(const Ctx& ctx, const std::string& pattern, int batchSize);
  Result<KeyFieldMap> HGetKeysValuesSkipping(const Ctx& ctx, const std::string& pattern, int batchSize,
                                             const std::function<bool(const std::string&)>& skip);
  Result<KeyFieldMap> HGetKeysFields(const std::string& pattern, const std::vector<std::string>& fields,
                                     int batchSize);
  Result<KeyFieldMap> HGetKeysFieldsWithContext(const Ctx& ctx, const std::string& pattern,
                                                const std::vector<std::string>& fields, int batchSize);
  Result<void> Delete(const std::vector<std::string>& keys);
  Result<void> DeleteWithContext(const Ctx& ctx, const std::vector<std::string>& keys);
  Result<FieldMap> HGetAll(const std::string& key);
  Result<FieldMap> HGetAllWithContext(const Ctx& ctx, const std::string& key);
  Result<void> HSet(const std::string& key, Duration expiry, const std::vector<std::string>& fieldsAndValues);
  Result<void> HSetWithContext(const Ctx& ctx, const std::string& key, Duration expiry,
                               const std::vector<std::string>& fieldsAndValues);
  Result<void> RateLimit(const Ctx& ctx, const std::string& key, int64_t limit, Duration window);
  Result<bool> Exist(const Ctx& ctx, const std::string& key);
  Result<Duration> TTL(const Ctx& ctx, const std::string& key);
  // No lock (nullptr) and no error when another holder has the key.
  Result<std::shared_ptr<Lock>> GetLock(const Ctx& ctx, const std::string& key, const std::string& metadata,
                                        Duration ttl);
  Result<void> Publish(const Ctx& ctx, const std::string& channel, const std::string& message);

  // The connection a read goes to (round robin between primary and replica).
  std::shared_ptr<Conn> obtainReadClient();

 private:
  friend std::shared_ptr<RedisClient> CreateNewRedisClient(const std::string&, const std::string&,
                                                           std::optional<TLSConfig>, std::vector<Option>);
  friend Option WithSentinel(SentinelConf);
  friend Option WithReadReplica(std::shared_ptr<ReadReplicaConf>);
  RedisClient() = default;

  void redisConnectivityCheck();
  bool checkAndLog(Conn& c, const char* which);
  // Fetches one batch of key names into the result.
  using ScanFetch = std::function<Result<void>(Conn&, const Ctx&, const std::vector<std::string>&, KeyFieldMap&)>;
  Result<KeyFieldMap> scanKeysAndFetch(const Ctx& ctx, std::string pattern, int batchSize, const ScanFetch& fetch);
  Result<std::string> getOn(Conn& c, const Ctx& ctx, const std::string& key);

  std::stop_source stop_;
  bool enabled_ = false;
  std::shared_ptr<ReadReplicaConf> readReplicasConf_;
  std::shared_ptr<Conn> rdb_;
  std::shared_ptr<Conn> rdbReader_;
  std::shared_ptr<std::atomic<bool>> hasRedisConnectivity_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<uint64_t> roundRobinReadIndex_{0};
  std::mutex tickMu_;
  std::condition_variable tickCv_;
  std::jthread routine_;

 public:
  SentinelConf sentinelConf;
};

// Never fails: problems show in the connectivity flag and in warnings.
std::shared_ptr<RedisClient> CreateNewRedisClient(const std::string& address, const std::string& password,
                                                  std::optional<TLSConfig> tls, std::vector<Option> options);

}  // namespace morvelin::redis_utils
