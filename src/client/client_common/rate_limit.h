// The per-caller rate limit of commands that a gateway runs for its callers.
// The command-line program installs no limiter, so no limit applies there.
#pragma once

#include <functional>
#include <string>

#include "client/interfaces.h"
#include "core/error.h"
#include "sdk/client.h"

namespace morvelin::client_common {

// The limiter's answer for one caller (access id, unique id).
using RelayLimiter = std::function<Result<void>(const std::string& accessId, const std::string& uniqueId)>;
void SetRelayLimiter(RelayLimiter limiter);  // empty removes it

// Counts one command of the caller behind client (or, for a login without a
// client, behind the auth command's access id, admin e-mail or OIDC provider).
Result<void> CheckRateLimit(sdk::Client* client, const std::string& commandName, client::Runner& command);

}  // namespace morvelin::client_common
