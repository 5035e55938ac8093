// OAuth for customer MCP servers: discovery of the authorization server from
// the MCP endpoint's address (protected-resource and authorization-server
// metadata documents), the code exchange with its PKCE verifier, the refresh
// grant, and the authorization-code flow whose pending authorisations and
// tokens live in the gateway cluster's shared store (through GatewayDeps)
// or, without one, in this process.
//
//   auto tok = resolveAuthCodeToken(ctx, cfg, code, state, persist);
//   if (!tok) if (auto* need = tok.error().As<OAuthAuthRequiredError>()) ... show need->AuthorizationURL
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"
#include "gateway/kvt/records.h"
#include "gateway/kvt/static_mcp.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/kovantis.h"

namespace morvelin::gateway::requests {
struct Request;
}
namespace morvelin::sdk {
class AdminClient;
}

namespace morvelin::kvt {

// ---- hooks of the gateway runtime ----

// What a gateway route answers: status, content type and body.
struct KVTHttpReply {
  int Status = 200;
  std::string ContentType = "application/json";
  std::string Body;
};
// A route of the gateway's HTTP layer; an error carrying an HttpException
// ends the request with that status.
using KVTHttpHandler = std::function<Result<KVTHttpReply>(const gateway::requests::Request&)>;

// Filled once when the gateway starts (kvt_wiring.h). The first four are
// for the gateway's HTTP layer; the engine reads only the four stores, and
// an empty store hook means no shared store.
struct KVTGatewayDeps {
  std::function<Result<std::shared_ptr<sdk::AdminClient>>(const gateway::requests::Request&)> GetMorvelinClient;
  std::function<Result<std::optional<TargetQueryResponse>>(const http_ex::CancelContext&,
                                                           const gateway::requests::Request&,
                                                           const TargetQueryRequest&)>
      ExecuteTargetQuery;
  std::function<Result<std::optional<ListSubToolsResponse>>(const http_ex::CancelContext&,
                                                            const gateway::requests::Request&,
                                                            const ListSubToolsRequest&)>
      ListSubTools;
  std::function<KVTHttpHandler(KVTHttpHandler)> AuthMiddleware;
  std::function<bool(const types::KVTOAuthPendingAuth&)> StorePendingAuth;
  std::function<std::optional<types::KVTOAuthPendingAuth>(const std::string& state)> ConsumePendingAuth;
  std::function<void(const std::string& key, const types::KVTOAuthToken&)> StoreToken;
  std::function<std::optional<types::KVTOAuthToken>(const std::string& key)> LoadToken;
};
KVTGatewayDeps& GatewayDeps();

// ---- the sign-in the caller must do first ----

// "OAuth authorization required".
const Error& ErrOAuthAuthorizationRequired();
struct OAuthAuthRequiredError {
  std::string AuthorizationURL;
  std::string State;
  // "OAuth authorization required: <URL>", wrapping the sentinel, with this
  // record as its payload.
  Error ToError() const;
};

// ---- discovery and token requests ----

struct oauthProtectedResourceMetadata {
  std::string Resource;
  std::vector<std::string> AuthorizationServers;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Resource", Resource, R"(json:"resource")");
    f("AuthorizationServers", AuthorizationServers, R"(json:"authorization_servers")");
  }
};

struct oauthAuthServerMetadata {
  std::string AuthorizationEndpoint;
  std::string TokenEndpoint;
  std::vector<std::string> AuthMethodsSupported;
  std::vector<std::string> GrantTypesSupported;
  std::vector<std::string> ScopesSupported;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AuthorizationEndpoint", AuthorizationEndpoint, R"(json:"authorization_endpoint")");
    f("TokenEndpoint", TokenEndpoint, R"(json:"token_endpoint")");
    f("AuthMethodsSupported", AuthMethodsSupported, R"(json:"token_endpoint_auth_methods_supported")");
    f("GrantTypesSupported", GrantTypesSupported, R"(json:"grant_types_supported")");
    f("ScopesSupported", ScopesSupported, R"(json:"scopes_supported")");
  }
};

