// A client socket of our own database wire protocols: TCP with a time-out
// on every read and write (and on the connect), optionally under TLS that
// trusts exactly the given certificates and checks the server's name.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <string_view>

#include "core/error.h"
#include "remote/sqldb/driver.h"

namespace morvelin::sqldb {

struct WireTLS {
  std::string rootsPem;    // the only trusted certificates
  std::string serverName;  // the name (or IP address) the certificate must carry
  bool systemRoots = false;  // trust the system's certificates instead of rootsPem
  // A client certificate (PEM, with any chain after it) and its unencrypted
  // PEM key, or neither.
  std::string clientCertPem, clientKeyPem;
  bool checkName = true;  // false: any name, the chain still checked
  int maxVersion = 0;     // e.g. TLS1_2_VERSION; 0: the library's highest
  // The records go through this BIO instead of the socket; StartTLS takes it
  // over (freed with the stream, also on failure).
  BIO* transport = nullptr;
};

// The queued OpenSSL error as text ("unknown error" when none).
std::string OpenSslError();

// A connected socket, in the clear or under TLS.
class WireStream final {
 public:
  WireStream() = default;
  WireStream(const WireStream&) = delete;
  WireStream& operator=(const WireStream&) = delete;
  ~WireStream();
  // Connects to the first address of host that answers, with the time-out
  // on the connect and on every later read and write.
  Result<void> Dial(const std::string& host, const std::string& port, int timeoutSeconds);
  // Ends the connection (TLS close first). Idempotent.
  void Close();
  // A new time-out for the later reads and writes.
  void SetTimeout(int seconds);
  // "tls: no trusted certificate" when rootsPem holds none (and the system's
  // certificates are not asked for).
  Result<void> StartTLS(const WireTLS& tls);
  // The connected socket (-1 before Dial), for a transport BIO.
  int Fd() const { return fd_; }
  // All of data, or false.
  bool Write(std::string_view data);
  // Exactly n bytes, or false.
  bool Read(char* out, size_t n);
  // Waits until a read would find bytes (or the socket's end or failure,
  // which the read then reports), looking at ctx every few milliseconds;
  // false once ctx is done first. At once when ctx can never end.
  bool WaitReadable(const StatementContext& ctx);

 private:
  bool interrupted(ssize_t n) const;

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace morvelin::sqldb
