// The gateway cluster's JWT: asked of the account service as the
// administrator, renewed ten minutes before it expires (by the
// authentication service's clock), and saved to the gateway JWT file where
// a relayed command reads it back.
#pragma once

#include <optional>
#include <string>

#include "core/duration.h"
#include "infra/morvelin_api/auth/creds.h"

namespace morvelin::gateway {

// A new JWT, saved and cached; nullopt after a logged failure.
std::optional<auth::CredentialsReplyObj> generateGatewayJWT();
// A JWT is cached and its renewal time lies ahead.
bool isValidGatewayJWT();
// The cached JWT, renewed first when due (concurrent callers share one
// renewal); "" when none was ever obtained.
std::string GetGatewayJWT();

// Tests: forgets the cached JWT; `margin` replaces the ten minutes.
void ResetGatewayJWTForTesting(Duration margin = Duration(int64_t{600} * 1000000000));

}  // namespace morvelin::gateway
