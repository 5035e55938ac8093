// The Redis store of TrevanicCache: encrypted hashes, the two index hashes,
// the expiry sorted set, take-once, counters and the clean-up of expired
// entries.
#include <chrono>
#include <iterator>

#include "core/gotime.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/cache/trevanic_cache.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/log/log.h"

namespace morvelin::cache {

namespace {

using redis_utils::Args;
using redis_utils::Reply;

const char* kIndexItemId = "itemId";
const char* kIndexDisplayId = "displayId";

std::string indexKey(const std::string& type) { return "Index:" + type; }

const redis_utils::Script& lockOnReadMarkerScript() {
  static const redis_utils::Script s(R"(redis.call('HDEL', KEYS[1], ARGV[1])
if #ARGV == 1 then return 0 end
return redis.call('HSET', KEYS[1], unpack(ARGV, 2)))");
  return s;
}

const redis_utils::Script& compareAndDeleteScript() {
  static const redis_utils::Script s(R"(if redis.call('HGET', KEYS[1], ARGV[1]) == ARGV[2] then
  return redis.call('HDEL', KEYS[1], ARGV[1])
end
return 0)");
  return s;
}

std::string replyText(const Reply& r) { return r.kind == Reply::kString || r.kind == Reply::kStatus ? r.str : ""; }

// Runs a pipeline whose compare-and-delete calls may meet a server that has
// not loaded the script yet.
Result<std::vector<Reply>> runWithScript(redis_utils::Conn& c, const Ctx& ctx, const std::vector<Args>& cmds) {
  auto r = c.Pipeline(ctx, cmds);
  if (!r) return r;
  if (auto f = c.ScriptFallback(ctx, compareAndDeleteScript(), cmds, *r); !f) return Fail(f.error());
  for (const auto& rep : *r) {
    if (auto e = redis_utils::ReplyError(rep)) return Fail(*e);
  }
  return r;
}

Args compareAndDelete(const std::string& type, const std::string& id, const std::string& fullKey) {
  return redis_utils::Conn::EvalShaArgs(compareAndDeleteScript(), {indexKey(type)}, {id, fullKey});
}

}  // namespace

const std::vector<std::string>& metadataFields() {
  static const std::vector<std::string> f = {"object_type",        "object_item_id",      "object_display_id",
                                             "object_item_name",   "object_key_type",     "object_item_tags",
                                             "object_version",     "object_lock_on_read", "object_item_state",
                                             "object_classic_key_attributes"};
  return f;
}

// ---- encryption --------------------------------------------------------------------

Result<std::vector<uint8_t>> TrevanicCache::getRedisEncryptionKey() {
  if (redisEncKey_.empty()) return Fail("redis encrytion key not set");
  return redisEncKey_;
}

Result<std::string> TrevanicCache::encrypt(const std::string& text) {
  auto key = getRedisEncryptionKey();
  if (!key) return Fail(key.error());
  auto engine = crypto_ex::SharedCryptoAdapter().AesSiv();
  if (!engine) return Fail(Errorf("failed to encrypt value, Error: {}", engine.error().Message()));
  auto h = (*engine)->NewHandler(*key, {});
  auto out = h->Encrypt(crypto_ex::AsBytes(text));
  if (!out) return Fail(Errorf("failed to encrypt value, Error: {}", out.error().Message()));
  return urlx::Base64StdEncode(crypto_ex::AsString(*out));
}

Result<std::string> TrevanicCache::decrypt(const std::string& text) {
  auto key = getRedisEncryptionKey();
  if (!key) return Fail(key.error());
  auto engine = crypto_ex::SharedCryptoAdapter().AesSiv();
  if (!engine) return Fail(Errorf("failed to decrypt decoded value, Error: {}", engine.error().Message()));
  auto raw = urlx::Base64StdDecode(text);
  if (!raw) return Fail(Errorf("failed to decode base64 encrypted value, Error: {}", raw.error().Message()));
  auto h = (*engine)->NewHandler(*key, {});
  auto out = h->Decrypt(crypto_ex::AsBytes(*raw));
  if (!out) return Fail(Errorf("failed to decrypt decoded value, Error: {}", out.error().Message()));
  return crypto_ex::ToString(*out);
}

// ---- availability and writes ----------------------------------------------------------

Result<bool> TrevanicCache::IsRedisAvailable() {
  if (!IsRedisCacheEnabled()) return false;
  if (redisClient_ && redisClient_->HasConnectivity()) return true;
  return Fail("redis connectivity is not available");
}

Result<void> TrevanicCache::SetToRedisOnly(const std::string& key, const Any& value, const CacheOptions* options) {
  if (!enableCache_ || key.empty()) return Fail(ErrCacheNotAvailable());
  auto avail = IsRedisAvailable();
  if (!avail) return Fail(avail.error());
  if (!*avail) return Fail(ErrCacheNotAvailable());
  CacheOptions o = options ? *options : CacheOptions{};
  if (o.LastModifiedTs < 1) o.LastModifiedTs = computeLastModified(value);
  return writeToRedis(key, value, o, true);
}

Result<void> TrevanicCache::setToRedisWithOptions(const std::string& key, const Any& value,
                                                  const CacheOptions* options) {
  auto avail = IsRedisAvailable();
  if (!avail) return Fail(avail.error());
  if (*avail && !key.empty()) return writeToRedis(key, value, options ? *options : CacheOptions{}, false);
  return {};
}

Result<void> setRedisLockOnReadMarker(const Ctx& ctx, redis_utils::RedisClient& c, const std::string& fullKey,
                                      const std::vector<std::string>& fields) {
  Args args{"object"};
  args.insert(args.end(), fields.begin(), fields.end());
  auto r = c.GetClient()->Run(ctx, lockOnReadMarkerScript(), {fullKey}, args);
  if (!r) return Fail(r.error());
  return {};
}

Result<void> TrevanicCache::writeToRedis(const std::string& key, const Any& value, const CacheOptions& options,
                                         bool transactional) {
  bool lockOnRead = options.Metadata && options.Metadata->LockOnRead;
  std::string object;
  if (!lockOnRead) {
    auto plain = serialiseObject(value);
    if (!plain) return Fail(plain.error());
    auto enc = encrypt(*plain);
    if (!enc) {
      log::Warnf("failed to encrypt value: {}", enc.error().Message());
      return Fail(enc.error());
    }
    object = std::move(*enc);
  }
  std::string fullKey = kCachedObjectPrefix + key;
  int64_t now = Time::Now().UnixNano();

  std::vector<std::string> fields{"object_type", getObjectType(value)};
  fields.reserve(24);
  if (!lockOnRead) {
    fields.emplace_back("object");
    fields.push_back(std::move(object));
  }
  if (auto kt = objectKeyType(value)) fields.insert(fields.end(), {"object_key_type", *kt});
  if (auto v = objectVersion(value)) fields.insert(fields.end(), {"object_version", std::to_string(*v)});
  if (const auto& m = options.Metadata) {
    if (!m->ItemID.empty()) fields.insert(fields.end(), {"object_item_id", m->ItemID});
    if (!m->DisplayId.empty()) fields.insert(fields.end(), {"object_display_id", m->DisplayId});
    if (!m->ItemName.empty()) fields.insert(fields.end(), {"object_item_name", m->ItemName});
    if (auto tags = m->Tags.empty() ? Result<std::string>("null") : json::Marshal(m->Tags)) {
      fields.insert(fields.end(), {"object_item_tags", *tags});
    } else {
      log::Warnf("failed to marshal cache item tags: {}", tags.error().Message());
    }
    fields.insert(fields.end(), {"object_lock_on_read", m->LockOnRead ? "true" : "false"});
    if (m->WriteClassicKeyGateMetadata) {
      fields.insert(fields.end(), {"object_item_state", m->ItemState});
      auto attrs = m->ClassicKeyAttributes.empty() ? Result<std::string>("null") : json::Marshal(m->ClassicKeyAttributes);
      if (attrs) {
        fields.insert(fields.end(), {"object_classic_key_attributes", *attrs});
      } else {
        log::Warnf("failed to marshal cache classic key attributes: {}", attrs.error().Message());
      }
    }
  }
  if (options.LastModifiedTs > 0) fields.insert(fields.end(), {"lastModified", std::to_string(options.LastModifiedTs)});

  std::vector<Args> cmds;
  if (lockOnRead) {
    if (auto r = setRedisLockOnReadMarker(Ctx::Background(), *redisClient_, fullKey, fields); !r) return r;
  } else {
    Args hset{"HSET", fullKey};
    hset.insert(hset.end(), std::make_move_iterator(fields.begin()), std::make_move_iterator(fields.end()));
    cmds.push_back(std::move(hset));
  }
  if (const auto& m = options.Metadata) {
    if (!m->ItemID.empty()) cmds.push_back({"HSET", indexKey(kIndexItemId), m->ItemID, fullKey});
    if (!m->DisplayId.empty()) cmds.push_back({"HSET", indexKey(kIndexDisplayId), m->DisplayId, fullKey});
  }
  if (options.ExpirationDuration.ns > 0) {
    if (options.DeleteImmediatelyOnExpire) {
      int64_t secs = options.ExpirationDuration.ns / kSecond.ns;
      cmds.push_back({"EXPIRE", fullKey, std::to_string(secs < 1 ? 1 : secs)});
    } else {
      double score = static_cast<double>(now + options.ExpirationDuration.ns);
      cmds.push_back({"ZADD", kRedisCachedItemsSet, fmt::format("{:.0f}", score), fullKey});
    }
  }
  if (cmds.empty()) return {};
  auto conn = redisClient_->GetClient();
  if (transactional) {
    auto r = conn->TxPipeline(Ctx::Background(), cmds);
    if (!r) return Fail(r.error());
    for (const auto& rep : *r) {
      if (auto e = redis_utils::ReplyError(rep)) return Fail(*e);
    }
    return {};
  }
  auto r = conn->Pipeline(Ctx::Background(), cmds);
  if (!r) return Fail(r.error());
  for (const auto& rep : *r) {
    if (auto e = redis_utils::ReplyError(rep)) return Fail(*e);
  }
  return {};
}

// ---- reads ----------------------------------------------------------------------------------

std::optional<Any> TrevanicCache::getObjectFromRedisWithContext(const Ctx& ctx, const std::string& key) {
  auto avail = IsRedisAvailable();
  if (!avail) {
    log::Warnf("failed to get object from redis key: {}, {}", excludeSecret(key), avail.error().Message());
    return std::nullopt;
  }
  if (!*avail || key.empty()) return std::nullopt;
  std::string fullKey = kCachedObjectPrefix + key;
  auto fields = redisClient_->HGetAllWithContext(ctx, fullKey);
  if (!fields) {
    log::Warnf("failed to get key from redis cache, key: {}, Error: {}", excludeSecret(fullKey), fields.error().Message());
    return std::nullopt;
  }
  if (fields->empty()) return std::nullopt;
  auto item = parseRedisCacheItem(fullKey, *fields);
  if (!item) return std::nullopt;
  return item->Payload;
}

std::optional<RedisCacheItem> TrevanicCache::parseRedisCacheItem(const std::string& fullKey, const FieldMap& fields) {
  RedisCacheItem item;
  if (auto it = fields.find("object_type"); it != fields.end()) item.ObjType = it->second;
  if (auto it = fields.find("object_lock_on_read"); it != fields.end()) {
    item.LockOnRead = strconv::ParseBool(it->second).value_or(false);
  }
  auto obj = fields.find("object");
  if (obj == fields.end() || obj->second.empty()) return std::nullopt;
  auto plain = decrypt(obj->second);
  if (!plain) {
    log::Warnf("failed to Decrypt object data from redis cache, key: {}, Error: {}", excludeSecret(fullKey),
               plain.error().Message());
    return std::nullopt;
  }
  auto payload = decodeObject(fullKey, fields, *plain);
  if (!payload) return std::nullopt;
  item.Payload = std::move(*payload);
  return item;
}

bool TrevanicCache::TakeFromRedis(const Ctx& ctx, const std::string& key) {
  auto avail = IsRedisAvailable();
  if (!avail) {
    log::Warnf("failed to delete from redis cache, {}", avail.error().Message());
    return false;
  }
  if (!*avail || key.empty()) return false;
  std::string fullKey = kCachedObjectPrefix + key;
  if (auto r = removeIndexes(fullKey); !r) {
    log::Warnf("failed to remove indexes for cache key: {}, Error: {}", excludeSecret(fullKey), r.error().Message());
  }
  auto r = redisClient_->GetClient()->Pipeline(ctx, {{"UNLINK", fullKey}, {"ZREM", kRedisCachedItemsSet, fullKey}});
  if (!r || (*r)[0].IsError()) {
    log::Warnf("failed to execute delete key transaction from redis, key: {}, Error: {}", excludeSecret(fullKey),
               r ? (*r)[0].str : r.error().Message());
    return false;
  }
  return (*r)[0].integer == 1;
}

bool TrevanicCache::hasKeyInRedis(const std::string& key) {
  auto avail = IsRedisAvailable();
  if (!avail || !*avail || key.empty()) return false;
  auto r = redisClient_->Exist(Ctx::Background().WithTimeout(Milliseconds(200)), kCachedObjectPrefix + key);
  return r && *r;
}

// ---- metadata and indexes ----------------------------------------------------------------

namespace {
std::vector<std::optional<std::string>> hmgetValues(const Reply& r) {
  std::vector<std::optional<std::string>> out;
  for (const auto& e : r.elements) {
    if (e.kind == Reply::kString) out.emplace_back(e.str);
    else out.emplace_back(std::nullopt);
  }
  return out;
}

Args hmgetMetadata(const std::string& fullKey) {
  Args cmd{"HMGET", fullKey};
  cmd.insert(cmd.end(), metadataFields().begin(), metadataFields().end());
  return cmd;
}
}  // namespace

std::pair<RedisCacheItemMetadata, bool> TrevanicCache::getMetadataFromRedis(const std::string& key) {
  auto avail = IsRedisAvailable();
  if (!avail || !*avail || key.empty()) return {{}, false};
  auto r = redisClient_->GetClient()->Do(Ctx::Background().WithTimeout(Milliseconds(200)),
                                         hmgetMetadata(kCachedObjectPrefix + key));
  if (!r) return {{}, false};
  return metadataFromHMGetVals(hmgetValues(*r));
}

std::pair<RedisCacheItemMetadata, bool> TrevanicCache::GetCacheKeyDetailsByIndex(const std::string& indexType,
                                                                                 const std::string& value) {
  auto avail = IsRedisAvailable();
  if (!avail) {
    log::Warnf("failed to get cache key details by index, {}", avail.error().Message());
    return {{}, false};
  }
  if (!*avail || value.empty()) return {{}, false};
  if (indexType != kIndexItemId && indexType != kIndexDisplayId) return {{}, false};
  auto conn = redisClient_->GetClient();
  auto r = conn->Do(Ctx::Background(), {"HGET", indexKey(indexType), value});
  if (!r || r->IsNil()) {
    log::Warnf("[GetCacheKeyDetailsByIndex] failed to get cache key details by index, indexType: {}, value: {}, "
               "Error: {}",
               indexType, value, r ? "redis: nil" : r.error().Message());
    return {{}, false};
  }
  std::string cacheKey = r->str;
  auto m = conn->Do(Ctx::Background(), hmgetMetadata(cacheKey));
  if (!m) {
    log::Warnf("[GetCacheKeyDetailsByIndex] failed to get metadata from cache key, cacheKey: {}, Error: {}", cacheKey,
               m.error().Message());
    return {{}, false};
  }
  return metadataFromHMGetVals(hmgetValues(*m));
}

bool TrevanicCache::IsCacheIndexExists(const std::string& indexType, const std::string& value) {
  auto avail = IsRedisAvailable();
  if (!avail) {
    log::Warnf("failed to check if cache index exists, {}", avail.error().Message());
    return false;
  }
  if (!*avail || value.empty()) return false;
  if (indexType != kIndexItemId && indexType != kIndexDisplayId) {
    log::Warnf("IsCacheIndexExists: unknown index type {}", strconv::Quote(indexType));
    return false;
  }
  auto r = redisClient_->GetClient()->Do(Ctx::Background(), {"HEXISTS", indexKey(indexType), value});
  return r && r->integer == 1;
}

Result<void> TrevanicCache::removeIndexes(const std::string& fullKey) {
  auto conn = redisClient_->GetClient();
  auto r = conn->Do(Ctx::Background(), {"HMGET", fullKey, "object_item_id", "object_display_id"});
  if (!r) return Fail(r.error());
  std::vector<Args> cmds;
  if (r->elements.size() >= 1 && !replyText(r->elements[0]).empty()) {
    cmds.push_back(compareAndDelete(kIndexItemId, r->elements[0].str, fullKey));
  }
  if (r->elements.size() >= 2 && !replyText(r->elements[1]).empty()) {
    cmds.push_back(compareAndDelete(kIndexDisplayId, r->elements[1].str, fullKey));
  }
  if (cmds.empty()) return {};
  auto x = runWithScript(*conn, Ctx::Background(), cmds);
  if (!x) return Fail(x.error());
  return {};
}

Result<std::optional<redis_utils::KeyFieldMap>> TrevanicCache::getKeysValuesFromRedis(const Ctx& ctx,
                                                                                     const std::string& prefix) {
  // A layer that is on but has lost its connection fails the listing as a
  // failed scan does: what the process holds alone is not the whole cache.
  auto avail = IsRedisAvailable();
  if (!avail) return Fail(Wrapf(avail.error(), "failed to get keys from redis cache, Error: {}"));
  if (!*avail) return std::optional<redis_utils::KeyFieldMap>();
  const std::string itemMeta = std::string(kCachedObjectPrefix) + "ITEMMETA:";
  auto r = prefix.empty()
               ? redisClient_->HGetKeysValuesSkipping(ctx, kCachedObjectPrefix, 500,
                                                      [&](const std::string& k) { return k.starts_with(itemMeta); })
               : redisClient_->HGetKeysValuesWithContext(ctx, kCachedObjectPrefix + prefix, 500);
  if (!r) return Fail(Wrapf(r.error(), "failed to get keys from redis cache, Error: {}"));
  return std::optional<redis_utils::KeyFieldMap>(std::move(*r));
}

std::vector<std::string> TrevanicCache::getKeysExpirationFromRedis() {
  auto avail = IsRedisAvailable();
  if (!avail) {
    log::Warnf("failed to get keys expiration from redis cache, {}", avail.error().Message());
    return {};
  }
  if (!*avail) return {};
  std::string now = fmt::format("{:.0f}", static_cast<double>(Time::Now().UnixNano()));
  auto r = redisClient_->GetClient()->Do(Ctx::Background(),
                                         {"ZRANGEBYSCORE", kRedisCachedItemsSet, "-inf", now, "LIMIT", "0", "-1"});
  if (!r) {
    log::Warnf("failed to get keys by expiration time range: {}", r.error().Message());
    return {};
  }
  std::vector<std::string> out;
  for (auto& e : r->elements) out.push_back(std::move(e.str));
  return out;
}

// ---- string keys ---------------------------------------------------------------------------

std::pair<int64_t, bool> TrevanicCache::RedisIncrWithExpire(const std::string& key, Duration ttl) {
  auto avail = IsRedisAvailable();
  if (!avail || !*avail || key.empty()) return {0, false};
  auto ctx = Ctx::Background().WithTimeout(Milliseconds(500));
  auto conn = redisClient_->GetClient();
  auto r = conn->Do(ctx, {"INCR", key});
  if (!r) {
    log::Warnf("failed to INCR redis key {}: {}", key, r.error().Message());
    return {0, false};
  }
  if (ttl.ns > 0) {
    int64_t secs = ttl.ns / kSecond.ns;
    (void)conn->Do(ctx, {"EXPIRE", key, std::to_string(secs < 1 ? 1 : secs)});
  }
  return {r->integer, true};
}

std::pair<std::string, bool> TrevanicCache::RedisGetString(const std::string& key) {
  auto avail = IsRedisAvailable();
  if (!avail || !*avail || key.empty()) return {"", false};
  auto r = redisClient_->GetClient()->Do(Ctx::Background().WithTimeout(Milliseconds(200)), {"GET", key});
  if (!r || r->kind != Reply::kString || r->str.empty()) return {"", false};
  return {r->str, true};
}

bool TrevanicCache::RedisDeleteKey(const std::string& key) {
  auto avail = IsRedisAvailable();
  if (!avail || !*avail || key.empty()) return false;
  auto r = redisClient_->GetClient()->Do(Ctx::Background().WithTimeout(Milliseconds(200)), {"DEL", key});
  if (!r) {
    log::Warnf("failed to DEL redis key {}: {}", key, r.error().Message());
    return false;
  }
  return true;
}

// ---- clean-up ------------------------------------------------------------------------------

void TrevanicCache::cleanupExpiredItems(const Ctx& ctx, Duration interval) {
  if (!IsRedisCacheEnabled()) return;
  while (ctx.SleepFor(interval)) {
    if (!connectivityOK()) continue;
    if (auto r = deleteExpiredItems(); !r) {
      log::Warnf("failed to delete expired cached items from redis, error: {}", r.error().Message());
    }
  }
}

Result<void> TrevanicCache::deleteExpiredItems() {
  auto avail = IsRedisAvailable();
  if (!avail) return Fail(avail.error());
  if (!*avail) return {};
  auto keys = getKeysExpirationFromRedis();
  auto conn = redisClient_->GetClient();
  for (size_t start = 0; start < keys.size(); start += 500) {
    size_t end = std::min(keys.size(), start + 500);
    std::vector<Args> reads;
    for (size_t i = start; i < end; ++i) reads.push_back({"HMGET", keys[i], "object_item_id", "object_display_id"});
    auto ids = conn->Pipeline(Ctx::Background(), reads);
    if (!ids) return Fail(ids.error());
    for (const auto& rep : *ids) {
      if (auto e = redis_utils::ReplyError(rep)) return Fail(*e);
    }
    std::vector<Args> writes;
    for (size_t i = start; i < end; ++i) {
      const Reply& rep = (*ids)[i - start];
      if (rep.elements.size() >= 1 && !replyText(rep.elements[0]).empty()) {
        writes.push_back(compareAndDelete(kIndexItemId, rep.elements[0].str, keys[i]));
      }
      if (rep.elements.size() >= 2 && !replyText(rep.elements[1]).empty()) {
        writes.push_back(compareAndDelete(kIndexDisplayId, rep.elements[1].str, keys[i]));
      }
    }
    Args unlink{"UNLINK"};
    Args zrem{"ZREM", kRedisCachedItemsSet};
    unlink.insert(unlink.end(), keys.begin() + start, keys.begin() + end);
    zrem.insert(zrem.end(), keys.begin() + start, keys.begin() + end);
    writes.push_back(std::move(unlink));
    writes.push_back(std::move(zrem));
    if (auto w = runWithScript(*conn, Ctx::Background(), writes); !w) return Fail(w.error());
  }
  return {};
}

// ---- metadata parsers -----------------------------------------------------------------------

std::optional<std::vector<std::string>> unmarshalRedisItemTags(const std::string& text) {
  if (text.empty() || text == "null") return std::nullopt;
  std::vector<std::string> tags;
  if (auto r = json::Unmarshal(text, tags); !r) {
    log::Warnf("failed to unmarshal cache item tags: {}", r.error().Message());
    return std::nullopt;
  }
  return tags;
}

std::map<std::string, std::vector<std::string>> unmarshalRedisClassicKeyAttributes(const std::string& text) {
  std::map<std::string, std::vector<std::string>> out;
  if (text.empty() || text == "null") return out;
  if (auto r = json::Unmarshal(text, out); !r) {
    log::Warnf("failed to unmarshal cache classic key attributes: {}", r.error().Message());
    return {};
  }
  return out;
}

namespace {
std::string field(const FieldMap& f, const char* name) {
  auto it = f.find(name);
  return it == f.end() ? "" : it->second;
}
}  // namespace

RedisCacheItemMetadata metadataFromRedisFields(const FieldMap& f) {
  RedisCacheItemMetadata m;
  m.ObjType = field(f, "object_type");
  m.ItemID = field(f, "object_item_id");
  m.DisplayId = field(f, "object_display_id");
  m.ItemName = field(f, "object_item_name");
  m.KeyType = field(f, "object_key_type");
  m.ItemState = field(f, "object_item_state");
  if (auto tags = unmarshalRedisItemTags(field(f, "object_item_tags"))) m.Tags = std::move(*tags);
  if (auto v = strconv::ParseInt(field(f, "object_version"), 10, 32)) m.Version = static_cast<int32_t>(*v);
  m.LockOnRead = strconv::ParseBool(field(f, "object_lock_on_read")).value_or(false);
  m.ClassicKeyAttributes = unmarshalRedisClassicKeyAttributes(field(f, "object_classic_key_attributes"));
  return m;
}

std::pair<RedisCacheItemMetadata, bool> metadataFromHMGetVals(const std::vector<std::optional<std::string>>& vals) {
  FieldMap f;
  for (size_t i = 0; i < vals.size() && i < metadataFields().size(); ++i) {
    if (vals[i] && !vals[i]->empty()) f[metadataFields()[i]] = *vals[i];
  }
  auto m = metadataFromRedisFields(f);
  if (m.ObjType.empty()) return {{}, false};
  return {m, true};
}

}  // namespace morvelin::cache
