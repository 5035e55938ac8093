// The migrations part: one list per source kind, each entry a general
// record and the kind's payload. The kinds are the rows of one table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/morvelin_api/voduv/gwconf/change.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"
#include "infra/morvelin_api/voduv/migrations.h"
#include "infra/types/cert_provisioning.h"
#include "infra/types/certificates.h"
#include "infra/types/locking.h"
#include "infra/types/password_policy.h"
#include "infra/types/target_types.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

// The raw JSON text of a migration's schedule, kept as it came.
struct MigrationSchedule {
  std::string raw;
  bool IsZero() const { return raw.empty(); }
  Result<std::string> MarshalJSON() const { return raw.empty() ? std::string("null") : raw; }
  Result<void> UnmarshalJSON(std::string_view data) {
    raw.assign(data);
    return {};
  }
  friend bool operator==(const MigrationSchedule&, const MigrationSchedule&) = default;
};

struct MigrationGeneral {
  std::string Name, Id, Prefix, ProtectionKey, NewName, Status, Message, Type, LastMigrationTime;
  MigrationSchedule Schedule;
  Time LastModified;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Id, R"(json:"id,omitempty")");
    MV_FIELD(Prefix, R"(json:"prefix,omitempty")");
    MV_FIELD(ProtectionKey, R"(json:"protection_key,omitempty")");
    MV_FIELD(NewName, R"(json:"new_name,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
    MV_FIELD(Message, R"(json:"message,omitempty")");
    MV_FIELD(Type, R"(json:"type,omitempty")");
    MV_FIELD(LastMigrationTime, R"(json:"last_migration,omitempty")");
    MV_FIELD(Schedule, R"(json:"schedule,omitempty")");
    MV_FIELD(LastModified, R"(json:"last_modified")");
  }
};

// Payloads without secret fields walk nothing.
struct NoSecrets {
  Result<void> Encrypt(const EncDecFunc&) { return {}; }
  Result<void> Decrypt(const EncDecFunc&) { return {}; }
};

struct HashiPayload {
  std::vector<std::string> Namespaces;
  std::string Token, Url;
  int64_t HashiTargetID = 0;
  bool ImportAsJson = false;
  std::string MetadataMode, QjnName;
  std::optional<bool> DeleteSyncOnDeletion;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Namespaces, R"(json:"namespaces,omitempty")");
    MV_FIELD(Token, R"(json:"token,omitempty")");
    MV_FIELD(Url, R"(json:"url,omitempty")");
    MV_FIELD(HashiTargetID, R"(json:"hashi_target_id,omitempty")");
    MV_FIELD(ImportAsJson, R"(json:"import_as_json,omitempty")");
    MV_FIELD(MetadataMode, R"(json:"metadata_mode,omitempty")");
    MV_FIELD(QjnName, R"(json:"qjn_name,omitempty")");
    MV_FIELD(DeleteSyncOnDeletion, R"(json:"delete_sync_on_deletion,omitempty")");
  }
  Result<void> Encrypt(const EncDecFunc& f) { return Process(f, {Ref(Token)}); }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

struct AWSPayload {
  std::string Key, Secret, Region;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Key, R"(json:"key,omitempty")");
    MV_FIELD(Secret, R"(json:"secret,omitempty")");
    MV_FIELD(Region, R"(json:"region,omitempty")");
  }
  Result<void> Encrypt(const EncDecFunc& f) { return Process(f, {Ref(Key), Ref(Secret)}); }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

struct GCPPayload {
  std::string Key, ProjectId;
  bool UseGwCloudIdentity = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Key, R"(json:"gcp_credentials_json,omitempty")");
    MV_FIELD(ProjectId, R"(json:"project_id,omitempty")");
    MV_FIELD(UseGwCloudIdentity, R"(json:"use_gw_cloud_identity,omitempty")");
  }
  Result<void> Encrypt(const EncDecFunc& f) { return Process(f, {Ref(Key), Ref(ProjectId)}); }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

