// Gateway records: the bastions (Trellant remote-access servers) of gateway
// clusters, the cluster lists and names, the allowed accesses of a cluster
// and the requests that a gateway makes for its clients. The instance
// analytics and cluster details are in gateway_clusters.h, the Trellant
// sessions in tvx_sessions.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// A gateway area that an allowed access may administer ("defaults",
// "targets", "classic_keys", ...).
struct AccessPermission : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::AccessPermission)

namespace morvelin::types {

// The values of AccessPermission that the command line offers.
const std::vector<std::string>& AccessPermissionValues();

// ---- bastions ----

struct BastionInfo {
  std::string ClusterName;
  std::string InstanceID;
  std::string Version;
  std::string BastionType;
  std::string HashedGatewayClusterId;
  std::vector<std::string> AllowedBastionUrls;
  std::string AllowedSSHURL;
  int64_t DefaultSessionTTLMinutes = 0;
  std::vector<std::string> AllowedProxyUrls;
  std::string AccountID;
  std::string AccessID;
  std::string AccessType;
  std::string IP;
  Time Timestamp;
  std::vector<std::string> AllowedAccessIDs;
  std::string MorvelinURL;
  std::string PrivilegedCredsType;
  bool RecordingConfigured = false;
  bool SupportsSessionRevoke = false;
  int64_t TotalSessions = 0;
  std::string InstanceName;
  bool HasGatewayIdentity = false;
  std::string BastionURL;
  int64_t BastionSSHPort = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterName, R"(json:"cluster_name")");
    MV_FIELD(InstanceID, R"(json:"instance_id")");
    MV_FIELD(Version, R"(json:"version")");
    MV_FIELD(BastionType, R"(json:"bastion_type")");
    MV_FIELD(HashedGatewayClusterId, R"(json:"hashed_gateway_cluster_id,omitempty")");
    MV_FIELD(AllowedBastionUrls, R"(json:"allowed_bastion_urls,omitempty")");
    MV_FIELD(AllowedSSHURL, R"(json:"allowed_ssh_url,omitempty")");
    MV_FIELD(DefaultSessionTTLMinutes, R"(json:"default_session_ttl_minutes,omitempty")");
    MV_FIELD(AllowedProxyUrls, R"(json:"allowed_proxy_urls,omitempty")");
    MV_FIELD(AccountID, R"(json:"account_id")");
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(AccessType, R"(json:"access_type")");
    MV_FIELD(IP, R"(json:"ip")");
    MV_FIELD(Timestamp, R"(json:"timestamp")");
    MV_FIELD(AllowedAccessIDs, R"(json:"allowed_access_ids,omitempty")");
    MV_FIELD(MorvelinURL, R"(json:"morvelin_url,omitempty")");
    MV_FIELD(PrivilegedCredsType, R"(json:"privileged_creds_type,omitempty")");
    MV_FIELD(RecordingConfigured, R"(json:"recording_configured,omitempty")");
    MV_FIELD(SupportsSessionRevoke, R"(json:"supports_session_revoke,omitempty")");
    MV_FIELD(TotalSessions, R"(json:"total_sessions,omitempty")");
    MV_FIELD(InstanceName, R"(json:"instance_name,omitempty")");
    MV_FIELD(HasGatewayIdentity, R"(json:"has_gateway_identity")");
    MV_FIELD(BastionURL, R"(json:"bastion_url,omitempty")");
    MV_FIELD(BastionSSHPort, R"(json:"bastion_ssh_port,omitempty")");
  }
};

// The bastion instances of a cluster keyed by bastion type.
using BastionListByType = std::map<std::string, std::vector<std::optional<BastionInfo>>>;

