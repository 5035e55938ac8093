// Serving the command tree over HTTP and the remote call.
#include "cli/http.h"

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "cli/command.h"
#include "core/thread_start.h"
#include "core/urlx.h"

namespace morvelin::cli {

namespace {

// The host name of the remote call's URL; the connection goes to the address
// the caller gives.
constexpr std::string_view kRPCHost = "cli-rpc";

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  while (true) {
    size_t at = s.find(sep);
    out.emplace_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return out;
}

// "GET" -> "Get", as Go's client names the operation in its errors.
std::string OpName(std::string_view method) {
  std::string out(method);
  for (size_t i = 1; i < out.size(); ++i)
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}

// Set on the accepting thread while it hands over a connection past the
// bound: the server's handling of that socket closes it at once.
thread_local bool tRefusing = false;

// The server's workers, as many as the server's own pool would start (the
// larger of 8 and one fewer than the processors), or as many of them as
// the system grants: the server goes on with those. Where it grants none
// the pool is not made and its std::system_error ends the serve (caught by
// the serve, whose failure it is). The server's own pool would end the
// process where the system refused one worker after another had started.
//
// Beside the connections the workers serve, at most as many again wait for
// a worker; a connection accepted past those is closed at once (the
// accepting thread runs its handling, which closes it unread), so that a
// crowd of slow or idle clients holds a bounded number of sockets and the
// clients past it learn so at once, never waiting in a queue without end.
class grantedPool final : public httplib::TaskQueue {
 public:
  grantedPool() {
    const size_t n = std::max<size_t>(
        8, std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() - 1 : 0);
    for (size_t i = 0; i < n; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) throw;
        break;
      }
    }
  }
  grantedPool(const grantedPool&) = delete;
  grantedPool& operator=(const grantedPool&) = delete;
  ~grantedPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      if (busy_ + jobs_.size() < 2 * threads_.size()) {
        jobs_.push_back(std::move(fn));
        fn = nullptr;
      }
    }
    if (fn) {
      tRefusing = true;
      fn();
      tRefusing = false;
      return;
    }
    cv_.notify_one();
  }

  // Runs what is queued, then ends and joins the workers.
  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      ending_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return !jobs_.empty() || ending_; });
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
      }
      fn();
      std::lock_guard lock(mu_);
      --busy_;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::list<std::function<void()>> jobs_;
  size_t busy_ = 0;  // connections being served
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

// How long a request (its line, its headers and its body) may take to
// arrive, from its first byte, or for a connection's first request from
// when a worker takes the connection, however long it waited for one; and
// a second more for every kRequestLeastRate bytes of it that arrived, so
// that a large body sent at that rate or faster arrives within its time.
// A client that sends a byte at a time holds a worker for no longer, and a
// stop waits for no longer. What had arrived by then is still read.
constexpr std::chrono::seconds kRequestTime{10};
constexpr size_t kRequestLeastRate = 64 * 1024;

// A request whose body holds more than kServedBodyMost bytes is answered
// 413, whatever its framing: one whose Content-Length says so before its
// body is read, a chunked one as its reading passes the bound (Serve's
// reader of POST, PUT and PATCH bodies; ServeHTTP for another method's),
// and any request past kServedRequestMost bytes in all (its head counted
// too) once that many arrived, never reading on.
constexpr size_t kServedRequestMost = 2 * kServedBodyMost;

// Set on a worker's thread while the request it reads ran past
// kServedRequestMost (the library's answer to the failed read is then the
// 413), or once the request is refused as too large: the connection then
// ends, since what the client still sends is no request.
thread_local bool tRequestTooLarge = false;

std::string requestTooLargeText() {
  return "ERR! the request body is larger than " + std::to_string(kServedBodyMost) + " bytes";
}

void refuseTooLarge(httplib::Response& res) {
  tRequestTooLarge = true;
  res.status = 413;
  res.set_header("Connection", "close");
  res.set_content(requestTooLargeText(), "text/plain; charset=utf-8");
}

