#include "fake/fake_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "core/testing/local_server.h"
#include "fake/handoff.h"

namespace morvelin::fake {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The inode of the socket of this host's TCP connection from local to peer,
// asked of the kernel by its four addresses (sock_diag), or 0.
uint64_t SocketInode(const std::string& localAddr, int localPort, const std::string& peerAddr, int peerPort) {
  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
  } msg{};
  msg.nlh.nlmsg_len = sizeof msg;
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST;
  msg.req.sdiag_family = AF_INET;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  msg.req.id.idiag_sport = htons(static_cast<uint16_t>(localPort));
  msg.req.id.idiag_dport = htons(static_cast<uint16_t>(peerPort));
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (inet_pton(AF_INET, localAddr.c_str(), &msg.req.id.idiag_src[0]) != 1) return 0;
  if (inet_pton(AF_INET, peerAddr.c_str(), &msg.req.id.idiag_dst[0]) != 1) return 0;
  int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return 0;
  uint64_t inode = 0;
  if (send(nl, &msg, sizeof msg, 0) == static_cast<ssize_t>(sizeof msg)) {
    alignas(nlmsghdr) char buf[8192];
    ssize_t n = recv(nl, buf, sizeof buf, 0);
    auto* h = reinterpret_cast<nlmsghdr*>(buf);
    for (; n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)); h = NLMSG_NEXT(h, n)) {
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) break;
      inode = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_inode;
      break;
    }
  }
  close(nl);
  return inode;
}

// A descriptor of this process's own for the socket with that inode (a
// duplicate), or -1. Only the thread that serves the connection calls it:
// the descriptors of other connections are read as names under /proc and
// never touched, since their threads may be closing them meanwhile.
int DupSocket(uint64_t inode) {
  if (inode == 0) return -1;
  const std::string want = "socket:[" + std::to_string(inode) + "]";
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int found = -1;
  while (dirent* e = readdir(d)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    char link[64];
    std::string path = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(path.c_str(), link, sizeof link);
    if (n > 0 && std::string_view(link, static_cast<size_t>(n)) == want) {
      found = std::atoi(e->d_name);
      break;
    }
  }
  closedir(d);
  return found < 0 ? -1 : fcntl(found, F_DUPFD_CLOEXEC, 0);
}

// One accepted connection, while a worker serves it: a duplicate of its
// socket, taken when its first request arrives, lets the server stop it from
// another thread without touching the descriptor its worker closes.
struct Connection {
  int fd = -1;
};

// The connection the calling worker thread serves.
thread_local Connection* tlsConnection = nullptr;

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() + 0 && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A route path ending in "*" matches every path that starts with the rest.
bool PathMatches(std::string_view route, std::string_view path) {
  if (route.ends_with('*')) return path.starts_with(route.substr(0, route.size() - 1));
  return route == path;
}

struct RouteEntry {
  std::string method, path;
  Handler handler;
};

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return EqualFold(h.first, name); });
}

std::vector<std::string> RecordedRequest::HeaderValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) out.push_back(v);
  }
  return out;
}

