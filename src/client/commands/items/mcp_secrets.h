// MCP-server secrets: static secrets whose value says how to reach and
// authenticate to an MCP server (its URL and a bearer token, OAuth 2.0
// client credentials, or an OAuth 2.0 authorization code). The groups
// create-mcp-secret and update-mcp-secret have one member per kind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/agentic_rules.h"
#include "client/commands/items/create_secret.h"
#include "client/commands/items/update_secret_val.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"

namespace morvelin::client {
// A forward declaration is enough, as the register functions below take the registry by reference.
class Registry;
}

namespace morvelin::commands {

// Used as a template argument, so the kind of a command is fixed at compile time. A new kind also
// needs its words in infoOf, its branch in resolveAndValidate and its instantiations.
enum class mcpAuthKind { BearerToken, OAuthClientCredentials, OAuthAuthorizationCode };

struct URLField {
  std::string URL;
  void Reflect(reflect::DeferredFields auto& f) {
    f("URL", URL, R"(cli:"*url" usage:"URL of the service" json:"url")");
  }
};
struct BearerTokenField {
  // May still be empty after the flags are parsed. On the console the prompt then fills the copy
  // in AuthConfigFields, not this command's own block.
  std::string BearerToken;
  void Reflect(reflect::DeferredFields auto& f) {
    f("BearerToken", BearerToken, R"(cli:"bearer-token" usage:"Bearer token value" json:"bearer-token")");
  }
};
// Shared by both OAuth kinds. The client ID is required for both, the client secret only for
// client credentials; an empty token URL or scope list is accepted.
struct OAuthFields {
  std::string OAuthClientID;
  std::string OAuthClientSecret;
  std::string OAuthTokenURL;
  std::vector<std::string> OAuthScopes;
  void Reflect(reflect::Fields& f);
};
// Both values are optional, but the refresh token counts as a secret and raises the command-line
// warning.
struct OAuthAuthCodeFields {
  std::string OAuthRedirectURI;
  std::string OAuthRefreshToken;
  void Reflect(reflect::Fields& f);
};

// The collected input of one run.
struct AuthConfigFields {
  // PreRun fills this struct by position, so the order of the members matters: a new one put in
  // between shifts the values after it.
  URLField url;
  BearerTokenField bearer;
  OAuthFields oauth;
  OAuthAuthCodeFields authCode;
  // Not looked at by resolveAndValidate; it only travels from PreRun to the request that runMcp
  // builds.
  std::optional<types::AgenticRules> agenticRules;
  bool warn = false;  // a secret came on the command line

  // Structure checks, the console prompt for a missing secret (never in
  // relay context), then the secret checks.
  Result<void> resolveAndValidate(mcpAuthKind kind, bool curl);
};

// The stored value: flat JSON, "url" and "type" first.
Result<std::string> buildAuthConfigValue(mcpAuthKind kind, const AuthConfigFields& fields);

// The fields and steps shared by the six members.
template <mcpAuthKind Kind, bool Update>
struct mcpSecretCommand : client::RunnerCommand, client::PreRunner, client::Outputter, client::Profile, client::Cmd {
  // Every command holds all of these blocks, but Reflect offers flags only for those its kind and
  // action use. A bearer create, for instance, still has `oauth` and LastVersion, at their
  // defaults.
  std::string SecretName;
  URLField url;
  BearerTokenField bearer;
  OAuthFields oauth;
  OAuthAuthCodeFields authCode;
  std::string ProtectionKey;
  client::Tag tag;
  client::MaxVersions maxVersions;
  client::Description description;
  // Sent with an update as it stands, so 0 goes out when the flag was not given.
  int32_t LastVersion = 0;
  client::KeepVersion keepVersion;
  client::ItemAccessibility itemAccessibility;
  client::ObjectProtected objectProtected;
  AgenticRulesParams agenticRules;

