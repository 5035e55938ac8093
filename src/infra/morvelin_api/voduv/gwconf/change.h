// The change record of a cluster's configuration (one hash per part, the
// last created/changed/deleted entries), the part versions, and the
// leadership records that share background duties among the gateways.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/ridir/ridir.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

// Latest run results of a cluster's migrations, keyed by migration id.
struct MigrationStatus {
  // Absent and empty differ in JSON (null and {}); an update creates them.
  std::optional<std::map<std::string, std::string>> LastStatuses;
  std::optional<std::map<std::string, std::string>> LastReports;
  std::optional<std::map<std::string, std::string>> LastMessages;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(LastStatuses, R"(json:"last_statuses")");
    MV_FIELD(LastReports, R"(json:"last_reports")");
    MV_FIELD(LastMessages, R"(json:"last_messages")");
  }
  // Copies every entry of the other's maps into these, replacing values of
  // keys already here; nothing is removed.
  void Update(const MigrationStatus& other);
};

struct MigrationsConfigLastChange {
  std::vector<std::string> CreatedMigrations;
  std::vector<std::string> ChangedMigrations;
  std::vector<std::string> DeletedMigrations;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CreatedMigrations, R"(json:"created_migrations")");
    MV_FIELD(ChangedMigrations, R"(json:"changed_migrations")");
    MV_FIELD(DeletedMigrations, R"(json:"deleted_migrations")");
  }
};

struct K8SAuthsConfigLastChange {
  std::vector<std::string> CreatedK8SAuthsIDs;
  std::vector<std::string> ChangedK8SAuthsIDs;
  std::vector<std::string> DeletedK8SAuthsIDs;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CreatedK8SAuthsIDs, R"(json:"created_k8s_auths_ids")");
    MV_FIELD(ChangedK8SAuthsIDs, R"(json:"changed_k8s_auths_ids")");
    MV_FIELD(DeletedK8SAuthsIDs, R"(json:"deleted_k8s_auths_ids")");
  }
};

struct LastConfigChange {
  MigrationsConfigLastChange Migrations;
  K8SAuthsConfigLastChange K8SAuths;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Migrations, R"(json:"last_migrations_change")");
    MV_FIELD(K8SAuths, R"(json:"last_k8s_auths_change")");
  }
};

struct LastStatusInfo {
  MigrationStatus Migrations;
  bool WasMigrationsCopiedToNewTable = false;
  std::map<int64_t, std::string> Producers;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Migrations, R"(json:"migrations_status")");
    MV_FIELD(WasMigrationsCopiedToNewTable, R"(json:"was_migrations_copied_to_new_table")");
    MV_FIELD(Producers, R"(json:"producers_errors")");
  }
  void SetProducerError(int64_t producerId, std::string error) { Producers[producerId] = std::move(error); }
  void RemoveProducerError(int64_t producerId) { Producers.erase(producerId); }
};

struct RequiredActivity {
  std::map<std::string, bool> Migrations;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Migrations, R"(json:"migrations_required_activity")");
  }
};

struct ConfigHash {
  std::string Admins;
  std::string General;
  std::map<int64_t, std::string> Producers;
  std::map<int64_t, std::string> Rotators;
  std::string CFragements;
  std::string UIdentity;
  std::string Ldap;
  std::string Default;
  std::string Cache;
  std::string Migrations;
  std::string K8SAuths;
  std::string LogForwarding;
  std::string Leadership;
  std::string KMIP;
  std::string MQueue;
  std::string ProducersStatus;
  std::string MigrationStatus;
  std::string AiInsights;
  std::string SamlSp;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Admins, R"(json:"admins")");
    MV_FIELD(General, R"(json:"general")");
    MV_FIELD(Producers, R"(json:"producers")");
    MV_FIELD(Rotators, R"(json:"rotators")");
    MV_FIELD(CFragements, R"(json:"customer_fragements")");
    MV_FIELD(UIdentity, R"(json:"universal_identity")");
    MV_FIELD(Ldap, R"(json:"ldap")");
    MV_FIELD(Default, R"(json:"saml")");
    MV_FIELD(Cache, R"(json:"cache")");
    MV_FIELD(Migrations, R"(json:"migrations")");
    MV_FIELD(K8SAuths, R"(json:"k8s_auths")");
    MV_FIELD(LogForwarding, R"(json:"log_forwarding")");
    MV_FIELD(Leadership, R"(json:"leadership")");
    MV_FIELD(KMIP, R"(json:"kmip")");
    MV_FIELD(MQueue, R"(json:"m_queue")");
    MV_FIELD(ProducersStatus, R"(json:"producers_status")");
    MV_FIELD(MigrationStatus, R"(json:"migration_status")");
    MV_FIELD(AiInsights, R"(json:"ai_insights")");
    MV_FIELD(SamlSp, R"(json:"saml_sp")");
  }
  // Empty text for a name without a text entry ("Kerberos", "Rotators").
  std::string GetPartHash(std::string_view name) const;
  void SetPartHash(std::string_view name, std::string hash);
  // Names of the parts whose hashes differ, in a fixed order.
  std::vector<std::string> FindDiff(const ConfigHash& other) const;
};

struct ConfigChange {
  int64_t UpdateStamp = 0;
  LastConfigChange LastChange;
  LastStatusInfo LastStatus;
  voduv::RequiredActivity RequiredActivity;
  ConfigHash Hash;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UpdateStamp, R"(json:"update_stamp")");
    MV_FIELD(LastChange, R"(json:"last_change")");
    MV_FIELD(LastStatus, R"(json:"last_status")");
    MV_FIELD(RequiredActivity, R"(json:"required_activity")");
    MV_FIELD(Hash, R"(json:"config_hash")");
  }
  Result<void> Scan(const Any& value);
  std::vector<std::string> FindDiff(const ConfigChange& other) const { return Hash.FindDiff(other.Hash); }
};

