#include "gateway/kvt/db_dispatch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/json.h"
#include "core/testing/local_server.h"
#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/cloud/entra.h"
#include "fake/tds/tds_tables.h"
#include "gateway/kvt/errors.h"
#include "fake/tns/sample_statements.h"
#include "fake/tns/tns_server.h"
#include "gateway/kvt/testing/db_dispatch_servers.h"
#include "remote/sqldb/hana_testing.h"

namespace morvelin::kvt {
namespace {

using testing::DbServers;

const http_ex::CancelContext bg = http_ex::CancelContext::Background();

std::string jsonOf(const std::vector<ResultRow>& rows) { return json::Marshal(rows).value_or("?"); }
std::string errOf(const ExecutorOutcome& o) { return o.err ? o.err->Message() : ""; }

using ScopedConnectors = testing::ScopedDbConnectors;

// What a stub connector was handed.
struct Seen {
  std::string route, type, user, password, privateKey, payload;
  int maxRows = 0;
  int64_t maxBytes = 0;
  bool released = false;
  std::vector<std::string> waited;
  const types::TargetTypeDetailsInput* details = nullptr;
};

DbConnectors recording(Seen& seen) {
  DbConnectors c;
  c.sql = [&seen](std::string_view type, const types::DbTargetDetails& d) -> Result<SqlConnection> {
    seen.route = "sql";
    seen.type = type;
    seen.user = d.DbUserName;
    seen.password = d.DbPwd;
    seen.privateKey = d.DbPrivateKey;
    SqlConnection conn;
    conn.query = [&seen](const http_ex::CancelContext&, const std::string& sql) -> Result<SqlResult> {
      seen.payload = sql;
      return SqlResult{{"one"}, {}, {{"1"}}};
    };
    conn.release = [&seen] { seen.released = true; };
    return conn;
  };
  c.mongo = [&seen](const http_ex::CancelContext&, const types::MongoDBTargetDetails& d, const std::string& payload,
                    int rows, int64_t bytes) -> Result<std::vector<ResultRow>> {
    seen = {.route = "mongo", .user = d.MongoDBUsername, .password = d.MongoDBPassword, .payload = payload,
            .maxRows = rows, .maxBytes = bytes};
    return std::vector<ResultRow>{};
  };
  auto kv = [&seen](std::string route) {
    return [&seen, route](const http_ex::CancelContext&, const types::DbTargetDetails& d, const std::string& payload,
                          int rows, int64_t bytes) -> Result<std::vector<ResultRow>> {
      seen = {.route = route, .user = d.DbUserName, .password = d.DbPwd, .privateKey = d.DbPrivateKey,
              .payload = payload, .maxRows = rows, .maxBytes = bytes};
      return std::vector<ResultRow>{};
    };
  };
  c.redis = kv("redis");
  c.cassandra = kv("cassandra");
  c.service = [&seen](const http_ex::CancelContext&, std::string_view type, const types::TargetTypeDetailsInput* d,
                      std::string_view creds, const std::string& payload) {
    seen.route = "service";
    seen.type = type;
    seen.password = creds;
    seen.payload = payload;
    seen.details = d;
    return ExecutorOutcome{{ResultRow{{"result", Any::Of(std::string("partial"))}}}, Errorf("ambiguous request: x")};
  };
  c.waitForCloud = [&seen](const http_ex::CancelContext&, std::string_view type) {
    seen.waited.emplace_back(type);
  };
  return c;
}

types::GetTargetDetailsOutput dbTarget() {
  auto t = testing::DbTarget("5432", "app");
  t.Value->DbTargetDetails->DbUserName = "owner";
  t.Value->DbTargetDetails->DbPwd = "owner-pw";
  t.Value->DbTargetDetails->DbPrivateKey = "target-key";
  return t;
}

TEST(DispatchTargetQuery, RefusesRemoteAndUnknownTypesAsClientInput) {
  const struct {
    std::string type, message;
  } cases[] = {
      {"ssh", "target query client input: target type ssh runs remote commands, not queries"},
      {"ldap", "target query client input: target type ldap runs remote commands, not queries"},
      {"windows", "target query client input: target type windows runs remote commands, not queries"},
      {"foo", "target query client input: unsupported target type for query: foo"},
      {"MySQL", "target query client input: unsupported target type for query: MySQL"},
      {"", "target query client input: unsupported target type for query: "},
  };
  auto target = dbTarget();
  for (const auto& c : cases) {
    auto out = DispatchTargetQuery(bg, c.type, &target, "{}", "select 1");
    ASSERT_TRUE(out.err) << c.type;
    EXPECT_EQ(out.err->Message(), c.message);
    EXPECT_TRUE(Is(*out.err, ErrTargetQueryClientInput())) << c.type;
    EXPECT_TRUE(out.rows.empty());
  }
}

TEST(DispatchTargetQuery, DatabaseKindsNeedTheirDetailsAndReadableCredentials) {
  Seen seen;
  ScopedConnectors stub(recording(seen));
  types::GetTargetDetailsOutput none;
  for (const char* type : {"postgres", "mysql", "redis", "cassandra"}) {
    auto out = DispatchTargetQuery(bg, type, &none, "{}", "x");
    EXPECT_EQ(errOf(out), "target does not contain database details") << type;
    EXPECT_FALSE(Is(*out.err, ErrTargetQueryClientInput()));
    EXPECT_EQ(errOf(DispatchTargetQuery(bg, type, nullptr, "{}", "x")), "target does not contain database details");
  }
  EXPECT_EQ(errOf(DispatchTargetQuery(bg, "mongodb", &none, "{}", "{}")), "target does not contain MongoDB details");

  auto target = dbTarget();
  for (const char* type : {"postgres", "redis", "cassandra"}) {
    auto out = DispatchTargetQuery(bg, type, &target, "not json", "x");
    ASSERT_TRUE(out.err);
    EXPECT_TRUE(out.err->Message().starts_with(
        "target query client input: failed to parse dynamic secret credentials: "))
        << out.err->Message();
    EXPECT_TRUE(Is(*out.err, ErrTargetQueryClientInput()));
  }
  EXPECT_EQ(seen.route, "") << "no connector is reached with unreadable credentials";
}

TEST(DispatchTargetQuery, EverySQLTypeConnectsWithTheSecretsLogin) {
  auto target = dbTarget();
  for (const char* type : {"mysql", "mssql", "postgres", "redshift", "oracle", "hanadb", "snowflake"}) {
    Seen seen;
    ScopedConnectors stub(recording(seen));
    auto out = DispatchTargetQuery(bg, type, &target, R"({"user":"u1","password":"p1","id":"x"})", "select 1");
    EXPECT_EQ(errOf(out), "") << type;
    EXPECT_EQ(jsonOf(out.rows), R"([{"one":"1"}])");
    EXPECT_EQ(seen.route, "sql");
    EXPECT_EQ(seen.type, type);
    EXPECT_EQ(seen.user, "u1");
    EXPECT_EQ(seen.password, "p1");
    EXPECT_EQ(seen.privateKey, "target-key") << "no private_key keeps the target's own";
    EXPECT_EQ(seen.payload, "select 1");
    EXPECT_TRUE(seen.released);
  }
  Seen seen;
  ScopedConnectors stub(recording(seen));
  (void)DispatchTargetQuery(bg, "snowflake", &target, R"({"user":"u1","private_key":"secret-key"})", "select 1");
  EXPECT_EQ(seen.privateKey, "secret-key");
  EXPECT_EQ(seen.password, "") << "an absent password empties the target's";
  EXPECT_EQ(target.Value->DbTargetDetails->DbUserName, "owner") << "the target record is not changed";
  EXPECT_EQ(target.Value->DbTargetDetails->DbPrivateKey, "target-key");
}

TEST(DispatchTargetQuery, KeyValueAndDocumentKindsGetTheLimitsAndTheLogin) {
  auto target = dbTarget();
  target.Value->MongoDBTargetDetails = types::MongoDBTargetDetails{.MongoDBUsername = "m0", .MongoDBPassword = "mp0"};
  const struct {
    std::string type, payload, route, sentPayload, privateKey;
  } cases[] = {
      {"redis", " GET k ", "redis", " GET k ", "target-key"},
      {"cassandra", "\n SELECT * FROM ks.t \t", "cassandra", "SELECT * FROM ks.t", "target-key"},
      {"mongodb", R"({"operation":"find"})", "mongo", R"({"operation":"find"})", ""},
  };
  for (const auto& c : cases) {
    Seen seen;
    ScopedConnectors stub(recording(seen));
    auto out = DispatchTargetQuery(bg, c.type, &target, R"({"user":"u2","password":"p2","private_key":"k2"})",
                                   c.payload);
    EXPECT_EQ(errOf(out), "") << c.type;
    EXPECT_EQ(seen.route, c.route);
    EXPECT_EQ(seen.payload, c.sentPayload);
    EXPECT_EQ(seen.user, "u2");
    EXPECT_EQ(seen.password, "p2");
    EXPECT_EQ(seen.privateKey, c.privateKey) << "only the SQL kinds take the secret's private key";
    EXPECT_EQ(seen.maxRows, 10000);
    EXPECT_EQ(seen.maxBytes, 10485760);
  }
}

TEST(DispatchTargetQuery, ServiceTypesGoToTheServiceExecutorAfterTheCloudWait) {
  auto target = dbTarget();
  const struct {
    std::string type;
    bool waits;
  } cases[] = {{"aws", true}, {"azure", true}, {"gcp", false}, {"k8s", false}, {"eks", false},
               {"gke", false}, {"github", false}, {"custom-mcp", false}};
  for (const auto& c : cases) {
    Seen seen;
    ScopedConnectors stub(recording(seen));
    auto out = DispatchTargetQuery(bg, c.type, &target, R"({"token":"t"})", "list buckets");
    EXPECT_EQ(seen.route, "service") << c.type;
    EXPECT_EQ(seen.type, c.type);
    EXPECT_EQ(seen.password, R"({"token":"t"})") << "the credentials pass untouched";
    EXPECT_EQ(seen.payload, "list buckets");
    EXPECT_EQ(seen.details, &*target.Value);
    EXPECT_EQ(seen.waited, c.waits ? std::vector<std::string>{c.type} : std::vector<std::string>{});
    EXPECT_EQ(errOf(out), "ambiguous request: x") << "the executor's rows and error come back as they are";
    EXPECT_EQ(jsonOf(out.rows), R"([{"result":"partial"}])");
  }
}

// A connection whose one statement returns the given result.
SqlConnection returning(SqlResult r, bool* released = nullptr) {
  SqlConnection c;
  c.query = [r](const http_ex::CancelContext&, const std::string&) -> Result<SqlResult> { return r; };
  c.release = [released] {
    if (released) *released = true;
  };
  return c;
}

SqlResult rowsOfOneColumn(size_t n) {
  SqlResult r{{"n"}, {}, {}};
  for (size_t i = 0; i < n; ++i) r.values.push_back({std::to_string(i)});
  return r;
}

TEST(ExecuteSQLQuery, TheRowLimitFailsTheWholeQuery) {
  auto ok = returning(rowsOfOneColumn(10000));
  auto rows = executeSQLQuery(bg, ok, "q");
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_EQ(rows->size(), 10000u);
  auto over = returning(rowsOfOneColumn(10001));
  auto failed = executeSQLQuery(bg, over, "q");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "result set exceeded maximum of 10000 rows");
}

TEST(ExecuteSQLQuery, TheSizeLimitCountsEachRowsJSON) {
  // {"a":"..."} is the value's length plus 8 bytes.
  const size_t atLimit = 10485760 - 8;
  auto exact = returning(SqlResult{{"a"}, {}, {{std::string(atLimit, 'x')}}});
  EXPECT_TRUE(executeSQLQuery(bg, exact, "q"));
  auto over = returning(SqlResult{{"a"}, {}, {{std::string(atLimit + 1, 'x')}}});
  auto failed = executeSQLQuery(bg, over, "q");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "result set exceeded maximum size of 10485760 bytes");
  // Spread over two rows the bytes add up.
  auto two = returning(SqlResult{{"a"}, {}, {{std::string(atLimit / 2, 'x')}, {std::string(atLimit / 2 + 1, 'x')}}});
  EXPECT_FALSE(executeSQLQuery(bg, two, "q"));
}

