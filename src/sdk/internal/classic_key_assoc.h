// Deleting classic keys, and switching their state, that still have copies in external key stores: the
// key's target associations are removed first (on the platform and, where
// the key was pushed, in the store), then the item. Free functions over the
// `Client` interface, for the delete commands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/client.h"

namespace morvelin::sdk {

// The part of an external key store's manager that a removal uses.
class TargetKMSI {
 public:
  virtual ~TargetKMSI() = default;
  virtual Result<void> DeleteKey(const std::string& keyId, const std::string& keyReference, bool wholeKey) = 0;
  virtual Result<void> RemoveTargetAttributes(types::Item& item) = 0;
  virtual Result<void> ChangeKeyState(const std::string& keyId, const std::string& keyReference, bool enabled) = 0;
};

// Builds the manager of a target's key store for a classic key (the target
// details, the association's attributes, the key's details).
using TargetKMSFactory = std::function<Result<std::unique_ptr<TargetKMSI>>(
    const types::GetTargetDetailsOutput& target, const std::map<std::string, std::string>& assocAttributes,
    const types::ClassicKeyDetailsInfo& key)>;
// Replaces the factory (tests; an empty one restores the default, which
// knows no key store of this build).
void SetTargetKMSFactory(TargetKMSFactory f);

// Removes the key's target associations, older versions included, then
// deletes the item with the unchanged input, under the key's rotation lock.
Result<types::DeleteItemOutput> DeleteClassicKey(Client& c, const types::DeleteItemInput& in);
// Enables or disables the key (version 0 or -1: the key as a whole) in every
// store it was pushed to, then on the platform, under the key's rotation
// lock; the stores already switched are switched back when a later step
// fails.
Result<void> ChangeClassicKeyState(Client& c, const std::string& name, int32_t version, bool enabled);
// Every classic key of the list at once, for version 0, immediately; one of
// the failures when any failed.
Result<void> DeleteClassicKeys(Client& c, const std::vector<types::Item>& items);

}  // namespace morvelin::sdk
