#include "targets/oracle_connector.h"

#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/tns/sample_statements.h"
#include "fake/tns/tns_server.h"
#include "infra/fsutil/fsutil.h"
#include "infra/log/testing.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "remote/sqldb/oracle/oracle.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

namespace pt = pki_testing;
namespace tns = sqldb::tns;
namespace fs = std::filesystem;

constexpr const char* kUser = "APP_READER";
// A blank, ":" and "@" would end the user information of a login URL.
constexpr const char* kPassword = "p w:rd@host/x%41";
constexpr const char* kService = "ORCLPDB1";
constexpr const char* kPrefix = "unable to connect to Oracle DB: unable to connect to Oracle DB: ";

types::DbTargetDetails target(const fake::TnsServer& server, std::string password = kPassword) {
  types::DbTargetDetails d;
  d.DbHostName = "127.0.0.1";
  d.DbPort = server.Port();
  d.DbName = kService;
  d.DbUserName = kUser;
  d.DbPwd = std::move(password);
  return d;
}

std::string errorOf(const Result<std::shared_ptr<sqldb::SqlDB>>& r) { return r ? "" : r.error().Message(); }

// The files below a folder, with their permission bits.
std::map<std::string, fs::perms> filesBelow(const std::string& dir) {
  std::map<std::string, fs::perms> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    out[fs::relative(e.path(), dir).string()] = e.status().permissions() & fs::perms::mask;
  }
  return out;
}

void waitUntilClosed(const fake::TnsServer& server) {
  for (int i = 0; i < 2000 && server.open > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(OracleTargets, BothVerifiersLogInWithTheExactPassword) {
  // "/", ":" and "@" in a user name move neither the host nor the password.
  for (const char* user : {kUser, "ops/app:r@w"})
    for (uint32_t verifier : {tns::kVerifierSha1, tns::kVerifierPbkdf2}) {
      fake::TnsServer server(user, kPassword, kService, verifier);
      auto d = target(server);
      d.DbUserName = user;
      auto pool = OracleDBConnection(d);
      ASSERT_TRUE(pool) << verifier << ": " << pool.error().Message();
      EXPECT_EQ(server.LastUser(), user);
      EXPECT_EQ(server.LastPassword(), kPassword) << verifier;
      EXPECT_EQ(server.logins, 1);
      EXPECT_EQ(server.pings, 1);
      EXPECT_EQ(tns::DescriptorValue(server.LastDescriptor(), "SERVICE_NAME"), kService);
      (*pool)->Close();
      EXPECT_EQ(server.logoffs, 1) << verifier;
    }
}

TEST(OracleTargets, RefusedLoginOrPingLeavesNothingOpenAndShowsNoPassword) {
  struct Case {
    const char* name;
    std::string user, password;
    bool failPings, wrongProof;
    std::string err;
  } cases[] = {
      {"wrong password", kUser, "wrong secret-Fp8Kd3Ws6M", false, false,
       "ORA-01017: invalid username/password; logon denied"},
      {"unknown user", "SOMEONE", kPassword, false, false,
       "ORA-01017: invalid username/password; logon denied"},
      {"refused ping", kUser, kPassword, true, false, "ORA-03113: end-of-file on communication channel"},
      // A server that cannot prove it holds the verifier is not trusted.
      {"false proof", kUser, kPassword, false, true,
       "oracle: the server did not prove that it knows the password"},
  };
  for (const auto& c : cases) {
    for (uint32_t verifier : {tns::kVerifierSha1, tns::kVerifierPbkdf2}) {
      fake::TnsServer server(kUser, kPassword, kService, verifier);
      server.failPings = c.failPings;
      server.wrongProof = c.wrongProof;
      auto d = target(server, c.password);
      d.DbUserName = c.user;
      auto pool = OracleDBConnection(d);
      EXPECT_EQ(errorOf(pool), kPrefix + c.err) << c.name;
      waitUntilClosed(server);
      EXPECT_EQ(server.open, 0) << c.name;
      EXPECT_EQ(errorOf(pool).find("secret-Fp8Kd3Ws6M"), std::string::npos);
      EXPECT_EQ(errorOf(pool).find("p w:rd"), std::string::npos);
    }
  }
}

TEST(OracleTargets, ListenerRedirectResendAndRefusal) {
  struct Case {
    const char* name;
    bool redirect, resend;
    std::string service, err;
    int connections;
  } cases[] = {
      {"redirect", true, false, kService, "", 2},
      {"resend", false, true, kService, "", 1},
      {"unknown service", false, false, "OTHER",
       std::string(kPrefix) + "ORA-12514: the listener refused the connection", 1},
      // A service name cannot add to the connect descriptor.
      {"descriptor in the service name", false, false, std::string(kService) + ")(SERVICE_NAME=OTHER",
       std::string(kPrefix) + "oracle: invalid character in the service name", 0},
  };
  for (const auto& c : cases) {
    fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2);
    server.redirectFirst = c.redirect;
    server.resendFirst = c.resend;
    auto d = target(server);
    d.DbName = c.service;
    auto pool = OracleDBConnection(d);
    EXPECT_EQ(errorOf(pool), c.err) << c.name;
    EXPECT_EQ(server.connections, c.connections) << c.name;
    EXPECT_EQ(server.logins, c.err.empty() ? 1 : 0) << c.name;
  }
}

// A first-phase answer with this session key and verifier type (none
// when the key is empty).
std::string challenge(const std::string& sessionKeyHex, uint32_t verifier) {
  tns::Writer w;
  w.U8(tns::kMsgParameter);
  w.UInt(sessionKeyHex.empty() ? 0 : 2);
  if (!sessionKeyHex.empty()) {
    w.KeyValue("AUTH_SESSKEY", sessionKeyHex);
    w.KeyValue("AUTH_VFR_DATA", "0011223344556677AABB", verifier);
  }
  tns::PutError(w, {});
  return tns::EncodeData(w.out, true);
}

TEST(OracleTargets, HostileRepliesAreErrors) {
  using Stage = fake::TnsServer::Stage;
  std::string params;  // a parameter message claiming a million pairs
  {
    tns::Writer w;
    w.U8(tns::kMsgParameter);
    w.UInt(1'000'000);
    params = tns::EncodeData(w.out, true);
  }
  struct Case {
    const char* name;
    Stage stage;
    std::string reply, err;
  } cases[] = {
      {"cut header", Stage::Connect, std::string("\x00\x20\x00", 3),
       "oracle: connection closed by the server"},
      {"length below the header", Stage::Connect, std::string("\x00\x04\x00\x00\x02\x00\x00\x00", 8),
       "oracle: malformed packet of length 4"},
      {"unknown packet", Stage::Connect, tns::EncodePacket(9, "x", false),
       "oracle: unexpected packet type 9 in reply to the connect packet"},
      {"huge packet", Stage::Negotiate, std::string("\x7f\xff\xff\xff\x06\x00\x00\x00", 8),
       "oracle: malformed packet of length 2147483647"},
      {"unknown message", Stage::Negotiate, tns::EncodeData("\x55", true),
       "oracle: unexpected reply to the protocol negotiation"},
      {"parameters cut", Stage::Challenge, tns::EncodeData(std::string("\x08\x01\x02", 3), true),
       "oracle: connection closed by the server"},
      {"too many parameters", Stage::Challenge, params, "oracle: malformed parameters"},
      {"empty challenge", Stage::Challenge, challenge("", 0), "oracle: malformed login challenge"},
      {"short session key", Stage::Challenge, challenge(std::string(48, 'A'), tns::kVerifierSha1),
       "oracle: malformed login challenge"},
      {"session key not hex", Stage::Challenge, challenge(std::string(96, 'Z'), tns::kVerifierSha1),
       "oracle: malformed login challenge"},
      {"unknown verifier", Stage::Challenge, challenge(std::string(96, 'A'), 0x1234),
       "oracle: unsupported password verifier type 0x1234"},
      {"the older verifier", Stage::Challenge, challenge(std::string(96, 'A'), 0x939),
       "oracle: unsupported password verifier type 0x939"},
  };
  for (const auto& c : cases) {
    fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierSha1);
    server.rawStage = c.stage;
    server.rawReply = c.reply;
    auto pool = OracleDBConnection(target(server));
    EXPECT_EQ(errorOf(pool), kPrefix + c.err) << c.name;
  }
}

