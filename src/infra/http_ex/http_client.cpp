#include "infra/http_ex/http_client.h"
#include "core/thread_start.h"
#include "infra/http_ex/origin.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/urlx.h"
#include "infra/http_ex/prepare.h"
#include "infra/http_ex/transport.h"
#include "infra/http_ex/truncated.h"
#include "infra/plugin/plugin.h"

// Set when curl_transport.cpp is linked into the program (mv_http_ex_linked);
// otherwise the transport comes from the module libmorvelin_http.so.
extern "C" __attribute__((weak)) morvelin::http_ex::transport::Transport* morvelin_http_transport_v1(
    const morvelin::http_ex::ClientOptions* opts);

namespace morvelin::http_ex {
namespace {

// Made (not yet loaded) before the exit's join of the preparing thread is
// registered, so that the exit destroys it only after that join.
plugin::Module& TransportModule() {
  static plugin::Module module("morvelin_http", "morvelin_http_transport_v1",
                               reinterpret_cast<void*>(&morvelin_http_transport_v1));
  return module;
}

Result<transport::Factory> TransportFactory() {
  MORVELIN_TRY(sym, TransportModule().Symbol());
  return reinterpret_cast<transport::Factory>(sym);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Go's url.Error prefix: `Get "https://host/p?q": `.
std::string UrlErrorPrefix(std::string_view method, std::string_view url) {
  std::string op;
  if (!method.empty()) {
    op += static_cast<char>(std::toupper(static_cast<unsigned char>(method[0])));
    op += Lower(method.substr(1));
  }
  return fmt::format("{} \"{}\": ", op, url);
}

// Splits "host:port" / "[v6]:port" into its host.
std::string HostOnly(std::string_view hostport) {
  if (hostport.starts_with('[')) {
    auto end = hostport.find(']');
    return std::string(hostport.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  auto colon = hostport.rfind(':');
  if (colon != std::string_view::npos && hostport.find(':') == colon)
    return std::string(hostport.substr(0, colon));
  return std::string(hostport);
}

std::string SchemeOf(std::string_view url) {
  auto p = url.find("://");
  return p == std::string_view::npos ? std::string() : Lower(url.substr(0, p));
}

// The address a connection would be made to, as Go prints it in dial errors.
std::string DialAddress(std::string_view url) {
  std::string host = UrlHost(url);
  std::string h = HostOnly(host);
  bool hasPort = host.size() > h.size() + (host.starts_with('[') ? 2 : 0);
  if (hasPort) return host;
  std::string port = SchemeOf(url) == "https" ? "443" : "80";
  return h.find(':') != std::string::npos ? fmt::format("[{}]:{}", h, port) : fmt::format("{}:{}", h, port);
}

std::string ErrnoText(long err) {
  std::string s = std::strerror(static_cast<int>(err));
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

bool ValidHeaderValue(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool ValidHeaderName(std::string_view n) {
  if (n.empty()) return false;
  return std::all_of(n.begin(), n.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && c != ':' && c != '(' && c != ')' && c != '<' && c != '>' && c != '@' &&
           c != ',' && c != ';' && c != '\\' && c != '"' && c != '/' && c != '[' && c != ']' && c != '?' &&
           c != '=' && c != '{' && c != '}';
  });
}

// The body cut of the exchange that DoTruncated runs on this thread; 0 for
// every other exchange. Do runs its exchange on the calling thread.
thread_local size_t tTruncateBodyAt = 0;

// The caller's context as the transport sees it.
class ContextInterrupt final : public transport::Interrupt {
 public:
  explicit ContextInterrupt(const CancelContext& ctx) : ctx_(ctx), truncateAt_(tTruncateBodyAt) {}
  bool Done() const override { return ctx_.Done(); }
  std::optional<std::chrono::steady_clock::time_point> Deadline() const override { return ctx_.Deadline(); }
  size_t TruncateBodyAt() const override { return truncateAt_; }

 private:
  const CancelContext& ctx_;
  size_t truncateAt_;
};

}  // namespace

struct HttpClient::Impl {
  // The transport is made on the first request, so that a client that sends
  // nothing never loads the module.
  mutable std::mutex mu;
  std::unique_ptr<transport::Transport> transport;

  // Per-host limit on requests in flight.
  std::mutex hostMu;
  std::condition_variable hostCv;
  std::map<std::string, int> inFlight;
};

HttpClient::HttpClient(ClientOptions opts) : opts_(std::move(opts)), impl_(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() = default;

void HttpClient::SetTls(TlsConfig tls) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  if (impl_->transport) impl_->transport->SetTls(tls);
  opts_.tls = std::move(tls);
}

TlsConfig HttpClient::Tls() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->transport ? impl_->transport->Tls() : opts_.tls;
}

std::string Origin(std::string_view url) {
  std::string scheme = SchemeOf(url);
  std::string host = Lower(UrlHost(url));
  const bool bracketed = !host.empty() && host.front() == '[';
  const size_t colon = host.rfind(':');
  const bool hasPort = colon != std::string::npos && (!bracketed || host[colon - 1] == ']');
  if (!hasPort) host += scheme == "https" ? ":443" : ":80";
  return scheme + "://" + host;
}

namespace {

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsCredentialHeader(std::string_view name) {
  const std::string key = urlx::CanonicalHeaderKey(name);
  return key == "Authorization" || key == "Cookie" || key == "Cookie2" || key == "Proxy-Authorization" ||
         key == "Www-Authenticate";
}

bool IsBodyHeader(std::string_view name) {
  const std::string key = urlx::CanonicalHeaderKey(name);
  return key == "Content-Type" || key == "Content-Length" || key == "Content-Encoding";
}

}  // namespace

Result<HttpResponse> HttpClient::Do(const CancelContext& given, const HttpRequest& req) {
  // A thread's call scope (ThreadCallScope) bounds the exchanges of code
  // that passes no context of its own.
  const CancelContext ctx = ThreadCallScope::Apply(given);
  if (!opts_.followRedirects) return send(ctx, req);
  const std::string origin = Origin(req.url);
  // The whole chain shares the client's time-out, as one exchange.
  std::optional<CancelContext> chain;
  if (opts_.timeout.ns > 0) chain = ctx.WithTimeout(opts_.timeout);
  HttpRequest hop = req;
  for (int redirects = 0;; ++redirects) {
    MORVELIN_TRY(resp, send(chain && redirects > 0 ? *chain : ctx, hop));
    const std::string location = resp.Get("Location");
    if (!IsRedirect(resp.status) || location.empty()) return resp;
    auto next = urlx::ResolveReference(hop.url, location);
    if (!next) return Fail("{}{}", UrlErrorPrefix(req.method, hop.url), next.error().Message());
    const bool keepsBody = resp.status == 307 || resp.status == 308;
    const bool hasBody = !hop.body.empty() || hop.bodyFile >= 0;
    const bool sameOrigin = Origin(*next) == origin;
    if (keepsBody && hasBody && !sameOrigin) return resp;
    if (redirects == kMaxRedirects) {
      return Fail("{}stopped after {} redirects", UrlErrorPrefix(req.method, location), kMaxRedirects);
    }
    hop.url = *next;
    if (!keepsBody && hop.method != "GET" && hop.method != "HEAD") {
      hop.method = "GET";
      hop.body.clear();
      hop.bodyFile = -1;
      hop.bodyFileSize = 0;
      std::erase_if(hop.headers, [](const auto& h) { return IsBodyHeader(h.first); });
    }
    if (!sameOrigin) {
      std::erase_if(hop.headers, [](const auto& h) { return IsCredentialHeader(h.first); });
      hop.digest.reset();
    }
  }
}

Result<HttpResponse> HttpClient::send(const CancelContext& ctx, const HttpRequest& req) {
  const std::string prefix = UrlErrorPrefix(req.method, req.url);
  if (auto err = ctx.Err()) return Fail(Error(prefix + err->Message(), *err));
  std::string scheme = SchemeOf(req.url);
  if (scheme != "http" && scheme != "https") {
    return Fail("{}unsupported protocol scheme \"{}\"", prefix, scheme);
  }
  std::string hostKey = scheme + "://" + UrlHost(req.url);
  if (UrlHost(req.url).empty()) return Fail("{}http: no Host in request URL", prefix);
  for (const auto& [name, value] : req.headers) {
    if (!ValidHeaderName(name)) return Fail("{}net/http: invalid header field name \"{}\"", prefix, name);
    if (!ValidHeaderValue(value))
      return Fail("{}net/http: invalid header field value for \"{}\"", prefix, name);
  }

  transport::Transport* tr = nullptr;
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    if (!impl_->transport) {
      auto factory = TransportFactory();
      if (!factory)
        return Fail(Error::WithPayload(prefix + factory.error().Message(), TransportUnavailable{}));
      impl_->transport.reset((*factory)(&opts_));
      if (!impl_->transport) return Fail("{}could not create an HTTP transport", prefix);
    }
    tr = impl_->transport.get();
  }

  // Per-host cap on concurrent requests. The wait for a free slot is part
  // of the exchange: it ends with the request's context like the rest.
  if (opts_.maxConnsPerHost > 0) {
    std::unique_lock<std::mutex> lk(impl_->hostMu);
    const auto free = [&] { return impl_->inFlight[hostKey] < opts_.maxConnsPerHost; };
    while (!free()) {
      if (auto err = ctx.Err()) {
        if (impl_->inFlight[hostKey] == 0) impl_->inFlight.erase(hostKey);
        return Fail(Error(prefix + err->Message(), *err));
      }
      // Stop requests do not wake the wait: it looks again at short steps.
      auto step = CancelContext::Clock::now() + std::chrono::milliseconds(50);
      if (auto deadline = ctx.Deadline(); deadline && *deadline < step) step = *deadline;
      impl_->hostCv.wait_until(lk, step, free);
    }
    impl_->inFlight[hostKey]++;
  }
  struct HostSlot {
    Impl* impl;
    const std::string& key;
    bool held;
    ~HostSlot() {
      if (!held) return;
      {
        std::lock_guard<std::mutex> lk(impl->hostMu);
        if (--impl->inFlight[key] == 0) impl->inFlight.erase(key);
      }
      impl->hostCv.notify_all();
    }
  } slot{impl_.get(), hostKey, opts_.maxConnsPerHost > 0};

  transport::Reply r = tr->Do(ContextInterrupt(ctx), req);
  using transport::Failure;
  if (r.failure == Failure::NoHandle) return Fail("{}could not create an HTTP handle", prefix);

  HttpResponse resp;
  resp.status = r.status;
  resp.statusLine = r.http2 ? fmt::format("{} {}", r.status, StatusText(r.status)) : std::move(r.statusText);
  for (auto& [name, value] : r.headers) {
    resp.headers[urlx::CanonicalHeaderKey(name)].push_back(std::move(value));
  }
  resp.body = std::move(r.body);
  resp.headersAt = r.headersAt;
  resp.headerLatency = Duration(r.headerLatency.count());

  // Failures after the headers: the reply with a body error.
  auto bodyFailure = [&](std::string text) -> Result<HttpResponse> {
    resp.bodyError = Error(std::move(text));
    return std::move(resp);
  };

  if (r.failure == Failure::Interrupted) {
    Error cause = ctx.Err().value_or(ErrCanceled());
    if (r.headersDone) return bodyFailure(cause.Message());
    return Fail(Error(prefix + cause.Message(), cause));
  }
  if (r.failure == Failure::HeaderTimeout)
    return Fail("{}net/http: timeout awaiting response headers", prefix);

  if (r.failure == Failure::None) {
    if (!r.headersDone) return Fail("{}EOF", prefix);
    return resp;
  }
  if (r.headersDone) {
    if (r.failure == Failure::TooLarge) {
      return bodyFailure(fmt::format("http: response body too large (limit {} bytes)", opts_.maxBodyBytes));
    }
    if (r.failure == Failure::Timeout) {
      resp.bodyError =
          Error("context deadline exceeded (Client.Timeout or context cancellation while reading body)",
                ErrDeadlineExceeded());
      return resp;
    }
    if (r.osErrno == ECONNRESET) return bodyFailure("read: connection reset by peer");
    if (r.failure == Failure::PartialBody || r.failure == Failure::Recv) return bodyFailure("unexpected EOF");
    return bodyFailure(r.text);
  }

  const bool clientTimedOut = opts_.timeout.ns > 0 && r.elapsed >= std::chrono::nanoseconds(opts_.timeout.ns);
  switch (r.failure) {
    case Failure::Timeout:
      if (clientTimedOut || r.connected) {
        // The deadline travels as its kind, not only as its words.
        return Fail(
            Error(prefix + "context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                  ErrDeadlineExceeded()));
      }
      return Fail("{}dial tcp {}: i/o timeout", prefix, DialAddress(req.url));
    case Failure::Resolve:
      return Fail("{}dial tcp: lookup {}: no such host", prefix, HostOnly(UrlHost(req.url)));
    case Failure::Connect:
      return Fail("{}dial tcp {}: connect: {}", prefix, DialAddress(req.url),
                  r.osErrno != 0 ? ErrnoText(r.osErrno) : std::string("connection refused"));
    case Failure::PeerVerification: {
      std::string why = r.text;
      if (why.find("issuer") != std::string::npos || why.find("self-signed") != std::string::npos ||
          why.find("self signed") != std::string::npos) {
        why = "x509: certificate signed by unknown authority";
      } else if (why.find("subject name") != std::string::npos ||
                 why.find("does not match") != std::string::npos) {
        why = fmt::format("x509: certificate is not valid for {}", HostOnly(UrlHost(req.url)));
      }
      return Fail("{}tls: failed to verify certificate: {}", prefix, why);
    }
    case Failure::GotNothing:
      return Fail("{}EOF", prefix);
    case Failure::Send:
    case Failure::Recv:
      if (r.osErrno == ECONNRESET) return Fail("{}read: connection reset by peer", prefix);
      if (r.osErrno == EPIPE) return Fail("{}write: broken pipe", prefix);
      return Fail("{}{}", prefix, r.text);
    default:
      return Fail("{}{}", prefix, r.text);
  }
}

Result<HttpResponse> DoTruncated(HttpClient& client, const CancelContext& ctx, const HttpRequest& req, size_t cap) {
  struct Scope {
    size_t saved;
    explicit Scope(size_t cap) : saved(tTruncateBodyAt) { tTruncateBodyAt = cap; }
    ~Scope() { tTruncateBodyAt = saved; }
  } scope(cap);
  return client.Do(ctx, req);
}

std::string HttpResponse::Get(std::string_view name) const {
  auto it = headers.find(urlx::CanonicalHeaderKey(name));
  if (it == headers.end() || it->second.empty()) return "";
  return it->second.front();
}

std::string UrlHost(std::string_view url) {
  auto p = url.find("://");
  if (p == std::string_view::npos) return "";
  std::string_view rest = url.substr(p + 3);
  auto end = rest.find_first_of("/?#");
  std::string_view auth = rest.substr(0, end);
  auto at = auth.rfind('@');
  if (at != std::string_view::npos) auth = auth.substr(at + 1);
  return std::string(auth);
}

std::string_view StatusText(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

namespace {
std::mutex gPrepareMu;
// Never destroyed: a thread object still joinable at exit would end the
// process with std::terminate.
std::thread* gPrepare = nullptr;

// The CPUs the calling thread may run on, less the one it runs on now; empty
// on a machine (or a CPU set) of one CPU.
cpu_set_t OtherCpus() {
  cpu_set_t allowed;
  const int cpu = sched_getcpu();
  if (cpu < 0 || cpu >= CPU_SETSIZE || sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    CPU_ZERO(&allowed);
  } else {
    CPU_CLR(cpu, &allowed);
  }
  return allowed;
}

}  // namespace

void PrepareTransportInBackground(std::function<void()> then) {
  std::lock_guard lock(gPrepareMu);
  if (gPrepare != nullptr) return;
  // The scheduler often queues a new thread on its creator's CPU, where the
  // two take turns while other CPUs are idle, and the preparing thread then
  // holds back the command it prepares for. The thread is kept off the
  // caller's CPU, and starts its work only once it has been moved.
  const cpu_set_t others = OtherCpus();
  auto placed = std::make_shared<std::atomic<bool>>(false);
  // A command that ends the process through exit() (a fatal message) does
  // not come back to the caller's FinishPreparingTransport: the exit waits
  // for the thread instead, before the engine's and the crypto library's
  // globals it works on are torn down. A fork (the GPG library starts its
  // engine so) waits for it too: the child would otherwise hold a copy of
  // a thread that does not run there, and of whatever lock it held.
  // The exit runs its handlers and destructors in the reverse order of their
  // registration: what the thread works on is made before the join is
  // registered, so that it is destroyed after the join. (Our own ends of the
  // process wait for the thread before they exit: routines::ExitProcess.)
  [[maybe_unused]] static const bool joinedAtExitAndFork = [] {
    (void)TransportModule();
    std::atexit([] { FinishPreparingTransport(); });
    pthread_atfork([] { FinishPreparingTransport(); }, nullptr, nullptr);
    return true;
  }();
  auto prepare = StartThread([then = std::move(then), placed] {
    placed->wait(false);
    // A missing engine is reported by the first request.
    if (auto factory = TransportFactory()) {
      ClientOptions opts;
      delete (*factory)(&opts);  // the engine's one-time set-up runs here
    }
    if (then) then();
  });
  // Without a thread nothing is prepared ahead: the first request opens
  // the engine itself.
  if (!prepare) return;
  gPrepare = new std::thread(std::move(*prepare));
  if (CPU_COUNT(&others) > 0) {
    (void)pthread_setaffinity_np(gPrepare->native_handle(), sizeof others, &others);
  }
  placed->store(true);
  placed->notify_one();
}

void FinishPreparingTransport() {
  std::lock_guard lock(gPrepareMu);
  if (gPrepare != nullptr && gPrepare->joinable()) gPrepare->join();
}

}  // namespace morvelin::http_ex
