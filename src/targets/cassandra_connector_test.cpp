/*
 * Drives target validation, session set-up and whole queries over loopback against a fake
 * Cassandra server that the test builds, then reads that server's counters to see what reached it.
 * target() supplies a record with matching credentials, idTable() fills a one-column table, and
 * allClosed() shows that connections were given up. Error texts are mostly compared in full,
 * prefixes included, so rewording a message in the connector or the wire code means changing it
 * here as well. The time-out is passed through a process-wide environment variable, which must be
 * set before the connector is called.
 */
#include "targets/cassandra_connector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/scoped_env.h"
#include "core/testing/local_server.h"
#include "core/urlx.h"
#include "fake/cassandra/cassandra_server.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

namespace pt = pki_testing;

constexpr const char* kUser = "reader";
constexpr const char* kPassword = "pw:with@odd chars";
// Roomy enough that the row limit is what the large tables hit: 10000 rows from {"id":0} to
// {"id":9999} come to 108890 bytes.
constexpr int64_t kTenMiB = 10485760;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

types::DbTargetDetails target(const std::string& port, std::string password = kPassword) {
  types::DbTargetDetails d;
  d.DbHostName = "127.0.0.1";
  d.DbPort = port;
  d.DbUserName = kUser;
  d.DbPwd = std::move(password);
  return d;
}

// Waits briefly for the server to see every connection closed.
bool allClosed(const fake::CassandraServer& s) {
  // The server notices a closed socket some time after the client drops it, so the count is
  // polled: up to 4000 waits of 5 ms, about 20 seconds, and no wait at all once it is zero.
  for (int i = 0; i < 4000 && s.open != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return s.open == 0;
}

namespace cc = fake::cqlcodec;

// Ids run from 0 to n-1 in order. Rows are appended, so a second call on the same server would add
// to the table.
void idTable(fake::CassandraServer& s, int n) {
  s.columns = {{"id", {cc::kInt}}};
  for (int i = 0; i < n; ++i) s.rows.push_back({i});
}

TEST(CassandraTargets, LiveCheckLogsInAndCloses) {
  fake::CassandraServer server(kUser, kPassword);
  Details d;
  d.DbTargetDetails = target(server.Port());
  EXPECT_EQ(errorOf(validateTargetByType("cassandra", &d, false)), "");
  EXPECT_EQ(server.logins, 1);
  EXPECT_TRUE(allClosed(server));
}

TEST(CassandraTargets, TimeoutFromTheEnvironment) {
  fake::CassandraServer server(kUser, kPassword);
  struct Case {
    const char* value;
    // Empty when the value is accepted. The cases sit on both sides of each bound: 0 and 1, 1800
    // and 1801.
    std::string err;
  } cases[] = {{"0", "invalid timeout: 0"},
               {"1801", "invalid timeout: 1801"},
               {"ten", "invalid timeout: ten"},
               {"1", ""},
               {"1800", ""}};
  for (const auto& c : cases) {
    morvelin::testing::ScopedEnv env("DS_TARGET_TIMEOUT_IN_SECONDS", c.value);
    auto s = CassandraDbConnectionFromTarget(target(server.Port()));
    EXPECT_EQ(s ? "" : s.error().Message(), c.err) << c.value;
  }
}

TEST(CassandraTargets, SettingsThatFailBeforeAnyConnection) {
  fake::CassandraServer server(kUser, kPassword);
  struct Case {
    const char* name;
    std::string port, cert;
    bool tls;
    std::string err;
  } cases[] = {
      {"empty certificate", server.Port(), "", true, "failed to parse certificate from pem format"},
      {"no PEM in certificate", server.Port(), urlx::Base64StdEncode("not a certificate"), true,
       "failed to parse certificate from pem format"},
      {"port not a number", "90x2", "", false, "invalid port, 90x2"},
  };
  for (const auto& c : cases) {
    auto d = target(c.port);
    d.SSLConnectionMode = c.tls;
    d.SSLConnectionCertificate = c.cert;
    auto s = CassandraDbConnectionFromTarget(d);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().Message(), c.err) << c.name;
  }
  // The certificate cases carry the port of a running server, so a connector that dialled before
  // checking its settings would be counted here.
  EXPECT_EQ(server.connections, 0);
}

