// mcp-kovantis: an MCP server on standard input and output that offers the
// engine's tools ("query-db", "service-execute", "list-sub-tools" and,
// without a fixed secret, "list-secrets") and serves each call by one
// authenticated request to the gateway's engine, brokering the browser
// sign-in a service behind the gateway may ask for.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "client/cmd.h"
#include "client/commands/common/auth_command.h"
#include "client/interfaces.h"
#include "core/any.h"
#include "core/error.h"
#include "platform/mcp/server.h"
#include "sdk/client.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

// The id of this process's MCP server, sent as "mcp_id": a random UUID made
// at first use.
const std::string& mcpInstanceID();

// The text that tells the agent how to complete a browser sign-in.
std::string oauthRequiredMessage(const std::string& authorizationUrl, const std::string& state,
                                 const std::string& toolName);
// The "auth-code" and "state" arguments of a call: both or neither.
Result<std::pair<std::string, std::string>> extractOAuthCallbackArgs(const AnyMap& arguments);

// The client of one tool call (a login, or the client the runner gave).
using McpAuthFunc = std::function<Result<std::shared_ptr<sdk::Client>>()>;
// Registers the engine's tools on the server, each served by one request to
// the gateway at `gatewayUrl`; with a fixed secret the tools take no
// "secret-name" and "list-secrets" is left out. A fault inside a handler
// answers its call with an error result.
void addTools(mcp::Server& server, const McpAuthFunc& auth, const std::string& gatewayUrl,
              const std::string& fixedSecretName);

struct mcpKovantisCommand : client::Command<mcpKovantisCommand>,
                            client::RunnerCommand,
                            client::PreRunner,
                            client::Outputter,
                            client::ClientConfiger,
                            client::Hidden,
                            client::BlockOnPublicGatewayInterface {
  Auth auth;
  std::string SecretName;
  std::string TokenFilePath;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Auth", auth);
    f("SecretName", SecretName, R"(cli:"secret-name" usage:"Secret name for database target query tool" json:"secret-name")");
    f("TokenFilePath", TokenFilePath,
      R"(cli:"i,token-file-path" usage:"Path to file containing the rotated UID token. UID priority: token-file-path > --uid-token > --profile" json:"-")");
  }

  std::string Name() const override { return "mcp-kovantis"; }
  std::string Desc() const override { return "MCP kovantis server"; }
  std::string Text() const override { return ""; }
  void Hide() override {}
  void BlockOnPublicGatewayImpl() override {}
  void ClientConfig(std::vector<sdk::ClientOption> opts) override { auth.ClientConfig(std::move(opts)); }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context&) override { return {}; }

  // A login (the token file read again); one at a time, so that the
  // record's fields and the login that reads them never interleave.
  Result<std::shared_ptr<sdk::AdminClient>> getMorvelinToken();

 private:
  std::mutex loginMu_;
};

void RegisterMcpKovantis(client::Registry& r);

}  // namespace morvelin::commands