TEST(ExecuteSQLQuery, ValuesNullsAndRepeatedColumnNames) {
  auto conn = returning(SqlResult{{"a", "b", "a", "f", "t", "raw"},
                                  {SqlValueKind::Integer, SqlValueKind::Text, SqlValueKind::Text, SqlValueKind::Float,
                                   SqlValueKind::Bool, SqlValueKind::Bytes},
                                  {{"7", std::nullopt, "later", "1.5", "t", "\\x6869"}}});
  auto rows = executeSQLQuery(bg, conn, "q");
  ASSERT_TRUE(rows);
  EXPECT_EQ(jsonOf(*rows), R"([{"a":"later","b":null,"f":1.5,"raw":"hi","t":true}])");
  SqlConnection failing;
  failing.query = [](const http_ex::CancelContext&, const std::string&) -> Result<SqlResult> {
    return Fail("syntax error at or near \"selec\"");
  };
  auto err = executeSQLQuery(bg, failing, "selec 1");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(), "failed to execute query: syntax error at or near \"selec\"");
}

TEST(DispatchTargetQuery, TheConnectionIsReleasedWhenTheQueryFails) {
  bool released = false;
  DbConnectors c;
  c.sql = [&released](std::string_view, const types::DbTargetDetails&) -> Result<SqlConnection> {
    return returning(rowsOfOneColumn(10001), &released);
  };
  ScopedConnectors stub(std::move(c));
  auto target = dbTarget();
  auto out = DispatchTargetQuery(bg, "oracle", &target, "{}", "q");
  EXPECT_EQ(errOf(out), "result set exceeded maximum of 10000 rows");
  EXPECT_TRUE(out.rows.empty()) << "no partial result";
  EXPECT_TRUE(released);
}

