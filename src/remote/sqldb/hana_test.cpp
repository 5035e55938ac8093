#include "remote/sqldb/hana.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/urlx.h"
#include "infra/log/testing.h"
#include "remote/sqldb/hana_wire.h"
#include "remote/testing/https_fake.h"

namespace morvelin::sqldb {
namespace {

constexpr const char* kUser = "SYSTEM";
// "@", ":" and "/" would redirect an unescaped connection string.
constexpr const char* kPassword = "p@ss:w/rd@evil.example:1";

// A HANA server that speaks the connector's subset: initialisation,
// SCRAM-SHA256 authentication of one user, the ping statement and
// disconnect; in the clear or with TLS.
class FakeHana {
 public:
  explicit FakeHana(const remote_testing::TestCA* tls = nullptr) {
    if (tls != nullptr) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(ctx_, tls->server.x509.get());
      SSL_CTX_use_PrivateKey(ctx_, tls->serverKey.pkey.get());
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listener_, 16);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~FakeHana() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    for (auto& t : sessions_) t.join();
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  std::string Port() const { return std::to_string(port_); }

  std::atomic<int> connections = 0, authenticated = 0, pings = 0;

 private:
  struct Stream : hana::ByteStream {
    int fd;
    SSL* ssl = nullptr;
    bool Write(std::string_view d) override {
      return ssl ? SSL_write(ssl, d.data(), static_cast<int>(d.size())) == static_cast<int>(d.size())
                 : send(fd, d.data(), d.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(d.size());
    }
    bool Read(char* out, size_t n) override {
      size_t done = 0;
      while (done < n) {
        ssize_t got = ssl ? SSL_read(ssl, out + done, static_cast<int>(n - done)) : recv(fd, out + done, n - done, 0);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
      }
      return true;
    }
  };

