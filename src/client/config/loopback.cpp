#include "client/config/loopback.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>


#include "client/config/fsutil.h"
#include "core/strconv.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::config {

struct LoopbackServer::Impl {
  int fd = -1;
  std::thread thread;
  std::string host;
  int port = 0;
  bool stopped = false;
  LoopbackHandler handler;
};

std::string JoinHostPort(const std::string& host, const std::string& port) {
  return host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
}

namespace {

constexpr size_t kMaxHeaderBytes = 64 << 10;
constexpr size_t kMaxBodyBytes = 1 << 20;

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
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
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

// Reads one HTTP/1.x request; false when the connection did not carry a
// readable one (the caller then answers 400 or just closes).
bool ReadRequest(int fd, LoopbackRequest& r) {
  std::string buf;
  char chunk[4096];
  size_t headerEnd = std::string::npos;
  while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() > kMaxHeaderBytes) return false;
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
  }
  std::string_view head(buf.data(), headerEnd);
  size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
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
      if (!n || *n > kMaxBodyBytes) return false;
      contentLength = static_cast<size_t>(*n);
    }
  }
  r.body = buf.substr(headerEnd + 4);
  while (r.body.size() < contentLength) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    r.body.append(chunk, static_cast<size_t>(n));
  }
  r.body.resize(contentLength);
  return true;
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

// One request per connection: a kept-alive browser connection would
// otherwise hold up stopping the listener.
void Serve(int conn, const LoopbackHandler& handler) {
  timeval tv{5, 0};
  setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  LoopbackRequest r;
  LoopbackResponse out;
  if (!ReadRequest(conn, r)) {
    out.status = 400;
  } else {
    try {
      handler(r, out);
    } catch (...) {
      out = LoopbackResponse{};
      out.status = 500;
    }
  }
  Answer(conn, out);
  shutdown(conn, SHUT_WR);
  close(conn);
}

}  // namespace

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
  impl->thread = std::thread([raw] {
    for (;;) {
      int conn = accept4(raw->fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the listener was shut down
      }
      Serve(conn, raw->handler);
    }
  });
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() { Stop(); }

std::string LoopbackServer::Address() const { return JoinHostPort(impl_->host, std::to_string(impl_->port)); }

int LoopbackServer::Port() const { return impl_->port; }

void LoopbackServer::Stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  // Shutting the listening socket down wakes the accept loop.
  shutdown(impl_->fd, SHUT_RDWR);
  if (impl_->thread.joinable()) impl_->thread.join();
  close(impl_->fd);
}

}  // namespace morvelin::config
