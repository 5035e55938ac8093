/*
 * Builds an item description from cached data. An item id or display id is first turned into a
 * name through the gateway cache's index. That name is then looked up either in the proactive
 * cache or, when that is off, among the keys of the client cache, where an entry counts only if
 * its key contains the caller's own cache key.
 */
#include "client/commands/common/cached_items.h"

#include "client/cache/cache.h"
#include "client/commands/common/proactive_roads.h"
#include "core/strconv.h"

namespace morvelin::commands {

namespace {

// Keeps empty parts: "a,,b" gives three names and an empty string gives one empty name.
std::vector<std::string> splitNames(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(',', start);
    out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) return out;
    start = pos + 1;
  }
}

std::string dropLeadingSlash(std::string s) {
  if (!s.empty() && s.front() == '/') s.erase(0, 1);
  return s;
}

}  // namespace

// The item is left untouched unless the names match, so one item can be tried against many
// entries. "/a/b" matches "a/b", but "//a" does not match "a", as one slash is dropped.
bool checkMatch(std::string cachedName, const std::string& itemType, const std::string& wantedName,
                types::Item& item) {
  // Whole names only: a cached "a/bc" is another item than a wanted "a/b".
  if (dropLeadingSlash(std::move(cachedName)) != dropLeadingSlash(wantedName)) return false;
  item.ItemType = types::ItemType(itemType);
  item.ItemName = wantedName;
  return true;
}

// The unnamed parameter, the cached item name, is ignored in favour of name. Empty values and an
// id that is not decimal leave what the item already holds.
void applyOfflineDescribeMetadata(types::Item& item, const std::string& name, const std::string& objType,
                                  const std::string& itemId, const std::string& displayId, const std::string&,
                                  const std::string& keyType, const std::vector<std::string>& tags) {
  item.ItemName = name;
  item.ItemType = types::ItemType(objType);
  if (!displayId.empty()) item.DisplayId = displayId;
  if (!keyType.empty()) item.ItemGeneralInfo->ClassicKeyInfo->KeyType = keyType;
  if (auto id = strconv::ParseInt(itemId, 10, 64)) item.ItemID = *id;
  if (!tags.empty()) item.Tags = tags;
}

Result<types::Item> describeFromCache(client::Profile& profile, sdk::Client* client, int64_t itemId,
                                      const std::string& displayId, const std::string& itemName) {
  types::Item item;
  if (!client::cache::Enabled()) return Fail("Not found in cache");

  // The gateway's cache also finds items by id; its entry names the item.
  std::string name = itemName;
  std::pair<cache::RedisCacheItemMetadata, bool> indexed{{}, false};
  // The item id wins: when it is set, the display id is not tried even if the id finds nothing.
  if (itemId != 0) {
    indexed = gatewayCacheKeyDetailsByIndex("itemId", std::to_string(itemId));
  } else if (!displayId.empty()) {
    indexed = gatewayCacheKeyDetailsByIndex("displayId", displayId);
  }
  if (indexed.second) {
    const auto& md = indexed.first;
    item.DisplayId = md.DisplayId;
    item.ItemGeneralInfo->ClassicKeyInfo->KeyType = md.KeyType;
    if (auto id = strconv::ParseInt(md.ItemID, 10, 64)) item.ItemID = *id;
    // The indexed name replaces the one the caller passed.
    name = md.ItemName;
  }
  if (name.empty()) return Fail("Not found in cache");

  // With this cache on, its answer is final: a miss is returned as the error and the client cache
  // below is not searched.
  if (gateway::requests::IsNewProActiveCacheEnabled()) {
    clientSubClaims who(client);
    auto md = gateway::requests::DescribeSecretFromCache(name, who);
    if (!md) return Fail(md.error());
    applyOfflineDescribeMetadata(item, name, md->ObjType, md->ItemID, md->DisplayId, md->ItemName, md->KeyType,
                                 md->Tags);
    return item;
  }

  auto callerKey = profile.GetSecretCacheKey(client);
  if (!callerKey) return Fail(callerKey.error());
  MORVELIN_TRY(keys, client::cache::Keys());
  for (const auto& [key, _] : keys) {
    if (key.find(*callerKey) == std::string::npos) continue;
    auto parts = client::cache::UnCalcGetSecretCacheKey(key);
    if (!parts) continue;
    // One entry can hold several secrets fetched together, so its name part may be a list such as
    // "a,b".
    for (const auto& cached : splitNames(parts->names)) {
      if (checkMatch(cached, parts->valueType, name, item)) return item;
    }
  }
  return Fail("Not found in cache");
}

}  // namespace morvelin::commands
