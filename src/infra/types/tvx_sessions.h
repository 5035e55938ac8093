// Trellant (TVX) remote-access sessions: the record a bastion reports for
// each session with its check, and the listing, counting and revocation
// records of the account service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/gateways.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// State of a session: "connecting" (the start state), "connected", and the
// end states "completed", "failed", "terminated", "revoked".
struct TvxSessionStatus : TextType {
  using TextType::TextType;
  // Both tests compare the exact text, so case matters, and connected is neither a start nor an
  // end state.
  bool IsStartStatus() const;
  bool IsEndStatus() const;
};

// The client that opened a session: "PortalCli", "PortalWeb", "CLI",
// "DesktopApp".
struct TvxClientType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

// As with other text types, the registration is at global scope and precedes the records that use
// the types.
MORVELIN_TEXT_TYPE(morvelin::types::TvxSessionStatus)
MORVELIN_TEXT_TYPE(morvelin::types::TvxClientType)

namespace morvelin::types {

// The connection types a session may have.
bool IsTvxConnectionType(std::string_view t);

// Each key has omitempty, so a record with missing values still encodes, just without those keys.
// What is required is therefore decided by Validate and not by the tags; call it before relying on
// the record.
struct TvxSessionInput {
  std::string SessionId;
  std::string InstanceId;
  std::string ClusterName;
  TvxClientType ClientType;
  std::string UserIdentifier;
  std::string AccessId;
  // Plain text, unlike ClientType and Status, which have types of their own; Validate checks it
  // with IsTvxConnectionType.
  std::string ConnectionType;
  TvxSessionStatus Status;
  std::string SecretName;
  std::string Ttl;
  // A zero time means not ended yet. Validate accepts that until Status is one of the end states.
  Time EndTime;
  std::string Msg;
  Time StartTime;
  std::string AccessType;
  std::string TargetName;
  std::string TargetHost;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SessionId, R"(json:"session_id,omitempty")");
    MV_FIELD(InstanceId, R"(json:"instance_id,omitempty")");
    MV_FIELD(ClusterName, R"(json:"cluster_name,omitempty")");
    MV_FIELD(ClientType, R"(json:"client_type,omitempty")");
    MV_FIELD(UserIdentifier, R"(json:"user_identifier,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(ConnectionType, R"(json:"connection_type,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
    MV_FIELD(SecretName, R"(json:"secret_name,omitempty")");
    MV_FIELD(Ttl, R"(json:"ttl,omitempty")");
    MV_FIELD(EndTime, R"(json:"end_time,omitempty")");
    MV_FIELD(Msg, R"(json:"msg,omitempty")");
    MV_FIELD(StartTime, R"(json:"start_time,omitempty")");
    MV_FIELD(AccessType, R"(json:"access_type,omitempty")");
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    MV_FIELD(TargetHost, R"(json:"target_host,omitempty")");
  }
  // Ids, status, client type, connection type, start time, then the end
  // time of an ended session; the first failure is returned.
  Result<void> Validate() const;
};

// The listed form of a session. It is a separate record from TvxSessionInput and not an extension
// of it: the gateway is a nested GatewayNameInfo, the cluster is given by number instead of name,
// and the target gains an id and a type.
struct TvxSessionEntryOut {
  std::string SessionId;
  GatewayNameInfo GatewayInfo;
  TvxClientType ClientType;
  std::string UserIdentifier;
  std::string ConnectionType;
  TvxSessionStatus Status;
  std::string SecretName;
  std::string Ttl;
  Time StartTime;
  Time EndTime;
  // Zero serves as not known: omitempty drops it, so a reader cannot tell an id of 0 from a
  // missing one. The same holds for TargetID.
  int64_t ClusterUniqueId = 0;
  std::string InstanceId;
  std::string AccessId;
  // The wire name is error_msg, while the message of TvxSessionInput travels as msg; copying
  // between the records has to go through the members.
  std::string ErrorMsg;
  std::string TargetHost;
  std::string TargetName;
  int64_t TargetID = 0;
  std::string TargetType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SessionId, R"(json:"session_id,omitempty")");
    MV_FIELD(GatewayInfo, R"(json:"gateway_info,omitempty")");
    MV_FIELD(ClientType, R"(json:"client_type,omitempty")");
    MV_FIELD(UserIdentifier, R"(json:"user_identifier,omitempty")");
    MV_FIELD(ConnectionType, R"(json:"connection_type,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
    MV_FIELD(SecretName, R"(json:"secret_name,omitempty")");
    MV_FIELD(Ttl, R"(json:"ttl,omitempty")");
    MV_FIELD(StartTime, R"(json:"start_time,omitempty")");
    MV_FIELD(EndTime, R"(json:"end_time,omitempty")");
    MV_FIELD(ClusterUniqueId, R"(json:"cluster_unique_id,omitempty")");
    MV_FIELD(InstanceId, R"(json:"instance_id,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(ErrorMsg, R"(json:"error_msg,omitempty")");
    MV_FIELD(TargetHost, R"(json:"target_host,omitempty")");
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    MV_FIELD(TargetID, R"(json:"target_id,omitempty")");
    MV_FIELD(TargetType, R"(json:"target_type,omitempty")");
  }
};

// The filters are lists of plain texts, so nothing in this record stops an unknown status or
// client type from being sent. An empty list is dropped from the output, which leaves that filter
// unstated.
struct ListTvxSessionsInput {
  bool OwnOnly = false;
  std::vector<std::string> GatewayNames;
  std::vector<std::string> ClientTypes;
  std::vector<std::string> ConnectionTypes;
  std::vector<std::string> StatusTypes;
  std::string PaginationToken;
  // Zero leaves the key out, so the request states no page size; 50 is written as items_per_page
  // 50.
  int64_t ItemsPerPage = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(OwnOnly, R"(json:"own_only,omitempty")");
    MV_FIELD(GatewayNames, R"(json:"gateway_names,omitempty")");
    MV_FIELD(ClientTypes, R"(json:"client_types,omitempty")");
    MV_FIELD(ConnectionTypes, R"(json:"connection_types,omitempty")");
    MV_FIELD(StatusTypes, R"(json:"status_types,omitempty")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token,omitempty")");
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
  }
};