// Oracle queries run on our own client against the test listener.
class OracleDispatch : public ::testing::Test {
 protected:
  static constexpr const char* kCreds = R"({"user":"APP_READER","password":"s3cret: pw","id":"x"})";
  ::fake::TnsServer server{"APP_READER", "s3cret: pw", "ORCLPDB1", sqldb::tns::kVerifierPbkdf2};
  types::GetTargetDetailsOutput target = testing::DbTarget(server.Port(), "ORCLPDB1");

  void SetUp() override { ::fake::ora::AddSampleStatements(server); }
  // Every session ended: the connection is closed whatever the outcome.
  void ExpectClosed() {
    for (int i = 0; i < 200 && server.open > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.open, 0);
    EXPECT_EQ(server.logoffs, server.logins);
  }
  // A query of `n` rows of one NUMBER column ("N", 1 to n), or of `n` rows
  // of one text column of `width` characters.
  void AddRows(const std::string& sql, int n, size_t width = 0) {
    ::fake::TnsServer::Statement st;
    st.columns = {width == 0 ? ::fake::TnsServer::Column{.name = "N", .type = 2, .csfrm = 0, .size = 22}
                             : ::fake::TnsServer::Column{.name = "T", .type = 1, .size = 4000}};
    const std::string text(width, 'x');
    for (int i = 1; i <= n; ++i)
      st.rows.push_back({width == 0 ? ::fake::ora::Number(std::to_string(i)) : text});
    server.statements[sql] = std::move(st);
  }
};

TEST_F(OracleDispatch, QueriesReturnRowsAsTables) {
  auto out = DispatchTargetQuery(bg, "oracle", &target, kCreds, ::fake::ora::kTypesQuery);
  ASSERT_EQ(errOf(out), "");
  // Numbers as exact text, times in ISO 8601 with the fraction the column
  // holds (and the zone's offset), national text as UTF-8, RAW as its bytes.
  EXPECT_EQ(jsonOf(out.rows),
            "[{\"BD\":\"-2.25\",\"BF\":\"1.5\",\"C\":\"ab   \",\"D\":\"2024-02-29T13:45:30\",\"N\":\"-12.5\","
            "\"NV\":\"Gr\u00fc\u00dfe \u20ac\",\"R\":\"\\u0000\\ufffd\\u0010\",\"TS\":\"2024-02-29T13:45:30.123456789\","
            "\"TSZ\":\"2024-02-29T13:45:30.500000000+02:00\",\"V\":\"alpha\"},"
            "{\"BD\":null,\"BF\":null,\"C\":null,\"D\":null,\"N\":null,\"NV\":null,\"R\":null,\"TS\":null,"
            "\"TSZ\":null,\"V\":null}]");
  EXPECT_EQ(server.LastUser(), "APP_READER");
  ExpectClosed();
}