  void acceptLoop() {
    while (!stopping_) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      ++connections;
      std::lock_guard lock(mu_);
      sessions_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    Stream s;
    s.fd = fd;
    if (ctx_ != nullptr) {
      s.ssl = SSL_new(ctx_);
      SSL_set_fd(s.ssl, fd);
      if (SSL_accept(s.ssl) != 1) {
        SSL_free(s.ssl);
        close(fd);
        return;
      }
    }
    std::string init(hana::kInitRequestSize, '\0');
    if (s.Read(init.data(), init.size()) && init == hana::InitRequest() && s.Write(hana::InitReply())) {
      std::string clientKey, salt(16, 's'), serverKey(48, '\0');
      RAND_bytes(reinterpret_cast<unsigned char*>(serverKey.data()), 48);
      for (;;) {
        auto m = hana::ReadMessage(s);
        if (!m || m->messageType == hana::kDisconnect) break;
        hana::Message reply;
        reply.segmentKind = hana::kSegmentReply;
        const hana::Part* auth = m->Find(hana::kPartAuthentication);
        auto fields = auth ? hana::DecodeFields(auth->data) : Result<std::vector<std::string>>(Fail("none"));
        if (m->messageType == hana::kAuthenticate && fields && fields->size() == 3) {
          clientKey = (*fields)[2];
          reply.parts.push_back(
              {hana::kPartAuthentication, 1, hana::EncodeFields({"SCRAMSHA256", hana::EncodeFields({salt, serverKey})})});
        } else if (m->messageType == hana::kConnect && fields && fields->size() == 3) {
          auto proof = hana::DecodeFields((*fields)[2]);
          if ((*fields)[0] != kUser || !proof || proof->size() != 1 ||
              (*proof)[0] != HanaClientProof(kPassword, salt, serverKey, clientKey)) {
            reply.segmentKind = hana::kSegmentError;
            reply.parts.push_back({hana::kPartError, 1, hana::EncodeError(10, "authentication failed")});
          } else {
            ++authenticated;
            reply.sessionId = 4711;
            reply.parts.push_back({hana::kPartAuthentication, 1, hana::EncodeFields({"SCRAMSHA256", std::string(32, 'p')})});
          }
        } else if (m->messageType == hana::kExecuteDirect && m->sessionId == 4711 && m->Find(hana::kPartCommand) &&
                   m->Find(hana::kPartCommand)->data == "SELECT 1 FROM DUMMY") {
          ++pings;
        } else {
          reply.segmentKind = hana::kSegmentError;
          reply.parts.push_back({hana::kPartError, 1, hana::EncodeError(257, "sql syntax error")});
        }
        if (!hana::WriteMessage(s, reply, 0)) break;
      }
    }
    if (s.ssl != nullptr) SSL_free(s.ssl);
    close(fd);
  }

  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> sessions_;
};

struct HanaConfig final : DbConfig {
  std::string port, password = kPassword, cert;
  std::string GetDBServerCertificates() const override { return ""; }
  std::string GetDBServerName() const override { return ""; }
  std::string GetDbHost() const override { return "127.0.0.1"; }
  std::string GetDbIsolationLevel() const override { return "4"; }
  std::string GetDbMaxIdleConnections() const override { return "50"; }
  std::string GetDbMaxOpenConnections() const override { return "150"; }
  std::string GetDbName() const override { return "HDB"; }
  std::string GetDbPassword() const override { return password; }
  std::string GetDbPort() const override { return port; }
  std::string GetDbUserName() const override { return kUser; }
  std::string GetSSLConnectionCertificate() const override { return cert; }
  bool GetSSLConnectionMode() const override { return !cert.empty(); }
  bool IsReadonly() const override { return false; }
};

TEST(HanaConnectionString, CredentialsArePercentEncoded) {
  EXPECT_EQ(HanaConnectionString("SYS:TEM", "p@ss:w/rd@evil.example:1", "db.example", "30015"),
            "hdb://SYS%3ATEM:p%40ss%3Aw%2Frd%40evil.example%3A1@db.example:30015");
  EXPECT_EQ(HanaConnectionString("u", "a+b c", "h", "1"), "hdb://u:a%2Bb+c@h:1");
}

TEST(HanaHandle, PasswordWithSeparatorsReachesTheConfiguredHost) {
  FakeHana server;
  HanaConfig config;
  config.port = server.Port();
  auto logs = std::make_shared<log::testing::RecordingLogger>();
  auto previous = log::GetLogger();
  log::SetLogger(logs);
  auto db = GetHanaDBHandleWithServerCertificate(config);
  log::SetLogger(previous);
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  EXPECT_EQ(server.authenticated, 1);
  EXPECT_GE(server.pings, 1);
  EXPECT_TRUE((*db)->ConnUp());
  EXPECT_TRUE(logs->Has("INFO: Database HDB will use 4 isolation level for transactions"));
  for (const auto& line : logs->Lines()) EXPECT_EQ(line.find("p@ss"), std::string::npos) << line;
  (*db)->Close();
}

TEST(HanaHandle, WrongPasswordFailsWithoutShowingIt) {
  FakeHana server;
  HanaConfig config;
  config.port = server.Port();
  config.password = "not-it";
  auto db = GetHanaDBHandleWithServerCertificate(config);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().Message(), "mysql: could not establish a connection: SQL Error 10 - authentication failed");
}

TEST(HanaHandle, PinnedCertificateAcceptedOthersRefused) {
  remote_testing::TestCA ca, other("Other CA");
  FakeHana server(&ca);
  HanaConfig config;
  config.port = server.Port();
  config.cert = urlx::Base64StdEncode(ca.ca.Pem());
  auto db = GetHanaDBHandleWithServerCertificate(config);
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  EXPECT_EQ(server.authenticated, 1);
  (*db)->Close();

  config.cert = urlx::Base64StdEncode(other.ca.Pem());
  auto refused = GetHanaDBHandleWithServerCertificate(config);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(),
            "mysql: could not establish a connection: tls: failed to verify certificate: unable to get local issuer "
            "certificate");
  EXPECT_EQ(server.authenticated, 1);
}

TEST(HanaHandle, BadCertificateFailsBeforeAnyConnection) {
  FakeHana server;
  HanaConfig config;
  config.port = server.Port();
  config.cert = "%%%";
  auto db = GetHanaDBHandleWithServerCertificate(config);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().Message(),
            "hanadb: failed to decode ssl connection certificate. error: illegal base64 data at input byte 0");
  config.cert = urlx::Base64StdEncode("no certificate here");
  db = GetHanaDBHandleWithServerCertificate(config);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().Message(), "hanadb: failed to parse server certificate from pem format");
  EXPECT_EQ(server.connections, 0);
}

}  // namespace
}  // namespace morvelin::sqldb
