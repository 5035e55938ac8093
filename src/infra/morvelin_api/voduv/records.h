// Request and reply records of the gateway-configuration service client.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/types/access_types.h"
#include "infra/types/auth_method_io.h"
#include "infra/types/certificates.h"
#include "infra/types/client_types.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/gateway_clusters.h"
#include "infra/types/gateways.h"
#include "infra/types/items.h"
#include "infra/types/kmip.h"
#include "infra/types/kovantis.h"
#include "infra/types/roles.h"
#include "infra/types/secret_sync.h"
#include "infra/types/tvx_sessions.h"

#include "infra/morvelin_api/voduv/gwconf/bastion.h"
#include "infra/morvelin_api/voduv/gwconf/document.h"

namespace morvelin::voduv {

// The configuration document, its parts, the migration and Kubernetes-auth
// records and the leaders' state are the typed records of gwconf/; the
// migration and Kubernetes-auth request bodies are declared there too.

// The text at a key path of a record carried as JSON ("" when absent).
std::string JSONText(const Any& v, std::initializer_list<std::string_view> path);

struct GetGatewayConfigReplyObj {
  std::string ClusterId;
  int64_t VoduvClusterId = 0;
  MorvelinGatewayConfig Config;
  MigrationStatus MigrationsStatus;
  std::string TotalHash;
  ConfigChange PartsChange;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("VoduvClusterId", VoduvClusterId, R"(json:"voduv_cluster_id")");
    f("Config", Config, R"(json:"configuration")");
    f("MigrationsStatus", MigrationsStatus, R"(json:"migrations_status")");
    f("TotalHash", TotalHash, R"(json:"total_hash")");
    f("PartsChange", PartsChange, R"(json:"parts_change")");
  }
};

// Each part is present only when the service sends it.
struct GetGatewayConfigPartReplyObj {
  std::string ClusterId;
  int64_t VoduvClusterId = 0;
  std::optional<AdminsConfigPart> Admins;
  std::optional<GeneralConfigPart> General;
  std::optional<LdapConfigPart> Ldap;
  std::optional<KerberosConfigPart> Kerberos;
  std::optional<CacheConfigPart> Cache;
  std::optional<DefaultConfigPart> Default;
  std::optional<LogForwardingConfigPart> LogForwarding;
  std::optional<CFConfigPart> CF;
  std::optional<ProducersConfigPart> Producers;
  std::optional<RotatorsConfigPart> Rotators;
  std::optional<KMIPConfigPart> KMIP;
  std::optional<GatewayMessageQueueInfo> MessageQueueInfo;
  std::optional<CaCertificatesConfigPart> CaCertificates;
  std::optional<AiInsightsConfigPart> AiInsights;
  std::optional<SamlSpConfigPart> SamlSp;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("VoduvClusterId", VoduvClusterId, R"(json:"voduv_cluster_id")");
    f("Admins", Admins, R"(json:"admins,omitempty")");
    f("General", General, R"(json:"general,omitempty")");
    f("Ldap", Ldap, R"(json:"ldap,omitempty")");
    f("Kerberos", Kerberos, R"(json:"kerberos,omitempty")");
    f("Cache", Cache, R"(json:"cache,omitempty")");
    f("Default", Default, R"(json:"saml,omitempty")");
    f("LogForwarding", LogForwarding, R"(json:"log_forwarding,omitempty")");
    f("CF", CF, R"(json:"cf,omitempty")");
    f("Producers", Producers, R"(json:"producers,omitempty")");
    f("Rotators", Rotators, R"(json:"rotators,omitempty")");
    f("KMIP", KMIP, R"(json:"kmip_clients,omitempty")");
    f("MessageQueueInfo", MessageQueueInfo, R"(json:"message_queue_info,omitempty")");
    f("CaCertificates", CaCertificates, R"(json:"ca_certificate,omitempty")");
    f("AiInsights", AiInsights, R"(json:"ai_insights,omitempty")");
    f("SamlSp", SamlSp, R"(json:"saml_sp,omitempty")");
  }
};

struct GetLatestGatewayConfigHashReplyObj {
  std::string ClusterId;
  int64_t VoduvClusterId = 0;
  std::string Hash;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("VoduvClusterId", VoduvClusterId, R"(json:"voduv_cluster_id")");
    f("Hash", Hash, R"(json:"hash")");
  }
};

