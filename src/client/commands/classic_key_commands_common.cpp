#include "client/commands/classic_key_commands_common.h"

namespace morvelin::commands {

Result<void> verifyKeySelection(const std::string& keyName, const std::string& displayId, int64_t itemId) {
  if (!keyName.empty() || !displayId.empty() || itemId != 0) return {};
  return Fail("key-name or display-id or item-id must be supplied");
}

}  // namespace morvelin::commands

#include "client/cache/cache.h"
#include "client/commands/describe_item.h"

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
  MORVELIN_TRY(key, calcCacheKey(client, name, "export-classic-key", profile));
  if (key.empty()) return Out{std::nullopt, ""};
  if (auto hit = client::cache::Get(key)) {
    if (const auto* v = hit->As<types::GetClassicKeyValueOutput>()) return Out{*v, key};
  }
  return Out{std::nullopt, key};
}

}  // namespace morvelin::commands
