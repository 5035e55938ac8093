// The --azure-cloud value of the commands that name an Azure cloud (login,
// profile settings, Azure targets).
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::commands {

// "AzureCloud" for "" or "AzureCloud"; "AzureUSGovernment" and
// "AzureChinaCloud" as they are (after trimming); anything else fails.
Result<std::string> parseAzureCloudCLIValue(const std::string& value);

}  // namespace morvelin::commands
