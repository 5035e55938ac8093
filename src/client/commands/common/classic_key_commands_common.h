// What the key commands share: the flag records that name the key a command
// works with, and their checks.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::commands {

struct EncryptKeySelection {
  std::string KeyName;
  std::string DisplayId;
  int64_t ItemId = 0;
  void Reflect(reflect::Fields& f) {
    f("KeyName", KeyName,
      R"(cli:"k,key-name" usage:"The name of the key to use in the encryption process" json:"key-name")");
    f("DisplayId", DisplayId,
      R"(cli:"d,display-id" usage:"The display id of the key to use in the encryption process" json:"display-id")");
    f("ItemId", ItemId,
      R"(cli:"I,item-id" usage:"The item id of the key to use in the encryption process" json:"item-id")");
  }
};

struct DecryptKeySelection {
  std::string KeyName;
  std::string DisplayId;
  int64_t ItemId = 0;
  void Reflect(reflect::Fields& f) {
    f("KeyName", KeyName,
      R"(cli:"k,key-name" usage:"The name of the key to use in the decryption process" json:"key-name")");
    f("DisplayId", DisplayId,
      R"(cli:"d,display-id" usage:"The display id of the key to use in the decryption process" json:"display-id")");
    f("ItemId", ItemId,
      R"(cli:"I,item-id" usage:"The item id of the key to use in the decryption process" json:"item-id")");
  }
};

// One of the three must name the key.
Result<void> verifyKeySelection(const std::string& keyName, const std::string& displayId, int64_t itemId);
inline Result<void> verifyEncryptKeySelection(const EncryptKeySelection& k) {
  return verifyKeySelection(k.KeyName, k.DisplayId, k.ItemId);
}
inline Result<void> verifyDecryptKeySelection(const DecryptKeySelection& k) {
  return verifyKeySelection(k.KeyName, k.DisplayId, k.ItemId);
}

}  // namespace morvelin::commands

#include <optional>
#include <utility>

#include "client/profile.h"
#include "infra/types/classic_keys.h"
#include "infra/types/items.h"
#include "sdk/client.h"

namespace morvelin::commands {

// A classic key's item from the cache layer, without asking the platform; a
// miss is the cache's not-found error.
Result<types::Item> describeClassicKeyFromCache(client::Profile& profile, sdk::Client* client, int64_t itemId,
                                                const std::string& displayId, const std::string& name);
// The cache key of a classic-key value for the caller: "" without a caller
// (profile null).
Result<std::string> calcCacheKey(sdk::Client* client, const std::string& name, const std::string& commandWord,
                                 client::Profile* profile);
// The cached value of a classic key (none on a miss) and the cache key.
Result<std::pair<std::optional<types::GetClassicKeyValueOutput>, std::string>> getClassicKeyValueFromCache(
    const std::string& name, sdk::Client* client, client::Profile* profile);

}  // namespace morvelin::commands

namespace morvelin::commands {

// Stores a freshly fetched classic-key value under the cache key with the
// metadata the cache indexes. Nothing is stored without a name, for a value
// of another version than the item's newest, or without a cache key. The
// value's tags move into the metadata.
void setClassicKeyValueToCache(const std::string& displayId, const std::string& name, int64_t itemId,
                               const std::string& cacheKey, types::GetClassicKeyValueOutput value,
                               const std::optional<types::Item>& item);

}  // namespace morvelin::commands
