// Event types with their settings table, and notification forwarders: the
// forwarder kinds and runner kinds and the forwarder records as the account
// service exchanges them. The EventType text type itself is declared with
// the event records (events.h); its operations read the table below.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "infra/types/certificates.h"
#include "infra/types/client_types.h"
#include "infra/types/events.h"
#include "infra/types/items.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "email", "slack", "teams", "webhook" or "servicenow".
struct NotiForwarderType : TextType {
  using TextType::TextType;
  bool IsLocal() const { return *this == "email"; }  // the platform sends e-mail itself
};

// "immediate" (each event when it happens) or "periodic" (gathered and sent
// every TimespanInSeconds).
struct NotiForwarderRunnerType : TextType {
  using TextType::TextType;
  bool Valid() const { return *this == "periodic" || *this == "immediate"; }
};

// "user-pass" or "jwt".
struct ServiceNowAuthType : TextType {
  using TextType::TextType;
};

// "user-pass", "bearer-token" or "certificate".
struct WebHookNotiForwarderAuthType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::NotiForwarderType)
MORVELIN_TEXT_TYPE(morvelin::types::NotiForwarderRunnerType)
MORVELIN_TEXT_TYPE(morvelin::types::ServiceNowAuthType)
MORVELIN_TEXT_TYPE(morvelin::types::WebHookNotiForwarderAuthType)

namespace morvelin::types {

// Every known event type with its settings.
const std::map<std::string, EventSettings, std::less<>>& EventTypeSettings();

// ---- details by forwarder kind ----

struct SlackNotiForwarderDetails {
  std::string EndpointURL;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(EndpointURL, R"(json:"endpoint_url,omitempty")"); }
};

struct TeamsNotiForwarderDetails {
  std::string WebhookURL;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(WebhookURL, R"(json:"webhook_url,omitempty")"); }
};

struct WebhookNotiForwarderDetails {
  std::string ServerCertificate;
  std::string Password;
  std::string Token;
  std::string Certificate;
  std::string PrivateKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ServerCertificate, R"(json:"server_certificate,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(Token, R"(json:"token,omitempty")");
    MV_FIELD(Certificate, R"(json:"certificate,omitempty")");
    MV_FIELD(PrivateKey, R"(json:"private_key,omitempty")");
  }
};

struct ServiceNowNotiForwarderDetails {
  std::string AdminPwd;
  std::string ClientSecret;
  std::string AppPrivateKeyPEMBase64;
  // The parsed key, in memory only (never written or read as JSON).
  std::optional<types::PrivateKey> AppPrivateKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AdminPwd, R"(json:"password,omitempty")");
    MV_FIELD(ClientSecret, R"(json:"client_secret,omitempty")");
    MV_FIELD(AppPrivateKeyPEMBase64, R"(json:"app_private_key_pem_base64,omitempty")");
  }
};

struct WebHookNotiForwarderPublicDetails {
  WebHookNotiForwarderAuthType AuthType;
  std::string EndpointURL;
  std::string Username;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthType, R"(json:"auth_type")");
    MV_FIELD(EndpointURL, R"(json:"endpoint_url,omitempty")");
    MV_FIELD(Username, R"(json:"username,omitempty")");
  }
};

struct ServiceNowNotiForwarderPublicDetails {
  std::string Endpoint;
  ServiceNowAuthType AuthType;
  std::string Username;
  std::string ClientID;
  std::string UserEmail;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Endpoint, R"(json:"endpoint,omitempty")");
    MV_FIELD(AuthType, R"(json:"auth_type,omitempty")");
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(ClientID, R"(json:"client_id,omitempty")");
    MV_FIELD(UserEmail, R"(json:"user_email,omitempty")");
  }
};

struct EmailNotiForwarderPublicDetails {
  std::vector<EmailEntry> ToEmails;
  std::string OverrideURL;
  std::optional<bool> IncludeError;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ToEmails, R"(json:"to_emails")");
    MV_FIELD(OverrideURL, R"(json:"override_url,omitempty")");
    MV_FIELD(IncludeError, R"(json:"include_error,omitempty")");
  }
};

