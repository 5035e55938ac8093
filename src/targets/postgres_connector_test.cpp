#include "targets/postgres_connector.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/scoped_env.h"
#include "core/testing/skip.h"
#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "remote/sqldb/postgres/postgres_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

namespace pt = pki_testing;
using sqldb::testing::kPgPassword;
using sqldb::testing::kPgUser;
using testing::ScopedEnv;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// `key` as PEM encrypted under `passphrase`: PKCS#8 or the legacy form.
std::string encryptedPem(const pt::TestKey& key, const std::string& passphrase, bool pkcs8) {
  BIO* bio = BIO_new(BIO_s_mem());
  auto* pass = reinterpret_cast<unsigned char*>(const_cast<char*>(passphrase.c_str()));
  const int len = static_cast<int>(passphrase.size());
  if (pkcs8) {
    PEM_write_bio_PKCS8PrivateKey(bio, key.pkey.get(), EVP_aes_256_cbc(), reinterpret_cast<char*>(pass), len, nullptr,
                                  nullptr);
  } else {
    PEM_write_bio_PrivateKey_traditional(bio, key.pkey.get(), EVP_aes_128_cbc(), pass, len, nullptr, nullptr);
  }
  return pt::BioText(bio);
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().string());
  return out;
}

// A CA, a server certificate for the name pg.test only, and a client
// certificate of the certificate role.
struct Pki {
  pt::TestKey caKey = pt::NewEcKey(), serverKey = pt::NewEcKey(), clientKey = pt::NewEcKey(), otherKey = pt::NewEcKey();
  pt::TestCert ca = pt::MakeCert(caKey, {.commonName = "pg test ca", .ca = true});
  pt::TestCert other = pt::MakeCert(otherKey, {.commonName = "other ca", .ca = true});
  pt::TestCert server =
      pt::MakeCert(serverKey, {.commonName = "pg.test", .serial = 2, .subjectAltName = "DNS:pg.test"}, &caKey, &ca);
  pt::TestCert client = pt::MakeCert(clientKey, {.commonName = "certuser", .serial = 3}, &caKey, &ca);
};

class PostgresTargets : public ::testing::Test {
 protected:
  static Pki& pki() {
    static Pki p;
    return p;
  }
  static sqldb::testing::PostgresServer* server() {
    static std::string why;
    static std::unique_ptr<sqldb::testing::PostgresServer> s = [] {
      try {
        return std::make_unique<sqldb::testing::PostgresServer>(
            sqldb::testing::PostgresTls{.caPem = pki().ca.Pem(), .serverCertPem = pki().server.Pem(),
                                        .serverKeyPem = pki().serverKey.PrivatePem()});
      } catch (const std::exception& e) {
        why = e.what();
        return std::unique_ptr<sqldb::testing::PostgresServer>();
      }
    }();
    error_ = why;
    return s.get();
  }
  void SetUp() override {
    if (server() == nullptr) MORVELIN_SKIP_UNLESS_CI(error_);
    tmp_.emplace("TMPDIR", files_.path().c_str());
  }
  static types::DbTargetDetails password() {
    return {.DbUserName = kPgUser, .DbHostName = "127.0.0.1", .DbPwd = kPgPassword,
            .DbPort = std::to_string(server()->port()), .DbName = "postgres"};
  }
  static types::DbTargetDetails tls(const std::string& caPem) {
    auto d = password();
    d.SSLConnectionMode = true;
    d.SSLConnectionCertificate = urlx::Base64StdEncode(caPem);
    return d;
  }
  static types::DbTargetDetails certificateLogin(const std::string& keyPem, const std::string& passphrase) {
    auto d = tls(pki().ca.Pem());
    d.DbUserName = "certuser";
    d.DbPwd.clear();
    d.EnableMTLS = true;
    d.ClientCertificate = urlx::Base64StdEncode(pki().client.Pem());
    d.ClientPrivateKey = urlx::Base64StdEncode(keyPem);
    d.ClientKeyPassphrase = passphrase;
    return d;
  }
  std::string live(const types::DbTargetDetails& d) {
    Details details;
    details.DbTargetDetails = d;
    return errorOf(validateTargetByType("postgres", &details, false));
  }

  static inline std::string error_;
  pt::TempDir files_;
  std::optional<ScopedEnv> tmp_;
};

