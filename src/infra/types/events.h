// Platform events: the event record with its kind-specific details, the
// records of listing, reading, counting and raising events, the event
// enumerations, and the events that clients report with their checks. The
// event types and their settings table are in event_types.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/auth_methods.h"
#include "infra/types/cert_provisioning.h"
#include "infra/types/item_types.h"
#include "infra/types/target_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "info", "warning", "error".
struct EventLevel : TextType {
  using TextType::TextType;
  bool IsError() const { return *this == "error"; }
  std::string DisplayString() const;  // "Warning"
};

// The kind of an event: lower-case words joined by "-". Its settings come
// from the event-type table (event_types.cpp).
struct EventType : TextType {
  using TextType::TextType;
  bool Valid() const;
  std::string DisplayString() const;
  std::string DisplayStringShort() const;
  std::string Message() const;
  types::EventLevel EventLevel() const;
  bool DisplayEventsLink() const;
  int64_t SortOrder() const;
  bool IsFailure() const;
  std::string JsonString() const;
};

// "open", "acknowledged", "closed".
struct EventStatus : TextType {
  using TextType::TextType;
  bool Valid() const;
};

// Where a user event comes from; the service accepts "" and "tvx".
struct EventSource : TextType {
  using TextType::TextType;
};

// Delivery state of an event's notifications; "pending" for a new event.
struct EventDeliveryStatus : TextType {
  using TextType::TextType;
};

// The expiry threshold an injector certificate reached: "30d", "7d", "1d",
// "expired".
struct InjectorCertificateThreshold : TextType {
  using TextType::TextType;
  bool Valid() const;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::EventType)
MORVELIN_TEXT_TYPE(morvelin::types::EventStatus)
MORVELIN_TEXT_TYPE(morvelin::types::EventLevel)
MORVELIN_TEXT_TYPE(morvelin::types::EventSource)
MORVELIN_TEXT_TYPE(morvelin::types::EventDeliveryStatus)
MORVELIN_TEXT_TYPE(morvelin::types::InjectorCertificateThreshold)

namespace morvelin::types {

extern const EventDeliveryStatus kEventDeliveryPending;

// The first byte upper-cased, the rest unchanged.
std::string Capitalize(std::string_view s);

// ---- details by kind ----

struct RequestAccessEventDetails {
  std::string AccessId;
  std::string UniqueId;
  std::map<std::string, std::string> ClientSubClaims;
  std::string Comment;
  std::vector<std::string> Capabilities;
  int64_t TtlInMin = 0;
  AccessRequestStatus Status;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(UniqueId, R"(json:"unique_id,omitempty")");
    MV_FIELD(ClientSubClaims, R"(json:"client_sub_claims,omitempty")");
    MV_FIELD(Comment, R"(json:"comment,omitempty")");
    MV_FIELD(Capabilities, R"(json:"capabilities,omitempty")");
    MV_FIELD(TtlInMin, R"(json:"ttl_in_min,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
  }
};

struct RotatedSecretEventDetails {
  std::string RotationError;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RotationError, R"(json:"rotation_error,omitempty")");
  }
};

struct DynamicSecretEventDetails {
  std::string DynamicSecretStatus;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DynamicSecretStatus, R"(json:"dynamic_secret_status,omitempty")");
  }
};

struct MultiAuthFailureEventDetails {
  std::string AccessId;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AccessId, R"(json:"access_id,omitempty")"); }
};

struct UidRotationFailureEventDetails {
  std::string RotationError;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RotationError, R"(json:"rotation_error,omitempty")");
  }
};

struct UidTokenAboutToExpireEventDetails {
  std::string AuthMethodName;
  std::string AccessId;
  std::string UidTokenId;
  std::string Comment;
  Time ExpiresAt;
  int64_t PercentPassed = 0;
  std::string Description;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodName, R"(json:"auth_method_name,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(UidTokenId, R"(json:"uid_token_id,omitempty")");
    MV_FIELD(Comment, R"(json:"comment,omitempty")");
    MV_FIELD(ExpiresAt, R"(json:"expires_at,omitempty")");
    MV_FIELD(PercentPassed, R"(json:"percent_passed,omitempty")");
    MV_FIELD(Description, R"(json:"description,omitempty")");
  }
};

struct ApplyJustificationDetails {
  std::string AccessID;
  std::string Comment;
  std::map<std::string, std::string> ClientSubClaims;
  std::string UniqueID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(Comment, R"(json:"comment")");
    MV_FIELD(ClientSubClaims, R"(json:"client_sub_claims,omitempty")");
    MV_FIELD(UniqueID, R"(json:"unique_id")");
  }
};

struct UsageEventDetails {
  std::string Info;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Info, R"(json:"info,omitempty")"); }
};