struct GetGatewayConfigChangeReplyObj {
  std::string ClusterId;
  int64_t VoduvClusterId = 0;
  ConfigChangeVersions ConfigChange;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("VoduvClusterId", VoduvClusterId, R"(json:"voduv_cluster_id")");
    f("ConfigChange", ConfigChange, R"(json:"config_change")");
  }
};

struct UpdateGatewayConfigReplyObj {
  std::string ClusterId;
  std::string TotalHash;
  ConfigChange PartsChange;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("TotalHash", TotalHash, R"(json:"total_hash")");
    f("PartsChange", PartsChange, R"(json:"parts_change")");
  }
};

// The body of a whole-part replacement: one field, keyed by the part.
#define MORVELIN_VODUV_PART_BODY(Record, Field, Type, Key)                     \
  struct Record {                                                              \
    Type Field{};                                                              \
    void Reflect(reflect::DeferredFields auto& f) { f(#Field, Field, "json:\"" Key "\""); } \
  };
MORVELIN_VODUV_PART_BODY(UpdateGatewayConfigRequestParams, Config, MorvelinGatewayConfig, "configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayConfigVersionRequestParams, Version, uint64_t, "version")
MORVELIN_VODUV_PART_BODY(UpdateGatewayAdminsConfigRequestParams, Admins, AdminsConfigPart,
                         "admins_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayGeneralConfigRequestParams, General, GeneralConfigPart,
                         "general_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayCacheConfigRequestParams, Cache, CacheConfigPart, "cache_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayLdapConfigRequestParams, Ldap, LdapConfigPart, "ldap_configuration")
MORVELIN_VODUV_PART_BODY(KerberosGatewayConfigRequestParams, KerberosConfig, KerberosConfigPart,
                         "kerberos_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayDefaultConfigRequestParams, Def, DefaultConfigPart, "saml_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayLogForwardingConfigRequestParams, LogForwarding, LogForwardingConfigPart,
                         "log_forwarding_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayCFConfigRequestParams, CF, CFConfigPart, "cf_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayProducersConfigRequestParams, Producers, ProducersConfigPart,
                         "producers_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayRotatorsConfigRequestParams, Rotators, RotatorsConfigPart,
                         "rotators_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayKMIPConfigRequestParams, KMIP, KMIPConfigPart, "kmip")
MORVELIN_VODUV_PART_BODY(UpdateGatewayAiInsightsConfigRequestParams, AiInsights, AiInsightsConfigPart,
                         "ai_insights_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewaySamlSpConfigRequestParams, SamlSp, SamlSpConfigPart,
                         "saml_sp_configuration")
#undef MORVELIN_VODUV_PART_BODY

// The single-entry operations send an entry of the rotators or producers part.
struct ModifyGatewayConfigSingleRotatorRequestParams {
  voduv::Rotator Rotator;
  void Reflect(reflect::DeferredFields auto& f) { f("Rotator", Rotator, R"(json:"rotator_configuration")"); }
};
struct UpdateGatewaySingleProducerConfigRequestParams {
  voduv::Producer Producer;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Producer", Producer, R"(json:"producer_configuration")");
  }
};
struct UpdateGatewayProducerErrorRequestParams {
  int64_t ProducerID = 0;
  std::string Error;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ProducerID", ProducerID, R"(json:"producer_id")");
    f("Error", Error, R"(json:"error")");
  }
};
struct UpdateGatewayProducersErrorsRequestParams {
  std::map<int64_t, std::string> ProducersErrors;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ProducersErrors", ProducersErrors, R"(json:"producers_errors")");
  }
};

// ---- migrations and the gateway's Kubernetes-auth settings ----

// Sent as query values, not as a body.
struct GetMigrationsRequestParams {
  std::vector<std::string> MigrationIds;
  bool AllMigrations = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("MigrationIds", MigrationIds, "");
    f("AllMigrations", AllMigrations, "");
  }
};
struct MigrationLastStatus {
  std::string Name, Id, Type, Status, Message, Report;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name,omitempty")");
    f("Id", Id, R"(json:"id,omitempty")");
    f("Type", Type, R"(json:"type,omitempty")");
    f("Status", Status, R"(json:"status,omitempty")");
    f("Message", Message, R"(json:"message,omitempty")");
    f("Report", Report, R"(json:"report,omitempty")");
  }
};

