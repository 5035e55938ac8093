#include "platform/mcp/server.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/json.h"
#include "infra/fsutil/signal_cleanup.h"
#include "infra/routines/routines.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::mcp {

CallToolResult TextResult(std::string text) {
  CallToolResult r;
  r.content.push_back(Content{"text", std::move(text)});
  return r;
}

CallToolResult ErrorResult(std::string text) {
  CallToolResult r = TextResult(std::move(text));
  r.isError = true;
  return r;
}

std::string EncodeCallToolResult(const CallToolResult& r) {
  std::string out = R"({"content":[)";
  for (size_t i = 0; i < r.content.size(); ++i) {
    if (i > 0) out += ',';
    out.append(R"({"type":)")
        .append(json::QuoteString(r.content[i].type))
        .append(R"(,"text":)")
        .append(json::QuoteString(r.content[i].text))
        .append("}");
  }
  out += ']';
  if (r.isError) out += R"(,"isError":true)";
  return out + "}";
}

namespace {

// How long a stop waits for the calls in flight.
constexpr Duration kStopWait = Seconds(5);
// How long the calls in flight at the end of input have to answer before
// they are cancelled.
constexpr Duration kEndOfInputGrace = Seconds(2);

void LogLine(std::string_view text) {
  // Standard output carries the protocol alone.
  fmt::print(stderr, "{}\n", text);
  std::fflush(stderr);
}

// Our threads never take SIGPIPE: a closed output is a write error.
void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

const Any* Member(const Any& obj, const char* key) {
  const AnyMap* m = obj.As<AnyMap>();
  if (m == nullptr) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

const std::string* StringMember(const Any& obj, const char* key) {
  const Any* v = Member(obj, key);
  return v != nullptr ? v->As<std::string>() : nullptr;
}

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
  void Poke() const {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(w, &b, 1);
  }
};

}  // namespace

struct Server::Impl {
  struct Entry {
    Tool tool;
    ToolHandler handler;
  };
  std::string name, version;
  ServerOptions opts;
  mutable std::mutex toolsMu;
  std::map<std::string, Entry, std::less<>> tools;

  // One serving session. The workers share it: a call that outlives its
  // session (abandoned at a stop) finds it closed and writes nothing.
  struct Session {
    explicit Session(int outFd) : out(outFd) {}
    Context base;
    std::mutex sendMu;
    LineWriter out;
    bool closed = false;  // guarded by sendMu
    struct Call {
      std::shared_ptr<routines::TaskPool::Task> task;
      std::shared_ptr<std::atomic<bool>> cancelled;  // by the client: the answer is not sent
    };
    std::mutex callsMu;
    std::map<std::string, Call> calls;  // by id text

    void Send(const std::string& line) {
      std::lock_guard lock(sendMu);
      if (closed) return;
      if (auto w = out.WriteLine(line); !w) LogLine(fmt::format("mcp: failed to write a reply: {}", w.error().Message()));
    }
    void Close() {
      std::lock_guard lock(sendMu);
      closed = true;
    }
  };
  using SessionPtr = std::shared_ptr<Session>;

  std::string InitializeResult(const Any& params) const {
    std::string_view version = kProtocolVersions[std::size(kProtocolVersions) - 1];
    if (const std::string* asked = StringMember(params, "protocolVersion")) {
      for (std::string_view v : kProtocolVersions) {
        if (v == *asked) version = v;
      }
    }
    std::string caps;
    if (opts.logging) caps += R"("logging":{})";
    if (!caps.empty()) caps += ',';
    caps += opts.toolsListChanged ? R"("tools":{"listChanged":true})" : R"("tools":{})";
    return fmt::format(R"({{"protocolVersion":{},"capabilities":{{{}}},"serverInfo":{{"name":{},"version":{}}}}})",
                       json::QuoteString(version), caps, json::QuoteString(name), json::QuoteString(this->version));
  }

