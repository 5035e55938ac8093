// Turns a stored profile into an authenticated platform client: cached
// temporary credentials are reused while they have more than five minutes
// left; otherwise the profile's access type logs in and the new credentials
// are saved for the next run.
//
//   client::InstallClientFromProfile();  // once, at program start
//   MORVELIN_TRY(c, client::CreateClientFromProfile(&profile, {}));
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/config/credentials.h"
#include "client/config/profile.h"
#include "core/error.h"
#include "sdk/client.h"

namespace morvelin::config {
class Prompter;
}

namespace morvelin::client {

// "session expired, please run 'morvelin configure' again"; returned wrapped
// with the profile name ("<name>: <message>").
const Error& ErrSessionExpired();

// An authenticated client for the profile (or an unauthenticated one for
// none). opts are applied after this layer's own options.
Result<std::shared_ptr<sdk::AdminClient>> CreateClientFromProfile(const config::ClientProfile* profile,
                                                                  const std::vector<sdk::ClientOption>& opts);
// When `client` was made from a saved login, removes that login (the
// platform refused it) and gives true.
bool DropRefusedSavedLogin(const sdk::AdminClient* client);

// The SDK configuration of the profile's access type; null (and no error)
// for a type without a login of its own ("static_creds").
Result<std::shared_ptr<sdk::Config>> GetClientConfByAccessType(config::ClientProfile& profile, bool curl,
                                                               std::vector<sdk::ClientOption> opts);

// A client over credentials already in hand.
Result<std::shared_ptr<sdk::AdminClient>> CreateClientFromCreds(const std::string& accessId,
                                                                const config::Credentials* creds);

// Exchanges a temporary token for full credentials.
Result<config::Credentials> GetCredsByToken(const std::string& token, std::shared_ptr<sdk::Config> cfg);

// The client's current credentials (logging in when it has not yet).
Result<config::Credentials> GetSystemAccessCredsFromClient(sdk::AdminClient& client);

// The authentication service's clock, in Unix seconds.
Result<int64_t> GetAuthTime();

// The file that holds the profile's saved credentials.
std::string credsFilePathOfProfile(const config::ClientProfile& profile);

// Where the LDAP login asks for a missing user name or password (default:
// the terminal); nullptr restores the default.
void SetLoginPrompter(std::shared_ptr<config::Prompter> prompter);

// Installs CreateClientFromProfile as the runner's profile login and
// GetCredsfromCURL as the login behind relayed commands' tokens.
void InstallClientFromProfile();

// Installs the account service's status call and the token exchange that the
// settings and profile layers use (service addresses, the authentication
// clock, token profiles).
void InstallPlatformFetchers();

// A token source that presents the given cloud identity as it is.
sdk::TokenFetchFn GetDefCloudIdAccessTokenFn(std::string cloudIdentity);

// The group OCIDs the authentication service finds for the access id, from
// a signed OCI authentication request of the auth type.
Result<std::vector<std::string>> getOciGroupsFromSaas(const std::string& accessId, const std::string& authType);

// The access id in the claims of a token, read without checking it.
Result<std::string> extractAccessIdFromCreds(const std::string& authCreds);

}  // namespace morvelin::client
