/*
 * Turns lists of Redis commands into bytes, sends them over a non-blocking TCP or TLS socket and
 * parses what comes back. The public calls of Conn all go through exchange, which takes a socket
 * from the idle list or dials one, runs roundTrip on it and puts it back only after a full
 * success. Dialing may first ask a sentinel for the master's address, then connects, does the TLS
 * handshake and authenticates before a socket carries a caller's command. Blocking happens in
 * Socket::wait, which polls in short slices so that the context's end is noticed. The mutex guards
 * just the idle list and the closed flag and is not held during network traffic, so callers run in
 * parallel on separate sockets.
 */
#include "infra/redis_utils/resp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morvelin::redis_utils {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the oldest entry of OpenSSL's per-thread error queue and clears the rest, so that a later
// failure on this thread does not report a stale cause.
std::string sslErrorText() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "unknown TLS error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

// Deep-copies the hiredis tree, nested arrays included, so the caller can free the original at
// once. An error inside an array stays a kError element and does not fail the whole reply.
Reply fromHiredis(const redisReply* r) {
  Reply out;
  switch (r->type) {
    case REDIS_REPLY_STRING:
      out.kind = Reply::kString;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_STATUS:
      out.kind = Reply::kStatus;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ERROR:
      out.kind = Reply::kError;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_INTEGER:
      out.kind = Reply::kInteger;
      out.integer = r->integer;
      break;
    case REDIS_REPLY_ARRAY:
      out.kind = Reply::kArray;
      out.elements.reserve(r->elements);
      for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(fromHiredis(r->element[i]));
      break;
    // Nil lands here, and so does any reply type without a case above.
    default:
      out.kind = Reply::kNil;
  }
  return out;
}

// Passes explicit lengths, so arguments may hold zero bytes, spaces or line breaks. argv points
// into the strings of cmd, which must stay unchanged until the format call returns. The buffer
// belongs to hiredis and is released with its own function.
void appendCommand(std::string& out, const Args& cmd) {
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  argv.reserve(cmd.size());
  lens.reserve(cmd.size());
  for (const auto& a : cmd) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  char* buf = nullptr;
  int n = redisFormatCommandArgv(&buf, static_cast<int>(argv.size()), argv.data(), lens.data());
  if (n > 0) out.append(buf, static_cast<size_t>(n));
  redisFreeCommand(buf);
}

// Milliseconds poll may wait: at most 100 ms, so a stop request is seen soon.
Result<int> pollSlice(const Ctx& ctx) {
  if (auto err = ctx.Err()) return Fail(*err);
  int ms = 100;
  if (auto d = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*d - Clock::now()).count();
    // The lower bound of 1 matters: a negative value would make poll wait without limit, and 0
    // would make the loop spin. With 30 ms left the slice is 30, with 0.4 ms left it is 1, with 5
    // s left it is 100.
    ms = static_cast<int>(std::clamp<int64_t>(left, 1, 100));
  }
  return ms;
}

bool isIPLiteral(const std::string& host) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

Result<std::pair<std::string, std::string>> splitHostPort(const std::string& address) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) {
    return Fail("address {}: missing port in address", address);
  }
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "127.0.0.1";
  return std::pair{host, address.substr(colon + 1)};
}

}  // namespace

std::optional<Error> ReplyError(const Reply& r) {
  if (r.kind == Reply::kError) return Errorf(r.str);
  return std::nullopt;
}

// EVALSHA names a script by the SHA-1 of its exact source, written as 40 lower-case hex digits.
// Each byte gives its high half first: 0xa9 becomes "a9". The digest is computed once here, so
// source must not change afterwards.
Script::Script(std::string src) : source(std::move(src)) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(source.data(), source.size(), md, &len, EVP_sha1(), nullptr);
  static const char* hex = "0123456789abcdef";
  for (unsigned i = 0; i < len; ++i) {
    sha1 += hex[md[i] >> 4];
    sha1 += hex[md[i] & 15];
  }
}

