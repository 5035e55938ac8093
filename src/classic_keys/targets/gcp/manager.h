// Copies of classic keys in GCP Cloud KMS: key versions imported through
// import jobs, with labels that follow the item.
#pragma once

#include <memory>

#include "classic_keys/targets/base.h"

namespace morvelin::kms::gcp {

// Reads the key attributes "project-id", "location-id", "keyring-name",
// "purpose", "algorithm" and "protection-level", and the association
// attributes "auto_disable_prev_key_ver" and "external_key_name".
Result<std::unique_ptr<TargetKMSI>> NewGCPTargetKMS(const types::GetTargetDetailsOutput& target,
                                                    const std::string& aliasHelper, const std::string& keyType,
                                                    const KeyAttributes& keyAttributes,
                                                    const AssocAttributes& assocAttributes);

}  // namespace morvelin::kms::gcp
