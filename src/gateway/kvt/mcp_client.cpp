/*
 * Speaks JSON-RPC to an MCP server over HTTP and turns its answers into tool lists and call
 * results. Connecting runs the handshake on a new connection and may fall back to the
 * server-sent-events transport. Listing and calling build their params as JSON text and hand them
 * to the transport's request, which posts them, finds the message with its own id and unwraps the
 * result. Calls on one connection share the session id and the closed flag under a mutex, and an
 * atomic id counter.
 */
#include "gateway/kvt/mcp_client.h"

#include <atomic>
#include <mutex>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/page_tokens.h"
#include "gateway/kvt/oauth.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::kvt {

namespace {

constexpr const char* kProtocolVersion = "2025-03-26";

// The message answering `id` among the events of an event stream: every
// "data:" line of one event joined by newlines.
std::optional<std::string> findInEventStream(std::string_view body, const std::string& id) {
  std::string data;
  bool hasData = false;
  // Ends one event. Its data counts only if it parses as a response with the wanted id, so
  // notifications, other ids and broken JSON are passed over and the scan goes on.
  auto flush = [&]() -> std::optional<std::string> {
    std::optional<std::string> out;
    if (hasData) {
      auto m = mcp::ParseMessage(data);
      if (m && m->kind == mcp::Message::Kind::Response && m->id == id) out = data;
    }
    data.clear();
    hasData = false;
    return out;
  };
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t nl = body.find('\n', pos);
    std::string_view line = body.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // With CRLF endings a blank line is "\r"; unless that is cut off, events would run together.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      if (auto m = flush()) return m;
    } else if (line.starts_with("data:")) {
      std::string_view v = line.substr(5);
      if (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      if (hasData) data += '\n';
      data += v;
      hasData = true;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  // A body may end without the blank line that closes an event, so the last data is still tried.
  return flush();
}

// The result points into v, so it must not outlive it; a value that is not a map and a missing key
// both give null.
const Any* field(const Any& v, const char* key) {
  const auto* m = v.As<AnyMap>();
  if (m == nullptr) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

std::string textOf(const Any* v) {
  const auto* s = v == nullptr ? nullptr : v->As<std::string>();
  return s == nullptr ? "" : *s;
}

}  // namespace

std::string initializeParams() {
  return std::string(R"({"protocolVersion":")") + kProtocolVersion +
         R"(","capabilities":{},"clientInfo":{"name":"morvelin-gateway","version":"1.0.0"}})";
}

Result<Any> readReply(const std::string& method, const std::string& id, std::string_view message) {
  auto m = mcp::ParseMessage(message);
  if (!m) return Fail("{}: unreadable answer: {}", method, m.error().error.message);
  // The id is compared before the error is read, so an error sent under another id is reported as
  // a foreign answer, not as this request's failure.
  if (m->kind != mcp::Message::Kind::Response || m->id != id) return Fail("{}: the answer is not a reply to the request", method);
  if (m->error) return Fail("{}: {} (code {})", method, m->error->message, m->error->code);
  return m->result;
}

Result<std::vector<MCPTool>> rpcMCPConn::ListTools(const http_ex::CancelContext& ctx) {
  std::vector<MCPTool> out;
  std::string cursor;
  PageTokens seen;
  for (int page = 0; page < kMCPMaxToolPages; ++page) {
    std::string params = cursor.empty() ? "{}" : R"({"cursor":)" + json::QuoteString(cursor) + "}";
    MORVELIN_TRY(res, request(ctx, "tools/list", params));
    const auto* tools = field(res, "tools");
    const auto* list = tools == nullptr ? nullptr : tools->As<AnyList>();
    // A missing "tools" is taken as an empty page; one of another type is an error. Any error here
    // drops the tools of earlier pages too.
    if (tools != nullptr && list == nullptr) return Fail("tools/list: \"tools\" is not a list");
    if (list != nullptr) {
      for (const auto& t : *list) {
        MCPTool tool;
        tool.name = textOf(field(t, "name"));
        if (tool.name.empty()) return Fail("tools/list: a tool without a name");
        tool.description = textOf(field(t, "description"));
        if (const auto* s = field(t, "inputSchema")) tool.inputSchema = *s;
        out.push_back(std::move(tool));
      }
    }
    cursor = textOf(field(res, "nextCursor"));
    if (cursor.empty()) return out;
    MORVELIN_TRY_VOID(seen.Next(cursor, "tools/list"));
  }
  // Reached only when page 100 still names a next one; the list is refused rather than returned
  // short.
  return Fail("tools/list: more than {} pages", kMCPMaxToolPages);
}

