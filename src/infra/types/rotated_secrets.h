// Rotated-secret details in the forms that items and update bodies carry
// them. The rest of the rotated-secret records join this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/account_details.h"
#include "infra/types/locking.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct RotationStatus : TextType {
  using TextType::TextType;
};

struct RotatorType : TextType {
  using TextType::TextType;
};

struct RotatorCredsType : TextType {
  using TextType::TextType;
};

struct GraceRotationTiming : TextType {
  using TextType::TextType;
};

struct AutoRotateType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::RotationStatus)
MORVELIN_TEXT_TYPE(morvelin::types::RotatorType)
MORVELIN_TEXT_TYPE(morvelin::types::RotatorCredsType)
MORVELIN_TEXT_TYPE(morvelin::types::GraceRotationTiming)
MORVELIN_TEXT_TYPE(morvelin::types::AutoRotateType)

namespace morvelin::types {

// Settings of a Windows service (not needed by the item records yet).
struct WindowsServiceAttributes {
  void Reflect(reflect::Fields&) {}
};

// A Windows service or IIS application pool that uses a rotated credential.
struct WindowsService {
  std::string Name;
  std::string Host;
  std::optional<WindowsServiceAttributes> Attributes;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Host, R"(json:"host")");
    MV_FIELD(Attributes, R"(json:"attributes,omitempty")");
  }
};

// A notification point before an automatic rotation.
struct NextAutoRotationEvent {
  int64_t SecondsBefore = 0;
  void Reflect(reflect::Fields& f) { MV_FIELD(SecondsBefore, R"(json:"seconds_before,omitempty")"); }
};

struct RotatedSecretDetailsInfo {
  types::RotationStatus RotatorStatus;
  std::string LastRotatorError;
  types::RotatorType RotatorType;
  types::RotatorCredsType RotatorCredsType;
  std::string RotationStatement;
  std::string PublicKeyRemotePath;
  SSHKeyAlgorithm KeyAlgorithm;
  int32_t RotationHour = 0;
  int32_t DeletePreviousVersionInDays = 0;
  int32_t NumberOfVersionsToSave = 0;
  int64_t GWClusterID = 0;
  bool RotationIntervalMin = false;
  bool SamePassword = false;
  std::vector<WindowsService> ServicesDetails;
  std::vector<WindowsService> IisAppsDetails;
  bool GraceRotation = false;
  types::GraceRotationTiming GraceRotationTiming;
  int32_t GraceRotationHour = 0;
  int32_t GraceRotationInterval = 0;
  AutoRotateType NextAutoRotateType;
  int64_t MaxVersions = 0;
  int64_t TimeoutSeconds = 0;
  bool ManagedByMorvelin = false;
  bool EnableCustomPasswordPolicy = false;
  bool SkipDryRun = false;
  std::string AWSUserName;
  std::string PublicKey;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(RotatorStatus, R"(json:"rotator_status,omitempty")");
    MV_FIELD(LastRotatorError, R"(json:"last_rotation_error,omitempty")");
    MV_FIELD(RotatorType, R"(json:"rotator_type,omitempty")");
    MV_FIELD(RotatorCredsType, R"(json:"rotator_creds_type,omitempty")");
    MV_FIELD(RotationStatement, R"(json:"rotation_statement,omitempty")");
    MV_FIELD(PublicKeyRemotePath, R"(json:"public_key_remote_path,omitempty")");
    MV_FIELD(KeyAlgorithm, R"(json:"key_algorithm,omitempty")");
    MV_FIELD(RotationHour, R"(json:"rotation_hour")");
    MV_FIELD(DeletePreviousVersionInDays, R"(json:"delete_previous_version_in_days,omitempty")");
    MV_FIELD(NumberOfVersionsToSave, R"(json:"number_of_versions_to_save,omitempty")");
    MV_FIELD(GWClusterID, R"(json:"gw_cluster_id,omitempty")");
    MV_FIELD(RotationIntervalMin, R"(json:"rotation_interval_min,omitempty")");
    MV_FIELD(SamePassword, R"(json:"same_password,omitempty")");
    MV_FIELD(ServicesDetails, R"(json:"services_details,omitempty")");
    MV_FIELD(IisAppsDetails, R"(json:"iis_apps_details,omitempty")");
    MV_FIELD(GraceRotation, R"(json:"grace_rotation,omitempty")");
    MV_FIELD(GraceRotationTiming, R"(json:"grace_rotation_timing,omitempty")");
    MV_FIELD(GraceRotationHour, R"(json:"grace_rotation_hour")");
    MV_FIELD(GraceRotationInterval, R"(json:"grace_rotation_interval,omitempty")");
    MV_FIELD(NextAutoRotateType, R"(json:"next_auto_rotate_type,omitempty")");
    MV_FIELD(MaxVersions, R"(json:"max_versions,omitempty")");
    MV_FIELD(TimeoutSeconds, R"(json:"timeout_seconds,omitempty")");
    MV_FIELD(ManagedByMorvelin, R"(json:"managed_by_morvelin,omitempty")");
    MV_FIELD(EnableCustomPasswordPolicy, R"(json:"enable_custom_password_policy,omitempty")");
    MV_FIELD(SkipDryRun, R"(json:"skip_dry_run,omitempty")");
    MV_FIELD(AWSUserName, R"(json:"aws_user_name,omitempty")");
    MV_FIELD(PublicKey, R"(json:"public_key,omitempty")");
  }
};

