// Records of the gateway's migrations configuration part that the command
// layer fills, and the check of a Vault migration's metadata mode.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/importer_records.h"

namespace morvelin::voduv {

// Trimmed and lower-cased; "" (the caller's default), "full", "minimal" and
// "none" pass; anything else fails naming the text as given.
Result<std::string> NormalizeHashiMetadataMode(std::string_view mode);

// The server-inventory migration payload.
struct ServerInventoryPayload {
  int64_t MigrationTargetID = 0;
  std::string ServerTargetsPathTemplate;
  std::string UsersRotatedSecretsPathTemplate;
  std::optional<std::map<std::string, bool>> UsersIgnoreList;  // absent: null; the commands always send an object
  std::vector<std::string> UserGroups;
  bool EnableRdpTVX = false;
  bool AutoRotate = false;
  int32_t AutoRotateIntervalInDays = 0;
  int32_t AutoRotateRotationHour = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("MigrationTargetID", MigrationTargetID, R"(json:"migration_target_id")");
    f("ServerTargetsPathTemplate", ServerTargetsPathTemplate, R"(json:"server_targets_path_template")");
    f("UsersRotatedSecretsPathTemplate", UsersRotatedSecretsPathTemplate,
      R"(json:"users_rotated_secrets_path_template")");
    f("UsersIgnoreList", UsersIgnoreList, R"(json:"users_ignore_list")");
    f("UserGroups", UserGroups, R"(json:"user_groups,omitempty")");
    f("EnableRdpTVX", EnableRdpTVX, R"(json:"enable_rdp_tvx")");
    f("AutoRotate", AutoRotate, R"(json:"auto_rotate")");
    f("AutoRotateIntervalInDays", AutoRotateIntervalInDays, R"(json:"auto_rotate_interval_in_days")");
    f("AutoRotateRotationHour", AutoRotateRotationHour, R"(json:"auto_rotate_rotation_hour")");
  }
};

// The run status of one migration as the gateway reports it.
struct MigrationStatusReplyObj {
  std::string MigrationName;
  std::string MigrationID;
  std::string MigrationType;
  std::string MigrationTypeName;
  std::string MigrationState;
  std::string LastMessage;
  types::MigrationItems Items;
  types::MigrationItems RotatedSecrets;
  types::MigrationItems Targets;
  types::MigrationItems Certificates;
  int64_t Computers = 0;
  int64_t MaxValueLength = 0;
  int64_t MaxNameLength = 0;
  std::string StartTime;
  std::string DurationTime;
  std::string Error;
  types::SyncCounters Sync;
  std::optional<types::MigrationDownloadReport> DownloadReport;
  void Reflect(reflect::DeferredFields auto& f) {
    f("MigrationName", MigrationName, R"(json:"migration_name")");
    f("MigrationID", MigrationID, R"(json:"migration_id")");
    f("MigrationType", MigrationType, R"(json:"migration_type")");
    f("MigrationTypeName", MigrationTypeName, R"(json:"migration_type_name")");
    f("MigrationState", MigrationState, R"(json:"migration_state")");
    f("LastMessage", LastMessage, R"(json:"last_status_message")");
    f("Items", Items, R"(json:"migration_items")");
    f("RotatedSecrets", RotatedSecrets, R"(json:"rotated_secrets")");
    f("Targets", Targets, R"(json:"targets")");
    f("Certificates", Certificates, R"(json:"certificates")");
    f("Computers", Computers, R"(json:"computers,omitempty")");
    f("MaxValueLength", MaxValueLength, R"(json:"max_value_length,omitempty")");
    f("MaxNameLength", MaxNameLength, R"(json:"max_name_length,omitempty")");
    f("StartTime", StartTime, R"(json:"start_time")");
    f("DurationTime", DurationTime, R"(json:"duration_time")");
    f("Error", Error, R"(json:"error")");
    f("Sync", Sync, R"(json:"sync")");
    f("DownloadReport", DownloadReport, R"(json:"download_report,omitempty")");
  }
};

}  // namespace morvelin::voduv