// A served connection's socket, read through a buffer, each wait bounded by
// the server's time-outs and, while a request is read, by what is left of
// its time.
class socketStream final : public httplib::Stream {
 public:
  socketStream(int sock, time_t readSec, time_t readUsec, time_t writeSec, time_t writeUsec)
      : sock_(sock), readMs_(toMs(readSec, readUsec)), writeMs_(toMs(writeSec, writeUsec)) {}

  bool is_readable() const override {
    if (buffered() > 0) return true;
    const int ms = readWaitMs();
    return ms >= 0 && wait(POLLIN, ms);
  }
  bool is_writable() const override { return wait(POLLOUT, writeMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (buffered() == 0) {
      const int ms = readWaitMs();
      if (ms < 0 || !wait(POLLIN, ms)) return -1;
      if (inRequest_ && requestBytes_ >= kServedRequestMost) {
        tRequestTooLarge = true;
        return -1;
      }
      // Past the request's time, only what had arrived by then.
      const size_t most = late_ ? std::min(buf_.size(), lateLeft_) : buf_.size();
      ssize_t n;
      do {
        n = ::recv(sock_, buf_.data(), most, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      off_ = 0;
      len_ = static_cast<size_t>(n);
      if (late_) lateLeft_ -= len_;
      if (inRequest_) requestBytes_ += len_;
    }
    const size_t n = std::min(size, buffered());
    std::memcpy(ptr, buf_.data() + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  int socket() const override { return sock_; }

  // Whether a read of the request found its time spent.
  bool TimedOut() const { return timedOut_; }
  // Whether the request ran past kServedRequestMost bytes.
  bool TooLarge() const { return tRequestTooLarge; }

  // Waits up to `seconds` for the next request's first bytes; the request
  // then has its time from `since` (a connection's first request: when the
  // worker took it), else from now.
  bool AwaitRequest(time_t seconds, std::optional<std::chrono::steady_clock::time_point> since = std::nullopt) {
    if (buffered() == 0 && !wait(POLLIN, toMs(seconds, 0))) return false;
    inRequest_ = true;
    tRequestTooLarge = false;
    late_ = false;
    lateLeft_ = 0;
    requestBytes_ = buffered();
    requestStart_ = since.value_or(std::chrono::steady_clock::now());
    return true;
  }

  // The request has been read and answered.
  void EndRequest() { inRequest_ = false; }

 private:
  static int toMs(time_t sec, time_t usec) {
    const long long ms = static_cast<long long>(sec) * 1000 + static_cast<long long>(usec) / 1000;
    return static_cast<int>(std::clamp<long long>(ms, 0, 24LL * 3600 * 1000));
  }

  size_t buffered() const { return len_ - off_; }

  // How long a read may wait: the read time-out, within what is left of
  // the request's time while it is read. Once that time is spent: no wait
  // while bytes that had arrived by then are left, else -1.
  int readWaitMs() const {
    if (!inRequest_) return readMs_;
    if (!late_) {
      const auto end = requestStart_ + kRequestTime +
                       std::chrono::milliseconds(requestBytes_ * 1000 / kRequestLeastRate);
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left > 0) return static_cast<int>(std::min<long long>(readMs_, left));
      late_ = true;
      int queued = 0;
      lateLeft_ = ::ioctl(sock_, FIONREAD, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
    }
    if (lateLeft_ > 0) return 0;
    timedOut_ = true;
    return -1;
  }

  // Whether the socket is ready for `events` (a closed or failed socket is
  // ready: its read or write then says so) within `ms`.
  bool wait(short events, int ms) const {
    pollfd p{sock_, events, 0};
    int n;
    do {
      n = ::poll(&p, 1, ms);
    } while (n < 0 && errno == EINTR);
    return n > 0;
  }

  template <class Name>
  void address(Name name, std::string& ip, int& port) const {
    sockaddr_storage sa{};
    socklen_t len = sizeof(sa);
    if (name(sock_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return;
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&sa), len, host, sizeof(host), serv, sizeof(serv),
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    ip = host;
    port = std::atoi(serv);
  }

  int sock_;
  int readMs_, writeMs_;
  std::array<char, 4096> buf_{};
  size_t off_ = 0, len_ = 0;
  bool inRequest_ = false;  // a request is being read
  size_t requestBytes_ = 0;  // of the request, read so far
  std::chrono::steady_clock::time_point requestStart_{};
  mutable bool late_ = false;      // the request's time is spent
  mutable size_t lateLeft_ = 0;    // of what had arrived by then, not yet read
  mutable bool timedOut_ = false;  // a read found nothing left to read in time
};

// After a 413 to a client still sending its body: the answer's end is sent
// and what the client goes on sending is read and dropped for a while, so
// that closing with bytes unread does not reset the connection before the
// client has read the answer.
void lingerAfterRefusal(int sock) {
  ::shutdown(sock, SHUT_WR);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::array<char, 16384> scratch{};
  size_t dropped = 0;
  while (dropped < 4 * kServedRequestMost) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    pollfd p{sock, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const ssize_t got = ::recv(sock, scratch.data(), scratch.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    dropped += static_cast<size_t>(got);
  }
}

// The server with its connections handled here: a connection the pool
// refuses is closed unread; the others are served as the library serves
// them (up to its count of requests on one connection, each awaited for
// its keep-alive time), through socketStream.
class boundedServer final : public httplib::Server {
 private:
  bool process_and_close_socket(int sock) override {
    bool served = false;
    if (!tRefusing) {
      const auto taken = std::chrono::steady_clock::now();
      socketStream strm(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
      for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        const bool first = left == keep_alive_max_count_;
        if (!strm.AwaitRequest(keep_alive_timeout_sec_, first ? std::optional(taken) : std::nullopt)) break;
        bool closed = false;
        served = process_request(strm, left == 1, closed, nullptr);
        strm.EndRequest();
        // A request past its time is answered as a bad request by the
        // library, or not at all, and the connection is then closed.
        if (!served || closed || strm.TimedOut() || strm.TooLarge()) break;
      }
      if (strm.TooLarge()) lingerAfterRefusal(sock);
      tRequestTooLarge = false;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
  }
};

}  // namespace

// ---- Listener -----------------------------------------------------------------

struct Listener::Impl {
  boundedServer server;
  std::string host;
  int port = 0;
  std::mutex mu;
  bool closed = false;
  bool started = false;
};

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::~Listener() { Close(); }

Result<std::shared_ptr<Listener>> Listener::Listen(std::string_view host, int port) {
  auto impl = std::make_unique<Impl>();
  impl->server.new_task_queue = [] { return new grantedPool(); };
  // A body declared past the bound is refused before it is read; the
  // library's refusal, and a request that ran past kServedRequestMost,
  // get the 413 with its words.
  impl->server.set_payload_max_length(kServedBodyMost);
  impl->server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (res.status != 413 && !tRequestTooLarge) return httplib::Server::HandlerResponse::Unhandled;
        refuseTooLarge(res);
        return httplib::Server::HandlerResponse::Handled;
      }));
  impl->host = std::string(host);
  if (port == 0) {
    int p = impl->server.bind_to_any_port(impl->host);
    if (p <= 0) return Fail("listen tcp {}:0: bind failed", host);
    impl->port = p;
  } else {
    if (!impl->server.bind_to_port(impl->host, port))
      return Fail("listen tcp {}:{}: bind failed", host, port);
    impl->port = port;
  }
  return std::shared_ptr<Listener>(new Listener(std::move(impl)));
}

int Listener::Port() const { return impl_->port; }

std::string Listener::Address() const {
  if (impl_->host.find(':') != std::string::npos)
    return "[" + impl_->host + "]:" + std::to_string(impl_->port);
  return impl_->host + ":" + std::to_string(impl_->port);
}

void Listener::Close() {
  if (!impl_) return;
  std::unique_lock lock(impl_->mu);
  if (impl_->closed) return;
  impl_->closed = true;
  if (!impl_->started) {
    // Never served: the bound socket is only released by a running server's
    // stop, so run it briefly.
    impl_->started = true;
    lock.unlock();
    std::atomic<bool> done{false};
    auto t = StartThread([this, &done] {
      // The server's own workers may be refused as well.
      try {
        impl_->server.listen_after_bind();
      } catch (const std::system_error&) {
      }
      done = true;
    });
    // Without a thread the socket stays bound until the process ends.
    if (!t) return;
    while (!impl_->server.is_running() && !done) std::this_thread::yield();
    impl_->server.stop();
    t->join();
    return;
  }
  lock.unlock();
  // The serving thread may not have entered its accept loop yet.
  while (!impl_->server.is_running()) {
    std::unique_lock again(impl_->mu);
    if (!impl_->started) return;
    again.unlock();
    std::this_thread::yield();
  }
  impl_->server.stop();
}

// ---- router table -----------------------------------------------------------------

Result<void> Command::RegisterHTTP() {
  std::deque<Command*> queue = {this};
  while (!queue.empty()) {
    Command* c = queue.front();
    queue.pop_front();
    for (const std::string& router : c->HTTPRouters) {
      if (routersMap_.contains(router)) return std::unexpected(NewRouterRepeatError(router));
      routersMap_[router] = c->Path();
    }
    for (const auto& child : c->Children()) queue.push_back(child.get());
  }
  return {};
}

std::optional<std::string> Command::routerPath(const std::string& urlPath) const {
  auto it = routersMap_.find(urlPath);
  if (it == routersMap_.end()) return std::nullopt;
  return it->second;
}

// ---- serving --------------------------------------------------------------------

void Command::ServeHTTP(const httplib::Request& req, httplib::Response& res) {
  // A body the library read whole (a chunked one has no length to refuse
  // it by before it is read), or a handler of another server's did.
  if (req.body.size() > kServedBodyMost) {
    refuseTooLarge(res);
    return;
  }
  // The form: the query, and for form-encoded bodies the body first.
  urlx::Values form;
  const std::string& contentType = req.get_header_value("Content-Type");
  if ((req.method == "POST" || req.method == "PUT" || req.method == "PATCH") &&
      contentType.rfind("application/x-www-form-urlencoded", 0) == 0) {
    auto body = urlx::ParseQuery(req.body);
    if (!body) {
      res.status = 200;
      return;
    }
    form = std::move(*body);
  }
  std::string_view target = req.target;
  if (size_t q = target.find('?'); q != std::string_view::npos) {
    auto query = urlx::ParseQuery(target.substr(q + 1));
    if (!query) {
      res.status = 200;
      return;
    }
    for (auto& [k, vs] : *query) {
      auto& dst = form[k];
      dst.insert(dst.end(), vs.begin(), vs.end());
    }
  }

  std::vector<std::string> args;
  if (auto mapped = routerPath(req.path)) {
    args = Split(*mapped, ' ');
  } else {
    std::string_view p = req.path;
    if (!p.empty() && p.front() == '/') p.remove_prefix(1);
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    args = Split(p, '/');
  }
  for (const auto& [name, values] : form) {
    if (name.empty() || values.empty()) continue;
    if (name[0] == '-')
      args.push_back(name);
    else if (name.size() == 1)
      args.push_back("-" + name);
    else
      args.push_back("--" + name);
    args.push_back(values.back());
  }

  std::ostringstream buffer;
  auto r = RunWith(args, &buffer, &res, {req.method});
  int status = 200;
  if (!r) {
    buffer << r.error().Message();
    if (As<commandNotFoundError>(r.error()) != nullptr)
      status = 404;
    else if (As<methodNotAllowedError>(r.error()) != nullptr)
      status = 405;
    else
      status = 500;
  }
  res.status = status;
  res.set_content(buffer.str(), "text/plain; charset=utf-8");
}

Result<void> Command::Serve(const std::vector<std::shared_ptr<Listener>>& listeners) {
  if (listeners.empty()) return Fail("no listener to serve on");
  SetIsServer(true);
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> first;
  size_t finished = 0;
  std::vector<std::thread> threads;
  for (const auto& l : listeners) {
    Listener::Impl& impl = *l->impl_;
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { ServeHTTP(req, res); };
    // The methods whose body may be a form read it here, up to the bound:
    // the library's own reading would refuse a form past 8 KiB, and hold a
    // chunked body of any size before refusing it.
    auto reading = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      std::string body;
      size_t taken = 0;
      bool tooLarge = false;
      auto take = [&](const char* data, size_t len, bool keep) {
        if (len > kServedBodyMost - taken) {
          tooLarge = true;
          return false;
        }
        taken += len;
        if (keep) body.append(data, len);
        return true;
      };
      // A multipart body is no form of the serve's: counted, not kept.
      const bool read =
          req.is_multipart_form_data()
              ? reader([](const httplib::MultipartFormData&) { return true; },
                       [&](const char* data, size_t len) { return take(data, len, false); })
              : reader([&](const char* data, size_t len) { return take(data, len, true); });
      // The library refuses a Content-Length past the bound (its own 413).
      if (tooLarge || res.status == 413) {
        refuseTooLarge(res);
        return;
      }
      if (!read) {
        // Cut short or late: a bad request, as the library answers one.
        res.status = 400;
        return;
      }
      httplib::Request whole = req;
      whole.body = std::move(body);
      ServeHTTP(whole, res);
    };
    impl.server.Get(".*", handler);
    impl.server.Post(".*", reading);
    impl.server.Put(".*", reading);
    impl.server.Patch(".*", reading);
    impl.server.Delete(".*", handler);
    impl.server.Options(".*", handler);
    auto t = StartThread([&, l] {
      Listener::Impl& li = *l->impl_;
      bool run = false;
      {
        std::lock_guard lock(li.mu);
        if (!li.closed) li.started = run = true;
      }
      std::optional<Error> refused;
      // The server's own workers are threads the system may refuse.
      try {
        if (run) li.server.listen_after_bind();
      } catch (const std::system_error& e) {
        refused = Errorf("serve on {}: {}", l->Address(), ThreadRefusedText(e.code()));
      }
      {
        std::lock_guard lock(li.mu);
        li.started = false;
      }
      std::lock_guard lock(mu);
      if (!first) first = refused ? *refused : Errorf("serve on {}: listener closed", l->Address());
      ++finished;
      cv.notify_all();
    });
    if (!t) {
      // The listeners served so far are closed, and the serve fails.
      std::lock_guard lock(mu);
      if (!first) first = Errorf("serve on {}: {}", l->Address(), t.error());
      ++finished;
      break;
    }
    threads.push_back(std::move(*t));
  }
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return finished > 0; });
  }
  for (const auto& l : listeners) l->Close();
  for (auto& t : threads) t.join();
  return std::unexpected(*first);
}

