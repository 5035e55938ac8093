/*
 * Runs the SQL source against a temporary PostgreSQL server filled with made-up certificate rows.
 * SqlSourceTest starts the server once for the suite and keeps any failure in error_, which
 * NEED_DB reads at the top of the tests that use the database. Before each test SetUp points the
 * shared DiscoverySourceSettings at that server, and TearDown restores the defaults, so a test may
 * change them freely. The rows are shared as well: expected names and counts depend on them, and a
 * test that changes one has to change it back.
 */
#include "certificate/certificate_discovery/sql_source.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "fake/fake_server.h"
#include "remote/sqldb/postgres/postgres_testing.h"

namespace morvelin::certificate::discovery {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// A stand-in of the search database: the table the queries read, the text
// search configuration, and SQL versions of the two certificate functions
// over a side table. `stall` makes every identities() call sleep.
constexpr const char* kSchema = R"SQL(
CREATE EXTENSION pgcrypto;
CREATE TEXT SEARCH CONFIGURATION certwatch (COPY = simple);
CREATE TABLE certificate_and_identities (certificate bytea, name_type text, name_value text,
  certificate_id bigint DEFAULT 1, issuer_ca_id integer DEFAULT 1);
CREATE TABLE cert_expiry (certificate bytea PRIMARY KEY, not_after timestamp);
CREATE TABLE stall (on_ bool);
INSERT INTO stall VALUES (false);
CREATE FUNCTION x509_notAfter(c bytea) RETURNS timestamp LANGUAGE sql STABLE AS
  $$ SELECT not_after FROM cert_expiry WHERE certificate = c $$;
CREATE FUNCTION identities(c bytea) RETURNS tsvector LANGUAGE plpgsql STABLE AS $$
DECLARE v tsvector;
BEGIN
  IF (SELECT on_ FROM stall) THEN PERFORM pg_sleep(5); END IF;
  SELECT to_tsvector('certwatch', coalesce(string_agg(array_to_string(p[i:], '.'), ' '), '')) INTO v
  FROM (SELECT string_to_array(lower(name_value), '.') p FROM certificate_and_identities WHERE certificate = c) x,
       LATERAL generate_series(1, coalesce(array_length(p, 1), 0)) i;
  RETURN v;
END $$;
INSERT INTO cert_expiry VALUES ('c1', now() + interval '300 days'), ('c2', now() - interval '1 day'),
  ('c5', now() + interval '300 days');
INSERT INTO certificate_and_identities VALUES
  ('c1', '2.5.4.3', 'a.example.test'), ('c1', 'san:dNSName', 'a.example.test'),
  ('c1', 'san:dNSName', 'www.a.example.test'), ('c1', 'san:email', 'ops.example.test'),
  ('c2', '2.5.4.3', 'b.example.test'),
  ('c5', '2.5.4.3', 'ex'), ('c5', 'san:dNSName', 'mple.test'), ('c5', 'san:dNSName', 'exxmple.test');
INSERT INTO cert_expiry VALUES ('garbage-der', now() + interval '300 days'), ('zz', now() + interval '300 days');
INSERT INTO certificate_and_identities VALUES
  ('garbage-der', '2.5.4.3', 'x2.page.test'), ('garbage-der', 'san:dNSName', 'y2.page.test'),
  ('zz', '2.5.4.3', 'x3.page.test');
GRANT SELECT ON ALL TABLES IN SCHEMA public TO guest;
)SQL";

// Returns the server's error text, empty when the statements worked. PQexec runs several
// statements in one string as a single transaction and stops at the first failure, so one broken
// statement in kSchema leaves none of its tables behind.
std::string Exec(PGconn* c, const char* sql) {
  PGresult* r = PQexec(c, sql);
  std::string err = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK
                        ? ""
                        : PQresultErrorMessage(r);
  PQclear(r);
  return err;
}

