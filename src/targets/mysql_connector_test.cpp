#include "targets/mysql_connector.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "core/testing/skip.h"
#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "remote/sqldb/mysql/mariadb_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

namespace pt = pki_testing;
namespace mt = sqldb::testing;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// Two servers: one with a certificate for db.internal from the test CA, one
// with a self-signed certificate for the same name.
struct Servers {
  pt::TempDir dir;
  pt::TestKey caKey = pt::NewEcKey(), serverKey = pt::NewEcKey(), clientKey = pt::NewEcKey();
  pt::TestCert ca = pt::MakeCert(caKey, {.commonName = "mysql test ca", .ca = true});
  pt::TestCert server = pt::MakeCert(serverKey, {.commonName = "db.internal", .serial = 2,
                                                 .subjectAltName = "DNS:db.internal"}, &caKey, &ca);
  pt::TestCert selfSigned = pt::MakeCert(serverKey, {.commonName = "db.internal", .serial = 3,
                                                     .subjectAltName = "DNS:db.internal"});
  pt::TestCert client = pt::MakeCert(clientKey, {.commonName = "certuser", .serial = 4}, &caKey, &ca);
  std::unique_ptr<mt::MariaDbServer> signedServer, selfSignedServer;
  std::string error;
  Servers() {
    const std::string caPath = dir.Write("ca.pem", ca.Pem()), key = dir.Write("server.key", serverKey.PrivatePem());
    try {
      signedServer = std::make_unique<mt::MariaDbServer>(
          mt::MariaDbTls{.caPath = caPath, .certPath = dir.Write("server.pem", server.Pem()), .keyPath = key});
      selfSignedServer = std::make_unique<mt::MariaDbServer>(
          mt::MariaDbTls{.caPath = caPath, .certPath = dir.Write("self.pem", selfSigned.Pem()), .keyPath = key});
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
};

class MySqlTargets : public ::testing::Test {
 protected:
  static Servers& servers() {
    static Servers s;
    return s;
  }
  void SetUp() override {
    if (!servers().error.empty()) MORVELIN_SKIP_UNLESS_CI(servers().error);
  }
  static types::DbTargetDetails target(int port) {
    return {.DbUserName = mt::kUser, .DbHostName = "127.0.0.1", .DbPwd = mt::kPassword,
            .DbPort = std::to_string(port), .DbName = mt::kDatabase};
  }
  static types::DbTargetDetails trusting(int port) {
    auto d = target(port);
    d.SSLConnectionMode = true;
    d.SSLConnectionCertificate = urlx::Base64StdEncode(servers().ca.Pem());
    return d;
  }
  static types::DbTargetDetails certificateLogin(const std::string& keyPem, const std::string& passphrase) {
    auto d = trusting(servers().signedServer->port());
    d.DbUserName = mt::kCertUser;
    d.DbPwd.clear();
    d.DBServerName = "db.internal";
    d.EnableMTLS = true;
    d.ClientCertificate = urlx::Base64StdEncode(servers().client.Pem());
    d.ClientPrivateKey = urlx::Base64StdEncode(keyPem);
    d.ClientKeyPassphrase = passphrase;
    return d;
  }
  static std::string live(const types::DbTargetDetails& d) {
    Details details;
    details.DbTargetDetails = d;
    return errorOf(validateTargetByType("mysql", &details, false));
  }
  // The cipher of the handle's connection; "" when it is plain.
  static std::string cipher(const types::DbTargetDetails& d) {
    auto db = MySqlDbConnectionFromTarget(d);
    if (!db) return "error: " + db.error().Message();
    auto rows = (*db)->GetSqlDBHandle()->QueryContext(http_ex::CancelContext::Background(),
                                                      "SHOW SESSION STATUS LIKE 'Ssl_cipher'");
    (*db)->Close();
    if (!rows || rows->values.empty() || !rows->values[0][1]) return "error: no status";
    return *rows->values[0][1];
  }
};

TEST(MySqlConfig, TheAddressAndTheSettingsThatFailBeforeAnyTraffic) {
  EXPECT_EQ(mysqlConfigFromTarget({.DbHostName = "db1", .DbPort = "3306"}).value().address, "[db1]:3306");
  EXPECT_EQ(mysqlConfigFromTarget({.DbHostName = "fd00::3", .DbPort = "3306"}).value().address, "[fd00::3]:3306");
  const std::string key = urlx::Base64StdEncode(pt::NewEcKey().PrivatePem());
  struct Case {
    std::string name;
    types::DbTargetDetails d;
    std::string err;
  } cases[] = {
      {"mtls without tls", {.DbPort = "1", .EnableMTLS = true}, "mysql: enable_mtls cannot be true when SSLConnectionMode is false"},
      {"no pem", {.DbPort = "1", .SSLConnectionCertificate = urlx::Base64StdEncode("no certificate")},
       "mysql: failed to parse certificate from pem format"},
      {"not base64", {.DbPort = "1", .DBServerCertificates = "%%%"}, "mysql: failed to decode certificate: "},
      {"mtls without certificate", {.DbPort = "1", .SSLConnectionMode = true, .EnableMTLS = true},
       "mysql: client certificate is required for mtls connections"},
      {"mtls without key", {.DbPort = "1", .SSLConnectionMode = true, .EnableMTLS = true, .ClientCertificate = "x"},
       "mysql: client private key is required for mtls connections"},
      {"certificate not base64", {.DbPort = "1", .SSLConnectionMode = true, .EnableMTLS = true,
                                  .ClientCertificate = "%%%", .ClientPrivateKey = key},
       "mysql: failed to decode client certificate: "},
      {"key and certificate apart", {.DbPort = "1", .SSLConnectionMode = true, .EnableMTLS = true,
                                     .ClientCertificate = urlx::Base64StdEncode("junk"), .ClientPrivateKey = key},
       "mysql: failed to parse client certificate or key: "},
  };
  for (const auto& c : cases) {
    auto r = mysqlConfigFromTarget(c.d);
    const std::string err = r ? "" : r.error().Message();
    EXPECT_TRUE(!err.empty() && err.starts_with(c.err)) << c.name << ": " << err;
  }
}

TEST_F(MySqlTargets, TheTlsRulesAgainstTheServer) {
  const std::string kRefused = "mysql: could not establish a connection: ";
  const int port = servers().signedServer->port();
  struct Case {
    std::string name;
    types::DbTargetDetails d;
    std::string err;  // its start; "" for success
  } cases[] = {
      {"plain", target(port), ""},
      {"name checked", trusting(port), kRefused + "tls: failed to verify certificate: x509: IP address mismatch"},
      {"the certificate's name apart", [&] {
         auto d = trusting(port);
         d.DBServerName = "db.internal";
         return d;
       }(), ""},
      {"name skipped", [&] {
         auto d = trusting(port);
         d.SkipServerNameValidation = "true";
         return d;
       }(), ""},
      {"name skipped only by \"true\"", [&] {
         auto d = trusting(port);
         d.SkipServerNameValidation = "True";
         return d;
       }(), kRefused + "tls: failed to verify certificate: x509: IP address mismatch"},
      {"self-signed, name skipped", [&] {
         auto d = trusting(servers().selfSignedServer->port());
         d.SkipServerNameValidation = "true";
         return d;
       }(), kRefused + "mysql: server certificate verification failed: x509: self-signed certificate"},
  };
  for (const auto& c : cases) {
    const std::string err = live(c.d);
    if (c.err.empty()) EXPECT_EQ(err, "") << c.name;
    else EXPECT_TRUE(err.starts_with(c.err)) << c.name << ": " << err;
    EXPECT_EQ(err.find(mt::kPassword), std::string::npos) << c.name;
  }
}

TEST_F(MySqlTargets, TheDriverAcceptsOnlyTheCheckedCertificate) {
  const sqldb::MySqlOptions opts{.host = "127.0.0.1", .port = static_cast<unsigned>(servers().signedServer->port()),
                                 .user = mt::kUser, .password = mt::kPassword};
  const sqldb::MySqlServerCheck check{.rootsPem = servers().ca.Pem(), .skipNameCheck = true};
  auto fingerprint = sqldb::VerifyMySqlServerCertificate(opts.host, std::to_string(opts.port), check, Seconds(5));
  ASSERT_TRUE(fingerprint) << fingerprint.error().Message();
  std::string err;
  const sqldb::MySqlTlsOptions right{.peerFingerprint = *fingerprint};
  std::unique_ptr<sqldb::Conn> conn(morvelin_mysql_connect_v4(&opts, &right, nullptr, nullptr, &err));
  EXPECT_NE(conn, nullptr) << err;
  const sqldb::MySqlTlsOptions other{.peerFingerprint = std::string(40, '0')};
  std::unique_ptr<sqldb::Conn> refused(morvelin_mysql_connect_v4(&opts, &other, nullptr, nullptr, &err));
  EXPECT_EQ(refused, nullptr);
}

TEST_F(MySqlTargets, ServerCertificatesGiveTlsEvenWithTheModeOff) {
  const int port = servers().signedServer->port();
  auto d = target(port);
  d.DBServerCertificates = urlx::Base64StdEncode(servers().ca.Pem());
  d.SkipServerNameValidation = "true";
  EXPECT_FALSE(cipher(d).empty());
  EXPECT_EQ(cipher(target(port)), "");
}

TEST_F(MySqlTargets, AClientCertificateLogin) {
  EXPECT_EQ(live(certificateLogin(servers().clientKey.EncryptedPkcs8Pem("open sesame"), "open sesame")), "");
  EXPECT_EQ(live(certificateLogin(servers().clientKey.PrivatePem(), "")), "");
  EXPECT_EQ(live(certificateLogin(servers().clientKey.PrivatePem(), "open sesame")),
            "mysql: could not get a connection: mysql: passphrase was provided but client private key is not encrypted");
  auto noCert = certificateLogin(servers().clientKey.PrivatePem(), "");
  noCert.EnableMTLS = false;
  EXPECT_TRUE(live(noCert).find("Access denied") != std::string::npos) << live(noCert);
}

}  // namespace
}  // namespace morvelin::targets
