/*
 * Opens the sockets that log targets write to and wraps them in one connection type. Dial resolves
 * the address, connects with a bounded wait, sets the timeouts and, when TLS is asked for,
 * completes a verified handshake before it returns an FdConn. Until that object exists, each
 * failing path in Dial has to release the descriptor and TLS objects itself; afterwards the
 * destructor does. Calls that may make the TLS library write run under the SIGPIPE guard, while
 * plain sends use MSG_NOSIGNAL.
 */
#include "log_forwarding/sinks/netconn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>

#include "infra/utils/no_sigpipe.h"

namespace morvelin::log {
namespace {

// Reports the oldest error in the thread's OpenSSL queue and drops the rest, so that a leftover
// cannot be blamed on a later call. An empty queue means that the library recorded no error of its
// own.
std::string SslErrorText() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "connection closed";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

// TLS writes go through write(2), where MSG_NOSIGNAL cannot be passed:
// they run under utils::NoSigPipe, told of a write that met a reader that
// has gone, so that it consumes that write's SIGPIPE and no other.
using utils::NoSigPipe;

// Runs one call of the TLS library that may write to the socket under the
// guard, and tells the guard what the write failed with.
template <typename Call>
int WithoutSigPipe(Call call) {
  NoSigPipe guard;
  // Cleared so that a failure which sets no errno does not pass an old value to the guard.
  errno = 0;
  const int r = call();
  if (r <= 0) guard.NoteWriteError(errno);
  return r;
}

// Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. The limit
// holds for each blocking send or receive, not for a whole Write.
void SetTimeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Owns the descriptor and, for TLS, the context and session; ctx and ssl are both null on a plain
// socket.
class FdConn : public NetConn {
 public:
  FdConn(int fd, SSL_CTX* ctx = nullptr, SSL* ssl = nullptr) : fd_(fd), ctx_(ctx), ssl_(ssl) {}
  ~FdConn() override {
    if (ssl_) {
      // Sends the closing alert, so it must run while the session and the descriptor are still
      // open.
      WithoutSigPipe([this] { return SSL_shutdown(ssl_); });
      SSL_free(ssl_);
    }
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }
  // Loops because a stream socket may take only part of the bytes. After a failure an earlier part
  // may already have been sent. Empty input sends nothing, not even an empty datagram.
  Result<void> Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (ssl_) {
        const int n =
            WithoutSigPipe([&] { return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())); });
        if (n <= 0) return Fail("write: {}", SslErrorText());
        bytes.remove_prefix(static_cast<size_t>(n));
      } else {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR) continue;
          return Fail("write: {}", std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
      }
    }
    return {};
  }

 private:
  int fd_;
  SSL_CTX* ctx_;
  SSL* ssl_;
};

// Connects a socket with a bounded wait.
bool ConnectWithin(int fd, const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout, int& err) {
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = ::connect(fd, addr, len);
  if (r != 0 && errno != EINPROGRESS) {
    err = errno;
    return false;
  }
  if (r != 0) {
    pollfd p{fd, POLLOUT, 0};
    int pr = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (pr <= 0) {
      err = pr == 0 ? ETIMEDOUT : errno;
      return false;
    }
    // A writable socket only means that the attempt has ended; SO_ERROR tells whether it
    // succeeded.
    socklen_t elen = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen);
    if (err != 0) return false;
  }
  // Back to blocking mode, which the send and receive timeouts and the TLS calls rely on.
  fcntl(fd, F_SETFL, flags);
  return true;
}

// The caller owns the returned context. Given roots replace the system's rather than adding to
// them.
Result<SSL_CTX*> MakeContext(const TlsDial& tls) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return Fail("tls: {}", SslErrorText());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (tls.rootsPem.empty()) {
    SSL_CTX_set_default_verify_paths(ctx);
    return ctx;
  }
  BIO* bio = BIO_new_mem_buf(tls.rootsPem.data(), static_cast<int>(tls.rootsPem.size()));
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  int added = 0;
  // Reads until no further certificate parses. The store takes its own reference, hence the free
  // on each turn.
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  // The read that ends the loop leaves an error in the queue even when all went well.
  ERR_clear_error();
  BIO_free(bio);
  if (added == 0) {
    SSL_CTX_free(ctx);
    return Fail("failed to parse PEM certificate");
  }
  return ctx;
}

}  // namespace

Result<std::unique_ptr<NetConn>> Dial(std::string_view network, std::string_view address,
                                      const std::optional<TlsDial>& tls, std::chrono::milliseconds timeout) {
  if (network == "unixgram") {
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail("dial unixgram {}: {}", address, std::strerror(errno));
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::string path(address.substr(0, sizeof sa.sun_path - 1));
    std::memcpy(sa.sun_path, path.data(), path.size());
    int err = 0;
    if (!ConnectWithin(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa, timeout, err)) {
      ::close(fd);
      return Fail("dial unixgram {}: connect: {}", address, std::strerror(err));
    }
    SetTimeouts(fd, timeout);
    return std::make_unique<FdConn>(fd);
  }
  bool udp = network == "udp";
  if (!udp && network != "tcp") return Fail("dial {}: unknown network {}", address, network);
  if (udp && tls) return Fail("dial udp {}: TLS needs the tcp network", address);
  // The last colon separates the port, so "[::1]:514" gives host "[::1]" and port "514"; the
  // brackets are removed below for the lookup.
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return Fail("dial {} {}: missing port in address", network, address);
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = udp ? SOCK_DGRAM : SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    return Fail("dial {} {}: lookup {}: {}", network, address, host, gai_strerror(rc));
  }
  int fd = -1;
  int err = 0;
  // Tries the addresses in resolver order and keeps the first that connects. Each gets the full
  // timeout, so two silent ones at 10 s each take 20 s. A negative fd after the loop means that
  // none worked.
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    if (ConnectWithin(fd, ai->ai_addr, ai->ai_addrlen, timeout, err)) break;
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) return Fail("dial {} {}: connect: {}", network, address, std::strerror(err));
  // Set before the handshake, so that its reads and writes are bounded too.
  SetTimeouts(fd, timeout);
  if (!tls) return std::make_unique<FdConn>(fd);

  auto ctx = MakeContext(*tls);
  if (!ctx) {
    ::close(fd);
    return Fail(ctx.error());
  }
  SSL* ssl = SSL_new(*ctx);
  SSL_set_fd(ssl, fd);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  in6_addr ip{};
  // Only tests whether the host is an IP literal; the parsed bytes are not used. A literal is
  // matched against the certificate's IP addresses, while a name is matched as a host name and
  // also sent as SNI, which does not carry literals.
  if (inet_pton(AF_INET, host.c_str(), &ip) == 1 || inet_pton(AF_INET6, host.c_str(), &ip) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    SSL_set_tlsext_host_name(ssl, host.c_str());
  }
  const int connected = WithoutSigPipe([ssl] { return SSL_connect(ssl); });
  if (connected != 1) {
    // A certificate problem is reported first, since its text says more than the general handshake
    // error.
    long v = SSL_get_verify_result(ssl);
    std::string why = v != X509_V_OK ? X509_verify_cert_error_string(v) : SslErrorText();
    SSL_free(ssl);
    SSL_CTX_free(*ctx);
    ::close(fd);
    return Fail("tls handshake with {}: {}", address, why);
  }
  return std::make_unique<FdConn>(fd, *ctx, ssl);
}

}  // namespace morvelin::log