struct BastionListEntry {
  std::string ClusterName;
  std::string AccessID;
  Time LastReport;
  std::string DisplayName;
  std::vector<std::string> AllowedAccessIDs;
  std::vector<std::string> AllowedUrls;
  std::map<std::string, std::vector<std::string>> AllowedUrlsPerInstance;
  bool HasGatewayIdentity = false;
  std::map<std::string, std::string> BastionURLsPerType;
  int64_t BastionSSHPort = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterName, R"(json:"cluster_name,omitempty")");
    MV_FIELD(AccessID, R"(json:"access_id,omitempty")");
    MV_FIELD(LastReport, R"(json:"last_report,omitempty")");
    MV_FIELD(DisplayName, R"(json:"display_name,omitempty")");
    MV_FIELD(AllowedAccessIDs, R"(json:"allowed_access_ids,omitempty")");
    MV_FIELD(AllowedUrls, R"(json:"allowed_urls,omitempty")");
    MV_FIELD(AllowedUrlsPerInstance, R"(json:"allowed_urls_per_instance,omitempty")");
    MV_FIELD(HasGatewayIdentity, R"(json:"has_gateway_identity")");
    MV_FIELD(BastionURLsPerType, R"(json:"bastion_urls_per_type,omitempty")");
    MV_FIELD(BastionSSHPort, R"(json:"bastion_ssh_port,omitempty")");
  }
};

struct BastionsList {
  std::vector<std::optional<BastionListEntry>> Clusters;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Clusters, R"(json:"clusters")"); }
};

struct BastionClusterDetails {
  BastionListByType Instances;
  std::string DisplayName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Instances, R"(json:"instances")");
    MV_FIELD(DisplayName, R"(json:"display_name")");
  }
};

struct ListBastionsInput {
  bool AllowedURLsOnly = false;
  std::vector<std::string> GatewaysIds;
  bool ExcludeBastionsAttachedToGw = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AllowedURLsOnly, R"(json:"allowed-urls-only,omitempty")");
    MV_FIELD(GatewaysIds, R"(json:"gateways_ids,omitempty")");
    MV_FIELD(ExcludeBastionsAttachedToGw, R"(json:"exclude_bastions_attached_to_gw,omitempty")");
  }
};

struct GetBastionsInfoInput {
  std::string ClusterName;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ClusterName, ""); }
};

struct UpdateBastionDisplayNameInput {
  std::string ClusterName;
  std::string InstanceID;
  std::string DisplayName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterName, R"(json:"cluster_name")");
    MV_FIELD(InstanceID, R"(json:"instance_id")");
    MV_FIELD(DisplayName, R"(json:"display_name")");
  }
};

// ---- gateway clusters ----

struct GatewayBasicInfo {
  std::string ClusterName;
  std::string ClusterDisplayName;
  int64_t ClusterId = 0;
  std::string ClusterUrl;
  bool IsAvailable = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterName, R"(json:"cluster_name,omitempty")");
    MV_FIELD(ClusterDisplayName, R"(json:"cluster_display_name,omitempty")");
    MV_FIELD(ClusterId, R"(json:"cluster_id,omitempty")");
    MV_FIELD(ClusterUrl, R"(json:"cluster_url,omitempty")");
    MV_FIELD(IsAvailable, R"(json:"is_cluster_available,omitempty")");
  }
};

struct GatewayBasicInfoReplyObj {
  std::vector<GatewayBasicInfo> Gateways;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Gateways, R"(json:"gateways")"); }
};

struct GatewayNameInfo {
  std::string ClusterName;
  std::string ClusterDisplayName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterName, R"(json:"cluster_name,omitempty")");
    MV_FIELD(ClusterDisplayName, R"(json:"cluster_display_name,omitempty")");
  }
};

struct GatewayClusterInfoInput {
  std::string ClusterId;
  int64_t ClusterIdNum = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterId, R"(json:"cluster_id")");
    MV_FIELD(ClusterIdNum, R"(json:"cluster_id_num")");
  }
};

struct GatewayIdsResponse {
  std::vector<int64_t> GwClusterIds;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(GwClusterIds, R"(json:"clusterIds")"); }
};

// A set of cluster ids; JSON object keys are the ids in decimal.
struct GatewaysIdsReplyObj {
  std::map<int64_t, bool> GatewaysIds;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(GatewaysIds, R"(json:"gateways_ids")"); }
};