MORVELIN_EMPTY_RECORD(SlackNotiForwarderPublicDetails)
MORVELIN_EMPTY_RECORD(TeamsNotiForwarderPublicDetails)

// The secret settings, stored encrypted under the forwarder's protection key.
struct NotiForwarderDetailsInput {
  std::optional<types::ServiceNowNotiForwarderDetails> ServiceNowNotiForwarderDetails;
  std::optional<WebhookNotiForwarderDetails> WebhookDetails;
  std::optional<SlackNotiForwarderDetails> SlackDetails;
  std::optional<TeamsNotiForwarderDetails> TeamsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ServiceNowNotiForwarderDetails, R"(json:"service_now_noti_forwarder_details,omitempty")");
    MV_FIELD(WebhookDetails, R"(json:"webhook_noti_forwarder_details,omitempty")");
    MV_FIELD(SlackDetails, R"(json:"slack_noti_forwarder_details,omitempty")");
    MV_FIELD(TeamsDetails, R"(json:"teams_noti_forwarder_details,omitempty")");
  }
};

// The settings that are not secret; they travel with the forwarder record.
struct NotiForwarderPublicDetailsInput {
  std::optional<types::ServiceNowNotiForwarderPublicDetails> ServiceNowNotiForwarderPublicDetails;
  std::optional<types::EmailNotiForwarderPublicDetails> EmailNotiForwarderPublicDetails;
  std::optional<WebHookNotiForwarderPublicDetails> WebhookPublicDetails;
  std::optional<SlackNotiForwarderPublicDetails> SlackPublicDetails;
  std::optional<TeamsNotiForwarderPublicDetails> TeamsPublicDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ServiceNowNotiForwarderPublicDetails,
             R"(json:"service_now_noti_forwarder_public_details,omitempty")");
    MV_FIELD(EmailNotiForwarderPublicDetails, R"(json:"email_noti_forwarder_public_details,omitempty")");
    MV_FIELD(WebhookPublicDetails, R"(json:"webhook_noti_forwarder_public_details,omitempty")");
    MV_FIELD(SlackPublicDetails, R"(json:"slack_noti_forwarder_public_details,omitempty")");
    MV_FIELD(TeamsPublicDetails, R"(json:"teams_noti_forwarder_public_details,omitempty")");
  }
};

// ---- forwarders ----

struct NotiForwarder {
  int64_t NotiForwarderID = 0;
  std::string Name;
  std::string Comment;
  NotiForwarderType ForwarderType;
  std::vector<EventType> NotificationTypes;
  std::vector<std::string> Paths;
  NotiForwarderRunnerType RunnerType;
  int64_t TimespanInSeconds = 0;
  int64_t GatewayClusterId = 0;
  std::string ProtectionKey;
  bool WithCustomerFragment = false;
  std::vector<std::optional<ItemVersion>> NotiForwarderVersions;
  std::vector<std::string> ClientPermissions;
  int32_t LastVersion = 0;
  bool IsEnabled = false;
  Time CreationDate;
  Time ModificationDate;
  std::optional<types::NotiForwarderPublicDetailsInput> NotiForwarderPublicDetailsInput;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NotiForwarderID, R"(json:"noti_forwarder_id,omitempty")");
    MV_FIELD(Name, R"(json:"noti_forwarder_name,omitempty")");
    MV_FIELD(Comment, R"(json:"comment,omitempty")");
    MV_FIELD(ForwarderType, R"(json:"noti_forwarder_type,omitempty")");
    MV_FIELD(NotificationTypes, R"(json:"event_types,omitempty")");
    MV_FIELD(Paths, R"(json:"paths,omitempty")");
    MV_FIELD(RunnerType, R"(json:"runner_type,omitempty")");
    MV_FIELD(TimespanInSeconds, R"(json:"timespan_in_seconds,omitempty")");
    MV_FIELD(GatewayClusterId, R"(json:"gateway_cluster_id")");
    MV_FIELD(ProtectionKey, R"(json:"protection_key,omitempty")");
    MV_FIELD(WithCustomerFragment, R"(json:"with_customer_fragment")");
    MV_FIELD(NotiForwarderVersions, R"(json:"noti_forwarder_versions,omitempty")");
    MV_FIELD(ClientPermissions, R"(json:"client_permissions")");
    MV_FIELD(LastVersion, R"(json:"last_version")");
    MV_FIELD(IsEnabled, R"(json:"is_enabled")");
    MV_FIELD(CreationDate, R"(json:"creation_date")");
    MV_FIELD(ModificationDate, R"(json:"modification_date")");
    MV_FIELD(NotiForwarderPublicDetailsInput, R"(json:"noti_forwarder_public_details,omitempty")");
  }
};

