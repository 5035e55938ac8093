// A small Azure Key Vault keys client: the target's cloud, its credential
// (client secret, workload identity token file or the instance's managed
// identity) and the six key operations the manager uses, over REST with
// three retries two seconds apart.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/types/target_details_clouds.h"
#include "platform/azure.h"

namespace morvelin::kms::azure {

using platform::azure::CloudConfig;

// The cloud of the record's AzureCloud (platform::azure::cloudConfigFromCloudName),
// the public cloud without a record.
CloudConfig cloudConfigFromTarget(const types::AzureTargetDetails* details);
std::string VaultURLFromTarget(const std::string& vaultName, const types::AzureTargetDetails* details);

// How a vault client gets its bearer tokens.
using Credential = platform::azure::TokenCredential;
Result<Credential> vaultTokenCredential(const types::AzureTargetDetails* details);

// A Key Vault reply that is not a success: its status and error code stay
// readable (the message never holds tokens or key material).
struct ResponseError {
  int status = 0;
  std::string code;
};
bool isNotFoundError(const Error& err);

struct KeyBundle {
  std::string kid;
  std::optional<bool> enabled;
  std::map<std::string, std::string> tags;
};

class VaultClient {
 public:
  VaultClient(std::string vaultURL, Credential cred) : url_(std::move(vaultURL)), cred_(std::move(cred)) {}
  // An empty version means the latest.
  Result<KeyBundle> GetKey(const std::string& name, const std::string& version);
  Result<KeyBundle> GetDeletedKey(const std::string& name);
  Result<KeyBundle> RecoverDeletedKey(const std::string& name);
  // jwkJson: the JSON web key; enabled absent leaves the attribute out.
  Result<KeyBundle> ImportKey(const std::string& name, const std::string& jwkJson, std::optional<bool> enabled,
                              const std::map<std::string, std::string>& tags);
  Result<KeyBundle> UpdateKey(const std::string& name, const std::string& version,
                              const std::optional<std::vector<std::string>>& ops, std::optional<bool> enabled,
                              const std::optional<std::map<std::string, std::string>>& tags);
  Result<void> DeleteKey(const std::string& name);

 private:
  Result<std::string> token();
  Result<std::string> send(const std::string& method, const std::string& path, const std::string& body);
  std::string url_;
  Credential cred_;
  std::string token_;
};

Result<VaultClient> CreateVaultClient(const std::string& vaultName, const types::AzureTargetDetails* details);

}  // namespace morvelin::kms::azure