struct GatewayJWTInput {
  std::string ClusterId;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ClusterId, R"(json:"cluster_id")"); }
};

struct GatewayUrlReplyObj {
  int64_t Id = 0;
  std::string ClusterId;
  std::string ClusterUrl;
  bool IsAvailable = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, R"(json:"id,omitempty")");
    MV_FIELD(ClusterId, R"(json:"cluster_id")");
    MV_FIELD(ClusterUrl, R"(json:"cluster_url")");
    MV_FIELD(IsAvailable, R"(json:"is_cluster_available,omitempty")");
  }
};

struct UpdateGWUrlInput {
  std::string ClusterId;
  std::string ClusterUrl;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterId, R"(json:"cluster_id")");
    MV_FIELD(ClusterUrl, R"(json:"cluster_url")");
  }
};

struct UpdateGWDisplayNameInput {
  std::string ClusterId;
  std::string DisplayName;
  std::string InstanceUUID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterId, R"(json:"cluster_id")");
    MV_FIELD(DisplayName, R"(json:"display_name")");
    MV_FIELD(InstanceUUID, R"(json:"instance_uuid")");
  }
};

struct DeleteGwClusterInput {
  std::string ClusterId;
  bool IsForce = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterId, R"(json:"cluster_id")");
    MV_FIELD(IsForce, R"(json:"force")");
  }
};

struct DeleteGwClusterReplyObj {
  std::string ClusterId;
  int64_t Id = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterId, R"(json:"cluster_id,omitempty")");
    MV_FIELD(Id, R"(json:"id,omitempty")");
  }
};

// ---- allowed accesses ----

struct AllowedAccess {
  int64_t ID = 0;
  std::string Name;
  std::string Description;
  int64_t ClusterID = 0;
  std::string AccessID;
  std::map<std::string, std::vector<std::string>> SubClaims;
  bool IsValid = false;
  std::string AccessType;
  std::string Error;
  bool Editable = false;
  std::vector<AccessPermission> Permissions;
  Time CreatedAt;
  Time UpdatedAt;
  bool SubClaimsCaseInsensitive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Description, R"(json:"description")");
    MV_FIELD(ClusterID, R"(json:"cluster_id")");
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(SubClaims, R"(json:"sub_claims")");
    MV_FIELD(IsValid, R"(json:"is_valid")");
    MV_FIELD(AccessType, R"(json:"access_type")");
    MV_FIELD(Error, R"(json:"error")");
    MV_FIELD(Editable, R"(json:"editable")");
    MV_FIELD(Permissions, R"(json:"permissions")");
    MV_FIELD(CreatedAt, R"(json:"created_at")");
    MV_FIELD(UpdatedAt, R"(json:"updated_at")");
    MV_FIELD(SubClaimsCaseInsensitive, R"(json:"sub_claims_case_insensitive")");
  }
};

struct AllowedAccessInput {
  std::string Name;
  std::string NewName;
  std::string AccessID;
  std::string Description;
  bool IsValid = false;
  std::string AccessType;
  bool Editable = false;
  std::string Error;
  std::map<std::string, std::vector<std::string>> SubClaims;
  std::vector<AccessPermission> Permissions;
  bool SubClaimsCaseInsensitive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(NewName, R"(json:"new_name")");
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(Description, R"(json:"description")");
    MV_FIELD(IsValid, R"(json:"is_valid")");
    MV_FIELD(AccessType, R"(json:"access_type")");
    MV_FIELD(Editable, R"(json:"editable")");
    MV_FIELD(Error, R"(json:"error")");
    MV_FIELD(SubClaims, R"(json:"sub_claims")");
    MV_FIELD(Permissions, R"(json:"permissions")");
    MV_FIELD(SubClaimsCaseInsensitive, R"(json:"sub_claims_case_insensitive")");
  }
};