struct K8SPayload {
  Bytes CA, ClientCert, ClientKey;
  std::string Namespace, Server;
  bool SkipSystem = false;
  std::string Username, Password, Token;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CA, R"(json:"ca,omitempty")");
    MV_FIELD(ClientCert, R"(json:"client_cert,omitempty")");
    MV_FIELD(ClientKey, R"(json:"client_key,omitempty")");
    MV_FIELD(Namespace, R"(json:"namespace,omitempty")");
    MV_FIELD(Server, R"(json:"server,omitempty")");
    MV_FIELD(SkipSystem, R"(json:"skip_system,omitempty")");
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(Token, R"(json:"token,omitempty")");
  }
  Result<void> Encrypt(const EncDecFunc& f) {
    return Process(f, {Ref(ClientCert), Ref(ClientKey), Ref(Password), Ref(Token), Ref(CA)});
  }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

struct AzurePayload {
  std::string Name, Tenant, Client, Secret;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Tenant, R"(json:"tenant,omitempty")");
    MV_FIELD(Client, R"(json:"client,omitempty")");
    MV_FIELD(Secret, R"(json:"secret,omitempty")");
  }
  Result<void> Encrypt(const EncDecFunc& f) { return Process(f, {Ref(Secret)}); }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

struct OnePasswordPayload {
  std::string AccountUrl, Email, Password, SecretKey;
  std::vector<std::string> Vaults;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountUrl, R"(json:"url,omitempty")");
    MV_FIELD(Email, R"(json:"email,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(SecretKey, R"(json:"secret_key,omitempty")");
    MV_FIELD(Vaults, R"(json:"vaults,omitempty")");
  }
  Result<void> Encrypt(const EncDecFunc& f) {
    return Process(f, {Ref(AccountUrl), Ref(Email), Ref(Password), Ref(SecretKey)});
  }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

struct ConjurPayload {
  std::string ConjurAccount, ConjurURL, ConjurUsername, ConjurApiKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ConjurAccount, R"(json:"conjur_account,omitempty")");
    MV_FIELD(ConjurURL, R"(json:"conjur_url,omitempty")");
    MV_FIELD(ConjurUsername, R"(json:"conjur_username,omitempty")");
    MV_FIELD(ConjurApiKey, R"(json:"conjur_api_key,omitempty")");
  }
  Result<void> Encrypt(const EncDecFunc& f) { return Process(f, {Ref(ConjurApiKey)}); }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

struct MockPayload : NoSecrets {
  std::vector<std::string> Vaults;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Vaults, R"(json:"vaults,omitempty")"); }
};

// Which fields of an Active Directory migration an update changes: payload
// JSON keys and "name", "prefix", "protection_key", "new_name"; a name
// counts only when it maps to true.
using MigrationFieldSet = std::map<std::string, bool, std::less<>>;