// ---- one network connection ---------------------------------------------------

class Socket {
 public:
  // Takes ownership of the descriptor and of ssl, which may be null for plain TCP. dialAddress
  // sets ssl_ later, once the TCP connection stands.
  Socket(int fd, SSL* ssl) : fd_(fd), ssl_(ssl), reader_(redisReaderCreate()) {}
  ~Socket() {
    // The TLS close notice needs the open descriptor, so this comes before close.
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    if (fd_ >= 0) ::close(fd_);
    if (reader_) redisReaderFree(reader_);
  }

  // Loops until all bytes are written, since a non-blocking socket may accept just a part. After a
  // "would block" result, bytes is left as it was, so the next SSL_write repeats the same pointer
  // and length, as OpenSSL requires.
  Result<void> Send(const Ctx& ctx, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n;
      short want = POLLOUT;
      if (ssl_) {
        // SSL_get_error also looks at the thread's error queue, so the queue must be empty before
        // each TLS call or an old entry would distort the result.
        ERR_clear_error();
        int r = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
        if (r > 0) {
          n = r;
        } else {
          int e = SSL_get_error(ssl_, r);
          // TLS may have to read before it can go on writing, so the event to wait for can be the
          // opposite of the operation.
          if (e == SSL_ERROR_WANT_READ) want = POLLIN;
          else if (e != SSL_ERROR_WANT_WRITE) return Fail("write tcp: {}", sslErrorText());
          n = -1;
        }
      } else {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the process.
        n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          return Fail("write tcp: {}", std::strerror(errno));
        }
      }
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (auto w = wait(ctx, want); !w) return Fail(w.error());
    }
    return {};
  }

  // Returns exactly one reply. The parser is asked before the network, because one receive can
  // bring several pipelined replies: the surplus stays in reader_ and later calls get it without
  // touching the socket.
  Result<Reply> Read(const Ctx& ctx) {
    while (true) {
      void* raw = nullptr;
      if (redisReaderGetReply(reader_, &raw) != REDIS_OK) return Fail("protocol error: {}", reader_->errstr);
      // A null reply with REDIS_OK means that the parser needs more bytes.
      if (raw) {
        Reply r = fromHiredis(static_cast<redisReply*>(raw));
        freeReplyObject(raw);
        return r;
      }
      char buf[16384];
      ssize_t n;
      short want = POLLIN;
      if (ssl_) {
        ERR_clear_error();
        // Reading comes before polling, because OpenSSL may already hold decrypted data that poll
        // on the descriptor would not show.
        int r = SSL_read(ssl_, buf, sizeof buf);
        if (r > 0) {
          n = r;
        } else {
          int e = SSL_get_error(ssl_, r);
          if (e == SSL_ERROR_ZERO_RETURN) return Fail("EOF");
          if (e == SSL_ERROR_WANT_WRITE) want = POLLOUT;
          else if (e != SSL_ERROR_WANT_READ) return Fail("read tcp: {}", e == SSL_ERROR_SYSCALL ? "EOF" : sslErrorText());
          n = -1;
        }
      } else {
        n = ::recv(fd_, buf, sizeof buf, 0);
        if (n == 0) return Fail("EOF");
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          return Fail("read tcp: {}", std::strerror(errno));
        }
      }
      if (n > 0) {
        redisReaderFeed(reader_, buf, static_cast<size_t>(n));
        continue;
      }
      if (auto w = wait(ctx, want); !w) return Fail(w.error());
    }
  }

  // Waits until the socket is ready for `events` or the context ends.
  Result<void> wait(const Ctx& ctx, short events) {
    while (true) {
      auto ms = pollSlice(ctx);
      if (!ms) return Fail(ms.error());
      pollfd p{fd_, events, 0};
      int r = ::poll(&p, 1, *ms);
      // poll also returns a positive count for an error or hang-up; the caller's next read or
      // write then reports the cause. On 0, the end of a slice, the loop checks the context again.
      if (r > 0) return {};
      if (r < 0 && errno != EINTR) return Fail("poll: {}", std::strerror(errno));
    }
  }

  int fd_;
  SSL* ssl_;
  redisReader* reader_;
};