// An allowed access as the command layer hands it over for creation.
struct AllowedAccessTransferInput {
  std::string Name;
  std::string NewName;
  std::string AccessID;
  std::string AccessType;
  std::string Description;
  std::map<std::string, std::vector<std::string>> SubClaims;
  std::vector<AccessPermission> Permissions;
  bool SubClaimsCaseInsensitive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(NewName, R"(json:"new_name")");
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(AccessType, R"(json:"access_type")");
    MV_FIELD(Description, R"(json:"description")");
    MV_FIELD(SubClaims, R"(json:"sub_claims")");
    MV_FIELD(Permissions, R"(json:"permissions")");
    MV_FIELD(SubClaimsCaseInsensitive, R"(json:"sub_claims_case_insensitive")");
  }
  // The allowed access to send: the fields copied, valid and editable, no
  // error.
  AllowedAccessInput Transfer() const;
};

struct AllowedAccessFilter {
  std::vector<std::string> Names;
  std::string AccessID;
  int64_t Offset = 0;
  int64_t Limit = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Names, R"(json:"names")");
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(Offset, R"(json:"offset")");
    MV_FIELD(Limit, R"(json:"limit")");
  }
};

struct AllowedAccessesOutput {
  std::vector<std::optional<AllowedAccess>> Data;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Data, R"(json:"data")"); }
};

struct AllowedAccessToUpdate {
  std::string AllowedAccessId;
  std::map<std::string, std::vector<std::string>> SubClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AllowedAccessId, R"(json:"allowed_access_id")");
    MV_FIELD(SubClaims, R"(json:"sub_claims,omitempty")");
  }
};

struct UpdateGwAllowedAccessIds {
  std::map<std::string, std::vector<std::string>> ClientSubClaims;
  std::vector<AllowedAccessToUpdate> AllowedAccessIdsToAdd;
  std::vector<AllowedAccessToUpdate> AllowedAccessIdsToRemove;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClientSubClaims, R"(json:"client_sub_claims,omitempty")");
    MV_FIELD(AllowedAccessIdsToAdd, R"(json:"allowed_access_ids_to_add")");
    MV_FIELD(AllowedAccessIdsToRemove, R"(json:"allowed_access_ids_to_remove")");
  }
};

struct UpdateGwAllowedAccessIdsInput {
  std::string ClusterId;
  types::UpdateGwAllowedAccessIds UpdateGwAllowedAccessIds;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterId, R"(json:"cluster_id")");
    MV_FIELD(UpdateGwAllowedAccessIds, R"(json:"UpdateGwAllowedAccessIds")");
  }
};

// The earlier form of an allowed access that older gateways send.
struct AllowedAccessOld {
  std::string AccId;
  std::map<std::string, std::vector<std::string>> SubClaims;
  bool IsValid = false;
  std::string ErrMsg;
  bool AllowedsLogin = false;
  bool AllowedApi = false;
  std::string Name;
  bool Editable = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccId, R"(json:"acc_id,omitempty")");
    MV_FIELD(SubClaims, R"(json:"sub_claims,omitempty")");
    MV_FIELD(IsValid, R"(json:"is_valid,omitempty")");
    MV_FIELD(ErrMsg, R"(json:"err_msg,omitempty")");
    MV_FIELD(AllowedsLogin, R"(json:"alloweds_login,omitempty")");
    MV_FIELD(AllowedApi, R"(json:"allowed_api,omitempty")");
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Editable, R"(json:"editable,omitempty")");
  }
};

// ---- requests a gateway makes for its clients ----

struct GwAuthEligibilityInput {
  std::string GwJWT;
  std::string AccessID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GwJWT, R"(json:"GwJWT")");
    MV_FIELD(AccessID, R"(json:"AccessID")");
  }
};

struct GwAuthEligibilityReply {
  bool GwEnabled = false;
  bool EnforceClientType = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GwEnabled, R"(json:"gw_enabled")");
    MV_FIELD(EnforceClientType, R"(json:"enforce_client_type")");
  }
};

struct K8sAuthConfigReqParams {
  std::string K8sAuthName;
  int64_t StatusCode = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(K8sAuthName, R"(json:"k8s_auth_name,omitempty")");
    MV_FIELD(StatusCode, R"(json:"status_code,omitempty")");
  }
};