TEST_F(OracleDispatch, RowLimitIsTenThousand) {
  AddRows("SELECT N FROM T10000", 10000);
  AddRows("SELECT N FROM T10001", 10001);
  auto ok = DispatchTargetQuery(bg, "oracle", &target, kCreds, "SELECT N FROM T10000");
  ASSERT_EQ(errOf(ok), "");
  ASSERT_EQ(ok.rows.size(), 10000u);
  EXPECT_EQ(json::Marshal(ok.rows.back()).value_or(""), R"({"N":"10000"})");
  auto over = DispatchTargetQuery(bg, "oracle", &target, kCreds, "SELECT N FROM T10001");
  EXPECT_EQ(errOf(over), "result set exceeded maximum of 10000 rows");
  EXPECT_TRUE(over.rows.empty());
  ExpectClosed();
}

TEST_F(OracleDispatch, ByteLimitStopsTheRead) {
  // 10,000 rows of 4,000 characters: their JSON passes 10 MiB at row
  // 2,617, and the client stops fetching with the batch that passes it.
  AddRows("SELECT T FROM WIDE", 10000, 4000);
  auto out = DispatchTargetQuery(bg, "oracle", &target, kCreds, "SELECT T FROM WIDE");
  EXPECT_EQ(errOf(out), "result set exceeded maximum size of 10485760 bytes");
  EXPECT_TRUE(out.rows.empty());
  EXPECT_GE(server.rowsSent, 2617);
  EXPECT_LT(server.rowsSent, 5000) << "the rest of the result was not read";
  ExpectClosed();
}

TEST_F(OracleDispatch, FailuresCarryTheirPrefixes) {
  auto failed = DispatchTargetQuery(bg, "oracle", &target, kCreds, ::fake::ora::kMissingTable);
  EXPECT_EQ(errOf(failed), "failed to execute query: ORA-00942: table or view does not exist");
  auto wrong = DispatchTargetQuery(bg, "oracle", &target, R"({"user":"APP_READER","password":"nope","id":"x"})",
                                   ::fake::ora::kTypesQuery);
  EXPECT_EQ(errOf(wrong),
            "failed to connect to Oracle: unable to connect to Oracle DB: unable to connect to Oracle DB: "
            "ORA-01017: invalid username/password; logon denied");
  auto none = DispatchTargetQuery(bg, "oracle", &target, kCreds, ::fake::ora::kNoRowsQuery);
  EXPECT_EQ(errOf(none), "");
  EXPECT_TRUE(none.rows.empty());
  // A statement that is not a query runs once and returns no rows.
  auto update = DispatchTargetQuery(bg, "oracle", &target, kCreds, ::fake::ora::kUpdate);
  EXPECT_EQ(errOf(update), "");
  EXPECT_TRUE(update.rows.empty());
  ExpectClosed();
}

TEST_F(OracleDispatch, LobsComeAsTextAndBytes) {
  auto out = DispatchTargetQuery(bg, "oracle", &target, kCreds, ::fake::ora::kLobQuery);
  ASSERT_EQ(errOf(out), "");
  ASSERT_EQ(out.rows.size(), 4u);
  // The CLOB as its text, the BLOB's bytes as text; NULL and empty LOBs.
  EXPECT_EQ(json::Marshal(out.rows[0]).value_or(""),
            "{\"BL\":\"\\u0000\\u0001\\ufffd\\ufffd blob\",\"CL\":\"a small CLOB: Gr\u00fc\u00dfe \u20ac\",\"ID\":\"1\"}");
  EXPECT_EQ(json::Marshal(out.rows[1]).value_or(""), R"({"BL":null,"CL":null,"ID":"2"})");
  EXPECT_EQ(json::Marshal(out.rows[2]).value_or(""), R"({"BL":"","CL":"","ID":"3"})");
  // LOBs longer than a packet.
  std::string longText, longBytes;
  for (int i = 0; i < 6000; ++i) longText += i % 7 == 0 ? "\u00e9" : std::string(1, char('a' + i % 26));
  for (int i = 0; i < 20000; ++i) longBytes += static_cast<char>(i * 7 % 256);
  ASSERT_NE(out.rows[3].at("CL").As<std::string>(), nullptr);
  EXPECT_EQ(*out.rows[3].at("CL").As<std::string>(), longText);
  ASSERT_NE(out.rows[3].at("BL").As<std::string>(), nullptr);
  EXPECT_EQ(*out.rows[3].at("BL").As<std::string>(), longBytes);
  ExpectClosed();
}

TEST_F(OracleDispatch, ALobPastTheByteLimitIsReadOnlyToTheLimit) {
  // An 11 MiB BLOB in one row: the row alone passes 10 MiB.
  ::fake::TnsServer::Statement st;
  st.columns = {{.name = "BL", .type = 113, .csfrm = 0, .size = 4000}};
  st.rows = {{std::string(11 * 1024 * 1024, 'b')}};
  server.statements["SELECT BL FROM HUGE"] = st;
  auto out = DispatchTargetQuery(bg, "oracle", &target, kCreds, "SELECT BL FROM HUGE");
  EXPECT_EQ(errOf(out), "result set exceeded maximum size of 10485760 bytes");
  EXPECT_TRUE(out.rows.empty());
  EXPECT_LE(server.lobReads, 41) << "10 MiB and a piece in pieces of 256 KiB, not the whole LOB";
  ExpectClosed();
}

