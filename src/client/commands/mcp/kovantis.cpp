#include "client/commands/mcp/kovantis.h"

#include "cli/context.h"
#include "client/commands/common/gateway_rest.h"
#include "client/registry.h"
#include "core/json.h"
#include "core/received_text.h"
#include "gateway/kvt/records.h"

#include <fmt/format.h>

namespace morvelin::commands {
namespace {

// A 401 body that asks for a browser sign-in: a JSON object carrying
// "authorization_url" or "state". Any other 401 (a refused or expired
// credential) is an ordinary failure.
bool AsksForSignIn(const std::string& body) {
  auto v = json::ParseAny(body);
  const AnyMap* m = v ? v->As<AnyMap>() : nullptr;
  return m != nullptr && (m->contains("authorization_url") || m->contains("state"));
}

struct ListSubToolsBody {
  std::string SecretName, AgentId, McpId;
  void Reflect(reflect::Fields& f) {
    f("SecretName", SecretName, R"(json:"secret_name")");
    f("AgentId", AgentId, R"(json:"agent_id")");
    f("McpId", McpId, R"(json:"mcp_id")");
  }
};

// One engine call: the reply bytes of a 200, the sign-in error of a 401
// that asks for one when `signIn`, else the failure wrapped in `failure`.
Result<std::string> EngineCall(const std::string& gatewayUrl, sdk::Client* client, const std::string& path,
                               const std::string& action, ReqBody body, bool signIn, const std::string& failure) {
  auto headers = createAuthHeader(client);
  if (!headers) return Fail(Wrapf(headers.error(), "failed to create auth header: {}"));
  GatewayReply reply = doMorvelinReqTargetQuery("POST", gatewayUrl, path, action, nullptr, body, &*headers,
                                                signIn ? std::vector<int>{200, 401} : std::vector<int>{200});
  if (reply.Err) return Fail(Error(failure + reply.Err->Message(), *reply.Err));
  if (reply.StatusCode == 401) {
    if (AsksForSignIn(reply.Body)) return Fail(OAuthAuthorizationRequired(reply.Body));
    return Fail(Error(failure +
                      fmt::format("Failed to {}. Status {}: {}", action, reply.StatusCode, CutServerText(reply.Body))));
  }
  return std::move(reply.Body);
}

}  // namespace

morvelin::Error OAuthAuthorizationRequired(std::string body) {
  OAuthAuthorizationRequiredErr e{std::move(body)};
  std::string text = e.Error();
  return morvelin::Error::WithPayload(std::move(text), std::move(e));
}

Result<std::string> PostTargetQueryWithAuthCode(const std::string& gatewayUrl, sdk::Client* client,
                                                const std::string& secretName, const std::string& payload,
                                                const std::string& agentId, const std::string& mcpId,
                                                const std::string& authCode, const std::string& state,
                                                const std::string& originalUser, const std::string& originalPrompt) {
  kvt::TargetQueryRequest body{secretName, payload, mcpId, agentId, authCode, state, originalUser, originalPrompt};
  return EngineCall(gatewayUrl, client, "/config/target_query", "target query", ReqBody::Of(body), true,
                    "target query failed: ");
}

Result<std::string> PostListKVTSecrets(const std::string& gatewayUrl, sdk::Client* client) {
  return EngineCall(gatewayUrl, client, "/config/list_kvt_secrets", "list kvt secrets", ReqBody{}, false,
                    "list kvt secrets failed: ");
}

Result<std::string> PostListSubTools(const std::string& gatewayUrl, sdk::Client* client,
                                     const std::string& secretName, const std::string& agentId,
                                     const std::string& mcpId) {
  ListSubToolsBody body{secretName, agentId, mcpId};
  return EngineCall(gatewayUrl, client, "/config/list_sub_tools", "list sub-tools", ReqBody::Of(body), true,
                    "list sub-tools failed: ");
}

Result<void> kovantisCommand::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (SecretName.empty()) return Fail("name is required");
  if (Payload.empty()) return Fail("payload is required");
  if (AgentID.empty()) return Fail("agent-id is required");
  std::string url = GatewayURL.GatewayUrl;
  MORVELIN_TRY_VOID(validateGatewayUrl(&url));
  return {};
}

client::RunResult kovantisCommand::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (auto v = validateGatewayUrl(&GatewayURL.GatewayUrl); !v) return v.error();
  auto reply = PostTargetQueryWithAuthCode(GatewayURL.GatewayUrl, client, SecretName, Payload, AgentID, "", "", "",
                                           OriginalUser, OriginalPrompt);
  if (!reply) return reply.error();
  if (auto decoded = json::ParseAny(*reply)) return client::RunResult(*decoded);
  textReply_ = *reply;
  return client::RunResult(Any::Of(*reply));
}

Result<void> kovantisCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (!textReply_) return Fail("the reply is JSON");  // the runner prints it
  fctx.String(*textReply_ + "\n");
  return {};
}

void RegisterKovantis(client::Registry& r) {
  r.Register("kovantis", [] { return std::make_unique<kovantisCommand>(); });
}

}  // namespace morvelin::commands
