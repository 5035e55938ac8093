// The target record, its general attributes and the request and reply
// records of the target operations.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "infra/types/item_operations.h"
#include "infra/types/items.h"
#include "infra/types/locking.h"
#include "infra/types/remote_access.h"
#include "infra/types/target_details.h"
#include "infra/types/target_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct Target {
  std::string TargetName;
  types::TargetType TargetType;
  types::TargetSubType TargetSubType;
  int64_t TargetID = 0;
  std::string Comment;
  bool WithCustomerFragment = false;
  std::string ProtectionKeyName;
  std::vector<std::optional<ItemVersion>> TargetVersions;
  std::vector<std::string> ClientPermissions;
  int32_t LastVersion = 0;
  std::string TargetDetails;
  std::map<std::string, Any> Attributes;
  std::vector<TargetItemAssociation> TargetItemsAssoc;
  std::optional<types::LockingInfo> LockingInfo;
  types::ObjStatInfo ObjStatInfo;
  bool IsAccessRequestEnabled = false;
  std::string AccessRequestStatus;
  types::AccessRequestStatus LastAccessRequestStatus;
  std::string ParentTargetName;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    MV_FIELD(TargetType, R"(json:"target_type,omitempty")");
    MV_FIELD(TargetSubType, R"(json:"target_sub_type,omitempty")");
    MV_FIELD(TargetID, R"(json:"target_id,omitempty")");
    MV_FIELD(Comment, R"(json:"comment,omitempty")");
    MV_FIELD(WithCustomerFragment, R"(json:"with_customer_fragment")");
    MV_FIELD(ProtectionKeyName, R"(json:"protection_key_name")");
    MV_FIELD(TargetVersions, R"(json:"target_versions,omitempty")");
    MV_FIELD(ClientPermissions, R"(json:"client_permissions")");
    MV_FIELD(LastVersion, R"(json:"last_version")");
    MV_FIELD(TargetDetails, R"(json:"target_details")");
    MV_FIELD(Attributes, R"(json:"attributes")");
    MV_FIELD(TargetItemsAssoc, R"(json:"target_items_assoc,omitempty")");
    MV_FIELD(LockingInfo, R"(json:"locking_info,omitempty")");
    MV_EMBED(ObjStatInfo);
    MV_FIELD(IsAccessRequestEnabled, R"(json:"is_access_request_enabled")");
    MV_FIELD(AccessRequestStatus, R"(json:"access_request_status")");
    MV_FIELD(LastAccessRequestStatus, R"(json:"last_access_request_status,omitempty")");
    MV_FIELD(ParentTargetName, R"(json:"parent_target_name,omitempty")");
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
  }
  // The association with that item name (one leading "/" ignored on both
  // sides); it points into this record.
  TargetItemAssociation* FindTargetItemAssoc(std::string_view itemName);
};

struct TargetGeneralAttribute {
  int64_t MaxVersions = 0;
  std::optional<bool> LockOnRead;
  std::optional<bool> RotateOnUnlock;
  std::optional<int64_t> LockTTL;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MaxVersions, R"(json:"max_versions,omitempty")");
    MV_FIELD(LockOnRead, R"(json:"lock_on_read,omitempty")");
    MV_FIELD(RotateOnUnlock, R"(json:"rotate_on_unlock,omitempty")");
    MV_FIELD(LockTTL, R"(json:"lock_ttl,omitempty")");
  }
};
// Each accepts an absent record.
bool IsLockOnRead(const TargetGeneralAttribute* a);
bool IsRotateOnUnlock(const TargetGeneralAttribute* a);
int64_t GetLockOnReadTTLMins(const TargetGeneralAttribute* a, int64_t defaultMins);

struct GetTargetDetailsOutput {
  std::optional<TargetTypeDetailsInput> Value;
  std::optional<types::Target> Target;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Value, R"(json:"value,omitempty")");
    MV_FIELD(Target, R"(json:"target,omitempty")");
  }
};
// True for an absent reply, value, linked member or host table.
bool IsLinkedTargetDetailsEmpty(const GetTargetDetailsOutput* o);
// Whether the database (else the Windows) member connects through its parent.
bool ConnectionIsParentTargetType(const GetTargetDetailsOutput& o);