TEST(OracleTargets, SilentServerEndsAtTheTimeOut) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierSha1);
  server.rawStage = fake::TnsServer::Stage::Challenge;
  sqldb::OracleOptions o{.host = "127.0.0.1",
                         .port = server.Port(),
                         .service = kService,
                         .user = kUser,
                         .password = kPassword,
                         .timeoutSeconds = 1};
  auto conn = sqldb::ConnectOracle(o);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Message(), "oracle: no reply from the server within 1 s");
}

// A reply of the test listener that no server sends: at `stage` it answers
// with `reply` (and then resets the connection when `reset`); a query must
// fail with `err`.
struct HostileReply {
  const char* name;
  fake::TnsServer::Stage stage;
  std::string reply;
  bool reset;
  std::string err;
};
void ExpectQueryFails(const HostileReply& c, const std::string& sql, const fake::TnsServer::Statement& statement) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierSha1);
  server.statements[sql] = statement;
  server.rawStage = c.stage;
  server.rawReply = c.reply;
  server.resetAfterRaw = c.reset;
  sqldb::OracleOptions o{.host = "127.0.0.1", .port = server.Port(), .service = kService, .user = kUser,
                         .password = kPassword, .timeoutSeconds = 5};
  auto conn = sqldb::ConnectOracle(o);
  ASSERT_TRUE(conn) << conn.error().Message();
  sqldb::Rows rows;
  std::string err;
  EXPECT_FALSE((*conn)->Query(sql, &rows, &err)) << c.name;
  EXPECT_EQ(err, c.err) << c.name;
}

