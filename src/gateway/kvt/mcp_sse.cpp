// The older HTTP transport of the engine's MCP client: one long GET whose
// event stream first names the address to post messages to (an "endpoint"
// event) and then carries the server's answers ("message" events); every
// request is a POST to that address, answered 202 with the reply arriving on
// the stream.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/gofmt.h"
#include "core/thread_start.h"
#include "core/url.h"
#include "gateway/kvt/mcp_client.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::kvt {

// The address an "endpoint" event names, read against the stream's address:
// an absolute URL, a path from "/" or a path beside the stream's. Messages
// carry the bearer token, so the address must stay on the stream's scheme,
// host and port.
Result<std::string> sseMessageEndpoint(const std::string& streamURL, std::string_view ref) {
  auto base = URL::Parse(streamURL);
  if (!base) return Fail(Wrapf(base.error(), "the MCP server's address: {}"));
  const std::string origin = base->Scheme + "://" + base->Host;
  std::string out;
  if (ref.empty()) return Fail("the MCP server named an empty message endpoint");
  // This has to be tested before the single slash, or a reference that names another host would be
  // taken for a path on this one.
  if (ref.starts_with("//")) {
    out = base->Scheme + ":" + std::string(ref);
  } else if (ref.find("://") != std::string_view::npos) {
    out = std::string(ref);
  } else if (ref.front() == '/') {
    out = origin + std::string(ref);
  } else {
    const std::string& path = base->RawPath.empty() ? base->Path : base->RawPath;
    // Keeps everything up to and including the last slash: "/mcp/sse" becomes "/mcp/". A path
    // without a slash leaves this empty, and the next line makes it "/".
    std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (dir.empty()) dir = "/";
    out = origin + dir + std::string(ref);
  }
  auto u = URL::Parse(out);
  if (!u) return Fail("the MCP server named an unreadable message endpoint {}", Q(std::string(ref)));
  // The check runs on the parsed final address, so all forms of reference go through it, including
  // those that carry their own host.
  if (u->Scheme != base->Scheme || u->Host != base->Host)
    return Fail("the MCP server named a message endpoint {} that is not on {}", Q(std::string(ref)), origin);
  return out;
}

namespace {

// Reads an event stream piece by piece: each event's type and its "data"
// lines joined by newlines. What it holds is bounded by the stream's own
// limit (the client reads at most kMCPMaxReplyBytes of it).
class sseEventReader {
 public:
  struct Event {
    std::string type;
    std::string data;
  };