class SqlSourceTest : public ::testing::Test {
 protected:
  // The order matters: the schema's GRANT names the guest role, and its tables have to be created
  // over a connection to certwatch, so role and database come first. An exception or an SQL error
  // is kept in error_ for the tests to look at.
  static void SetUpTestSuite() {
    try {
      pg_ = new sqldb::testing::PostgresServer();
    } catch (const std::exception& e) {
      error_ = e.what();
      return;
    }
    std::string base = "host=127.0.0.1 port=" + std::to_string(pg_->port()) + " user=" + sqldb::testing::kPgUser +
                       " password='" + "p@ss:w/rd \\'q\\'" + "' dbname=";
    PGconn* admin = PQconnectdb((base + "postgres").c_str());
    // Two Exec calls, because CREATE DATABASE cannot run inside the transaction that one joint
    // string would open.
    error_ = Exec(admin, "CREATE ROLE guest LOGIN PASSWORD 'guest'") + Exec(admin, "CREATE DATABASE certwatch");
    PQfinish(admin);
    if (!error_.empty()) return;
    PGconn* db = PQconnectdb((base + "certwatch").c_str());
    error_ = Exec(db, kSchema);
    // One real certificate among the pages.
    auto pki = fake::TestPki::Create();
    auto certs = pki ? types::ParseCertificateChainToX509(pki->caCertPem) : Fail(Error("no test PKI"));
    if (error_.empty() && certs) {
      der_ = std::string(reinterpret_cast<const char*>(certs->front().Raw().data()), certs->front().Raw().size());
      const char* values[2] = {der_.data(), der_.data()};
      int lengths[2] = {static_cast<int>(der_.size()), static_cast<int>(der_.size())};
      // Format 1 sends the parameter as binary, with its size taken from `lengths`; as text, the
      // DER bytes would end at their first zero byte. The parameter count is 1, so the second
      // entry of each array is not read.
      int formats[2] = {1, 1};
      PGresult* r = PQexecParams(db,
                                 "INSERT INTO certificate_and_identities VALUES ($1, '2.5.4.3', 'x1.page.test'); "
                                 "",
                                 1, nullptr, values, lengths, formats, 0);
      PQclear(r);
      // Without this row x509_notAfter would yield NULL for the certificate, and no date
      // comparison with NULL is true.
      r = PQexecParams(db, "INSERT INTO cert_expiry VALUES ($1, now() + interval '300 days')", 1, nullptr, values,
                       lengths, formats, 0);
      PQclear(r);
    }
    PQfinish(db);
  }
  static void TearDownTestSuite() {
    delete pg_;
    pg_ = nullptr;
  }
  // After a set-up error pg_ may still be null, so this returns before reading the port. Tests
  // that do without the server choose their own sqlHost.
  void SetUp() override {
    if (!error_.empty()) return;
    // libpq takes the password from PGPASSWORD when the connection string has none, as is the case
    // for the one LustrelConnectionString builds.
    setenv("PGPASSWORD", "guest", 1);
    DiscoverySourceSettings().sqlHost = "127.0.0.1:" + std::to_string(pg_->port());
    DiscoverySourceSettings().sqlReadTimeout = Seconds(2);
  }
  // Also undoes the host and timeout that a test has set for itself, so they do not reach the next
  // test.
  void TearDown() override {
    DiscoverySourceSettings() = SourceSettings{};
    unsetenv("PGPASSWORD");
  }
  // The flag is a committed row, not a session setting, so it acts on every connection, including
  // those already in a source's pool. The change is made as the server's own user because guest
  // was granted SELECT alone.
  void SetStall(bool on) {
    std::string conninfo = "host=127.0.0.1 port=" + std::to_string(pg_->port()) + " user=" +
                           sqldb::testing::kPgUser + " password='p@ss:w/rd \\'q\\'' dbname=certwatch";
    PGconn* db = PQconnectdb(conninfo.c_str());
    EXPECT_EQ(Exec(db, on ? "UPDATE stall SET on_ = true" : "UPDATE stall SET on_ = false"), "");
    PQfinish(db);
  }
  static std::shared_ptr<Lustrel> Source(int limit, bool subdomains = true, bool expired = false) {
    return Lustrel::Driver(limit, true, subdomains, expired).value();
  }