// The options of a connection to the test listener as the tests' user.
sqldb::OracleOptions listenerOptions(const fake::TnsServer& server) {
  return {.host = "127.0.0.1", .port = server.Port(), .service = kService, .user = kUser, .password = kPassword};
}

// Replies to a query that no server sends: each is a clear error (or, for
// counts the reply claims but does not carry, only what was carried),
// never a crash, a hang or an allocation the reply did not pay for.
TEST(OracleStatements, HostileRepliesAreErrors) {
  using Stage = fake::TnsServer::Stage;
  const std::string describe =
      fake::TnsServer::DescribeMessage({{.name = "A", .type = 1, .size = 20}});
  const auto end = [](uint32_t number) {
    tns::Writer w;
    tns::PutError(w, {.cursorId = 1, .number = number, .message = number ? "ORA-01403: no data found\n" : ""});
    return w.out;
  };
  const auto data = [](const std::string& m) { return tns::EncodeData(m, true); };
  std::string manyColumns;  // a describe message claiming a million columns
  {
    tns::Writer w;
    w.U8(16);
    w.U8(0);
    w.UInt(0);
    w.UInt(1'000'000);
    manyColumns = w.out;
  }
  std::string hugeChunk = "\x07\xfe";  // a row whose value claims a 2 GB chunk
  {
    tns::Writer w;
    w.UInt(0x7fffffff);
    hugeChunk += w.out + "abc";
  }
  const HostileReply cases[] = {
      {"cut describe", Stage::Execute, data(describe.substr(0, 9)), false, "oracle: connection closed by the server"},
      {"packet longer than sent", Stage::Execute, data(describe + end(1403)).substr(0, 20), false,
       "oracle: connection closed by the server"},
      {"2 GB packet", Stage::Execute, std::string("\x7f\xff\xff\xff\x06\x00\x00\x00", 8), false,
       "oracle: malformed packet of length 2147483647"},
      {"a million columns", Stage::Execute, data(manyColumns), false, "oracle: malformed column count 1000000"},
      {"2 GB value", Stage::Execute, data(describe + hugeChunk), false, "oracle: malformed reply to a statement"},
      {"more values than columns", Stage::Execute, data(describe + "\x07\x01" "a" "\x01" "b"), false,
       "oracle: unexpected message type 1 in reply to a statement"},
      {"rows before columns", Stage::Execute, data("\x07\x01" "a" + end(1403)), false,
       "oracle: row data before the columns were described"},
      {"reset in a fetch", Stage::Fetch, data("\x07\x01"), true, "oracle: connection closed by the server"},
  };
  fake::TnsServer::Statement many;
  many.columns = {{.name = "A", .type = 1, .size = 20}};
  for (int i = 0; i < 1500; ++i) many.rows.push_back({std::string("v")});
  for (const auto& c : cases) ExpectQueryFails(c, "SELECT A FROM T", many);
}

// Replies about LOBs that no server sends: the row data's claims and the
// LOB reads' answers give clear errors, never a crash, a hang or an
// allocation the reply did not pay for.
TEST(OracleStatements, HostileLobRepliesAreErrors) {
  using Stage = fake::TnsServer::Stage;
  const std::string locator(40, '\0');
  const auto lobReply = [&](std::string data, uint64_t amount, bool withEnd = true) {
    tns::Writer w;
    if (!data.empty()) {
      w.U8(14);
      w.Bytes(data);
    }
    w.U8(tns::kMsgParameter);
    w.out += locator;
    w.UInt(amount);
    if (withEnd) tns::PutError(w, {});
    return tns::EncodeData(w.out, true);
  };
  // Row data of one CLOB column whose value claims `length` characters.
  const auto rowClaiming = [&](uint64_t length, const std::string& loc) {
    tns::Writer w;
    w.out = fake::TnsServer::DescribeMessage({{.name = "CL", .type = 112, .size = 4000}});
    w.U8(7);
    w.UInt(loc.size() + 1);
    w.UInt(length);
    w.UInt(8132);
    w.Bytes(loc);
    tns::PutError(w, {.cursorId = 1, .number = 1403, .message = "ORA-01403: no data found\n"});
    return tns::EncodeData(w.out, true);
  };
  std::string hugeChunk;  // LOB data claiming a 2 GB chunk
  {
    tns::Writer w;
    w.U8(14);
    w.U8(0xfe);
    w.UInt(0x7fffffff);
    hugeChunk = tns::EncodeData(w.out + "abc", true);
  }
  tns::Writer failed;
  tns::PutError(failed, {.number = 22922, .message = "ORA-22922: nonexistent LOB value\n"});
  const HostileReply cases[] = {
      {"more bytes than asked for", Stage::LobRead, lobReply(std::string(100, 'a'), 3), false,
       "oracle: the server sent more of a LOB than was asked for"},
      {"more characters than asked for", Stage::LobRead, lobReply(std::string("\0a\0b\0c", 6), 50), false,
       "oracle: the server sent more of a LOB than was asked for"},
      {"ends before its length", Stage::LobRead, lobReply("", 0), false,
       "oracle: a LOB ended after 0 of the 3 characters its locator gave"},
      {"2 GB chunk", Stage::LobRead, hugeChunk, false, "oracle: malformed reply to a LOB read"},
      {"data longer than sent", Stage::LobRead, tns::EncodeData(std::string("\x0e\x40" "abc", 5), true), false,
       "oracle: connection closed by the server"},
      {"reset in a read", Stage::LobRead, lobReply("\0a", 1, false), true, "oracle: connection closed by the server"},
      {"refused read", Stage::LobRead, tns::EncodeData(failed.out, true), false, "ORA-22922: nonexistent LOB value"},
      {"a length of 2^40", Stage::Execute, rowClaiming(uint64_t(1) << 40, locator), false,
       "oracle: a LOB of 1099511627776 characters is longer than this client reads"},
      {"no locator", Stage::Execute, rowClaiming(3, ""), false, "oracle: a LOB value without a locator"},
  };
  fake::TnsServer::Statement st;
  st.columns = {{.name = "CL", .type = 112, .size = 4000}};
  st.rows = {{fake::ora::Utf16(u"abc")}};
  for (const auto& c : cases) ExpectQueryFails(c, "SELECT CL FROM T", st);
  // With no limit of the caller's, a read that spends the client's budget
  // (6 bytes here, not 256 MiB) before the LOB's length fails and names the
  // column: never a value cut short. The answer counts 2 characters.
  sqldb::SetMaxLobBytesForTests(6);
  ExpectQueryFails({"short of its length", Stage::LobRead, lobReply(std::string("\0a\0b\0c", 6), 2), false,
                    "oracle: the LOB of column \"CL\" takes more than the 6 bytes this client reads "
                    "(2 of its 3 characters)"},
                   "SELECT CL FROM T", st);
  sqldb::SetMaxLobBytesForTests(0);
}

