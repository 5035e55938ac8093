// The connection side of our wire-protocol test servers (database and
// cluster nodes on loopback): the server's TLS context, and one accepted
// socket read and written in the clear or under TLS.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace fake {

// A TLS server context for the certificate and its key; with a client CA,
// clients must present a certificate it issued. The caller frees it.
inline SSL_CTX* NewServerTlsContext(X509* cert, EVP_PKEY* key, X509* clientCa = nullptr) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  if (clientCa != nullptr) {
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), clientCa);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return ctx;
}

struct WireConn {
  int fd = -1;
  SSL* ssl = nullptr;
  // Exactly n bytes, or false when the peer left.
  bool read(char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      const ssize_t got = ssl ? SSL_read(ssl, out + done, int(n - done)) : recv(fd, out + done, n - done, 0);
      if (got <= 0) return false;
      done += size_t(got);
    }
    return true;
  }
  bool write(std::string_view d) {
    return ssl ? SSL_write(ssl, d.data(), int(d.size())) == int(d.size())
               : send(fd, d.data(), d.size(), MSG_NOSIGNAL) == ssize_t(d.size());
  }
};

// Serves the accepted socket `fd` (under TLS when ctx is set, after the
// handshake) and closes it. False when the TLS handshake failed. A TLS
// write to a client that has left fails on this thread instead of raising
// SIGPIPE in the test program (the socket is written by the TLS library).
template <class Serve>
bool ServeWireConn(int fd, SSL_CTX* ctx, Serve&& serve) {
  WireConn conn{fd, nullptr};
  if (ctx != nullptr) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    conn.ssl = SSL_new(ctx);
    SSL_set_fd(conn.ssl, fd);
    if (SSL_accept(conn.ssl) != 1) {
      SSL_free(conn.ssl);
      close(fd);
      return false;
    }
  }
  serve(conn);
  if (conn.ssl != nullptr) {
    SSL_shutdown(conn.ssl);
    SSL_free(conn.ssl);
  }
  close(fd);
  return true;
}

}  // namespace fake