Result<MCPCallResult> rpcMCPConn::CallTool(const http_ex::CancelContext& ctx, const std::string& name,
                                           const std::string& argumentsJson) {
  std::string args = argumentsJson.empty() ? "{}" : argumentsJson;
  // The arguments are spliced into the params as raw text, so text that is not JSON would break
  // the whole message.
  if (!json::Valid(args)) return Fail("tools/call {}: the arguments are not JSON", name);
  MORVELIN_TRY(res, request(ctx, "tools/call", R"({"name":)" + json::QuoteString(name) + R"(,"arguments":)" + args + "}"));
  MCPCallResult out;
  out.raw = res;
  // A tool that failed is still a good result with isError set; a missing or non-boolean flag
  // leaves it false.
  if (const auto* e = field(res, "isError"); e != nullptr && e->As<bool>() != nullptr) out.isError = *e->As<bool>();
  if (const auto* c = field(res, "content"); c != nullptr && c->As<AnyList>() != nullptr) {
    for (const auto& item : *c->As<AnyList>()) {
      // Other kinds of item are left out of text but stay in raw.
      if (textOf(field(item, "type")) != "text") continue;
      if (!out.text.empty()) out.text += '\n';
      out.text += textOf(field(item, "text"));
    }
  }
  return out;
}

namespace {

// mu_ is held only while session_ and closed_ are read or set, not during an exchange, so a slow
// request does not block Close or other calls.
class httpConn : public rpcMCPConn {
 public:
  explicit httpConn(HTTPMCPOptions o) : opts_(std::move(o)) {}

  Result<void> Initialize(const http_ex::CancelContext& ctx) {
    // The request comes first because its reply can carry the session id that the notification
    // must send back.
    MORVELIN_TRY(res, request(ctx, "initialize", initializeParams()));
    (void)res;
    return notify(ctx, "notifications/initialized");
  }


  Result<void> Close() override {
    std::string sid;
    {
      std::lock_guard lock(mu_);
      if (closed_) return {};
      // Set before the DELETE goes out, so later posts fail at once and a second Close does
      // nothing.
      closed_ = true;
      sid = session_;
    }
    if (sid.empty()) return {};
    // Close has no caller's context, so the DELETE gets two seconds of its own; its outcome is
    // ignored, as the connection is over either way.
    http_ex::HttpRequest req = base("DELETE", sid);
    (void)mcpHTTPClient().Do(http_ex::CancelContext::Background().WithTimeout(Seconds(2)), req);
    return {};
  }

 private:
  http_ex::HttpRequest base(const char* method, const std::string& sid) const {
    http_ex::HttpRequest req;
    req.method = method;
    req.url = opts_.url;
    req.headers = {{"Accept", "application/json, text/event-stream"}};
    if (!sid.empty()) req.headers.emplace_back("Mcp-Session-Id", sid);
    if (!opts_.bearerToken.empty()) req.headers.emplace_back("Authorization", "Bearer " + opts_.bearerToken);
    return req;
  }

  Result<http_ex::HttpResponse> post(const http_ex::CancelContext& ctx, const std::string& body) {
    std::string sid;
    {
      std::lock_guard lock(mu_);
      if (closed_) return Fail("the MCP connection is closed");
      sid = session_;
    }
    http_ex::HttpRequest req = base("POST", sid);
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = body;
    MORVELIN_TRY(resp, mcpHTTPClient().Do(ctx, req));
    // Typed apart from other statuses so that callers can tell a refused token from a broken
    // server and skip the fallback or drop the token.
    if (resp.status == 401)
      return Fail(Error::WithPayload(fmt::format("MCP server at {} answered HTTP 401", opts_.url), MCPUnauthorized{}));
    if (resp.status < 200 || resp.status > 299) return Fail("MCP server at {} answered HTTP {}", opts_.url, resp.status);
    if (resp.bodyError) return Fail(Wrapf(*resp.bodyError, "reading the reply of the MCP server at {}: {}", opts_.url));
    // A reply without the header keeps the id already held.
    if (std::string s = resp.Get("Mcp-Session-Id"); !s.empty()) {
      std::lock_guard lock(mu_);
      session_ = s;
    }
    return resp;
  }

