// Copies of classic keys in Azure Key Vault: imported keys, named after the
// item or an external key name, whose versions follow the classic key's.
#pragma once

#include <memory>

#include "classic_keys/targets/base.h"

namespace morvelin::kms::azure {

// Reads the key attributes "vault-name" and "key-operations" and the
// association attributes "auto_disable_prev_key_ver" and "external_key_name".
Result<std::unique_ptr<TargetKMSI>> NewAzureTargetKMS(const types::GetTargetDetailsOutput& target,
                                                      const std::string& aliasHelper, const std::string& keyType,
                                                      const KeyAttributes& keyAttributes,
                                                      const AssocAttributes& assocAttributes);

// Every listed operation must be allowed for the key type.
Result<void> VerifyKeyOps(const std::string& keyType, const std::vector<std::string>& ops);

}  // namespace morvelin::kms::azure
