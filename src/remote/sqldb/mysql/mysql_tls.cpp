/*
 * Runs a short MySQL exchange on a socket of its own: it reads the greeting in clear, sends the
 * SSL request, completes a TLS handshake on the same descriptor, then judges the presented chain
 * in a separate step. The order is fixed by the protocol, since the handshake can start only after
 * the request packet. Failures come back as a Result with a "mysql:" or "tls:" text, and OpenSSL's
 * own reasons are drawn from its per-thread error queue. No login is ever sent.
 */
#include "remote/sqldb/mysql/mysql_tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "remote/common/dial.h"

namespace morvelin::sqldb {

namespace {

constexpr uint32_t kClientLongPassword = 0x1, kClientProtocol41 = 0x200, kClientSsl = 0x800,
                   kClientSecureConnection = 0x8000;

// Reads exactly n bytes, looping because recv may return fewer. A peer that closes early (0) fails
// like an error. Nothing past n is consumed, so the socket stays at a packet boundary for the
// handshake that follows.
bool readFull(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The server's first packet; its capability flags.
Result<uint32_t> readGreeting(int fd) {
  uint8_t head[4];
  if (!readFull(fd, head, 4)) return Fail("mysql: no greeting from the server");
  // Three length bytes, low byte first, then a sequence number that is ignored: 4a 00 00 00 gives
  // 74. The bound below is checked before the buffer is allocated.
  const size_t len = head[0] | (head[1] << 8) | (head[2] << 16);
  if (len == 0 || len > (1 << 16)) return Fail("mysql: malformed greeting from the server");
  std::vector<uint8_t> p(len);
  if (!readFull(fd, p.data(), len)) return Fail("mysql: no greeting from the server");
  if (p[0] == 0xff) {
    // The message follows the 0xff mark and a two-byte error code; a shorter packet gives an empty
    // text.
    const size_t at = len > 3 ? 3 : len;
    return Fail("mysql: server refused the connection: {}", std::string(p.begin() + static_cast<long>(at), p.end()));
  }
  if (p[0] != 10) return Fail("mysql: unsupported protocol version {}", p[0]);
  size_t i = 1;
  while (i < len && p[i] != 0) ++i;  // server version
  // With version "8.0.36" the NUL is at 7, so the flags are at 21 and 22. Without a NUL, i starts
  // from len and the check below fails.
  i += 1 + 4 + 8 + 1;                // NUL, connection id, auth data, filler
  if (i + 2 > len) return Fail("mysql: malformed greeting from the server");
  // Only the low 16 flag bits are read, enough for kClientSsl (0x800).
  return static_cast<uint32_t>(p[i] | (p[i + 1] << 8));
}

bool sendSslRequest(int fd) {
  // Payload length 32, sequence 1 after the greeting's 0. Bytes not set below stay zero, as the
  // protocol's filler requires.
  uint8_t pkt[4 + 32] = {32, 0, 0, 1};
  const uint32_t caps = kClientLongPassword | kClientProtocol41 | kClientSsl | kClientSecureConnection;
  // The flags add up to 0x8a01, sent low byte first as 01 8a 00 00.
  for (int b = 0; b < 4; ++b) pkt[4 + b] = static_cast<uint8_t>(caps >> (8 * b));
  const uint32_t maxPacket = 1u << 24;
  for (int b = 0; b < 4; ++b) pkt[8 + b] = static_cast<uint8_t>(maxPacket >> (8 * b));
  pkt[12] = 45;  // utf8mb4_general_ci
  return ::send(fd, pkt, sizeof pkt, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof pkt);
}

// Takes the oldest queued error and drops the rest, so a later failure does not report a stale
// reason.
std::string opensslReason() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "handshake failed";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

bool isIp(const std::string& host) {
  in_addr a4;
  in6_addr a6;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

std::string sha1Hex(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(cert, EVP_sha1(), md, &n);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

Result<void> addRoots(X509_STORE* store, const MySqlServerCheck& check) {
  if (check.rootsPem.empty()) {
    if (X509_STORE_set_default_paths(store) != 1) {
      return Fail("mysql: failed to load system cert pool: {}", opensslReason());
    }
    STACK_OF(X509_OBJECT)* objs = X509_STORE_get0_objects(store);
    // Directory lookups load lazily: only an unreadable default is an error.
    (void)objs;
    return {};
  }
  BIO* bio = BIO_new_mem_buf(check.rootsPem.data(), static_cast<int>(check.rootsPem.size()));
  int n = 0;
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    // The store takes its own reference, so the loop's one is released right after.
    X509_STORE_add_cert(store, x);
    X509_free(x);
    ++n;
  }
  BIO_free(bio);
  // The loop ends on a queued PEM error even at a normal end of input; it is cleared here.
  ERR_clear_error();
  if (n == 0) return Fail("mysql: no trusted certificate to verify the server with");
  return {};
}

}  // namespace

Result<std::string> VerifyMySqlServerCertificate(const std::string& host, const std::string& port,
                                                 const MySqlServerCheck& check, Duration timeout) {
  MORVELIN_TRY(fd, remote::DialTcp(host, port, timeout));
  // Declared before the SSL objects, so it is destroyed after them; SSL_set_fd does not take over
  // closing the descriptor.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  MORVELIN_TRY(caps, readGreeting(fd));
  if ((caps & kClientSsl) == 0) return Fail("mysql: server does not support TLS");
  if (!sendSslRequest(fd)) return Fail("mysql: cannot ask the server for TLS");

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  // The handshake accepts any certificate, so that the verdict comes from X509_verify_cert below
  // with its own roots and name rule.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  const std::string name = check.serverName.empty() ? host : check.serverName;
  // SNI carries host names only, so an IP address is not sent.
  if (!isIp(name)) SSL_set_tlsext_host_name(ssl.get(), name.c_str());
  SSL_set_fd(ssl.get(), fd);
  if (SSL_connect(ssl.get()) != 1) return Fail("mysql: TLS handshake failed: {}", opensslReason());
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl.get());
  // Both leaf and chain are borrowed from ssl and must not be freed here.
  X509* leaf = SSL_get0_peer_certificate(ssl.get());
  if (leaf == nullptr) return Fail("mysql: server certificate is missing");

  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  MORVELIN_TRY_VOID(addRoots(store.get(), check));
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> vctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  X509_STORE_CTX_init(vctx.get(), store.get(), leaf, chain);
  X509_STORE_CTX_set_purpose(vctx.get(), X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(vctx.get());
  if (!check.skipNameCheck) {
    // An address is matched against the certificate's IP entries, a name against its host names.
    if (isIp(name)) X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    else X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
  }
  const bool ok = X509_verify_cert(vctx.get()) == 1;
  const int code = X509_STORE_CTX_get_error(vctx.get());
  SSL_shutdown(ssl.get());
  ERR_clear_error();
  if (!ok) {
    const Error cause(std::string("x509: ") + X509_verify_cert_error_string(code));
    if (check.skipNameCheck) return Fail(Wrapf(cause, "mysql: server certificate verification failed: {}"));
    return Fail(Wrapf(cause, "tls: failed to verify certificate: {}"));
  }
  return sha1Hex(leaf);
}

}  // namespace morvelin::sqldb
