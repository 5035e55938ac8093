// The platform client that acts for the caller of a gateway request: an
// API-key login when the request's context names an access id for one,
// otherwise the credentials the request carries.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/error.h"
#include "gateway/requests/request_creds.h"
#include "sdk/client.h"

namespace morvelin::gateway::requests {

// Refusals carry an HttpException: 503 without the authentication service,
// 401 for missing or refused credentials.
Result<std::shared_ptr<sdk::AdminClient>> GetMorvelinClient(const Request& req);
Result<std::shared_ptr<sdk::AdminClient>> apiKeyClient(const Request& req, const std::string& accessId);

// The platform health check given to per-request clients (none until a
// component registers one).
void SetSaasHealthCheck(std::function<bool()> fn);
void AttachAPIProxyClientSaasHealth(ClientBuildOptions* opts);

// The calling client's access id and user id, for on-behalf audit records
// ("" and "" when they cannot be had, after a warning).
std::pair<std::string, std::string> newOnBehalfIdentity(sdk::Client& client);

}  // namespace morvelin::gateway::requests
