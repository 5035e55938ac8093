// The gateway's access to its cache, and the resolution of a caller's token
// into platform credentials. The command-line program installs no cache:
// reads fail, writes are dropped, the platform counts as reachable, and
// GetCredsFromToken asks the authentication service every time.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "gateway/requests/gateway_cache.h"
#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/types/auth_methods.h"
#include "infra/types/kovantis.h"

namespace morvelin::gateway::requests {

using Credentials = auth::SystemAccessCredentialsReplyObj;
using http_ex::Header;

// Installs the process's cache (nullptr: none), as the gateway's start-up does.
void SetGatewayCache(std::shared_ptr<GatewayCache> c);
std::shared_ptr<GatewayCache> GetGatewayCache();

inline constexpr const char* kAuthMethodCachePrefix = "cache-auth-method-";
inline constexpr const char* kClientTokenCachePrefix = "cache-client-token-";
inline constexpr const char* kKVTOAuthPendingPrefix = "cache-kvt-oauth-pending-";
inline constexpr const char* kKVTOAuthTokenPrefix = "cache-kvt-oauth-token-";

// ---- guarded access ----
// "cache is unavailable" without a cache, "unable to find entry in cache" on a miss.
Result<Any> GetFromTrevanicCache(const std::string& key);
void SetToTrevanicCache(const std::string& key, Any value);
bool HasDUZConnectivity();

// ---- the Kovantis OAuth stores (Redis only) ----
bool putToRedis(const std::string& key, const Any& value, Duration lifetime);
bool PutKVTOAuthPendingAuth(const types::KVTOAuthPendingAuth* pending);
std::optional<types::KVTOAuthPendingAuth> GetAndDeleteKVTOAuthPendingAuth(const std::string& state);
std::string kvtOAuthTokenKey(const std::string& key);
void PutKVTOAuthToken(const std::string& key, const types::KVTOAuthToken* token);
std::optional<types::KVTOAuthToken> GetKVTOAuthToken(const std::string& key);

// ---- auth methods ----
// "auth method not cached", or "auth method cache: cached auth method has unexpected type".
Result<types::AuthMethodAccessInfo> GetAuthMethodCache(const std::string& accessId);

// ---- temporary credentials ----
Duration tempTokenCacheTTL(const Credentials* creds, Duration lifetime);
Result<void> SaveTempToken(const std::string& token, Credentials* creds, Duration lifetime);
Result<Credentials> GetTempToken(const std::string& token);
// "Invalid client credentials" from 60 seconds before Expiry on.
Result<void> ValidateCredentialsExpiration(const Credentials& creds);

struct RestrictionContext {
  std::string clientIp;
  std::string clientType;
  bool expiryOnly = false;
};
RestrictionContext RestrictionContextFromRequest(const std::string& clientIp, const Header* headers);

Result<Credentials> GetCredsFromToken(const std::string& token, const std::string& authURL,
                                      const std::string& clientIp, const Header* headers);
Result<Credentials> ResolveOfflinePlaceholderCreds(const std::string& token, const Credentials* creds,
                                                   const RestrictionContext& rc);
Result<void> applyRestrictionContext(const Credentials& creds, const RestrictionContext& rc);
Result<std::optional<types::AuthMethodAccessInfo>> authMethodInfoForRestrictions(const Credentials& creds);
Result<void> enforceCachedAuthMethodExpiry(const Credentials& creds);
Result<void> EnforceCachedAuthMethodRestrictions(const Credentials& creds, const std::string& clientIp,
                                                 const std::string& clientType);

// ---- offline tokens ----
// "t-", 30 lower-case hexadecimal digits, "lo" and the environment's tag.
Result<std::string> MintOfflineTToken(const std::string& serviceURL);
char offlineTenantTag(const std::string& serviceURL);

}  // namespace morvelin::gateway::requests