TEST(CassandraTargets, LoginFailuresNameTheClusterNotThePassword) {
  fake::CassandraServer server(kUser, kPassword);
  auto wrong = CassandraDbConnectionFromTarget(target(server.Port(), "wrong secret"));
  ASSERT_FALSE(wrong);
  // Comparing the whole text also proves that neither the password tried nor the right one is in
  // it.
  EXPECT_EQ(wrong.error().Message(), "failed to connect to cassandra cluster, hosts: 127.0.0.1, port " + server.Port() +
                                         ", Provided username and/or password are incorrect (code 0x100)");
  EXPECT_TRUE(allClosed(server));

  local_server::ClosedPort closed;
  const std::string closedPort = std::to_string(closed.Port());
  auto rows = CassandraExecuteQuery(http_ex::CancelContext::Background(), target(closedPort), "SELECT id FROM t",
                                    10000, kTenMiB);
  ASSERT_FALSE(rows);
  // Only the start is compared, because the rest is the reason the dial failed, which depends on
  // the platform. The first prefix comes from CassandraExecuteQuery, the second from the
  // connection step.
  EXPECT_TRUE(rows.error().Message().starts_with("failed to connect to Cassandra: failed to connect to cassandra "
                                                 "cluster, hosts: 127.0.0.1, port " + closedPort + ", dial tcp "))
      << rows.error().Message();
}

TEST(CassandraTargets, TlsTrustsOnlyTheTargetsCertificate) {
  // caKey signs the server's certificate, while otherKey belongs to an unrelated authority that
  // signed nothing the server presents.
  pt::TestKey caKey = pt::NewEcKey(), serverKey = pt::NewEcKey(), otherKey = pt::NewEcKey();
  pt::TestCert ca = pt::MakeCert(caKey, {.commonName = "cassandra test ca", .ca = true});
  pt::TestCert other = pt::MakeCert(otherKey, {.commonName = "other ca", .ca = true});
  // The target's host name is an IP address, so the certificate needs an IP entry among its
  // alternative names to match it.
  pt::TestCert cert = pt::MakeCert(serverKey, {.commonName = "127.0.0.1", .serial = 2, .subjectAltName = "IP:127.0.0.1"},
                                   &caKey, &ca);
  fake::CassandraServer server(kUser, kPassword, cert.x509.get(), serverKey.pkey.get());
  auto d = target(server.Port());
  d.SSLConnectionMode = true;
  d.SSLConnectionCertificate = urlx::Base64StdEncode(ca.Pem());
  auto ok = CassandraDbConnectionFromTarget(d);
  EXPECT_TRUE(ok) << ok.error().Message();
  d.SSLConnectionCertificate = urlx::Base64StdEncode(other.Pem());
  auto refused = CassandraDbConnectionFromTarget(d);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("tls: failed to verify certificate"), std::string::npos)
      << refused.error().Message();
  // The one login is from the first attempt; the refused handshake ended before any credentials
  // were accepted.
  EXPECT_EQ(server.logins, 1);
}

TEST(CassandraQuery, RowLimitAcrossPages) {
  struct Case {
    int tableRows;
    std::string err;
  } cases[] = {{10000, ""}, {10001, "result set exceeded maximum of 10000 rows"}};
  for (const auto& c : cases) {
    // A new server for each case, since the table and the query counter would otherwise carry
    // over.
    fake::CassandraServer server(kUser, kPassword);
    idTable(server, c.tableRows);
    auto rows = CassandraExecuteQuery(http_ex::CancelContext::Background(), target(server.Port()), "SELECT id FROM t",
                                      10000, kTenMiB);
    if (c.err.empty()) {
      ASSERT_TRUE(rows) << rows.error().Message();
      ASSERT_EQ(rows->size(), 10000u);
      EXPECT_EQ(rows->back().at("id"), 9999);
      EXPECT_EQ(server.queries, 2);  // two pages of 5000
    } else {
      ASSERT_FALSE(rows);
      EXPECT_EQ(rows.error().Message(), c.err);
    }
    EXPECT_EQ(server.lastPageSize, 5000);
    EXPECT_TRUE(allClosed(server)) << c.tableRows;
  }
}

TEST(CassandraQuery, ValuesAsTheyDecode) {
  fake::CassandraServer server(kUser, kPassword);
  // The explicit length is needed because the leading zero byte would end a plain C string. The
  // byte ff is not valid UTF-8, so the value is compared as a string below and not through dump(),
  // which throws on such text by default.
  const std::string blob("\x00\xff\x01raw", 6);
  server.columns = {{"data", {cc::kBlob}}, {"name", {cc::kVarchar}}, {"n", {cc::kBigint}}, {"ok", {cc::kBoolean}},
                    {"missing", {cc::kVarchar}}};
  server.rows = {{"0x00ff01726177", "ünï", 42, true, nullptr}};
  auto rows = CassandraExecuteQuery(http_ex::CancelContext::Background(), target(server.Port()), "SELECT * FROM t",
                                    10000, kTenMiB);
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->size(), 1u);
  const auto& row = rows->front();
  ASSERT_TRUE(row.at("data").is_string());
  EXPECT_EQ(row.at("data").get<std::string>(), blob);
  EXPECT_EQ(row.at("name"), "ünï");
  EXPECT_EQ(row.at("n"), 42);
  EXPECT_EQ(row.at("ok"), true);
  // A null column keeps its key in the row; at() would throw if the key had been left out.
  EXPECT_TRUE(row.at("missing").is_null());
}

