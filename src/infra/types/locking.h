// Locks of items and targets, object dates, version limits, discovery kinds,
// SSH key algorithms, the custom-rotator timeout, personal-folder mapping and
// OCI identity parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// Kind of object of a usage record ("ROLE", ...).
struct ObjectUsageType : TextType {
  using TextType::TextType;
};

// "noti_forwarder", "target", "static_secret", "rotated_secret".
struct VersionSettingsObjectType : TextType {
  using TextType::TextType;
};

// What an Active Directory migration discovers.
struct DiscoveryType : TextType {
  using TextType::TextType;
  Result<void> Valid() const;  // "invalid Discovery Type"
};

// Key algorithm of a rotated SSH key.
struct SSHKeyAlgorithm : TextType {
  using TextType::TextType;
  bool IsValid() const;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::ObjectUsageType)
MORVELIN_TEXT_TYPE(morvelin::types::VersionSettingsObjectType)
MORVELIN_TEXT_TYPE(morvelin::types::DiscoveryType)
MORVELIN_TEXT_TYPE(morvelin::types::SSHKeyAlgorithm)

namespace morvelin::types {

// The lock of an item or target. In force while LockedBy is set and ExpireAt
// (Unix seconds) has not passed.
struct LockingInfo {
  std::string LockedBy;
  std::string UniqueIdentifier;
  int64_t ExpireAt = 0;
  std::vector<std::string> Actions;
  std::string LockOrigin;
  int64_t LockedAt = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(LockedBy, R"(json:"locked_by,omitempty")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier,omitempty")");
    MV_FIELD(ExpireAt, R"(json:"expire_at,omitempty")");
    MV_FIELD(Actions, R"(json:"actions,omitempty")");
    MV_FIELD(LockOrigin, R"(json:"lock_origin,omitempty")");
    MV_FIELD(LockedAt, R"(json:"locked_at,omitempty")");
  }
};

// Each accepts an absent record; `nowUnix` is the present time in Unix seconds.
bool IsLocked(const LockingInfo* l, int64_t nowUnix);
bool IsLocked(const LockingInfo* l);
bool IsActionBlocked(const LockingInfo* l, std::string_view action, int64_t nowUnix);
bool IsActionBlocked(const LockingInfo* l, std::string_view action);
// A copy for callers, or nothing when absent or not in force.
std::optional<LockingInfo> SanitizeForResponse(const LockingInfo* l, int64_t nowUnix);
std::optional<LockingInfo> SanitizeForResponse(const LockingInfo* l);

// Creation, modification and access dates of an object (written inline).
struct ObjStatInfo {
  Time CreationDate;
  Time ModificationDate;
  std::optional<Time> AccessDate;
  std::string AccessDateDisplay;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CreationDate, R"(json:"creation_date,omitempty")");
    MV_FIELD(ModificationDate, R"(json:"modification_date,omitempty")");
    MV_FIELD(AccessDate, R"(json:"access_date,omitempty")");
    MV_FIELD(AccessDateDisplay, R"(json:"access_date_display,omitempty")");
  }
  // Replaces AccessDate by its display text «2024-05-01T14Z» (date, hour,
  // zone); no change without an access date.
  void AccessDateToAccessDateDisplay();
};

struct ObjectDetails {
  ObjectUsageType ObjectType;
  std::string ObjectIdStr;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ObjectType, R"(json:"ObjectType")");
    MV_FIELD(ObjectIdStr, R"(json:"ObjectIdStr")");
  }
};

struct ObjectVersionConfigOptions {
  std::vector<VersionSettingsObjectType> ObjectTypes;
  int64_t MaxVersionsMaxValue = 0;
  int64_t MaxVersionsMinValue = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ObjectTypes, R"(json:"object_types")");
    MV_FIELD(MaxVersionsMaxValue, R"(json:"max_versions_max_value")");
    MV_FIELD(MaxVersionsMinValue, R"(json:"max_versions_min_value")");
  }
};

struct ObjectVersionSettings {
  int64_t MaxVersions = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(MaxVersions, R"(json:"max_versions")"); }
};

using DiscoveryTypes = std::vector<DiscoveryType>;
Result<void> ValidDiscoveryTypesList(const DiscoveryTypes& types);  // first error; empty passes
bool DiscoverDomainUsers(const DiscoveryTypes& types);
bool DiscoverLocalUsers(const DiscoveryTypes& types);
bool DiscoverComputers(const DiscoveryTypes& types);
bool DiscoverCertificates(const DiscoveryTypes& types);

// The seven algorithms in their fixed order; the first is the default.
const std::vector<SSHKeyAlgorithm>& SSHKeyAlgorithms();
// The empty text gives "ED25519"; otherwise the algorithm equal to `s` ignoring
// letter case, or `invalid ssh key algorithm %q, supported: %v`.
Result<SSHKeyAlgorithm> ParseSSHKeyAlgorithm(std::string_view s);

// Custom rotators run at most 360 seconds.
inline constexpr int64_t kMaxCustomRotatorTimeoutSeconds = 360;
Result<void> ValidateCustomRotatorTimeout(int64_t seconds);

struct PersonalFolderGlobalMappingSettings {
  std::optional<bool> Enable;
  std::optional<std::string> UniqueIdentifierClaim;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enable, R"(json:"enable,omitempty")");
    MV_FIELD(UniqueIdentifierClaim, R"(json:"unique_identifier_claim,omitempty")");
  }
};
bool IsEnabled(const PersonalFolderGlobalMappingSettings* s);
// Trims the claim in place when enabled; a missing claim is an error.
Result<void> ValidateInput(PersonalFolderGlobalMappingSettings* s);

struct OCIResourceParams {
  std::string PrincipleOCID;
  std::vector<std::string> GroupOCIDS;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PrincipleOCID, R"(json:"principle_ocid")");
    MV_FIELD(GroupOCIDS, R"(json:"group_ocids")");
  }
  // {"principle_ocid": text, "group_ocids": list of text}
  AnyMap ConvertToMap() const;
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in locking.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_LOCKING_RECORDS(X)                 \
  X(morvelin::types::LockingInfo)                         \
  X(morvelin::types::ObjStatInfo)                         \
  X(morvelin::types::ObjectDetails)                       \
  X(morvelin::types::ObjectVersionConfigOptions)          \
  X(morvelin::types::ObjectVersionSettings)               \
  X(morvelin::types::PersonalFolderGlobalMappingSettings) \
  X(morvelin::types::OCIResourceParams)
MORVELIN_TYPES_LOCKING_RECORDS(MORVELIN_REFLECT_EXTERN)