  static sqldb::testing::PostgresServer* pg_;
  static std::string error_;
  // DER bytes of the generated CA certificate filed under x1.page.test; the tests recognise its
  // row by Sha256Of(der_).
  static std::string der_;
};
std::string SqlSourceTest::der_;
sqldb::testing::PostgresServer* SqlSourceTest::pg_ = nullptr;
std::string SqlSourceTest::error_;

// Goes first in a test that uses the database and hands the set-up error to the skip macro as the
// reason. Tests that aim sqlHost at port 1 leave it out, as they need no server.
#define NEED_DB() \
  if (!error_.empty()) MORVELIN_SKIP_UNLESS_CI(error_)

TEST_F(SqlSourceTest, NamesUnderTheDomainAndTheRowLimit) {
  NEED_DB();
  auto ctx = http_ex::CancelContext::Background();
  auto got = Source(3)->DiscoverSubDomainsCtx(ctx, "example.test");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->BaseDomain, "example.test");
  EXPECT_THAT(got->SubDomains, UnorderedElementsAre("a.example.test", "www.a.example.test"));
  EXPECT_FALSE(got->Truncated);  // one below the limit
  // Two names against a limit of 2 already count as truncated: a result that fills the limit
  // cannot show whether more rows were waiting.
  auto atLimit = Source(2)->DiscoverSubDomainsCtx(ctx, "example.test");
  ASSERT_TRUE(atLimit.has_value());
  EXPECT_TRUE(atLimit->Truncated);
  // c2 expired a day ago, so b.example.test shows up only when expired certificates are included.
  // The upper-case domain has to find the same lower-case names.
  auto withExpired = Source(10, true, true)->DiscoverSubDomainsCtx(ctx, "EXAMPLE.test");
  ASSERT_TRUE(withExpired.has_value());
  EXPECT_THAT(withExpired->SubDomains, UnorderedElementsAre("a.example.test", "www.a.example.test", "b.example.test"));
  auto domainOnly = Source(10, false)->DiscoverSubDomainsCtx(ctx, "a.example.test");
  ASSERT_TRUE(domainOnly.has_value());
  EXPECT_THAT(domainOnly->SubDomains, ElementsAre("a.example.test"));
}

// In a LIKE pattern `_` stands for any one character, so an unescaped ex_mple.test would match
// c5's exxmple.test too. The second lookup proves that this row can be found by its own name,
// which gives the empty first answer its meaning.
TEST_F(SqlSourceTest, PatternCharactersInTheDomainMatchOnlyThemselves) {
  NEED_DB();
  auto got = Source(10)->DiscoverSubDomainsCtx(http_ex::CancelContext::Background(), "ex_mple.test");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->SubDomains.empty());
  auto plain = Source(10)->DiscoverSubDomainsCtx(http_ex::CancelContext::Background(), "exxmple.test");
  ASSERT_TRUE(plain.has_value());
  EXPECT_THAT(plain->SubDomains, ElementsAre("exxmple.test"));
}

// identities() sleeps 5 s, far beyond the 200 ms read limit. Five attempts and their pauses take
// about 5 x 200 + 1500 = 2500 ms plus connecting, well inside the 30 s context.
TEST_F(SqlSourceTest, StalledQueryEndsAtItsReadDeadline) {
  NEED_DB();
  DiscoverySourceSettings().sqlReadTimeout = Milliseconds(200);
  SetStall(true);
  // The context only backs the read deadline up: every attempt (a new
  // connection and login first, slow on a loaded machine) must be ended by
  // its read deadline, not cut short by the context, for the error to be
  // the read's own.
  auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(30));
  auto got = Source(10)->DiscoverSubDomainsCtx(ctx, "example.test");
  // Reset before the first ASSERT: a failed ASSERT leaves the test at once, and the stalled flag
  // would then slow down the tests that follow.
  SetStall(false);
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().Message().find("i/o timeout"), std::string::npos) << got.error().Message();
  EXPECT_TRUE(IsError(got.error(), ErrSourceUnavailable()));
}

