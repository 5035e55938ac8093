// Profiles: named, stored login parameters and per-profile settings, one
// small TOML file each in the profiles folder ("profiles/<name>.toml").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/config/access_type.h"
#include "client/config/credentials.h"
#include "client/config/profile_config.h"
#include "client/config/tomlread.h"
#include "core/error.h"

namespace morvelin::config {

struct UniversalIdentityParams {
  std::string UIDInitToken;
};
struct JWTParams {
  std::string JWT;
};
struct AzureADParams {
  std::string AzureADObjectId;
  std::string AzureCloud;
};
struct GCPParams {
  std::string GCPAudience;
};
struct LdapParams {
  std::string LdapProxyUrl;
  std::string Username;  // prompted, never stored
  std::string Password;  // prompted, never stored
};
struct K8SAuthParams {
  std::string K8SAuthConfigName;
  std::string K8SAuthTokenPath;
};
struct CertAuthParams {
  std::string Cert;  // PEM text
  std::string Key;   // PEM text
  std::string SignedCertChallengeB64;
  std::string CertChallengeB64;
  std::string CertFileName;  // kept only while configuring
  std::string KeyFileName;
  CertAuthMode Mode;
};
struct OCIAuthParams {
  std::string OCIAuthType;
  std::vector<std::string> OCIGroupOCIDS;
};
struct StaticCredsParams {
  std::string StaticCredsFilePath;
};
struct KerberosAuthParams {
  std::string Krb5ConfData;
  std::string KeytabData;  // Base64 text
  std::string KrbUsername;
  std::string GatewaySPN;
  bool DisablePAFXFAST = false;
  std::string KerberosToken;
};

// The login part of a profile.
struct ClientProfileAuth {
  std::string ProfileName;
  std::string AccessId;
  config::AccessType AccessType;
  std::string AccessKey;
  std::string AccessPass;
  std::string AccessEmail;
  std::string AccountId;
  std::string CloudIdentityToken;      // not stored
  std::string K8SServiceAccountToken;  // not stored
  std::string OIDCSPInternalProvider;  // "google" or "github"
  config::UniversalIdentityParams UniversalIdentityParams;
  config::JWTParams JWTParams;
  config::AzureADParams AzureADParams;
  config::GCPParams GCPParams;
  config::LdapParams LdapParams;
  config::K8SAuthParams K8SAuthParams;
  config::CertAuthParams CertAuthParams;
  config::OCIAuthParams OCIAuthParams;
  config::StaticCredsParams StaticCredsParams;
  config::KerberosAuthParams KerberosAuthParams;
};

// A stored profile: its login and its settings.
struct ClientProfile : ClientProfileAuth, ClientProfileConfig {};

// `ProfileName` etc. of "no profile" questions take a pointer: null = none.
bool UsesGatewayFederatedAuth(const ClientProfile* p);
std::string FederatedAuthGatewayURL(const ClientProfile* p);
std::string RemoteBrowserGatewayURL(const ClientProfile* p);
void ApplyCommandGatewayURL(ClientProfile* p, const std::string& url);

// "<name>: profile not found"; test with Is(err, ErrProfileNotFound()).
const Error& ErrProfileNotFound();

// Profile names end up in file names and in the file's table header: names
// with "/", "\", "..", quotes or control characters are refused.
Result<void> ValidateProfileName(std::string_view name);

// A TOML string of a value: a literal string ('v') when that can hold it,
// otherwise a basic string with escapes.
std::string tomlString(std::string_view value);

// The whole text of a profile file.
std::string ProfileFileText(std::string_view name, const std::map<std::string, std::string>& keys);

using ProfileKeys = std::map<std::string, std::string>;

// Reading.
Result<ClientProfile> GetClientProfile(std::string name, const std::string& folder = "",
                                       bool relayMode = false);
Result<ClientProfile> ExtractProfile(const std::string& name, const TomlKeys& keys);
// Table name (lower case) -> that table's keys, merged over every profile file.
Result<std::map<std::string, TomlKeys>> ReadProfiles(const std::string& folder);
Result<std::map<std::string, TomlKeys>> allProfiles(const std::string& folder = "");
bool IsValidCurlProfileToken(std::string_view value);
Result<ClientProfile> GetClientUidProfile(const std::string& uidToken);
// The access id a universal-identity token carries.
Result<std::string> ExtractAccessIdFromUid(const std::string& uidToken);

// For a temporary token that has no credentials file yet: exchanges the token
// for credentials through the platform. The SDK client registers it; errors
// come back as the caller shows them ("failed to create client: ...",
// "failed to get credentials for token ...").
using TokenCredsFetcher = std::function<Result<Credentials>(const std::string& token)>;
void SetTokenCredsFetcher(TokenCredsFetcher f);

// Writing. `keys` absent removes the profile instead.
Result<void> UpdateConfigFile(const std::string& folder, const std::string& name,
                              const std::optional<ProfileKeys>& keys);
Result<void> writeToConfigFile(const std::string& path, const std::string& name, const ProfileKeys& keys);
void updateCommon(ProfileKeys& keys, const ClientProfile* profile);

Result<void> UpdateClientProfileWithApiKey(const ClientProfile* p, const std::string& folder,
                                           const std::string& name, const std::string& accessId,
                                           const std::string& accessKey);
Result<void> UpdateClientProfileWithEmailPassword(const ClientProfile* p, const std::string& folder,
                                                  const std::string& name, const std::string& email,
                                                  const std::string& accountId);
Result<void> UpdateClientProfileWithAccessType(const ClientProfile* p, const std::string& folder,
                                               const std::string& name, const std::string& accessId,
                                               const std::string& accessType);
Result<void> UpdateClientProfileWithUIDAccessType(const ClientProfile* p, const std::string& folder,
                                                  const std::string& name, const std::string& accessId,
                                                  const std::string& accessType, const std::string& uidToken);
Result<void> UpdateClientProfileWithAzureAD(const ClientProfile* p, const std::string& folder,
                                            const std::string& name, const std::string& accessId,
                                            const std::string& objectId, const std::string& azureCloud);
Result<void> UpdateClientProfileWithGCP(const ClientProfile* p, const std::string& folder,
                                        const std::string& name, const std::string& accessId,
                                        const std::string& audience);
Result<void> UpdateClientProfileWithSAML(const ClientProfile* p, const std::string& folder,
                                         const std::string& name, const std::string& accessId);
Result<void> UpdateClientProfileWithOIDC(const ClientProfile* p, const std::string& folder,
                                         const std::string& name, const std::string& accessId,
                                         const std::string& spInternal);
Result<void> UpdateClientProfileWithLdap(const ClientProfile* p, const std::string& folder,
                                         const std::string& name, const std::string& accessId,
                                         const std::string& ldapProxyUrl);
Result<void> UpdateClientProfileWithK8SAuth(const ClientProfile* p, const std::string& folder,
                                            const std::string& name, const std::string& accessId,
                                            const std::string& gatewayUrl, const std::string& configName,
                                            const std::string& tokenPath);
Result<void> UpdateClientProfileWithStaticCreds(const ClientProfile* p, const std::string& folder,
                                                const std::string& name, const std::string& accessId,
                                                const std::string& email, const std::string& credsFilePath,
                                                int64_t expiry);
Result<void> UpdateClientProfileWithCert(const ClientProfile* p, const std::string& folder,
                                         const std::string& name, const std::string& accessId,
                                         const std::string& certFileName, const std::string& certData,
                                         const std::string& keyFileName, const std::string& keyData);
Result<void> UpdateClientProfileWithOCI(const ClientProfile* p, const std::string& folder,
                                        const std::string& name, const std::string& accessId,
                                        const std::string& authType,
                                        const std::vector<std::string>& groupOcids);
// Krb5 configuration data, keytab file name, keytab data, gateway SPN,
// Kerberos user name, the disable-FAST switch as text.
struct KerberosProfileParams {
  std::string Krb5ConfData;
  std::string KeytabFileName;
  std::string KeytabData;
  std::string GatewaySPN;
  std::string KrbUsername;
  std::string DisablePAFXFAST;
};
Result<void> UpdateClientProfileWithKerberos(const ClientProfile* p, const std::string& folder,
                                             const std::string& name, const std::string& accessId,
                                             const std::string& krb5ConfFileName,
                                             const KerberosProfileParams& params);
// Stores a profile built by the interactive set-up, by its access type.
Result<void> UpdateClientProfile(const ClientProfile& profile);
// Asks for the LDAP user name and password when the profile has none.
class Prompter;
Result<void> PromptLDAPUserPassword(ClientProfile& profile, Prompter& prompter);

// Deletes a profile's session file and its profile file.
Result<void> RemoveClientProfile(const std::string& name);

// The standard in-pod service-account token file.
inline constexpr std::string_view kDefaultK8STokenPath =
    "/var/run/secrets/kubernetes.io/serviceaccount/token";

}  // namespace morvelin::config
