// Customer MCP servers: the static secret whose value says where a
// customer's own MCP server is and how to authenticate to it, its short label
// for the session log, and the bearer token a connection to it carries.
//
//   MORVELIN_TRY(cfg, ParseStaticMCPConfig(secretValue));   // client-input errors only
//   cfg->TenantScope = accountId + "|" + itemId;
//   cfg->SecretName = name;
//   MORVELIN_TRY(token, StaticMCPBearerToken(ctx, *cfg, code, state, persist));
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/http_ex/context.h"

namespace morvelin::kvt {

// How a customer MCP server is authenticated to: "none", "header",
// "oauth_authorization_code" or "oauth_client_credentials".
using StaticMCPAuthType = std::string;
inline constexpr std::string_view kStaticMCPAuthNone = "none";
inline constexpr std::string_view kStaticMCPAuthHeader = "header";
inline constexpr std::string_view kStaticMCPAuthOAuthCode = "oauth_authorization_code";
inline constexpr std::string_view kStaticMCPAuthOAuthClientCredentials = "oauth_client_credentials";

// Scopes read from a JSON list of strings or from one string split at runs of
// white space.
struct oauthScopes {
  std::vector<std::string> list;
  Result<void> UnmarshalJSON(std::string_view data);
  Result<std::string> MarshalJSON() const;
  bool IsZero() const { return list.empty(); }
  // The scopes joined by single blanks, as a "scope" parameter.
  std::string Joined() const;
};

struct StaticMCPConfig {
  std::string MCPURL;
  std::string MCPType;
  StaticMCPAuthType AuthType;
  std::string HeaderName;
  std::string HeaderValue;
  std::string OAuthClientID;
  std::string OAuthClientSecret;
  std::string OAuthTokenURL;
  oauthScopes OAuthScopes;
  std::string OAuthRedirectURI;
  std::string OAuthRefreshToken;
  // Set by the caller after parsing, never read from or written to JSON:
  // "<account id>|<item id>", which scopes tokens and pending authorisations,
  // and the secret's name.
  std::string TenantScope;
  std::string SecretName;

  void Reflect(reflect::DeferredFields auto& f) {
    f("MCPURL", MCPURL, R"(json:"mcp_url")");
    f("MCPType", MCPType, R"(json:"mcp_type,omitempty")");
    f("AuthType", AuthType, R"(json:"auth_type")");
    f("HeaderName", HeaderName, R"(json:"header_name,omitempty")");
    f("HeaderValue", HeaderValue, R"(json:"header_value,omitempty")");
    f("OAuthClientID", OAuthClientID, R"(json:"oauth_client_id,omitempty")");
    f("OAuthClientSecret", OAuthClientSecret, R"(json:"oauth_client_secret,omitempty")");
    f("OAuthTokenURL", OAuthTokenURL, R"(json:"oauth_token_url,omitempty")");
    f("OAuthScopes", OAuthScopes, R"(json:"oauth_scopes,omitzero")");
    f("OAuthRedirectURI", OAuthRedirectURI, R"(json:"oauth_redirect_uri,omitempty")");
    f("OAuthRefreshToken", OAuthRefreshToken, R"(json:"oauth_refresh_token,omitempty")");
    f("TenantScope", TenantScope, R"(json:"-")");
    f("SecretName", SecretName, R"(json:"-")");
  }
};

// The form the command line writes ("url", "type", "bearer_token" and the
// shared OAuth keys; the scopes as one blank-separated string).
struct StaticSecretAuthConfigFriendly {
  std::string URL;
  std::string Type;
  std::string BearerToken;
  std::string ClientID;
  std::string ClientSecret;
  std::string TokenURL;
  std::string Scopes;
  std::string RedirectURI;
  std::string RefreshToken;
  void Reflect(reflect::DeferredFields auto& f) {
    f("URL", URL, R"(json:"url")");
    f("Type", Type, R"(json:"type")");
    f("BearerToken", BearerToken, R"(json:"bearer_token,omitempty")");
    f("ClientID", ClientID, R"(json:"oauth_client_id,omitempty")");
    f("ClientSecret", ClientSecret, R"(json:"oauth_client_secret,omitempty")");
    f("TokenURL", TokenURL, R"(json:"oauth_token_url,omitempty")");
    f("Scopes", Scopes, R"(json:"oauth_scopes,omitempty")");
    f("RedirectURI", RedirectURI, R"(json:"oauth_redirect_uri,omitempty")");
    f("RefreshToken", RefreshToken, R"(json:"oauth_refresh_token,omitempty")");
  }
};

// Reads and checks a static secret's value. Every error is a client-input
// error ("target query client input: ...").
Result<std::unique_ptr<StaticMCPConfig>> ParseStaticMCPConfig(std::string_view value);

// A label of at most 32 characters (a-z, 0-9, "-") for the session log: the
// configured type, else the host's next-to-last label; "" when neither gives one.
std::string DeriveMCPType(const StaticMCPConfig* cfg);
std::string sanitizeMCPTypeLabel(std::string_view text);

// Called with a rotated refresh token so that the secret keeps it.
using RefreshTokenPersister = std::function<Result<void>(const http_ex::CancelContext&, const std::string&)>;

// The bearer token a connection to the customer's server carries ("" for
// none): the fixed header token without its "Bearer " word, the token of the
// authorization-code flow (its OAuthAuthRequiredError passes unchanged), or
// a fresh client-credentials token. A token is never sent to a URL that is
// not https, loopback addresses excepted.
Result<std::string> StaticMCPBearerToken(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                         const std::string& code, const std::string& state,
                                         const RefreshTokenPersister& persist);

// One client-credentials grant at tokenURL; `method` is the client
// authentication found by discovery (0: not stated, 1: form body, 2: Basic),
// 1 for an endpoint the secret names.
Result<std::string> clientCredentialsToken(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                           const std::string& tokenURL, int method);

// Credentials (tokens, client secrets, codes) go only to https URLs and to
// loopback hosts; any other URL is a client-input error naming it.
Result<void> checkCredentialURL(std::string_view url);

}  // namespace morvelin::kvt
