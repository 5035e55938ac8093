// Copies of classic keys in AWS KMS: symmetric keys with imported material,
// named by an alias, optionally replicated into further regions.
#pragma once

#include <memory>

#include "classic_keys/targets/base.h"

namespace morvelin::kms::aws {

// Reads the association attributes "multi_region", "regions",
// "external_key_name" and "auto_disable_prev_key_ver".
Result<std::unique_ptr<TargetKMSI>> NewAWSTargetKMS(const types::GetTargetDetailsOutput& target,
                                                    const std::string& aliasHelper,
                                                    const AssocAttributes& assocAttributes);

Result<void> ValidateAWSAliasName(const std::string& aliasName);

// A tag text as key and value ("env:prod" gives env and prod); nullopt for a
// text that gives no key.
std::optional<std::pair<std::string, std::string>> parseTagString(const std::string& text);

}  // namespace morvelin::kms::aws