struct ActiveDirectoryPayload : NoSecrets {
  int64_t ActiveDirectoryTargetID = 0;
  std::string DomainName, UserBaseDN, ComputerBaseDN, DomainServerTargetsPathTemplate,
      DomainUsersRotatedSecretsPathTemplate, LocalUsersRotatedSecretsPathTemplate, CertificatesPathTemplate;
  std::map<std::string, bool> LocalUsersIgnoreList;
  std::vector<std::string> UserGroups;
  bool EnableRdpTVX = false;
  bool DiscoverLocalUsers = false;
  types::DiscoveryTypes DiscoveryTypes;
  bool AutoRotate = false;
  int32_t AutoRotateIntervalInDays = 0;
  int32_t AutoRotateRotationHour = 0;
  std::string SshPort, WinrmPort;
  bool WinrmOverHttp = false;
  std::string TargetsType;
  bool DiscoverServices = false;
  bool DiscoverIISApps = false;
  types::TargetFormatType TargetFormat;
  std::string OsFilter;
  std::vector<types::CertificateExpirationEvent> CertificatesExpirationEvents;
  bool UseAI = false;
  std::optional<bool> EnablePasswordPolicy;
  std::optional<types::PasswordPolicyInfo> PasswordPolicy;
  std::optional<bool> SkipDryRun;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ActiveDirectoryTargetID, R"(json:"active_directory_target_id,omitempty")");
    MV_FIELD(DomainName, R"(json:"domain_name,omitempty")");
    MV_FIELD(UserBaseDN, R"(json:"user_base_dn,omitempty")");
    MV_FIELD(ComputerBaseDN, R"(json:"computer_base_dn,omitempty")");
    MV_FIELD(DomainServerTargetsPathTemplate, R"(json:"domain_server_targets_path_template,omitempty")");
    MV_FIELD(DomainUsersRotatedSecretsPathTemplate,
             R"(json:"domain_users_rotated_secrets_path_template,omitempty")");
    MV_FIELD(LocalUsersRotatedSecretsPathTemplate,
             R"(json:"local_users_rotated_secrets_path_template,omitempty")");
    MV_FIELD(CertificatesPathTemplate, R"(json:"certificates_path_template,omitempty")");
    MV_FIELD(LocalUsersIgnoreList, R"(json:"local_users_ignore_list,omitempty")");
    MV_FIELD(UserGroups, R"(json:"user_groups,omitempty")");
    MV_FIELD(EnableRdpTVX, R"(json:"enable_rdp_tvx,omitempty")");
    MV_FIELD(DiscoverLocalUsers, R"(json:"discover_local_users,omitempty")");
    MV_FIELD(DiscoveryTypes, R"(json:"discovery_types,omitempty")");
    MV_FIELD(AutoRotate, R"(json:"auto_rotate,omitempty")");
    MV_FIELD(AutoRotateIntervalInDays, R"(json:"auto_rotate_interval_in_days,omitempty")");
    MV_FIELD(AutoRotateRotationHour, R"(json:"auto_rotate_rotation_hour,omitempty")");
    MV_FIELD(SshPort, R"(json:"ssh_port,omitempty")");
    MV_FIELD(WinrmPort, R"(json:"winrm_port,omitempty")");
    MV_FIELD(WinrmOverHttp, R"(json:"winrm_over_http")");
    MV_FIELD(TargetsType, R"(json:"targets_type,omitempty")");
    MV_FIELD(DiscoverServices, R"(json:"discover_services,omitempty")");
    MV_FIELD(DiscoverIISApps, R"(json:"discover_iis_apps,omitempty")");
    MV_FIELD(TargetFormat, R"(json:"target_format")");
    MV_FIELD(OsFilter, R"(json:"os_filter,omitempty")");
    MV_FIELD(CertificatesExpirationEvents, R"(json:"certificates_expiration_events,omitempty")");
    MV_FIELD(UseAI, R"(json:"ai_certificate_discovery,omitempty")");
    MV_FIELD(EnablePasswordPolicy, R"(json:"enable_password_policy,omitempty")");
    MV_FIELD(PasswordPolicy, R"(json:"password_policy,omitempty")");
    MV_FIELD(SkipDryRun, R"(json:"skip_dry_run,omitempty")");
  }
  // Takes the other payload's value of every field the set selects, empty
  // values included; a target id of 0 is never taken.
  void MergeWith(const MigrationFieldSet& fields, const ActiveDirectoryPayload& other);
};

// The server-inventory payload is the one the command layer fills.
struct ServerInventoryMigrationPayload : ServerInventoryPayload, NoSecrets {};

struct CertificatePayload : NoSecrets {
  std::string PortRanges;
  std::vector<types::CertificateScanTarget> Targets;
  std::vector<std::string> ExcludeHosts;
  std::string Folder;
  int64_t MaxWorkers = 0, MaxDialTimeout = 0, MaxScanDuration = 0;
  std::vector<types::CertificateExpirationEvent> ExpirationEvents;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PortRanges, R"(json:"port_ranges,omitempty")");
    MV_FIELD(Targets, R"(json:"targets")");
    MV_FIELD(ExcludeHosts, R"(json:"exclude_hosts,omitempty")");
    MV_FIELD(Folder, R"(json:"folder")");
    MV_FIELD(MaxWorkers, R"(json:"max_workers,omitempty")");
    MV_FIELD(MaxDialTimeout, R"(json:"max_dial_timeout,omitempty")");
    MV_FIELD(MaxScanDuration, R"(json:"max_scan_duration,omitempty")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }
};