struct CreateNotiForwarderInput {
  std::string NotiForwarderName;
  std::string ProtectionKeyName;
  std::string Comment;
  types::NotiForwarderType NotiForwarderType;
  std::vector<EventType> EventTypes;
  std::vector<std::string> Paths;
  NotiForwarderRunnerType RunnerType;
  int64_t TimespanInSeconds = 0;
  int64_t GatewayClusterId = 0;
  std::optional<NotiForwarderDetailsInput> NotiForwarderDetails;
  std::optional<NotiForwarderPublicDetailsInput> NotiForwarderPublicDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NotiForwarderName, R"(json:"noti_forwarder_name,omitempty")");
    MV_FIELD(ProtectionKeyName, R"(json:"protection_key,omitempty")");
    MV_FIELD(Comment, R"(json:"comment,omitempty")");
    MV_FIELD(NotiForwarderType, R"(json:"noti_forwarder_type,omitempty")");
    MV_FIELD(EventTypes, R"(json:"event_types,omitempty")");
    MV_FIELD(Paths, R"(json:"paths,omitempty")");
    MV_FIELD(RunnerType, R"(json:"runner_type")");
    MV_FIELD(TimespanInSeconds, R"(json:"timespan_in_seconds")");
    MV_FIELD(GatewayClusterId, R"(json:"gateway_cluster_id")");
    MV_FIELD(NotiForwarderDetails, R"(json:"noti_forwarder_details,omitempty")");
    MV_FIELD(NotiForwarderPublicDetails, R"(json:"noti_forwarder_public_details,omitempty")");
  }
};

struct CreateNotiForwarderOutput {
  int64_t NotiForwarderID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NotiForwarderID, R"(json:"noti_forwarder_id,omitempty")");
  }
};

struct UpdateNotiForwarderInput {
  std::string Name;
  std::string NewName;
  std::string NewComment;
  int64_t NewGatewayClusterId = 0;
  std::optional<bool> Enable;  // absent keeps the state
  std::vector<EventType> EventTypes;
  std::vector<std::string> Paths;
  std::optional<NotiForwarderPublicDetailsInput> NewPublicDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(NewName, "");
    MV_FIELD(NewComment, "");
    MV_FIELD(NewGatewayClusterId, "");
    MV_FIELD(Enable, "");
    MV_FIELD(EventTypes, "");
    MV_FIELD(Paths, "");
    MV_FIELD(NewPublicDetails, "");
  }
};

MORVELIN_EMPTY_RECORD(UpdateNotiForwarderOutput)

struct UpdateNotiForwarderDetailsInput {
  std::string Name;
  std::string ProtectionKey;
  std::optional<bool> CreateNewVersion;
  std::optional<NotiForwarderDetailsInput> NewDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(ProtectionKey, R"(json:"protection_key,omitempty")");
    MV_FIELD(CreateNewVersion, R"(json:"create_new_version,omitempty")");
    MV_FIELD(NewDetails, R"(json:"new_details,omitempty")");
  }
};

struct DeleteNotiForwarderInput {
  std::string Name;
  int32_t NotiForwarderVersion = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(NotiForwarderVersion, "");
  }
};

