// The records an importer hands to the migration runner: one secret to
// create with its versions, oldest first; one target to create
// (importer::Target, beside the platform's own types::Target) with the
// rotated secrets of its local users; the AI settings of a run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/types/item_general_info.h"
#include "infra/types/item_types.h"
#include "infra/types/rotated_secret_ops.h"
#include "infra/types/secret_sync.h"
#include "infra/types/target_details.h"
#include "infra/types/targets.h"

namespace morvelin::types {

// 0 enabled (also every version of a source without states), 1 another
// state, 2 disabled, 3 destroyed.
using SecretVersionState = int32_t;

struct SecretVersion {
  std::string Value;
  std::string Version;
  SecretVersionState State = 0;
  int64_t SourceVersion = 0;  // not serialised
  Time SourceCreatedTime;     // not serialised
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Value, R"(json:"value")");
    MV_FIELD(Version, R"(json:"version")");
    MV_FIELD(State, R"(json:"state")");
  }
};

struct Secret {
  std::string Name;
  std::vector<SecretVersion> Versions;
  std::string Metadata;
  std::vector<std::string> Tags;
  Time LastUpdated;
  ItemSubType SubType;
  std::optional<ItemGeneralInfo> ItemAttributes;
  types::ItemAccessibility ItemAccessibility;
  bool IsDupName = false;
  std::string RemoteNamespace;
  std::string RemoteSecretName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Versions, R"(json:"versions")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(Tags, R"(json:"tags,omitempty")");
    MV_FIELD(LastUpdated, R"(json:"last_updated")");
    MV_FIELD(SubType, R"(json:"sub_type,omitempty")");
    MV_FIELD(ItemAttributes, R"(json:"item_attributes")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(IsDupName, R"(json:"is_dup_name")");
    MV_FIELD(RemoteNamespace, R"(json:"remote_namespace,omitempty")");
    MV_FIELD(RemoteSecretName, R"(json:"remote_secret_name,omitempty")");
  }
  // Not serialised.
  bool TrackSourceVersion = false;
  std::optional<ItemQJNSyncInput> SkipQJNSyncAssociation;
  bool SourceIncomplete = false;
  std::vector<int64_t> SourceReadFailedVersions;
};

namespace importer {

// A target an importer found, to be created by the runner. A record with
// FailedToImport or SkippedImport carries only Name and that flag.
struct Target {
  std::string ParentTargetName;
  std::string Name;
  std::string Metadata;
  types::TargetType TargetType;
  types::TargetSubType TargetSubType;
  std::optional<LdapTargetDetails> LdapDetails;
  std::optional<SSHTargetDetails> SshDetails;
  std::optional<WindowsTargetDetails> WindowsDetails;
  std::optional<types::LinkedTargetDetails> LinkedTargetDetails;
  std::vector<CreateRotatedSecretInput> LocalUsersRotatedSecrets;
  // Called by the runner with this record when creating the target fails.
  std::function<Result<void>(const Target&)> OnFailureFunc;
  bool UseWinrmOverTLS = false;
  bool FailedToImport = false;
  bool SkippedImport = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ParentTargetName, R"(json:"parent_target_name")");
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(TargetType, R"(json:"target_type")");
    MV_FIELD(TargetSubType, R"(json:"target_sub_type,omitempty")");
    MV_FIELD(LdapDetails, R"(json:"ldap_payload,omitempty")");
    MV_FIELD(SshDetails, R"(json:"ssh_payload,omitempty")");
    MV_FIELD(WindowsDetails, R"(json:"windows_details,omitempty")");
    MV_FIELD(LinkedTargetDetails, R"(json:"linked_target_details,omitempty")");
    MV_FIELD(LocalUsersRotatedSecrets, R"(json:"local_users_rotated_secrets")");
    MV_FIELD(UseWinrmOverTLS, R"(json:"UseWinrmOverTLS")");
    MV_FIELD(FailedToImport, R"(json:"FailedToImport")");
    MV_FIELD(SkippedImport, R"(json:"SkippedImport")");
  }
};

// The LLM target and model of a run's AI suggestions (not serialised).
struct AIInsights {
  std::optional<GetTargetDetailsOutput> TargetDetails;
  std::string Model;
};

}  // namespace importer

// The counters of one class of migrated objects.
struct MigrationItems {
  int64_t Total = 0;
  int64_t Migrated = 0;
  int64_t Skipped = 0;
  int64_t Updated = 0;
  int64_t Failed = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Total, R"(json:"total")");
    MV_FIELD(Migrated, R"(json:"migrated")");
    MV_FIELD(Skipped, R"(json:"skipped")");
    MV_FIELD(Updated, R"(json:"updated,omitempty")");
    MV_FIELD(Failed, R"(json:"failed")");
  }
};

// What a synchronisation run did.
struct SyncCounters {
  int64_t Created = 0;
  int64_t Failed = 0;
  int64_t Skipped = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Created, R"(json:"created,omitempty")");
    MV_FIELD(Failed, R"(json:"failed,omitempty")");
    MV_FIELD(Skipped, R"(json:"skipped,omitempty")");
  }
};

struct MigrationReportSummary {
  int64_t Created = 0;
  int64_t Updated = 0;
  int64_t Migrated = 0;
  int64_t Skipped = 0;
  int64_t Failed = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Created, R"(json:"Created")");
    MV_FIELD(Updated, R"(json:"Updated")");
    MV_FIELD(Migrated, R"(json:"Migrated,omitempty")");
    MV_FIELD(Skipped, R"(json:"Skipped")");
    MV_FIELD(Failed, R"(json:"Failed")");
  }
};

struct MigrationReportJob {
  std::string StartedAt;
  std::string Type;
  int64_t TotalItems = 0;
  std::string Duration;
  MigrationReportSummary Summary;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(StartedAt, R"(json:"Started at")");
    MV_FIELD(Type, R"(json:"Type")");
    MV_FIELD(TotalItems, R"(json:"Total Items")");
    MV_FIELD(Duration, R"(json:"Duration,omitempty")");
    MV_FIELD(Summary, R"(json:"Summary")");
  }
};

struct MigrationReportSecret {
  std::string SecretName;
  std::string Version;
  std::string Status;
  std::string Details;
  std::string ErrorMessage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SecretName, R"(json:"secret_name")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(Details, R"(json:"details,omitempty")");
    MV_FIELD(ErrorMessage, R"(json:"error_message,omitempty")");
  }
};

// The report of one migration run: the job and each secret it handled.
struct MigrationDownloadReport {
  MigrationReportJob MigrationJob;
  std::vector<MigrationReportSecret> Secrets;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MigrationJob, R"(json:"migration_job")");
    MV_FIELD(Secrets, R"(json:"secrets")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in importer_records_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_IMPORTER_RECORDS(X) \
  X(morvelin::types::SecretVersion)         \
  X(morvelin::types::Secret)                \
  X(morvelin::types::importer::Target)      \
  X(morvelin::types::MigrationItems)        \
  X(morvelin::types::SyncCounters)          \
  X(morvelin::types::MigrationReportSummary) \
  X(morvelin::types::MigrationReportJob)    \
  X(morvelin::types::MigrationReportSecret) \
  X(morvelin::types::MigrationDownloadReport)
MORVELIN_TYPES_IMPORTER_RECORDS(MORVELIN_REFLECT_EXTERN)