// Port 1 on the loopback address is expected to refuse at once, so the elapsed time is nearly all
// pauses. Only a lower bound is checked, since a loaded machine may take longer.
TEST_F(SqlSourceTest, UnreachableDatabaseIsTransportAfterFiveAttempts) {
  DiscoverySourceSettings().sqlHost = "127.0.0.1:1";
  auto start = std::chrono::steady_clock::now();
  auto got = Source(10)->DiscoverSubDomainsCtx(http_ex::CancelContext::Background(), "example.test");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(AsSourceError(got.error())->Reason, "transport");
  EXPECT_GE(took, std::chrono::milliseconds(1500));  // pauses of 100, 200, 400 and 800 ms
  DiscoverySourceSettings().sqlHost = "";
  EXPECT_EQ(AsSourceError(Source(10)->DiscoverSubDomainsCtx(http_ex::CancelContext::Background(), "x").error())->Reason,
            "transport");
}

// page.test has three certificates (the real one, garbage-der and zz), so pages of 2 give 2 and
// then 1. Which page holds the real one depends on its digest, so the contents are checked over
// both pages together.
TEST_F(SqlSourceTest, PagesOfCertificates) {
  NEED_DB();
  auto ctx = http_ex::CancelContext::Background();
  auto source = Source(1000);
  auto first = source->QueryDomainWithCertsPaginated(ctx, "page.test", {.PageSize = 2});
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  ASSERT_EQ(first->Results.size(), 2u);
  EXPECT_TRUE(first->HasMore);
  EXPECT_EQ(first->TotalReturned, 2);
  ASSERT_EQ(first->NextCursor.size(), 64u);
  EXPECT_EQ(first->NextCursor.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto second = source->QueryDomainWithCertsPaginated(ctx, "page.test", {.PageSize = 2, .Cursor = first->NextCursor});
  ASSERT_TRUE(second.has_value()) << second.error().Message();
  ASSERT_EQ(second->Results.size(), 1u);
  EXPECT_FALSE(second->HasMore);
  EXPECT_EQ(second->NextCursor, "");

  // Every certificate once; unparsable DER keeps its fingerprint and names.
  std::vector<types::CertResult> all;
  for (const auto& r : first->Results) all.push_back(*r);
  all.push_back(*second->Results[0]);
  int parsed = 0;
  for (const auto& r : all) {
    EXPECT_FALSE(r.Domains.empty());
    EXPECT_NE(r.Fingerprint, types::CertFingerprint{});
    if (!r.RawCert.empty()) {
      ++parsed;
      EXPECT_THAT(r.Domains, ElementsAre("x1.page.test"));
      EXPECT_EQ(r.KeyAlgorithm.empty(), false);
      EXPECT_FALSE(r.Subject.empty());
    } else {
      EXPECT_EQ(r.KeyAlgorithm, "");
    }
  }
  EXPECT_EQ(parsed, 1);
  for (const auto& r : all) {
    // Only garbage-der has two names, so the count identifies it; ElementsAre checks their order
    // as well.
    if (r.Domains.size() == 2) { EXPECT_THAT(r.Domains, ElementsAre("x2.page.test", "y2.page.test")); }
  }

  // "zz" is not hexadecimal. A bad cursor is the caller's mistake, so the error must not be
  // reported as a source failure.
  auto bad = source->QueryDomainWithCertsPaginated(ctx, "page.test", {.PageSize = 2, .Cursor = "zz"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Message().starts_with("invalid cursor: ")) << bad.error().Message();
  EXPECT_EQ(AsSourceError(bad.error()), nullptr);
}

// The fingerprint of the real certificate among the pages.
types::CertFingerprint Sha256Of(const std::string& der) {
  types::CertFingerprint fp;
  unsigned int n = 0;
  // EVP_Digest is not told the size of the output buffer, so fp.bytes must have room for the 32
  // bytes SHA-256 writes; n only receives the length.
  EVP_Digest(der.data(), der.size(), fp.bytes.data(), &n, EVP_sha256(), nullptr);
  return fp;
}

TEST_F(SqlSourceTest, AllCertificatesOfADomainInDigestOrder) {
  NEED_DB();
  auto ctx = http_ex::CancelContext::Background();
  auto certs = Source(1000)->QueryDomainWithCerts(ctx, "page.test");
  ASSERT_TRUE(certs.has_value()) << certs.error().Message();
  ASSERT_EQ(certs->size(), 3u);
  // Strictly increasing digests prove the order and also that no certificate is listed twice.
  for (size_t i = 1; i < certs->size(); ++i) EXPECT_LT((*certs)[i - 1].Fingerprint.bytes, (*certs)[i].Fingerprint.bytes);
  int parsed = 0;
  for (const auto& c : *certs) {
    if (c.Fingerprint != Sha256Of(der_)) {
      EXPECT_EQ(c.KeyAlgorithm, "");  // the two rows whose bytes are no certificate
      continue;
    }
    ++parsed;
    EXPECT_THAT(c.Domains, ElementsAre("x1.page.test"));
    EXPECT_EQ(c.KeyAlgorithm, "ECDSA");
    EXPECT_EQ(c.KeySize, 256);
    EXPECT_EQ(std::string(c.RawCert.begin(), c.RawCert.end()), der_);
  }
  EXPECT_EQ(parsed, 1);
  // The row limit caps the certificates.
  auto limited = Source(1)->QueryDomainWithCerts(ctx, "page.test");
  ASSERT_TRUE(limited.has_value()) << limited.error().Message();
  EXPECT_EQ(limited->size(), 1u);
  // Without `save` the DER bytes are not kept.
  auto unsaved = Lustrel::Driver(1000, false, true, false).value()->QueryDomainWithCerts(ctx, "page.test");
  ASSERT_TRUE(unsaved.has_value());
  for (const auto& c : *unsaved) EXPECT_TRUE(c.RawCert.empty());
}

TEST_F(SqlSourceTest, FingerprintsOfADomainThenEachCertificate) {
  NEED_DB();
  auto ctx = http_ex::CancelContext::Background();
  auto source = Source(1000);
  auto [found, err] = source->QueryDomain(ctx, "page.test");
  ASSERT_FALSE(err.has_value()) << err->Message();
  EXPECT_EQ(found.host, "page.test");
  auto map = found.GetFingerprints();
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->byDomain.size(), 1u);
  const auto& fps = map->byDomain.at("page.test");
  ASSERT_EQ(fps.size(), 3u);
  EXPECT_NE(std::find(fps.begin(), fps.end(), Sha256Of(der_)), fps.end());

  // The real certificate: its names and details, through the result.
  auto [real, realErr] = found.QueryCert(ctx, Sha256Of(der_));
  ASSERT_FALSE(realErr.has_value()) << realErr->Message();
  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real->Fingerprint, Sha256Of(der_));
  EXPECT_THAT(real->Domains, ElementsAre("x1.page.test"));
  EXPECT_EQ(real->KeyAlgorithm, "ECDSA");
  EXPECT_EQ(real->KeySize, 256);
  EXPECT_FALSE(real->Subject.empty());
  EXPECT_FALSE(real->SignatureAlgorithm.empty());
  EXPECT_TRUE(real->CreatedDate.Before(real->ExpirationDate));
  EXPECT_EQ(std::string(real->RawCert.begin(), real->RawCert.end()), der_);

  // Bytes that are no certificate: the names, and the parse failure.
  std::optional<types::CertResult> garbage;
  // The garbage row is picked out by its two names. `one` holds them even though `oneErr` is set,
  // so a caller has to look at both halves of the pair.
  for (const auto& fp : fps) {
    auto [one, oneErr] = source->QueryCert(ctx, fp);
    if (one && one->Domains.size() == 2) {
      garbage = one;
      ASSERT_TRUE(oneErr.has_value());
      EXPECT_TRUE(oneErr->Message().starts_with("failed to parse certificate: ")) << oneErr->Message();
    }
  }
  ASSERT_TRUE(garbage.has_value());
  EXPECT_THAT(garbage->Domains, UnorderedElementsAre("x2.page.test", "y2.page.test"));
  EXPECT_EQ(garbage->KeyAlgorithm, "");

  // An unknown fingerprint: no names, no row.
  types::CertFingerprint unknown;
  // A digest that matches no stored certificate. Finding no names is not an error in itself; the
  // missing certificate row is, and the result still carries the fingerprint that was asked for.
  unknown.bytes.fill(0xab);
  auto [none, noneErr] = source->QueryCert(ctx, unknown);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->Domains.empty());
  EXPECT_EQ(none->Fingerprint, unknown);
  ASSERT_TRUE(noneErr.has_value());
  EXPECT_EQ(noneErr->Message(), "sql: no rows in result set");
}

