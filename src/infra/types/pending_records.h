// PENDING: records of neighbouring parts of the data model that this code
// needs and that are not defined yet (account records). Each matches its final JSON form. When the
// owning header defines one, delete it here and include that header instead.
#pragma once

#include <string>

#include "infra/types/text_types.h"

namespace morvelin::types {

// A customer fragment of a gateway cluster.
struct CfInfo {
  std::string Id;
  std::string Name;
  std::string Description;
  std::string Hash;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Id, R"(json:"id,omitempty")");
    MV_FIELD(Name, R"(json:"cf_name,omitempty")");
    MV_FIELD(Description, R"(json:"description,omitempty")");
    MV_FIELD(Hash, R"(json:"hash,omitempty")");
  }
};

// Settings of an Azure storage-account rotated secret.
struct AzureStorageAccountPayload {
  bool ProvideAccountDetails = false;
  std::string AzureResourceGroupName;
  std::string AzureResourceName;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(ProvideAccountDetails, R"(json:"provide_account_details,omitempty")");
    MV_FIELD(AzureResourceGroupName, R"(json:"azure_resource_group_name,omitempty")");
    MV_FIELD(AzureResourceName, R"(json:"azure_resource_name,omitempty")");
  }
};

}  // namespace morvelin::types