TEST(CassandraQuery, ByteLimitIsTheRowsJsonSize) {
  fake::CassandraServer server(kUser, kPassword);
  idTable(server, 3);
  // Each row is {"id":N}: 8 bytes.
  struct Case {
    // Three rows of 8 bytes make 24, which just fits, and 23 is one too few. Brackets and commas
    // between rows do not count: as a JSON array the same rows would take 28 bytes.
    int64_t maxBytes;
    std::string err;
  } cases[] = {{24, ""}, {23, "result set exceeded maximum size of 23 bytes"}};
  for (const auto& c : cases) {
    auto rows = CassandraExecuteQuery(http_ex::CancelContext::Background(), target(server.Port()), "SELECT id FROM t",
                                      10000, c.maxBytes);
    EXPECT_EQ(rows ? "" : rows.error().Message(), c.err) << c.maxBytes;
  }
  EXPECT_TRUE(allClosed(server));
}

TEST(CassandraQuery, StatementsWithoutRowsAndRefusals) {
  fake::CassandraServer server(kUser, kPassword);
  struct Case {
    const char* statement;
    std::string err;
  } cases[] = {
      {"INSERT INTO t (id) VALUES (1)", ""},
      {"FAIL SELECT", "Cassandra query failed: unconfigured table nothing (code 0x2200)"},
  };
  for (const auto& c : cases) {
    auto rows = CassandraExecuteQuery(http_ex::CancelContext::Background(), target(server.Port()), c.statement, 10000,
                                      kTenMiB);
    EXPECT_EQ(rows ? "" : rows.error().Message(), c.err) << c.statement;
    if (rows) { EXPECT_TRUE(rows->empty()); }
  }
  EXPECT_TRUE(allClosed(server));
}

// A reply frame to the query (stream 2: after the start-up and the login).
std::string frame(uint8_t opcode, std::string body, uint8_t version = 0x84) {
  return cc::Frame(2, opcode, body, version);
}

TEST(CassandraQuery, HostileOrCutRepliesFailWithinTheTimeout) {
  // The replies that never come or stop short end only through the time-out, so one second
  // replaces the default of 11 for those cases.
  morvelin::testing::ScopedEnv env("DS_TARGET_TIMEOUT_IN_SECONDS", "1");
  // The header in oversize claims a body of 7f ff ff ff bytes. ReadFrame refuses it on the length
  // alone, before reading a body, so the stream number in it plays no part.
  std::string hugeCount, badType, oversize("\x84\x00\x00\x01\x08\x7f\xff\xff\xff", 9);
  // Kind 2 (rows), then the flag for one shared table name, then the column count. The body ends
  // where that name should start, so the cursor fails and the column loop is not entered even
  // once.
  cc::Int(hugeCount, 2);
  cc::Int(hugeCount, 0x01);
  cc::Int(hugeCount, 0x7fffffff);  // columns, with nothing after them
  std::string emptyRows;
  // Such rows would use up no bytes, so running out of input could not stop the loop over
  // 2147483647 of them; ParseResult has to refuse the count itself.
  cc::Int(emptyRows, 2);
  cc::Int(emptyRows, 0x01);
  cc::Int(emptyRows, 0);
  cc::String(emptyRows, "ks");
  cc::String(emptyRows, "t");
  cc::Int(emptyRows, 0x7fffffff);  // rows of no columns
  cc::Int(badType, 2);
  cc::Int(badType, 0x01);
  cc::Int(badType, 1);
  cc::String(badType, "ks");
  cc::String(badType, "t");
  cc::String(badType, "c");
  // ReadType gives up when it is called at depth 17, after reading 17 of these 40 codes.
  for (int i = 0; i < 40; ++i) cc::Short(badType, cc::kList);  // nested past the limit
  struct Case {
    const char* name;
    std::string reply;
    std::string err;
  } cases[] = {
      {"no reply", "", "Cassandra query failed: cassandra: connection closed or timed out"},
      {"cut header", frame(cc::kResult, "").substr(0, 5),
       "Cassandra query failed: cassandra: connection closed or timed out"},
      {"length over the limit", oversize,
       "Cassandra query failed: cassandra: frame of 2147483647 bytes is over the protocol's limit"},
      {"request version", frame(cc::kResult, "", 0x04),
       "Cassandra query failed: cassandra: unexpected protocol version 4"},
      {"cut error", frame(cc::kError, std::string("\x00\x00", 2)),
       "Cassandra query failed: cassandra: malformed error reply"},
      {"column count past the body", frame(cc::kResult, hugeCount), "Cassandra query failed: cassandra: malformed result"},
      {"rows of no columns", frame(cc::kResult, emptyRows), "Cassandra query failed: cassandra: malformed result"},
      {"types nested without end", frame(cc::kResult, badType), "Cassandra query failed: cassandra: malformed result"},
  };
  for (const auto& c : cases) {
    fake::CassandraServer server(kUser, kPassword);
    // Only the query is answered with the raw bytes, so start-up and login go through normally and
    // the failure falls on the reply under test.
    server.rawOpcode = cc::kQuery;
    server.rawReply = c.reply;
    auto rows = CassandraExecuteQuery(http_ex::CancelContext::Background(), target(server.Port()), "SELECT id FROM t",
                                      10000, kTenMiB);
    ASSERT_FALSE(rows) << c.name;
    EXPECT_EQ(rows.error().Message(), c.err) << c.name;
    EXPECT_TRUE(allClosed(server)) << c.name;
  }
}