// ---- the pool ----------------------------------------------------------------------

struct Conn::TLSState {
  SSL_CTX* ctx = nullptr;
  // The setup error is kept here because the constructor has no result to return; dial hands it
  // out on each attempt.
  std::optional<Error> err;
  ~TLSState() {
    if (ctx) SSL_CTX_free(ctx);
  }
};

namespace {

std::optional<Error> buildTLS(const TLSConfig& cfg, SSL_CTX*& out) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return Errorf("tls: {}", sslErrorText());
  // Handed over before the steps that can fail, so that TLSState frees the context on the error
  // returns below too.
  out = ctx;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (cfg.caPem.empty()) {
    SSL_CTX_set_default_verify_paths(ctx);
  } else {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    BIO* bio = BIO_new_mem_buf(cfg.caPem.data(), static_cast<int>(cfg.caPem.size()));
    // A non-empty caPem that yields no usable certificate is an error, not a reason to fall back
    // to the system's roots.
    int added = 0;
    while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      if (X509_STORE_add_cert(store, x) == 1) ++added;
      X509_free(x);
    }
    BIO_free(bio);
    // The loop ends when PEM finds no further block, which leaves an error in the queue even after
    // success.
    ERR_clear_error();
    if (added == 0) return Errorf("tls: no certificate in the trust pool");
  }
  if (!cfg.certPem.empty() && !cfg.keyPem.empty()) {
    BIO* cb = BIO_new_mem_buf(cfg.certPem.data(), static_cast<int>(cfg.certPem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(cfg.keyPem.data(), static_cast<int>(cfg.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1 &&
              SSL_CTX_check_private_key(ctx) == 1;
    // The context holds its own references to the certificate and key, so the local ones are
    // dropped on success and on failure alike.
    if (cert) X509_free(cert);
    if (key) EVP_PKEY_free(key);
    if (!ok) return Errorf("tls: client certificate: {}", sslErrorText());
  }
  return std::nullopt;
}

}  // namespace

Conn::Conn(ConnOptions opts) : opts_(std::move(opts)) {
  if (opts_.tls) {
    tls_ = std::make_unique<TLSState>();
    tls_->err = buildTLS(*opts_.tls, tls_->ctx);
  }
}

Conn::~Conn() { Close(); }

std::shared_ptr<Conn> NewConn(ConnOptions opts) { return std::make_shared<Conn>(std::move(opts)); }

void Conn::Close() {
  // Declared outside the locked block, so the sockets are destroyed, with their TLS shutdown and
  // close, after the mutex is released. Sockets in use at this moment are not in idle_; release
  // drops them when it sees closed_.
  std::vector<std::unique_ptr<Socket>> drop;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    drop.swap(idle_);
  }
}

namespace {

// Opens a TCP (and, with tls, TLS) connection to address.
Result<std::unique_ptr<Socket>> dialAddress(const Ctx& parent, const std::string& address, SSL_CTX* tls,
                                            Duration timeout) {
  // One deadline covers the connection attempts to all resolved addresses and the TLS handshake
  // together.
  Ctx ctx = parent.WithTimeout(timeout);
  auto hp = splitHostPort(address);
  if (!hp) return Fail(hp.error());
  const auto& [host, port] = *hp;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    return Fail("dial tcp {}: {}", address, gai_strerror(rc));
  }
  std::string lastErr = "no address";
  std::unique_ptr<Socket> sock;
  for (addrinfo* ai = res; ai && !sock; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // From here the Socket owns fd, so each continue below closes it before the next address is
    // tried.
    auto s = std::make_unique<Socket>(fd, nullptr);
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        lastErr = std::strerror(errno);
        continue;
      }
      if (auto w = s->wait(ctx, POLLOUT); !w) {
        lastErr = w.error().Message();
        continue;
      }
      // Writability says only that the non-blocking connect has finished; SO_ERROR says whether it
      // succeeded.
      int soerr = 0;
      socklen_t len = sizeof soerr;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
      if (soerr != 0) {
        lastErr = std::strerror(soerr);
        continue;
      }
    }
    sock = std::move(s);
  }
  freeaddrinfo(res);
  if (!sock) return Fail("dial tcp {}: connect: {}", address, lastErr);
  if (tls) {
    SSL* ssl = SSL_new(tls);
    sock->ssl_ = ssl;
    SSL_set_fd(ssl, sock->fd_);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // The name check must be set before the handshake, since the chain alone does not tie a
    // certificate to this server. An IP literal is matched against the certificate's IP entries
    // and sends no server name; a host name is sent as SNI and matched as a name.
    if (isIPLiteral(host)) {
      X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl, host.c_str());
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    }
    while (true) {
      ERR_clear_error();
      int r = SSL_connect(ssl);
      if (r == 1) break;
      int e = SSL_get_error(ssl, r);
      short want = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
      if (want == 0) {
        // The verification result is asked first, because it names the certificate problem more
        // precisely than the general handshake error.
        long v = SSL_get_verify_result(ssl);
        if (v != X509_V_OK) return Fail("tls: failed to verify certificate: {}", X509_verify_cert_error_string(v));
        return Fail("tls: handshake with {}: {}", address, sslErrorText());
      }
      if (auto w = sock->wait(ctx, want); !w) return Fail(w.error());
    }
  }
  return sock;
}

