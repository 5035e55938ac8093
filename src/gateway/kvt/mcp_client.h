// The engine's MCP client over streamable HTTP: "initialize" then
// "notifications/initialized", "tools/list" following "nextCursor", and
// "tools/call". Each request is one POST of a JSON-RPC message; the answer
// is either a JSON body or an event stream whose "data" lines carry the
// messages. The session id the server gives is sent back on every request,
// and "Authorization: Bearer <token>" when a token is set. A server that
// cannot be initialised that way is tried over the older server-sent-events
// transport (a GET event stream that names where to post messages).
//
//   MORVELIN_TRY(conn, ConnectHTTPMCP(ctx, {.url = cfg.MCPURL, .bearerToken = tok}));
//   MORVELIN_TRY(tools, conn->ListTools(ctx));
//   MORVELIN_TRY(res, conn->CallTool(ctx, "search", R"({"q":"x"})"));
//   conn->Close();
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "gateway/kvt/static_mcp.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::kvt {

struct MCPTool {
  std::string name;
  std::string description;
  Any inputSchema;
};

struct MCPCallResult {
  std::string text;  // the text items of "content", joined by newlines
  bool isError = false;
  Any raw;           // the whole "result" value
};

// One connection to an MCP server, as the engine uses it.
class MCPServerConn {
 public:
  virtual ~MCPServerConn() = default;
  virtual Result<std::vector<MCPTool>> ListTools(const http_ex::CancelContext& ctx) = 0;
  virtual Result<MCPCallResult> CallTool(const http_ex::CancelContext& ctx, const std::string& name,
                                         const std::string& argumentsJson) = 0;
  virtual Result<void> Close() = 0;
};

// The connection of every transport: tools/list (following "nextCursor")
// and tools/call over the transport's one request (method, params JSON ->
// the answer's result).
class rpcMCPConn : public MCPServerConn {
 public:
  Result<std::vector<MCPTool>> ListTools(const http_ex::CancelContext& ctx) override;
  Result<MCPCallResult> CallTool(const http_ex::CancelContext& ctx, const std::string& name,
                                 const std::string& argumentsJson) override;

 protected:
  virtual Result<Any> request(const http_ex::CancelContext& ctx, const std::string& method,
                              const std::string& paramsJson) = 0;
};

// The server answered HTTP 401 to a request that carried a token.
struct MCPUnauthorized {};

inline constexpr const char* kMCPTransportStreamable = "streamable";
inline constexpr const char* kMCPTransportSSE = "sse";

struct HTTPMCPOptions {
  std::string url;
  std::string bearerToken;  // "" sends no Authorization header
  // "" or "streamable": streamable HTTP, then server-sent events when that
  // fails (but for a 401 or an ended context); "sse": server-sent events only.
  std::string transport;
};

// The largest reply read from an MCP server.
inline constexpr size_t kMCPMaxReplyBytes = size_t{16} << 20;
// tools/list pages followed at most.
inline constexpr int kMCPMaxToolPages = 100;

http_ex::HttpClient& mcpHTTPClient();

Result<std::unique_ptr<MCPServerConn>> ConnectHTTPMCP(const http_ex::CancelContext& ctx, const HTTPMCPOptions& opts);

// The transports' shared pieces: the "initialize" parameters and the reading
// of the answer to request `id` (its result, or its error as an error value).
std::string initializeParams();
Result<Any> readReply(const std::string& method, const std::string& id, std::string_view message);

// The server-sent-events transport alone; its stream is read on a thread of
// its own until the connection closes, at most kMCPMaxReplyBytes of it over
// the connection's life.
Result<std::unique_ptr<MCPServerConn>> connectSSEMCP(const http_ex::CancelContext& ctx, const HTTPMCPOptions& opts);
// Where an "endpoint" event tells the client to post its messages: on the
// stream's own scheme, host and port only, since they carry the token.
Result<std::string> sseMessageEndpoint(const std::string& streamURL, std::string_view ref);

// A local server program spoken to over its standard input and output. The
// program runs with the gateway's environment extended by `env` ("NAME=value"
// entries replace inherited ones), its error output discarded; it is stopped
// when ctx ends or the connection closes, and always reaped.
struct StdioMCPOptions {
  std::string command;  // looked up on PATH
  std::vector<std::string> args;
  std::vector<std::string> env;
};
Result<std::unique_ptr<MCPServerConn>> ConnectStdioMCP(const http_ex::CancelContext& ctx, const StdioMCPOptions& opts);

// A connection to a customer's MCP server: the bearer token of the
// secret's authentication (an OAuthAuthRequiredError passes unchanged), then
// the streamable-HTTP connection. A token the server refuses with 401 is
// dropped from this process's token table.
Result<std::unique_ptr<MCPServerConn>> SpawnStaticMCPServer(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                                            const std::string& code, const std::string& state,
                                                            const RefreshTokenPersister& persist);

}  // namespace morvelin::kvt
