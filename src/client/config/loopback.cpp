#include "client/config/loopback.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "client/config/fsutil.h"
#include "core/strconv.h"
#include "core/thread_start.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::config {

namespace {

constexpr size_t kMaxHeaderBytes = 64 << 10;
constexpr size_t kMaxBodyBytes = 1 << 20;
// A request must arrive whole within this time after its connection was
// accepted; a connection that sends nothing is closed without an answer.
constexpr std::chrono::seconds kRequestTime{10};
// How long a closing connection waits for the peer to finish sending, so
// that unread bytes do not turn the close into a reset that loses the answer.
constexpr std::chrono::seconds kLingerTime{1};
constexpr size_t kLingerBytes = 256 << 10;
// Connections served at once; further ones wait in the listen queue.
constexpr size_t kMaxConnections = 32;

using Clock = std::chrono::steady_clock;

}  // namespace

struct LoopbackServer::Impl {
  // One accepted connection. `fd` is closed (and set to -1) under `mu`, so
  // that Stop never shuts down a descriptor number that was reused.
  struct Conn {
    int fd = -1;
    bool handling = false;  // a whole request is being answered
    bool done = false;
    std::thread thread;
  };

  int fd = -1;
  std::thread acceptor;
  std::string host;
  int port = 0;
  bool stopped = false;  // the owner's flag: Stop ran
  LoopbackHandler handler;

  std::mutex mu;
  std::condition_variable slotFreed;
  bool closing = false;
  std::list<Conn> conns;

  void AcceptLoop();
  void ServeConnection(Conn* c);
  // Joins the threads of connections that have ended. Needs `mu`.
  void ReapLocked(std::unique_lock<std::mutex>& lock);
};

std::string JoinHostPort(const std::string& host, const std::string& port) {
  return host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
}

namespace {

std::string PercentDecode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Receives what is there before `deadline`: the byte count, 0 at the end of
// the stream, -1 on an error or when the time is up.
ssize_t RecvBefore(int fd, char* buf, size_t size, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -1;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    ssize_t n = recv(fd, buf, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

enum class ReadResult {
  Request,  // a whole request
  Nothing,  // the peer sent nothing, closed early, or ran out of time
  Bad,      // not a request this server takes: answered 400
};

// Reads one HTTP/1.x request.
ReadResult ReadRequest(int fd, LoopbackRequest& r) {
  const auto deadline = Clock::now() + kRequestTime;
  std::string buf;
  char chunk[4096];
  size_t headerEnd = std::string::npos;
  while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() > kMaxHeaderBytes) return ReadResult::Bad;
    ssize_t n = RecvBefore(fd, chunk, sizeof chunk, deadline);
    if (n <= 0) return ReadResult::Nothing;
    buf.append(chunk, static_cast<size_t>(n));
  }
  std::string_view head(buf.data(), headerEnd);
  size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return ReadResult::Bad;
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  size_t q = r.target.find('?');
  r.path = PercentDecode(std::string_view(r.target).substr(0, q));
  if (q != std::string::npos) r.rawQuery = r.target.substr(q + 1);
  size_t contentLength = 0;
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    size_t e = rest.find("\r\n");
    std::string_view h = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
    size_t colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = Lower(Trim(h.substr(0, colon)));
    std::string_view value = Trim(h.substr(colon + 1));
    if (name == "host") r.host = std::string(value);
    if (name == "content-type") r.contentType = std::string(value);
    if (name == "content-length") {
      auto n = strconv::ParseUint(value, 10, 64);
      if (!n || *n > kMaxBodyBytes) return ReadResult::Bad;
      contentLength = static_cast<size_t>(*n);
    }
  }
  r.body = buf.substr(headerEnd + 4);
  while (r.body.size() < contentLength) {
    ssize_t n = RecvBefore(fd, chunk, sizeof chunk, deadline);
    if (n <= 0) return ReadResult::Nothing;
    r.body.append(chunk, static_cast<size_t>(n));
  }
  r.body.resize(contentLength);
  return ReadResult::Request;
}

void Answer(int fd, const LoopbackResponse& out) {
  std::string reason(http_ex::StatusText(out.status));
  std::string msg = fmt::format("HTTP/1.1 {} {}\r\n", out.status, reason);
  for (const auto& [name, value] : out.headers) msg += name + ": " + value + "\r\n";
  if (!out.contentType.empty()) msg += "Content-Type: " + out.contentType + "\r\n";
  msg += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", out.body.size());
  msg += out.body;
  SendAll(fd, msg);
}

// After the answer: no more writes, and whatever the peer still sends is
// read (briefly) so that closing does not reset the connection under the
// answer.
void Linger(int fd) {
  shutdown(fd, SHUT_WR);
  const auto deadline = Clock::now() + kLingerTime;
  char chunk[4096];
  size_t drained = 0;
  while (drained < kLingerBytes) {
    ssize_t n = RecvBefore(fd, chunk, sizeof chunk, deadline);
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
}

}  // namespace