struct GatewayEventDetails {
  std::string DisplayName;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(DisplayName, R"(json:"display_name,omitempty")"); }
};

struct SSHKeyProvisioningDetails {
  std::string TargetName;
  std::string Error;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    MV_FIELD(Error, R"(json:"error,omitempty")");
  }
};

struct NextAutoRotationEventDetails {
  Time NextRotationIn;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NextRotationIn, R"(json:"next_rotation_in,omitempty")");
  }
};

struct SecretSyncEventDetails {
  std::string QJNItemName;
  TargetType QJNType;
  std::string Error;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(QJNItemName, R"(json:"qjn_item_name,omitempty")");
    MV_FIELD(QJNType, R"(json:"qjn_type,omitempty")");
    MV_FIELD(Error, R"(json:"error,omitempty")");
  }
};

struct SecretUnlockedEventDetails {
  std::string UnlockType;
  std::string UnlockedBy;
  std::string LockOrigin;
  int64_t LockedAt = 0;
  int64_t UnlockedAt = 0;
  bool RotationTriggered = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UnlockType, R"(json:"unlock_type,omitempty")");
    MV_FIELD(UnlockedBy, R"(json:"unlocked_by,omitempty")");
    MV_FIELD(LockOrigin, R"(json:"lock_origin,omitempty")");
    MV_FIELD(LockedAt, R"(json:"locked_at,omitempty")");
    MV_FIELD(UnlockedAt, R"(json:"unlocked_at,omitempty")");
    MV_FIELD(RotationTriggered, R"(json:"rotation_triggered,omitempty")");
  }
};

struct ResourceAccessedEventDetails {
  std::string AccessId;
  std::string AccessedBy;
  std::string AccessChannel;
  bool LockTriggered = false;
  int64_t LockTTL = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(AccessedBy, R"(json:"accessed_by,omitempty")");
    MV_FIELD(AccessChannel, R"(json:"access_channel,omitempty")");
    MV_FIELD(LockTriggered, R"(json:"lock_triggered,omitempty")");
    MV_FIELD(LockTTL, R"(json:"lock_ttl,omitempty")");
  }
};

// The kind-specific details, in their order: record type, member name and
// JSON key. At most the member of the event's kind is set.
#define MORVELIN_EVENT_DETAILS_MEMBERS(X)                                                                 \
  X(RequestAccessEventDetails, RequestAccessDetails, "request_access_details")                            \
  X(RotatedSecretEventDetails, RotatedSecretDetails, "rotated_secret_details")                            \
  X(DynamicSecretEventDetails, DynamicSecretDetails, "dynamic_secret_details")                            \
  X(CertificateEventDetails, CertificateDetails, "certificate_details")                                   \
  X(CertificateErrorEventDetails, CertificateErrorEventDetails, "certificate_error_details")              \
  X(MultiAuthFailureEventDetails, MultiAuthFailureDetails, "multi_auth_failure_details")                  \
  X(UidRotationFailureEventDetails, UidRotationFailureDetails, "uid_rotation_failure_details")            \
  X(UidTokenAboutToExpireEventDetails, UidTokenAboutToExpireDetails, "uid_token_about_to_expire_details") \
  X(ApplyJustificationDetails, ApplyJustificationDetails, "apply_justification_details")                  \
  X(EmailAuthMethodApprovedDetails, EmailAuthMethodApprovedDetails, "email_auth_method_approved_details") \
  X(UsageEventDetails, UsageEventDetails, "usage_event_details")                                          \
  X(GatewayEventDetails, GatewayEventDetails, "gateway_event_details")                                    \
  X(CertificateProvisioningDetails, CertificateProvisioningDetails, "certificate_provisioning_details")   \
  X(SSHKeyProvisioningDetails, SSHKeyProvisioningDetails, "ssh_key_provisioning_details")                 \
  X(CertificateScanningSuccessDetails, CertificateScanningSuccessDetails,                                 \
    "certificate_scanning_success_details")                                                               \
  X(NextAutoRotationEventDetails, NextAutoRotationDetails, "next_auto_rotation_details")                  \
  X(AuthMethodEventDetails, AuthMethodDetails, "auth_method_details")                                     \
  X(SecretSyncEventDetails, SecretSyncEventDetails, "secret_sync_event_details")                          \
  X(GatewayCertificateEventDetails, GatewayCertificateDetails, "gateway_certificate_details")             \
  X(KMIPCertificateEventDetails, KMIPCertificateDetails, "kmip_certificate_details")                      \
  X(InjectorCertificateEventDetails, InjectorCertificateDetails, "injector_certificate_details")          \
  X(SecretUnlockedEventDetails, SecretUnlockedDetails, "secret_unlocked_details")                         \
  X(ResourceAccessedEventDetails, ResourceAccessedDetails, "resource_accessed_details")