TEST(PostgresConnection, TheModeAndTheConnectionString) {
  struct Case {
    bool tls;
    std::string skip, mode;
  } modes[] = {{false, "false", "disable"}, {true, "", "verify-ca"}, {true, "true", "verify-ca"},
               {true, "false", "verify-full"}, {true, "True", "verify-full"}};
  for (const auto& c : modes) {
    EXPECT_EQ(postgresSSLMode({.SkipServerNameValidation = c.skip, .SSLConnectionMode = c.tls}), c.mode) << c.skip;
  }
  const types::DbTargetDetails d{.DbUserName = "app", .DbPwd = "p@ss", .DbPort = "5432", .DbName = "sales"};
  EXPECT_EQ(buildPostgresConnection(d, "db.example", {{"sslrootcert", "/tmp/pg_ca_1.pem"}, {"sslmode", "verify-ca"}}),
            "postgres://app:p%40ss@db.example:5432/sales?sslmode=verify-ca&sslrootcert=%2Ftmp%2Fpg_ca_1.pem");
  EXPECT_EQ(buildPostgresConnection({.DbUserName = "app", .DbPort = "5432"}, "fd00::7", {{"sslmode", "disable"}}),
            "postgres://app:@[fd00::7]:5432?sslmode=disable");
}

TEST_F(PostgresTargets, TheModesAgainstTheServer) {
  const std::string ca = pki().ca.Pem();
  struct Case {
    std::string name;
    types::DbTargetDetails d;
    bool ok;
  } cases[] = {
      {"disable", password(), true},
      {"verify-ca, certificate for another name", tls(ca), true},
      {"verify-full, certificate for another name", [&] {
         auto d = tls(ca);
         d.SkipServerNameValidation = "false";
         return d;
       }(), false},
      {"verify-full, the certificate's name with the address apart", [&] {
         auto d = tls(ca);
         d.SkipServerNameValidation = "false";
         d.DBServerName = "pg.test";
         return d;
       }(), true},
      {"verify-ca, another CA", tls(pki().other.Pem()), false},
  };
  for (const auto& c : cases) {
    const std::string err = live(c.d);
    EXPECT_EQ(err.empty(), c.ok) << c.name << ": " << err;
    if (!c.ok) { EXPECT_TRUE(err.starts_with("postgres: could not establish a connection: ")) << err; }
    EXPECT_TRUE(filesIn(files_.path()).empty()) << c.name;
  }
}

TEST_F(PostgresTargets, ACertificateLoginWithAnEncryptedKey) {
  for (bool pkcs8 : {true, false}) {
    EXPECT_EQ(live(certificateLogin(encryptedPem(pki().clientKey, "open sesame", pkcs8), "open sesame")), "")
        << (pkcs8 ? "pkcs8" : "legacy");
  }
  EXPECT_EQ(live(certificateLogin(pki().clientKey.PrivatePem(true), "")), "");
  EXPECT_TRUE(filesIn(files_.path()).empty());
}

TEST_F(PostgresTargets, RefusedSettingsLeaveNoFile) {
  struct Case {
    std::string name;
    types::DbTargetDetails d;
    std::string err;
  } cases[] = {
      {"plain key with a passphrase", certificateLogin(pki().clientKey.PrivatePem(), "open sesame"),
       "postgres: passphrase was provided but client private key is not encrypted"},
      {"wrong passphrase", certificateLogin(encryptedPem(pki().clientKey, "open sesame", true), "wrong"),
       "failed to decrypt client private key: ssh: not an encrypted key"},
      {"mtls without tls", [] {
         auto d = certificateLogin(pki().clientKey.PrivatePem(), "");
         d.SSLConnectionMode = false;
         return d;
       }(), "tls is required for postgres mtls connections"},
      {"no client certificate", [] {
         auto d = certificateLogin(pki().clientKey.PrivatePem(), "");
         d.ClientCertificate.clear();
         return d;
       }(), "client-certificate is required for postgres mtls connections"},
      {"undecodable CA", [] {
         auto d = tls("");
         d.SSLConnectionCertificate = "%%%";
         return d;
       }(), "postgres: failed to create temp CA file: failed to decode SSL certificate: "},
  };
  for (const auto& c : cases) {
    const std::string err = live(c.d);
    EXPECT_TRUE(err.starts_with(c.err)) << c.name << ": " << err;
    EXPECT_TRUE(filesIn(files_.path()).empty()) << c.name;
  }
  auto wrong = password();
  wrong.DbPwd = "not-the-password";
  const std::string err = live(wrong);
  EXPECT_TRUE(err.starts_with("postgres: could not establish a connection: ")) << err;
  EXPECT_EQ(err.find("not-the-password"), std::string::npos) << err;
}