// Writes all commands in one go, then reads one reply for each, in the same order. After a failure
// unread replies may remain on the stream, so the caller must drop the socket: a later command
// would otherwise receive an earlier one's reply.
Result<std::vector<Reply>> roundTrip(Socket& s, const Ctx& ctx, const std::vector<Args>& cmds) {
  std::string out;
  for (const auto& c : cmds) appendCommand(out, c);
  if (auto r = s.Send(ctx, out); !r) return Fail(r.error());
  std::vector<Reply> replies;
  replies.reserve(cmds.size());
  for (size_t i = 0; i < cmds.size(); ++i) {
    auto r = s.Read(ctx);
    if (!r) return Fail(r.error());
    replies.push_back(std::move(*r));
  }
  return replies;
}

// An empty password sends no AUTH, even when a username is set.
Result<void> authenticate(Socket& s, const Ctx& ctx, const std::string& username, const std::string& password) {
  if (password.empty()) return {};
  auto r = roundTrip(s, ctx, {username.empty() ? Args{"AUTH", password} : Args{"AUTH", username, password}});
  if (!r) return Fail(r.error());
  if (auto e = ReplyError((*r)[0])) return Fail(*e);
  return {};
}

}  // namespace

// Opens a short-lived connection to the sentinel, closed on return, and logs in with the password
// alone, without the username.
Result<std::string> Conn::resolveMaster(const Ctx& ctx) {
  auto s = dialAddress(ctx, opts_.address, tls_ ? tls_->ctx : nullptr, opts_.dialTimeout);
  if (!s) return Fail(Wrapf(s.error(), "redis: all sentinels specified in configuration are unreachable: {}"));
  if (auto a = authenticate(**s, ctx, "", opts_.password); !a) return Fail(a.error());
  auto r = roundTrip(**s, ctx, {{"SENTINEL", "get-master-addr-by-name", opts_.masterName}});
  if (!r) return Fail(r.error());
  const Reply& rep = (*r)[0];
  if (auto e = ReplyError(rep)) return Fail(*e);
  // A sentinel answers with host and port as two elements; an unknown name gives nil and ends
  // here.
  if (rep.kind != Reply::kArray || rep.elements.size() != 2) {
    return Fail("redis: master {} is not known to the sentinel", opts_.masterName);
  }
  std::string host = rep.elements[0].str;
  // Brackets let splitHostPort take the result apart again: "::1" with port 6379 becomes
  // "[::1]:6379".
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + rep.elements[1].str;
}