// A failure while the rows are read carries the message of its stage: the
// column names, a row's values, the fetching of more rows.
TEST_F(OracleDispatch, EachStageOfReadingRowsHasItsMessage) {
  // The fetch after 1,500 rows fails (the execution brings 1,000 of them).
  AddRows("SELECT N FROM BROKEN", 2000);
  server.statements["SELECT N FROM BROKEN"].failAtRow = 1500;
  server.statements["SELECT N FROM BROKEN"].fetchError = {1555, "ORA-01555: snapshot too old\n"};
  // The second row's NUMBER holds a digit no number has.
  ::fake::TnsServer::Statement bad;
  bad.columns = {{.name = "N", .type = 2, .csfrm = 0, .size = 22}};
  bad.rows = {{::fake::ora::Number("1")}, {std::string("\xc1\xff", 2)}};
  server.statements["SELECT N FROM BAD"] = bad;
  // A column of a type the client does not read.
  ::fake::TnsServer::Statement rowid;
  rowid.columns = {{.name = "RID", .type = 11, .csfrm = 0, .size = 18}};
  rowid.rows = {{std::string("AAAR3sAAEAAAACXAAA")}};
  server.statements["SELECT ROWID RID FROM T"] = rowid;
  const struct {
    std::string sql, err;
  } cases[] = {
      {"SELECT N FROM BROKEN", "row iteration error: ORA-01555: snapshot too old"},
      {"SELECT N FROM BAD", "failed to scan row: oracle: malformed number"},
      {"SELECT ROWID RID FROM T", "failed to get columns: oracle: column RID is of a type this client does not read (ROWID)"},
  };
  for (const auto& c : cases) {
    auto out = DispatchTargetQuery(bg, "oracle", &target, kCreds, c.sql);
    EXPECT_EQ(errOf(out), c.err) << c.sql;
    EXPECT_TRUE(out.rows.empty()) << c.sql;
  }
  EXPECT_EQ(server.rowsSent, 1500 + 2 + 1);
  ExpectClosed();
}

// HANA queries run on our own client against the test server.
class HanaDispatch : public ::testing::Test {
 protected:
  const std::string kCreds = std::string(R"({"user":"SYSTEM","password":")") + sqldb::testing::kHanaPassword + "\"}";
  sqldb::testing::FakeHana server;
  types::GetTargetDetailsOutput target = testing::DbTarget(server.Port(), "HDB");

  void SetUp() override { sqldb::testing::AddHanaSampleStatements(server); }
  // Every session ended and every result set closed, whatever the outcome.
  void ExpectClosed() {
    for (int i = 0; i < 200 && server.open > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.open, 0);
    EXPECT_EQ(server.disconnects, server.authenticated);
    EXPECT_EQ(server.openResultSets, 0);
  }
};

TEST_F(HanaDispatch, QueriesReturnRowsAsTables) {
  auto out = DispatchTargetQuery(bg, "hanadb", &target, kCreds, sqldb::testing::kHanaTypesQuery);
  ASSERT_EQ(errOf(out), "");
  ASSERT_EQ(out.rows.size(), 3u);
  EXPECT_EQ(json::Marshal(out.rows[0]).value_or(""),
            "{\"BI\":\"9007199254740993\",\"BL\":\"\\u0000\\u0001blob\",\"BO\":\"true\","
            "\"D\":\"-123456789012345678901234.1234567890\",\"DA\":\"2024-02-29T00:00:00Z\",\"DB\":\"-0.1\",\"I\":\"-7\","
            "\"NC\":\"a clob \u00e9\",\"NV\":\"Gr\u00fc\u00dfe \u20ac \U0001F600\",\"OD\":\"2024-02-29T00:00:00Z\","
            "\"OT\":\"0001-01-01T13:45:30Z\",\"OTS\":\"2024-02-29T13:45:30.123Z\",\"R\":\"-2.25\",\"SD\":\"2024-02-29T13:45:30Z\","
            "\"TI\":\"0001-01-01T13:45:30Z\",\"TS\":\"2024-02-29T13:45:30.1234567Z\",\"V\":\"alpha\",\"VB\":\"\\u0000\\ufffd\\u0010\"}");
  EXPECT_EQ(json::Marshal(out.rows[1]).value_or(""),
            "{\"BI\":\"-9223372036854775808\",\"BL\":\"\",\"BO\":\"false\",\"D\":\"0.0000000001\",\"DA\":\"0001-01-01T00:00:00Z\","
            "\"DB\":\"NaN\",\"I\":\"2147483647\",\"NC\":\"\",\"NV\":\"\",\"OD\":\"1999-12-31T00:00:00Z\",\"OT\":\"0001-01-01T23:59:59Z\","
            "\"OTS\":\"1999-12-31T23:59:59.999Z\",\"R\":\"0.1\",\"SD\":\"9999-12-31T23:59:59Z\",\"TI\":\"0001-01-01T00:00:00Z\","
            "\"TS\":\"1582-10-04T23:59:59.9999999Z\",\"V\":\"x\",\"VB\":\"\"}");
  for (const auto& [name, value] : out.rows[2]) EXPECT_TRUE(value.IsNil()) << name;
  EXPECT_EQ(server.dataFormatVersion, 7);
  ExpectClosed();
}

TEST_F(HanaDispatch, RowLimitIsTenThousand) {
  server.statements["SELECT N, T FROM T10000"] = sqldb::testing::HanaCountingRows(10000);
  server.statements["SELECT N, T FROM T10001"] = sqldb::testing::HanaCountingRows(10001);
  auto ok = DispatchTargetQuery(bg, "hanadb", &target, kCreds, "SELECT N, T FROM T10000");
  ASSERT_EQ(errOf(ok), "");
  ASSERT_EQ(ok.rows.size(), 10000u);
  EXPECT_EQ(json::Marshal(ok.rows.back()).value_or(""), R"({"N":"10000","T":"row 10000"})");
  EXPECT_GT(server.fetches, 1) << "the rows came in several fetches";
  auto over = DispatchTargetQuery(bg, "hanadb", &target, kCreds, "SELECT N, T FROM T10001");
  EXPECT_EQ(errOf(over), "result set exceeded maximum of 10000 rows");
  EXPECT_TRUE(over.rows.empty());
  ExpectClosed();
}