struct FakeServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;

  mutable std::mutex mu;
  std::condition_variable stopCv;
  bool stopping = false;
  std::deque<Reply> queue;
  std::vector<RouteEntry> routes;
  struct HookEntry {
    std::string method, path;
    RequestHook hook;
  };
  std::vector<HookEntry> beforeReply;
  Reply fallback = Reply::Json(404, R"({"error":"NotFound","message":"no route"})");
  std::vector<RecordedRequest> records;
  size_t abandoned = 0;
  // Set: every request's connection is closed unanswered and unrecorded.
  bool unreachable = false;
  // This server's turns with the test (fake/handoff.h).
  Handoff handoff;
  // The connections being served, under their own lock (a worker may wait on
  // `mu` in a reply's delay while Stop shuts connections down).
  std::mutex connMu;
  std::set<Connection*> connections;

  // Runs one connection's task, tracking it while it runs.
  void Track(const std::function<void()>& fn) {
    Connection c;
    {
      std::lock_guard<std::mutex> lk(connMu);
      connections.insert(&c);
    }
    tlsConnection = &c;
    fn();
    tlsConnection = nullptr;
    std::lock_guard<std::mutex> lk(connMu);
    connections.erase(&c);
    if (c.fd >= 0) close(c.fd);
  }

  // The calling worker's connection, with its duplicate taken once.
  Connection* Current(const httplib::Request& req) {
    Connection* c = tlsConnection;
    if (c == nullptr) return nullptr;
    std::lock_guard<std::mutex> lk(connMu);
    if (c->fd < 0) c->fd = DupSocket(SocketInode(req.local_addr, req.local_port, req.remote_addr, req.remote_port));
    return c;
  }

  // Makes the calling worker's connection end with a reset, at once.
  void AbortConnection(const httplib::Request& req) {
    Connection* c = Current(req);
    std::lock_guard<std::mutex> lk(connMu);
    if (c == nullptr || c->fd < 0) return;
    linger lg{1, 0};
    setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    shutdown(c->fd, SHUT_RDWR);
  }

  // Shuts every connection being served down, so that their workers stop
  // waiting on idle kept-alive connections at once.
  void ShutdownConnections() {
    std::lock_guard<std::mutex> lk(connMu);
    for (Connection* c : connections) {
      if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
    }
  }

  // Waits out a reply's delay. The wait ends early when the server stops,
  // or when the client closes its connection (a caller that gave up on the
  // request), which is counted.
  void Hold(const httplib::Request& req, std::chrono::milliseconds delay) {
    Connection* c = Current(req);
    const int fd = c != nullptr ? c->fd : -1;  // closed only by this worker, after the request
    const auto until = std::chrono::steady_clock::now() + delay;
    std::unique_lock<std::mutex> lk(mu);
    // The server shuts connections down only after `stopping` is set, under
    // this lock: a hang-up seen while it is not set is the client's.
    while (!stopping) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return;
      pollfd p{fd, POLLRDHUP, 0};
      if (fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        ++abandoned;
        return;
      }
      stopCv.wait_for(lk, std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
    }
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    Current(req);
    {
      std::unique_lock<std::mutex> lk(mu);
      if (unreachable) {
        lk.unlock();
        AbortConnection(req);
        res.status = 500;
        return;
      }
    }
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    auto q = rec.target.find('?');
    rec.path = rec.target.substr(0, q);
    if (q != std::string::npos) {
      rec.rawQuery = rec.target.substr(q + 1);
      std::string_view rest = rec.rawQuery;
      while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        auto eq = pair.find('=');
        std::string key = PercentDecode(pair.substr(0, eq));
        std::string val = eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1));
        if (!pair.empty()) rec.query[key].push_back(val);
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
      }
    }
    for (const auto& [k, v] : req.headers) {
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      rec.headers.emplace_back(k, v);
    }
    rec.body = req.body;
    rec.remoteAddr = req.remote_addr + ":" + std::to_string(req.remote_port);

    Reply reply;
    {
      std::unique_lock<std::mutex> lk(mu);
      records.push_back(rec);
      if (!queue.empty()) {
        reply = std::move(queue.front());
        queue.pop_front();
      } else {
        Handler h;
        for (const auto& r : routes) {
          if ((r.method == "*" || r.method == rec.method) && PathMatches(r.path, rec.path)) h = r.handler;
        }
        lk.unlock();
        reply = h ? h(rec) : fallback;
      }
    }
    std::vector<RequestHook> hooks;
    {
      std::lock_guard<std::mutex> lk(mu);
      for (const auto& r : beforeReply) {
        if ((r.method == "*" || r.method == rec.method) && PathMatches(r.path, rec.path)) hooks.push_back(r.hook);
      }
    }
    for (const auto& hook : hooks) hook(rec);
    if (reply.delay.count() > 0) Hold(req, reply.delay);
    if (reply.fault == Reply::Fault::CloseBeforeReply) {
      AbortConnection(req);
      res.status = 500;
      return;
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.fault == Reply::Fault::CutBody) {
      auto body = std::make_shared<std::string>(reply.body);
      res.set_content_provider(body->size(), reply.contentType,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body->data(), body->size() / 2);
                                 return false;
                               });
      return;
    }
    if (!reply.chunks.empty()) {
      auto chunks = std::make_shared<std::vector<std::string>>(reply.chunks);
      auto before = reply.beforeChunk;
      res.set_chunked_content_provider(reply.contentType, [chunks, before, i = size_t{0}](size_t, httplib::DataSink& sink) mutable {
        if (i == chunks->size()) {
          sink.done();
          return true;
        }
        if (before) before(i);
        const std::string& c = (*chunks)[i++];
        return sink.write(c.data(), c.size());
      });
      return;
    }
    // A 204 carries no body on the wire, whatever the reply holds: a body
    // there would be read as the start of the next reply on the connection.
    if (reply.status != 204) res.set_content(reply.body, reply.contentType);
  }
};