struct tokenResponse {
  std::string AccessToken;
  std::string RefreshToken;
  int64_t ExpiresIn = 0;
  std::string TokenType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessToken", AccessToken, R"(json:"access_token")");
    f("RefreshToken", RefreshToken, R"(json:"refresh_token")");
    f("ExpiresIn", ExpiresIn, R"(json:"expires_in")");
    f("TokenType", TokenType, R"(json:"token_type")");
  }
};

// A token as the engine keeps it; a zero ExpiresAt: no expiry stated.
struct oauthTokenEntry {
  std::string AccessToken;
  std::string RefreshToken;
  Time ExpiresAt;
};

// Client authentication at the token endpoint, as discovery found it.
enum oauthAuthMethod : int { kAuthMethodUnstated = 0, kAuthMethodPost = 1, kAuthMethodBasic = 2 };

// The reply bound of every metadata and token request (larger is an error).
inline constexpr size_t kOAuthMaxReplyBytes = size_t{1} << 20;

// The one client of these requests (10 seconds per request).
http_ex::HttpClient& oauthHTTPClient();

Result<std::vector<std::string>> protectedResourceMetadataURLs(std::string_view mcpURL);
std::string normalizeOAuthResourceURL(std::string_view raw);
bool oauthResourceMatches(std::string_view resource, std::string_view mcpURL);
Result<oauthAuthServerMetadata> discoverOAuthFullMetadata(const http_ex::CancelContext& ctx, const std::string& mcpURL);
struct discoveredTokenEndpoint {
  std::string tokenEndpoint;
  int method = kAuthMethodUnstated;
};
Result<discoveredTokenEndpoint> discoverOAuthMetadata(const http_ex::CancelContext& ctx, const std::string& mcpURL);
Result<oauthTokenEntry> exchangeAuthCode(const http_ex::CancelContext& ctx, const types::KVTOAuthPendingAuth& pending,
                                         const StaticMCPConfig& cfg, const std::string& code);
Result<oauthTokenEntry> refreshAccessToken(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                           const std::string& tokenEndpoint, const std::string& refreshToken);
// Adds the parameters a provider needs to return a refresh token.
void addProviderAuthParams(std::string_view authorizationEndpoint, std::map<std::string, std::vector<std::string>>& params);

// ---- the authorization-code flow ----

// "http://localhost:0/oauth/callback"
inline constexpr std::string_view kDefaultOAuthRedirectURI = "http://localhost:0/oauth/callback";
// A pending authorisation older than this is not found.
inline constexpr int64_t kPendingAuthLifetimeSeconds = 600;
// A token whose reply stated no expiry is kept in this process at most this long.
inline constexpr int64_t kUnexpiringTokenLocalSeconds = 3600;

Result<std::string> resolveAuthCodeToken(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                         const std::string& code, const std::string& state,
                                         const RefreshTokenPersister& persist);
Result<std::string> completePendingAuth(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                        const types::KVTOAuthPendingAuth& pending, const std::string& code,
                                        const RefreshTokenPersister& persist);

std::string oauthTokenCacheKey(const StaticMCPConfig& cfg);
std::optional<oauthTokenEntry> getCachedToken(const StaticMCPConfig& cfg);
void cacheToken(const StaticMCPConfig& cfg, const oauthTokenEntry& entry);
// Drops this process's copy of the configuration's token (the server refused it).
void forgetCachedToken(const StaticMCPConfig& cfg);
bool tokenExpired(const Time& expiresAt);

void storePendingAuth(const types::KVTOAuthPendingAuth& pending);
std::optional<types::KVTOAuthPendingAuth> consumePendingAuth(const std::string& state);
std::optional<types::KVTOAuthPendingAuth> consumeLocalPendingAuth(const std::string& state);
void startPendingAuthReaper();
void reapPendingAuth(const Time& now);

Result<std::string> generateCodeVerifier();
std::string codeChallenge(std::string_view verifier);
Result<std::string> generateState();

// Test seams: the clock of the flow and tables; empties both local tables.
void SetOAuthClockForTesting(std::function<Time()> now);
void ResetOAuthStateForTesting();
size_t localPendingAuthCountForTesting();
// Whether this process has started its reaper of local pending authorisations.
bool pendingAuthReaperStartedForTesting();

}  // namespace morvelin::kvt