// ---- cluster state, operation leadership and temporary users ----

struct DuzRotatedSecretRequestParams {
  int64_t RotatedSecretId = 0;
  std::string AccountId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("RotatedSecretId", RotatedSecretId, R"(json:"rotated_secret_id")");
    f("AccountId", AccountId, R"(json:"account_id")");
  }
};
struct DuzRotatedSecretsRequestParams {
  std::vector<int64_t> RotatedSecretIds;
  void Reflect(reflect::DeferredFields auto& f) {
    f("RotatedSecretIds", RotatedSecretIds, R"(json:"rotated_secret_ids")");
  }
};
struct DuzDynamicSecretRequestParams {
  int64_t DynamicSecretId = 0;
  std::string AccountId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DynamicSecretId", DynamicSecretId, R"(json:"dynamic_secret_id")");
    f("AccountId", AccountId, R"(json:"account_id")");
  }
};
struct DuzDynamicSecretsRequestParams {
  std::vector<int64_t> DynamicSecretIds;
  std::string AccountId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DynamicSecretIds", DynamicSecretIds, R"(json:"dynamic_secret_ids")");
    f("AccountId", AccountId, R"(json:"account_id")");
  }
};
struct DuzRotatedSecretsFailedCluster {
  std::string ClusterId;
  std::vector<int64_t> RotatedSecretIds;
  std::string Error;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("RotatedSecretIds", RotatedSecretIds, R"(json:"rotated_secret_ids")");
    f("Error", Error, R"(json:"error")");
  }
};
struct DuzRotatedSecretsReply {
  std::vector<DuzRotatedSecretsFailedCluster> FailedClusters;
  void Reflect(reflect::DeferredFields auto& f) {
    f("FailedClusters", FailedClusters, R"(json:"failed_clusters")");
  }
};
struct CheckClusterReplyObj {
  std::vector<std::string> ClusterIDs;
  void Reflect(reflect::DeferredFields auto& f) { f("ClusterIDs", ClusterIDs, R"(json:"clusters")"); }
};
struct AllowedAccessIdsUsageReplyObj {
  std::vector<std::string> ClusterIDs;
  void Reflect(reflect::DeferredFields auto& f) { f("ClusterIDs", ClusterIDs, R"(json:"clusters")"); }
};
// Sent as query values.
struct UpdateClusterConfigRequestParams {
  uint32_t WorkingThreshold = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("WorkingThreshold", WorkingThreshold, R"(json:"working_threshold")");
  }
};
struct UpdateClusterStatusRequestParams {
  bool GatewayWorkStatus = false;
  std::string DsQueueType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("GatewayWorkStatus", GatewayWorkStatus, R"(json:"gateway_work_status")");
    f("DsQueueType", DsQueueType, R"(json:"ds_queue_type")");
  }
};
struct GetClusterOperationalConfigReplyObj {
  std::string ClusterId;
  uint32_t WorkingThreshold = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("WorkingThreshold", WorkingThreshold, R"(json:"working_threshold")");
  }
};
struct GetClusterStatusReplyObj {
  std::string ClusterId;
  bool Status = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("Status", Status, R"(json:"work_status")");
  }
};

// Leadership kinds are single bits of a 32-bit set.
struct RegisterOperationRequestParams {
  std::vector<uint32_t> RequiredLeadership;
  std::string InstanceID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("RequiredLeadership", RequiredLeadership, R"(json:"required_leadership")");
    f("InstanceID", InstanceID, R"(json:"instance_id,omitempty")");
  }
};
struct KeepAliveLeadershipRequestParams {
  std::vector<uint32_t> KeepAliveLeadership;
  std::shared_ptr<voduv::LeadersState> LeadersState;
  std::string InstanceID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("KeepAliveLeadership", KeepAliveLeadership, R"(json:"keep_alive_leadership")");
    f("LeadersState", LeadersState, R"(json:"leaders_state,omitempty")");
    f("InstanceID", InstanceID, R"(json:"instance_id,omitempty")");
  }
};
// RegisterKeepAliveOperationLeaderReplyObj is in gwconf/change.h.
struct GetOperationalLeadershipObj {
  std::string ClusterId;
  uint32_t Leadership = 0;
  std::shared_ptr<voduv::LeadersState> LeadersState;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("Leadership", Leadership, R"(json:"leadership")");
    f("LeadersState", LeadersState, R"(json:"leaders_state,omitempty")");
  }
};

