// Gateway clusters and their instances as the account service reports them:
// an instance's own analytics report, the reply forms of it, the cluster
// details with instances, allowed accesses and bastions, and the cluster
// identities of an account.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "infra/types/account_details.h"
#include "infra/types/client_types.h"
#include "infra/types/gateways.h"
#include "infra/types/keys.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// Name of a leadership role by its id; empty for an unknown id.
using LeadershipNameResolver = std::function<std::string(uint32_t)>;

// The analytics report of a gateway instance.
struct APIGatewayInstanceAnalytic {
  std::string IP;
  std::string Version;
  bool SupportsTvxSessionRevoke = false;
  bool FIPSMode = false;
  std::vector<ProducerAnalyticInfo> DynamicProducerInfo;
  std::vector<types::CustomerFragmentInfo> CustomerFragmentInfo;
  CacheAnalyticInfo CacheInfo;
  LogForwardingAnalyticInfo LogForwardingInfo;
  std::string VoduvMigrationStatus;
  GwRotatorsInfo RotatorsInfo;
  std::vector<std::string> KMIPClientsInfo;
  std::string GatewayUrl;
  std::vector<uint32_t> LeadershipOwned;
  std::string PodName;
  bool ShortKeepAliveExp = false;
  std::string ServerlessType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(IP, R"(json:"ip,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(SupportsTvxSessionRevoke, R"(json:"supports_tvx_session_revoke,omitempty")");
    MV_FIELD(FIPSMode, R"(json:"fips_mode,omitempty")");
    MV_FIELD(DynamicProducerInfo, R"(json:"producer_info,omitempty")");
    MV_FIELD(CustomerFragmentInfo, R"(json:"customer_fragments_info,omitempty")");
    MV_FIELD(CacheInfo, R"(json:"cache_info,omitempty")");
    MV_FIELD(LogForwardingInfo, R"(json:"log_forwarding,omitempty")");
    MV_FIELD(VoduvMigrationStatus, R"(json:"voduv_migration_status,omitempty")");
    MV_FIELD(RotatorsInfo, R"(json:"rotators_info,omitempty")");
    MV_FIELD(KMIPClientsInfo, R"(json:"kmip_clients_info,omitempty")");
    MV_FIELD(GatewayUrl, R"(json:"gw_url,omitempty")");
    MV_FIELD(LeadershipOwned, R"(json:"leadership_owned,omitempty")");
    MV_FIELD(PodName, R"(json:"pod_name,omitempty")");
    MV_FIELD(ShortKeepAliveExp, R"(json:"short_expiration,omitempty")");
    MV_FIELD(ServerlessType, R"(json:"serverless_type,omitempty")");
  }
};

// An instance's report as the account service returns it.
struct APIGatewayInstanceAnalyticReplyObj {
  std::string IP;
  std::string Version;
  std::vector<ProducerAnalyticInfo> DynamicProducerInfo;
  std::vector<types::CustomerFragmentInfo> CustomerFragmentInfo;
  CacheAnalyticInfo CacheInfo;
  LogForwardingAnalyticInfo LogForwardingInfo;
  std::string VoduvMigrationStatus;
  GwRotatorsInfo RotatorsInfo;
  std::vector<std::string> KMIPClientsInfo;
  std::string GatewayUrl;
  std::vector<std::string> LeadershipOwned;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(IP, R"(json:"ip,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(DynamicProducerInfo, R"(json:"producer_info,omitempty")");
    MV_FIELD(CustomerFragmentInfo, R"(json:"customer_fragments_info,omitempty")");
    MV_FIELD(CacheInfo, R"(json:"cache_info,omitempty")");
    MV_FIELD(LogForwardingInfo, R"(json:"log_forwarding,omitempty")");
    MV_FIELD(VoduvMigrationStatus, R"(json:"voduv_migration_status,omitempty")");
    MV_FIELD(RotatorsInfo, R"(json:"rotators_info")");
    MV_FIELD(KMIPClientsInfo, R"(json:"kmip_clients_info")");
    MV_FIELD(GatewayUrl, R"(json:"gw_url")");
    MV_FIELD(LeadershipOwned, R"(json:"leadership_owned")");
  }
  // Copies the report's shared fields; leadership ids become names through
  // `resolver` (ids without a name are left out; no resolver, no names).
  void FromGatewayAnalytic(const LeadershipNameResolver& resolver, const APIGatewayInstanceAnalytic& a);
};

struct GatewayInstanceInfo {
  std::string UuId;
  APIGatewayInstanceAnalytic Info;
  Time Timestamp;
  std::string InstanceDisplayName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UuId, R"(json:"uuid")");
    MV_FIELD(Info, R"(json:"info")");
    MV_FIELD(Timestamp, R"(json:"timestamp")");
    MV_FIELD(InstanceDisplayName, R"(json:"instance_display_name")");
  }
};

struct GatewayInstanceInfoReplyObj {
  std::string UuId;
  APIGatewayInstanceAnalyticReplyObj Info;
  Time Timestamp;
  std::string InstanceDisplayName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UuId, R"(json:"uuid")");
    MV_FIELD(Info, R"(json:"info")");
    MV_FIELD(Timestamp, R"(json:"timestamp")");
    MV_FIELD(InstanceDisplayName, R"(json:"instance_display_name")");
  }
  void FromGatewayInfo(const LeadershipNameResolver& resolver, const GatewayInstanceInfo& info);
};

