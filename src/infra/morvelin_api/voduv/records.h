// Request and reply records of the gateway-configuration service client.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/gotime.h"
#include "core/reflect.h"

#if __has_include("infra/morvelin_api/voduv/gwconf/part.h")
#include "infra/morvelin_api/voduv/gwconf/part.h"
#define MORVELIN_VODUV_HAS_CLUSTER_IDENTITY 1
#endif

namespace morvelin::voduv {

#ifndef MORVELIN_VODUV_HAS_CLUSTER_IDENTITY
// Stand-in until the configuration-document package lands with its own
// ClusterIdentity (same fields and keys); then that one is used instead.
struct ClusterIdentity {
  std::string AccountId;
  std::string AccessId;
  std::string ClusterName;
  void Reflect(reflect::Fields& f) {
    f("AccountId", AccountId, R"(json:"account_id")");
    f("AccessId", AccessId, R"(json:"access_id")");
    f("ClusterName", ClusterName, R"(json:"cluster_name")");
  }
};
#endif

// The configuration document and its part records travel through this
// client whole; until their typed records are available here they are kept
// as decoded JSON values (Any), which encode back to the same JSON.
using MorvelinGatewayConfigJSON = Any;
using ConfigChangeJSON = Any;
using ConfigChangeVersionsJSON = Any;
using MigrationStatusJSON = Any;
using ConfigPartJSON = Any;
using MigrationJSON = Any;         // one migration: "general" with "name" and "id", and its payload
using MigrationGeneralJSON = Any;  // a migration's general settings
using K8SAuthJSON = Any;           // one Kubernetes-auth entry: "name", "id" and its settings
using K8SAuthsConfigPartJSON = Any;

// The text at a key path of a record carried as JSON ("" when absent).
std::string JSONText(const Any& v, std::initializer_list<std::string_view> path);

struct GetGatewayConfigReplyObj {
  std::string ClusterId;
  int64_t VoduvClusterId = 0;
  MorvelinGatewayConfigJSON Config;
  MigrationStatusJSON MigrationsStatus;
  std::string TotalHash;
  ConfigChangeJSON PartsChange;
  void Reflect(reflect::Fields& f) {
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
  ConfigPartJSON Admins, General, Ldap, Kerberos, Cache, Default, LogForwarding, CF, Producers, Rotators,
      KMIP, MessageQueueInfo, CaCertificates, AiInsights, SamlSp;
  void Reflect(reflect::Fields& f) {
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
  void Reflect(reflect::Fields& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("VoduvClusterId", VoduvClusterId, R"(json:"voduv_cluster_id")");
    f("Hash", Hash, R"(json:"hash")");
  }
};

struct GetGatewayConfigChangeReplyObj {
  std::string ClusterId;
  int64_t VoduvClusterId = 0;
  ConfigChangeVersionsJSON ConfigChange;
  void Reflect(reflect::Fields& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("VoduvClusterId", VoduvClusterId, R"(json:"voduv_cluster_id")");
    f("ConfigChange", ConfigChange, R"(json:"config_change")");
  }
};

struct UpdateGatewayConfigReplyObj {
  std::string ClusterId;
  std::string TotalHash;
  ConfigChangeJSON PartsChange;
  void Reflect(reflect::Fields& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("TotalHash", TotalHash, R"(json:"total_hash")");
    f("PartsChange", PartsChange, R"(json:"parts_change")");
  }
};

// The body of a whole-part replacement: one field, keyed by the part.
#define MORVELIN_VODUV_PART_BODY(Record, Field, Type, Key)                     \
  struct Record {                                                              \
    Type Field{};                                                              \
    void Reflect(reflect::Fields& f) { f(#Field, Field, "json:\"" Key "\""); } \
  };
MORVELIN_VODUV_PART_BODY(UpdateGatewayConfigRequestParams, Config, MorvelinGatewayConfigJSON, "configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayConfigVersionRequestParams, Version, uint64_t, "version")
MORVELIN_VODUV_PART_BODY(UpdateGatewayAdminsConfigRequestParams, Admins, ConfigPartJSON,
                         "admins_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayGeneralConfigRequestParams, General, ConfigPartJSON,
                         "general_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayCacheConfigRequestParams, Cache, ConfigPartJSON, "cache_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayLdapConfigRequestParams, Ldap, ConfigPartJSON, "ldap_configuration")
MORVELIN_VODUV_PART_BODY(KerberosGatewayConfigRequestParams, KerberosConfig, ConfigPartJSON,
                         "kerberos_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayDefaultConfigRequestParams, Def, ConfigPartJSON, "saml_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayLogForwardingConfigRequestParams, LogForwarding, ConfigPartJSON,
                         "log_forwarding_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayCFConfigRequestParams, CF, ConfigPartJSON, "cf_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayProducersConfigRequestParams, Producers, ConfigPartJSON,
                         "producers_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayRotatorsConfigRequestParams, Rotators, ConfigPartJSON,
                         "rotators_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayKMIPConfigRequestParams, KMIP, ConfigPartJSON, "kmip")
MORVELIN_VODUV_PART_BODY(UpdateGatewayAiInsightsConfigRequestParams, AiInsights, ConfigPartJSON,
                         "ai_insights_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewaySamlSpConfigRequestParams, SamlSp, ConfigPartJSON,
                         "saml_sp_configuration")
MORVELIN_VODUV_PART_BODY(UpdateGatewayMigrationsConfigRequestParams, Migrations, ConfigPartJSON,
                         "migrations_configuration")
#undef MORVELIN_VODUV_PART_BODY

// Entries of the rotators and producers parts, as the single-entry
// operations send them.
struct RotatorEntry {
  int64_t Id = 0;
  std::string Type, Name, LastError;
  int32_t RotationInterval = 0;
  void Reflect(reflect::Fields& f) {
    f("Id", Id, R"(json:"id")");
    f("Type", Type, R"(json:"type,omitempty")");
    f("Name", Name, R"(json:"name,omitempty")");
    f("LastError", LastError, R"(json:"last_error,omitempty")");
    f("RotationInterval", RotationInterval, R"(json:"rotation_interval,omitempty")");
  }
};
struct ProducerEntry {
  int64_t Id = 0;
  std::string Name, Type;
  bool Active = false, Init = false;
  std::optional<std::string> FailureMessage;
  void Reflect(reflect::Fields& f) {
    f("Id", Id, R"(json:"id")");
    f("Name", Name, R"(json:"name,omitempty")");
    f("Type", Type, R"(json:"type,omitempty")");
    f("Active", Active, R"(json:"active,omitempty")");
    f("Init", Init, R"(json:"init,omitempty")");
    f("FailureMessage", FailureMessage, R"(json:"failure_message,omitempty")");
  }
};

struct ModifyGatewayConfigSingleRotatorRequestParams {
  RotatorEntry Rotator;
  void Reflect(reflect::Fields& f) { f("Rotator", Rotator, R"(json:"rotator_configuration")"); }
};
struct UpdateGatewaySingleProducerConfigRequestParams {
  ProducerEntry Producer;
  void Reflect(reflect::Fields& f) { f("Producer", Producer, R"(json:"producer_configuration")"); }
};
struct UpdateGatewayProducerErrorRequestParams {
  int64_t ProducerID = 0;
  std::string Error;
  void Reflect(reflect::Fields& f) {
    f("ProducerID", ProducerID, R"(json:"producer_id")");
    f("Error", Error, R"(json:"error")");
  }
};
struct UpdateGatewayProducersErrorsRequestParams {
  std::map<int64_t, std::string> ProducersErrors;
  void Reflect(reflect::Fields& f) { f("ProducersErrors", ProducersErrors, R"(json:"producers_errors")"); }
};

// ---- migrations and the gateway's Kubernetes-auth settings ----

struct CreateGatewayMigrationsConfigRequestParams {
  ConfigPartJSON Migrations;
  void Reflect(reflect::Fields& f) { f("Migrations", Migrations, R"(json:"migrations_configuration")"); }
};
struct DeleteGatewayMigrationsConfigRequestParams {
  std::vector<std::string> MigrationIDs;
  void Reflect(reflect::Fields& f) { f("MigrationIDs", MigrationIDs, R"(json:"migration_ids")"); }
};
struct UpdateMigrationsStatusRequestParams {
  MigrationStatusJSON MigrationStatusInfo;
  bool UpdateOnlySpecifiedMigrations = false;
  void Reflect(reflect::Fields& f) {
    f("MigrationStatusInfo", MigrationStatusInfo, R"(json:"migrations_status")");
    f("UpdateOnlySpecifiedMigrations", UpdateOnlySpecifiedMigrations,
      R"(json:"update_only_specified_migrations")");
  }
};
struct UpdateMigrationsStatusReplyObj {
  bool StatusChanged = false;
  void Reflect(reflect::Fields& f) { f("StatusChanged", StatusChanged, R"(json:"status_changed")"); }
};
// Sent as query values, not as a body.
struct GetMigrationsRequestParams {
  std::vector<std::string> MigrationIds;
  bool AllMigrations = false;
  void Reflect(reflect::Fields& f) {
    f("MigrationIds", MigrationIds, "");
    f("AllMigrations", AllMigrations, "");
  }
};
struct GetMigrationStatusReplyObj {
  MigrationStatusJSON Status;
  void Reflect(reflect::Fields& f) { f("Status", Status, R"(json:"migrations_status")"); }
};
struct RequireMigrationsActivityRequestParams {
  std::vector<std::string> MigrationIds;
  std::string Name;
  bool Activity = false;
  void Reflect(reflect::Fields& f) {
    f("MigrationIds", MigrationIds, R"(json:"migration_ids")");
    f("Name", Name, R"(json:"Name")");
    f("Activity", Activity, R"(json:"activity")");
  }
};
struct PullMigrationsActivityReplyObj {
  std::map<std::string, bool> RequiredActivity;
  void Reflect(reflect::Fields& f) { f("RequiredActivity", RequiredActivity, R"(json:"required_activity")"); }
};
struct GatewayK8SAuthsConfigRequestParams {
  K8SAuthJSON K8SAuth;
  bool IsPartialUpdate = false;
  bool IsInternalCall = false;  // never sent; turns into headers on the read
  void Reflect(reflect::Fields& f) {
    f("K8SAuth", K8SAuth, R"(json:"k8s_auths")");
    f("IsPartialUpdate", IsPartialUpdate, R"(json:"is_partial_update")");
    f("IsInternalCall", IsInternalCall, R"(json:"-")");
  }
};
struct GatewayMigrationConfigRequestParams {
  MigrationJSON Migration;
  void Reflect(reflect::Fields& f) { f("Migration", Migration, R"(json:"migration")"); }
};
struct CreateMigrationConfigReplyObj {
  std::string Id;
  void Reflect(reflect::Fields& f) { f("Id", Id, R"(json:"id,omitempty")"); }
};
struct GatewayMigrationListReplyObj {
  std::vector<MigrationGeneralJSON> Migrations;
  Time ListedAt;
  void Reflect(reflect::Fields& f) {
    f("Migrations", Migrations, R"(json:"migrations")");
    f("ListedAt", ListedAt, R"(json:"listed_at")");
  }
};
struct MigrationLastStatus {
  std::string Name, Id, Type, Status, Message, Report;
  void Reflect(reflect::Fields& f) {
    f("Name", Name, R"(json:"name,omitempty")");
    f("Id", Id, R"(json:"id,omitempty")");
    f("Type", Type, R"(json:"type,omitempty")");
    f("Status", Status, R"(json:"status,omitempty")");
    f("Message", Message, R"(json:"message,omitempty")");
    f("Report", Report, R"(json:"report,omitempty")");
  }
};

}  // namespace morvelin::voduv