struct ProducerTmpUser {
  std::string Name;
  int64_t CreationTime = 0;
  std::string TargetID, AccessID;
  std::map<std::string, std::vector<std::string>> SubClaims;
  int64_t CustomTtl = 0;
  bool PendingDeletion = false;
  std::string EncryptedSecret;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("CreationTime", CreationTime, R"(json:"creation_time")");
    f("TargetID", TargetID, R"(json:"target_id")");
    f("AccessID", AccessID, R"(json:"access_id")");
    f("SubClaims", SubClaims, R"(json:"sub_claims")");
    f("CustomTtl", CustomTtl, R"(json:"custom_ttl")");
    f("PendingDeletion", PendingDeletion, R"(json:"pending_deletion")");
    f("EncryptedSecret", EncryptedSecret, R"(json:"encrypted_secret")");
  }
};
struct TempUserKey {
  std::string Name, TargetID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("TargetID", TargetID, R"(json:"target_id")");
  }
};
struct TempUserRevokeFailures {
  std::string Name, TargetID;
  int64_t RevokeFailures = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("TargetID", TargetID, R"(json:"target_id")");
    f("RevokeFailures", RevokeFailures, R"(json:"revoke_failures")");
  }
};
struct TempUsersRequestParams {
  int64_t DynamicSecretId = 0;
  std::vector<ProducerTmpUser> Users;
  bool IsNotAssocLinkedTarget = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DynamicSecretId", DynamicSecretId, R"(json:"dynamic_secret_id")");
    f("Users", Users, R"(json:"producer_temp_users")");
    f("IsNotAssocLinkedTarget", IsNotAssocLinkedTarget, R"(json:"is_not_assoc_linked_target,omitempty")");
  }
};
struct RecordRevokeFailuresRequestParams {
  int64_t DynamicSecretId = 0;
  std::vector<TempUserKey> Users;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DynamicSecretId", DynamicSecretId, R"(json:"dynamic_secret_id")");
    f("Users", Users, R"(json:"temp_users")");
  }
};
// Sent as query values.
struct GetTempUsersRequestParams {
  int64_t DynamicSecretId = 0;
  std::string TargetId;
  Duration Ttl;
  int64_t CreatedAfter = 0;
};
struct GetTempUsersReplyObj {
  std::string ClusterId;
  int64_t DynamicSecretId = 0;
  std::vector<ProducerTmpUser> Users;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("DynamicSecretId", DynamicSecretId, R"(json:"dynamic_secret_id")");
    f("Users", Users, R"(json:"temp_users")");
  }
};
struct RecordRevokeFailuresReplyObj {
  std::vector<TempUserRevokeFailures> Users;
  void Reflect(reflect::DeferredFields auto& f) { f("Users", Users, R"(json:"temp_users")"); }
};

// ---- gateway status and account-side gateway operations ----

using types::APIGatewayInstanceAnalytic;
using types::DeleteGwClusterReplyObj;
using types::GatewayBasicInfo;
using types::GatewayDetailsForItemReplyObj;
using types::GatewayIdsResponse;
using types::GatewayInfoReplyObj;
using types::GatewayInstanceInfoReplyObj;
using types::GatewaysIdsReplyObj;
using types::GatewayUrlReplyObj;
using types::GwClusterIdentityListReplyObj;
using types::ListKMIPServersResponse;
using types::UpdateGwAllowedAccessIds;
// Sub-claims travel as a plain map here (ClaimValues of gwconf/admins.h).