MORVELIN_EMPTY_RECORD(DeleteNotiForwarderOutput)

struct GetNotiForwarderInput {
  std::string Name;
  int32_t Version = 0;
  bool AllVersions = false;
  int64_t Id = 0;  // used instead of the name when set
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Version, "");
    MV_FIELD(AllVersions, "");
    MV_FIELD(Id, "");
  }
};

struct GetNotiForwarderOutput {
  std::optional<NotiForwarder> Forwarder;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Forwarder, ""); }
};

struct GetNotiForwarderDetailsInput {
  std::string Name;
  int32_t Version = 0;
  bool AllVersions = false;
  std::string ClusterId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Version, "");
    MV_FIELD(AllVersions, "");
    MV_FIELD(ClusterId, "");
  }
};

struct GetNotiForwarderDetailsOutput {
  std::optional<NotiForwarderDetailsInput> Value;
  std::optional<NotiForwarder> Forwarder;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Value, R"(json:"value,omitempty")");
    MV_FIELD(Forwarder, R"(json:"noti_forwarder,omitempty")");
  }
};

struct ListNotiForwardersInput {
  std::string PaginationToken;
  NotiForwarderType ForwarderType;
  std::string Filter;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(ForwarderType, R"(json:"forwarder_type")");
    MV_FIELD(Filter, R"(json:"filter")");
  }
};

struct ListNotiForwardersOutput {
  std::vector<NotiForwarder> NotiForwarders;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NotiForwarders, R"(json:"noti_forwarders")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

struct ListNotiForwardersInPathInput {
  std::string Path;
  std::string Filter;
  bool IncludesFolders = false;
  std::string PaginationToken;
  std::vector<NotiForwarderType> NotiForwarderTypes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(IncludesFolders, R"(json:"includes_folders")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(NotiForwarderTypes, R"(json:"noti_forwarder_types")");
  }
};

struct ListNotiForwardersInPathOutput {
  std::vector<NotiForwarder> NotiForwarders;
  std::vector<std::string> Folders;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NotiForwarders, R"(json:"noti_forwarders")");
    MV_FIELD(Folders, R"(json:"folders")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in event_types.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_EVENT_TYPES_RECORDS(X)              \
  X(morvelin::types::SlackNotiForwarderDetails)            \
  X(morvelin::types::TeamsNotiForwarderDetails)            \
  X(morvelin::types::WebhookNotiForwarderDetails)          \
  X(morvelin::types::ServiceNowNotiForwarderDetails)       \
  X(morvelin::types::WebHookNotiForwarderPublicDetails)    \
  X(morvelin::types::ServiceNowNotiForwarderPublicDetails) \
  X(morvelin::types::EmailNotiForwarderPublicDetails)      \
  X(morvelin::types::NotiForwarderDetailsInput)            \
  X(morvelin::types::NotiForwarderPublicDetailsInput)      \
  X(morvelin::types::NotiForwarder)                        \
  X(morvelin::types::CreateNotiForwarderInput)             \
  X(morvelin::types::CreateNotiForwarderOutput)            \
  X(morvelin::types::UpdateNotiForwarderInput)             \
  X(morvelin::types::UpdateNotiForwarderDetailsInput)      \
  X(morvelin::types::DeleteNotiForwarderInput)             \
  X(morvelin::types::GetNotiForwarderInput)                \
  X(morvelin::types::GetNotiForwarderOutput)               \
  X(morvelin::types::GetNotiForwarderDetailsInput)         \
  X(morvelin::types::GetNotiForwarderDetailsOutput)        \
  X(morvelin::types::ListNotiForwardersInput)              \
  X(morvelin::types::ListNotiForwardersOutput)             \
  X(morvelin::types::ListNotiForwardersInPathInput)        \
  X(morvelin::types::ListNotiForwardersInPathOutput)
MORVELIN_TYPES_EVENT_TYPES_RECORDS(MORVELIN_REFLECT_EXTERN)
