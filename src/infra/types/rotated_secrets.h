// Rotated secrets: the rotation enumerations with their small operations,
// the rotation details of items and update bodies, the value of a rotated
// secret by kind, the read, rotate-now, SSH provisioning and status records,
// the Windows services that follow a rotation and the gateway's rotators.
// The create and update inputs are in rotated_secret_ops.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/account_details.h"
#include "infra/types/item_types.h"
#include "infra/types/locking.h"
#include "infra/types/target_details_clouds.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// Result of a rotation; "RotationSucceeded" and "RotationPartialSucceeded"
// are the successes.
struct RotationStatus : TextType {
  using TextType::TextType;
  // A success, which moves the item's last-rotation date.
  bool ShouldModifyLastRotation() const;
};

// "target-rotator", "user-pass-rotator", "api-key-rotator", ...
struct RotatorType : TextType {
  using TextType::TextType;
  bool IsCustomRotatorType() const { return *this == "custom-rotator"; }
};

// "use-self-creds", "use-target-creds" or "use-user-creds".
struct RotatorCredsType : TextType {
  using TextType::TextType;
};

// "after" or "before": when the grace rotation runs.
struct GraceRotationTiming : TextType {
  using TextType::TextType;
  // Lower-cased; empty gives "after". Anything else fails with "invalid
  // grace rotation timing: %s" and comes back unchanged beside the error.
  std::pair<GraceRotationTiming, Result<void>> Normalize() const;
};

// "RegularAutoRotate" (or empty) or "GracefulAutoRotate".
struct AutoRotateType : TextType {
  using TextType::TextType;
  bool IsRegularAutoRotate() const { return empty() || *this == "RegularAutoRotate"; }
  bool IsGracefulAutoRotate() const { return *this == "GracefulAutoRotate"; }
};

// The kind of value asked for when a rotated secret is read.
struct RotationType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::RotationStatus)
MORVELIN_TEXT_TYPE(morvelin::types::RotatorType)
MORVELIN_TEXT_TYPE(morvelin::types::RotatorCredsType)
MORVELIN_TEXT_TYPE(morvelin::types::GraceRotationTiming)
MORVELIN_TEXT_TYPE(morvelin::types::AutoRotateType)
MORVELIN_TEXT_TYPE(morvelin::types::RotationType)

namespace morvelin::types {

// How the host of a Windows service is reached.
struct WindowsServiceAttributes {
  std::string ConnectionType;
  std::string Port;
  bool UseTLS = false;
  bool IISAppPool = false;
  bool SkipRestart = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ConnectionType, R"(json:"connection_type,omitempty")");
    MV_FIELD(Port, R"(json:"port,omitempty")");
    MV_FIELD(UseTLS, R"(json:"use_tls,omitempty")");
    MV_FIELD(IISAppPool, R"(json:"iis_app_pool,omitempty")");
    MV_FIELD(SkipRestart, R"(json:"skip_restart,omitempty")");
  }
};

// A Windows service or IIS application pool that uses a rotated credential.
struct WindowsService {
  std::string Name;
  std::string Host;
  std::optional<WindowsServiceAttributes> Attributes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Host, R"(json:"host")");
    MV_FIELD(Attributes, R"(json:"attributes,omitempty")");
  }
};

// A notification point before an automatic rotation.
struct NextAutoRotationEvent {
  int64_t SecondsBefore = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SecondsBefore, R"(json:"seconds_before,omitempty")");
  }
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
  void Reflect(reflect::DeferredFields auto& f) {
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
  // The names of the Windows services (not the IIS pools), joined with ", ".
  std::string GetWindowsServicesNames() const;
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
  void Reflect(reflect::DeferredFields auto& f) {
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
  // Windows services and IIS pools are kept only by the user-and-password
  // rotator of an SSH or Windows target.
  bool IsValidRotatedSecretWithServices() const;
};

// LDAP settings of an LDAP rotated secret.
struct RotatedSecretLdapPayload {
  std::string UserDn;
  std::string UserAttr;
  std::string GroupFilter;
  std::string GroupDn;
  std::string GroupAttr;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UserDn, R"(json:"ldap_user_dn,omitempty")");
    MV_FIELD(UserAttr, R"(json:"ldap_user_attr,omitempty")");
    MV_FIELD(GroupFilter, R"(json:"ldap_group_filter,omitempty")");
    MV_FIELD(GroupDn, R"(json:"ldap_group_dn,omitempty")");
    MV_FIELD(GroupAttr, R"(json:"ldap_group_attr,omitempty")");
  }
};