TEST_F(SqlSourceTest, PingAndClose) {
  NEED_DB();
  auto source = Source(10);
  auto pinged = source->Ping();
  EXPECT_TRUE(pinged.has_value()) << pinged.error().Message();
  ASSERT_TRUE(source->Close().has_value());
  ASSERT_FALSE(source->Ping().has_value());
  EXPECT_EQ(source->Ping().error().Message(), "sql: database is closed");
  // The names lookup says it as a source failure, the certificate queries
  // as it came.
  auto names = source->DiscoverSubDomainsCtx(http_ex::CancelContext::Background(), "example.test");
  ASSERT_FALSE(names.has_value());
  EXPECT_EQ(AsSourceError(names.error())->Reason, "transport");
  // The result comes back beside the error with its host set, so an empty fingerprint map means
  // "no certificates" only when err is empty.
  auto [found, err] = source->QueryDomain(http_ex::CancelContext::Background(), "page.test");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "sql: database is closed");
  EXPECT_EQ(AsSourceError(*err), nullptr);
  EXPECT_TRUE(found.fingerprints.byDomain.empty());
  EXPECT_EQ(found.host, "page.test");
}

TEST_F(SqlSourceTest, CertificateQueriesSleepTheirPausesWhateverTheContext) {
  DiscoverySourceSettings().sqlHost = "127.0.0.1:1";
  auto ctx = http_ex::CancelContext::Background().WithTimeout(Milliseconds(1));
  // Outlasts the 1 ms deadline, so both calls below start with a context that has already ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto start = std::chrono::steady_clock::now();
  auto got = Source(10)->QueryDomainWithCerts(ctx, "example.test");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(AsSourceError(got.error()), nullptr) << got.error().Message();
  EXPECT_GE(took, std::chrono::milliseconds(1500));  // 100 + 200 + 400 + 800 ms
  // The names lookup gives up at its first pause once the context ended:
  // its error is the attempt's joined to the pause's reason, where one that
  // slept its pauses would end with its last attempt's alone.
  auto names = Source(10)->DiscoverSubDomainsCtx(ctx, "example.test");
  ASSERT_FALSE(names.has_value());
  ASSERT_NE(AsSourceError(names.error()), nullptr) << names.error().Message();
  // The reason is "timeout" although the host is an unreachable port: the ended context decides
  // it, where the same failure under a live context is "transport".
  EXPECT_EQ(AsSourceError(names.error())->Reason, "timeout");
  EXPECT_TRUE(names.error().Message().ends_with("\ntimeout: context deadline exceeded")) << names.error().Message();
}

TEST(LustrelConnectionString, Form) {
  EXPECT_EQ(LustrelConnectionString("db.example.test"),
            "postgresql://guest@db.example.test/certwatch?sslmode=disable&fallback_application_name=rozedOvaze"
            "&connect_timeout=10");
}

}  // namespace
}  // namespace morvelin::certificate::discovery