void LoopbackServer::Impl::ReapLocked(std::unique_lock<std::mutex>& lock) {
  std::list<Conn> ended;
  for (auto it = conns.begin(); it != conns.end();) {
    auto next = std::next(it);
    if (it->done) ended.splice(ended.end(), conns, it);
    it = next;
  }
  lock.unlock();
  for (auto& c : ended) c.thread.join();
  lock.lock();
}

// One request per connection: every answer says "Connection: close". Each
// connection has a thread of its own, so a connection that sends nothing (a
// browser's spare or preconnected socket) never holds up the one that
// carries the callback.
void LoopbackServer::Impl::ServeConnection(Conn* c) {
  const int conn = c->fd;
  timeval tv{5, 0};
  setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  LoopbackRequest r;
  ReadResult got = ReadRequest(conn, r);
  bool serve = false;
  {
    std::lock_guard lock(mu);
    // A request read whole after Stop began is not served: its login has
    // ended.
    serve = !closing && got != ReadResult::Nothing;
    c->handling = serve;
  }
  if (serve && got == ReadResult::Request) {
    LoopbackResponse out;
    try {
      handler(r, out);
    } catch (...) {
      out = LoopbackResponse{};
      out.status = 500;
    }
    Answer(conn, out);
  } else if (serve && got == ReadResult::Bad) {
    LoopbackResponse out;
    out.status = 400;
    Answer(conn, out);
  }
  {
    std::lock_guard lock(mu);
    c->handling = false;
  }
  if (got != ReadResult::Nothing) Linger(conn);
  std::lock_guard lock(mu);
  close(conn);
  c->fd = -1;
  c->done = true;
  slotFreed.notify_all();
}

void LoopbackServer::Impl::AcceptLoop() {
  for (;;) {
    {
      std::unique_lock lock(mu);
      ReapLocked(lock);
      slotFreed.wait(lock, [this] {
        if (closing) return true;
        size_t live = 0;
        for (const auto& c : conns) live += c.done ? 0 : 1;
        return live < kMaxConnections;
      });
      if (closing) return;
    }
    int conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listener was shut down
    }
    std::lock_guard lock(mu);
    if (closing) {
      close(conn);
      return;
    }
    Conn& c = conns.emplace_back();
    c.fd = conn;
    auto t = StartThread([this, &c] { ServeConnection(&c); });
    if (!t) {
      // A connection that gets no thread is closed unanswered; the next
      // may get one.
      close(conn);
      conns.pop_back();
      continue;
    }
    c.thread = std::move(*t);
  }
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::Listen(const std::string& host,
                                                               const std::string& port,
                                                               LoopbackHandler handler) {
  auto portNum = strconv::Atoi(port);
  if (!portNum || *portNum < 0 || *portNum > 65535) {
    return Fail("listen tcp: address {}: invalid port", JoinHostPort(host, port));
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return Fail("listen tcp: lookup {}: {}", host, gai_strerror(rc));
  }
  auto fail = [&](std::string what) {
    std::string text = fmt::format("listen tcp {}: {}: {}", JoinHostPort(host, port), what, ErrnoText(errno));
    freeaddrinfo(found);
    return Error(std::move(text));
  };
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0) return Fail(fail("socket"));
  // Address reuse only, no port sharing: a second login on the same port
  // must fail instead of quietly sharing it with the first.
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  if (bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
    Error e = fail("bind");
    close(fd);
    return Fail(e);
  }
  if (listen(fd, 16) != 0) {
    Error e = fail("listen");
    close(fd);
    return Fail(e);
  }
  freeaddrinfo(found);
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int bound = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);

  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  impl->host = host;
  impl->port = bound;
  impl->handler = std::move(handler);
  Impl* raw = impl.get();
  auto acceptor = StartThread([raw] { raw->AcceptLoop(); });
  if (!acceptor) {
    close(fd);
    return Fail("listen tcp: {}: {}", JoinHostPort(host, std::to_string(bound)), acceptor.error());
  }
  impl->acceptor = std::move(*acceptor);
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() { Stop(); }

std::string LoopbackServer::Address() const { return JoinHostPort(impl_->host, std::to_string(impl_->port)); }

int LoopbackServer::Port() const { return impl_->port; }

void LoopbackServer::Stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  {
    std::lock_guard lock(impl_->mu);
    impl_->closing = true;
    // Connections still waiting for (or lingering after) a request are cut
    // off; one whose request is being answered finishes.
    for (auto& c : impl_->conns) {
      if (c.fd >= 0 && !c.handling) shutdown(c.fd, SHUT_RDWR);
    }
  }
  impl_->slotFreed.notify_all();
  // Shutting the listening socket down wakes the accept loop.
  shutdown(impl_->fd, SHUT_RDWR);
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  std::list<Impl::Conn> conns;
  {
    std::lock_guard lock(impl_->mu);
    conns.swap(impl_->conns);
  }
  for (auto& c : conns) c.thread.join();
  close(impl_->fd);
}

}  // namespace morvelin::config