struct VoduvStatusReplyObj {
  std::string Version;
  void Reflect(reflect::DeferredFields auto& f) { f("Version", Version, R"(json:"version")"); }
};
struct SetGatewayInstanceInfoInput {
  std::string UuId;
  std::string Info;  // the instance's analytics record as JSON text
  void Reflect(reflect::DeferredFields auto& f) {
    f("UuId", UuId, R"(json:"uuid")");
    f("Info", Info, R"(json:"info")");
  }
};
struct GetGatewayInstanceInfoInput {
  std::string UuId;
  void Reflect(reflect::DeferredFields auto& f) { f("UuId", UuId, R"(json:"uuid")"); }
};
struct DuzGwInfoReqParam {
  ClaimValues ClientSubClaims;
  std::string Action;
  bool IsAdmin = false, IsForce = false;
  int64_t ClusterIdNum = 0;
  std::string GwTypes;
  bool EnforceAllowedAccess = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientSubClaims", ClientSubClaims, R"(json:"client_sub_claims,omitempty")");
    f("Action", Action, R"(json:"action,omitempty")");
    f("IsAdmin", IsAdmin, R"(json:"is_admin,omitempty")");
    f("IsForce", IsForce, R"(json:"is_force,omitempty")");
    f("ClusterIdNum", ClusterIdNum, R"(json:"cluster_id_num,omitempty")");
    f("GwTypes", GwTypes, R"(json:"gw_types,omitempty")");
    f("EnforceAllowedAccess", EnforceAllowedAccess, R"(json:"enforce_allowed_access,omitempty")");
  }
};
struct DuzGetGwBasicInfo {
  std::string CustomerFragmentId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CustomerFragmentId", CustomerFragmentId, R"(json:"customer_fragment_id")");
  }
};
struct DuzListGwReqParam {
  ClaimValues ClientSubClaims;
  std::string Action;
  bool IsAdmin = false, IsForce = false, AccountAdminListsAllClusters = false;
  int64_t ClusterIdNum = 0;
  std::string GwTypes;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientSubClaims", ClientSubClaims, R"(json:"client_sub_claims,omitempty")");
    f("Action", Action, R"(json:"action,omitempty")");
    f("IsAdmin", IsAdmin, R"(json:"is_admin,omitempty")");
    f("IsForce", IsForce, R"(json:"is_force,omitempty")");
    f("AccountAdminListsAllClusters", AccountAdminListsAllClusters,
      R"(json:"account_admin_lists_all_clusters,omitempty")");
    f("ClusterIdNum", ClusterIdNum, R"(json:"cluster_id_num,omitempty")");
    f("GwTypes", GwTypes, R"(json:"gw_types,omitempty")");
  }
};
struct DuzListGwAssociateAuthReqParam {
  std::string AuthMethodAccessId;
  types::AccessRulesType AuthMethodAccessType;
  ClaimValues ClientSubClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AuthMethodAccessId", AuthMethodAccessId, R"(json:"auth_method_access_id")");
    f("AuthMethodAccessType", AuthMethodAccessType, R"(json:"auth_method_access_type")");
    f("ClientSubClaims", ClientSubClaims, R"(json:"client_sub_claims")");
  }
};
struct DuzUpdateClusterUrlGwReqParam {
  ClaimValues ClientSubClaims;
  std::string ClusterUrl;
  bool IsAdmin = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientSubClaims", ClientSubClaims, R"(json:"client_sub_claims,omitempty")");
    f("ClusterUrl", ClusterUrl, R"(json:"display_name,omitempty")");
    f("IsAdmin", IsAdmin, R"(json:"is_admin,omitempty")");
  }
};
struct DuzUpdateDisplayNameGwReqParam {
  ClaimValues ClientSubClaims;
  std::string DisplayName, UuId;
  bool IsAdmin = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientSubClaims", ClientSubClaims, R"(json:"client_sub_claims,omitempty")");
    f("DisplayName", DisplayName, R"(json:"display_name,omitempty")");
    f("UuId", UuId, R"(json:"uuid,omitempty")");
    f("IsAdmin", IsAdmin, R"(json:"is_admin,omitempty")");
  }
};
struct GetGatewayQueueInfoReplyObj {
  std::string ClusterId;
  int64_t VoduvClusterId = 0;
  GatewayMessageQueueInfo MessageQueueInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("VoduvClusterId", VoduvClusterId, R"(json:"voduv_cluster_id")");
    f("MessageQueueInfo", MessageQueueInfo, R"(json:"message_queue_info")");
  }
};

// ---- bastion, session and certificate-store operations ----