TEST(CassandraQuery, TheCallersDeadlineEndsAWaitForTheReply) {
  fake::CassandraServer server(kUser, kPassword);
  server.rawOpcode = cc::kQuery;  // never answered
  // An expired deadline gives the same message as a query time-out, unlike a cancel, which reports
  // the context's own error.
  const auto ctx = http_ex::CancelContext::Background().WithDeadline(http_ex::CancelContext::Clock::now() +
                                                                     std::chrono::milliseconds(200));
  auto rows = CassandraExecuteQuery(ctx, target(server.Port()), "SELECT id FROM t", 10000, kTenMiB);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().Message(), "Cassandra query failed: cassandra: connection closed or timed out");
}

// A caller that gives up without any deadline is heard while the reply is
// awaited, long before the query time-out (11 s): the error is the
// context's, and the connection cut in the middle of the exchange is closed,
// never used again.
TEST(CassandraQuery, ACancelWithoutADeadlineEndsTheWaitAtOnce) {
  fake::CassandraServer server(kUser, kPassword);
  server.rawOpcode = cc::kQuery;  // never answered
  using Clock = std::chrono::steady_clock;
  // Member order matters. The context and the thread both use stop, so it is built first; the
  // thread is destroyed first and joins before the other two go. The lambda holds this, so an
  // instance must stay where it was built.
  struct Cancelled {
    std::stop_source stop;
    http_ex::CancelContext ctx = http_ex::CancelContext::Background().WithStop(stop.get_token());
    std::jthread canceller{[this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      stop.request_stop();
    }};
  };

  {
    Cancelled c;
    const auto start = Clock::now();
    auto rows = CassandraExecuteQuery(c.ctx, target(server.Port()), "SELECT id FROM t", 10000, kTenMiB);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().Message(), "Cassandra query failed: context canceled");
    EXPECT_TRUE(Is(rows.error(), http_ex::ErrCanceled()));
    // Far above the 150 ms before the cancel, to allow for a slow machine, yet well below the 11
    // seconds a wait that missed the cancel would take.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(allClosed(server));
  }

  auto session = CassandraDbConnectionFromTarget(target(server.Port()));
  ASSERT_TRUE(session) << session.error().Message();
  // Built after the login, so the 150 ms run against the query and not against connecting. Calling
  // QueryPage directly shows that the session closes itself, without the close that
  // CassandraExecuteQuery makes on return.
  Cancelled c;
  auto page = (*session)->QueryPage(c.ctx, "SELECT id FROM t", std::nullopt);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().Message(), "context canceled");
  EXPECT_TRUE((*session)->Closed());
  EXPECT_TRUE(allClosed(server));  // while the session object lives on
  // A context that is not cancelled, so the refusal can come only from the closed session.
  auto again = (*session)->QueryPage(http_ex::CancelContext::Background(), "SELECT id FROM t", std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "cassandra: session closed");
  // One connection for each half of the test: the second QueryPage did not reconnect.
  EXPECT_EQ(server.connections, 2);
}

}  // namespace
}  // namespace morvelin::targets
