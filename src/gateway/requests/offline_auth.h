// Logins a gateway completes on its own while the platform is unreachable:
// the login is checked against the auth method's information cached while
// online, and the gateway mints offline placeholder credentials, cached under
// a fresh offline token that GetCredsFromToken accepts only while the
// platform stays unreachable. The command-line `auth` calls MintK8sOffline
// after its own cache check, which fails there.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "gateway/requests/cache_access.h"
#include "infra/types/auth_methods.h"

namespace morvelin::gateway::requests {

using SubClaimsMap = std::map<std::string, std::vector<std::string>>;
using SubClaimsBuilder = std::function<Result<SubClaimsMap>()>;

// The two refusals returned (not raised) by MintK8sOffline.
const Error& ErrOfflineK8sMintNotEligible();  // "offline k8s mint not eligible"
const Error& ErrOfflineAuthFailed();          // "authentication failed (offline)"

// Verifies the Kubernetes service-account token against the cached rules and
// mints the caller's offline credentials. A refusal inside the mint is an
// HttpException 401 "AuthenticationFailed" "authentication failed (offline)".
Result<Credentials> MintK8sOffline(const std::string& accessId, const std::string& token, const std::string& clientIp,
                                   const std::string& clientType);

Result<Credentials> MintGwOwnedCreds(const std::string& kind, const std::string& accessId,
                                     const std::string& uniqueIdName, const std::string& uniqueId,
                                     const types::AuthMethodAccessInfo& info, const SubClaimsBuilder& build);

Result<Credentials> newOfflinePlaceholderCreds(const std::string& accessId, const std::string& uniqueId,
                                               const types::AuthMethodAccessInfo& info, SubClaimsMap subClaims);
bool isAuthMethodExpired(const types::AuthMethodAccessInfo* info);
Result<void> seedOfflinePlaceholderCache(Credentials& creds);

}  // namespace morvelin::gateway::requests
