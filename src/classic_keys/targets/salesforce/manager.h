// Copies of classic keys as tenant secrets of a Salesforce org.
#pragma once

#include <memory>

#include "classic_keys/targets/base.h"

namespace morvelin::kms::salesforce {

// Reads the key attribute "salesforce-tenant-secret-type".
Result<std::unique_ptr<TargetKMSI>> NewSalesForceTargetKMS(const types::GetTargetDetailsOutput& target,
                                                           const std::string& aliasHelper,
                                                           const KeyAttributes& keyAttributes);

// The tenant secret's description: the metadata, then "name: <item name>"
// and "version: <last version>" lines.
std::string itemDescription(const types::Item& item);

}  // namespace morvelin::kms::salesforce
