// Remote-access (Trellant) settings of items, and their usage status.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "rdp", "cli" or "web".
struct TrellantCategory : TextType {
  using TextType::TextType;
};

// Where the reachable hosts come from: "explicit" (also the empty value) or
// "target".
struct HostProviderType : TextType {
  using TextType::TextType;
  bool IsExplicit() const { return empty() || *this == "explicit"; }
  bool IsTarget() const { return *this == "target"; }
};

// Scope in which a second concurrent session is refused.
struct TVXConcurrentConnsLevel : TextType {
  using TextType::TextType;
  bool IsSecret() const { return *this == "secret"; }
  bool IsHost() const { return *this == "host"; }
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::TrellantCategory)
MORVELIN_TEXT_TYPE(morvelin::types::HostProviderType)
MORVELIN_TEXT_TYPE(morvelin::types::TVXConcurrentConnsLevel)

namespace morvelin::types {

// "" and "explicit" give "explicit", "target" gives "target"; anything else
// is "invalid host provider type: %v".
Result<HostProviderType> ConvertHostProviderStringToType(std::string_view s);

// A target name with its hosts.
struct TargetNameWithHosts {
  std::string TargetName;
  std::vector<std::string> TargetHosts;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    MV_FIELD(TargetHosts, R"(json:"hosts,omitempty")");
  }
};

// Use of an item by remote-access sessions.
struct ItemTvxStatus {
  bool IsInUse = false;
  Time LastUsedTime;
  std::map<std::string, std::map<std::string, int64_t>> CountInfo;
  std::map<std::string, int64_t> CountByHostInfo;
  std::vector<std::string> HostsInUse;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(IsInUse, R"(json:"is_in_use,omitempty")");
    MV_FIELD(LastUsedTime, R"(json:"last_used_item,omitempty")");
    MV_FIELD(CountInfo, R"(json:"count_info,omitempty")");
    MV_FIELD(CountByHostInfo, R"(json:"count_by_host_info,omitempty")");
    MV_FIELD(HostsInUse, R"(json:"hosts_in_use,omitempty")");
  }
  // The status shown to a caller: in use, per-host counts and hosts only when
  // `recent` and the last use lies within the hour before `now`; never the
  // last-use time or the nested counts.
  ItemTvxStatus GetDisplay(bool recent, const Time& now) const;
  ItemTvxStatus GetDisplay(bool recent) const;
};

