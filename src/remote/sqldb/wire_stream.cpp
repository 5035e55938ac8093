/*
 * Carries a byte stream over a blocking TCP socket, in the clear until StartTLS succeeds and
 * through OpenSSL from then on. Dial must come first, as it sets the descriptor that later calls
 * use; StartTLS then builds a context and a session on top of it. Write and Read choose their path
 * by whether ssl_ is set, and loop until the whole count has moved. Both hand a failed call to
 * interrupted() to tell a signal from a real end. Close tears the layers down from the top, and
 * the destructor runs it too.
 */
#include "remote/sqldb/wire_stream.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "remote/common/slice_wait.h"

namespace morvelin::sqldb {

// Takes the oldest entry off the thread's error queue, so a second call reports the next one or
// "unknown error". Stale entries would be reported first, which is why StartTLS clears the queue
// after its PEM loops.
std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}


WireStream::~WireStream() { Close(); }

void WireStream::Close() {
  if (ssl_ != nullptr) {
    // The close message still travels over the socket, so this must come before close(fd_). It is
    // called once and does not wait for the peer's own close message.
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  ctx_ = nullptr;
  if (fd_ >= 0) close(fd_);
  // Resetting each handle is what lets the destructor run Close again after an explicit call.
  fd_ = -1;
}

void WireStream::SetTimeout(int seconds) {
  if (fd_ < 0) return;
  // Zero seconds means no time-out at all to the socket options, not an immediate one.
  timeval tv{seconds, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<void> WireStream::Dial(const std::string& host, const std::string& port, int timeoutSeconds) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
      return Fail("dial tcp {}:{}: {}", host, port, gai_strerror(rc));
    }
    std::string last = "no address";
    for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
      int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      // Set before connect because on Linux the send time-out also bounds the connect. Each
      // address gets the full time: with three silent addresses and 10 seconds, Dial can take 30,
      // plus the name lookup, which this does not limit.
      timeval tv{timeoutSeconds, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
        fd_ = fd;
        break;
      }
      // Saved before close(), which may overwrite errno. Only the last failed connect is reported.
      last = std::strerror(errno);
      close(fd);
    }
    freeaddrinfo(res);
    if (fd_ < 0) return Fail("dial tcp {}:{}: {}", host, port, last);
    return {};
  }