// A result of LOBs longer than one fetch: before fetching more, the client
// defines the LOB columns so that each LOB comes with its length.
TEST(OracleStatements, LobsOfALongResultAreDefinedWithTheirLengths) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2);
  fake::TnsServer::Statement st;
  st.columns = {{.name = "ID", .type = 2, .csfrm = 0, .size = 22}, {.name = "BL", .type = 113, .csfrm = 0, .size = 4000}};
  for (int i = 1; i <= 1500; ++i) st.rows.push_back({fake::ora::Number(std::to_string(i)), "blob " + std::to_string(i)});
  server.statements["SELECT ID, BL FROM T"] = st;
  auto conn = sqldb::ConnectOracle(listenerOptions(server));
  ASSERT_TRUE(conn) << conn.error().Message();
  sqldb::Rows rows;
  std::string err;
  ASSERT_TRUE((*conn)->Query("SELECT ID, BL FROM T", &rows, &err)) << err;
  ASSERT_EQ(rows.values.size(), 1500u);
  EXPECT_EQ(rows.values[1499][0], "1500");
  EXPECT_EQ(rows.values[1499][1], "blob 1500");
  EXPECT_EQ(server.defines, 1);
  EXPECT_EQ(server.LastDefine(), (std::vector<std::pair<uint8_t, uint64_t>>{{2, 0}, {113, 0x2000000}}));
  EXPECT_EQ(server.lobReads, 1500);
  EXPECT_TRUE((*conn)->Ping(&err)) << err;
}

// Statements with a row count, an error that leaves the session usable,
// and a statement longer than one packet, on one connection.
TEST(OracleStatements, RowCountsAndErrorsOnOneSession) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2);
  fake::ora::AddSampleStatements(server);
  // A query behind comments and a parenthesis is still fetched as one.
  const std::string commented = "-- why\n/* how */ (SELECT ID FROM SAMPLE_ROWS WHERE ID = 7)";
  server.statements[commented] = server.statements.at(fake::ora::LongStatement());
  const std::string largest = "UPDATE SAMPLE_ROWS SET TXT = 'largest'", past = "UPDATE SAMPLE_ROWS SET TXT = 'past'";
  server.statements[largest] = {.rowCount = 0x7fffffffffffffffull};
  server.statements[past] = {.rowCount = 0x8000000000000000ull};
  auto conn = sqldb::ConnectOracle(listenerOptions(server));
  ASSERT_TRUE(conn) << conn.error().Message();
  {
    sqldb::Rows rows;
    std::string err;
    ASSERT_TRUE((*conn)->Query(commented, &rows, &err)) << err;
    ASSERT_EQ(rows.values.size(), 1u);
    EXPECT_EQ(rows.values[0][0], "7");
  }
  struct Case {
    std::string sql;
    int64_t rows;
    std::string err;
  } cases[] = {
      {fake::ora::kInsert, 1, ""},
      {fake::ora::kUpdate, 250, ""},
      {fake::ora::kDelete, 0, ""},
      {fake::ora::kMissingTable, 0, "ORA-00942: table or view does not exist"},
      {"SELECT * FROM NOT_IN_THE_TABLE", 0, "ORA-00900: invalid SQL statement"},
      {largest, 0x7fffffffffffffff, ""},
      {past, 0, "oracle: a row count of 9223372036854775808 is past 9223372036854775807"},
      {fake::ora::kInsert, 1, ""},
  };
  for (const auto& c : cases) {
    int64_t affected = -1;
    std::string err;
    const bool ok = (*conn)->Exec(c.sql, &affected, &err);
    EXPECT_EQ(ok, c.err.empty()) << c.sql;
    EXPECT_EQ(err, c.err) << c.sql;
    if (ok) {
      EXPECT_EQ(affected, c.rows) << c.sql;
    }
  }
  sqldb::Rows rows;
  std::string err;
  ASSERT_TRUE((*conn)->Query(fake::ora::LongStatement(), &rows, &err)) << err;
  EXPECT_EQ(rows.columns, std::vector<std::string>{"ID"});
  ASSERT_EQ(rows.values.size(), 1u);
  EXPECT_EQ(rows.values[0][0], "7");
  EXPECT_EQ(server.LastSql(), fake::ora::LongStatement());
  EXPECT_LE(server.longestPacket, 8192u) << "packets no longer than the SDU";
  EXPECT_TRUE((*conn)->Ping(&err)) << err;
}