  std::string ToolsListResult() const {
    std::string out = R"({"tools":[)";
    std::lock_guard lock(toolsMu);
    bool first = true;
    for (const auto& [_, e] : tools) {  // the map keeps them sorted by name
      if (!first) out += ',';
      first = false;
      out.append(R"({"name":)")
          .append(json::QuoteString(e.tool.name))
          .append(R"(,"description":)")
          .append(json::QuoteString(e.tool.description))
          .append(R"(,"inputSchema":)")
          .append(e.tool.inputSchema)
          .append(R"(,"annotations":)")
          .append(e.tool.annotations)
          .append("}");
    }
    return out + "]}";
  }

  static Result<CallToolResult> RunHandler(bool recovery, const Entry& e, const Context& ctx,
                                           const CallToolRequest& call) {
    if (!recovery) return e.handler(ctx, call);
    try {
      return e.handler(ctx, call);
    } catch (const std::exception& ex) {
      return Fail("panic recovered in {} tool handler: {}", call.name, ex.what());
    } catch (...) {
      return Fail("panic recovered in {} tool handler: {}", call.name, "unknown fault");
    }
  }

  // A tools/call request: checked here, run on the pool, refused as busy
  // when the pool has no room. The reader never waits for a worker.
  void Call(const SessionPtr& s, routines::TaskPool& pool, Message msg) {
    const std::string* toolName = StringMember(msg.params, "name");
    if (toolName == nullptr || toolName->empty()) {
      s->Send(EncodeError(msg.id, kInvalidParams, "tool name is required"));
      return;
    }
    Entry entry;
    {
      std::lock_guard lock(toolsMu);
      auto it = tools.find(*toolName);
      if (it == tools.end()) {
        s->Send(EncodeError(msg.id, kInvalidParams, fmt::format("tool '{}' not found", *toolName)));
        return;
      }
      entry = it->second;
    }
    CallToolRequest call;
    call.name = *toolName;
    if (const Any* args = Member(msg.params, "arguments")) call.arguments = *args;

    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const std::string label = "tools/call " + call.name;
    std::lock_guard lock(s->callsMu);
    auto task = pool.TrySubmit(
        s->base.cancel, label,
        [s, recovery = opts.recovery, entry = std::move(entry), call = std::move(call), id = msg.id,
         cancelled](const http_ex::CancelContext& cancel) {
          Context ctx = s->base;
          ctx.cancel = cancel;
          auto r = RunHandler(recovery, entry, ctx, call);
          {
            std::lock_guard lock(s->callsMu);
            if (auto it = s->calls.find(id); it != s->calls.end() && it->second.cancelled == cancelled) s->calls.erase(it);
          }
          if (cancelled->load()) return;  // a cancelled request gets no answer
          s->Send(r ? EncodeResult(id, EncodeCallToolResult(*r)) : EncodeError(id, kInternalError, r.error().Message()));
        });
    if (!task) {
      s->Send(EncodeError(msg.id, kServerBusy,
                          fmt::format("server busy: {} tool calls are in flight; try again later",
                                      opts.workers + opts.queued)));
      return;
    }
    s->calls[msg.id] = Session::Call{task, cancelled};
  }

  // notifications/cancelled: the call's context ends (a queued call never
  // runs) and its answer is not sent.
  void Cancel(Session& s, const Message& msg) {
    // The id as written: one above 2^53 names its call exactly.
    std::optional<std::string> key = MemberIdText(msg.paramsText, "requestId");
    if (!key) return;
    std::lock_guard lock(s.callsMu);
    auto it = s.calls.find(*key);
    if (it == s.calls.end()) return;
    it->second.cancelled->store(true);
    it->second.task->Cancel();
    s.calls.erase(it);
  }

  // A stop of serving: the calls that never ran are answered with the
  // context's error, as the ones that ran answer for themselves.
  void AnswerDropped(Session& s) {
    std::map<std::string, Session::Call> left;
    {
      std::lock_guard lock(s.callsMu);
      left.swap(s.calls);
    }
    for (auto& [id, c] : left) {
      if (!c.cancelled->load() && c.task->Status() == routines::TaskPool::State::Dropped)
        s.Send(EncodeError(id, kInternalError, http_ex::ErrCanceled().Message()));
    }
  }