Result<std::unique_ptr<Socket>> Conn::dial(const Ctx& ctx) {
  if (tls_ && tls_->err) return Fail(*tls_->err);
  std::string address = opts_.address;
  // The master is looked up anew for each dial, so new sockets follow a failover.
  if (!opts_.masterName.empty()) {
    auto m = resolveMaster(ctx);
    if (!m) return Fail(m.error());
    address = *m;
  }
  auto s = dialAddress(ctx, address, tls_ ? tls_->ctx : nullptr, opts_.dialTimeout);
  if (!s) return Fail(s.error());
  if (auto a = authenticate(**s, ctx, opts_.username, opts_.password); !a) return Fail(a.error());
  if (!opts_.masterName.empty()) {
    // A sentinel may still name a master that has just been demoted.
    auto role = roundTrip(**s, ctx, {{"ROLE"}});
    if (!role) return Fail(role.error());
    const Reply& r = (*role)[0];
    if (r.kind == Reply::kArray && !r.elements.empty() && r.elements[0].str != "master") {
      return Fail("redis: {} is not the master of {}", address, opts_.masterName);
    }
  }
  return s;
}

// Takes the most recently returned socket, or dials when none is idle or fresh is set. The lock
// ends before dial, so a slow connection does not hold up other callers.
Result<std::unique_ptr<Socket>> Conn::acquire(const Ctx& ctx, bool fresh) {
  if (!fresh) {
    std::lock_guard lock(mu_);
    if (closed_) return Fail("redis: client is closed");
    if (!idle_.empty()) {
      auto s = std::move(idle_.back());
      idle_.pop_back();
      return s;
    }
  }
  return dial(ctx);
}

void Conn::release(std::unique_ptr<Socket> s) {
  std::lock_guard lock(mu_);
  // maxIdle limits the sockets kept for reuse, not those in use at once. A socket that is not kept
  // is closed by its destructor.
  if (closed_ || static_cast<int>(idle_.size()) >= opts_.maxIdle) return;
  idle_.push_back(std::move(s));
}

// Fails only on connection, protocol or context errors. An error reply from the server counts as a
// completed exchange: it triggers no second try, and the socket returns to the pool.
Result<std::vector<Reply>> Conn::exchange(const Ctx& parent, const std::vector<Args>& cmds) {
  // A context that has already ended sends nothing.
  if (auto err = parent.Err()) return Fail(*err);
  Ctx ctx = parent.WithTimeout(opts_.ioTimeout);
  bool reused = false;
  {
    std::lock_guard lock(mu_);
    reused = !idle_.empty();
  }
  auto s = acquire(ctx, false);
  if (!s) return Fail(s.error());
  auto r = roundTrip(**s, ctx, cmds);
  if (!r && reused && !ctx.Done()) {
    // A pooled connection may have been closed by the server (restart, idle
    // time-out): one more try on a new one.
    s = acquire(ctx, true);
    if (!s) return Fail(s.error());
    r = roundTrip(**s, ctx, cmds);
  }
  if (!r) return Fail(r.error());
  // Reached only when every reply has been read, which keeps pooled sockets free of leftover data.
  release(std::move(*s));
  return r;
}

Result<Reply> Conn::Do(const Ctx& ctx, const Args& cmd) {
  auto r = exchange(ctx, {cmd});
  if (!r) return Fail(r.error());
  if (auto e = ReplyError((*r)[0])) return Fail(*e);
  return std::move((*r)[0]);
}

Result<std::vector<Reply>> Conn::Pipeline(const Ctx& ctx, const std::vector<Args>& cmds) {
  if (cmds.empty()) return std::vector<Reply>{};
  return exchange(ctx, cmds);
}

