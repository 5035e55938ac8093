// The item as the caches know it: what describe-item and the classic-key
// commands answer without asking the platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/profile.h"
#include "core/error.h"
#include "infra/types/items.h"
#include "sdk/client.h"

namespace morvelin::commands {

// The item built from what the caches know; "Not found in cache" otherwise.
Result<types::Item> describeFromCache(client::Profile& profile, sdk::Client* client, int64_t itemId,
                                      const std::string& displayId, const std::string& itemName);
// Fills the item from the proactive cache's metadata of name: the name, the
// object type as item type, and the display id, key type, item id (when
// decimal) and tags that are given.
void applyOfflineDescribeMetadata(types::Item& item, const std::string& name, const std::string& objType,
                                  const std::string& itemId, const std::string& displayId,
                                  const std::string& itemName, const std::string& keyType,
                                  const std::vector<std::string>& tags);
// Whether a cached name is the wanted one (one leading "/" ignored on
// either side); on a match the item takes the type and the wanted name.
bool checkMatch(std::string cachedName, const std::string& itemType, const std::string& wantedName,
                types::Item& item);

}  // namespace morvelin::commands