// Times from the first year a DATE holds to the last read as ISO 8601
// dates, years before the common era with their sign before four digits,
// and with every fraction digit their column holds.
TEST(OracleStatements, TimesReadAsIsoDatesInEveryYear) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2);
  fake::ora::AddSampleStatements(server);
  auto conn = sqldb::ConnectOracle(listenerOptions(server));
  ASSERT_TRUE(conn) << conn.error().Message();
  sqldb::Rows rows;
  std::string err;
  ASSERT_TRUE((*conn)->Query(fake::ora::kTimesQuery, &rows, &err)) << err;
  const auto& want = fake::ora::SampleTimes();
  ASSERT_EQ(rows.values.size(), want.size());
  for (size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(rows.values[r].size(), want[r].size());
    for (size_t c = 0; c < want[r].size(); ++c) EXPECT_EQ(rows.values[r][c], want[r][c].text) << rows.columns[c];
  }
}

// A row header may claim more rows than follow: only the rows sent count.
TEST(OracleStatements, ClaimedRowCountsAreNotTrusted) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierSha1);
  server.rawStage = fake::TnsServer::Stage::Execute;
  tns::Writer w;
  w.out = fake::TnsServer::DescribeMessage({{.name = "A", .type = 1, .size = 20}});
  w.U8(6);
  w.U8(0);
  w.UInt(0);
  w.UInt(0);
  w.UInt(1'000'000);  // rows in this reply, it says
  w.UInt(0);
  w.UInt(0);
  w.UInt(0);
  w.out += std::string("\x07\x01" "a", 3);
  tns::PutError(w, {.cursorId = 1, .number = 1403, .message = "ORA-01403: no data found\n"});
  server.rawReply = tns::EncodeData(w.out, true);
  auto conn = sqldb::ConnectOracle(listenerOptions(server));
  ASSERT_TRUE(conn) << conn.error().Message();
  sqldb::Rows rows;
  std::string err;
  ASSERT_TRUE((*conn)->Query("SELECT A FROM T", &rows, &err)) << err;
  ASSERT_EQ(rows.values.size(), 1u);
  EXPECT_EQ(rows.values[0][0], "a");
}

TEST(OracleTargets, LiveCheckOpensAndClosesAndSkipsParentTargets) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2);
  Details d;
  d.DbTargetDetails = target(server);
  auto ok = validateTargetByType("oracle", &d, false);
  EXPECT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(server.logins, 1);
  EXPECT_EQ(server.logoffs, 1);
  d.DbTargetDetails->ConnectionType = types::TargetAuthType("parent_target");
  EXPECT_TRUE(validateTargetByType("oracle", &d, false));
  EXPECT_EQ(server.connections, 1);
  d.DbTargetDetails = target(server, "wrong");
  auto refused = validateTargetByType("oracle", &d, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            std::string(kPrefix) + "ORA-01017: invalid username/password; logon denied");
}

// A throw-away CA, the listener's certificate from it, a client certificate
// from it, and wallets of them.
struct Pki {
  pt::TestKey caKey = pt::NewEcKey(), serverKey = pt::NewEcKey(), clientKey = pt::NewEcKey();
  pt::TestCert ca = pt::MakeCert(caKey, {.commonName = "wallet test ca", .ca = true});
  pt::TestCert server = pt::MakeCert(
      serverKey, {.commonName = "127.0.0.1", .serial = 2, .subjectAltName = "IP:127.0.0.1"}, &caKey, &ca);
  pt::TestCert client = pt::MakeCert(clientKey, {.commonName = "APP_READER", .serial = 3}, &caKey, &ca);