struct Trellant {
  bool Enable = false;
  std::string BastionAPI;
  std::string BastionSSH;
  bool UseInternalBastion = false;
  std::string BastionIssuer;
  int64_t BastionIssuerID = 0;
  bool SSHPassword = false;
  bool SSHPrivateKey = false;
  std::string SSHUser;
  std::vector<std::string> Host;
  std::string URL;
  bool Isolated = false;
  bool WebProxy = false;
  std::string RDPDomain;
  std::string RDPUser;
  std::string RDGatewayServer;
  std::string Schema;
  std::string DbName;
  std::string AwsAccountId;
  std::string AwsRegion;
  bool AwsNativeCli = false;
  std::string K8SEndpoint;
  std::string K8SDashboardURL;
  bool K8SAllowPortForwarding = false;
  TrellantCategory AccessCategory;
  bool AccessWebCategory = false;
  bool AccessCliCategory = false;
  bool AccessDesktopAppCategory = false;
  bool AllowProvidingExternalUser = false;
  bool RotateAfterDisconnect = false;
  types::HostProviderType HostProviderType;
  std::vector<types::TargetNameWithHosts> TargetNameWithHosts;
  std::vector<std::string> Targets;
  std::optional<ItemTvxStatus> StatusInfo;
  bool BlockConcurrentConns = false;
  TVXConcurrentConnsLevel BlockConcurrentConnsLevel;
  bool EnforceHostsRestriction = false;
  int64_t ConnectionDelaySeconds = 0;
  int64_t GWClusterID = 0;
  bool LockDuringTvxSession = false;
  int64_t RotateAfterDisconnectDelayMins = 0;

  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enable, R"(json:"enable,omitempty")");
    MV_FIELD(BastionAPI, R"(json:"bastion_api,omitempty")");
    MV_FIELD(BastionSSH, R"(json:"bastion_ssh,omitempty")");
    MV_FIELD(UseInternalBastion, R"(json:"use_internal_bastion,omitempty")");
    MV_FIELD(BastionIssuer, R"(json:"bastion_issuer,omitempty")");
    MV_FIELD(BastionIssuerID, R"(json:"bastion_issuer_id,omitempty")");
    MV_FIELD(SSHPassword, R"(json:"ssh_password,omitempty")");
    MV_FIELD(SSHPrivateKey, R"(json:"ssh_private_key,omitempty")");
    MV_FIELD(SSHUser, R"(json:"ssh_user,omitempty")");
    MV_FIELD(Host, R"(json:"host,omitempty")");
    MV_FIELD(URL, R"(json:"url,omitempty")");
    MV_FIELD(Isolated, R"(json:"isolated,omitempty")");
    MV_FIELD(WebProxy, R"(json:"web_proxy,omitempty")");
    MV_FIELD(RDPDomain, R"(json:"domain,omitempty")");
    MV_FIELD(RDPUser, R"(json:"rdp_user,omitempty")");
    MV_FIELD(RDGatewayServer, R"(json:"rd_gateway_server,omitempty")");
    MV_FIELD(Schema, R"(json:"schema,omitempty")");
    MV_FIELD(DbName, R"(json:"db_name,omitempty")");
    MV_FIELD(AwsAccountId, R"(json:"account_id,omitempty")");
    MV_FIELD(AwsRegion, R"(json:"region,omitempty")");
    MV_FIELD(AwsNativeCli, R"(json:"native,omitempty")");
    MV_FIELD(K8SEndpoint, R"(json:"endpoint,omitempty")");
    MV_FIELD(K8SDashboardURL, R"(json:"dashboard_url,omitempty")");
    MV_FIELD(K8SAllowPortForwarding, R"(json:"allow_port_forwarding,omitempty")");
    MV_FIELD(AccessCategory, R"(json:"category,omitempty")");
    MV_FIELD(AccessWebCategory, R"(json:"is_web,omitempty")");
    MV_FIELD(AccessCliCategory, R"(json:"is_cli,omitempty")");
    MV_FIELD(AccessDesktopAppCategory, R"(json:"is_desktop_app,omitempty")");
    MV_FIELD(AllowProvidingExternalUser, R"(json:"allow_providing_external_username,omitempty")");
    MV_FIELD(RotateAfterDisconnect, R"(json:"rotate_after_disconnect,omitempty")");
    MV_FIELD(HostProviderType, R"(json:"host_provider_type,omitempty")");
    MV_FIELD(TargetNameWithHosts, R"(json:"target_hosts,omitempty")");
    MV_FIELD(Targets, R"(json:"targets,omitempty")");
    MV_FIELD(StatusInfo, R"(json:"status_info,omitempty")");
    MV_FIELD(BlockConcurrentConns, R"(json:"block_concurrent_connections,omitempty")");
    MV_FIELD(BlockConcurrentConnsLevel, R"(json:"block_concurrent_connections_level,omitempty")");
    MV_FIELD(EnforceHostsRestriction, R"(json:"enforce_hosts_restriction,omitempty")");
    MV_FIELD(ConnectionDelaySeconds, R"(json:"connection_delay_seconds,omitempty")");
    MV_FIELD(GWClusterID, R"(json:"gw_cluster_id,omitempty")");
    MV_FIELD(LockDuringTvxSession, R"(json:"lock_during_tvx_session,omitempty")");
    MV_FIELD(RotateAfterDisconnectDelayMins, R"(json:"rotate_after_disconnect_delay_mins,omitempty")");
  }

  // Every field holds its zero value (an absent status included).
  bool IsEmpty() const;
  // A usage status may be recorded only while remote access is enabled.
  bool UpdateStatusAllowed() const { return Enable; }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in remote_access.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_REMOTE_ACCESS_RECORDS(X) \
  X(morvelin::types::TargetNameWithHosts)       \
  X(morvelin::types::ItemTvxStatus)             \
  X(morvelin::types::Trellant)
MORVELIN_TYPES_REMOTE_ACCESS_RECORDS(MORVELIN_REFLECT_EXTERN)