  Result<Any> request(const http_ex::CancelContext& ctx, const std::string& method,
                      const std::string& params) override {
    // Ids count from "1" on each connection; the atomic step keeps them distinct when calls
    // overlap.
    const std::string id = std::to_string(++nextId_);
    MORVELIN_TRY(resp, post(ctx, mcp::EncodeRequest(id, method, params)));
    std::string message;
    // Compared by prefix since parameters such as a charset may follow the type.
    if (resp.Get("Content-Type").starts_with("text/event-stream")) {
      auto found = findInEventStream(resp.body, id);
      if (!found) return Fail("{}: the event stream ended without an answer", method);
      message = *found;
    } else {
      message = resp.body;
    }
    return readReply(method, id, message);
  }

  Result<void> notify(const http_ex::CancelContext& ctx, const std::string& method) {
    MORVELIN_TRY(resp, post(ctx, mcp::EncodeNotification(method, "{}")));
    (void)resp;
    return {};
  }

  HTTPMCPOptions opts_;
  std::mutex mu_;
  std::string session_;
  bool closed_ = false;
  std::atomic<int64_t> nextId_{0};
};

}  // namespace

http_ex::HttpClient& mcpHTTPClient() {
  // Made once, on first use, and never deleted, so it stays usable while other statics are torn
  // down at exit.
  static http_ex::HttpClient* c = [] {
    http_ex::ClientOptions o;
    o.maxBodyBytes = kMCPMaxReplyBytes;
    // An SSE server's event stream stays open for the life of the
    // connection: every exchange ends with its context instead (a request's
    // deadline, the stream's stop).
    o.timeout = Duration();
    return new http_ex::HttpClient(o);
  }();
  return *c;
}

Result<std::unique_ptr<MCPServerConn>> ConnectHTTPMCP(const http_ex::CancelContext& ctx, const HTTPMCPOptions& opts) {
  if (opts.transport == kMCPTransportSSE) return connectSSEMCP(ctx, opts);
  if (!opts.transport.empty() && opts.transport != kMCPTransportStreamable)
    return Fail("unknown MCP transport {}", Q(opts.transport));
  auto conn = std::make_unique<httpConn>(opts);
  // If this fails after the server gave a session id, the Close below still sends the DELETE for
  // it.
  auto streamable = conn->Initialize(ctx);
  if (streamable) return std::unique_ptr<MCPServerConn>(std::move(conn));
  (void)conn->Close();
  // A refused token or an ended call is no reason to try the older transport.
  if (streamable.error().As<MCPUnauthorized>() != nullptr || ctx.Done()) return Fail(streamable.error());
  auto sse = connectSSEMCP(ctx, opts);
  if (sse) return sse;
  return Fail(Error(fmt::format("{}; over server-sent events: {}", streamable.error().Message(), sse.error().Message()),
                    sse.error()));
}

Result<std::unique_ptr<MCPServerConn>> SpawnStaticMCPServer(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                                            const std::string& code, const std::string& state,
                                                            const RefreshTokenPersister& persist) {
  MORVELIN_TRY(token, StaticMCPBearerToken(ctx, cfg, code, state, persist));
  auto conn = ConnectHTTPMCP(ctx, {.url = cfg.MCPURL, .bearerToken = token});
  if (!conn) {
    // Only a 401 drops the cached token; after a timeout or a 500 it may still be good.
    if (conn.error().As<MCPUnauthorized>() != nullptr && cfg.AuthType == kStaticMCPAuthOAuthCode) forgetCachedToken(cfg);
    return Fail(Wrapf(conn.error(), "failed to connect to static MCP server at {}: {}", cfg.MCPURL));
  }
  return conn;
}

}  // namespace morvelin::kvt
