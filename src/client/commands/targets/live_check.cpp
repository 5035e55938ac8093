#include "client/commands/targets/live_check.h"

#include <algorithm>

#include "targets/validate_params.h"

namespace morvelin::commands {

Result<void> ValidateTargetSavePermission(sdk::Client& client, const std::string& name, const std::string& permission) {
  auto reply = client.DescribePermissions(name, "target-rule", types::ItemAccessibility(), "");
  if (!reply) return Fail(reply.error());
  const auto& held = reply->ClientPermissions;
  if (std::find(held.begin(), held.end(), permission) != held.end()) return {};
  const Error& missing = targets::ErrMissingTargetPermission();
  return Fail(Error(missing.Message() + ": " + permission + " is required on target " + name, missing));
}

Result<bool> CallerMayRunLiveValidation(sdk::Client& client, const std::string& name, const std::string& permission) {
  if (targets::isBypassDryRun()) return false;
  auto r = ValidateTargetSavePermission(client, name, permission);
  if (r) return true;
  if (r.error().Is(targets::ErrMissingTargetPermission())) return false;
  return Fail(r.error());
}

}  // namespace morvelin::commands
