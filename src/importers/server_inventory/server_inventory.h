// The server inventory importer: one platform target (ssh or windows), the
// local users of its host, one rotated secret per user on the run's
// rotated-secrets queue, rotated with the target's own credentials.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/reflect.h"
#include "importers/common/inventory.h"
#include "importers/importer.h"

namespace morvelin::importer::server_inventory {

inline constexpr const char* kRegistryName = "server_inventory";

class ServerInventoryFetcher final : public Fetcher {
 public:
  int64_t MigrationTargetID = 0;
  std::string ServerTargetsPathTemplate;
  std::string UsersRotatedSecretsPathTemplate;
  std::map<std::string, bool> UsersIgnoreList;
  std::vector<std::string> UserGroups;
  bool EnableRdpTVX = false;
  bool AutoRotate = false;
  int32_t AutoRotateIntervalInDays = 0;
  int32_t AutoRotateRotationHour = 0;
  // Replaced at the start of every run by the target's credentials.
  std::string AdminUser;
  std::string AdminPassword;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MigrationTargetID, R"(json:"migration_target_id")");
    MV_FIELD(ServerTargetsPathTemplate, R"(json:"server_targets_path_template")");
    MV_FIELD(UsersRotatedSecretsPathTemplate, R"(json:"users_rotated_secrets_path_template")");
    MV_FIELD(UsersIgnoreList, R"(json:"users_ignore_list")");
    MV_FIELD(UserGroups, R"(json:"user_groups")");
    MV_FIELD(EnableRdpTVX, R"(json:"enable_rdp_tvx")");
    MV_FIELD(AutoRotate, R"(json:"auto_rotate")");
    MV_FIELD(AutoRotateIntervalInDays, R"(json:"auto_rotate_interval_in_days")");
    MV_FIELD(AutoRotateRotationHour, R"(json:"auto_rotate_rotation_hour")");
    MV_FIELD(AdminUser, R"(json:"admin_user")");
    MV_FIELD(AdminPassword, R"(json:"admin_password")");
  }

  // The runners (not settings); null: the process-wide ones.
  common::SshCommand* SSH = nullptr;
  winrm::WinrmCommand* Winrm = nullptr;

  Result<void> Fetch(FetcherInput in) override;
  std::string GetFetcherType() override { return "Server Inventory"; }

  types::CreateRotatedSecretInput CreateRotatedSecretObject(const std::string& name, const std::string& user,
                                                            const types::GetTargetDetailsOutput& target) const;
};

// Registers the importer under "server_inventory".
void Register();

}  // namespace morvelin::importer::server_inventory