  // PKCS#12 without a password: the CA as trusted certificate, and with
  // `withClient` the client's key and certificate.
  std::string Wallet(bool withClient, const pt::TestCert* trusted = nullptr) const {
    STACK_OF(X509)* cas = sk_X509_new_null();
    sk_X509_push(cas, (trusted != nullptr ? trusted : &ca)->x509.get());
    PKCS12* p12 = PKCS12_create("", "wallet", withClient ? clientKey.pkey.get() : nullptr,
                                withClient ? client.x509.get() : nullptr, cas, 0, 0, 0, 0, 0);
    sk_X509_free(cas);
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    PKCS12_free(p12);
    return out;
  }
  // A wallet whose secret store keeps these credentials (secret bags named
  // as the wallet tools name them), with the CA as trusted certificate.
  struct Credential {
    std::string connectString, user, password;
  };
  std::string WalletWithCredentials(const std::vector<Credential>& creds) const {
    static const int secretType = OBJ_create("1.2.840.113549.1.16.12.12", "mvWalletSecret", "wallet secret");
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    PKCS12_add_cert(&bags, ca.x509.get());
    const auto add = [&](const std::string& name, const std::string& value) {
      PKCS12_SAFEBAG* bag = PKCS12_add_secret(&bags, secretType, reinterpret_cast<const unsigned char*>(value.data()),
                                              static_cast<int>(value.size()));
      PKCS12_add_friendlyname(bag, name.c_str(), -1);
    };
    for (size_t i = 0; i < creds.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      add("oracle.security.client.connect_string" + n, creds[i].connectString);
      add("oracle.security.client.username" + n, creds[i].user);
      add("oracle.security.client.password" + n, creds[i].password);
    }
    STACK_OF(PKCS7)* safes = nullptr;
    PKCS12_add_safe(&safes, bags, -1, 0, nullptr);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    PKCS12* p12 = PKCS12_add_safes(safes, 0);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_set_mac(p12, "", 0, nullptr, 0, 0, nullptr);
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    PKCS12_free(p12);
    return out;
  }
  fake::TnsServer::Tls Tls(bool askClient) const {
    return {.cert = server.x509.get(),
            .key = serverKey.pkey.get(),
            .clientCa = askClient ? ca.x509.get() : nullptr};
  }
};

constexpr const char* kSso = "auto-login data";

types::DbTargetDetails walletTarget(const fake::TnsServer& server, const std::string& p12,
                                    const char* loginType) {
  auto d = target(server);
  d.SSLConnectionMode = true;
  d.OracleWalletDetails = types::WalletDetails{urlx::Base64StdEncode(p12), urlx::Base64StdEncode(kSso),
                                               types::LoginType(loginType)};
  return d;
}

TEST(OracleWallet, FilesExistOwnerOnlyDuringTheLoginOnly) {
  pt::TempDir tmp;
  testing::ScopedEnv env("TMPDIR", tmp.path().c_str());
  Pki pki;
  struct Case {
    const char* loginType;
    bool withClient;
  } cases[] = {{"password", false}, {"mtls", true}};
  for (const auto& c : cases) {
    fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2, pki.Tls(c.withClient));
    const std::string p12 = pki.Wallet(c.withClient);
    std::map<std::string, fs::perms> during;
    std::string written;
    server.onLogin = [&] {
      during = filesBelow(tmp.path());
      for (const auto& [name, perms] : during) {
        if (name.ends_with("/ewallet.p12")) {
          std::ifstream in(tmp.path() + "/" + name, std::ios::binary);
          written.assign(std::istreambuf_iterator<char>(in), {});
        }
      }
    };
    auto pool = OracleDBConnection(walletTarget(server, p12, c.loginType));
    ASSERT_TRUE(pool) << c.loginType << ": " << pool.error().Message();
    ASSERT_EQ(during.size(), 3u) << c.loginType;  // the folder and its two files
    for (const auto& [name, perms] : during) {
      if (name.find('/') == std::string::npos) {
        EXPECT_EQ(perms, fs::perms::owner_all) << name;
      } else {
        EXPECT_TRUE(name.ends_with("/ewallet.p12") || name.ends_with("/cwallet.sso")) << name;
        EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write) << name;
      }
    }
    EXPECT_EQ(written, p12);
    EXPECT_TRUE(filesBelow(tmp.path()).empty()) << c.loginType;
    EXPECT_EQ(server.LastPassword(), kPassword);
    // A later connection of the pool still has the wallet's trust.
    (*pool)->SetConnMaxLifetime(kNanosecond);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto again = (*pool)->Ping();
    EXPECT_TRUE(again) << again.error().Message();
    EXPECT_EQ(server.logins, 2) << c.loginType;
  }
}