using types::BastionClusterDetails;
using types::BastionInfo;
using types::BastionsList;
using types::CountKVTSessionsOutput;
using types::CountTvxSessionsOutput;
using types::KVTDashboardStatsOutput;
using types::KVTSessionDetailOutput;
using types::ListKVTSessionsOutput;
using types::ListTvxSessionsOutput;
using types::SaveKVTSessionInput;
using types::TvxSessionInput;
using types::TvxSessionRevokeTargetOutput;

struct DuzListTvxSessionsParam {
  ClaimValues ClientSubClaims;
  std::string UserIdentifier;
  std::string AccessMode;
  std::optional<types::TvxScopePermissions> TvxScopePerms;
  types::ListTvxSessionsInput ListTvxSessionsInput;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientSubClaims", ClientSubClaims, R"(json:"client_sub_claims,omitempty")");
    f("UserIdentifier", UserIdentifier, R"(json:"user-identifier,omitempty")");
    f("AccessMode", AccessMode, R"(json:"access_mode,omitempty")");
    f("TvxScopePerms", TvxScopePerms, R"(json:"tvx_scope_perms,omitempty")");
    f.Embed("ListTvxSessionsInput", ListTvxSessionsInput);
  }
};
struct DuzKVTSessionsParam {
  std::string AccessMode;
  std::vector<std::string> ScopedPaths;
  std::string SessionID;
  types::ListKVTSessionsInput ListKVTSessionsInput;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessMode", AccessMode, R"(json:"access_mode,omitempty")");
    f("ScopedPaths", ScopedPaths, R"(json:"scoped_paths,omitempty")");
    f("SessionID", SessionID, R"(json:"session_id,omitempty")");
    f.Embed("ListKVTSessionsInput", ListKVTSessionsInput);
  }
};
struct AddCertificatesStoreConfigParams {
  std::string Name, CertificatePem;
  std::vector<types::CertificateExpirationEvent> ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("CertificatePem", CertificatePem, R"(json:"certificate_pem")");
    f("ExpirationEvents", ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};
struct UpdateCertificatesStoreExpirationEventsParams {
  std::string Name;
  std::vector<types::CertificateExpirationEvent> ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("ExpirationEvents", ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};
struct BastionUpdateDisplayNameInput {
  std::string ClusterName, AccessID, InstanceID, DisplayName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterName", ClusterName, R"(json:"cluster_name")");
    f("AccessID", AccessID, R"(json:"access_id")");
    f("InstanceID", InstanceID, R"(json:"instance_id")");
    f("DisplayName", DisplayName, R"(json:"display_name")");
  }
};
// ---- activity reports and external-secret usage calls ----

using types::DynamicSecretReportReqParams;
using types::ExternalSecretSecretReqParams;
using types::K8sAuthConfigReqParams;
using types::K8sAuthReqParams;
using types::KerberosConfigReqParams;
using types::LdapAuthReqParams;
using types::LdapConfigReqParams;
using types::UnauthorizedRequestReqParams;

// The gateway's credentials and those of the user it acted for.
struct Creds {
  std::string GatewayCreds;
  std::string UserCreds;
  void Reflect(reflect::DeferredFields auto& f) {
    f("GatewayCreds", GatewayCreds, R"(json:"gateway_creds")");
    f("UserCreds", UserCreds, R"(json:"user_creds")");
  }
};
struct ReportGatewayLogMsg {
  std::string Msg;
  void Reflect(reflect::DeferredFields auto& f) { f("Msg", Msg, ""); }
};

// ---- gateway allowed accesses ----
// Every key is always written; absent lists and maps are null.

struct AllowedAccess {
  int64_t ID = 0;
  std::string Name, Description;
  int64_t ClusterID = 0;
  std::string AccessID;
  voduv::SubClaims SubClaims;
  bool IsValid = false;
  std::string AccessType, Error;
  bool Editable = false;
  std::vector<std::string> Permissions;  // AccessPermission names
  Time CreatedAt, UpdatedAt;
  bool SubClaimsCaseInsensitive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ID", ID, R"(json:"id")");
    f("Name", Name, R"(json:"name")");
    f("Description", Description, R"(json:"description")");
    f("ClusterID", ClusterID, R"(json:"cluster_id")");
    f("AccessID", AccessID, R"(json:"access_id")");
    f("SubClaims", SubClaims, R"(json:"sub_claims")");
    f("IsValid", IsValid, R"(json:"is_valid")");
    f("AccessType", AccessType, R"(json:"access_type")");
    f("Error", Error, R"(json:"error")");
    f("Editable", Editable, R"(json:"editable")");
    f("Permissions", Permissions, R"(json:"permissions")");
    f("CreatedAt", CreatedAt, R"(json:"created_at")");
    f("UpdatedAt", UpdatedAt, R"(json:"updated_at")");
    f("SubClaimsCaseInsensitive", SubClaimsCaseInsensitive, R"(json:"sub_claims_case_insensitive")");
  }
};
struct AllowedAccessInput {
  std::string Name, NewName, AccessID, AccessType, Description;
  bool IsValid = false, Editable = false;
  std::string Error;
  voduv::SubClaims SubClaims;
  std::vector<std::string> Permissions;
  bool SubClaimsCaseInsensitive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("NewName", NewName, R"(json:"new_name")");
    f("AccessID", AccessID, R"(json:"access_id")");
    f("AccessType", AccessType, R"(json:"access_type")");
    f("Description", Description, R"(json:"description")");
    f("IsValid", IsValid, R"(json:"is_valid")");
    f("Editable", Editable, R"(json:"editable")");
    f("Error", Error, R"(json:"error")");
    f("SubClaims", SubClaims, R"(json:"sub_claims")");
    f("Permissions", Permissions, R"(json:"permissions")");
    f("SubClaimsCaseInsensitive", SubClaimsCaseInsensitive, R"(json:"sub_claims_case_insensitive")");
  }
};
struct AllowedAccessFilter {
  std::vector<std::string> Names;
  std::string AccessID;
  int64_t Offset = 0, Limit = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Names", Names, R"(json:"names")");
    f("AccessID", AccessID, R"(json:"access_id")");
    f("Offset", Offset, R"(json:"offset")");
    f("Limit", Limit, R"(json:"limit")");
  }
};
struct AllowedAccessesOutput {
  std::vector<std::optional<AllowedAccess>> Data;
  void Reflect(reflect::DeferredFields auto& f) { f("Data", Data, R"(json:"data")"); }
};
struct DeleteAllowedAccessesRequest {
  ClaimValues ClientSubClaims;
  std::vector<std::string> NamesToDelete;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientSubClaims", ClientSubClaims, R"(json:"client_sub_claims")");
    f("NamesToDelete", NamesToDelete, R"(json:"names_to_delete")");
  }
};
struct UpsertAllowedAccessRequest {
  ClaimValues ClientSubClaims;
  voduv::AllowedAccessInput AllowedAccessInput;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientSubClaims", ClientSubClaims, R"(json:"client_sub_claims")");
    f("AllowedAccessInput", AllowedAccessInput, R"(json:"allowed_access_input")");
  }
};

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in records_reflect.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_RECORDS(X)                                    \
  X(morvelin::voduv::UpdateGatewayConfigRequestParams)               \
  X(morvelin::voduv::UpdateGatewayConfigVersionRequestParams)        \
  X(morvelin::voduv::UpdateGatewayAdminsConfigRequestParams)         \
  X(morvelin::voduv::UpdateGatewayGeneralConfigRequestParams)        \
  X(morvelin::voduv::UpdateGatewayCacheConfigRequestParams)          \
  X(morvelin::voduv::UpdateGatewayLdapConfigRequestParams)           \
  X(morvelin::voduv::KerberosGatewayConfigRequestParams)             \
  X(morvelin::voduv::UpdateGatewayDefaultConfigRequestParams)        \
  X(morvelin::voduv::UpdateGatewayLogForwardingConfigRequestParams)  \
  X(morvelin::voduv::UpdateGatewayCFConfigRequestParams)             \
  X(morvelin::voduv::UpdateGatewayProducersConfigRequestParams)      \
  X(morvelin::voduv::UpdateGatewayRotatorsConfigRequestParams)       \
  X(morvelin::voduv::UpdateGatewayKMIPConfigRequestParams)           \
  X(morvelin::voduv::UpdateGatewayAiInsightsConfigRequestParams)     \
  X(morvelin::voduv::UpdateGatewaySamlSpConfigRequestParams)         \
  X(morvelin::voduv::GetGatewayConfigReplyObj)                       \
  X(morvelin::voduv::GetGatewayConfigPartReplyObj)                   \
  X(morvelin::voduv::GetLatestGatewayConfigHashReplyObj)             \
  X(morvelin::voduv::GetGatewayConfigChangeReplyObj)                 \
  X(morvelin::voduv::UpdateGatewayConfigReplyObj)                    \
  X(morvelin::voduv::ModifyGatewayConfigSingleRotatorRequestParams)  \
  X(morvelin::voduv::UpdateGatewaySingleProducerConfigRequestParams) \
  X(morvelin::voduv::UpdateGatewayProducerErrorRequestParams)        \
  X(morvelin::voduv::UpdateGatewayProducersErrorsRequestParams)      \
  X(morvelin::voduv::GetMigrationsRequestParams)                     \
  X(morvelin::voduv::MigrationLastStatus)                            \
  X(morvelin::voduv::DuzRotatedSecretRequestParams)                  \
  X(morvelin::voduv::DuzRotatedSecretsRequestParams)                 \
  X(morvelin::voduv::DuzDynamicSecretRequestParams)                  \
  X(morvelin::voduv::DuzDynamicSecretsRequestParams)                 \
  X(morvelin::voduv::DuzRotatedSecretsFailedCluster)                 \
  X(morvelin::voduv::DuzRotatedSecretsReply)                         \
  X(morvelin::voduv::CheckClusterReplyObj)                           \
  X(morvelin::voduv::AllowedAccessIdsUsageReplyObj)                  \
  X(morvelin::voduv::UpdateClusterConfigRequestParams)               \
  X(morvelin::voduv::UpdateClusterStatusRequestParams)               \
  X(morvelin::voduv::GetClusterOperationalConfigReplyObj)            \
  X(morvelin::voduv::GetClusterStatusReplyObj)                       \
  X(morvelin::voduv::RegisterOperationRequestParams)                 \
  X(morvelin::voduv::KeepAliveLeadershipRequestParams)               \
  X(morvelin::voduv::GetOperationalLeadershipObj)                    \
  X(morvelin::voduv::ProducerTmpUser)                                \
  X(morvelin::voduv::TempUserKey)                                    \
  X(morvelin::voduv::TempUserRevokeFailures)                         \
  X(morvelin::voduv::TempUsersRequestParams)                         \
  X(morvelin::voduv::RecordRevokeFailuresRequestParams)              \
  X(morvelin::voduv::GetTempUsersReplyObj)                           \
  X(morvelin::voduv::RecordRevokeFailuresReplyObj)                   \
  X(morvelin::voduv::VoduvStatusReplyObj)                            \
  X(morvelin::voduv::SetGatewayInstanceInfoInput)                    \
  X(morvelin::voduv::GetGatewayInstanceInfoInput)                    \
  X(morvelin::voduv::DuzGwInfoReqParam)                              \
  X(morvelin::voduv::DuzGetGwBasicInfo)                              \
  X(morvelin::voduv::DuzListGwReqParam)                              \
  X(morvelin::voduv::DuzListGwAssociateAuthReqParam)                 \
  X(morvelin::voduv::DuzUpdateClusterUrlGwReqParam)                  \
  X(morvelin::voduv::DuzUpdateDisplayNameGwReqParam)                 \
  X(morvelin::voduv::GetGatewayQueueInfoReplyObj)                    \
  X(morvelin::voduv::DuzListTvxSessionsParam)                        \
  X(morvelin::voduv::DuzKVTSessionsParam)                            \
  X(morvelin::voduv::AddCertificatesStoreConfigParams)               \
  X(morvelin::voduv::UpdateCertificatesStoreExpirationEventsParams)  \
  X(morvelin::voduv::BastionUpdateDisplayNameInput)                  \
  X(morvelin::voduv::Creds)                                          \
  X(morvelin::voduv::ReportGatewayLogMsg)                            \
  X(morvelin::voduv::AllowedAccess)                                  \
  X(morvelin::voduv::AllowedAccessInput)                             \
  X(morvelin::voduv::AllowedAccessFilter)                            \
  X(morvelin::voduv::AllowedAccessesOutput)                          \
  X(morvelin::voduv::DeleteAllowedAccessesRequest)                   \
  X(morvelin::voduv::UpsertAllowedAccessRequest)
MORVELIN_VODUV_RECORDS(MORVELIN_REFLECT_EXTERN)
