// Logins that hand back credentials rather than a client: the direct logins
// behind relayed commands (a token for the gateway), the login that the
// gateway relay cannot run itself (browser logins), the second factor of an
// e-mail/password login and the e-mail/password session that configure and
// the first-run set-up keep instead of the password.
//
//   client::InstallClientFromProfile();   // installs GetCredsfromCURL as the relay login
//   MORVELIN_TRY(creds, client::GetEmailPasswordSession(profile, password, relayURL, prompter));
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/config/credentials.h"
#include "client/config/profile.h"
#include "client/config/prompts.h"
#include "core/error.h"
#include "sdk/client.h"

namespace morvelin::auth {
class API;
}

namespace morvelin::client {

class Clienter;

// Direct login with the platform that always yields a token (asked for
// separately when the login gives none). opts are added to the profile's
// configuration.
Result<config::Credentials> getCredsLocally(config::ClientProfile& profile,
                                            const std::vector<sdk::ClientOption>& opts = {});

struct SaasLogin {
  config::Credentials creds;
  std::shared_ptr<sdk::AdminClient> client;
};
// Direct login for a profile: its credentials and the client that got them.
Result<SaasLogin> getCredsFromSaas(config::ClientProfile& profile);

// The second factor of a direct e-mail/password login: with sendEmail and
// an "email" factor the service first mails a one-time password; the answer
// to "OTP Code:" then completes the login.
Result<config::Credentials> GetCredsAfterMFA(auth::API& authenticator, const config::ClientProfile& profile,
                                             const std::string& mfaType, bool sendEmail,
                                             config::Prompter& prompter);

// The login of a relayed command's profile: the browser logins ("oidc",
// "saml", browser-mode "cert") run here, every other access type through the
// gateway. The credentials carry the token.
Result<config::Credentials> GetCredsfromCURL(const std::string& gatewayURL, config::ClientProfile& profile,
                                             bool debug);

// A token from a direct login with the command's own profile. An empty token
// and no error when no authentication service is known at all.
Result<std::string> GetTokenforCURL(Clienter& base);

// Logs in once with the profile's e-mail and the password (through the
// gateway when gatewayURL is set), completing a second factor when the
// account demands one; the profile keeps the password in this copy only.
Result<config::Credentials> GetEmailPasswordSession(config::ClientProfile& profile, const std::string& password,
                                                    const std::string& gatewayURL, config::Prompter& prompter);

// Loads the stored profile, logs in as GetEmailPasswordSession does (through
// the gateway the process's arguments route to) and writes the session file.
Result<void> CacheEmailPasswordSession(const std::string& profileName, const std::string& password,
                                       config::Prompter& prompter);

}  // namespace morvelin::client
