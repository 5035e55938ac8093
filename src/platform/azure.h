// Azure: the credentials of the environment that Azure's own tools read (a
// service principal's secret, or a workload identity's federated token) and
// the client-credentials token they obtain from the Microsoft identity
// platform. The instance's managed identity is the SDK's own concern
// (sdk/config/token_fetch.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <functional>

#include "core/error.h"
#include "infra/http_ex/http_client.h"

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

// ---- the clouds ------------------------------------------------------------

// What a connector reads of an Azure cloud: its Entra login authority, the
// Microsoft Graph scope ("https://<graph host>/.default") and the key-vault
// DNS suffix.
struct CloudConfig {
  std::string Name;
  std::string AuthorityHost;
  std::string GraphScope;
  std::string KeyVaultDNSSuffix;
};

// Whether the cloud name, trimmed and in any letter case, is one we serve
// (the empty name is the public cloud).
bool IsValidAzureCloud(std::string_view cloud);
// The cloud of a name, with IsValidAzureCloud's comparison: "AzureChinaCloud"
// and "AzureUSGovernment" in any letter case, else the public cloud. The
// authorities are settings (platform/endpoints.h).
CloudConfig cloudConfigFromCloudName(std::string_view name);
CloudConfig newCloudConfig(std::string name, std::string authority, std::string_view graphHost,
                           std::string vaultSuffix);
// "https://<vault name>.<the cloud's key-vault suffix>".
std::string VaultURL(std::string_view vaultName, const CloudConfig& cloud);
// Blanks trimmed, then one trailing "/" removed.
std::string normalizeAzureResourceURL(std::string_view url);

// ---- token credentials ------------------------------------------------------

// How a bearer token is had: an application's client secret, a workload
// identity's federated token file (the client assertion) or the instance's
// managed identity.
struct TokenCredential {
  enum class Kind { ClientSecret, WorkloadIdentity, ManagedIdentity } kind = Kind::ClientSecret;
  std::string authorityHost, tenantID, clientID, clientSecret, tokenFile;
};

struct AccessToken {
  std::string Token;
  int64_t ExpiresOn = 0;  // Unix seconds; 0: the reply named no expiry
};

// Whether a gateway-identity record names an application other than the
// gateway's own (AZURE_CLIENT_ID, letter case ignored) on a host with a
// federated token file: tenant and client id given, AZURE_FEDERATED_TOKEN_FILE
// set (all trimmed).
bool useExplicitWorkloadIdentity(std::string_view clientID, std::string_view tenantID);
// The gateway's own identity for a record: that application's workload
// identity when useExplicitWorkloadIdentity holds, else the host's default
// chain (the environment's service principal or workload identity, else the
// instance's managed identity), with the cloud's authority.
TokenCredential CloudIdentityCredential(std::string_view clientID, std::string_view tenantID,
                                        const std::string& authorityHost);

// Sends one token request; null: a client of 60 seconds that trusts the
// system's roots and the product's trusted certificates.
using TokenSender = std::function<Result<http_ex::HttpResponse>(http_ex::HttpRequest)>;

// The token for `scope` ("<resource>/.default"). Failures name the
// credential kind ("ClientSecretCredential authentication failed: ...") and
// the reply's status and error code, never the secret or the assertion.
Result<AccessToken> RequestToken(const TokenCredential& cred, std::string_view scope, const TokenSender& send = {});

// The scope of Azure SQL Database's access tokens.
inline constexpr std::string_view kSqlDatabaseScope = "https://database.windows.net/.default";
// An application's access token for Azure SQL Database, by the client
// credentials grant of its secret at the public cloud's authority; the
// failures are RequestToken's.
Result<std::string> SqlDatabaseToken(std::string_view tenantID, std::string_view clientID,
                                     const std::string& clientSecret);

}  // namespace morvelin::platform::azure
