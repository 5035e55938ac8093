// Azure: the credentials of the environment that Azure's own tools read (a
// service principal's secret, or a workload identity's federated token) and
// the client-credentials token they obtain from the Microsoft identity
// platform. The instance's managed identity is the SDK's own concern
// (sdk/config/token_fetch.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::platform::azure {

struct EnvironmentCredential {
  std::string tenantID, clientID;
  std::string clientSecret;         // a service principal, or
  std::string federatedTokenFile;   // a workload identity's token file
};

// AZURE_TENANT_ID and AZURE_CLIENT_ID with AZURE_CLIENT_SECRET, else with
// AZURE_FEDERATED_TOKEN_FILE; nullopt when neither is complete.
std::optional<EnvironmentCredential> EnvironmentCredentialFromEnv();

// POST "<authority>/<tenant>/oauth2/v2.0/token" (client credentials for one
// scope) and the answer's "access_token".
Result<std::string> EnvironmentToken(const EnvironmentCredential& cred, std::string_view scope);

}  // namespace morvelin::platform::azure
