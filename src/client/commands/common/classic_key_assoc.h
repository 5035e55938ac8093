// Keeping the copies of classic keys in external key stores in step with the
// platform: associating a key with a store's target (the key is pushed
// there), removing associations, switching the key's state and deleting
// keys with their copies. Free functions over the `Client` interface, each
// under the key's rotation lock on the platform.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classic_keys/targets/base.h"
#include "sdk/client.h"

namespace morvelin::commands {

using TargetKMSI = kms::TargetKMSI;

// Builds the manager of a target's key store for a classic key (the target
// details, the association's attributes, the key's details).
using TargetKMSFactory = std::function<Result<std::unique_ptr<TargetKMSI>>(
    const types::GetTargetDetailsOutput& target, const std::map<std::string, std::string>& assocAttributes,
    const types::ClassicKeyDetailsInfo& key)>;
// Replaces the factory (tests; an empty one restores the default, the
// stores' factory guarded by the key types each store accepts).
void SetTargetKMSFactory(TargetKMSFactory f);

// Associates the key with the target and pushes its material into the
// target's store; returns the new association id ("" for an empty target
// name).
Result<std::string> AddClassicKeyTargetAssoc(sdk::Client& c, const std::string& keyName,
                                             const std::map<std::string, std::vector<std::string>>& keyAttributes,
                                             const std::string& targetName,
                                             const std::map<std::string, std::string>& assocAttributes);
// Removes one association (version 0 or -1: the key as a whole, older
// versions first) from the store and, for the key as a whole, the platform.
Result<void> RemoveClassicKeyTargetAssoc(sdk::Client& c, const std::string& keyName, const std::string& assocId,
                                         int32_t version);
// Removes, for the key as a whole, every classic-key association of the
// list (a target's item associations), a few at a time; one of the failures
// when any failed.
Result<void> RemoveClassicKeysTargetAssociation(sdk::Client& c, const std::vector<types::TargetItemAssociation>& assocs);
// Removes the key's target associations, older versions included, then
// deletes the item with the unchanged input, under the key's rotation lock.
Result<types::DeleteItemOutput> DeleteClassicKey(sdk::Client& c, const types::DeleteItemInput& in);
// Enables or disables the key (version 0 or -1: the key as a whole) in every
// store it was pushed to, then on the platform, under the key's rotation
// lock; the stores already switched are switched back when a later step
// fails.
Result<void> ChangeClassicKeyState(sdk::Client& c, const std::string& name, int32_t version, bool enabled);
// Every classic key of the list, a few at a time, for version 0,
// immediately; one of the failures when any failed.
Result<void> DeleteClassicKeys(sdk::Client& c, const std::vector<types::Item>& items);

}  // namespace morvelin::commands