// The value of a rotated secret; only the members of its kind are set.
struct RotatedSecretValue {
  std::string Username;
  std::string Password;
  std::string ApplicationId;
  std::string Payload;
  std::string ServiceAccountKey;
  std::string ServiceAccountEmail;
  std::string ServiceAccountKeyId;
  std::string ServiceAccountKeyBase64;
  std::string PrivateKey;
  std::string PublicKey;
  SSHKeyAlgorithm KeyAlgorithm;
  std::optional<RotatedSecretLdapPayload> LdapPayload;
  std::optional<types::AzureStorageAccountPayload> AzureStorageAccountPayload;
  std::optional<types::SplunkPayload> SplunkPayload;
  std::map<std::string, RotatedSecretValue> LinkedHosts;
  std::map<std::string, std::string> UsernamesAndPasswords;
  std::string ExpirationDate;
  std::string GraceSecretKey;
  std::string ApiKey;
  std::string ApiKeyID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(ApplicationId, R"(json:"application_id,omitempty")");
    MV_FIELD(Payload, R"(json:"payload,omitempty")");
    MV_FIELD(ServiceAccountKey, R"(json:"service_account_key,omitempty")");
    MV_FIELD(ServiceAccountEmail, R"(json:"service_account_email,omitempty")");
    MV_FIELD(ServiceAccountKeyId, R"(json:"service_account_key_id,omitempty")");
    MV_FIELD(ServiceAccountKeyBase64, R"(json:"service_account_key_base64,omitempty")");
    MV_FIELD(PrivateKey, R"(json:"private_key,omitempty")");
    MV_FIELD(PublicKey, R"(json:"public_key,omitempty")");
    MV_FIELD(KeyAlgorithm, R"(json:"key_algorithm,omitempty")");
    MV_FIELD(LdapPayload, R"(json:"ldap_payload,omitempty")");
    MV_FIELD(AzureStorageAccountPayload, R"(json:"azure_storage_account_payload,omitempty")");
    MV_FIELD(SplunkPayload, R"(json:"splunk_payload,omitempty")");
    MV_FIELD(LinkedHosts, R"(json:"linked_hosts,omitempty")");
    MV_FIELD(UsernamesAndPasswords, R"(json:"usernames_and_passwords,omitempty")");
    MV_FIELD(ExpirationDate, R"(json:"expiration_date,omitempty")");
    MV_FIELD(GraceSecretKey, R"(json:"grace_secret_key,omitempty")");
    MV_FIELD(ApiKey, R"(json:"api_key,omitempty")");
    MV_FIELD(ApiKeyID, R"(json:"api_key_id,omitempty")");
  }
};

struct CreateRotatedSecretOutput {
  int64_t ItemID = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ItemID, ""); }
};

MORVELIN_EMPTY_RECORD(UpdateRotatedSecretValueOutput)

// Reading a rotated secret's value (in-process form).
struct GetRotatedSecretValueInput {
  std::string Name;
  int32_t Version = 0;
  std::string InternalUse;
  types::RotationType RotationType;
  std::string RequestedHttpMethod;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Version, "");
    MV_FIELD(InternalUse, "");
    MV_FIELD(RotationType, "");
    MV_FIELD(RequestedHttpMethod, "");
  }
};

struct GetRotatedSecretValueOutput {
  RotatedSecretValue Value;
  bool LockOnRead = false;
  int32_t Version = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Value, R"(json:"value,omitempty")");
    MV_FIELD(LockOnRead, R"(json:"-")");
    MV_FIELD(Version, R"(json:"-")");
  }
};

