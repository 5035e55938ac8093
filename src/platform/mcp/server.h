// An MCP server on a pair of pipes (standard input and output for a server
// that an assistant starts as its child): newline-delimited JSON-RPC 2.0,
// the tool methods, and nothing but protocol lines on the output.
//
//   mcp::Server server("Name", "1.0.0");
//   server.AddTool(tool, [](const mcp::Context& ctx, const mcp::CallToolRequest& call)
//                            -> Result<mcp::CallToolResult> { return mcp::TextResult("ok"); });
//   MORVELIN_TRY_VOID(mcp::ServeStdio(server, baseContext));
//
// One reader takes the lines in order and never waits for a tool call:
// tool calls run on a bounded pool of workers, so they may overlap and be
// answered out of order; a call beyond the pool's room is refused at once
// as busy, and "notifications/cancelled" ends the named call's context and
// drops its answer. Every other request (ping among them) is answered by
// the reader itself.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "infra/http_ex/context.h"

namespace morvelin::mcp {

// What a handler runs under: the call's cancellation and the values that
// the session's base-context function put in.
struct Context {
  http_ex::CancelContext cancel;
  std::map<std::string, Any, std::less<>> values;

  Context WithValue(std::string key, Any v) const {
    Context c = *this;
    c.values[std::move(key)] = std::move(v);
    return c;
  }
  const Any* Value(std::string_view key) const {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  }
};

// A tool as listed: the schema and annotations are JSON object texts.
struct Tool {
  std::string name;
  std::string description;
  std::string inputSchema = R"({"type":"object","properties":{}})";
  std::string annotations = "{}";
};

struct CallToolRequest {
  std::string name;
  Any arguments;  // the call's "arguments" as decoded (an AnyMap for an object)
};

struct Content {
  std::string type = "text";
  std::string text;
};

struct CallToolResult {
  std::vector<Content> content;
  bool isError = false;
};

CallToolResult TextResult(std::string text);
CallToolResult ErrorResult(std::string text);
// {"content":[...]} with "isError":true for an error result.
std::string EncodeCallToolResult(const CallToolResult& r);

// A handler error answers the call with -32603 and the error's text.
using ToolHandler = std::function<Result<CallToolResult>(const Context&, const CallToolRequest&)>;
// Applied once, when serving starts, to the session's base context.
using ContextFunc = std::function<Context(Context)>;

struct ServerOptions {
  bool toolsListChanged = true;  // announce that the tool list may change
  bool logging = true;           // logging capability (logging/setLevel)
  bool recovery = true;          // a fault inside a handler becomes a handler error
  size_t workers = 8;            // tool calls served at once
  size_t queued = 32;            // tool calls waiting for a worker; one more is refused as busy
};

// The error code of a tool call refused because the server is busy.
inline constexpr int kServerBusy = -32000;

// The protocol versions answered; the last is the newest.
inline constexpr std::string_view kProtocolVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18"};

class Server {
 public:
  Server(std::string name, std::string version, ServerOptions opts = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers a tool; a second registration of a name replaces the first.
  void AddTool(Tool tool, ToolHandler handler);
  // The registered tools, sorted by name.
  std::vector<Tool> Tools() const;

  // Serves lines from inFd, answering on outFd, until the input ends (no
  // error, after the calls in flight have answered; those that take longer
  // than two seconds more are cancelled unanswered) or `stop` is asked to
  // stop (the error "context canceled"; the calls in flight are cancelled).
  // Either way a call that outlives its cancellation by five seconds is
  // abandoned to its worker (routines::AbandonedWorkers).
  Result<void> Serve(int inFd, int outFd, std::stop_token stop, const ContextFunc& base = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Serve on standard input and output. SIGINT and SIGTERM cancel serving
// (the error "context canceled"); SIGHUP and SIGQUIT stop it too, and then
// end the process by themselves; a second of these signals while serving
// winds down ends the process at once (infra/fsutil/signal_cleanup.h). A
// signal the process was started ignoring stays ignored.
Result<void> ServeStdio(Server& server, const ContextFunc& base = {});

}  // namespace morvelin::mcp
