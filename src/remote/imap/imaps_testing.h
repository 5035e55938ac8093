// Test support: a one-connection IMAPS server on 127.0.0.1 with a
// certificate for "localhost" from a test CA, and the trust of that CA for
// the system's roots (SSL_CERT_FILE), which NewImap verifies against.
#pragma once

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::remote::imap::testing {

// Accepts user "alice" with the password `password` (as it stands on the
// LOGIN line, quoted) and records the LOGIN line it got and how many logins
// arrived.
class ImapsServer {
 public:
  enum class Mode { Normal, Silent };

  explicit ImapsServer(std::string password, Mode mode = Mode::Normal) : password_(std::move(password)) {
    using pki_testing::CertSpec;
    caKey_ = pki_testing::NewEcKey();
    ca_ = pki_testing::MakeCert(caKey_, CertSpec{.commonName = "Test CA", .ca = true});
    key_ = pki_testing::NewEcKey();
    cert_ = pki_testing::MakeCert(key_, CertSpec{.commonName = "localhost", .serial = 2}, &caKey_, &ca_);
    caFile_ = dir_.Write("ca.pem", ca_.Pem());

    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = std::to_string(ntohs(sa.sin_port));
    listen(fd_, 4);
    thread_ = std::thread([this, mode] { Serve(mode); });
  }
  ~ImapsServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  const std::string& port() const { return port_; }
  const std::string& caFile() const { return caFile_; }
  // Waits for the connection to end.
  std::string loginLine() {
    thread_.join();
    thread_ = std::thread([] {});
    return login_;
  }
  // LOGIN commands received so far.
  int logins() const { return logins_.load(); }
  // Whether the client closed its connection within `limit`.
  bool waitClosed(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return closedCv_.wait_for(lock, limit, [this] { return closed_; });
  }

 private:
  void Serve(Mode mode) {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    if (mode == Mode::Silent) {
      // Never answers the handshake; holds the connection until the client gives up.
      char b[256];
      while (read(c, b, sizeof b) > 0) {
      }
      close(c);
      return;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert_.x509.get());
    SSL_CTX_use_PrivateKey(ctx, key_.pkey.get());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, c);
    if (SSL_accept(ssl) == 1) {
      auto send = [&](const std::string& s) { SSL_write(ssl, s.data(), static_cast<int>(s.size())); };
      send("* OK IMAP ready\r\n");
      std::string in;
      char b[512];
      while (in.find("\r\n") == std::string::npos) {
        int n = SSL_read(ssl, b, sizeof b);
        if (n <= 0) break;
        in.append(b, static_cast<size_t>(n));
      }
      login_ = in.substr(0, in.find("\r\n"));
      if (login_.find(" LOGIN ") != std::string::npos) ++logins_;
      std::string want = "a1 LOGIN \"alice\" " + password_;
      if (login_ == want) {
        send("* CAPABILITY IMAP4rev1\r\na1 OK LOGIN completed\r\n");
      } else {
        send("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
      }
      // Wait for LOGOUT or the close.
      while (SSL_read(ssl, b, sizeof b) > 0) send("* BYE\r\na2 OK LOGOUT completed\r\n");
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(c);
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    closedCv_.notify_all();
  }

  pki_testing::TempDir dir_;
  pki_testing::TestKey caKey_, key_;
  pki_testing::TestCert ca_, cert_;
  std::string caFile_, password_, port_, login_;
  std::atomic<int> logins_{0};
  std::mutex mu_;
  std::condition_variable closedCv_;
  bool closed_ = false;
  int fd_ = -1;
  std::thread thread_;
};

// SSL_CERT_FILE set to `path` for the scope's lifetime.
class TrustFile {
 public:
  explicit TrustFile(const std::string& path) {
    if (const char* v = getenv("SSL_CERT_FILE")) old_ = v;
    setenv("SSL_CERT_FILE", path.c_str(), 1);
  }
  ~TrustFile() {
    if (old_) setenv("SSL_CERT_FILE", old_->c_str(), 1);
    else unsetenv("SSL_CERT_FILE");
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace morvelin::remote::imap::testing