TEST_F(PostgresTargets, TheFilesLiveUntilTheCleanUp) {
  auto c = PostgresDbConnectionFromTarget(certificateLogin(pki().clientKey.PrivatePem(), ""));
  ASSERT_TRUE(c) << c.error().Message();
  auto files = filesIn(files_.path());
  ASSERT_EQ(files.size(), 3u);
  for (const auto& f : files) {
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    const std::string name = std::filesystem::path(f).filename().string();
    EXPECT_TRUE(name.starts_with("pg_ca_") || name.starts_with("pg_client_cert_") ||
                name.starts_with("pg_client_key_"))
        << name;
    EXPECT_TRUE(name.ends_with(".pem")) << name;
  }
  c->pool->Close();
  EXPECT_EQ(filesIn(files_.path()).size(), 3u);
  c->cleanup();
  EXPECT_TRUE(filesIn(files_.path()).empty());
}

// A statement past its deadline is ended on the server by a connection
// of the statement's own settings: here a certificate login over TLS to the
// certificate's name (verify-full) at an address apart, which logs in only
// with the client certificate and key files and by that name.
TEST_F(PostgresTargets, TheCancelOfACertificateLoginEndsTheStatementOnTheServer) {
  auto d = certificateLogin(pki().clientKey.PrivatePem(), "");
  d.SkipServerNameValidation = "false";
  d.DBServerName = "pg.test";
  auto c = PostgresDbConnectionFromTarget(d);
  ASSERT_TRUE(c) << c.error().Message();
  const std::string sleep = "SELECT pg_sleep(30) AS certificate_login";
  const std::function<bool()> never;
  std::string err;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(c->pool->Conn()->QueryRows(sleep, 300, 0, never, &err), nullptr);
  EXPECT_EQ(err, "i/o timeout");
  // Ended by its time-out, long before the statement's own end (30 s).
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));

  auto admin = PostgresDbConnectionFromTarget(password());
  ASSERT_TRUE(admin) << admin.error().Message();
  auto running = [&] {
    sqldb::PqRows rows;
    std::string why;
    if (!admin->pool->Conn()->Query("SELECT count(*) FROM pg_stat_activity WHERE query = $1 AND state = 'active'",
                                    {sleep}, 5000, 5000, never, &rows, &why))
      return why;
    return rows.values.empty() || !rows.values[0][0] ? std::string("?") : *rows.values[0][0];
  };
  std::string n = running();
  for (int i = 0; i < 100 && n != "0"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    n = running();
  }
  EXPECT_EQ(n, "0") << "the statement still runs on the server";
  c->pool->Close();
  c->cleanup();
  admin->pool->Close();
}

// Over TLS a row is bounded as it comes too: rows under the bound are
// read whole however many there are, one past it ends the query, which the
// rows then say.
TEST_F(PostgresTargets, ARowPastTheBoundEndsTheQueryOverTls) {
  const std::function<bool()> never;
  struct Case {
    std::string sql, err;
    size_t rows;  // read before the end, each value of `length` bytes
    size_t length;
  } cases[] = {
      {"SELECT repeat('x', 1000000) AS v", "", 1, 1000000},
      {"SELECT repeat('x', 100000) AS v FROM generate_series(1, 50)", "", 50, 100000},
      {"SELECT repeat('x', 20000000) AS v", "postgres: a row longer than the 1048576 bytes this client takes in", 0, 0},
      {"SELECT repeat('x', CASE WHEN g < 3 THEN 10 ELSE 20000000 END) AS v FROM generate_series(1, 3) AS g",
       "postgres: a row longer than the 1048576 bytes this client takes in", 2, 10},
  };
  for (const auto& c : cases) {
    auto conn = PostgresDbConnectionFromTarget(tls(pki().ca.Pem()));
    ASSERT_TRUE(conn) << conn.error().Message();
    std::string err;
    auto rows = conn->pool->Conn()->QueryRows(c.sql, 20000, 1 << 20, never, &err);
    ASSERT_NE(rows, nullptr) << c.sql << ": " << err;
    size_t n = 0;
    for (std::vector<std::optional<std::string>> row; rows->Next(&row, &err); ++n) {
      ASSERT_EQ(row.size(), 1u);
      EXPECT_EQ(row[0].value_or("").size(), c.length) << c.sql;
    }
    EXPECT_EQ(err, c.err) << c.sql;
    EXPECT_EQ(n, c.rows) << c.sql;
    EXPECT_EQ(rows->RowPastLimit(), !c.err.empty()) << c.sql;
    rows.reset();
    conn->pool->Close();
    conn->cleanup();
  }
}

}  // namespace
}  // namespace morvelin::targets