namespace {

// The server's pool of workers, 64 of them, tracking the connection each one
// serves.
class TrackingQueue : public httplib::TaskQueue {
 public:
  explicit TrackingQueue(FakeServer::Impl* impl) : impl_(impl), pool_(64) {}
  void enqueue(std::function<void()> fn) override {
    pool_.enqueue([impl = impl_, fn = std::move(fn)] { impl->Track(fn); });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  FakeServer::Impl* impl_;
  httplib::ThreadPool pool_;
};

// The HTTP library (built without the thread checker's instrumentation)
// makes a few tables of its own the first time it serves a request; the
// checker cannot see the guard an uninstrumented function's statics pass,
// and reported a later worker's read of them as a race with the first
// worker's write. One exchange of each kind served here first, by a server
// whose threads have all ended before any fake starts, makes them in an
// order the checker sees (its threads are joined; the fakes' are started
// after). Only the thread checker's trees need it.
void WarmHttpLibrary() {
#ifdef __SANITIZE_THREAD__
  static std::once_flag once;
  std::call_once(once, [] {
    httplib::Server warm;
    auto answer = [](const httplib::Request& req, httplib::Response& res) {
      if (req.has_param("chunked")) {
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
          sink.write("{}", 2);
          sink.done();
          return true;
        });
      } else if (req.has_param("empty")) {
        res.status = 204;
      } else {
        res.set_content(R"({"ok":true})", "application/json");
      }
    };
    warm.Get(".*", answer);
    warm.Post(".*", answer);
    warm.Put(".*", answer);
    const int port = warm.bind_to_any_port("127.0.0.1");
    if (port <= 0) return;
    std::thread listener([&warm] { warm.listen_after_bind(); });
    for (int i = 0; i < 500 && !warm.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      const httplib::Headers headers{{"Accept", "*/*"}, {"Accept-Encoding", "gzip, deflate, br"},
                                     {"User-Agent", "warm-up"}, {"Authorization", "Bearer t"}};
      (void)c.Get("/warm?a=1&b=%20", headers);
      (void)c.Post("/warm", headers, R"({"a":1})", "application/json");
      (void)c.Put("/warm?empty=1", headers, "x", "text/plain");
      (void)c.Get("/warm?chunked=1", headers);
      (void)c.Post("/warm", headers, "a=1&b=2", "application/x-www-form-urlencoded");
    }
    warm.stop();
    listener.join();
  });
#endif
}

}  // namespace