struct ConfigChangeVersions {
  uint32_t AdminsVersion = 0;
  uint32_t GeneralVersion = 0;
  uint32_t CfVersion = 0;
  uint32_t DefaultVersion = 0;
  uint32_t LdapVersion = 0;
  uint32_t KerberosVersion = 0;
  uint32_t CacheVersion = 0;
  uint32_t MqVersion = 0;
  uint32_t LogForwardingVersion = 0;
  uint32_t KmipVersion = 0;
  uint32_t MigrationsStatusVersion = 0;
  uint32_t RotatorsVersion = 0;
  uint32_t ProducersVersion = 0;
  uint64_t DeadLeadershipFlags = 0;
  uint32_t SshBastionVersion = 0;
  uint32_t WebBastionVersion = 0;
  uint32_t CaCertificatesVersion = 0;
  uint32_t AiInsightsVersion = 0;
  uint32_t SamlSpVersion = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AdminsVersion, R"(json:"admins_version")");
    MV_FIELD(GeneralVersion, R"(json:"general_version")");
    MV_FIELD(CfVersion, R"(json:"cf_version")");
    MV_FIELD(DefaultVersion, R"(json:"default_version")");
    MV_FIELD(LdapVersion, R"(json:"ldap_version")");
    MV_FIELD(KerberosVersion, R"(json:"kerberos_version")");
    MV_FIELD(CacheVersion, R"(json:"cache_version")");
    MV_FIELD(MqVersion, R"(json:"mq_version")");
    MV_FIELD(LogForwardingVersion, R"(json:"log_forwarding_version")");
    MV_FIELD(KmipVersion, R"(json:"kmip_version")");
    MV_FIELD(MigrationsStatusVersion, R"(json:"migrations_status_version")");
    MV_FIELD(RotatorsVersion, R"(json:"rotators_version")");
    MV_FIELD(ProducersVersion, R"(json:"producers_version")");
    MV_FIELD(DeadLeadershipFlags, R"(json:"dead_leadership")");
    MV_FIELD(SshBastionVersion, R"(json:"ssh_bastion_version")");
    MV_FIELD(WebBastionVersion, R"(json:"web_bastion_version")");
    MV_FIELD(CaCertificatesVersion, R"(json:"ca_certificates_version")");
    MV_FIELD(AiInsightsVersion, R"(json:"ai_insights_version")");
    MV_FIELD(SamlSpVersion, R"(json:"saml_sp_version")");
  }
  std::vector<std::string> FindDiff(const ConfigChangeVersions& other) const;
  std::vector<uint32_t> GetDeadLeadershipList() const;
};

// Leadership kinds: one bit each; kind 2 forwards the cluster's logs.
inline constexpr uint32_t kLogForwardingLeadership = 2;

struct LeadershipConfigPart {
  std::vector<uint32_t> OpenLeadership;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(OpenLeadership, R"(json:"open_leadership")"); }
  void RemoveLeaders(const std::vector<uint32_t>& kinds);
};

struct LogandState {
  ridir::Log LastLog;
  std::map<std::string, ridir::Log> LastLogs;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(LastLog, R"(json:"last_log")");
    MV_FIELD(LastLogs, R"(json:"last_logs,omitempty")");
  }
};

struct LeadersState {
  std::shared_ptr<voduv::LogandState> LogandState;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(LogandState, R"(json:"logand_state,omitempty")"); }
  // Takes over the other's log-forwarding state (shared, not copied).
  void AddLeaderState(const LeadersState* other);
  // The state a leader of `kind` hands on; none for kinds without one.
  std::shared_ptr<LeadersState> GetLeaderState(uint32_t kind) const;
};

struct RegisterKeepAliveOperationLeaderReplyObj {
  std::string ClusterId;
  int64_t VoduvClusterId = 0;
  std::map<uint32_t, bool> ApprovedLeadership;
  std::shared_ptr<voduv::LeadersState> LeadersState;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterId, R"(json:"cluster_id")");
    MV_FIELD(VoduvClusterId, R"(json:"voduv_cluster_id")");
    MV_FIELD(ApprovedLeadership, R"(json:"approved_leadership")");
    MV_FIELD(LeadersState, R"(json:"leaders_state,omitempty")");
  }
  uint32_t GetLeadership() const;
};

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in change.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_GWCONF_CHANGE_RECORDS(X)  \
  X(morvelin::voduv::MigrationStatus)            \
  X(morvelin::voduv::MigrationsConfigLastChange) \
  X(morvelin::voduv::K8SAuthsConfigLastChange)   \
  X(morvelin::voduv::LastConfigChange)           \
  X(morvelin::voduv::LastStatusInfo)             \
  X(morvelin::voduv::RequiredActivity)           \
  X(morvelin::voduv::ConfigHash)                 \
  X(morvelin::voduv::ConfigChange)               \
  X(morvelin::voduv::ConfigChangeVersions)       \
  X(morvelin::voduv::LeadershipConfigPart)       \
  X(morvelin::voduv::LogandState)                \
  X(morvelin::voduv::LeadersState)               \
  X(morvelin::voduv::RegisterKeepAliveOperationLeaderReplyObj)
MORVELIN_VODUV_GWCONF_CHANGE_RECORDS(MORVELIN_REFLECT_EXTERN)
