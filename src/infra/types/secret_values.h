// Creating static secrets, writing, reading and rolling back their values,
// and file items stored through a gateway.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/items.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct CreateSecretInput {
  std::string Name;
  std::string Value;
  std::string Metadata;
  std::string ProtectionKey;
  std::vector<std::string> Tags;
  ItemSubType SubType;
  std::optional<SetItemRequestBodyParams> Body;
  types::ItemAccessibility ItemAccessibility;
  std::optional<bool> ItemProtected;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Value, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(ProtectionKey, "");
    MV_FIELD(Tags, "");
    MV_FIELD(SubType, "");
    MV_FIELD(Body, "");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(ItemProtected, "");
    MV_FIELD(ItemCustomFieldsDetails, "");
  }
};

struct CreateSecretOutput {
  int64_t ItemID = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ItemID, ""); }
};

struct UpdateSecretValueInput {
  std::string SecretName;
  std::string NewSecretValue;
  StaticSecretFormat Format;
  std::string Metadata;
  std::string ProtectionKey;
  std::optional<bool> CreateNewVersion;
  std::string PasswordUsername;
  int32_t LastVersionNumber = 0;
  std::string Website;
  std::vector<std::string> Websites;
  types::ItemAccessibility ItemAccessibility;
  std::string DisplayMetadata;
  std::optional<types::AgenticRules> AgenticRules;
  std::string ExternalImportedItemId;
  int64_t ImporterVersion = 0;
  std::optional<ItemQJNSyncInput> SkipQJNSyncAssociation;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SecretName, "");
    MV_FIELD(NewSecretValue, "");
    MV_FIELD(Format, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(ProtectionKey, "");
    MV_FIELD(CreateNewVersion, "");
    MV_FIELD(PasswordUsername, "");
    MV_FIELD(LastVersionNumber, "");
    MV_FIELD(Website, "");
    MV_FIELD(Websites, "");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(DisplayMetadata, "");
    MV_FIELD(AgenticRules, "");
    MV_FIELD(ExternalImportedItemId, "");
    MV_FIELD(ImporterVersion, "");
    MV_FIELD(SkipQJNSyncAssociation, "");
  }
};

struct GetSecretValueInput {
  std::string Name;
  int32_t Version = 0;
  types::ItemAccessibility ItemAccessibility;
  std::string RequestedHttpMethod;
  std::string InternalUse;
  bool UnwrapToken = false;
  int64_t ID = 0;
  bool IsKmipOperation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Version, "");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(RequestedHttpMethod, "");
    MV_FIELD(InternalUse, "");
    MV_FIELD(UnwrapToken, "");
    MV_FIELD(ID, "");
    MV_FIELD(IsKmipOperation, R"(json:"-")");
  }
};

struct GetSecretValueOutput {
  std::string Value;
  bool LockOnRead = false;
  int32_t Version = 0;
  int64_t ItemID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Value, "");
    MV_FIELD(LockOnRead, R"(json:"lock_on_read,omitempty")");
    MV_FIELD(Version, R"(json:"-")");
    MV_FIELD(ItemID, R"(json:"-")");
  }
};

struct GetSecretsValueInput {
  std::vector<std::string> Names;
  int32_t Version = 0;
  types::ItemAccessibility ItemAccessibility;
  std::string RequestMethod;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Names, "");
    MV_FIELD(Version, "");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(RequestMethod, "");
  }
};

struct GetSecretsValueOutput {
  std::map<std::string, std::string> Values;
  std::map<std::string, int32_t> Versions;
  std::map<std::string, int64_t> ItemIDs;
  std::map<std::string, bool> LockOnRead;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Values, "");
    MV_FIELD(Versions, R"(json:"-")");
    MV_FIELD(ItemIDs, R"(json:"-")");
    MV_FIELD(LockOnRead, R"(json:"lock_on_read,omitempty")");
  }
};

struct GetSecretVersionsValueInput {
  std::string Name;
  int32_t LastVersions = 0;
  types::ItemAccessibility ItemAccessibility;
  std::string RequestMethod;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(LastVersions, "");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(RequestMethod, "");
  }
};

// Values by version number (written with decimal keys).
struct GetSecretVersionsValueOutput {
  std::map<int32_t, std::string> Values;
  bool LockOnRead = false;
  int64_t ItemID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Values, "");
    MV_FIELD(LockOnRead, R"(json:"-")");
    MV_FIELD(ItemID, R"(json:"-")");
  }
};

struct RollbackSecretInput {
  std::string ItemName;
  int32_t OldSecretVersion = 0;
  types::ItemAccessibility ItemAccessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, "");
    MV_FIELD(OldSecretVersion, "");
    MV_FIELD(ItemAccessibility, "");
  }
};

struct RollbackSecretOutput {
  void Reflect(reflect::Fields&) {}
};

struct UnwrapTokenOutput {
  std::string Value;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Value, R"(json:"value,omitempty")"); }
};

struct GatewayFileItemValueInput {
  std::string Name;
  std::string Value;
  std::string Metadata;
  std::string ProtectionKey;
  std::string GatewayUrl;
  std::vector<std::string> Tags;
  std::optional<SetItemRequestBodyParams> Body;
  types::ItemAccessibility ItemAccessibility;
  std::optional<bool> ItemProtected;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Value, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(ProtectionKey, "");
    MV_FIELD(GatewayUrl, "");
    MV_FIELD(Tags, "");
    MV_FIELD(Body, "");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(ItemProtected, "");
    MV_FIELD(ItemCustomFieldsDetails, "");
  }
};

struct GetGatewayFileItemValueInput {
  std::string Name;
  int32_t Version = 0;
  types::ItemAccessibility ItemAccessibility;
  int64_t ID = 0;
  std::string GatewayUrl;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Version, "");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(ID, "");
    MV_FIELD(GatewayUrl, "");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in secret_values_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_SECRET_VALUES_RECORDS(X)    \
  X(morvelin::types::CreateSecretInput)            \
  X(morvelin::types::CreateSecretOutput)           \
  X(morvelin::types::UpdateSecretValueInput)       \
  X(morvelin::types::GetSecretValueInput)          \
  X(morvelin::types::GetSecretValueOutput)         \
  X(morvelin::types::GetSecretsValueInput)         \
  X(morvelin::types::GetSecretsValueOutput)        \
  X(morvelin::types::GetSecretVersionsValueInput)  \
  X(morvelin::types::GetSecretVersionsValueOutput) \
  X(morvelin::types::RollbackSecretInput)          \
  X(morvelin::types::RollbackSecretOutput)         \
  X(morvelin::types::UnwrapTokenOutput)            \
  X(morvelin::types::GatewayFileItemValueInput)    \
  X(morvelin::types::GetGatewayFileItemValueInput)
MORVELIN_TYPES_SECRET_VALUES_RECORDS(MORVELIN_REFLECT_EXTERN)