  // Pieces may break anywhere, even inside a field name, so unfinished text waits in line_ for the
  // next piece. "data: a", "data: b" and a blank line give one "message" event with the data
  // "a\nb". Lines with other fields are ignored, and an event with no closing blank line is not
  // delivered.
  void Feed(std::string_view piece, const std::function<void(const Event&)>& onEvent) {
    for (char c : piece) {
      if (c != '\n') {
        line_ += c;
        continue;
      }
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      if (line_.empty()) {
        // hasData_ tells an empty "data:" line, which still makes an event, from no data line at
        // all, which makes none.
        if (hasData_) onEvent({type_.empty() ? "message" : type_, data_});
        // The type is cleared even if nothing was delivered, so it cannot leak into the next
        // event.
        type_.clear();
        data_.clear();
        hasData_ = false;
      } else if (line_.starts_with("data:")) {
        std::string_view v = std::string_view(line_).substr(5);
        // One space after the colon belongs to the format; further spaces are part of the value.
        if (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        if (hasData_) data_ += '\n';
        data_ += v;
        hasData_ = true;
      } else if (line_.starts_with("event:")) {
        std::string_view v = std::string_view(line_).substr(6);
        if (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        type_ = std::string(v);
      }
      line_.clear();
    }
  }

 private:
  std::string line_, type_, data_;
  bool hasData_ = false;
};

// How long a server may take to name its message endpoint (a stream that
// never does is some other kind of event stream).
constexpr int64_t kEndpointWaitSeconds = 10;

// The MCPUnauthorized payload lets a caller recognise a 401 by type instead of by message text.
Error unauthorized(const std::string& url) {
  return Error::WithPayload(fmt::format("MCP server at {} answered HTTP 401", url), MCPUnauthorized{});
}

// Two sides meet here under mu_: the reader thread runs readStream and stores what arrives, and
// calling threads post messages and wait for the stored answers. endpoint_ is set at most once,
// and ended_ keeps the first reason the stream stopped.
class sseConn : public rpcMCPConn {
 public:
  explicit sseConn(HTTPMCPOptions o) : opts_(std::move(o)) {}
  // The reader uses mu_, cv_ and other members that are destroyed before reader_, so it must be
  // joined before member destruction begins.
  ~sseConn() override { (void)Close(); }

  Result<void> Initialize(const http_ex::CancelContext& ctx) {
    // The stream has to be open first, because the address for posting arrives on it.
    auto reader = StartThread<std::jthread>([this](std::stop_token) { readStream(); });
    if (!reader) return Fail(Error(reader.error()));
    reader_ = std::move(*reader);
    {
      std::unique_lock lock(mu_);
      const auto limit = ctx.WithTimeout(Seconds(kEndpointWaitSeconds));
      if (!waitLocked(lock, limit, [&] { return !endpoint_.empty() || ended_.has_value(); })) {
        // The wait can end through the caller's context or through the limit of its own; checking
        // ctx tells the two apart.
        if (ctx.Done()) return Fail(Wrapf(*ctx.Err(), "waiting for the MCP server's message endpoint: {}"));
        return Fail("the event stream of the MCP server at {} named no message endpoint within {}s",
                    opts_.url, kEndpointWaitSeconds);
      }
      // The wait succeeded, so without an endpoint ended_ must be set. The lock is released before
      // the request below, since post locks mu_ again.
      if (endpoint_.empty()) return Fail(*ended_);
    }
    MORVELIN_TRY(res, request(ctx, "initialize", initializeParams()));
    (void)res;
    return post(ctx, mcp::EncodeNotification("notifications/initialized", "{}"));
  }

  Result<void> Close() override {
    {
      std::lock_guard lock(mu_);
      if (closed_) return {};
      closed_ = true;
    }
    stop_.request_stop();
    // Joined without holding mu_, because the reader needs that lock to record the end of the
    // stream. That record also wakes requests still waiting for an answer.
    if (reader_.joinable()) reader_.join();
    return {};
  }

 private:
  // Waits for `ready` while the context runs; false when it ended first.
  template <class Pred>
  bool waitLocked(std::unique_lock<std::mutex>& lock, const http_ex::CancelContext& ctx, Pred ready) {
    // Readiness is tested before the context, so an answer that is already there wins over a
    // cancellation.
    while (!ready()) {
      if (ctx.Done()) return false;
      // The end of a context does not signal cv_, so the wait wakes every 20ms to look at it.
      cv_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
  }

  void readStream() {
    http_ex::HttpRequest req;
    req.method = "GET";
    req.url = opts_.url;
    req.headers = {{"Accept", "text/event-stream"}};
    if (!opts_.bearerToken.empty()) req.headers.emplace_back("Authorization", "Bearer " + opts_.bearerToken);
    sseEventReader events;
    req.onBody = [&](std::string_view piece) {
      events.Feed(piece, [&](const sseEventReader::Event& e) { onEvent(e); });
    };
    // The stream must outlive the context given to Initialize, so it hangs on stop_ alone and runs
    // until Close, a refused endpoint or the server ends it.
    auto ctx = http_ex::CancelContext::Background().WithStop(stop_.get_token());
    auto resp = mcpHTTPClient().Do(ctx, req);
    std::optional<Error> why;
    if (!resp) {
      why = Wrapf(resp.error(), "the event stream of the MCP server at {}: {}", opts_.url);
    } else if (resp->status == 401) {
      why = unauthorized(opts_.url);
    } else if (resp->status != 200) {
      why = Errorf("MCP server at {} answered HTTP {} to the event stream request", opts_.url, resp->status);
    } else if (resp->bodyError) {
      why = Wrapf(*resp->bodyError, "the event stream of the MCP server at {} broke: {}", opts_.url);
    } else {
      why = Errorf("the MCP server at {} closed its event stream", opts_.url);
    }
    std::lock_guard lock(mu_);
    // A reason set by onEvent stays: after a bad endpoint the stopped GET also fails, and its
    // error would hide the real cause.
    if (!ended_) ended_ = std::move(why);
    cv_.notify_all();
  }

  void onEvent(const sseEventReader::Event& e) {
    std::lock_guard lock(mu_);
    if (e.type == "endpoint") {
      // The first endpoint is final, so a later event cannot redirect messages and the bearer
      // token.
      if (!endpoint_.empty() || ended_) return;
      auto ep = sseMessageEndpoint(opts_.url, e.data);
      if (ep) {
        endpoint_ = *ep;
      } else {
        ended_ = ep.error();
        stop_.request_stop();
      }
    } else if (e.type == "message") {
      auto m = mcp::ParseMessage(e.data);
      if (!m || m->kind != mcp::Message::Kind::Response) return;
      auto it = waiting_.find(m->id);
      // Answers to requests that were given up have no entry and are dropped; a second answer to
      // the same id does not replace the first.
      if (it == waiting_.end() || it->second.has_value()) return;
      it->second = e.data;
    } else {
      return;
    }
    cv_.notify_all();
  }

  // Sends one message and checks just the status; any 2xx is accepted and the reply body is not
  // read, because answers come over the stream. The endpoint is copied so that mu_ is free during
  // the POST and the reader can go on delivering.
  Result<void> post(const http_ex::CancelContext& ctx, const std::string& body) {
    std::string endpoint;
    {
      std::lock_guard lock(mu_);
      if (closed_) return Fail("the MCP connection is closed");
      endpoint = endpoint_;
    }
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = endpoint;
    req.headers = {{"Content-Type", "application/json"}};
    if (!opts_.bearerToken.empty()) req.headers.emplace_back("Authorization", "Bearer " + opts_.bearerToken);
    req.body = body;
    MORVELIN_TRY(resp, mcpHTTPClient().Do(ctx, req));
    if (resp.status == 401) return Fail(unauthorized(opts_.url));
    if (resp.status < 200 || resp.status > 299)
      return Fail("MCP server at {} answered HTTP {}", opts_.url, resp.status);
    return {};
  }

  Result<Any> request(const http_ex::CancelContext& ctx, const std::string& method,
                      const std::string& params) override {
    const std::string id = std::to_string(++nextId_);
    {
      std::lock_guard lock(mu_);
      // Registered before posting, since the answer may arrive on the stream before the POST
      // returns and onEvent drops ids it does not know.
      waiting_[id];
    }
    auto forget = [&] {
      std::lock_guard lock(mu_);
      waiting_.erase(id);
    };
    if (auto r = post(ctx, mcp::EncodeRequest(id, method, params)); !r) {
      forget();
      return Fail(r.error());
    }
    std::string message;
    {
      std::unique_lock lock(mu_);
      bool done = waitLocked(lock, ctx, [&] { return waiting_[id].has_value() || ended_.has_value(); });
      std::optional<std::string> got = std::move(waiting_[id]);
      waiting_.erase(id);
      // An answer that came in is used even if the stream has ended since. Otherwise done tells
      // whether the stream ended or the caller's context did.
      if (!got) {
        if (!done) return Fail(Wrapf(*ctx.Err(), "{}: waiting for the answer: {}", method));
        return Fail(Wrapf(*ended_, "{}: no answer: {}", method));
      }
      message = std::move(*got);
    }
    return readReply(method, id, message);
  }

  HTTPMCPOptions opts_;
  std::stop_source stop_;
  std::jthread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string endpoint_;
  std::optional<Error> ended_;
  std::map<std::string, std::optional<std::string>> waiting_;  // request id -> its answer
  bool closed_ = false;
  std::atomic<int64_t> nextId_{0};
};

}  // namespace

Result<std::unique_ptr<MCPServerConn>> connectSSEMCP(const http_ex::CancelContext& ctx,
                                                     const HTTPMCPOptions& opts) {
  auto conn = std::make_unique<sseConn>(opts);
  // On failure conn is destroyed on return, which stops the stream and joins its reader.
  MORVELIN_TRY_VOID(conn->Initialize(ctx));
  return std::unique_ptr<MCPServerConn>(std::move(conn));
}

}  // namespace morvelin::kvt