TEST_F(HanaDispatch, ByteLimitStopsTheRead) {
  // 10,000 rows of 4,000 characters: their JSON passes 10 MiB at row
  // 2,617, and the client fetches no further.
  server.statements["SELECT T FROM WIDE"] = sqldb::testing::HanaCountingRows(10000, 4000);
  auto out = DispatchTargetQuery(bg, "hanadb", &target, kCreds, "SELECT T FROM WIDE");
  EXPECT_EQ(errOf(out), "result set exceeded maximum size of 10485760 bytes");
  EXPECT_TRUE(out.rows.empty());
  EXPECT_GE(server.rowsSent, 2617);
  EXPECT_LT(server.rowsSent, 3000) << "the rest of the result was not read";
  ExpectClosed();
}

TEST_F(HanaDispatch, FailuresCarryTheirPrefixes) {
  auto failed = DispatchTargetQuery(bg, "hanadb", &target, kCreds, sqldb::testing::kHanaMissing);
  EXPECT_EQ(errOf(failed), "failed to execute query: SQL Error 259 - invalid table name:  Could not find table/view");
  auto wrong = DispatchTargetQuery(bg, "hanadb", &target, R"({"user":"SYSTEM","password":"nope"})",
                                   sqldb::testing::kHanaTypesQuery);
  EXPECT_EQ(errOf(wrong), "failed to connect to HanaDB: hanadb: could not get a connection: mysql: could not establish "
                          "a connection: SQL Error 10 - authentication failed");
  auto none = DispatchTargetQuery(bg, "hanadb", &target, kCreds, sqldb::testing::kHanaNoRows);
  EXPECT_EQ(errOf(none), "");
  EXPECT_TRUE(none.rows.empty());
  // A statement that is not a query runs once and returns no rows.
  for (const char* sql : {sqldb::testing::kHanaUpdate, sqldb::testing::kHanaCreate}) {
    auto changed = DispatchTargetQuery(bg, "hanadb", &target, kCreds, sql);
    EXPECT_EQ(errOf(changed), "") << sql;
    EXPECT_TRUE(changed.rows.empty()) << sql;
  }
  ExpectClosed();
}

TEST_F(HanaDispatch, LobsLongerThanTheRowAreReadWhole) {
  auto out = DispatchTargetQuery(bg, "hanadb", &target, kCreds, sqldb::testing::kHanaLobQuery);
  ASSERT_EQ(errOf(out), "");
  ASSERT_EQ(out.rows.size(), 4u);
  EXPECT_EQ(json::Marshal(out.rows[1]).value_or(""), R"({"BL":null,"CL":null,"ID":"2"})");
  EXPECT_EQ(json::Marshal(out.rows[2]).value_or(""), R"({"BL":"","CL":"","ID":"3"})");
  ASSERT_NE(out.rows[3].at("CL").As<std::string>(), nullptr);
  EXPECT_EQ(*out.rows[3].at("CL").As<std::string>(), sqldb::testing::HanaLongText());
  ASSERT_NE(out.rows[3].at("BL").As<std::string>(), nullptr);
  EXPECT_EQ(*out.rows[3].at("BL").As<std::string>(), sqldb::testing::HanaLongBytes());
  EXPECT_GT(server.lobReads, 0);
  ExpectClosed();
}

// A failure while the rows are read carries the message of its stage: the
// column names, a row's values, the fetching of more rows.
TEST_F(HanaDispatch, EachStageOfReadingRowsHasItsMessage) {
  // The fetch of the rows from 1,500 on fails (the execution brings 32).
  auto broken = sqldb::testing::HanaCountingRows(2000);
  broken.fetchFailsAt = 1500;
  broken.fetchErrorCode = 2048;
  broken.fetchErrorText = "column store error: fail to read the result";
  server.statements["SELECT N, T FROM BROKEN"] = broken;
  // The second row's text is no CESU-8.
  sqldb::testing::HanaTestStatement bad;
  bad.columns = {{"T", sqldb::hana::kNVarChar, 0, 20}};
  bad.rows = {{"fine"}, {std::string("\xff\xfe", 2)}};
  server.statements["SELECT T FROM BAD"] = bad;
  // A column of a type the client does not read.
  sqldb::testing::HanaTestStatement geometry;
  geometry.columns = {{"G", 74, 0, 0}};
  server.statements["SELECT G FROM SHAPES"] = geometry;
  const struct {
    std::string sql, err;
  } cases[] = {
      {"SELECT N, T FROM BROKEN", "row iteration error: SQL Error 2048 - column store error: fail to read the result"},
      {"SELECT T FROM BAD", "failed to scan row: hanadb: malformed CESU-8 text"},
      {"SELECT G FROM SHAPES", "failed to get columns: hanadb: column G is of a type this client does not read (ST_GEOMETRY)"},
  };
  for (const auto& c : cases) {
    auto out = DispatchTargetQuery(bg, "hanadb", &target, kCreds, c.sql);
    EXPECT_EQ(errOf(out), c.err) << c.sql;
    EXPECT_TRUE(out.rows.empty()) << c.sql;
  }
  EXPECT_EQ(server.rowsSent, 1500 + 2);
  ExpectClosed();
}

