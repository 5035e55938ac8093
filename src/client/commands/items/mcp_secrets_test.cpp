/*
 * Checks the MCP secret commands at three stages: their names resolve in the registry, their auth
 * fields become the stored JSON, and the gateway's parser reads that JSON back. One
 * AuthConfigFields object is filled with the values of every auth kind and reused for each case,
 * so a key leaking from one kind into another shows up as a mismatch. The validation test runs
 * with the relayed flag set and changes that object step by step, so its calls depend on their
 * order.
 */
#include "client/commands/items/mcp_secrets.h"

#include <gtest/gtest.h>

#include "client/registry.h"
#include "core/reflect.h"
#include "gateway/kvt/static_mcp.h"

namespace morvelin::commands {
namespace {

TEST(McpSecrets, FlatAliasesLookUpNewMembers) {
  struct Case {
    std::string alias, type;
  } cases[] = {
      {"create-mcp-secret-bearer-token", "createMcpSecretBearerToken"},
      {"create-mcp-secret-oauth-client-credentials", "createMcpSecretOAuthClientCreds"},
      {"create-mcp-secret-oauth-authorization-code", "createMcpSecretOAuthAuthCode"},
      {"update-mcp-secret-bearer-token", "updateMcpSecretBearerToken"},
      {"update-mcp-secret-oauth-client-credentials", "updateMcpSecretOAuthClientCreds"},
      {"update-mcp-secret-oauth-authorization-code", "updateMcpSecretOAuthAuthCode"},
  };
  const auto& reg = client::GlobalRegistry();
  for (const auto& c : cases) {
    auto a = reg.Get(c.alias);
    // Both results are held at once: if the first were released, the second could land on the same
    // address and look like a shared object.
    auto b = reg.Get(c.alias);
    ASSERT_NE(a, nullptr) << c.alias;
    // typeid on the dereferenced pointer gives the concrete command type, which is what tells
    // apart aliases served by the wrong factory.
    EXPECT_EQ(reflect::ShortTypeName(typeid(*a)), c.type);
    EXPECT_NE(a.get(), b.get());  // a new object each time
  }
}

TEST(McpSecrets, ValueKeepsOnlyTheKindsKeysInOrder) {
  AuthConfigFields f;
  f.url.URL = "https://m";
  f.bearer.BearerToken = "tok";
  // The two scopes are joined with a space in the JSON, so {"a", "b"} is expected as "a b".
  f.oauth = {"id", "sec", "https://t", {"a", "b"}};
  f.authCode = {"https://cb", "rt"};
  struct Case {
    mcpAuthKind kind;
    std::string json;
  } cases[] = {
      {mcpAuthKind::BearerToken, R"({"url":"https://m","type":"bearer_token","bearer_token":"tok"})"},
      {mcpAuthKind::OAuthClientCredentials,
       R"({"url":"https://m","type":"oauth_client_credentials","oauth_client_id":"id","oauth_client_secret":"sec","oauth_token_url":"https://t","oauth_scopes":"a b"})"},
      {mcpAuthKind::OAuthAuthorizationCode,
       R"({"url":"https://m","type":"oauth_authorization_code","oauth_client_id":"id","oauth_client_secret":"sec","oauth_token_url":"https://t","oauth_scopes":"a b","oauth_redirect_uri":"https://cb","oauth_refresh_token":"rt"})"},
  };
  // The whole string is compared, so the order of the keys counts as well as their presence.
  for (const auto& c : cases) EXPECT_EQ(buildAuthConfigValue(c.kind, f).value(), c.json);
}

TEST(McpSecrets, RelayedRunsNeverPromptAndNeverWarn) {
  AuthConfigFields f;
  f.url.URL = "u";
  auto r = f.resolveAndValidate(mcpAuthKind::BearerToken, /*curl=*/true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "bearer-token is required for auth type \"bearer-token\"");
  // With the client id present the check gets as far as the secret, and the error names that one
  // instead.
  f.oauth.OAuthClientID = "id";
  r = f.resolveAndValidate(mcpAuthKind::OAuthClientCredentials, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "oauth-client-secret is required for auth type \"oauth-client-credentials\"");
  f.bearer.BearerToken = "t";
  EXPECT_TRUE(f.resolveAndValidate(mcpAuthKind::BearerToken, true));
  EXPECT_FALSE(f.warn);
}

// What the commands store is what the gateway reads back.
TEST(McpSecrets, GatewayReadsTheStoredValue) {
  AuthConfigFields f;
  f.url.URL = "https://mcp.example/mcp";
  // The padding must be gone by the time the gateway has parsed the value: " tok " ends as the
  // header value "Bearer tok".
  f.bearer.BearerToken = " tok ";
  f.oauth = {"id", "sec", "https://auth.example/token", {"read", "write"}};
  f.authCode = {"https://cb.example/cb", "rt"};
  struct Case {
    mcpAuthKind kind;
    std::string authType, headerValue, tokenURL, redirect, refresh;
  } cases[] = {
      {mcpAuthKind::BearerToken, "header", "Bearer tok", "", "", ""},
      {mcpAuthKind::OAuthClientCredentials, "oauth_client_credentials", "", "https://auth.example/token", "", ""},
      {mcpAuthKind::OAuthAuthorizationCode, "oauth_authorization_code", "", "https://auth.example/token",
       "https://cb.example/cb", "rt"},
  };
  for (const auto& c : cases) {
    auto value = buildAuthConfigValue(c.kind, f);
    ASSERT_TRUE(value) << value.error().Message();
    auto cfg = kvt::ParseStaticMCPConfig(*value);
    ASSERT_TRUE(cfg) << *value << ": " << cfg.error().Message();
    EXPECT_EQ((*cfg)->MCPURL, "https://mcp.example/mcp");
    EXPECT_EQ((*cfg)->AuthType, c.authType);
    EXPECT_EQ((*cfg)->HeaderValue, c.headerValue);
    EXPECT_EQ((*cfg)->OAuthTokenURL, c.tokenURL);
    EXPECT_EQ((*cfg)->OAuthRedirectURI, c.redirect);
    EXPECT_EQ((*cfg)->OAuthRefreshToken, c.refresh);
    // A bearer secret comes back as plain header authentication, and the scopes set in f must not
    // appear.
    if (c.kind == mcpAuthKind::BearerToken) {
      EXPECT_EQ((*cfg)->HeaderName, "Authorization");
      EXPECT_TRUE((*cfg)->OAuthScopes.list.empty());
    } else {
      EXPECT_EQ((*cfg)->OAuthClientID, "id");
      EXPECT_EQ((*cfg)->OAuthClientSecret, "sec");
      EXPECT_EQ((*cfg)->OAuthScopes.list, (std::vector<std::string>{"read", "write"}));
    }
  }
}

}  // namespace
}  // namespace morvelin::commands