// No key has omitempty, so a reply without sessions still carries sessions and next_page. Readers
// can count on the keys and should test the values for emptiness.
struct ListTvxSessionsOutput {
  std::vector<GatewayNameInfo> AllowedGateways;
  std::vector<TvxSessionEntryOut> Sessions;
  // The place in the listing is called next_page here and pagination_token in the input, so the
  // two records cannot share one key.
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AllowedGateways, R"(json:"allowed_gateways")");
    MV_FIELD(Sessions, R"(json:"sessions")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

struct CountTvxSessionsOutput {
  int64_t Count = 0;
  // Written without omitempty so that a count of 0 appears as a number and not as a missing key.
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Count, R"(json:"count")"); }
};

// Describes one session together with whether it can be revoked now. Its members end in ID where
// the records above use Id, but the keys are the same session_id and instance_id.
struct TvxSessionRevokeTargetOutput {
  std::string SessionID;
  std::string SecretName;
  TvxSessionStatus Status;
  std::string UserIdentifier;
  int64_t ClusterUniqueID = 0;
  std::string InstanceID;
  // False is the default, so a record that was never filled reads as not ready. The key has no
  // omitempty, which keeps an explicit false visible.
  bool RevokeReady = false;
  // Also written when 0, so no live instances can be told from a reply that does not mention them.
  int64_t LiveInstances = 0;
  std::string NotReadyReason;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SessionID, R"(json:"session_id")");
    MV_FIELD(SecretName, R"(json:"secret_name")");
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(UserIdentifier, R"(json:"user_identifier")");
    MV_FIELD(ClusterUniqueID, R"(json:"cluster_unique_id")");
    MV_FIELD(InstanceID, R"(json:"instance_id")");
    MV_FIELD(RevokeReady, R"(json:"revoke_ready")");
    MV_FIELD(LiveInstances, R"(json:"live_instances")");
    // The one key here that is dropped when empty: a record with no reason to give simply lacks
    // it.
    MV_FIELD(NotReadyReason, R"(json:"not_ready_reason,omitempty")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in tvx_sessions.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_TVX_SESSIONS_RECORDS(X) \
  X(morvelin::types::TvxSessionInput)          \
  X(morvelin::types::TvxSessionEntryOut)       \
  X(morvelin::types::ListTvxSessionsInput)     \
  X(morvelin::types::ListTvxSessionsOutput)    \
  X(morvelin::types::CountTvxSessionsOutput)   \
  X(morvelin::types::TvxSessionRevokeTargetOutput)
// Stops each including unit from instantiating the descriptions itself. A record missing from the
// list would fall outside this scheme, so extend the list along with the records.
MORVELIN_TYPES_TVX_SESSIONS_RECORDS(MORVELIN_REFLECT_EXTERN)
