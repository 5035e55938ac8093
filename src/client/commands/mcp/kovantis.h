// kovantis: one target query or service action put to a gateway's engine
// (the reply printed as JSON, or as text when it is not JSON), and the three
// gateway calls that both engine commands use.
#pragma once

#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/profile.h"
#include "client/interfaces.h"
#include "core/error.h"
#include "sdk/client.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

// A 401 reply of a target query or sub-tool listing that is the engine's
// request for a browser sign-in: its body is a JSON object carrying
// "authorization_url" or "state".
struct OAuthAuthorizationRequiredErr {
  std::string Body;
  std::string Error() const { return "OAuth authorization required: " + Body; }
};
// The error of such a reply (its payload an OAuthAuthorizationRequiredErr).
morvelin::Error OAuthAuthorizationRequired(std::string body);

// The reply bytes of POST <gateway>/config/target_query.
Result<std::string> PostTargetQueryWithAuthCode(const std::string& gatewayUrl, sdk::Client* client,
                                                const std::string& secretName, const std::string& payload,
                                                const std::string& agentId, const std::string& mcpId,
                                                const std::string& authCode, const std::string& state,
                                                const std::string& originalUser, const std::string& originalPrompt);
// The reply bytes of POST <gateway>/config/list_kvt_secrets.
Result<std::string> PostListKVTSecrets(const std::string& gatewayUrl, sdk::Client* client);
// The reply bytes of POST <gateway>/config/list_sub_tools.
Result<std::string> PostListSubTools(const std::string& gatewayUrl, sdk::Client* client,
                                     const std::string& secretName, const std::string& agentId,
                                     const std::string& mcpId);

struct kovantisCommand : client::Command<kovantisCommand>,
                         client::RunnerCommand,
                         client::PreRunner,
                         client::Outputter,
                         client::Hidden,
                         client::BlockOnPublicGatewayInterface,
                         client::Profile,
                         client::Cmd {
  std::string SecretName, Payload, AgentID, OriginalUser, OriginalPrompt;
  client::GatewayURL GatewayURL;

  void Reflect(reflect::DeferredFields auto& f) {
    f("SecretName", SecretName,
      R"x(cli:"*n,name" nonBlank:"true" blankSays:"name is required" prefixed:"true" usage:"Full path of the Morvelin secret (dynamic or rotated)" json:"name")x");
    f("Payload", Payload, R"x(cli:"payload" usage:"Query or action to run (e.g. SQL or aws s3 ls)" json:"payload")x");
    f("AgentID", AgentID, R"x(cli:"*agent-id" usage:"Agent identifier for auditing" json:"agent-id")x");
    f("OriginalUser", OriginalUser,
      R"x(cli:"original-user" usage:"Human end-user identity behind the agent" json:"original-user")x");
    f("OriginalPrompt", OriginalPrompt,
      R"x(cli:"original-prompt" usage:"Original natural-language prompt from the user" json:"original-prompt")x");
    f.Embed("GatewayURL", GatewayURL);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "kovantis"; }
  std::string Desc() const override { return "Execute a target query or service action via the gateway (kovantis)"; }
  std::string Text() const override { return ""; }
  void Hide() override {}
  void BlockOnPublicGatewayImpl() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  // A reply that is not JSON is printed as it came; a JSON reply as every
  // result is.
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

 private:
  std::optional<std::string> textReply_;
};

void RegisterKovantis(client::Registry& r);

}  // namespace morvelin::commands
