// Which classic key types each external key store accepts, and the factory
// that builds a store's manager for a target.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classic_keys/targets/base.h"

namespace morvelin::kms {

// Target type to the classic key types its store accepts.
const std::map<std::string, std::vector<std::string>>& supportedTargetKeyTypes();

// The manager of the store of a target type ("aws", "azure", "gcp",
// "salesforce", exactly).
Result<std::unique_ptr<TargetKMSI>> NewTargetKMS(const std::string& targetType,
                                                 const types::GetTargetDetailsOutput& target,
                                                 const std::string& aliasHelper, const std::string& keyType,
                                                 const KeyAttributes& keyAttributes,
                                                 const AssocAttributes& assocAttributes);

// The factory, guarded by the table: a key type the target's store does not
// accept (or a target type the table does not list) builds nothing.
Result<std::unique_ptr<TargetKMSI>> createTargetKMSWrapper(const types::GetTargetDetailsOutput& target,
                                                           const AssocAttributes& assocAttributes,
                                                           const types::ClassicKeyDetailsInfo& key);

}  // namespace morvelin::kms