FakeServer::FakeServer() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<FakeServer> FakeServer::Start(ServerOptions opts) {
  WarmHttpLibrary();
  std::unique_ptr<FakeServer> s(new FakeServer());
  Impl* impl = s->impl_.get();
  impl->tls = opts.tls;
  if (opts.tls) {
    if (opts.pki == nullptr) return nullptr;
    BIO* cb =
        BIO_new_mem_buf(opts.pki->serverCertPem.data(), static_cast<int>(opts.pki->serverCertPem.size()));
    BIO* kb = BIO_new_mem_buf(opts.pki->serverKeyPem.data(), static_cast<int>(opts.pki->serverKeyPem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO_free(kb);
    if (cert == nullptr || key == nullptr) {
      X509_free(cert);
      EVP_PKEY_free(key);
      return nullptr;
    }
    X509_STORE* clientCAs = nullptr;
    if (opts.requireClientCert) {
      clientCAs = X509_STORE_new();
      BIO* ab = BIO_new_mem_buf(opts.pki->caCertPem.data(), static_cast<int>(opts.pki->caCertPem.size()));
      X509* ca = PEM_read_bio_X509(ab, nullptr, nullptr, nullptr);
      BIO_free(ab);
      if (ca != nullptr) X509_STORE_add_cert(clientCAs, ca);
      X509_free(ca);
    }
    // The server takes the store over.
    auto ssl = std::make_unique<httplib::SSLServer>(cert, key, clientCAs);
    if (opts.maxTls12 && ssl->ssl_context() != nullptr) SSL_CTX_set_max_proto_version(ssl->ssl_context(), TLS1_2_VERSION);
    // A server that verifies clients must name its session context, or a
    // client resuming a session on a new connection is refused.
    static constexpr unsigned char kSessionContext[] = "morvelin-fake";
    if (opts.requireClientCert && ssl->is_valid()) {
      SSL_CTX_set_session_id_context(ssl->ssl_context(), kSessionContext, sizeof kSessionContext - 1);
    }
    impl->server = std::move(ssl);
    X509_free(cert);
    EVP_PKEY_free(key);
  } else {
    impl->server = std::make_unique<httplib::Server>();
  }
  auto& svr = *impl->server;
  if (!svr.is_valid()) return nullptr;
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->handoff.TakesIn();
    impl->Serve(req, res);
    impl->handoff.Publishes();
  };
  svr.Get(".*", handler);
  svr.Post(".*", handler);
  svr.Put(".*", handler);
  svr.Patch(".*", handler);
  svr.Delete(".*", handler);
  svr.Options(".*", handler);
  svr.set_payload_max_length(size_t{64} << 20);
  // The server writes a reply's headers and its body separately; with Nagle's
  // algorithm on, the body then waits for the client's delayed ACK of the
  // headers (about 40 ms) on every kept-alive connection after its first
  // exchange. A real front end does not stall like that, so neither does this.
  svr.set_tcp_nodelay(true);
  if (opts.keepAliveMaxCount > 0) svr.set_keep_alive_max_count(opts.keepAliveMaxCount);
  // Each kept-alive connection holds a worker until its client closes it or
  // 5 s pass; a client fanning out dozens of requests at once must not wait
  // for that, so the pool is larger than any such fan-out.
  svr.new_task_queue = [impl] { return new TrackingQueue(impl); };
  // The installed library is built with a queue of 5 connections waiting to
  // be accepted, whatever this build defines: a burst of callers (the agent's
  // sixteen fetches at once) overflowed it, and each dropped connection
  // attempt was retried by the caller's system only after a second. The
  // listening socket is therefore given the larger queue once bound.
  int listening = -1;
  const bool fixedPort = opts.port > 0;
  svr.set_socket_options([&listening, fixedPort](socket_t sock) {
    if (fixedPort) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    } else {
      httplib::default_socket_options(sock);
    }
    listening = sock;
  });
  // Tests of two runs on the machine that need the same fixed port take turns.
  if (fixedPort) {
    if (std::string why = local_server::TakeFixedPortTurn(opts.port); !why.empty()) {
      std::fprintf(stderr, "fake server: %s\n", why.c_str());
      return nullptr;
    }
  }
  impl->port = fixedPort ? (svr.bind_to_port("127.0.0.1", opts.port) ? opts.port : -1) : svr.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) return nullptr;
  if (listening >= 0) (void)::listen(listening, CPPHTTPLIB_LISTEN_BACKLOG);
  svr.set_socket_options(httplib::default_socket_options);
  impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  for (int i = 0; i < 500 && !svr.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return s;
}

FakeServer::~FakeServer() { Stop(); }

void FakeServer::Stop() {
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopCv.notify_all();
  if (impl_->server) impl_->server->stop();
  impl_->ShutdownConnections();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeServer::Port() const { return impl_->port; }
std::string FakeServer::HostPort() const { return "127.0.0.1:" + std::to_string(impl_->port); }
std::string FakeServer::BaseUrl() const { return (impl_->tls ? "https://" : "http://") + HostPort(); }

void FakeServer::Route(std::string method, std::string path, Reply reply) {
  Route(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

void FakeServer::Route(std::string method, std::string path, Handler handler) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

void FakeServer::BeforeReply(std::string method, std::string path, RequestHook hook) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->beforeReply.push_back({std::move(method), std::move(path), std::move(hook)});
}

void FakeServer::Enqueue(Reply reply) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->queue.push_back(std::move(reply));
}

void FakeServer::SetUnreachable(bool unreachable) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->unreachable = unreachable;
}

void FakeServer::SetDefault(Reply reply) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->fallback = std::move(reply);
}

std::vector<RecordedRequest> FakeServer::Requests() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->records;
}

size_t FakeServer::RequestCount() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->records.size();
}

size_t FakeServer::AbandonedRequests() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->abandoned;
}

void FakeServer::ClearRequests() {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->records.clear();
}

}  // namespace morvelin::fake