Result<void> Command::ListenAndServeHTTP(std::string_view address) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos)
    return Fail("listen tcp: address {}: missing port in address", address);
  std::string host(address.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  int port = 0;
  std::string_view portText = address.substr(colon + 1);
  if (portText.empty() || portText.size() > 5 ||
      !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      (port = std::stoi(std::string(portText))) > 65535)
    return Fail("listen tcp: address {}: invalid port", address);
  SetIsServer(true);
  MORVELIN_TRY(listener, Listener::Listen(host, port));
  return Serve({listener});
}

// ---- remote call --------------------------------------------------------------------

Result<void> Command::RPC(std::string_view hostPort, Context& ctx) {
  std::string path = "/";
  if (!ctx.Path().empty()) {
    for (const std::string& word : Split(ctx.Path(), ' ')) {
      if (path.size() > 1) path += "/";
      path += word;
    }
  }
  const std::string method = HTTPMethods.empty() ? std::string("POST") : HTTPMethods.front();
  const std::string url = "http://" + std::string(kRPCHost) + path;

  httplib::Request req;
  req.method = method;
  req.path = path;
  req.body = urlx::Encode(ctx.FormValues());
  req.set_header("Host", std::string(kRPCHost));
  req.set_header("Content-Type", "application/x-www-form-urlencoded");
  req.set_header("User-Agent", "cli-RPC");

  httplib::Client client("http://" + std::string(hostPort));
  if (!client.is_valid()) return Fail("{} \"{}\": invalid address {}", OpName(method), url, hostPort);
  auto res = client.send(req);
  if (!res) return Fail("{} \"{}\": {}", OpName(method), url, httplib::to_string(res.error()));
  MORVELIN_TRY_VOID(ctx.Write(res->body));
  return {};
}

}  // namespace morvelin::cli
