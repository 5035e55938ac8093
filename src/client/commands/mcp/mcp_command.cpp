/*
 * Runs the MCP server of the platform tools: it prepares the process, logs in, then serves on
 * standard input and output until the serving ends. PreRun and getMorvelinToken both load the
 * token file first and choose the access type after it, since that choice looks at the UID fields
 * the file fills. Run logs in once itself, then hands the same login to the token hook for later
 * calls.
 */
#include "client/commands/mcp/mcp_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/commands/common/families.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/mcp/catalogue.h"
#include "client/commands/mcp/kovantis.h"
#include "client/commands/mcp/mcp_kovantis.h"
#include "client/commands/mcp/login.h"
#include "client/commands/mcp/morvelin_client.h"
#include "client/commands/mcp/product.h"
#include "client/commands/mcp/token_store.h"
#include "client/commands/mcp/tools.h"
#include "client/registry.h"
#include "infra/http_ex/prepare.h"
#include "platform/mcp/server.h"

namespace morvelin::commands {

using namespace mcptools;

void mcpCommand::chooseAccessType() {
  auth.Debug = true;  // the login then returns its credentials as well
  // Either UID field is enough to select this type; with both empty the access type stays as the
  // flags set it.
  if (!auth.UIDToken.empty() || !auth.UIDTokenBC.empty()) auth.AccessType = "universal_identity";
}

Result<void> mcpCommand::PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) {
  // The environment is changed only once the HTTP engine's preparing
  // thread is done: a setenv that adds a name may move the environment's
  // table under a getenv running beside it (the crypto library's start-up).
  if (!curl) http_ex::FinishPreparingTransport();
  // The last argument, 1, replaces a value already in the environment. A relayed run (curl) skips
  // this, since the variable belongs to the whole process.
  if (!curl && ::setenv("MORVELIN_PRODUCT", kMcpProductCode, 1) != 0) {
    return Fail("failed to set environment variable: {}", std::strerror(errno));
  }
  noConsoleOnStandardInput();
  MORVELIN_TRY_VOID(applyMCPUIDToken(&auth, TokenFilePath));
  // A profile login needs none of the auth command's checks; it is resolved in getMorvelinToken.
  if (!auth.Profile.empty()) return {};
  chooseAccessType();
  return auth.PreRun(contextWithProduct(&ctx, kMcpProductCode), fctx, curl);
}

Result<std::string> mcpCommand::getMorvelinToken() {
  std::lock_guard lock(loginMu_);  // the record's fields change: one login at a time
  MORVELIN_TRY_VOID(applyMCPUIDToken(&auth, TokenFilePath));
  if (auth.Profile.empty()) chooseAccessType();
  // The hook runs during later tool calls, with no caller's context to build on.
  client::RunContext ctx = contextWithProduct(nullptr, kMcpProductCode);
  std::vector<sdk::ClientOption> opts = {sdk::WithCustomHeaders(productHTTPHeaders(kMcpProductCode))};
  MORVELIN_TRY(login, resolveMorvelinAuth(ctx, &auth, auth.Profile, opts));
  return login.token;
}

client::RunResult mcpCommand::Run(const client::RunContext& ctx, sdk::Client* client, bool curl) {
  if (auto v = validateGatewayUrl(&auth.GatewayURL); !v) return v.error();

  mcp::Server server("Morvelin MCP Server", "1.0.0",
                     mcp::ServerOptions{.toolsListChanged = true, .logging = true, .recovery = true});
  AddTools(server, PlatformToolHandlers());

  // Logging in before serving makes bad credentials end the command with their error, not surface
  // in a tool call.
  if (auto first = getMorvelinToken(); !first) return first.error();
  // The hook holds a bare pointer to this command, which must therefore outlive every call that
  // may use the hook.
  SetMorvelinTokenFunc([this] { return getMorvelinToken(); });

  auto shared = NewMorvelinClient({{"MORVELIN_ACCESS_TYPE", "token"}, {"MORVELIN_GW_API_URL", auth.GatewayURL}});
  if (!shared) return shared.error();

  return servingEnded(mcp::ServeStdio(server, [](mcp::Context c) { return AuthFromStore(std::move(c)); }));
}

void RegisterMcp(client::Registry& r) {
  r.Register("mcp", [] { return std::make_unique<mcpCommand>(); });
}

void RegisterMcpCommands(client::Registry& r) {
  RegisterMcp(r);
  RegisterKovantis(r);
  RegisterMcpKovantis(r);
}

}  // namespace morvelin::commands