// An entry of one kind's list.
template <class P>
struct MigrationEntry {
  MigrationGeneral General;
  P Payload;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(General, R"(json:"general")");
    MV_FIELD(Payload, R"(json:"payload")");
  }
};

// The source kinds, in their fixed order: X(short name, list field, list key,
// entry record, type name, payload record, payload field of Migration, its key).
#define MORVELIN_MIGRATION_KINDS(X)                                                                           \
  X(Hashi, HashiMigrations, "hashi_migrations", HashiMigration, "vault", HashiPayload, HPayload,              \
    "hashi_payload")                                                                                          \
  X(AWS, AWSSecretsMigrations, "aws_secrets_migrations", AWSSecretsMigration, "secretsmanager", AWSPayload,   \
    AwsPayload, "aws_payload")                                                                                \
  X(GCP, GCPSecretsMigrations, "gcp_secrets_migrations", GCPSecretsMigration, "gcp_secret_manager",           \
    GCPPayload, GcpPayload, "gcp_payload")                                                                    \
  X(K8S, K8SMigrations, "k8s_migrations", K8SMigration, "k8s", K8SPayload, K8SPayload, "k8s_payload")         \
  X(Azure, AzureKVMigrations, "azure_kv_migrations", AzureKeyVaultMigration, "keyvault", AzurePayload,        \
    AzurePayload, "azure_payload")                                                                            \
  X(OnePassword, OnePasswordMigrations, "one_password_migrations", OnePasswordMigration, "one_password",      \
    OnePasswordPayload, OnePasswordPayload, "one_password_payload")                                           \
  X(ActiveDirectory, ActiveDirectoryMigrations, "active_directory_migrations", ActiveDirectoryMigration,      \
    "active_directory", ActiveDirectoryPayload, ActiveDirectoryPayload, "active_directory_payload")           \
  X(ServerInventory, ServerInventoryMigrations, "server_inventory_migrations", ServerInventoryMigration,      \
    "server_inventory", ServerInventoryMigrationPayload, ServerInventoryPayload, "server_inventory_payload")   \
  X(Certificate, CertificateMigrations, "certificate_migrations", CertificateMigration, "certificate",        \
    CertificatePayload, CertificatePayload, "certificate_payload")                                            \
  X(Conjur, ConjurMigrations, "conjur_migrations", ConjurMigration, "conjur", ConjurPayload, ConjurPayload,   \
    "conjur_payload")                                                                                         \
  X(Mock, MockMigrations, "mock_migrations", MockMigration, "mock", MockPayload, MockPayload, "mock_payload")

#define MORVELIN_X_ENTRY(kind, list, listKey, Entry, typeName, Payload, field, key) \
  using Entry = MigrationEntry<Payload>;
MORVELIN_MIGRATION_KINDS(MORVELIN_X_ENTRY)
#undef MORVELIN_X_ENTRY

// The kinds as values, in table order.
enum class MigrationKind {
#define MORVELIN_X_KIND(kind, list, listKey, Entry, typeName, Payload, field, key) kind,
  MORVELIN_MIGRATION_KINDS(MORVELIN_X_KIND)
#undef MORVELIN_X_KIND
};

using MigrationFieldSetsById = std::map<std::string, MigrationFieldSet, std::less<>>;
// Every field of an Active Directory migration.
const MigrationFieldSet& FullMigrationFieldSet();

// A stored migration found by id: copies of its general record and payload
// (absent when no entry has the id) and its kind's type name.
struct MigrationDetails {
  std::optional<MigrationGeneral> General;
  Any Payload;
  std::string Type;
};