// Rotation settings in a create or update body.
struct SetRotatedSecretDetailsInfo {
  RotationStatus RotatorStatus;
  std::optional<std::string> LastRotatorError;
  std::string RotatorTargetType;
  types::RotatorType RotatorType;
  types::RotatorCredsType RotatorCredsType;
  std::string RotationStatement;
  int32_t RotationHour = 0;
  int32_t DeletePreviousVersionInDays = 0;
  int32_t NumberOfVersionsToSave = 0;
  int32_t RotationInterval = 0;
  bool RotationIntervalMin = false;
  bool AutoRotate = false;
  bool SetOnlyStatus = false;
  int64_t GWClusterID = 0;
  bool WithEvent = false;
  bool SamePassword = false;
  std::vector<WindowsService> WindowsServices;
  std::vector<WindowsService> IISApps;
  bool GraceRotation = false;
  types::GraceRotationTiming GraceRotationTiming;
  int32_t GraceRotationHour = 0;
  int32_t GraceRotationInterval = 0;
  std::optional<int64_t> MaxVersions;
  int64_t TimeoutSeconds = 0;
  std::vector<NextAutoRotationEvent> NextRotationEvents;
  bool SetRotationEvents = false;
  std::optional<bool> ManagedByMorvelin;
  bool EnableCustomPasswordPolicy = false;
  std::optional<bool> SkipDryRun;
  std::string AWSUserName;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  std::string PublicKeyRemotePath;
  SSHKeyAlgorithm KeyAlgorithm;
  std::string PublicKey;
  bool PersistPublicKeyOnly = false;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(RotatorStatus, R"(json:"rotator_status,omitempty")");
    MV_FIELD(LastRotatorError, R"(json:"last_rotation_error,omitempty")");
    MV_FIELD(RotatorTargetType, R"(json:"rotator_target_type,omitempty")");
    MV_FIELD(RotatorType, R"(json:"rotator_type,omitempty")");
    MV_FIELD(RotatorCredsType, R"(json:"rotator_creds_type,omitempty")");
    MV_FIELD(RotationStatement, R"(json:"rotation_statement,omitempty")");
    MV_FIELD(RotationHour, R"(json:"rotation_hour")");
    MV_FIELD(DeletePreviousVersionInDays, R"(json:"delete_previous_version_in_days,omitempty")");
    MV_FIELD(NumberOfVersionsToSave, R"(json:"number_of_versions_to_save,omitempty")");
    MV_FIELD(RotationInterval, R"(json:"rotation_interval,omitempty")");
    MV_FIELD(RotationIntervalMin, R"(json:"rotation_interval_min,omitempty")");
    MV_FIELD(AutoRotate, R"(json:"auto_rotate,omitempty")");
    MV_FIELD(SetOnlyStatus, R"(json:"set_only_status,omitempty")");
    MV_FIELD(GWClusterID, R"(json:"gw_cluster_id,omitempty")");
    MV_FIELD(WithEvent, R"(json:"with_event,omitempty")");
    MV_FIELD(SamePassword, R"(json:"same_password,omitempty")");
    MV_FIELD(WindowsServices, R"(json:"windows_services,omitempty")");
    MV_FIELD(IISApps, R"(json:"iis_apps,omitempty")");
    MV_FIELD(GraceRotation, R"(json:"grace_rotation,omitempty")");
    MV_FIELD(GraceRotationTiming, R"(json:"grace_rotation_timing,omitempty")");
    MV_FIELD(GraceRotationHour, R"(json:"grace_rotation_hour,omitempty")");
    MV_FIELD(GraceRotationInterval, R"(json:"grace_rotation_interval,omitempty")");
    MV_FIELD(MaxVersions, R"(json:"max_versions,omitempty")");
    MV_FIELD(TimeoutSeconds, R"(json:"timeout_seconds,omitempty")");
    MV_FIELD(NextRotationEvents, R"(json:"next_rotation_events,omitempty")");
    MV_FIELD(SetRotationEvents, R"(json:"set_rotation_events,omitempty")");
    MV_FIELD(ManagedByMorvelin, R"(json:"managed_by_morvelin,omitempty")");
    MV_FIELD(EnableCustomPasswordPolicy, R"(json:"enable_custom_password_policy,omitempty")");
    MV_FIELD(SkipDryRun, R"(json:"skip_dry_run,omitempty")");
    MV_FIELD(AWSUserName, R"(json:"aws_user_name,omitempty")");
    MV_FIELD(ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
    MV_FIELD(PublicKeyRemotePath, R"(json:"public_key_remote_path,omitempty")");
    MV_FIELD(KeyAlgorithm, R"(json:"key_algorithm,omitempty")");
    MV_FIELD(PublicKey, R"(json:"public_key,omitempty")");
    MV_FIELD(PersistPublicKeyOnly, R"(json:"persist_public_key_only,omitempty")");
  }
};

}  // namespace morvelin::types
