// Records of the gateway's migrations configuration part that the command
// layer fills, and the check of a Vault migration's metadata mode.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::voduv {

// Trimmed and lower-cased; "" (the caller's default), "full", "minimal" and
// "none" pass; anything else fails naming the text as given.
Result<std::string> NormalizeHashiMetadataMode(std::string_view mode);

// The server-inventory migration payload.
struct ServerInventoryPayload {
  int64_t MigrationTargetID = 0;
  std::string ServerTargetsPathTemplate;
  std::string UsersRotatedSecretsPathTemplate;
  std::map<std::string, bool> UsersIgnoreList;
  std::vector<std::string> UserGroups;
  bool EnableRdpTVX = false;
  bool AutoRotate = false;
  int32_t AutoRotateIntervalInDays = 0;
  int32_t AutoRotateRotationHour = 0;
  void Reflect(reflect::Fields& f) {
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

}  // namespace morvelin::voduv