TEST(RotatedSecretValueToCredentialsJSON, WritesTheCredentialsRecord) {
  const struct {
    types::RotatedSecretValue value;
    std::string json;
  } cases[] = {
      {{.Username = "u", .Password = "p"}, R"({"user":"u","password":"p","ttl_in_minutes":"","id":""})"},
      {{.Username = "u", .PrivateKey = "k"}, R"({"user":"u","ttl_in_minutes":"","id":"","private_key":"k"})"},
      {{}, R"({"user":"","ttl_in_minutes":"","id":""})"},
  };
  for (const auto& c : cases) {
    auto text = RotatedSecretValueToCredentialsJSON(c.value);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.json);
  }
}

TEST(WaitForCloudCredsPropagation, WaitsPerCloudAndEndsWithTheContext) {
  using Clock = std::chrono::steady_clock;
  auto elapsed = [](const http_ex::CancelContext& ctx, std::string_view type) {
    auto start = Clock::now();
    WaitForCloudCredsPropagation(ctx, type);
    return Clock::now() - start;
  };
  // aws stops after its 5 seconds, azure runs on into the 7-second deadline.
  EXPECT_GE(elapsed(bg.WithTimeout(Seconds(7)), "aws"), std::chrono::seconds(5));
  EXPECT_LT(elapsed(bg.WithTimeout(Seconds(7)), "aws"), std::chrono::milliseconds(6500));
  EXPECT_GE(elapsed(bg.WithTimeout(Seconds(7)), "azure"), std::chrono::milliseconds(6900));
  std::stop_source stop;
  std::jthread canceller([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  EXPECT_LT(elapsed(bg.WithStop(stop.get_token()), "azure"), std::chrono::seconds(5));
}

// A SQL Server target of an Azure service principal: the token from the
// identity platform, our client's login with it, the rows as text.
TEST(DispatchTargetQuery, AnAzureServicePrincipalsSqlServerIsQueried) {
  fake::FakeEntra entra;
  entra.secrets["app-7"] = "s;e}cret";
  auto server = ::fake::TdsServer::WithToken(&entra.pki, "token-of-app-7", "inventory");
  ::fake::AddStatementTable(*server);
  auto target = testing::DbTarget(server->Port(), "inventory");
  auto& d = *target.Value->DbTargetDetails;
  d.ConnectionType = types::TargetAuthType("cloud_identity");
  d.CloudServiceProvider = "azure";
  d.MssqlAzureClientID = "app-7";
  d.MssqlAzureTenantID = "tenant-7";
  d.MssqlAzureClientSecret = "s;e}cret";
  d.SSLConnectionCertificate = urlx::Base64StdEncode(entra.pki.caCertPem);
  const std::string creds = testing::CredentialsJSON("", "");

  auto out = DispatchTargetQuery(bg, "mssql", &target, creds, ::fake::kAnswerSql);
  EXPECT_EQ(errOf(out), "");
  EXPECT_EQ(jsonOf(out.rows), R"([{"answer":"42","label":"second"}])");
  EXPECT_EQ(errOf(DispatchTargetQuery(bg, "mssql", &target, creds, ::fake::kMissingTableSql)),
            "failed to execute query: mssql: Invalid object name 'dbo.missing'. (208)");
  EXPECT_EQ(server->LastToken(), "token-of-app-7");

  d.MssqlAzureClientSecret = "stale;secret";
  const std::string refused = errOf(DispatchTargetQuery(bg, "mssql", &target, creds, ::fake::kAnswerSql));
  EXPECT_EQ(refused,
            "failed to connect to MSSQL: sqlserver: could not establish a connection: ClientSecretCredential "
            "authentication failed: 401 Unauthorized, error invalid_client");
  EXPECT_EQ(server->logins, 2);
}

// Against the real servers.
class RealTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DbServers::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(DbServers::Get().error);
  }
  static ExecutorOutcome pg(const std::string& sql, const http_ex::CancelContext& ctx = bg) {
    auto& s = DbServers::Get();
    return DispatchTargetQuery(ctx, "postgres", &s.postgres, s.postgresCreds, sql);
  }
  static ExecutorOutcome maria(const std::string& sql) {
    auto& s = DbServers::Get();
    return DispatchTargetQuery(bg, "mysql", &s.mariadb, s.mariadbCreds, sql);
  }
};

TEST_F(RealTargets, PostgresRowsKeepTheirKinds) {
  const struct {
    std::string sql, json;
  } cases[] = {
      {"select 1", R"([{"?column?":1}])"},
      {"SELECT id, item, amount FROM sales.orders ORDER BY id",
       R"([{"amount":"12.50","id":1,"item":"lamp"},{"amount":"180.00","id":2,"item":"desk"}])"},
      {"SELECT data FROM public.blobs", "[{\"data\":\"\\u0000\\ufffdhi\\n\"}]"},
      {"SELECT true AS yes, NULL::text AS nothing, 2.5::float8 AS f, 'NaN'::float8 AS nan",
       R"([{"f":2.5,"nan":"NaN","nothing":null,"yes":true}])"},
      {"SELECT n FROM public.big WHERE n < 0", "[]"},
      {"CREATE TEMP TABLE scratch (a int)", "[]"},
  };
  for (const auto& c : cases) {
    auto out = pg(c.sql);
    EXPECT_EQ(errOf(out), "") << c.sql;
    if (c.json == "[]") EXPECT_TRUE(out.rows.empty()) << c.sql;
    else EXPECT_EQ(jsonOf(out.rows), c.json) << c.sql;
  }
}

