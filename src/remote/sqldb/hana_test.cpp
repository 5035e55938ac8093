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
#include "remote/sqldb/hana_testing.h"
#include "remote/testing/https_fake.h"

namespace morvelin::sqldb {
namespace {

using testing::FakeHana;
constexpr const char* kUser = testing::kHanaUser;
constexpr const char* kPassword = testing::kHanaPassword;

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
  FakeHana server(ca.server.x509.get(), ca.serverKey.pkey.get());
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