Result<std::vector<Reply>> Conn::TxPipeline(const Ctx& ctx, const std::vector<Args>& cmds) {
  std::vector<Args> all;
  all.reserve(cmds.size() + 2);
  all.push_back({"MULTI"});
  all.insert(all.end(), cmds.begin(), cmds.end());
  all.push_back({"EXEC"});
  auto r = exchange(ctx, all);
  if (!r) return Fail(r.error());
  // Checks the replies to MULTI and to each queued command, leaving the last one, EXEC's, for
  // below. Two commands give four replies: indexes 0 to 2 are checked here. A command that fails
  // while EXEC runs does not fail the call; its error reply is one of the returned elements.
  for (size_t i = 0; i + 1 < r->size(); ++i) {
    if (auto e = ReplyError((*r)[i])) return Fail(*e);
  }
  Reply& exec = r->back();
  if (auto e = ReplyError(exec)) return Fail(*e);
  // EXEC answers nil when the transaction was aborted, for example by a watched key that changed.
  if (exec.kind != Reply::kArray) return Fail("redis: transaction failed");
  return std::move(exec.elements);
}

// The key count tells the server where keys end and arguments begin: keys {a} and args {1, 2} give
// EVALSHA, digest, 1, a, 1, 2.
Args Conn::EvalShaArgs(const Script& s, const Args& keys, const Args& args) {
  Args cmd{"EVALSHA", s.sha1, std::to_string(keys.size())};
  cmd.insert(cmd.end(), keys.begin(), keys.end());
  cmd.insert(cmd.end(), args.begin(), args.end());
  return cmd;
}

namespace {
bool isNoScript(const Reply& r) { return r.kind == Reply::kError && r.str.starts_with("NOSCRIPT"); }
}  // namespace

Result<Reply> Conn::Run(const Ctx& ctx, const Script& s, const Args& keys, const Args& args) {
  auto r = exchange(ctx, {EvalShaArgs(s, keys, args)});
  if (!r) return Fail(r.error());
  Reply rep = std::move((*r)[0]);
  // NOSCRIPT means that the script did not run, so sending it again does not repeat its effects.
  // EVAL also makes the server cache the source, so later calls succeed by digest.
  if (isNoScript(rep)) {
    Args cmd{"EVAL", s.source, std::to_string(keys.size())};
    cmd.insert(cmd.end(), keys.begin(), keys.end());
    cmd.insert(cmd.end(), args.begin(), args.end());
    auto again = exchange(ctx, {cmd});
    if (!again) return Fail(again.error());
    rep = std::move((*again)[0]);
  }
  if (auto e = ReplyError(rep)) return Fail(*e);
  return rep;
}

// Expects the cmds that produced replies, in the same order, and s as the script behind each
// NOSCRIPT answer. The repeated commands run after the rest of the pipeline, so commands that rely
// on running behind the script in the same pipeline do not fit this.
Result<void> Conn::ScriptFallback(const Ctx& ctx, const Script& s, const std::vector<Args>& cmds,
                                  std::vector<Reply>& replies) {
  std::vector<size_t> again;
  for (size_t i = 0; i < replies.size() && i < cmds.size(); ++i) {
    if (isNoScript(replies[i])) again.push_back(i);
  }
  if (again.empty()) return {};
  std::vector<Args> retry{{"SCRIPT", "LOAD", s.source}};
  for (size_t i : again) retry.push_back(cmds[i]);
  auto r = exchange(ctx, retry);
  if (!r) return Fail(r.error());
  // Reply 0 belongs to SCRIPT LOAD, hence the offset of one. If replies 1 and 3 were NOSCRIPT, the
  // new replies 1 and 2 go to places 1 and 3, and the others stay untouched.
  for (size_t j = 0; j < again.size(); ++j) replies[again[j]] = std::move((*r)[j + 1]);
  return {};
}

}  // namespace morvelin::redis_utils