struct MigrationsConfigPart {
#define MORVELIN_X_LIST(kind, list, listKey, Entry, typeName, Payload, field, key) std::vector<Entry> list;
  MORVELIN_MIGRATION_KINDS(MORVELIN_X_LIST)
#undef MORVELIN_X_LIST
  void Reflect(reflect::Fields& f);
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
  // Every secret field of every entry, kinds in table order.
  Result<void> Encrypt(const EncDecFunc& f);
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }

  // Ids, look-ups and the reply form (migration_ops.cpp). Each kind has:
  //   Get<Kind>MigrationsIDs: the ids of its list, in list order;
  //   Get<Kind>Migration: the first stored entry with the id, or null;
  //   Update<Kind>Migration: replaces the first entry with the given one's id
  //     (Active Directory: all fields through the field-set update); true
  //     when an entry had the id.
#define MORVELIN_X_OPS(kind, list, listKey, Entry, typeName, Payload, field, key) \
  std::vector<std::string> Get##kind##MigrationsIDs() const;                      \
  Entry* Get##kind##Migration(std::string_view id);                               \
  bool Update##kind##Migration(const Entry& m);
  MORVELIN_MIGRATION_KINDS(MORVELIN_X_OPS)
#undef MORVELIN_X_OPS
  // Gives every entry without an id 32 random letters and digits.
  Result<void> GenerateIdIfNeeded(const RandomText& random = SharedRandomText());
  std::vector<std::string> GetAllMigrationsIDs() const;
  // The id of the first entry with the name (case counts), "" when none.
  std::string GetMigrationIDByMigrationName(std::string_view name) const;
  MigrationDetails GetMigrationDetailsByMigrationID(std::string_view id) const;
  // Clears every payload (GCP: only the credentials) and reduces the status
  // to "Running" or "Not running", for showing the part in a reply.
  void AdjustStatusForResponse();

  // Updates and deletes (migration_ops.cpp).
  bool UpdateActiveDirectoryMigrationWithFields(const MigrationFieldSet& fields, const ActiveDirectoryMigration& m);
  // Applies every entry of the update part by id; the ids applied, in order.
  std::vector<std::string> UpdateMigrationsWithFields(const MigrationFieldSetsById* fieldSets,
                                                      const MigrationsConfigPart& update);
  std::vector<std::string> UpdateMigrations(const MigrationsConfigPart& update) {
    return UpdateMigrationsWithFields(nullptr, update);
  }
  void DeleteMigrations(const std::vector<std::string>& ids);

  // Checks this update part against the stored one (migration_validate.cpp).
  Result<void> ValidateUpdate(const MigrationsConfigPart& stored) const;
};

// One migration of any kind; General.Type names the payload that counts.
struct Migration {
  MigrationGeneral General;
#define MORVELIN_X_PAYLOAD(kind, list, listKey, Entry, typeName, Payload, field, key) \
  std::optional<voduv::Payload> field;
  MORVELIN_MIGRATION_KINDS(MORVELIN_X_PAYLOAD)
#undef MORVELIN_X_PAYLOAD
  void Reflect(reflect::Fields& f);
  // The present payloads' secrets, kinds in table order.
  Result<void> Decrypt(const EncDecFunc& f);
  // The payload field that General.Type names (an optional payload, which may
  // be empty), or nothing for an unknown type.
  Any GetPayload() const;
  // A Vault migration that points at a stored Vault target.
  bool UsesHashiTargetRef() const;
};

