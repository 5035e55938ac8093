#include "remote/imap/imap.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::remote::imap {
namespace {

using pki_testing::CertSpec;

// A one-connection IMAPS server on 127.0.0.1 with a certificate for
// "localhost" from a test CA. It accepts user "alice" with the password
// `password` and records the LOGIN line it got.
class ImapsServer {
 public:
  enum class Mode { Normal, Silent };

  explicit ImapsServer(std::string password, Mode mode = Mode::Normal) : password_(std::move(password)) {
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
  std::string loginLine() {
    thread_.join();
    thread_ = std::thread([] {});
    return login_;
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
  }

  pki_testing::TempDir dir_;
  pki_testing::TestKey caKey_, key_;
  pki_testing::TestCert ca_, cert_;
  std::string caFile_, password_, port_, login_;
  int fd_ = -1;
  std::thread thread_;
};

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

TEST(NewImap, LogsInOverTlsWithQuotedCredentials) {
  ImapsServer server(R"("pa\"ss\\word")");
  TrustFile trust(server.caFile());
  auto conn = NewImap("localhost", server.port(), "alice", R"(pa"ss\word)");
  ASSERT_TRUE(conn.has_value()) << conn.error().Message();
  EXPECT_EQ((*conn)->Address, "localhost");
  EXPECT_EQ((*conn)->Port, server.port());
  (*conn)->Close();
  EXPECT_EQ(server.loginLine(), R"(a1 LOGIN "alice" "pa\"ss\\word")");
}

TEST(NewImap, RejectedLoginNamesAddressAndPort) {
  ImapsServer server(R"("right")");
  TrustFile trust(server.caFile());
  auto conn = NewImap("localhost", server.port(), "alice", "wrong");
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().Message(), "unable to login to imap server localhost:" + server.port() +
                                        ". Error: [AUTHENTICATIONFAILED] Authentication failed.");
}

TEST(NewImap, UntrustedCertificateFailsToConnect) {
  ImapsServer server(R"("right")");
  pki_testing::TempDir other;
  auto otherKey = pki_testing::NewEcKey();
  auto otherCa = pki_testing::MakeCert(otherKey, CertSpec{.commonName = "Other CA", .ca = true});
  TrustFile trust(other.Write("ca.pem", otherCa.Pem()));
  auto conn = NewImap("localhost", server.port(), "alice", "right");
  ASSERT_FALSE(conn.has_value());
  EXPECT_TRUE(conn.error().Message().starts_with("failed to connect to IMAP server localhost. Error: "))
      << conn.error().Message();
}

TEST(NewImap, SilentServerFailsAfterTenSeconds) {
  ImapsServer server(R"("right")", ImapsServer::Mode::Silent);
  TrustFile trust(server.caFile());
  auto start = std::chrono::steady_clock::now();
  auto conn = NewImap("localhost", server.port(), "alice", "right");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(conn.has_value());
  EXPECT_TRUE(conn.error().Message().starts_with("failed to connect to IMAP server localhost. Error: "))
      << conn.error().Message();
  EXPECT_GE(took, std::chrono::seconds(9));
}

TEST(FindToken, SixDigitsOrThirtyTwoWordCharacters) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  } cases[] = {
      {"your code: token=123456 end", "123456"},
      {"https://x/verify?token=abcdefghijklmnopqrstuvwxyz_01234&x=1", "abcdefghijklmnopqrstuvwxyz_01234"},
      {"token=12345", std::nullopt},
      {"no token here", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FindToken(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace morvelin::remote::imap