TEST(OracleWallet, AnEmptyPasswordIsTheOneTheWalletKeeps) {
  Pki pki;
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2, pki.Tls(false));
  const std::string here = "127.0.0.1:" + server.Port() + "/" + kService;
  const std::string refused = std::string(kPrefix) + "ORA-01017: invalid username/password; logon denied";
  struct Case {
    std::string name;
    std::vector<Pki::Credential> creds;
    std::string want;  // empty: the login succeeds with kPassword
  } cases[] = {
      {"host, port and service", {{"db.other:1521/X", kUser, "wrong"}, {here, "app_reader", kPassword}}, ""},
      {"the same with a leading //", {{"//" + here, kUser, kPassword}}, ""},
      // Without an entry of its own the login goes with the empty password.
      {"another service", {{"127.0.0.1:" + server.Port() + "/OTHER", kUser, kPassword}}, refused},
      {"another user", {{here, "SCOTT", kPassword}}, refused},
      {"no credentials", {}, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = walletTarget(server, pki.WalletWithCredentials(c.creds), "password");
    d.DbPwd.clear();
    auto pool = OracleDBConnection(d);
    EXPECT_EQ(errorOf(pool), c.want);
    if (c.want.empty()) {
      EXPECT_EQ(server.LastPassword(), kPassword);
    }
  }
  // A password given with the target is the login's, whatever the wallet keeps.
  auto given = walletTarget(server, pki.WalletWithCredentials({{here, kUser, "kept in the wallet"}}), "password");
  EXPECT_EQ(errorOf(OracleDBConnection(given)), "");
  EXPECT_EQ(server.LastPassword(), kPassword);
}

TEST(OracleWallet, AFailedRemovalIsLoggedAndChangesNothingElse) {
  pt::TempDir tmp;
  testing::ScopedEnv env("TMPDIR", tmp.path().c_str());
  Pki pki;
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierSha1, pki.Tls(false));
  // During the login the auto-login file becomes a folder that cannot be
  // unlinked.
  server.onLogin = [&] {
    for (const auto& [name, perms] : filesBelow(tmp.path())) {
      if (!name.ends_with("/cwallet.sso")) continue;
      const std::string path = tmp.path() + "/" + name;
      fs::remove(path);
      fs::create_directories(path + "/kept");
    }
  };
  auto logs = std::make_shared<log::testing::RecordingLogger>();
  auto saved = log::GetLogger();
  log::SetLogger(logs);
  auto pool = OracleDBConnection(walletTarget(server, pki.Wallet(false), "password"));
  log::SetLogger(saved);
  EXPECT_EQ(errorOf(pool), "");
  EXPECT_EQ(logs->Lines(), std::vector<std::string>{"ERROR: [oracle wallet] failed to clear wallet data"});
  for (const auto& [name, perms] : filesBelow(tmp.path()))
    EXPECT_FALSE(name.ends_with("ewallet.p12")) << name;
}

TEST(OracleWallet, NothingIsLeftBehindOnAnyFailure) {
  pt::TempDir tmp;
  testing::ScopedEnv env("TMPDIR", tmp.path().c_str());
  Pki pki;
  pt::TestKey otherKey = pt::NewEcKey();
  pt::TestCert otherCa = pt::MakeCert(otherKey, {.commonName = "other ca", .ca = true});
  struct Case {
    const char* name;
    std::string p12, sso;
    const char* loginType;
    bool failPings, failSecondWrite, askClient;
    std::string err;
    int connections;
  } cases[] = {
      {"sso not base64", urlx::Base64StdEncode(pki.Wallet(false)), "not*base64", "password", false, false,
       false,
       "unable to connect to Oracle DB: failed to decode sso data: illegal base64 data at input byte 3", 0},
      {"p12 not base64", "%%%", urlx::Base64StdEncode(kSso), "password", false, false, false,
       "unable to connect to Oracle DB: failed to decode p12 data: illegal base64 data at input byte 0", 0},
      {"second write fails", urlx::Base64StdEncode(pki.Wallet(false)), urlx::Base64StdEncode(kSso),
       "password", false, true, false,
       "unable to connect to Oracle DB: failed to write sso data: no space left on device", 0},
      {"failed ping", urlx::Base64StdEncode(pki.Wallet(false)), urlx::Base64StdEncode(kSso), "password", true,
       false, false, std::string(kPrefix) + "ORA-03113: end-of-file on communication channel", 1},
      {"wallet of another CA", urlx::Base64StdEncode(pki.Wallet(false, &otherCa)),
       urlx::Base64StdEncode(kSso), "password", false, false, false,
       std::string(kPrefix) + "tls: failed to verify certificate: unable to get local issuer certificate", 1},
      {"wallet is no PKCS#12", urlx::Base64StdEncode("garbage"), urlx::Base64StdEncode(kSso), "password",
       false, false, false, std::string(kPrefix) + "oracle: the wallet file ewallet.p12 is not PKCS#12 data",
       0},
      {"mtls without a client key", urlx::Base64StdEncode(pki.Wallet(false)), urlx::Base64StdEncode(kSso),
       "mtls", false, false, true,
       std::string(kPrefix) + "oracle: the wallet holds no client certificate and key", 0},
  };
  for (const auto& c : cases) {
    fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierSha1, pki.Tls(c.askClient));
    server.failPings = c.failPings;
    if (c.failSecondWrite) {
      oracle::SetWalletWriterForTests([](const std::string& path, std::string_view data) -> Result<void> {
        if (path.ends_with("cwallet.sso")) return Fail("no space left on device");
        return fsutil::WriteFileAtomic(path, data, 0600);
      });
    }
    auto d = walletTarget(server, "", c.loginType);
    d.OracleWalletDetails->P12DataBase64 = c.p12;
    d.OracleWalletDetails->SSODataBase64 = c.sso;
    auto pool = OracleDBConnection(d);
    oracle::SetWalletWriterForTests(nullptr);
    EXPECT_EQ(errorOf(pool), c.err) << c.name;
    EXPECT_TRUE(filesBelow(tmp.path()).empty()) << c.name;
    EXPECT_EQ(server.connections, c.connections) << c.name;
  }
}