struct GetTargetDetailsInput {
  std::string Name;
  int32_t Version = 0;
  bool AllVersions = false;
  bool BasicData = false;
  types::OnBehalfIdentity OnBehalfIdentity;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Version, "");
    MV_FIELD(AllVersions, "");
    MV_FIELD(BasicData, "");
    MV_EMBED(OnBehalfIdentity);
  }
};

struct CreateTargetInput {
  std::string Name;
  std::string Comment;
  types::TargetType TargetType;
  types::TargetSubType TargetSubType;
  std::string ProtectionKey;
  std::optional<TargetTypeDetailsInput> TargetDetails;
  std::string ParentTargetName;
  std::optional<TargetGeneralAttribute> General;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Comment, "");
    MV_FIELD(TargetType, "");
    MV_FIELD(TargetSubType, "");
    MV_FIELD(ProtectionKey, "");
    MV_FIELD(TargetDetails, "");
    MV_FIELD(ParentTargetName, "");
    MV_FIELD(General, "");
    MV_FIELD(DeleteProtection, "");
  }
};

struct CreateTargetOutput {
  int64_t TargetID = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(TargetID, R"(json:"target_id,omitempty")"); }
};

struct UpdateTargetInput {
  std::string Name;
  std::string NewName;
  std::string NewComment;
  types::TargetSubType TargetSubType;
  types::TargetType TargetType;
  std::optional<TargetGeneralAttribute> General;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(NewName, "");
    MV_FIELD(NewComment, "");
    MV_FIELD(TargetSubType, R"(json:"target_sub_type,omitempty")");
    MV_FIELD(TargetType, "");
    MV_FIELD(General, "");
    MV_FIELD(DeleteProtection, "");
  }
};

struct UpdateTargetDetailsInput {
  std::string Name;
  std::string ProtectionKey;
  std::optional<bool> CreateNewVersion;
  std::optional<TargetTypeDetailsInput> NewDetails;
  std::string ParentTargetName;
  types::TargetSubType TargetSubType;
  std::string AccessId;
  std::string UniqueId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(ProtectionKey, R"(json:"protection_key,omitempty")");
    MV_FIELD(CreateNewVersion, R"(json:"create_new_version,omitempty")");
    MV_FIELD(NewDetails, R"(json:"new_details,omitempty")");
    MV_FIELD(ParentTargetName, R"(json:"parent_target_name,omitempty")");
    MV_FIELD(TargetSubType, R"(json:"target_sub_type,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(UniqueId, R"(json:"unique_id,omitempty")");
  }
};

struct DeleteTargetInput {
  std::string Name;
  int32_t TargetVersion = 0;
  bool EnforceDeletion = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(TargetVersion, "");
    MV_FIELD(EnforceDeletion, "");
  }
};

struct DeleteTargetsInPathInput {
  std::string Path;
  bool EnforceDeletion = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(EnforceDeletion, R"(json:"enforce_deletion")");
  }
};

struct GetTargetInput {
  std::string Name;
  int32_t Version = 0;
  bool AllVersions = false;
  int64_t Id = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Version, "");
    MV_FIELD(AllVersions, "");
    MV_FIELD(Id, "");
  }
};

struct GetTargetOutput {
  std::optional<types::Target> Target;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Target, ""); }
};

struct ListTargetsInput {
  std::string PaginationToken;
  types::TargetType TargetType;
  std::string Filter;
  std::vector<types::TargetType> TargetTypes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(TargetType, R"(json:"target_type")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(TargetTypes, R"(json:"target_types")");
  }
};

