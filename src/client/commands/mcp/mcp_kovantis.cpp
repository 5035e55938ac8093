/*
 * Serves the engine's tools over MCP, turning each tool call into a gateway request made with an
 * authenticated client. Run builds the function that yields that client, either a login per call
 * or the client it was given, and addTools copies it into the handlers. A handler checks its
 * arguments, obtains the client, posts, and turns failures into error results the agent can read.
 * When the engine asks for a browser sign-in, the answer carries a URL and a state, and the agent
 * may bring them back as "auth-code" and "state" in a later call.
 */
#include "client/commands/mcp/mcp_kovantis.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/state.h"
#include "client/commands/mcp/kovantis.h"
#include "client/commands/mcp/login.h"
#include "client/commands/mcp/product.h"
#include "client/commands/mcp/token_store.h"
#include "client/commands/mcp/tool_common.h"
#include "client/config/startup_tls.h"
#include "client/registry.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "gateway/kvt/kvt_mcp_tools.h"
#include "gateway/kvt/records.h"
#include "infra/http_ex/prepare.h"
#include "infra/types/kovantis.h"

namespace morvelin::commands {

using namespace mcptools;

namespace {

// Used for the process's environment, the login's context and the HTTP headers alike, so that all
// three name the same product.
constexpr const char* kKvtProductCode = "kvt";


// The answer to a call that the engine refused with a sign-in request.
template <class Reply>
mcp::CallToolResult SignInAnswer(const Error& err, const std::string& toolName) {
  // Other errors, and a body that does not decode as Reply, fall back to the error's own message.
  const auto* oauth = err.As<OAuthAuthorizationRequiredErr>();
  if (oauth == nullptr) return mcp::ErrorResult(err.Message());
  Reply reply;
  if (!json::Unmarshal(oauth->Body, reply)) return mcp::ErrorResult(err.Message());
  if (reply.AuthorizationURL.empty() || reply.State.empty()) {
    return mcp::ErrorResult(
        "OAuth authorization is required but the server did not return both an authorization URL and a state "
        "parameter; cannot complete the OAuth flow");
  }
  // This is a text result and not an error result: the agent is expected to act on it and call
  // again.
  return mcp::TextResult(oauthRequiredMessage(reply.AuthorizationURL, reply.State, toolName));
}

// A fault inside a handler answers with an error result, and the server
// goes on serving.
mcp::ToolHandler Recovered(const std::string& tool, mcp::ToolHandler h) {
  // The name and handler are captured by value because the returned handler outlives this call. A
  // failed Result also becomes an error result here, so the agent sees its message as the tool's
  // answer. A std::runtime_error("x") thrown in "query-db" gives "panic recovered in query-db tool
  // handler: x".
  return [tool, h](const mcp::Context& ctx, const mcp::CallToolRequest& call) -> Result<mcp::CallToolResult> {
    try {
      auto r = h(ctx, call);
      if (!r) return mcp::ErrorResult(r.error().Message());
      return r;
    } catch (const std::exception& e) {
      return mcp::ErrorResult(fmt::format("panic recovered in {} tool handler: {}", tool, e.what()));
    } catch (...) {
      return mcp::ErrorResult(fmt::format("panic recovered in {} tool handler: unknown fault", tool));
    }
  };
}

// A fixed secret wins without a look at the arguments, so a "secret-name" sent anyway has no
// effect.
Result<std::string> SecretArg(const std::string& fixed, const Any& args) {
  if (!fixed.empty()) return fixed;
  return RequiredString(args, "secret-name");
}

}  // namespace

void addTools(mcp::Server& server, const McpAuthFunc& auth, const std::string& gatewayUrl, const std::string& fixed) {
  // One handler serves both "query-db" and "service-execute", which differ here in their tool
  // definitions and fault texts. All arguments are checked before auth() is called, so a malformed
  // call costs no login. The captures are copies, since the server keeps the handler after
  // addTools returns.
  auto execute = [auth, gatewayUrl, fixed](const mcp::Context&,
                                           const mcp::CallToolRequest& call) -> Result<mcp::CallToolResult> {
    const Any& a = call.arguments;
    auto secret = SecretArg(fixed, a);
    if (!secret) return mcp::ErrorResult(secret.error().Message());
    auto payload = RequiredString(a, "payload");
    if (!payload) return mcp::ErrorResult(payload.error().Message());
    auto agent = RequiredString(a, "agent-id");
    if (!agent) return mcp::ErrorResult(agent.error().Message());
    const AnyMap none;
    const AnyMap* args = a.As<AnyMap>();
    // Arguments that are not an object are read as an empty map, which means no callback. Two
    // empty strings in the pair tell the request below the same.
    auto oauth = extractOAuthCallbackArgs(args != nullptr ? *args : none);
    if (!oauth) return mcp::ErrorResult(oauth.error().Message());
    const std::string user = String(a, "original-user"), prompt = String(a, "original-prompt");
    auto client = auth();
    if (!client) return mcp::ErrorResult(fmt::format("failed to refresh auth: {}", client.error().Message()));
    // The local shared pointer keeps the client alive for the length of the request, which takes a
    // bare pointer.
    auto reply = PostTargetQueryWithAuthCode(gatewayUrl, client->get(), *secret, *payload, *agent, mcpInstanceID(),
                                             oauth->first, oauth->second, user, prompt);
    if (!reply) return SignInAnswer<kvt::TargetQueryResponse>(reply.error(), "this tool");
    return mcp::TextResult(*reply);
  };
  server.AddTool(kvt::NewQueryDBTool(fixed), Recovered("query-db", execute));
  server.AddTool(kvt::NewServiceExecuteTool(fixed), Recovered("service-execute", execute));

  server.AddTool(
      kvt::NewListSubToolsTool(fixed),
      Recovered("list-sub-tools",
                [auth, gatewayUrl, fixed](const mcp::Context&,
                                          const mcp::CallToolRequest& call) -> Result<mcp::CallToolResult> {
                  auto secret = SecretArg(fixed, call.arguments);
                  if (!secret) return mcp::ErrorResult(secret.error().Message());
                  auto agent = RequiredString(call.arguments, "agent-id");
                  if (!agent) return mcp::ErrorResult(agent.error().Message());
                  auto client = auth();
                  if (!client) {
                    return mcp::ErrorResult(fmt::format("failed to refresh auth: {}", client.error().Message()));
                  }
                  auto reply = PostListSubTools(gatewayUrl, client->get(), *secret, *agent, mcpInstanceID());
                  // This handler reads no "auth-code" or "state", so the sign-in text sends the
                  // agent to "service-execute", which does.
                  if (!reply) return SignInAnswer<kvt::ListSubToolsResponse>(reply.error(), "service-execute");
                  return mcp::TextResult(*reply);
                }));

  // With a fixed secret there is nothing to choose, so the listing tool is not offered.
  if (!fixed.empty()) return;
  server.AddTool(
      kvt::NewListSecretsTool(),
      Recovered("list-secrets", [auth, gatewayUrl](const mcp::Context&,
                                                   const mcp::CallToolRequest&) -> Result<mcp::CallToolResult> {
        auto client = auth();
        if (!client) return mcp::ErrorResult(fmt::format("failed to refresh auth: {}", client.error().Message()));
        // Captures by reference, which holds because it is called within this handler and never
        // stored.
        auto fromGateway = [&]() -> mcp::CallToolResult {
          auto reply = PostListKVTSecrets(gatewayUrl, client->get());
          if (!reply) return mcp::ErrorResult(fmt::format("failed to list secrets: {}", reply.error().Message()));
          return mcp::TextResult(*reply);
        };
        // The gateway variable set in the environment sends the listing to the gateway at once,
        // without trying the client's own ListItems.
        if (!config::GetMorvelinGatewayUrlEnv().empty()) return fromGateway();
        types::ListItemsInput in;
        in.ItemTypes = {types::ItemType("DYNAMIC_SECRET"), types::ItemType("ROTATED_SECRET"),
                        types::ItemType("STATIC_SECRET"), types::ItemType("SSH_CERT_ISSUER")};
        in.KvtOnly = true;
        // Every page: an agent told of the first page only would take the
        // secrets past it for missing.
        in.WithPagination = true;
        auto items = (*client)->ListItems(in);
        if (!items) {
          // A failed listing gets a second try through the gateway when its address is known; the
          // answer, or the error, is then the gateway's and the first error is dropped.
          if (!gatewayUrl.empty()) return fromGateway();
          return mcp::ErrorResult(fmt::format("failed to list secrets: {}", items.error().Message()));
        }
        // The item types asked for above are broad, so the list is narrowed again here to the
        // producer types that the engine supports.
        auto summaries = types::ListKVTSecrets(items->Items, types::IsKVTSupportedProducerType);
        // None to use is still a list: "[]", not the encoding of a list never made.
        if (summaries.empty()) return mcp::TextResult("[]");
        auto text = json::Marshal(summaries);
        if (!text) return mcp::ErrorResult(fmt::format("failed to marshal items: {}", text.error().Message()));
        return mcp::TextResult(*text);
      }));
}

const std::string& mcpInstanceID() {
  // A static local is initialised once even when several calls arrive together, and the returned
  // reference stays valid for the life of the process.
  static const std::string id = NewUUIDv4();
  return id;
}

std::string oauthRequiredMessage(const std::string& authorizationUrl, const std::string& state,
                                 const std::string& toolName) {
  // The arguments fill the placeholders in order: the two page texts, the tool to call with the
  // code, the URL and the state. The tool name goes into the last instruction alone; the two
  // before it say "this tool", the one the agent has just called.
  return fmt::format(
      "This secret requires OAuth authorization. Open the following URL in your browser to authorize. When the "
      "browser shows '{}', call this tool again with the same arguments. When the browser shows '{}', call this "
      "tool again without auth-code and state to start a new sign-in. If the browser shows any other page, copy the "
      "code and state values from its address bar, then call {} with the auth-code and state parameters.\n\n"
      "Authorization URL: {}\nState: {}",
      "Authorization complete", "Authorization failed", toolName, authorizationUrl, state);
}

// Gives an empty pair when neither argument is present, and otherwise demands two non-empty
// strings. Presence is judged by key, so a null "auth-code" counts as given and fails on its type
// with "got <nil>". For {"auth-code":"c"} hasCode is true and hasState false, and the error names
// "state" as missing.
Result<std::pair<std::string, std::string>> extractOAuthCallbackArgs(const AnyMap& arguments) {
  auto code = arguments.find("auth-code");
  auto state = arguments.find("state");
  const bool hasCode = code != arguments.end(), hasState = state != arguments.end();
  if (!hasCode && !hasState) return std::pair<std::string, std::string>{};
  if (hasCode != hasState) {
    return Fail("OAuth callback parameters must be provided together: {} is missing",
                hasCode ? "\"state\"" : "\"auth-code\"");
  }
  // Both iterators may be dereferenced from here on: the two checks above leave only the case
  // where both keys exist.
  const std::string* c = code->second.As<std::string>();
  if (c == nullptr) {
    return Fail("OAuth callback parameter \"auth-code\" must be a string, got {}", gofmt::TypeName(code->second));
  }
  const std::string* s = state->second.As<std::string>();
  if (s == nullptr) {
    return Fail("OAuth callback parameter \"state\" must be a string, got {}", gofmt::TypeName(state->second));
  }
  // Empty strings are refused because an empty pair already means that no callback was given.
  if (c->empty() || s->empty()) {
    return Fail("OAuth callback parameters \"auth-code\" and \"state\" must both be non-empty");
  }
  return std::pair<std::string, std::string>{*c, *s};
}

// Prepares the process, then checks the login flags. The product is set first, so a local run that
// fails on its token file has already changed it, while a relayed run (curl) leaves the
// environment as it was. A profile returns early, since getMorvelinToken resolves it.
Result<void> mcpKovantisCommand::PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) {
  // The environment is changed only once the HTTP engine's preparing
  // thread is done: a setenv that adds a name may move the environment's
  // table under a getenv running beside it (the crypto library's start-up).
  if (!curl) http_ex::FinishPreparingTransport();
  if (!curl && ::setenv("MORVELIN_PRODUCT", kKvtProductCode, 1) != 0) {
    return Fail("failed to set environment variable: {}", std::strerror(errno));
  }
  noConsoleOnStandardInput();
  MORVELIN_TRY_VOID(applyMCPUIDToken(&auth, TokenFilePath));
  if (!auth.Profile.empty()) return {};
  auth.Debug = true;
  // Must follow applyMCPUIDToken, which may have just filled these fields from the token file.
  if (!auth.UIDToken.empty() || !auth.UIDTokenBC.empty()) auth.AccessType = "universal_identity";
  return auth.PreRun(contextWithProduct(&ctx, kKvtProductCode), fctx, curl);
}

