#include "client/commands/common/classic_key_commands_common.h"

namespace morvelin::commands {

Result<void> verifyKeySelection(const std::string& keyName, const std::string& displayId, int64_t itemId) {
  if (!keyName.empty() || !displayId.empty() || itemId != 0) return {};
  return Fail("key-name or display-id or item-id must be supplied");
}

}  // namespace morvelin::commands

#include "client/cache/cache.h"
#include "client/commands/common/cached_items.h"
#include "client/commands/common/proactive_roads.h"
#include "gateway/requests/proactive_cache.h"

namespace morvelin::commands {

Result<types::Item> describeClassicKeyFromCache(client::Profile& profile, sdk::Client* client, int64_t itemId,
                                                const std::string& displayId, const std::string& name) {
  MORVELIN_TRY(item, describeFromCache(profile, client, itemId, displayId, name));
  if (item.ItemType.str() != "CLASSIC_KEY") return Fail("item type {} is not classic key", item.ItemType.str());
  return item;
}

Result<std::string> calcCacheKey(sdk::Client* client, const std::string& name, const std::string& commandWord,
                                 client::Profile* profile) {
  if (profile == nullptr) return std::string();
  MORVELIN_TRY(caller, profile->GetSecretCacheKey(client));
  return client::cache::CalcGetSecretCacheKey(commandWord, caller, {name});
}

Result<std::pair<std::optional<types::GetClassicKeyValueOutput>, std::string>> getClassicKeyValueFromCache(
    const std::string& name, sdk::Client* client, client::Profile* profile) {
  using Out = std::pair<std::optional<types::GetClassicKeyValueOutput>, std::string>;
  if (gateway::requests::IsNewProActiveCacheEnabled()) {
    // The gateway's shared cache, filtered by the caller's access rules.
    return Out{proactiveCachedValue<types::GetClassicKeyValueOutput>(name, client), ""};
  }
  MORVELIN_TRY(key, calcCacheKey(client, name, "export-classic-key", profile));
  if (key.empty()) return Out{std::nullopt, ""};
  if (auto hit = client::cache::Get(key)) {
    if (const auto* v = hit->As<types::GetClassicKeyValueOutput>()) return Out{*v, key};
  }
  return Out{std::nullopt, key};
}

}  // namespace morvelin::commands

#include "infra/log/log.h"

namespace morvelin::commands {

bool classicKeyValueSaved(const std::string& cacheKey) {
  return !cacheKey.empty() || gateway::requests::IsNewProActiveCacheEnabled();
}

std::optional<int64_t> classicKeyValueFence(const std::string& name) {
  if (!gateway::requests::IsNewProActiveCacheEnabled()) return std::nullopt;
  return gateway::requests::ValueCacheFenceGeneration(name);
}

void setClassicKeyValueToCache(const std::string& displayId, const std::string& name, int64_t itemId,
                               const std::string& cacheKey, types::GetClassicKeyValueOutput value,
                               const std::optional<types::Item>& item, std::optional<int64_t> fence) {
  if (name.empty()) {
    log::Warnf("ClassicKeyName is empty for itemId: {}, displayId: {}", itemId, displayId);
    return;
  }
  if (item && item->LastVersion > 0 && value.Version > 0 && item->LastVersion != value.Version) return;
  client::cache::RedisCacheMetadataInput md;
  md.DisplayId = displayId;
  md.ItemName = name;
  md.ItemID = std::to_string(itemId);
  md.Tags = value.Tags;
  const bool withItem =
      item && (!item->ItemState.str().empty() || !item->ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes.empty());
  if (withItem) {
    md.WriteClassicKeyGateMetadata = true;
    md.ItemState = item->ItemState.str();
    md.ClassicKeyAttributes = item->ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes;
    if (md.DisplayId.empty()) md.DisplayId = item->DisplayId;
    if (value.Version == 0 && item->LastVersion > 0) value.Version = item->LastVersion;
  }
  value.Tags.clear();
  if (gateway::requests::IsNewProActiveCacheEnabled()) {
    if (fence) {
      gateway::requests::SaveSecretValueWithMetadataForFence(name, Any::Of(std::move(value)), md, *fence);
    } else {
      gateway::requests::SaveSecretValueWithMetadata(name, Any::Of(std::move(value)), md);
    }
    return;
  }
  if (cacheKey.empty()) return;
  client::cache::CacheOptions opts;
  opts.Metadata = std::move(md);
  (void)client::cache::SetWithOptions(cacheKey, Any::Of(std::move(value)), &opts);
}

}  // namespace morvelin::commands
