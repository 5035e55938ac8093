// TrevanicCache listings, metadata, and the cache file.

#include <mutex>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "infra/cache/trevanic_cache.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/fsutil/fsutil.h"
#include "infra/http_ex/http_client.h"
#include "infra/log/log.h"
#include "infra/types/item_operations.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/secret_values.h"

namespace morvelin::cache {

namespace {

std::string stripPrefix(std::string_view fullKey) {
  return std::string(fullKey.substr(std::strlen(kCachedObjectPrefix)));
}

// A listing's Redis scan runs under its caller's context (the call scope of
// the command or request on this thread); one that sets no deadline gets
// the five minutes every exchange that sets none gets, so that a server
// whose scan never ends cannot hold the caller for good.
Ctx listingContext() {
  Ctx c = http_ex::ThreadCallScope::Apply(Ctx::Background());
  if (!c.Deadline()) c = c.WithTimeout(http_ex::kDefaultTimeout);
  return c;
}

// The metadata an in-process value stands for.
std::optional<RedisCacheItemMetadata> metadataOfValue(const Any& v, bool withItemID) {
  std::string name = getObjectType(v);
  if (name.empty()) return std::nullopt;
  RedisCacheItemMetadata m;
  m.ObjType = name;
  m.Version = objectVersion(v).value_or(0);
  if (const auto* s = v.As<types::GetSecretValueOutput>()) {
    m.LockOnRead = s->LockOnRead;
    if (withItemID && s->ItemID > 0) m.ItemID = std::to_string(s->ItemID);
  } else if (const auto* r = v.As<types::GetRotatedSecretValueOutput>()) {
    m.LockOnRead = r->LockOnRead;
  }
  return m;
}

std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t p = s.find(',', start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

}  // namespace

Result<std::map<std::string, Any>> TrevanicCache::Keys(const std::string& prefix) {
  std::map<std::string, Any> out;
  if (!enableCache_) return out;
  for (auto& [k, v] : inMemoryCache_.GetALL()) {
    if (prefix.empty() || k.starts_with(prefix)) out[k] = v;
  }
  // A layer that is off holds nothing to list; one that is on but has lost
  // its connection, or whose scan failed part-way, would leave the listing
  // short of entries, and its caller must not take the rest for all there
  // is: both fail the listing.
  MORVELIN_TRY(hashes, getKeysValuesFromRedis(listingContext(), prefix));
  if (hashes) {
    for (const auto& [fullKey, fields] : *hashes) {
      std::string key = stripPrefix(fullKey);
      if (out.contains(key)) continue;
      if (auto item = parseRedisCacheItem(std::string(fullKey), fields)) out[key] = item->Payload;
    }
  }
  return out;
}

std::pair<RedisCacheItemMetadata, bool> TrevanicCache::Metadata(const std::string& key) {
  if (!enableCache_ || key.empty()) return {{}, false};
  auto avail = IsRedisAvailable();
  if (!avail) {
    log::Warnf("failed to get metadata from redis cache, key: {}, Error: {}", excludeSecret(key),
               avail.error().Message());
  } else if (*avail) {
    if (auto m = getMetadataFromRedis(key); m.second) return m;
  }
  if (auto v = inMemoryCache_.Get(key)) {
    if (auto m = metadataOfValue(*v, true)) return {*m, true};
  }
  return {{}, false};
}

Result<std::map<std::string, RedisCacheItemMetadata>> TrevanicCache::keysWithMetadata(const std::string& prefix) {
  std::map<std::string, RedisCacheItemMetadata> out;
  if (!enableCache_) return out;
  // A layer that is on but has lost its connection, or whose scan failed
  // part-way, would leave the listing short of entries: its caller must not
  // take the rest for all there is.
  auto avail = IsRedisAvailable();
  if (!avail) return Fail(Wrapf(avail.error(), "failed to get metadata from redis cache, Error: {}"));
  if (*avail) {
    auto r = redisClient_->HGetKeysFieldsWithContext(listingContext(), kCachedObjectPrefix + prefix, metadataFields(),
                                                     500);
    if (!r) return Fail(Wrapf(r.error(), "failed to get metadata from redis cache, Error: {}"));
    for (const auto& [fullKey, fields] : *r) {
      auto m = metadataFromRedisFields(fields);
      auto tags = fields.find("object_item_tags");
      bool tagsDecoded = tags != fields.end() && unmarshalRedisItemTags(tags->second).has_value();
      if (!m.ObjType.empty() || !m.ItemID.empty() || !m.DisplayId.empty() || !m.ItemName.empty() ||
          !m.KeyType.empty() || tagsDecoded) {
        out[stripPrefix(fullKey)] = std::move(m);
      }
    }
  }
  for (const auto& [k, v] : inMemoryCache_.GetALL()) {
    if (!prefix.empty() && !k.starts_with(prefix)) continue;
    if (out.contains(k)) continue;
    if (auto m = metadataOfValue(v, false)) out[k] = *m;
  }
  return out;
}

std::string getTokenFromCacheId(const std::string& id) {
  for (const auto& p : splitComma(id)) {
    if (p.size() >= 2 && p.starts_with("t-")) return p;
  }
  return "";
}

std::string getItemNameNameFromCacheId(const std::string& id) {
  for (const auto& p : splitComma(id)) {
    if (p.starts_with("itemName=")) return p.substr(9);
    if (p.starts_with("itemName")) return p;
  }
  return "";
}

std::string getItemTypeFromCacheId(const std::string& id) {
  if (id.find("get-secret-value") != std::string::npos) return "STATIC_SECRET";
  if (id.find("get-dynamic-secret-value") != std::string::npos) return "DYNAMIC_SECRET";
  if (id.find("get-rotated-secret-value") != std::string::npos) return "ROTATED_SECRET";
  return "";
}

Result<std::string> TrevanicCache::ListItems(const std::string& cacheId) {
  std::string token = getTokenFromCacheId(cacheId);
  types::ListItemsOutput out;
  MORVELIN_TRY(keys, Keys(""));
  for (const auto& [k, v] : keys) {
    if (getTokenFromCacheId(k) != token) continue;
    types::Item item;
    item.ItemName = getItemNameNameFromCacheId(k);
    item.ItemType = types::ItemType(getItemTypeFromCacheId(k));
    out.Items.push_back(std::move(item));
  }
  return json::Marshal(out);
}

// ---- the cache file ------------------------------------------------------------------------
//
// Layout: the magic line, then the AES-SIV ciphertext (under the cache's
// value key, the magic line as associated data) of a CBOR map from key to
// {"type": object-type name, "value": the value's JSON form}. Secret values
// never reach the disk in the clear, and a changed byte fails the load.

namespace {

const std::string kFileMagic = "morvelin-cache-file-v1\n";
// Values of no listed record: texts keep a tag of their own, anything else
// is saved as generic JSON.
const char* kTextType = "string";

Result<crypto_ex::Bytes> fileCipher(const std::vector<uint8_t>& key, crypto_ex::ByteView data, bool seal) {
  auto engine = crypto_ex::SharedCryptoAdapter().AesSiv();
  if (!engine) return Fail(engine.error());
  auto h = (*engine)->NewHandler(key, {crypto_ex::ToBytes(kFileMagic)});
  return seal ? h->Encrypt(data) : h->Decrypt(data);
}

}  // namespace

Result<void> TrevanicCache::SaveFile(const std::string& path) {
  auto key = getRedisEncryptionKey();
  if (!key) return Fail("cannot save the cache file: no value key is set to encrypt it");
  nlohmann::json doc = nlohmann::json::object();
  {
    std::shared_lock l(savingLock_);
    for (const auto& [k, v] : inMemoryCache_.GetALL()) {
      std::string type = getObjectType(v);
      if (type.empty() && v.As<std::string>()) type = kTextType;
      std::string js = "null";
      if (!v.IsNil()) {
        auto m = json::MarshalValue(v.Ptr(), v.Type());
        if (!m) return Fail(Wrapf(m.error(), "failed to register the item types for the encoder: {}"));
        js = std::move(*m);
      }
      try {
        doc[k] = {{"type", type}, {"value", nlohmann::json::parse(js)}};
        // Versions are not part of the values' JSON forms.
        if (auto ver = objectVersion(v)) doc[k]["version"] = *ver;
      } catch (const std::exception& e) {
        return Fail("failed to register the item types for the encoder: {}", e.what());
      }
    }
  }
  std::vector<uint8_t> cbor = nlohmann::json::to_cbor(doc);
  auto sealed = fileCipher(*key, cbor, true);
  if (!sealed) return Fail(Wrapf(sealed.error(), "failed to encrypt the cache file: {}"));
  return fsutil::WriteRegularFile(path, kFileMagic + crypto_ex::ToString(*sealed));
}

Result<void> TrevanicCache::LoadFromFile(const std::string& path) {
  MORVELIN_TRY(bytes, fsutil::ReadOwnFile(path, fsutil::kNoReadLimit));
  auto key = getRedisEncryptionKey();
  if (!key) return Fail("cannot load the cache file: no value key is set to decrypt it");
  if (!bytes.starts_with(kFileMagic)) return Fail("cannot load the cache file {}: not a cache file", path);
  auto plain = fileCipher(*key, crypto_ex::ToBytes(std::string_view(bytes).substr(kFileMagic.size())), false);
  if (!plain) {
    return Fail("cannot load the cache file {}: it was changed or written under another value key", path);
  }
  std::map<std::string, Any> entries;
  try {
    nlohmann::json doc = nlohmann::json::from_cbor(*plain);
    if (!doc.is_object()) return Fail("cannot load the cache file {}: unexpected content", path);
    for (const auto& [k, e] : doc.items()) {
      std::string type = e.at("type").get<std::string>();
      std::string js = e.at("value").dump();
      if (type == kTextType) {
        std::string s;
        if (auto r = json::Unmarshal(js, s); !r) return Fail(r.error());
        entries[k] = Any::Of(std::move(s));
        continue;
      }
      FieldMap fields{{"object_type", type}};
      if (e.contains("version")) fields["object_version"] = std::to_string(e.at("version").get<int32_t>());
      auto v = decodeObject(k, fields, js);
      if (!v) return Fail("cannot load the cache file {}: an entry does not decode", path);
      entries[k] = std::move(*v);
    }
  } catch (const std::exception& e) {
    return Fail("cannot load the cache file {}: {}", path, e.what());
  }
  std::unique_lock l(savingLock_);
  for (auto& [k, v] : entries) {
    if (inMemoryCache_.Has(k)) continue;
    inMemoryCache_.Set(k, std::move(v));
  }
  return {};
}

}  // namespace morvelin::cache
