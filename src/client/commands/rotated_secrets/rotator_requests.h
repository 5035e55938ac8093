// The two gateway requests that store a rotated-secret record and the
// confirmations the kind commands print:
//   createRotator  POST /config/rotated_secret        (201 only)
//   updateRotator  PUT  /config/rotated_secret/value  (200 only)
// Both trim the spaces around the name's path segments, settle the gateway
// URL and authorise the request with the caller's platform credentials.
#pragma once

#include <string>

#include "cli/context.h"
#include "client/commands/common/gateway_rest.h"
#include "core/error.h"
#include "infra/types/rotated_secret_ops.h"
#include "sdk/client.h"

namespace morvelin::commands {

// The gateway URL settled and the caller's authorisation header
// ("failed to authenticate: %w").
Result<ReqHeaders> rsGatewayAuth(sdk::Client* client, std::string& gatewayUrl);

Result<void> createRotator(sdk::Client* client, std::string& gatewayUrl, types::CreateRotatedSecretInput in);
Result<void> updateRotator(sdk::Client* client, std::string& gatewayUrl,
                           types::UpdateRotatedSecretValueInput in);

// "A new rotated secret named %v was successfully created" and "The rotated
// secret %v was successfully updated", the name in bold; without a result,
// or outside the console, the runner prints the result as JSON.
Result<void> rsCreateCommonOutput(const std::string& name, bool executed, bool cliContext,
                                  cli::Context& fctx);
Result<void> rsUpdateCommonOutput(const std::string& name, bool executed, bool cliContext,
                                  cli::Context& fctx);

}  // namespace morvelin::commands
