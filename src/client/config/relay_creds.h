// Credentials kept for relayed commands: the cached relay login of a
// profile, the e-mail/password session file, and which token a relayed
// command carries.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "client/config/credentials.h"
#include "client/config/profile.h"
#include "core/error.h"

namespace morvelin::config {

// "session expired, please run 'morvelin configure' again"; returned wrapped
// as "<profile>: <message>". Test with Is(err, ErrSessionExpired()).
const Error& ErrSessionExpired();

// Saved credentials are fresh while the present time is strictly before
// their expiry less five minutes.
bool IsCredsFresh(int64_t now, int64_t expiry);

// A "password" profile without a stored password lives on its session file.
bool IsSessionProfile(const ClientProfile& p);

// The file a relay login of the profile is cached in:
// ".tmp_creds/<profile>-<e-mail for password profiles, access id otherwise>".
std::string RelayCredsFilePath(const ClientProfile& p);

// The login behind the cache (through the gateway relay, or directly for
// the browser logins). May change the profile in place.
using RelayLogin =
    std::function<Result<Credentials>(const std::string& gatewayURL, ClientProfile& profile, bool debug)>;

struct TokenAndCreds {
  std::string token;
  Credentials creds;
};

// The cached relay login by profile name: fresh saved credentials are used
// as they are; a stale session fails with ErrSessionExpired (and its file is
// deleted); otherwise `login` runs and its credentials are saved. A login
// that fails with "lost connectivity" falls back to the stale credentials.
Result<TokenAndCreds> GetCredsfromCURLWithTmpCache(const std::string& gatewayURL,
                                                   const std::string& profileName, bool debug,
                                                   const RelayLogin& login);

// A profile name that is itself a token ("t-", "u-") is returned as it is;
// otherwise the cached relay login's token.
Result<std::string> GetTokenfromCURL(const std::string& gatewayURL, const std::string& profileName,
                                     const RelayLogin& login);

// Writes the session file of the profile; no credentials:
// "failed to log in with profile \"<name>\"".
Result<void> SaveEmailPasswordSession(const ClientProfile& profile, const Credentials* creds);

}  // namespace morvelin::config