// The options of rotating a rotated secret now.
struct RotateRotatedSecretInput {
  std::vector<WindowsService> Services;
  std::vector<WindowsService> IisApps;
  bool AllowGracefulFallbackOnLimitExceeded = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Services, R"(json:"services,omitempty")");
    MV_FIELD(IisApps, R"(json:"iis_apps,omitempty")");
    MV_FIELD(AllowGracefulFallbackOnLimitExceeded,
             R"(json:"allow_graceful_fallback_on_limit_exceeded,omitempty")");
  }
};

struct RotatorInfo {
  int64_t Id = 0;
  std::string Type;
  std::string Name;
  std::string LastError;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, R"(json:"id,omitempty")");
    MV_FIELD(Type, R"(json:"type,omitempty")");
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(LastError, R"(json:"last_error,omitempty")");
  }
};

// The rotators of a gateway.
struct GwRotatorsInfo {
  std::vector<types::RotatorInfo> RotatorsInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RotatorsInfo, R"(json:"rotators_info,omitempty")");
  }
};

struct ProvisionSSHRotatedSecretInput {
  int64_t ItemId = 0;
  std::string ItemName;
  std::string DisplayId;
  std::string TargetName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id,omitempty")");
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(DisplayId, R"(json:"display_id,omitempty")");
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
  }
};

struct ProvisionSSHRotatedSecretOutput {
  Time ProvisionedAt;
  std::vector<std::string> HostNames;
  std::string SuccessMessage;
  std::string FailMessage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ProvisionedAt, R"(json:"provisioned_at")");
    MV_FIELD(HostNames, R"(json:"host_names,omitempty")");
    MV_FIELD(SuccessMessage, R"(json:"success_message,omitempty")");
    MV_FIELD(FailMessage, R"(json:"fail_message,omitempty")");
  }
};

// Recording a rotation status.
struct UpdateRotatedSecretsStatusInputParams {
  std::string ItemName;
  types::ItemType ItemType;
  int64_t ItemID = 0;
  RotationStatus Status;
  std::string ErrorMessage;
  bool WithEvent = false;
  types::ItemAccessibility ItemAccessibility;
  bool IsManualRotation = false;
  bool IsRotatorGraceCatchUp = false;
  std::string AccessId;
  std::string UniqueId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(ItemID, R"(json:"item_id")");
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(ErrorMessage, R"(json:"error_message")");
    MV_FIELD(WithEvent, R"(json:"with_event,omitempty")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(IsManualRotation, R"(json:"is_manual_rotate")");
    MV_FIELD(IsRotatorGraceCatchUp, R"(json:"is_rotator_grace_catch_up,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(UniqueId, R"(json:"unique_id,omitempty")");
  }
};

struct UpdateRotatedSecretsStatusReplyObj {
  bool StatusWasChange = false;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(StatusWasChange, R"(json:"status_was_change")"); }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in rotated_secrets.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_ROTATED_SECRETS_RECORDS(X)           \
  X(morvelin::types::WindowsServiceAttributes)              \
  X(morvelin::types::WindowsService)                        \
  X(morvelin::types::NextAutoRotationEvent)                 \
  X(morvelin::types::RotatedSecretDetailsInfo)              \
  X(morvelin::types::SetRotatedSecretDetailsInfo)           \
  X(morvelin::types::RotatedSecretLdapPayload)              \
  X(morvelin::types::RotatedSecretValue)                    \
  X(morvelin::types::CreateRotatedSecretOutput)             \
  X(morvelin::types::GetRotatedSecretValueInput)            \
  X(morvelin::types::GetRotatedSecretValueOutput)           \
  X(morvelin::types::RotateRotatedSecretInput)              \
  X(morvelin::types::RotatorInfo)                           \
  X(morvelin::types::GwRotatorsInfo)                        \
  X(morvelin::types::ProvisionSSHRotatedSecretInput)        \
  X(morvelin::types::ProvisionSSHRotatedSecretOutput)       \
  X(morvelin::types::UpdateRotatedSecretsStatusInputParams) \
  X(morvelin::types::UpdateRotatedSecretsStatusReplyObj)
MORVELIN_TYPES_ROTATED_SECRETS_RECORDS(MORVELIN_REFLECT_EXTERN)
