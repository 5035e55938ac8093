// The create, read and update records of dynamic-secret items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/account_details.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/item_general_info.h"
#include "infra/types/items.h"
#include "infra/types/remote_access.h"

namespace morvelin::types {

// Creating a dynamic secret (in-process form).
struct CreateDynamicSecretInput {
  std::string Name;
  std::string Metadata;
  std::string ProtectionKey;
  std::string ProducerType;
  std::string ProducerMetadata;
  std::string ProducerDetails;
  std::vector<std::string> Tags;
  std::optional<SetItemRequestBodyParams> Body;
  std::optional<bool> ItemProtected;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(ProtectionKey, "");
    MV_FIELD(ProducerType, "");
    MV_FIELD(ProducerMetadata, "");
    MV_FIELD(ProducerDetails, "");
    MV_FIELD(Tags, "");
    MV_FIELD(Body, "");
    MV_FIELD(ItemProtected, "");
    MV_FIELD(ItemCustomFieldsDetails, "");
  }
};

// A dynamic secret's definition and state.
struct GetDynamicSecretDetailsOutput {
  std::string ItemName;
  int64_t ItemID = 0;
  std::string ItemType;
  std::string Metadata;
  std::string ProtectionKeyName;
  bool WithCustomerFragment = false;
  bool IsEnabled = false;
  types::ItemState ItemState;
  std::string ProducerDetails;
  std::string ProducerDetailsSummery;
  DynamicSecretProducerInfo ProducerInfo;
  std::vector<std::optional<ItemTargetAssociation>> ItemTargetsAssoc;
  std::optional<Trellant> TrellantInfo;
  std::optional<types::AgenticRules> AgenticRules;
  std::vector<std::string> Tags;
  bool ItemProtected = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, "");
    MV_FIELD(ItemID, "");
    MV_FIELD(ItemType, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(ProtectionKeyName, "");
    MV_FIELD(WithCustomerFragment, "");
    MV_FIELD(IsEnabled, "");
    MV_FIELD(ItemState, "");
    MV_FIELD(ProducerDetails, "");
    MV_FIELD(ProducerDetailsSummery, "");
    MV_FIELD(ProducerInfo, "");
    MV_FIELD(ItemTargetsAssoc, "");
    MV_FIELD(TrellantInfo, "");
    MV_FIELD(AgenticRules, "");
    MV_FIELD(Tags, "");
    MV_FIELD(ItemProtected, "");
  }
};

struct UpdateDynamicSecretDetailsInput {
  std::string Name;
  int64_t ItemID = 0;
  std::string NewName;
  std::string Metadata;
  std::string ProtectionKey;
  std::string ProducerDetails;
  std::optional<Trellant> TrellantInfo;
  std::optional<types::AgenticRules> AgenticRules;
  std::optional<bool> ItemProtected;
  std::string UserTtl;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(ItemID, "");
    MV_FIELD(NewName, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(ProtectionKey, "");
    MV_FIELD(ProducerDetails, "");
    MV_FIELD(TrellantInfo, "");
    MV_FIELD(AgenticRules, "");
    MV_FIELD(ItemProtected, "");
    MV_FIELD(UserTtl, "");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in dynamic_secret_ops_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_DYNAMIC_SECRET_OPS_RECORDS(X) \
  X(morvelin::types::CreateDynamicSecretInput)       \
  X(morvelin::types::GetDynamicSecretDetailsOutput)  \
  X(morvelin::types::UpdateDynamicSecretDetailsInput)
MORVELIN_TYPES_DYNAMIC_SECRET_OPS_RECORDS(MORVELIN_REFLECT_EXTERN)