Result<void> WireStream::StartTLS(const WireTLS& tls) {
    // The transport BIO is ours until SSL_set_bio takes it.
    std::unique_ptr<BIO, decltype(&BIO_free)> transport(tls.transport, &BIO_free);
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (ctx_ == nullptr) return Fail("tls: {}", OpenSslError());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    if (tls.maxVersion != 0) SSL_CTX_set_max_proto_version(ctx_, tls.maxVersion);
    X509_STORE* store = SSL_CTX_get_cert_store(ctx_);
    int added = 0;
    if (tls.systemRoots) {
      // Returns 1 on success, so it serves as the count that is tested below.
      added = SSL_CTX_set_default_verify_paths(ctx_);
    } else {
      BIO* bio = BIO_new_mem_buf(tls.rootsPem.data(), static_cast<int>(tls.rootsPem.size()));
      while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        added += X509_STORE_add_cert(store, cert);
        X509_free(cert);
      }
      BIO_free(bio);
    }
    // The PEM loop ends by failing to find another certificate, which leaves an error queued. Left
    // there, it would show up in a later OpenSslError().
    ERR_clear_error();
    if (added == 0) return Fail("tls: no trusted certificate");
    if (!tls.clientCertPem.empty()) {
      BIO* certs = BIO_new_mem_buf(tls.clientCertPem.data(), static_cast<int>(tls.clientCertPem.size()));
      X509* leaf = PEM_read_bio_X509(certs, nullptr, nullptr, nullptr);
      bool ok = leaf != nullptr && SSL_CTX_use_certificate(ctx_, leaf) == 1;
      // The context holds its own reference to the leaf, so ours is dropped whether or not it was
      // accepted.
      X509_free(leaf);
      while (X509* extra = PEM_read_bio_X509(certs, nullptr, nullptr, nullptr)) {
        // On success the context owns the extra certificate; freeing it here as well would be a
        // double free.
        if (SSL_CTX_add_extra_chain_cert(ctx_, extra) != 1) X509_free(extra);
      }
      BIO_free(certs);
      BIO* keyBio = BIO_new_mem_buf(tls.clientKeyPem.data(), static_cast<int>(tls.clientKeyPem.size()));
      EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
      BIO_free(keyBio);
      // Failures are gathered in ok so that the BIOs and the key are freed before the single
      // return below. The last check refuses a key that does not belong to the leaf.
      ok = ok && key != nullptr && SSL_CTX_use_PrivateKey(ctx_, key) == 1 && SSL_CTX_check_private_key(ctx_) == 1;
      EVP_PKEY_free(key);
      ERR_clear_error();
      if (!ok) return Fail("tls: unusable client certificate or key");
    }
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(ctx_);
    if (ssl_ == nullptr) return Fail("tls: {}", OpenSslError());
    if (transport) {
      // With the same BIO for reading and writing, SSL_set_bio takes over just one reference, so
      // one release() hands it on.
      SSL_set_bio(ssl_, transport.get(), transport.get());
      transport.release();
    } else {
      SSL_set_fd(ssl_, fd_);
    }
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    if (!tls.checkName) {
      if (!tls.serverName.empty()) SSL_set_tlsext_host_name(ssl_, tls.serverName.c_str());
    } else if (X509_VERIFY_PARAM_set1_ip_asc(param, tls.serverName.c_str()) != 1) {
      SSL_set_tlsext_host_name(ssl_, tls.serverName.c_str());
      X509_VERIFY_PARAM_set1_host(param, tls.serverName.c_str(), tls.serverName.size());
    }
    if (SSL_connect(ssl_) != 1) {
      // A verification failure has its own result code, which says more than the general handshake
      // error.
      long verify = SSL_get_verify_result(ssl_);
      std::string why = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : OpenSslError();
      return Fail("tls: failed to verify certificate: {}", why);
    }
    return {};
  }

// Whether a read or write that returned n (<= 0) was only interrupted by a
// signal before any byte moved, and is to be made again. Under TLS the
// socket's BIO turns EINTR into a retry (the socket is blocking, so a
// "want" is nothing else); in the clear the call sets errno. A time-out
// (EAGAIN) ends the call as before.
bool WireStream::interrupted(ssize_t n) const {
  if (ssl_ != nullptr) {
    const int e = SSL_get_error(ssl_, static_cast<int>(n));
    return (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && errno == EINTR;
  }
  return n < 0 && errno == EINTR;
}

bool WireStream::Write(std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ssl_ != nullptr ? SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done))
                                  : send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) {
        // done has not moved, so the call is repeated with the same pointer and length, as OpenSSL
        // demands of a retried SSL_write.
        if (interrupted(n)) continue;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

bool WireStream::Read(char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      ssize_t got = ssl_ != nullptr ? SSL_read(ssl_, out + done, static_cast<int>(n - done))
                                    : recv(fd_, out + done, n - done, 0);
      // Zero is the peer's end of stream and fails too, even when part of the n bytes is already
      // in out.
      if (got <= 0) {
        if (interrupted(got)) continue;
        return false;
      }
      done += static_cast<size_t>(got);
    }
    return true;
  }

bool WireStream::WaitReadable(const StatementContext& ctx) {
  // Bytes that OpenSSL has already decrypted no longer show on the socket, so waiting on fd_ could
  // stall with data at hand.
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
  return remote::WaitReadable(fd_, ctx.deadline, ctx.cancelled);
}

}  // namespace morvelin::sqldb