struct K8sAuthReqParams {
  std::string K8sAuthName;
  int64_t StatusCode = 0;
  std::string AccessId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(K8sAuthName, R"(json:"k8s_auth_name,omitempty")");
    MV_FIELD(StatusCode, R"(json:"status_code,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
  }
};

struct LdapAuthReqParams {
  int64_t StatusCode = 0;
  std::string AccessId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(StatusCode, R"(json:"status_code,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
  }
};

struct LdapConfigReqParams {
  int64_t StatusCode = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(StatusCode, R"(json:"status_code,omitempty")"); }
};

struct GetJwksURLForGwInput {
  std::string GwJWT;
  std::string AccessID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GwJWT, R"(json:"GwJWT")");
    MV_FIELD(AccessID, R"(json:"AccessID")");
  }
};

struct GetJwksURLForGwOutput {
  std::string URL;
  std::string Certificate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(URL, R"(json:"url")");
    MV_FIELD(Certificate, R"(json:"certificate")");
  }
};

struct UpdateJwksFromGwInput {
  std::string GwJWT;
  std::string AccessID;
  std::string JWKs;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GwJWT, R"(json:"GwJWT")");
    MV_FIELD(AccessID, R"(json:"AccessID")");
    MV_FIELD(JWKs, R"(json:"JWKs")");
  }
};

struct UpdateJwksFromGwBody {
  std::string JWKs;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(JWKs, R"(json:"jwks")"); }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in gateways.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_GATEWAYS_RECORDS(X)          \
  X(morvelin::types::BastionInfo)                   \
  X(morvelin::types::BastionListEntry)              \
  X(morvelin::types::BastionsList)                  \
  X(morvelin::types::BastionClusterDetails)         \
  X(morvelin::types::ListBastionsInput)             \
  X(morvelin::types::GetBastionsInfoInput)          \
  X(morvelin::types::UpdateBastionDisplayNameInput) \
  X(morvelin::types::GatewayBasicInfo)              \
  X(morvelin::types::GatewayBasicInfoReplyObj)      \
  X(morvelin::types::GatewayNameInfo)               \
  X(morvelin::types::GatewayClusterInfoInput)       \
  X(morvelin::types::GatewayIdsResponse)            \
  X(morvelin::types::GatewaysIdsReplyObj)           \
  X(morvelin::types::GatewayJWTInput)               \
  X(morvelin::types::GatewayUrlReplyObj)            \
  X(morvelin::types::UpdateGWUrlInput)              \
  X(morvelin::types::UpdateGWDisplayNameInput)      \
  X(morvelin::types::DeleteGwClusterInput)          \
  X(morvelin::types::DeleteGwClusterReplyObj)       \
  X(morvelin::types::AllowedAccess)                 \
  X(morvelin::types::AllowedAccessInput)            \
  X(morvelin::types::AllowedAccessTransferInput)    \
  X(morvelin::types::AllowedAccessFilter)           \
  X(morvelin::types::AllowedAccessesOutput)         \
  X(morvelin::types::AllowedAccessToUpdate)         \
  X(morvelin::types::UpdateGwAllowedAccessIds)      \
  X(morvelin::types::UpdateGwAllowedAccessIdsInput) \
  X(morvelin::types::AllowedAccessOld)              \
  X(morvelin::types::GwAuthEligibilityInput)        \
  X(morvelin::types::GwAuthEligibilityReply)        \
  X(morvelin::types::K8sAuthConfigReqParams)        \
  X(morvelin::types::K8sAuthReqParams)              \
  X(morvelin::types::LdapAuthReqParams)             \
  X(morvelin::types::LdapConfigReqParams)           \
  X(morvelin::types::GetJwksURLForGwInput)          \
  X(morvelin::types::GetJwksURLForGwOutput)         \
  X(morvelin::types::UpdateJwksFromGwInput)         \
  X(morvelin::types::UpdateJwksFromGwBody)
MORVELIN_TYPES_GATEWAYS_RECORDS(MORVELIN_REFLECT_EXTERN)