// Dialled by name, the listener's certificate must name it: one for
// another name is refused before the login, one for the name is taken.
TEST(OracleTargets, TlsChecksTheNameDialled) {
  Pki pki;
  const pt::TestCert otherName = pt::MakeCert(
      pki.serverKey, {.commonName = "db.other.test", .serial = 4, .subjectAltName = "DNS:db.other.test"}, &pki.caKey,
      &pki.ca);
  const pt::TestCert thisName = pt::MakeCert(
      pki.serverKey, {.commonName = "localhost", .serial = 5, .subjectAltName = "DNS:localhost"}, &pki.caKey, &pki.ca);
  struct Case {
    const char* name;
    const pt::TestCert* cert;
    std::string err;
    int logins;
  } cases[] = {
      {"a certificate for another name", &otherName,
       std::string(kPrefix) + "tls: failed to verify certificate: hostname mismatch", 0},
      {"a certificate for the name", &thisName, "", 1},
  };
  for (const auto& c : cases) {
    fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierSha1,
                           fake::TnsServer::Tls{.cert = c.cert->x509.get(), .key = pki.serverKey.pkey.get()});
    auto d = walletTarget(server, pki.Wallet(false), "password");
    d.DbHostName = "localhost";
    EXPECT_EQ(errorOf(OracleDBConnection(d)), c.err) << c.name;
    EXPECT_EQ(server.logins, c.logins) << c.name;
  }
}

TEST(OracleTargets, TlsWithoutAWalletTrustsOnlyTheSystemsCertificates) {
  Pki pki;
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierSha1, pki.Tls(false));
  auto d = target(server);
  d.SSLConnectionMode = true;
  EXPECT_EQ(
      errorOf(OracleDBConnection(d)),
      std::string(kPrefix) + "tls: failed to verify certificate: unable to get local issuer certificate");
  EXPECT_EQ(server.logins, 0);
}

TEST(OracleWallet, PasswordLoginTypeWithoutPasswordSendsTheBareUser) {
  // The check passes, and a user whose password is empty logs in.
  pt::TempDir tmp;
  testing::ScopedEnv env("TMPDIR", tmp.path().c_str());
  Pki pki;
  fake::TnsServer server(kUser, "", kService, tns::kVerifierSha1, pki.Tls(false));
  auto d = walletTarget(server, pki.Wallet(false), "password");
  d.DbPwd.clear();
  auto pool = OracleDBConnection(d);
  EXPECT_EQ(errorOf(pool), "");
  EXPECT_EQ(server.LastUser(), kUser);
  EXPECT_EQ(server.LastPassword(), "");
  EXPECT_EQ(server.logins, 1);
}

TEST(OracleTargets, ChecksAndTheLoginUrlComeFirst) {
  struct Case {
    std::string user, password;
    std::optional<types::WalletDetails> wallet;
    bool tls;
    std::string port;  // empty: the listener's
    std::string err;
  } cases[] = {
      {"", kPassword, std::nullopt, false, "", "unable to connect to Oracle DB: missing db user name"},
      {kUser, "", std::nullopt, false, "", "unable to connect to Oracle DB: missing db pwd"},
      {kUser, kPassword, types::WalletDetails{"p", "s", types::LoginType("mtls")}, false, "",
       "unable to connect to Oracle DB: tls is required with mtls wallet login"},
      // The URL's parse error shows no password.
      {kUser, kPassword, std::nullopt, false, "15x21",
       "unable to connect to Oracle DB: parse \"oracle://APP_READER:xxxxx@127.0.0.1:15x21/ORCLPDB1\": "
       "invalid port "
       "\":15x21\" after host"},
  };
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierSha1);
  for (const auto& c : cases) {
    auto d = target(server, c.password);
    d.DbUserName = c.user;
    d.OracleWalletDetails = c.wallet;
    d.SSLConnectionMode = c.tls;
    if (!c.port.empty()) d.DbPort = c.port;
    EXPECT_EQ(errorOf(OracleDBConnection(d)), c.err);
  }
  EXPECT_EQ(server.connections, 0);
}

}  // namespace
}  // namespace morvelin::targets