struct EventDetails {
#define MORVELIN_EVENT_DETAILS_MEMBER(Type, Member, key) std::optional<types::Type> Member;
  MORVELIN_EVENT_DETAILS_MEMBERS(MORVELIN_EVENT_DETAILS_MEMBER)
#undef MORVELIN_EVENT_DETAILS_MEMBER
  void Reflect(reflect::DeferredFields auto& f) {
#define MORVELIN_EVENT_DETAILS_REFLECT(Type, Member, key) f(#Member, Member, "json:\"" key ",omitempty\"");
    MORVELIN_EVENT_DETAILS_MEMBERS(MORVELIN_EVENT_DETAILS_REFLECT)
#undef MORVELIN_EVENT_DETAILS_REFLECT
  }
};

// ---- the event record ----

struct Event {
  int64_t EventId = 0;
  std::string TriggeringEventId;
  int64_t ItemId = 0;
  std::string ItemName;
  std::string ItemType;
  std::string EventType;
  std::string Level;
  EventStatus Status;
  EventSource Source;
  EventDeliveryStatus DeliveryStatus;
  Time CreationDate;
  Time ModificationDate;
  std::optional<types::EventDetails> EventDetails;
  std::optional<bool> RestrictedAccess;
  std::string GatewayName;
  int64_t GatewayClusterID = 0;
  std::string TargetName;
  int64_t TargetID = 0;
  std::string TargetType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EventId, R"(json:"event_id,omitempty")");
    MV_FIELD(TriggeringEventId, R"(json:"triggering_event_id,omitempty")");
    MV_FIELD(ItemId, R"(json:"item_id,omitempty")");
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(ItemType, R"(json:"item_type,omitempty")");
    MV_FIELD(EventType, R"(json:"event_type,omitempty")");
    MV_FIELD(Level, R"(json:"level,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
    MV_FIELD(Source, R"(json:"source,omitempty")");
    MV_FIELD(DeliveryStatus, R"(json:"delivery_status,omitempty")");
    MV_FIELD(CreationDate, R"(json:"creation_date,omitempty")");
    MV_FIELD(ModificationDate, R"(json:"modification_date,omitempty")");
    MV_FIELD(EventDetails, R"(json:"event_details,omitempty")");
    MV_FIELD(RestrictedAccess, R"(json:"restricted_access,omitempty")");
    MV_FIELD(GatewayName, R"(json:"gateway_name,omitempty")");
    MV_FIELD(GatewayClusterID, R"(json:"gateway_cluster_id,omitempty")");
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    MV_FIELD(TargetID, R"(json:"target_id,omitempty")");
    MV_FIELD(TargetType, R"(json:"target_type,omitempty")");
  }
};

// The settings of one event type (a row of the event-type table).
struct EventSettings {
  std::string DisplayString;
  types::EventLevel Level;
  int64_t Order = 0;
  std::string AdditionalMsg;  // may hold %d and %s placeholders
  bool DisplayEventsLink = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DisplayString, "");
    MV_FIELD(Level, "");
    MV_FIELD(Order, "");
    MV_FIELD(AdditionalMsg, "");
    MV_FIELD(DisplayEventsLink, "");
  }
};

// ---- operations on events ----

struct CreateEventOutput {
  std::vector<int64_t> EventIds;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(EventIds, ""); }
};

struct CountEventsResponse {
  int64_t Count = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Count, R"(json:"count")"); }
};

struct ListEventsInput {
  int64_t ItemsPerPage = 0;
  std::string PaginationToken;
  std::string EventTypeFilter;
  std::string StatusFilter;
  std::string DeliveryStatusFilter;
  std::string LevelFilter;
  std::string Ascending;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(EventTypeFilter, R"(json:"event_type_filter,omitempty")");
    MV_FIELD(StatusFilter, R"(json:"status_filter,omitempty")");
    MV_FIELD(DeliveryStatusFilter, R"(json:"delivery_status_filter,omitempty")");
    MV_FIELD(LevelFilter, R"(json:"level_filter,omitempty")");
    MV_FIELD(Ascending, R"(json:"ascending,omitempty")");
  }
};

struct ListEventsResponse {
  std::vector<types::Event> Events;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Events, R"(json:"events")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

struct GetEventInput {
  int64_t EventId = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(EventId, R"(json:"event_id")"); }
};

struct GetEventResponse {
  types::Event Event;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Event, R"(json:"event")"); }
};