struct ListTargetsOutput {
  std::vector<Target> Targets;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Targets, R"(json:"targets")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

struct ListTargetsInPathInput {
  std::string Path;
  std::string Filter;
  bool IncludesFolders = false;
  std::string PaginationToken;
  std::vector<TargetType> TargetTypes;
  int64_t ItemsPerPage = 0;
  std::string OrderBy;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(IncludesFolders, R"(json:"includes_folders")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(TargetTypes, R"(json:"target_types")");
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
    MV_FIELD(OrderBy, R"(json:"order_by")");
  }
};

struct ListTargetsInPathByIdInput {
  int64_t TargetId = 0;
  std::string Filter;
  bool IncludesFolders = false;
  std::string PaginationToken;
  std::vector<TargetType> TargetTypes;
  int64_t ItemsPerPage = 0;
  std::string OrderBy;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetId, R"(json:"target_id")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(IncludesFolders, R"(json:"includes_folders")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(TargetTypes, R"(json:"target_types")");
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
    MV_FIELD(OrderBy, R"(json:"order_by")");
  }
};

struct ListTargetsInPathOutput {
  std::vector<Target> Targets;
  std::vector<std::string> Folders;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Targets, R"(json:"targets")");
    MV_FIELD(Folders, R"(json:"folders")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

struct CreateTargetObjectAssocInput {
  std::string TargetName;
  std::string ObjectName;
  std::string ObjectType;
  std::map<std::string, std::string> Attributes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetName, "");
    MV_FIELD(ObjectName, "");
    MV_FIELD(ObjectType, "");
    MV_FIELD(Attributes, "");
  }
};

struct CreateTargetObjectAssocOutput {
  std::string AssociationID;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AssociationID, R"(json:"assoc_id")"); }
};

struct DeleteTargetObjectAssocInput {
  std::string AssociationID;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AssociationID, ""); }
};

struct SetTargetObjectAssocRequestBodyParams {
  std::map<std::string, std::string> Attributes;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Attributes, R"(json:"attributes")"); }
};

struct EnsureSSHTargetAuthTypeInput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Name, ""); }
};

struct EnsureSSHTargetAuthTypeOutput {
  std::string AuthType;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AuthType, R"(json:"auth_type")"); }
};

MORVELIN_EMPTY_RECORD(UpdateTargetOutput)
MORVELIN_EMPTY_RECORD(DeleteTargetOutput)
MORVELIN_EMPTY_RECORD(DeleteTargetItemAssocOutput)
MORVELIN_EMPTY_RECORD(DeleteTargetObjectAssocOutput)
MORVELIN_EMPTY_RECORD(DeleteTargetsInPathOutput)

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in targets.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_TARGETS_RECORDS(X)                   \
  X(morvelin::types::Target)                                \
  X(morvelin::types::TargetGeneralAttribute)                \
  X(morvelin::types::GetTargetDetailsOutput)                \
  X(morvelin::types::GetTargetDetailsInput)                 \
  X(morvelin::types::CreateTargetInput)                     \
  X(morvelin::types::CreateTargetOutput)                    \
  X(morvelin::types::UpdateTargetInput)                     \
  X(morvelin::types::UpdateTargetDetailsInput)              \
  X(morvelin::types::DeleteTargetInput)                     \
  X(morvelin::types::DeleteTargetsInPathInput)              \
  X(morvelin::types::GetTargetInput)                        \
  X(morvelin::types::GetTargetOutput)                       \
  X(morvelin::types::ListTargetsInput)                      \
  X(morvelin::types::ListTargetsOutput)                     \
  X(morvelin::types::ListTargetsInPathInput)                \
  X(morvelin::types::ListTargetsInPathByIdInput)            \
  X(morvelin::types::ListTargetsInPathOutput)               \
  X(morvelin::types::CreateTargetObjectAssocInput)          \
  X(morvelin::types::CreateTargetObjectAssocOutput)         \
  X(morvelin::types::DeleteTargetObjectAssocInput)          \
  X(morvelin::types::SetTargetObjectAssocRequestBodyParams) \
  X(morvelin::types::EnsureSSHTargetAuthTypeInput)          \
  X(morvelin::types::EnsureSSHTargetAuthTypeOutput)
MORVELIN_TYPES_TARGETS_RECORDS(MORVELIN_REFLECT_EXTERN)