  // Written by PreRun and read by runMcp and Output. Later changes to the flag blocks above do not
  // reach it.
  AuthConfigFields fields;
  bool cliContext = true;
  // Holds the secret's name once the platform has accepted the request; while it is empty, Output
  // reports that the command was not executed.
  std::optional<std::string> outName;

  void Reflect(reflect::Fields& f);
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  // The common body of the six commands; the Run that the macro below defines does nothing but
  // call it.
  client::RunResult runMcp(const client::RunContext& ctx, sdk::Client* client, bool curl);
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Gives each command a type of its own, which client::Command takes as its parameter, and leaves
// the work to the shared template. Name() is the word inside the group, while Endpoint() is the
// full name: Update true with "bearer-token" gives "update-mcp-secret-bearer-token". That string
// has to match the single name used at registration.
#define MORVELIN_MCP_COMMAND(Type, Kind, Update, Word, Description)                          \
  struct Type : client::Command<Type>, mcpSecretCommand<Kind, Update> {                      \
    void Reflect(reflect::DeferredFields auto& f) { mcpSecretCommand<Kind, Update>::Reflect(f); }          \
    std::string Name() const override { return Word; }                                       \
    std::string Endpoint() const { return (Update ? "update-mcp-secret-" : "create-mcp-secret-") + std::string(Word); } \
    std::string Desc() const override { return Description; }                                \
    client::RunResult Run(const client::RunContext& ctx, sdk::Client* c, bool curl) override { \
      return runMcp(ctx, c, curl);                                                            \
    }                                                                                         \
  };

// The word is the same in the create and update lines of one kind, and it is also the word infoOf
// puts into error messages; change them together.
MORVELIN_MCP_COMMAND(createMcpSecretBearerToken, mcpAuthKind::BearerToken, false, "bearer-token",
                     "Create an MCP secret using Bearer Token authentication")
MORVELIN_MCP_COMMAND(createMcpSecretOAuthClientCreds, mcpAuthKind::OAuthClientCredentials, false,
                     "oauth-client-credentials",
                     "Create an MCP secret using OAuth 2.0 Client Credentials authentication")
MORVELIN_MCP_COMMAND(createMcpSecretOAuthAuthCode, mcpAuthKind::OAuthAuthorizationCode, false,
                     "oauth-authorization-code",
                     "Create an MCP secret using OAuth 2.0 Authorization Code authentication")
MORVELIN_MCP_COMMAND(updateMcpSecretBearerToken, mcpAuthKind::BearerToken, true, "bearer-token",
                     "Update an MCP secret's Bearer Token authentication")
MORVELIN_MCP_COMMAND(updateMcpSecretOAuthClientCreds, mcpAuthKind::OAuthClientCredentials, true,
                     "oauth-client-credentials", "Update an MCP secret's OAuth 2.0 Client Credentials authentication")
MORVELIN_MCP_COMMAND(updateMcpSecretOAuthAuthCode, mcpAuthKind::OAuthAuthorizationCode, true,
                     "oauth-authorization-code",
                     "Update an MCP secret's OAuth 2.0 Authorization Code authentication")
#undef MORVELIN_MCP_COMMAND

// The two groups: help only; their own run does nothing.
struct createMcpSecretGroupCmd : client::Command<createMcpSecretGroupCmd>, client::RunnerCommand {
  cli::Helper helper;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "create-mcp-secret"; }
  std::string Desc() const override { return "Create an MCP secret with an authentication configuration"; }
  std::string Text() const override { return ""; }
  // Succeeds with an empty result and ignores the client, so nothing is sent to the platform.
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
struct updateMcpSecretGroupCmd : client::Command<updateMcpSecretGroupCmd>, client::RunnerCommand {
  cli::Helper helper;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "update-mcp-secret"; }
  std::string Desc() const override { return "Update an MCP secret's authentication configuration"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

// Each call adds one group together with its three members, so either group can be registered
// without the other.
void registerCreateMcpSecretCommands(client::Registry& r);
void registerUpdateMcpSecretCommands(client::Registry& r);

}  // namespace morvelin::commands