struct CreateGatewayMigrationsConfigRequestParams {
  MigrationsConfigPart Migrations;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Migrations, R"(json:"migrations_configuration")");
  }
};
struct UpdateGatewayMigrationsConfigRequestParams {
  MigrationsConfigPart Migrations;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Migrations, R"(json:"migrations_configuration")");
  }
};
struct DeleteGatewayMigrationsConfigRequestParams {
  std::vector<std::string> MigrationIDs;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(MigrationIDs, R"(json:"migration_ids")"); }
};
struct GatewayMigrationConfigRequestParams {
  voduv::Migration Migration;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Migration, R"(json:"migration")"); }
  Result<void> Decrypt(const EncDecFunc& f) { return Migration.Decrypt(f); }
  Any GetPayload() const { return Migration.GetPayload(); }
  bool UsesHashiTargetRef() const { return Migration.UsesHashiTargetRef(); }
};
struct UpdateGatewayMigrationRequestParams {
  Migration MigrationConf;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MigrationConf, R"(json:"migrations_configuration")");
  }
};
struct CreateMigrationConfigReplyObj {
  std::string Id;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Id, R"(json:"id,omitempty")"); }
};
struct GatewayMigrationListReplyObj {
  std::vector<MigrationGeneral> Migrations;
  Time ListedAt;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Migrations, R"(json:"migrations")");
    MV_FIELD(ListedAt, R"(json:"listed_at")");
  }
};
struct UpdateMigrationsStatusRequestParams {
  MigrationStatus MigrationStatusInfo;
  bool UpdateOnlySpecifiedMigrations = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MigrationStatusInfo, R"(json:"migrations_status")");
    MV_FIELD(UpdateOnlySpecifiedMigrations, R"(json:"update_only_specified_migrations")");
  }
};
struct UpdateMigrationsStatusReplyObj {
  bool StatusChanged = false;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(StatusChanged, R"(json:"status_changed")"); }
};
struct GetMigrationStatusReplyObj {
  MigrationStatus Status;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Status, R"(json:"migrations_status")"); }
};
struct RequireMigrationsActivityRequestParams {
  std::vector<std::string> MigrationIds;
  std::string Name;
  bool Activity = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MigrationIds, R"(json:"migration_ids")");
    MV_FIELD(Name, R"(json:"Name")");
    MV_FIELD(Activity, R"(json:"activity")");
  }
};
struct PullMigrationsActivityReplyObj {
  std::map<std::string, bool> RequiredActivity;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(RequiredActivity, R"(json:"required_activity")"); }
};

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in migrations_part.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_GWCONF_MIGRATIONS_PART_RECORDS(X)         \
  X(morvelin::voduv::MigrationGeneral)                           \
  X(morvelin::voduv::HashiPayload)                               \
  X(morvelin::voduv::AWSPayload)                                 \
  X(morvelin::voduv::GCPPayload)                                 \
  X(morvelin::voduv::K8SPayload)                                 \
  X(morvelin::voduv::AzurePayload)                               \
  X(morvelin::voduv::OnePasswordPayload)                         \
  X(morvelin::voduv::ConjurPayload)                              \
  X(morvelin::voduv::MockPayload)                                \
  X(morvelin::voduv::ActiveDirectoryPayload)                     \
  X(morvelin::voduv::CertificatePayload)                         \
  X(morvelin::voduv::MigrationsConfigPart)                       \
  X(morvelin::voduv::Migration)                                  \
  X(morvelin::voduv::CreateGatewayMigrationsConfigRequestParams) \
  X(morvelin::voduv::UpdateGatewayMigrationsConfigRequestParams) \
  X(morvelin::voduv::DeleteGatewayMigrationsConfigRequestParams) \
  X(morvelin::voduv::GatewayMigrationConfigRequestParams)        \
  X(morvelin::voduv::UpdateGatewayMigrationRequestParams)        \
  X(morvelin::voduv::CreateMigrationConfigReplyObj)              \
  X(morvelin::voduv::GatewayMigrationListReplyObj)               \
  X(morvelin::voduv::UpdateMigrationsStatusRequestParams)        \
  X(morvelin::voduv::UpdateMigrationsStatusReplyObj)             \
  X(morvelin::voduv::GetMigrationStatusReplyObj)                 \
  X(morvelin::voduv::RequireMigrationsActivityRequestParams)     \
  X(morvelin::voduv::PullMigrationsActivityReplyObj)
MORVELIN_VODUV_GWCONF_MIGRATIONS_PART_RECORDS(MORVELIN_REFLECT_EXTERN)