// An access request or a justification raised by a user.
struct CreateUserEventInput {
  std::vector<int64_t> EventItemIds;
  std::vector<std::string> EventItemNames;
  std::string ItemType;
  types::EventType EventType;
  std::string Comment;
  std::vector<std::string> Capabilities;
  EventSource Source;
  int64_t RequestedAccessTtlMin = 0;
  std::optional<types::EventDetails> EventDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EventItemIds, R"(json:"event_item_ids")");
    MV_FIELD(EventItemNames, R"(json:"event_item_names")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(EventType, R"(json:"event_type")");
    MV_FIELD(Comment, R"(json:"comment")");
    MV_FIELD(Capabilities, R"(json:"capabilities")");
    MV_FIELD(Source, R"(json:"source")");
    MV_FIELD(RequestedAccessTtlMin, R"(json:"request_access_ttl_min")");
    MV_FIELD(EventDetails, R"(json:"event_details,omitempty")");
  }
};

struct GetLastUserEventStatusInput {
  std::string EventItemName;
  std::string EventItemType;
  types::EventType EventType;
  types::EventSource EventSource;
  std::string TimeBack;  // a duration text; empty for no limit
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EventItemName, R"(json:"event_item_name")");
    MV_FIELD(EventItemType, R"(json:"event_item_type")");
    MV_FIELD(EventType, R"(json:"event_type")");
    MV_FIELD(EventSource, R"(json:"event_source")");
    MV_FIELD(TimeBack, R"(json:"time_back")");
  }
};

struct GetUserEventStatusOutput {
  std::string Status;
  Time EventCreatedAt;
  AccessRequestStatus AccessStatus;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(EventCreatedAt, R"(json:"event_created_at")");
    MV_FIELD(AccessStatus, R"(json:"access_status,omitempty")");
  }
};

// ---- events reported by clients ----

// The certificate state of a Kubernetes secrets injector.
struct InjectorCertificateEvent {
  std::string InstallationID;
  std::string InjectorNamespace;
  std::string InjectorName;
  std::string FingerprintSHA256;
  InjectorCertificateThreshold Threshold;
  Time NotAfter;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(InstallationID, R"(json:"installation-id")");
    MV_FIELD(InjectorNamespace, R"(json:"injector-namespace")");
    MV_FIELD(InjectorName, R"(json:"injector-name")");
    MV_FIELD(FingerprintSHA256, R"(json:"fingerprint-sha256")");
    MV_FIELD(Threshold, R"(json:"threshold")");
    MV_FIELD(NotAfter, R"(json:"not-after")");
  }
  Result<void> Validate() const;
};

inline constexpr std::string_view kClientEventInjectorCert = "injector-cert";

struct ClientEvent {
  std::string EventType;
  std::optional<types::InjectorCertificateEvent> InjectorCertificate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EventType, R"(json:"event_type")");
    MV_FIELD(InjectorCertificate, R"(json:"injector_certificate,omitempty")");
  }
  Result<void> Validate() const;
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in events.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_EVENTS_RECORDS(X)                \
  X(morvelin::types::RequestAccessEventDetails)         \
  X(morvelin::types::RotatedSecretEventDetails)         \
  X(morvelin::types::DynamicSecretEventDetails)         \
  X(morvelin::types::MultiAuthFailureEventDetails)      \
  X(morvelin::types::UidRotationFailureEventDetails)    \
  X(morvelin::types::UidTokenAboutToExpireEventDetails) \
  X(morvelin::types::ApplyJustificationDetails)         \
  X(morvelin::types::UsageEventDetails)                 \
  X(morvelin::types::GatewayEventDetails)               \
  X(morvelin::types::SSHKeyProvisioningDetails)         \
  X(morvelin::types::NextAutoRotationEventDetails)      \
  X(morvelin::types::SecretSyncEventDetails)            \
  X(morvelin::types::SecretUnlockedEventDetails)        \
  X(morvelin::types::ResourceAccessedEventDetails)      \
  X(morvelin::types::EventDetails)                      \
  X(morvelin::types::Event)                             \
  X(morvelin::types::EventSettings)                     \
  X(morvelin::types::CreateEventOutput)                 \
  X(morvelin::types::CountEventsResponse)               \
  X(morvelin::types::ListEventsInput)                   \
  X(morvelin::types::ListEventsResponse)                \
  X(morvelin::types::GetEventInput)                     \
  X(morvelin::types::GetEventResponse)                  \
  X(morvelin::types::CreateUserEventInput)              \
  X(morvelin::types::GetLastUserEventStatusInput)       \
  X(morvelin::types::GetUserEventStatusOutput)          \
  X(morvelin::types::InjectorCertificateEvent)          \
  X(morvelin::types::ClientEvent)
MORVELIN_TYPES_EVENTS_RECORDS(MORVELIN_REFLECT_EXTERN)