TEST_F(RealTargets, PostgresLimitsAndFailures) {
  auto ok = pg("SELECT n FROM public.big WHERE n <= 10000");
  EXPECT_EQ(errOf(ok), "");
  EXPECT_EQ(ok.rows.size(), 10000u);
  EXPECT_EQ(errOf(pg("SELECT n FROM public.big")), "result set exceeded maximum of 10000 rows");
  EXPECT_EQ(errOf(pg("SELECT repeat('x', 10485760) AS big")), "result set exceeded maximum size of 10485760 bytes");
  EXPECT_TRUE(errOf(pg("SELEC 1")).starts_with("failed to execute query: ")) << errOf(pg("SELEC 1"));
  EXPECT_EQ(errOf(pg("SELECT pg_sleep(30)", bg.WithTimeout(Milliseconds(300)))),
            "failed to execute query: context deadline exceeded");

  auto& s = DbServers::Get();
  auto wrong = DispatchTargetQuery(bg, "postgres", &s.postgres, testing::CredentialsJSON("tester", "wrong"), "select 1");
  EXPECT_TRUE(errOf(wrong).starts_with("failed to connect to Postgres: ")) << errOf(wrong);
}

TEST_F(RealTargets, MariaDbRowsAreText) {
  const struct {
    std::string sql, json;
  } cases[] = {
      {"SELECT id, item FROM orders ORDER BY id", R"([{"id":"1","item":"lamp"},{"id":"2","item":"desk"}])"},
      {"SELECT data FROM blobs", R"([{"data":"hi\n"}])"},
      {"SELECT NULL AS nothing", R"([{"nothing":null}])"},
      {"SELECT id FROM orders WHERE id < 0", "[]"},
      {"DO 1", "[]"},
  };
  for (const auto& c : cases) {
    auto out = maria(c.sql);
    EXPECT_EQ(errOf(out), "") << c.sql;
    if (c.json == "[]") EXPECT_TRUE(out.rows.empty()) << c.sql;
    else EXPECT_EQ(jsonOf(out.rows), c.json) << c.sql;
  }
  EXPECT_EQ(maria("SELECT n FROM big WHERE n <= 10000").rows.size(), 10000u);
  EXPECT_EQ(errOf(maria("SELECT n FROM big")), "result set exceeded maximum of 10000 rows");
  EXPECT_EQ(errOf(maria("SELECT REPEAT('x', 10485760) AS big")), "result set exceeded maximum size of 10485760 bytes");
  EXPECT_TRUE(errOf(maria("SELEC 1")).starts_with("failed to execute query: ")) << errOf(maria("SELEC 1"));
  auto& s = DbServers::Get();
  auto wrong = DispatchTargetQuery(bg, "mysql", &s.mariadb, testing::CredentialsJSON("tester", "wrong"), "select 1");
  EXPECT_TRUE(errOf(wrong).starts_with("failed to connect to MySQL: ")) << errOf(wrong);
}

TEST_F(RealTargets, EveryColumnTypeGivesARow) {
  const struct {
    std::string type, sql;
  } cases[] = {
      {"postgres",
       "SELECT 1::int2 a, 2::int8 b, 1.5::numeric c, 2.5::float4 d, 'x'::char(3) e, 'y'::varchar f, now() g, "
       "now()::date h, now()::time i, interval '1 day' j, '{\"k\":1}'::json k, '{\"k\":1}'::jsonb l, "
       "gen_random_uuid() m, ARRAY[1,2] n, '10.0.0.1'::inet o, 12.5::money p, '<a/>'::xml q, point(1,2) r, "
       "'\\x00'::bytea s, B'101' t, 'infinity'::float8 u, NULL::int v, tsrange(now()::timestamp, NULL) w"},
      {"mysql",
       "SELECT CAST(1 AS SIGNED) a, 1.5 b, CAST(2.5 AS DOUBLE) c, NOW() d, CURDATE() e, CURTIME() f, YEAR(NOW()) g, "
       "b'101' h, x'00ff' i, JSON_OBJECT('k', 1) j, CAST('x' AS CHAR) k, NULL l, ST_AsText(POINT(1, 2)) m, "
       "CAST(x'c328' AS CHAR CHARACTER SET binary) n"},
  };
  auto& s = DbServers::Get();
  for (const auto& c : cases) {
    const bool pgType = c.type == "postgres";
    auto out = DispatchTargetQuery(bg, c.type, pgType ? &s.postgres : &s.mariadb,
                                   pgType ? s.postgresCreds : s.mariadbCreds, c.sql);
    EXPECT_EQ(errOf(out), "") << c.type;
    ASSERT_EQ(out.rows.size(), 1u) << c.type;
    EXPECT_TRUE(json::Marshal(out.rows)) << c.type << ": every value serialises";
  }
}

TEST_F(RealTargets, RedisRunsOneCommand) {
  auto& s = DbServers::Get();
  auto get = DispatchTargetQuery(bg, "redis", &s.redis, s.redisCreds, "GET greeting");
  EXPECT_EQ(errOf(get), "");
  EXPECT_EQ(jsonOf(get.rows), R"([{"result":"hello"}])");
  auto missing = DispatchTargetQuery(bg, "redis", &s.redis, s.redisCreds, R"(["GET","nothing"])");
  EXPECT_EQ(jsonOf(missing.rows), R"([{"result":null}])");
  auto list = DispatchTargetQuery(bg, "redis", &s.redis, s.redisCreds, "LRANGE basket 0 -1");
  EXPECT_EQ(errOf(list), "");
  EXPECT_NE(jsonOf(list.rows).find("pear"), std::string::npos) << jsonOf(list.rows);
  auto wrong = DispatchTargetQuery(bg, "redis", &s.redis, testing::CredentialsJSON("", "nope"), "GET greeting");
  EXPECT_TRUE(errOf(wrong).starts_with("failed to connect to Redis: ")) << errOf(wrong);
}

}  // namespace
}  // namespace morvelin::kvt