struct GatewayInfoReplyObj {
  int64_t Id = 0;
  std::string ClusterId;
  std::vector<GatewayInstanceInfoReplyObj> GwInstanceList;
  std::vector<AllowedAccessOld> Access;
  int64_t RunningInstances = 0;
  int64_t PendingDeletion = 0;
  bool AllowDelete = false;
  std::string DisplayName;
  bool FIPSMode = false;
  std::vector<AccessPermission> AllowedPermissions;
  BastionListByType TvxInstances;
  bool IsTvxEnabled = false;
  std::vector<std::string> Messages;
  bool IsGatewayConnected = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, R"(json:"id,omitempty")");
    MV_FIELD(ClusterId, R"(json:"cluster_id")");
    MV_FIELD(GwInstanceList, R"(json:"gw_instance_list,omitempty")");
    MV_FIELD(Access, R"(json:"gw_allowed_access")");
    MV_FIELD(RunningInstances, R"(json:"running_instances")");
    MV_FIELD(PendingDeletion, R"(json:"pending_deletion,omitempty")");
    MV_FIELD(AllowDelete, R"(json:"allow_delete")");
    MV_FIELD(DisplayName, R"(json:"display_name")");
    MV_FIELD(FIPSMode, R"(json:"fips_mode,omitempty")");
    MV_FIELD(AllowedPermissions, R"(json:"allowed_permissions,omitempty")");
    MV_FIELD(TvxInstances, R"(json:"tvx_instances,omitempty")");
    MV_FIELD(IsTvxEnabled, R"(json:"is_tvx_enabled")");
    MV_FIELD(Messages, R"(json:"messages,omitempty")");
    MV_FIELD(IsGatewayConnected, R"(json:"is_gateway_connected")");
  }
  // The non-empty versions of the instances, in order.
  std::vector<std::string> GetGwInstancesVersions() const;
};

// A gateway cluster as the account lists it.
struct GwClusterIdentity {
  int64_t Id = 0;
  std::string ClusterName;
  std::string ClusterUrl;
  std::vector<std::string> CustomerFragmentIDs;
  std::vector<CfInfo> CustomerFragments;
  GWClusterStatus Status;
  std::string StatusDescription;
  std::string DisplayName;
  bool Allowed = false;
  std::optional<bool> ActionAllowed;
  int64_t DefProtectionKeyID = 0;
  std::string DefSecretLocation;
  bool CurrentGW = false;
  std::vector<std::string> AllowedAccessIDs;
  std::string ServerlessType;
  bool IsLdapAuthEnabled = false;
  bool IsKerberosAuthEnabled = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, R"(json:"id,omitempty")");
    MV_FIELD(ClusterName, R"(json:"cluster_name,omitempty")");
    MV_FIELD(ClusterUrl, R"(json:"cluster_url,omitempty")");
    MV_FIELD(CustomerFragmentIDs, R"(json:"customer_fragment_ids,omitempty")");
    MV_FIELD(CustomerFragments, R"(json:"customer_fragments,omitempty")");
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(StatusDescription, R"(json:"status_description")");
    MV_FIELD(DisplayName, R"(json:"display_name")");
    MV_FIELD(Allowed, R"(json:"allowed")");
    MV_FIELD(ActionAllowed, R"(json:"action_allowed,omitempty")");
    MV_FIELD(DefProtectionKeyID, R"(json:"default_protection_key_id")");
    MV_FIELD(DefSecretLocation, R"(json:"default_secret_location")");
    MV_FIELD(CurrentGW, R"(json:"current_gw,omitempty")");
    MV_FIELD(AllowedAccessIDs, R"(json:"allowed_access_ids")");
    MV_FIELD(ServerlessType, R"(json:"serverless_type,omitempty")");
    MV_FIELD(IsLdapAuthEnabled, R"(json:"is_ldap_auth_enabled,omitempty")");
    MV_FIELD(IsKerberosAuthEnabled, R"(json:"is_kerberos_auth_enabled,omitempty")");
  }
};

struct GwClusterIdentityListReplyObj {
  std::vector<GwClusterIdentity> GwClusterList;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GwClusterList, R"(json:"gw_cluster_list,omitempty")");
  }
};

struct GatewaysListResponse {
  std::vector<GwClusterIdentity> GwClusterList;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(GwClusterList, R"(json:"clusters")"); }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in gateway_clusters_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_GATEWAY_CLUSTERS_RECORDS(X)       \
  X(morvelin::types::APIGatewayInstanceAnalytic)         \
  X(morvelin::types::APIGatewayInstanceAnalyticReplyObj) \
  X(morvelin::types::GatewayInstanceInfo)                \
  X(morvelin::types::GatewayInstanceInfoReplyObj)        \
  X(morvelin::types::GatewayInfoReplyObj)                \
  X(morvelin::types::GwClusterIdentity)                  \
  X(morvelin::types::GwClusterIdentityListReplyObj)      \
  X(morvelin::types::GatewaysListResponse)
MORVELIN_TYPES_GATEWAY_CLUSTERS_RECORDS(MORVELIN_REFLECT_EXTERN)
