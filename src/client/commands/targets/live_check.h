// Whether the caller may have a target tested live before it is saved: the
// bypass switch says no without asking; a caller without the permission on
// the target is not tested and not told; a failed permission query stops
// the command.
#pragma once

#include <string>

#include "core/error.h"
#include "sdk/client.h"

namespace morvelin::commands {

// No error when the caller holds `permission` ("create", "update") on the
// target; else "missing target permission: <permission> is required on
// target <name>" (wrapping targets::ErrMissingTargetPermission), or the
// query's own error.
Result<void> ValidateTargetSavePermission(sdk::Client& client, const std::string& name, const std::string& permission);
Result<bool> CallerMayRunLiveValidation(sdk::Client& client, const std::string& name, const std::string& permission);

}  // namespace morvelin::commands