  void Handle(const SessionPtr& sp, routines::TaskPool& pool, Message msg) {
    Session& s = *sp;
    if (msg.kind == Message::Kind::Response) return;  // we send no requests
    if (msg.kind == Message::Kind::Notification) {
      if (msg.method == "notifications/cancelled") Cancel(s, msg);
      return;  // notifications/initialized and the others need nothing
    }
    if (msg.method == "initialize") {
      s.Send(EncodeResult(msg.id, InitializeResult(msg.params)));
    } else if (msg.method == "ping") {
      s.Send(EncodeResult(msg.id, "{}"));
    } else if (msg.method == "tools/list") {
      s.Send(EncodeResult(msg.id, ToolsListResult()));
    } else if (msg.method == "tools/call") {
      Call(sp, pool, std::move(msg));
    } else if (msg.method == "logging/setLevel" && opts.logging) {
      s.Send(EncodeResult(msg.id, "{}"));
    } else {
      s.Send(EncodeError(msg.id, kMethodNotFound, fmt::format("Method {} not found", msg.method)));
    }
  }
};

Server::Server(std::string name, std::string version, ServerOptions opts) : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(name);
  impl_->version = std::move(version);
  impl_->opts = opts;
}

Server::~Server() = default;

void Server::AddTool(Tool tool, ToolHandler handler) {
  std::lock_guard lock(impl_->toolsMu);
  std::string key = tool.name;
  impl_->tools[key] = Impl::Entry{std::move(tool), std::move(handler)};
}

std::vector<Tool> Server::Tools() const {
  std::lock_guard lock(impl_->toolsMu);
  std::vector<Tool> out;
  for (const auto& [_, e] : impl_->tools) out.push_back(e.tool);
  return out;
}

Result<void> Server::Serve(int inFd, int outFd, std::stop_token stop, const ContextFunc& base) {
  BlockSigpipe();
  Pipe wake;
  if (wake.r < 0) return Fail("mcp: cannot make a pipe");
  std::stop_callback onStop(stop, [&wake] { wake.Poke(); });

  auto session = std::make_shared<Impl::Session>(outFd);
  session->base.cancel = http_ex::CancelContext::Background().WithStop(stop);
  if (base) session->base = base(std::move(session->base));

  bool cancelled = false;
  routines::TaskPool pool("mcp", impl_->opts.workers, impl_->opts.queued);
  LineReader in(inFd, wake.r);
  for (;;) {
    auto line = in.Next();
    if (!line) {
      cancelled = line.error() == LineReader::End::Woken;
      if (line.error() == LineReader::End::Failed) LogLine("mcp: failed to read standard input");
      break;
    }
    if (line->text.find_first_not_of(" \t\r") == std::string::npos) continue;  // blank line
    if (line->truncated) {
      session->Send(EncodeError("null", kParseError, "Parse error"));
      continue;
    }
    auto msg = ParseMessage(line->text);
    if (!msg) {
      session->Send(EncodeError(msg.error().id, msg.error().error.code, msg.error().error.message));
      continue;
    }
    impl_->Handle(session, pool, std::move(*msg));
  }
  // The end of input: the calls in flight answer within a short grace
  // (a client that sends its last request and closes its end still gets
  // a quick answer); the others have no one waiting for them and end
  // unanswered, as a stop ends them.
  if (!cancelled && !pool.Drain(kEndOfInputGrace)) session->Close();
  // The calls end with their contexts; one that does not within the bound
  // is reported and its answer never written.
  (void)pool.Shutdown(kStopWait);
  impl_->AnswerDropped(*session);
  session->Close();
  if (cancelled || stop.stop_requested()) return std::unexpected(http_ex::ErrCanceled());
  return {};
}

Result<void> ServeStdio(Server& server, const ContextFunc& base) {
  // The process's one table of what an ending signal does: the first one
  // stops serving, a second one ends the process at once.
  fsutil::SignalDeferral deferral;
  auto r = server.Serve(0, 1, deferral.Token(), base);
  // SIGINT and SIGTERM end serving as cancelled, also one whose stop came
  // after the input had ended; another of them ends the process by it.
  if (deferral.End({SIGINT, SIGTERM}) != 0 && r) r = std::unexpected(http_ex::ErrCanceled());
  return r;
}

}  // namespace morvelin::mcp
