// The create and update inputs of rotated secrets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/account_details.h"
#include "infra/types/item_general_info.h"
#include "infra/types/item_operations.h"
#include "infra/types/password_policy.h"
#include "infra/types/remote_access.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::types {

struct CreateRotatedSecretInput {
  std::string Name;
  std::optional<RotatedSecretValue> Value;
  std::string Metadata;
  std::string ProtectionKey;
  std::vector<std::string> Tags;
  SetRotatedSecretDetailsInfo RotatedSecretDetails;
  std::string TargetName;
  std::optional<Trellant> TrellantInfo;
  std::optional<bool> ItemProtected;
  std::optional<PasswordPolicyInfo> PasswordPolicy;
  std::optional<types::AgenticRules> AgenticRules;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  std::optional<types::SplunkPayload> SplunkPayload;
  std::optional<bool> LockOnRead;
  std::optional<bool> RotateOnUnlock;
  std::optional<int64_t> LockTTL;
  types::OnBehalfIdentity OnBehalfIdentity;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Value, R"(json:"value,omitempty")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(ProtectionKey, R"(json:"protection_key,omitempty")");
    MV_FIELD(Tags, R"(json:"tags,omitempty")");
    MV_FIELD(RotatedSecretDetails, R"(json:"rotated_secret_details,omitempty")");
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    MV_FIELD(TrellantInfo, R"(json:"trellant_details,omitempty")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection")");
    MV_FIELD(PasswordPolicy, R"(json:"password_policy,omitempty")");
    MV_FIELD(AgenticRules, R"(json:"agentic_rules,omitempty")");
    MV_FIELD(ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
    MV_FIELD(SplunkPayload, R"(json:"splunk_payload,omitempty")");
    MV_FIELD(LockOnRead, R"(json:"lock_on_read,omitempty")");
    MV_FIELD(RotateOnUnlock, R"(json:"rotate_on_unlock,omitempty")");
    MV_FIELD(LockTTL, R"(json:"lock_ttl,omitempty")");
    MV_EMBED(OnBehalfIdentity);
  }
};

struct UpdateRotatedSecretValueInput {
  int64_t ItemID = 0;
  std::string SecretName;
  std::string NewSecretName;
  std::optional<RotatedSecretValue> NewSecretValue;
  std::string Metadata;
  std::string ProtectionKey;
  std::optional<bool> CreateNewVersion;
  std::optional<SetRotatedSecretDetailsInfo> Body;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::optional<Trellant> TrellantInfo;
  std::optional<bool> ItemProtected;
  std::optional<PasswordPolicyInfo> PasswordPolicy;
  std::optional<bool> SkipDryRun;
  std::optional<types::AgenticRules> AgenticRules;
  std::optional<bool> LockOnRead;
  std::optional<bool> RotateOnUnlock;
  std::optional<int64_t> LockTTL;
  std::string AccessId;
  std::string UniqueId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemID, R"(json:"item_id,omitempty")");
    MV_FIELD(SecretName, R"(json:"name,omitempty")");
    MV_FIELD(NewSecretName, R"(json:"new_name,omitempty")");
    MV_FIELD(NewSecretValue, R"(json:"new_secret_value,omitempty")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(ProtectionKey, R"(json:"protection_key,omitempty")");
    MV_FIELD(CreateNewVersion, R"(json:"create_new_version,omitempty")");
    MV_FIELD(Body, R"(json:"rotated_secret_details,omitempty")");
    MV_FIELD(AddTags, R"(json:"add_tags,omitempty")");
    MV_FIELD(RemoveTags, R"(json:"remove_tags,omitempty")");
    MV_FIELD(TrellantInfo, R"(json:"trellant_details,omitempty")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection,omitempty")");
    MV_FIELD(PasswordPolicy, R"(json:"password_policy,omitempty")");
    MV_FIELD(SkipDryRun, R"(json:"skip_dry_run,omitempty")");
    MV_FIELD(AgenticRules, R"(json:"agentic_rules,omitempty")");
    MV_FIELD(LockOnRead, R"(json:"lock_on_read,omitempty")");
    MV_FIELD(RotateOnUnlock, R"(json:"rotate_on_unlock,omitempty")");
    MV_FIELD(LockTTL, R"(json:"lock_ttl,omitempty")");
    MV_FIELD(AccessId, "");
    MV_FIELD(UniqueId, "");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in rotated_secret_ops_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_ROTATED_SECRET_OPS_RECORDS(X) \
  X(morvelin::types::CreateRotatedSecretInput)       \
  X(morvelin::types::UpdateRotatedSecretValueInput)
MORVELIN_TYPES_ROTATED_SECRET_OPS_RECORDS(MORVELIN_REFLECT_EXTERN)
