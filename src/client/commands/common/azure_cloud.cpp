/*
 * Turns an --azure-cloud value into one of three fixed names. Letter case counts, so "azurecloud"
 * fails, and the message quotes the value as typed, before trimming.
 */
#include "client/commands/common/azure_cloud.h"

#include "infra/utils/utils.h"

namespace morvelin::commands {

Result<std::string> parseAzureCloudCLIValue(const std::string& value) {
  const std::string v(utils::TrimSpace(value));
  if (v.empty() || v == "AzureCloud") return std::string("AzureCloud");
  if (v == "AzureChinaCloud" || v == "AzureUSGovernment") return v;
  return Fail("invalid value for --azure-cloud: {}. Supported values: {}, {}, {}", value, "AzureCloud",
              "AzureUSGovernment", "AzureChinaCloud");
}

}  // namespace morvelin::commands