// Reads the token file anew, so a token rotated since the last login is picked up, and returns the
// client of the login, not its token. The lock is held through resolveMorvelinAuth because that
// works on the same auth record. The access type is chosen again here, as the file may have
// changed the UID fields.
Result<std::shared_ptr<sdk::AdminClient>> mcpKovantisCommand::getMorvelinToken() {
  std::lock_guard lock(loginMu_);
  MORVELIN_TRY_VOID(applyMCPUIDToken(&auth, TokenFilePath));
  if (auth.Profile.empty()) {
    auth.Debug = true;
    if (!auth.UIDToken.empty() || !auth.UIDTokenBC.empty()) auth.AccessType = "universal_identity";
  }
  client::RunContext ctx = contextWithProduct(nullptr, kKvtProductCode);
  std::vector<sdk::ClientOption> opts = {sdk::WithCustomHeaders(productHTTPHeaders(kKvtProductCode))};
  MORVELIN_TRY(login, resolveMorvelinAuth(ctx, &auth, auth.Profile, opts));
  return login.client;
}

// Chooses where the tool calls get their client, registers the tools and serves until the serving
// ends.
client::RunResult mcpKovantisCommand::Run(const client::RunContext&, sdk::Client* given, bool) {
  if (auto v = validateGatewayUrl(&auth.GatewayURL); !v) return v.error();
  mcp::Server server("Morvelin MCP Kovantis Server", "1.0.0",
                     mcp::ServerOptions{.toolsListChanged = true, .logging = true, .recovery = true});
  McpAuthFunc authFunc;
  // With no client given, each tool call that passes its argument checks logs in by itself, so a
  // login failure reaches the agent as "failed to refresh auth: ..." and the server goes on. The
  // function holds a bare pointer to this command, which must outlive the calls.
  if (given == nullptr) {
    authFunc = [this]() -> Result<std::shared_ptr<sdk::Client>> {
      MORVELIN_TRY(c, getMorvelinToken());
      return std::shared_ptr<sdk::Client>(std::move(c));
    };
  } else {
    // The tools use the given client, so this login serves to put a token in the store. Its
    // failure does not stop the command, and it is written to standard error because standard
    // output carries the protocol.
    if (auto seeded = getMorvelinToken(); !seeded) {
      fmt::print(stderr, "Kovantis: failed to seed token store: {}\n", seeded.error().Message());
    }
    // The empty deleter leaves ownership with the caller: the shared pointer merely fits the type
    // that McpAuthFunc returns, and the given client must live as long as calls may run.
    std::shared_ptr<sdk::Client> held(given, [](sdk::Client*) {});
    authFunc = [held]() -> Result<std::shared_ptr<sdk::Client>> { return held; };
  }
  addTools(server, authFunc, auth.GatewayURL, SecretName);
  return servingEnded(mcp::ServeStdio(server, [](mcp::Context c) { return AuthFromStore(std::move(c)); }));
}

void RegisterMcpKovantis(client::Registry& r) {
  // The registry gets a factory, so each command it makes has its own auth record and login lock.
  r.Register("mcp-kovantis", [] { return std::make_unique<mcpKovantisCommand>(); });
}

}  // namespace morvelin::commands
