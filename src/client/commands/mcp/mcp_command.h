// mcp: an MCP server on standard input and output for an AI assistant that
// starts the program as its child. It logs in once before serving (with any
// login of the auth command), keeps the token in the token store and logs
// in again through the token hook when a tool call finds no valid token.
// Standard output carries the protocol alone.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/auth_command.h"
#include "client/interfaces.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct mcpCommand : client::Command<mcpCommand>,
                    client::RunnerCommand,
                    client::PreRunner,
                    client::Outputter,
                    client::ClientConfiger,
                    client::Hidden,
                    client::BlockOnPublicGatewayInterface {
  Auth auth;
  std::string TokenFilePath;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Auth", auth);
    f("TokenFilePath", TokenFilePath,
      R"(cli:"i,token-file-path" usage:"Path to file containing the rotated UID token. UID priority: token-file-path > --uid-token > --profile" json:"-")");
  }

  std::string Name() const override { return "mcp"; }
  std::string Desc() const override { return "MCP server"; }
  std::string Text() const override { return ""; }
  void Hide() override {}
  void BlockOnPublicGatewayImpl() override {}
  void ClientConfig(std::vector<sdk::ClientOption> opts) override { auth.ClientConfig(std::move(opts)); }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override { return {}; }

  // The token hook: a login that reads the token file again.
  Result<std::string> getMorvelinToken();

 private:
  void chooseAccessType();
  std::mutex loginMu_;
};

void RegisterMcp(client::Registry& r);

}  // namespace morvelin::commands
