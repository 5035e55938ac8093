#include "gateway/kvt/db_dispatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stop_token>
#include <thread>

#include "core/json.h"
#include "core/testing/eventually.h"
#include "core/testing/local_server.h"
#include "core/testing/loopback_listener.h"
#include "core/testing/loopback_relay.h"
#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/cloud/entra.h"
#include "fake/hana/hana_server.h"
#include "fake/snowflake/sample_results.h"
#include "fake/snowflake/snowflake_fake.h"
#include "fake/tds/tds_tables.h"
#include "gateway/kvt/errors.h"
#include "fake/tns/sample_statements.h"
#include "fake/tns/tns_server.h"
#include "gateway/kvt/testing/db_dispatch_servers.h"
#include "infra/log/standard_error_testing.h"
#include "remote/sqldb/mysql/mariadb_testing.h"
#include "remote/sqldb/mysql/silent_server_testing.h"
#include "fake/postgres/hostile_server.h"
#include "remote/sqldb/postgres/pgbouncer_testing.h"
#include "remote/sqldb/postgres/postgres_testing.h"
#include "targets/db_connections.h"
#include "targets/oracle_connector.h"
#include "targets/postgres_connector.h"
#include "targets/snowflake_connector.h"

namespace morvelin::kvt {
namespace {

using testing::DbServers;

const http_ex::CancelContext bg = http_ex::CancelContext::Background();
// The most a statement ended by its deadline may take here: far below what
// the server would hold it (30 s, or for ever), and the machine's load
// never reaches it. How soon it ends is the benchmarks' to tell.
constexpr std::chrono::seconds kFarBelowAHold{15};

std::string jsonOf(const std::vector<ResultRow>& rows) { return json::Marshal(rows).value_or("?"); }
std::string errOf(const ExecutorOutcome& o) { return o.err ? o.err->Message() : ""; }

// Most of what is waited for here is asked of a server: every 10 ms.
template <class F>
bool Eventually(F f, std::chrono::milliseconds limit = test_env::kPollBound) {
  return test_env::Eventually(f, limit, std::chrono::milliseconds(10));
}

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
  c.sql = [&seen](const http_ex::CancelContext&, std::string_view type,
                  const types::DbTargetDetails& d) -> Result<SqlConnection> {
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

// The limit counts the bytes of each row's JSON as it is written: escaped
// bytes as their escapes, in the column's name as in the value.
TEST(ExecuteSQLQuery, TheSizeLimitCountsEscapesAsWritten) {
  struct Case {
    std::string column, unit;
    size_t columnBytes, unitBytes;  // as JSON: the quoted name, one unit
  } cases[] = {
      {"k", "<", 3, 6},          {"k", "\n", 3, 2},        {"k", "\xc3\xa9", 3, 2}, {"k", "\x01", 3, 6},
      {"k", "\xe2\x80\xa8", 3, 6}, {"k", "\xff", 3, 6},      {"a\"b&", "x", 12, 1}, {"caf\xc3\xa9", "x", 7, 1},
  };
  for (const auto& c : cases) {
    // {"name":"..."}: the braces, the colon and the value's quotes.
    const size_t fixed = 2 + c.columnBytes + 1 + 2;
    const size_t units = (10485760 - fixed) / c.unitBytes;
    std::string value;
    for (size_t i = 0; i < units; ++i) value += c.unit;
    value += std::string(10485760 - fixed - units * c.unitBytes, 'x');
    auto exact = returning(SqlResult{{c.column}, {}, {{value}}});
    EXPECT_TRUE(executeSQLQuery(bg, exact, "q")) << c.column << " " << c.unit;
    auto over = returning(SqlResult{{c.column}, {}, {{value + "x"}}});
    auto failed = executeSQLQuery(bg, over, "q");
    ASSERT_FALSE(failed) << c.column << " " << c.unit;
    EXPECT_EQ(failed.error().Message(), "result set exceeded maximum size of 10485760 bytes");
  }
}

// The limit counts a row of every kind as its JSON is written: numbers as
// their digits, the floating values JSON has no number for by name,
// booleans, null, times and bytes as text.
TEST(ExecuteSQLQuery, TheSizeLimitCountsEveryKindAsWritten) {
  const std::string before =
      R"({"b":true,"c":false,"d":-12.50,"f":"NaN","g":"-Infinity","i":18446744073709551615,"n":null,"p":")";
  const std::string after = R"(","t":"2024-02-29T13:45:30.123456Z","x":"hi"})";
  const auto row = [](std::string pad) {
    return SqlResult{{"b", "c", "d", "f", "g", "i", "n", "p", "t", "x"},
                     {SqlValueKind::Bool, SqlValueKind::Bool, SqlValueKind::Decimal, SqlValueKind::Float,
                      SqlValueKind::Float, SqlValueKind::Integer, SqlValueKind::Text, SqlValueKind::Text,
                      SqlValueKind::Time, SqlValueKind::Bytes},
                     {{"t", "f", "-12.50", "NaN", "-inf", "18446744073709551615", std::nullopt,
                       std::move(pad), "2024-02-29T13:45:30.123456Z", "\\x6869"}}};
  };
  const std::string pad(10485760 - before.size() - after.size(), 'x');
  auto exact = returning(row(pad));
  auto rows = executeSQLQuery(bg, exact, "q");
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_EQ(jsonOf(*rows), "[" + before + pad + after + "]");
  auto over = returning(row(pad + "x"));
  auto failed = executeSQLQuery(bg, over, "q");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "result set exceeded maximum size of 10485760 bytes");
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

// Values are made many at a time: each row still has its own, and a value
// kept after the result is gone stays whole.
TEST(ExecuteSQLQuery, EveryRowHasItsOwnValuesAndAKeptValueOutlivesTheResult) {
  SqlResult r{{"n", "text", "ok"}, {SqlValueKind::Integer, SqlValueKind::Text, SqlValueKind::Bool}, {}};
  constexpr size_t kRows = 1000;  // several blocks of every kind
  for (size_t i = 0; i < kRows; ++i)
    r.values.push_back({std::to_string(i), "row " + std::to_string(i) + std::string(20, 'x'), i % 3 ? "f" : "t"});
  auto conn = returning(std::move(r));
  Any keptText, keptNumber;
  {
    auto rows = executeSQLQuery(bg, conn, "q");
    ASSERT_TRUE(rows) << rows.error().Message();
    ASSERT_EQ(rows->size(), kRows);
    for (size_t i = 0; i < kRows; ++i) {
      const std::string want = R"({"n":)" + std::to_string(i) + R"(,"ok":)" + (i % 3 ? "false" : "true") +
                               R"(,"text":"row )" + std::to_string(i) + std::string(20, 'x') + R"("})";
      ASSERT_EQ(json::Marshal((*rows)[i]).value_or("?"), want) << i;
    }
    // A value changed in place changes no other row's.
    *(*rows)[300]["text"].As<std::string>() = "changed";
    EXPECT_EQ(*(*rows)[301]["text"].As<std::string>(), "row 301" + std::string(20, 'x'));
    EXPECT_EQ(*(*rows)[299]["text"].As<std::string>(), "row 299" + std::string(20, 'x'));
    keptText = (*rows)[999]["text"];
    keptNumber = (*rows)[0]["n"];
  }
  ASSERT_NE(keptText.As<std::string>(), nullptr);
  EXPECT_EQ(*keptText.As<std::string>(), "row 999" + std::string(20, 'x'));
  EXPECT_EQ(json::Marshal(keptNumber).value_or("?"), "0");
}

TEST(DispatchTargetQuery, TheConnectionIsReleasedWhenTheQueryFails) {
  bool released = false;
  DbConnectors c;
  c.sql = [&released](const http_ex::CancelContext&, std::string_view,
                      const types::DbTargetDetails&) -> Result<SqlConnection> {
    return returning(rowsOfOneColumn(10001), &released);
  };
  ScopedConnectors stub(std::move(c));
  auto target = dbTarget();
  auto out = DispatchTargetQuery(bg, "oracle", &target, "{}", "q");
  EXPECT_EQ(errOf(out), "result set exceeded maximum of 10000 rows");
  EXPECT_TRUE(out.rows.empty()) << "no partial result";
  EXPECT_TRUE(released);
}

// A statement its server holds until the client ends it, run on `pool`
// under a 300 ms deadline: the driver's error is the context's, and the
// pool keeps no connection. How soon is left to the benchmarks: the wait
// is only bounded far below what its server would hold it (for ever).
void expectEndedByItsDeadline(sqldb::SqlDB& pool, const std::string& sql) {
  const auto started = std::chrono::steady_clock::now();
  auto rows = pool.QueryRowsContext(bg.WithTimeout(Milliseconds(300)), sql);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kFarBelowAHold) << sql;
  ASSERT_FALSE(rows) << sql;
  EXPECT_EQ(rows.error().Message(), "context deadline exceeded");
  EXPECT_EQ(pool.OpenConnections(), 0) << "the connection is not returned to the pool";
}

// The same through the dispatch: the error comes as the statement's.
void expectDispatchEndedByItsDeadline(std::string_view type, const types::GetTargetDetailsOutput& target,
                                      const std::string& creds, const std::string& sql) {
  const auto started = std::chrono::steady_clock::now();
  auto out = DispatchTargetQuery(bg.WithTimeout(Milliseconds(300)), type, &target, creds, sql);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kFarBelowAHold) << type;
  EXPECT_EQ(errOf(out), "failed to execute query: context deadline exceeded") << type;
  EXPECT_TRUE(out.rows.empty());
}

// Exactly 10,000 rows of one number column N come back whole ("SELECT N
// FROM T10000"); 10,001 fail the whole query ("SELECT N FROM T10001").
void expectTheRowLimit(std::string_view type, const types::GetTargetDetailsOutput& target, const std::string& creds) {
  auto ok = DispatchTargetQuery(bg, type, &target, creds, "SELECT N FROM T10000");
  ASSERT_EQ(errOf(ok), "") << type;
  ASSERT_EQ(ok.rows.size(), 10000u) << type;
  EXPECT_EQ(json::Marshal(ok.rows.back()).value_or(""), R"({"N":10000})") << type;
  auto over = DispatchTargetQuery(bg, type, &target, creds, "SELECT N FROM T10001");
  EXPECT_EQ(errOf(over), "result set exceeded maximum of 10000 rows") << type;
  EXPECT_TRUE(over.rows.empty()) << type;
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
    for (int i = 0; i < 2000 && server.open > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

TEST_F(OracleDispatch, QueriesReturnRowsWithTheirKinds) {
  auto out = DispatchTargetQuery(bg, "oracle", &target, kCreds, ::fake::ora::kTypesQuery);
  ASSERT_EQ(errOf(out), "");
  // Numbers as JSON numbers of their exact digits, times in RFC 3339 with
  // the fraction the column holds (UTC without a zone of their own),
  // national text as UTF-8, RAW as its bytes.
  EXPECT_EQ(jsonOf(out.rows),
            "[{\"BD\":-2.25,\"BF\":1.5,\"C\":\"ab   \",\"D\":\"2024-02-29T13:45:30Z\",\"N\":-12.5,"
            "\"NV\":\"Gr\u00fc\u00dfe \u20ac\",\"R\":\"\\u0000\\ufffd\\u0010\",\"TS\":\"2024-02-29T13:45:30.123456789Z\","
            "\"TSZ\":\"2024-02-29T13:45:30.500000000+02:00\",\"V\":\"alpha\"},"
            "{\"BD\":null,\"BF\":null,\"C\":null,\"D\":null,\"N\":null,\"NV\":null,\"R\":null,\"TS\":null,"
            "\"TSZ\":null,\"V\":null}]");
  EXPECT_EQ(server.LastUser(), "APP_READER");
  ExpectClosed();
}

TEST_F(OracleDispatch, RowLimitIsTenThousand) {
  AddRows("SELECT N FROM T10000", 10000);
  AddRows("SELECT N FROM T10001", 10001);
  expectTheRowLimit("oracle", target, kCreds);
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
            "{\"BL\":\"\\u0000\\u0001\\ufffd\\ufffd blob\",\"CL\":\"a small CLOB: Gr\u00fc\u00dfe \u20ac\",\"ID\":1}");
  EXPECT_EQ(json::Marshal(out.rows[1]).value_or(""), R"({"BL":null,"CL":null,"ID":2})");
  EXPECT_EQ(json::Marshal(out.rows[2]).value_or(""), R"({"BL":"","CL":"","ID":3})");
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

// A statement still running when the caller's deadline passes gets a
// break; the session is not used again.
TEST_F(OracleDispatch, AnEndedContextBreaksTheStatement) {
  AddRows("SELECT N FROM SLOW", 1);
  server.statements["SELECT N FROM SLOW"].holdUntilBreak = true;
  expectDispatchEndedByItsDeadline("oracle", target, kCreds, "SELECT N FROM SLOW");
  types::DbTargetDetails d = *target.Value->DbTargetDetails;
  d.DbUserName = "APP_READER";
  d.DbPwd = "s3cret: pw";
  auto pool = targets::OracleDBConnection(d, {});
  ASSERT_TRUE(pool) << pool.error().Message();
  const int before = server.breaks;  // the deadline above covers the login too
  expectEndedByItsDeadline(**pool, "SELECT N FROM SLOW");
  EXPECT_TRUE(Eventually([&] { return server.breaks == before + 1; }));
  (*pool)->Close();
  // Both sessions closed, without a log-off on a session out of step.
  EXPECT_TRUE(Eventually([&] { return server.open == 0; }));
  EXPECT_EQ(server.logoffs, server.logins - server.breaks);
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
    for (int i = 0; i < 2000 && server.open > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.open, 0);
    EXPECT_EQ(server.disconnects, server.authenticated);
    EXPECT_EQ(server.openResultSets, 0);
  }
};

TEST_F(HanaDispatch, QueriesReturnRowsAsTables) {
  auto out = DispatchTargetQuery(bg, "hanadb", &target, kCreds, sqldb::testing::kHanaTypesQuery);
  ASSERT_EQ(errOf(out), "");
  ASSERT_EQ(out.rows.size(), 3u);
  // Integers and decimals as JSON numbers with every digit (a BIGINT past
  // 2^53, a DECIMAL(38,10)), floats as numbers but NaN, booleans, times as
  // RFC 3339 with the fraction their type holds, text as UTF-8, bytes as
  // text.
  EXPECT_EQ(json::Marshal(out.rows[0]).value_or(""),
            "{\"BI\":9007199254740993,\"BL\":\"\\u0000\\u0001blob\",\"BO\":true,"
            "\"D\":-123456789012345678901234.1234567890,\"DA\":\"2024-02-29T00:00:00Z\",\"DB\":-0.1,\"I\":-7,"
            "\"NC\":\"a clob \u00e9\",\"NV\":\"Gr\u00fc\u00dfe \u20ac \U0001F600\",\"OD\":\"2024-02-29T00:00:00Z\","
            "\"OT\":\"0001-01-01T13:45:30Z\",\"OTS\":\"2024-02-29T13:45:30.123Z\",\"R\":-2.25,\"SD\":\"2024-02-29T13:45:30Z\","
            "\"TI\":\"0001-01-01T13:45:30Z\",\"TS\":\"2024-02-29T13:45:30.1234567Z\",\"V\":\"alpha\",\"VB\":\"\\u0000\\ufffd\\u0010\"}");
  EXPECT_EQ(json::Marshal(out.rows[1]).value_or(""),
            "{\"BI\":-9223372036854775808,\"BL\":\"\",\"BO\":false,\"D\":0.0000000001,\"DA\":\"0001-01-01T00:00:00Z\","
            "\"DB\":\"NaN\",\"I\":2147483647,\"NC\":\"\",\"NV\":\"\",\"OD\":\"1999-12-31T00:00:00Z\",\"OT\":\"0001-01-01T23:59:59Z\","
            "\"OTS\":\"1999-12-31T23:59:59.999Z\",\"R\":0.1,\"SD\":\"9999-12-31T23:59:59Z\",\"TI\":\"0001-01-01T00:00:00Z\","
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
  EXPECT_EQ(json::Marshal(ok.rows.back()).value_or(""), R"({"N":10000,"T":"row 10000"})");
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
  EXPECT_EQ(json::Marshal(out.rows[1]).value_or(""), R"({"BL":null,"CL":null,"ID":2})");
  EXPECT_EQ(json::Marshal(out.rows[2]).value_or(""), R"({"BL":"","CL":"","ID":3})");
  ASSERT_NE(out.rows[3].at("CL").As<std::string>(), nullptr);
  EXPECT_EQ(*out.rows[3].at("CL").As<std::string>(), sqldb::testing::HanaLongText());
  ASSERT_NE(out.rows[3].at("BL").As<std::string>(), nullptr);
  EXPECT_EQ(*out.rows[3].at("BL").As<std::string>(), sqldb::testing::HanaLongBytes());
  EXPECT_GT(server.lobReads, 0);
  ExpectClosed();
}

// A LOB is read only one piece (256 Ki units) past the byte limit, which
// then refuses the result: an 11 MiB BLOB, an NCLOB of 4 Mi characters
// past U+FFFF (16 MiB of UTF-8, 24 MiB as it travels), and a BLOB whose
// server claims 2^62 bytes and never sends the last piece.
TEST_F(HanaDispatch, ALobPastTheByteLimitIsReadOnlyToTheLimit) {
  sqldb::testing::HanaTestStatement blob;
  blob.columns = {{"BL", sqldb::testing::hana_codes::kBlob, 0, 0}};
  blob.rows = {{std::string(11 * 1024 * 1024, 'b')}};
  server.statements["SELECT BL FROM HUGE"] = blob;
  sqldb::testing::HanaTestStatement clob;
  clob.columns = {{"CL", sqldb::testing::hana_codes::kNClob, 0, 0}};
  std::string faces;
  for (int i = 0; i < 4 * 1024 * 1024; ++i) faces += "\U0001F600";
  clob.rows = {{faces}};
  server.statements["SELECT CL FROM HUGE"] = clob;
  blob.rows = {{std::string(1000, 'b')}};
  blob.endlessLobs = true;
  server.statements["SELECT BL FROM ENDLESS"] = blob;
  const struct {
    const char* sql;
    int reads;  // at most
  } cases[] = {
      {"SELECT BL FROM HUGE", 41},     // 10 MiB and a piece of bytes
      {"SELECT CL FROM HUGE", 21},     // 10 MiB and a piece of UTF-8, 2 units a character
      {"SELECT BL FROM ENDLESS", 41},
  };
  for (const auto& c : cases) {
    const int before = server.lobReads;
    auto out = DispatchTargetQuery(bg, "hanadb", &target, kCreds, c.sql);
    EXPECT_EQ(errOf(out), "result set exceeded maximum size of 10485760 bytes") << c.sql;
    EXPECT_TRUE(out.rows.empty());
    EXPECT_LE(server.lobReads - before, c.reads) << c.sql;
  }
  ExpectClosed();
}

// HANA's times run to 24:00:00 inclusive.
TEST_F(HanaDispatch, TimesOfTheEndOfTheDayAreValues) {
  sqldb::testing::HanaTestStatement st;
  st.columns = {{"TI", sqldb::testing::hana_codes::kSecondTime, 0, 8}, {"OT", sqldb::testing::hana_codes::kTime, 0, 8}};
  st.rows = {{"24:00:00", "24:00:00"}};
  server.statements["SELECT TI, OT FROM MIDNIGHT"] = st;
  auto out = DispatchTargetQuery(bg, "hanadb", &target, kCreds, "SELECT TI, OT FROM MIDNIGHT");
  ASSERT_EQ(errOf(out), "");
  EXPECT_EQ(jsonOf(out.rows), R"([{"OT":"0001-01-01T24:00:00Z","TI":"0001-01-01T24:00:00Z"}])");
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
  bad.columns = {{"T", sqldb::testing::hana_codes::kNVarChar, 0, 20}};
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

// A statement still running when the caller's deadline passes ends with
// its connection (the protocol has no message that ends one statement of
// a session); the pool keeps no connection and the next query opens one.
TEST_F(HanaDispatch, AnEndedContextDropsTheConnection) {
  server.statements["SELECT N FROM SLOW"] = {.columns = {{"N", sqldb::testing::hana_codes::kInt, 0, 10}}, .hang = true};
  expectDispatchEndedByItsDeadline("hanadb", target, kCreds, "SELECT N FROM SLOW");
  types::DbTargetDetails d = *target.Value->DbTargetDetails;
  d.DbUserName = sqldb::testing::kHanaUser;
  d.DbPwd = sqldb::testing::kHanaPassword;
  auto db = targets::HanaDbConnectionFromTarget(d);
  ASSERT_TRUE(db) << db.error().Message();
  auto pool = (*db)->GetSqlDBHandle();
  expectEndedByItsDeadline(*pool, "SELECT N FROM SLOW");
  auto again = pool->QueryContext(bg, sqldb::testing::kHanaPing);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->values, (std::vector<std::vector<std::optional<std::string>>>{{"1"}}));
  (*db)->Close();
  // Every session ended: the two dropped ones without a disconnect.
  EXPECT_TRUE(Eventually([&] { return server.open == 0; }));
  EXPECT_EQ(server.disconnects, server.authenticated - 2);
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
  // aws stops after its 5 seconds, long before a minute's deadline and
  // short of azure's 10; azure runs on into a 7-second deadline.
  const auto aws = elapsed(bg.WithTimeout(Seconds(60)), "aws");
  EXPECT_GE(aws, std::chrono::seconds(5));
  EXPECT_LT(aws, std::chrono::milliseconds(9500));
  EXPECT_GE(elapsed(bg.WithTimeout(Seconds(7)), "azure"), std::chrono::milliseconds(6900));
  std::stop_source stop;
  std::jthread canceller([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  EXPECT_LT(elapsed(bg.WithStop(stop.get_token()), "azure"), std::chrono::seconds(5));
}

// A SQL Server target of an Azure service principal: the token from the
// identity platform, our client's login with it, the rows with their kinds.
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
  EXPECT_EQ(jsonOf(out.rows), R"([{"answer":42,"label":"second"}])");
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

// Snowflake queries run on our own connector against the service's fake.
class SnowflakeDispatch : public ::testing::Test {
 protected:
  static constexpr const char* kCreds = R"({"user":"analyst","password":"pw;\"1","id":"x"})";
  fake::snowflake::SnowflakeFake service{{.password = "pw;\"1"}};
  types::GetTargetDetailsOutput target = testing::DbTarget("", "sales");

  void SetUp() override {
    fake::snowflake::AddSampleStatements(service);
    target.Value->DbTargetDetails->SnowflakeAccountName = "acme";
    targets::SetSnowflakeBaseURLForTests(service.BaseUrl());
  }
  void TearDown() override { targets::SetSnowflakeBaseURLForTests(""); }
  // `n` rows of one number column, 500 in the first reply, the rest in
  // chunks of 1000.
  void AddRows(const std::string& sql, int n) {
    fake::snowflake::Statement st{.columns = {fake::snowflake::Fixed("N")}, .inlineRows = 500, .chunkRows = 1000};
    for (int i = 1; i <= n; ++i) st.rows.push_back({std::to_string(i)});
    service.Add(sql, std::move(st));
  }
};

TEST_F(SnowflakeDispatch, QueriesReturnEveryRowWithItsKind) {
  auto out = DispatchTargetQuery(bg, "snowflake", &target, kCreds, fake::snowflake::kKindsQuery);
  ASSERT_EQ(errOf(out), "");
  ASSERT_EQ(out.rows.size(), 4u);
  // Numbers with every digit, booleans, times in RFC 3339 with the
  // column's fraction digits, binary as text, a variant as its JSON text.
  EXPECT_EQ(json::Marshal(out.rows[0]).value_or(""),
            "{\"AMOUNT\":12345678901234567890.0123456789,\"B\":true,\"BIG\":-9007199254740993,"
            "\"BIN\":\"\\u0000\\ufffd\\u0010\",\"D\":\"2024-02-29T00:00:00Z\",\"ID\":1,"
            "\"LTZ\":\"2024-02-29T13:45:30.500000Z\",\"NTZ\":\"2024-02-29T13:45:30.123456789Z\","
            "\"NTZ3\":\"2024-02-29T13:45:30.123Z\",\"R\":1.5,\"T\":\"Gr\u00fc\u00dfe \u20ac\","
            "\"TM\":\"0001-01-01T13:45:30.123456789Z\",\"TZ\":\"2024-02-29T15:45:30.500000000+02:00\","
            "\"V\":\"{\\\"a\\\":1}\"}");
  EXPECT_EQ(json::Marshal(out.rows[1]).value_or(""),
            "{\"AMOUNT\":-0.5000000000,\"B\":false,\"BIG\":0,\"BIN\":\"\",\"D\":\"1969-12-31T00:00:00Z\",\"ID\":2,"
            "\"LTZ\":\"1970-01-01T00:00:00.000000Z\",\"NTZ\":\"1969-12-31T23:59:58.500000000Z\","
            "\"NTZ3\":\"1970-01-01T00:00:00.000Z\",\"R\":\"NaN\",\"T\":\"\",\"TM\":\"0001-01-01T00:00:00.000000000Z\","
            "\"TZ\":\"1969-12-31T19:00:00.000000000-05:00\",\"V\":\"[1,2]\"}");
  EXPECT_EQ(json::Marshal(out.rows[3]).value_or(""),
            "{\"AMOUNT\":null,\"B\":null,\"BIG\":null,\"BIN\":null,\"D\":null,\"ID\":4,\"LTZ\":null,"
            "\"NTZ\":null,\"NTZ3\":null,\"R\":\"-Infinity\",\"T\":null,\"TM\":null,\"TZ\":null,\"V\":null}");

  auto chunked = DispatchTargetQuery(bg, "snowflake", &target, kCreds, fake::snowflake::kChunkedQuery);
  ASSERT_EQ(errOf(chunked), "");
  ASSERT_EQ(chunked.rows.size(), static_cast<size_t>(fake::snowflake::kChunkedRows));
  EXPECT_EQ(json::Marshal(chunked.rows.back()).value_or(""), R"({"LABEL":"row 2500","N":2500})");
  auto slow = DispatchTargetQuery(bg, "snowflake", &target, kCreds, fake::snowflake::kSlowQuery);
  EXPECT_EQ(errOf(slow), "");
  EXPECT_EQ(jsonOf(slow.rows), R"([{"C":42}])");
  auto none = DispatchTargetQuery(bg, "snowflake", &target, kCreds, fake::snowflake::kEmptyQuery);
  EXPECT_EQ(errOf(none), "");
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(service.Logins(), 4);
  EXPECT_EQ(service.SessionsClosed(), 4) << "each query's connection is closed";
}

TEST_F(SnowflakeDispatch, LimitsAndFailuresCarryTheirMessages) {
  AddRows("SELECT N FROM T10000", 10000);
  AddRows("SELECT N FROM T10001", 10001);
  expectTheRowLimit("snowflake", target, kCreds);

  auto broken = fake::snowflake::ChunkedStatement();
  broken.failChunk = 3;
  service.Add("SELECT BROKEN", broken);
  const struct {
    std::string sql, err;
  } cases[] = {
      {fake::snowflake::kMissingTable,
       "failed to execute query: snowflake: SQL compilation error:\nObject does not exist or not authorized. (002003)"},
      {"SELECT BROKEN",
       "row iteration error: snowflake: fetching chunk 4 of the result failed: 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    auto out = DispatchTargetQuery(bg, "snowflake", &target, kCreds, c.sql);
    EXPECT_EQ(errOf(out), c.err) << c.sql;
    EXPECT_TRUE(out.rows.empty()) << c.sql;
  }
  auto wrong = DispatchTargetQuery(bg, "snowflake", &target, R"({"user":"analyst","password":"nope"})", "SELECT 1");
  EXPECT_EQ(errOf(wrong),
            "failed to connect to Snowflake: snowflake: could not establish a connection: snowflake: Incorrect "
            "username or password was specified. (390100)");
}

// A statement still running when the caller's deadline passes is aborted
// at the service, and its connection is closed.
TEST_F(SnowflakeDispatch, AnEndedContextAbortsTheStatement) {
  expectDispatchEndedByItsDeadline("snowflake", target, kCreds, fake::snowflake::kEndlessQuery);
  ASSERT_EQ(service.Aborts().size(), 1u);
  EXPECT_EQ(service.Aborts()[0].sqlText, fake::snowflake::kEndlessQuery);
  EXPECT_EQ(service.SessionsClosed(), service.Logins());
}

// The two SQL Server roads against the test server: the plain login (the
// TDS library's) and a service principal's access token (our client's).
class MssqlDispatch : public ::testing::Test {
 protected:
  static constexpr const char* kSleep = "WAITFOR DELAY '01:00:00'";
  static constexpr const char* kTwoSets = "SELECT a, b FROM one; SELECT c, d FROM other";
  static constexpr const char* kSetThenFailure = "SELECT a, b FROM one; SELECT 1 / 0";
  fake::FakeEntra entra;
  ::fake::TdsServer plain{"sa", "pw;1", "inventory"};
  std::unique_ptr<::fake::TdsServer> token;
  types::GetTargetDetailsOutput plainTarget, tokenTarget;

  void SetUp() override {
    entra.secrets["app-7"] = "s;e}cret";
    token = ::fake::TdsServer::WithToken(&entra.pki, "token-of-app-7", "inventory");
    // Two result sets of two columns each.
    const std::vector<::fake::TdsColumn> first = {{"a", std::string("\x38", 1), ""},
                                                  {"b", std::string("\xe7\x0c\x00\x09\x04\xd0\x00\x34", 8), ""}};
    const std::vector<::fake::TdsColumn> second = {{"c", std::string("\x38", 1), ""},
                                                   {"d", std::string("\xe7\x0c\x00\x09\x04\xd0\x00\x34", 8), ""}};
    auto set = [](const std::vector<::fake::TdsColumn>& cols, uint32_t n, const std::string& text, unsigned status) {
      std::string o = ::fake::ColumnMetadata(cols);
      o += char(0xd1);
      ::fake::TdsServer::le32(o, n);
      const std::string u = ::fake::TdsServer::utf16(text);
      ::fake::TdsServer::le16(o, unsigned(u.size()));
      return o + u + ::fake::TdsServer::Done(status, 0xc1, 1);
    };
    for (auto* s : {&plain, token.get()}) {
      ::fake::AddStatementTable(*s);
      s->replies[kTwoSets] = set(first, 1, "x", 0x11) + set(second, 2, "y", 0x10);
      s->replies[kSetThenFailure] =
          set(first, 1, "x", 0x11) + ::fake::TdsServer::Error(8134, 16, "Divide by zero error encountered.");
      s->holdUntilAttention.insert(kSleep);
    }
    plainTarget = testing::DbTarget(plain.Port(), "inventory");
    tokenTarget = testing::DbTarget(token->Port(), "inventory");
    auto& d = *tokenTarget.Value->DbTargetDetails;
    d.ConnectionType = types::TargetAuthType("cloud_identity");
    d.CloudServiceProvider = "azure";
    d.MssqlAzureClientID = "app-7";
    d.MssqlAzureTenantID = "tenant-7";
    d.MssqlAzureClientSecret = "s;e}cret";
    d.SSLConnectionCertificate = urlx::Base64StdEncode(entra.pki.caCertPem);
  }
  struct Road {
    const char* name;
    const types::GetTargetDetailsOutput* target;
    std::string creds;
    ::fake::TdsServer* server;
  };
  std::vector<Road> roads() {
    return {{"plain login", &plainTarget, testing::CredentialsJSON("sa", "pw;1"), &plain},
            {"access token", &tokenTarget, testing::CredentialsJSON("", ""), token.get()}};
  }
};

TEST_F(MssqlDispatch, EveryTypeKeepsItsKindOnBothRoads) {
  // Integers, decimals and money as numbers of their exact digits, the
  // bit as a boolean, times in RFC 3339, binary as its bytes.
  const std::string values =
      "{\"c_bigint\":9223372036854775807,\"c_bit\":true,\"c_char\":\"\u041c\u0438\u0440 \","
      "\"c_date\":\"2024-02-29T00:00:00Z\",\"c_datetime\":\"2024-02-29T13:45:30.5Z\","
      "\"c_datetime2\":\"2024-02-29T13:45:30.123Z\",\"c_datetimeoffset\":\"2024-02-29T13:45:30.5+02:00\","
      "\"c_decimal\":-12.3400,\"c_float\":0.1,\"c_guid\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\","
      "\"c_int\":-2147483648,\"c_money\":12.5000,\"c_null\":null,\"c_numeric\":314.15,"
      "\"c_nvarchar\":\"Z\u00fcrich \U0001F600\",\"c_nvarchar_max\":\"long text\",\"c_real\":1.5,"
      "\"c_smalldatetime\":\"2024-02-29T13:45:00Z\",\"c_smallint\":-12345,\"c_smallmoney\":-3.2500,"
      "\"c_time\":\"0001-01-01T13:45:30.123Z\",\"c_tinyint\":255,"
      "\"c_varbinary\":\"\u07ad\\ufffd\\ufffd\\u0000\",\"c_varchar\":\"caf\u00e9\"}";
  ResultRow nulls;
  for (const auto& c : ::fake::EveryTypeColumns()) nulls[c.name] = Any();
  for (const auto& road : roads()) {
    auto out = DispatchTargetQuery(bg, "mssql", road.target, road.creds, ::fake::kEveryTypeSql);
    ASSERT_EQ(errOf(out), "") << road.name;
    ASSERT_EQ(out.rows.size(), 2u) << road.name;
    EXPECT_EQ(json::Marshal(out.rows[0]).value_or(""), values) << road.name;
    EXPECT_EQ(json::Marshal(out.rows[1]).value_or(""), json::Marshal(nulls).value_or("?")) << road.name;
  }
}

// A batch of two result sets of the same width gives the first set's rows
// under its own columns, on both roads.
TEST_F(MssqlDispatch, ABatchGivesItsFirstResultSet) {
  for (const auto& road : roads()) {
    auto out = DispatchTargetQuery(bg, "mssql", road.target, road.creds, kTwoSets);
    EXPECT_EQ(errOf(out), "") << road.name;
    EXPECT_EQ(jsonOf(out.rows), R"([{"a":1,"b":"x"}])") << road.name;
  }
}

// A statement of the batch that fails after its first set fails the whole
// query with the server's error, the set's rows never returned.
TEST_F(MssqlDispatch, AFailureAfterTheFirstSetFailsTheBatch) {
  for (const auto& road : roads()) {
    auto out = DispatchTargetQuery(bg, "mssql", road.target, road.creds, kSetThenFailure);
    EXPECT_EQ(errOf(out), "row iteration error: mssql: Divide by zero error encountered. (8134)")
        << road.name;
    EXPECT_EQ(jsonOf(out.rows), "null") << road.name;
  }
}

// A statement still running when the caller's deadline passes gets an
// attention; the session is not used again.
TEST_F(MssqlDispatch, AnEndedContextSendsAnAttention) {
  for (const auto& road : roads()) {
    expectDispatchEndedByItsDeadline("mssql", *road.target, road.creds, kSleep);
    // (The deadline covers the login too: on a loaded machine it may pass
    // before the statement is sent, so the attentions are counted below.)
    types::DbTargetDetails d = *road.target->Value->DbTargetDetails;
    d.DbUserName = road.server == &plain ? "sa" : "";
    d.DbPwd = road.server == &plain ? "pw;1" : "";
    auto pool = targets::MSSQLDbConnectionFromTarget(d);
    ASSERT_TRUE(pool) << pool.error().Message();
    const int before = road.server->attentions;
    expectEndedByItsDeadline(**pool, kSleep);
    EXPECT_TRUE(Eventually([&] { return road.server->attentions == before + 1; })) << road.name;
    (*pool)->Close();
  }
}

// Results far past the limits stop the read: the server has sent about
// the limit (and what the sockets' buffers held) when the query fails.
TEST_F(MssqlDispatch, LimitsStopTheRead) {
  const std::string varchar = std::string("\xa7\x40\x1f", 3) + ::fake::kLatin1GeneralCiAs;   // varchar(8000)
  const std::string nvarchar = std::string("\xe7\x40\x1f", 3) + ::fake::kLatin1GeneralCiAs;  // nvarchar(4000)
  auto textRows = [](const std::string& type, std::string value, uint64_t rows) {
    ::fake::TdsServer::Stream st;
    st.head = ::fake::ColumnMetadata({{"T", type, ""}});
    std::string row(1, char(0xd1));
    ::fake::TdsServer::le16(row, unsigned(value.size()));
    row += value;
    st.row = [row](uint64_t) { return row; };
    st.rows = rows;
    return st;
  };
  const struct {
    std::string sql;
    ::fake::TdsServer::Stream stream;
    std::string err;
    uint64_t atMost;  // rows the server may have sent
  } cases[] = {
      {"SELECT T FROM MANY", textRows(varchar, std::string(500, 'x'), 200000), "result set exceeded maximum of 10000 rows",
       100000},
      {"SELECT T FROM WIDE", textRows(nvarchar, ::fake::TdsServer::utf16(std::string(4000, 'y')), 20000),
       "result set exceeded maximum size of 10485760 bytes", 10000},
  };
  for (const auto& road : roads()) {
    for (const auto& c : cases) road.server->streams[c.sql] = c.stream;
    for (const auto& c : cases) {
      const uint64_t before = road.server->rowsSent;
      auto out = DispatchTargetQuery(bg, "mssql", road.target, road.creds, c.sql);
      EXPECT_EQ(errOf(out), c.err) << road.name;
      EXPECT_TRUE(out.rows.empty());
      EXPECT_LT(road.server->rowsSent - before, c.atMost) << road.name << ": " << c.sql;
    }
  }
}

// One nvarchar(max) of 30 MiB, three times the byte limit, fails with the
// limit's message on both roads; the access-token road reads it only a
// packet past the limit, so the server has sent about the limit (and what
// the sockets' buffers held) when the query fails.
TEST_F(MssqlDispatch, OneLongValuePastTheByteLimitFails) {
  const char* sql = "SELECT V FROM ONE_LONG_VALUE";
  constexpr uint64_t kValue = uint64_t{30} << 20;
  // U+4E2D: two bytes of UTF-16, three of UTF-8.
  for (const auto& road : roads()) road.server->streams[sql] = ::fake::OneLongNvarchar(kValue, "\x2d\x4e");
  for (const auto& road : roads()) {
    const uint64_t before = road.server->bytesSent;
    auto out = DispatchTargetQuery(bg, "mssql", road.target, road.creds, sql);
    EXPECT_EQ(errOf(out), "result set exceeded maximum size of 10485760 bytes") << road.name;
    EXPECT_TRUE(out.rows.empty()) << road.name;
    if (road.server == token.get()) {
      EXPECT_LT(road.server->bytesSent - before, kValue / 2) << road.name;
    }
  }
}

// Text the server holds as UTF-16 comes as it is stored, on both roads:
// decomposed letters and their marks (the tone marks of Vietnamese
// among them) stay as they are, never joined.
TEST_F(MssqlDispatch, DecomposedWideTextReadsUnchanged) {
  const auto& texts = ::fake::DecomposedTexts();
  for (const auto& road : roads()) {
    auto out = DispatchTargetQuery(bg, "mssql", road.target, road.creds, ::fake::kDecomposedSql);
    ASSERT_EQ(errOf(out), "") << road.name;
    ASSERT_EQ(out.rows.size(), texts.size()) << road.name;
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(json::Marshal(out.rows[i]).value_or(""),
                json::Marshal(ResultRow{{"m", Any::Of(texts[i])}, {"n", Any::Of(texts[i])}}).value_or("?"))
          << road.name << ": " << texts[i];
    }
  }
}

// A batch that answers and then stalls is ended by the caller's deadline
// or cancellation in the library's waits too (for the next row, for the
// next result), with the context's message, well before the library's own
// time-out of 10 seconds; the server gets an attention.
TEST_F(MssqlDispatch, TheContextReachesTheLibrarysWaits) {
  const std::string rows = ::fake::ColumnMetadata({{"n", std::string("\x38", 1), ""}}) + char(0xd1) +
                           ::fake::TdsServer::le(1, 4) + char(0xd1) + ::fake::TdsServer::le(2, 4);
  // The rows, then a wait for the next; the rows and their end, then a
  // wait for the next result.
  plain.holdAfter["SELECT n FROM dbo.slow_rows"] = rows;
  plain.holdAfter["SELECT 1; WAITFOR DELAY '00:10:00'"] = rows + ::fake::TdsServer::Done(0x11, 0xc1, 2);
  int attentions = 0;
  for (const char* sql : {"SELECT n FROM dbo.slow_rows", "SELECT 1; WAITFOR DELAY '00:10:00'"}) {
    for (const bool cancel : {false, true}) {
      std::stop_source stop;
      std::thread canceller;
      auto ctx = bg.WithTimeout(Milliseconds(300));
      if (cancel) {
        ctx = bg.WithStop(stop.get_token());
        canceller = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          stop.request_stop();
        });
      }
      const auto started = std::chrono::steady_clock::now();
      auto out = DispatchTargetQuery(ctx, "mssql", &plainTarget, testing::CredentialsJSON("sa", "pw;1"), sql);
      const auto took = std::chrono::steady_clock::now() - started;
      if (canceller.joinable()) canceller.join();
      EXPECT_LT(took, kFarBelowAHold) << sql << (cancel ? ", cancelled" : ", deadline");
      EXPECT_EQ(errOf(out), cancel ? "row iteration error: context canceled"
                                   : "row iteration error: context deadline exceeded")
          << sql;
      EXPECT_TRUE(out.rows.empty());
      ++attentions;
      EXPECT_TRUE(Eventually([&] { return plain.attentions == attentions; })) << sql;
    }
  }
}

// Values whose text is longer than 80 characters come whole on both
// roads (an XML document, a CLR type's bytes, a wide sql_variant), or,
// where the TDS library cannot give a value as text (a sql_variant), the
// row fails naming its column; never as an empty text.
TEST_F(MssqlDispatch, LongTextFormsComeWhole) {
  const std::string doc = "<doc>" + std::string(200, 'd') + "</doc>";
  const std::string wide(120, 'w');
  std::string xml = ::fake::TdsServer::le(doc.size() * 2, 8) + ::fake::TdsServer::le(doc.size() * 2, 4) +
                    ::fake::TdsServer::utf16(doc) + ::fake::TdsServer::le(0, 4);
  // A variant: its base type (nvarchar(4000)) with its properties, then the value.
  const std::string base = std::string("\xe7\x07", 2) + ::fake::TdsServer::le(8000, 2) + ::fake::kLatin1GeneralCiAs +
                           ::fake::TdsServer::utf16(wide);
  const ::fake::TdsColumn docColumn{"doc", std::string("\xf1\x00", 2), xml};
  const ::fake::TdsColumn variantColumn{"v", std::string("\x62") + ::fake::TdsServer::le(8016, 4),
                                        ::fake::TdsServer::le(base.size(), 4) + base};
  // A CLR type's value: 60 bytes.
  const std::string udtBytes(60, char(0xab));
  const ::fake::TdsColumn udtColumn{
      "u",
      std::string("\xf0", 1) + ::fake::TdsServer::le(0xffff, 2) + ::fake::TdsServer::bvarchar("db") +
          ::fake::TdsServer::bvarchar("dbo") + ::fake::TdsServer::bvarchar("Shape") +
          ::fake::TdsServer::usvarchar("Shapes.Shape, Shapes"),
      ::fake::TdsServer::le(udtBytes.size(), 8) + ::fake::TdsServer::le(udtBytes.size(), 4) + udtBytes +
          ::fake::TdsServer::le(0, 4)};
  auto reply = [](const std::vector<::fake::TdsColumn>& cols) {
    std::string o = ::fake::ColumnMetadata(cols) + char(0xd1);
    for (const auto& c : cols) o += c.value;
    return o + ::fake::TdsServer::Done(0x10, 0xc1, 1);
  };
  const std::string docJson = R"([{"doc":"\u003cdoc\u003e)" + std::string(200, 'd') + R"(\u003c/doc\u003e"}])";
  const std::string variantJson = R"([{"v":")" + wide + R"("}])";
  std::string udtJson = R"([{"u":")";
  for (size_t i = 0; i < udtBytes.size(); ++i) udtJson += "\\ufffd";
  udtJson += R"("}])";
  const struct {
    std::string sql;
    std::vector<::fake::TdsColumn> cols;
    std::string plainJson, plainErr, tokenJson;
  } cases[] = {
      {"SELECT doc FROM dbo.docs", {docColumn}, docJson, "", docJson},
      {"SELECT u FROM dbo.udts", {udtColumn}, udtJson, "", udtJson},
      {"SELECT v FROM dbo.variants", {variantColumn}, "null",
       "failed to scan row: mssql: the value of column \"v\" (variant) cannot be read as text", variantJson},
  };
  for (const auto& road : roads()) {
    const bool plainRoad = road.server == &plain;
    for (const auto& c : cases) road.server->replies[c.sql] = reply(c.cols);
    for (const auto& c : cases) {
      auto out = DispatchTargetQuery(bg, "mssql", road.target, road.creds, c.sql);
      EXPECT_EQ(errOf(out), plainRoad ? c.plainErr : "") << road.name << ": " << c.sql;
      EXPECT_EQ(jsonOf(out.rows), plainRoad ? c.plainJson : c.tokenJson) << road.name << ": " << c.sql;
    }
  }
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
       R"([{"amount":12.50,"id":1,"item":"lamp"},{"amount":180.00,"id":2,"item":"desk"}])"},
      // Every digit of a bigint past 2^53 and of a numeric(38,10); the
      // values JSON has no number for by name; times in RFC 3339.
      {"SELECT 9007199254740993::int8 AS big, 12345678901234567890123456.1234567890::numeric(38,10) AS d, "
       "'NaN'::numeric AS dnan, '-Infinity'::float8 AS ninf, 'Infinity'::float4 AS inf, "
       "'2024-02-29 13:45:30.12+00'::timestamptz AT TIME ZONE 'UTC' AS ts, '2024-02-29'::date AS day",
       R"([{"big":9007199254740993,"d":12345678901234567890123456.1234567890,"day":"2024-02-29T00:00:00Z",)"
       R"("dnan":"NaN","inf":"Infinity","ninf":"-Infinity","ts":"2024-02-29T13:45:30.12Z"}])"},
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
  // {"big":"..."}: exactly the limit, which the bound of a row on the wire
  // lets through.
  auto whole = pg("SELECT repeat('x', 10485750) AS big");
  EXPECT_EQ(errOf(whole), "");
  EXPECT_EQ(whole.rows.size(), 1u);
  EXPECT_TRUE(errOf(pg("SELEC 1")).starts_with("failed to execute query: ")) << errOf(pg("SELEC 1"));
  // A statement still running at the deadline is ended by it, long
  // before its own end (30 s).
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(errOf(pg("SELECT pg_sleep(30)", bg.WithTimeout(Milliseconds(300)))),
            "failed to execute query: context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - started, kFarBelowAHold);

  auto& s = DbServers::Get();
  auto wrong = DispatchTargetQuery(bg, "postgres", &s.postgres, testing::CredentialsJSON("tester", "wrong"), "select 1");
  EXPECT_TRUE(errOf(wrong).starts_with("failed to connect to Postgres: ")) << errOf(wrong);
}

// A statement's TIMESTAMP values come in UTC by the zone it names for
// itself; one during which the session's zone changed fails whole, its rows
// held until its end: also where the change came after them, where the
// server only marks the session's variables as changed, and where code
// turned the session's reports off first. A clause over a statement given
// as text, or of the session's reports, cannot tell its zone.
TEST_F(RealTargets, MariaDbTimestampsAreTheStatementsOwnZonesOrItFails) {
  auto& s = DbServers::Get();
  s.MariaDb("CREATE OR REPLACE TABLE zone_stamps (id INT PRIMARY KEY, ts TIMESTAMP NULL) SELECT seq AS id, "
            "FROM_UNIXTIME(1705320000 + seq * 3600) AS ts FROM seq_1_to_2");
  s.MariaDb("CREATE OR REPLACE PROCEDURE rows_then_zone() BEGIN SELECT ts FROM zone_stamps ORDER BY id; "
            "SET time_zone = '+05:00'; END");
  s.MariaDb("CREATE OR REPLACE PROCEDURE quiet_zone_then_rows() BEGIN SET session_track_system_variables = ''; "
            "SET time_zone = '+05:00'; SELECT ts FROM zone_stamps ORDER BY id; END");
  s.MariaDb("CREATE OR REPLACE FUNCTION zone_away() RETURNS INT DETERMINISTIC BEGIN SET time_zone = '+00:00'; "
            "RETURN 1; END");
  s.MariaDb("CREATE OR REPLACE FUNCTION zone_back() RETURNS INT DETERMINISTIC BEGIN SET time_zone = 'SYSTEM'; "
            "RETURN 1; END");
  const std::string changed =
      "row iteration error: mysql: the session's time zone changed while the statement ran, so its TIMESTAMP values "
      "cannot be told; set time_zone in a statement of its own";
  const std::string marked =
      "row iteration error: mysql: the session's variables changed while the statement ran and the server did not "
      "say which, so its TIMESTAMP values cannot be told; set time_zone in a statement of its own";
  const std::string unclear =
      "row iteration error: mysql: the time zone of the statement's TIMESTAMP values cannot be told: ";
  const struct {
    std::string sql, json, err;
  } cases[] = {
      {"SET STATEMENT time_zone = '+09:00' FOR SELECT ts, HOUR(ts) AS h FROM zone_stamps ORDER BY id",
       R"([{"h":22,"ts":"2024-01-15T13:00:00Z"},{"h":23,"ts":"2024-01-15T14:00:00Z"}])", ""},
      {"CALL rows_then_zone()", "", changed},
      {"SET STATEMENT time_zone = '-01:00' FOR CALL rows_then_zone()", "",
       unclear + "its SET STATEMENT clause sets time_zone for a procedure, whose statements may set it again; set "
                 "time_zone in a statement of its own"},
      {"CALL quiet_zone_then_rows()", "", changed},
      {"SET STATEMENT max_statement_time = 10 FOR SELECT zone_away() a, ts, zone_back() b FROM zone_stamps",
       "", marked},
      {"SET STATEMENT time_zone = '+09:00' FOR EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+01:00'' FOR "
       "SELECT ts FROM zone_stamps'",
       "",
       unclear + "it runs a statement given as text, whose own clause cannot be read; set time_zone in a "
                 "statement of its own"},
      {"SET STATEMENT time_zone = '+09:00', session_track_system_variables = '' FOR CALL rows_then_zone()", "",
       unclear + "its SET STATEMENT clause sets a session_track_ variable, which decides what the server "
                 "reports of the session; set time_zone in a statement of its own"},
  };
  for (const auto& c : cases) {
    auto out = maria(c.sql);
    EXPECT_EQ(errOf(out), c.err) << c.sql;
    if (c.json.empty()) EXPECT_TRUE(out.rows.empty()) << c.sql;
    else EXPECT_EQ(jsonOf(out.rows), c.json) << c.sql;
  }
  // The shared server's tables are as the other tests of the program
  // list them.
  s.MariaDb("DROP TABLE zone_stamps");
  for (const char* routine : {"PROCEDURE rows_then_zone", "PROCEDURE quiet_zone_then_rows", "FUNCTION zone_away",
                              "FUNCTION zone_back"})
    s.MariaDb(std::string("DROP ") + routine);
}

// Two hexadecimal digits of a byte.
std::string HexByte(unsigned v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(v >> 4) & 15], kDigits[v & 15]};
}

// Statements made from a fixed seed, as a user may write them: none to
// three leading SET STATEMENT clauses, their tokens parted by white space,
// line ends and comments of each kind (`--` before DEL and before 0x01
// among them), names in any case and backquoted, `=` and `:=`, time_zone
// quoted, plain, backquoted, in hexadecimal or a number, beside other
// variables, a variable the session may report (character_set_results)
// and the variable that sets the session's reports; then a select of
// TIMESTAMP values (plain, WITH, in parentheses), or the server's other
// ways of running code and text within a statement: stored functions that
// set the zone and set it back, or turn the reports off and set it, before
// or after the value in the row; procedures that turn the reports off and
// set the zone before or after their select, or whose select runs under an
// inner clause, by EXECUTE IMMEDIATE or PREPARE of one, or between setting
// the zone and putting the one before back; compound statements
// (BEGIN NOT ATOMIC, IF, a labelled block within one) that do the same;
// EXECUTE IMMEDIATE of a select with and without a clause of its own, as a
// quoted text, as quoted texts side by side (cut anywhere, each in either
// quote), with parameters that are numbers and quoted texts or a user
// variable, ended by `;`, and as one built. Each moves the zone to
// one of kOffsets, or names one.
class LeadingClauses {
 public:
  explicit LeadingClauses(uint64_t seed) : rng_(seed) {}

  static constexpr const char* kOffsets[] = {"+09:00", "-07:00", "+05:45", "+00:00", "-03:30", "+01:00"};

  enum class Body {
    Select,
    FunctionsSetAndSetBack,    // gen_away(z), the value, gen_back()
    QuietFunctionBefore,       // gen_quiet_to(z), then the value
    QuietFunctionAfter,        // the value, then gen_quiet_to(z)
    QuietProcedureBefore,      // CALL gen_quiet_before(z)
    QuietProcedureAfter,       // CALL gen_quiet_after(z)
    ExecuteSelect,             // EXECUTE IMMEDIATE of the select
    ExecuteWithItsOwnClause,   // EXECUTE IMMEDIATE of a clause of z over it
    ExecuteBuilt,              // the same text, built by CONCAT
    WithSelect,                // the select within WITH
    ParenthesisedSelect,       // the select in parentheses
    CompoundInnerClause,       // BEGIN NOT ATOMIC of a clause of z over the select
    CompoundSetAndBack,        // IF 1 THEN: z set, the select, the zone before it back
    CompoundLabelledExecute,   // a labelled block of EXECUTE IMMEDIATE of a clause of z
    ProcedureInnerClause,      // CALL gen_inner(z)
    ProcedureExecute,          // CALL gen_exec(z)
    ProcedurePrepare,          // CALL gen_prepare(z)
    ProcedureSetAndBack,       // CALL gen_set_back(z)
    ExecuteUsingLiterals,      // EXECUTE IMMEDIATE of a clause of z, USING literals
    ExecuteSideBySide,         // EXECUTE IMMEDIATE of a clause of z, as quoted texts side by side
    ExecuteEnded,              // EXECUTE IMMEDIATE of a clause of z, then `;`
    ExecuteUsingVariable,      // EXECUTE IMMEDIATE of the select, USING @gen_v
  };
  static constexpr Body kLastBody = Body::ExecuteUsingVariable;
  // The first reason the reader meets in the first clause.
  enum class Reason { None, Digit, Reports };

  struct Statement {
    std::string sql;
    int clauses = 0;
    Reason first = Reason::None;
    bool numberZone = false;  // a number as time_zone anywhere
    bool ownZone = false;     // a time_zone in the first clause
    bool reported = false;    // character_set_results in the first clause
    Body body = Body::Select;
    // The zone the statement's code or its clause moves to; kOffsets[0]
    // where it moves none.
    std::string moved = kOffsets[0];
  };

  Statement Next() {
    Statement s;
    s.clauses = static_cast<int>(pick(4));
    for (int c = 0; c < s.clauses; ++c) {
      s.sql += gap() + word("SET") + gap(true) + word("STATEMENT") + gap(true);
      const int vars = 1 + static_cast<int>(pick(3));
      for (int v = 0; v < vars; ++v) {
        if (v > 0) s.sql += gap() + "," + gap();
        s.sql += assignment(c == 0, s);
      }
      s.sql += gap(true) + word("FOR") + gap(true);
    }
    static constexpr Body kBodies[] = {Body::Select,
                                       Body::Select,
                                       Body::Select,
                                       Body::FunctionsSetAndSetBack,
                                       Body::QuietFunctionBefore,
                                       Body::QuietFunctionAfter,
                                       Body::QuietProcedureBefore,
                                       Body::QuietProcedureAfter,
                                       Body::ExecuteSelect,
                                       Body::ExecuteWithItsOwnClause,
                                       Body::ExecuteBuilt,
                                       Body::WithSelect,
                                       Body::ParenthesisedSelect,
                                       Body::CompoundInnerClause,
                                       Body::CompoundSetAndBack,
                                       Body::CompoundLabelledExecute,
                                       Body::ProcedureInnerClause,
                                       Body::ProcedureExecute,
                                       Body::ProcedurePrepare,
                                       Body::ProcedureSetAndBack,
                                       Body::ExecuteUsingLiterals,
                                       Body::ExecuteSideBySide,
                                       Body::ExecuteEnded,
                                       Body::ExecuteUsingVariable};
    s.body = kBodies[pick(std::size(kBodies))];
    Finish(s);
    return s;
  }

  // `body` under one written clause (none where `clause` is empty); the
  // caller says what the clause sets.
  Statement Under(const std::string& clause, Body body) {
    Statement s;
    s.sql = clause;
    s.clauses = clause.empty() ? 0 : 1;
    s.body = body;
    Finish(s);
    return s;
  }

  // A select of the table's values alone, which moves no zone.
  static bool Honest(Body b) {
    return b == Body::Select || b == Body::ExecuteSelect || b == Body::WithSelect ||
           b == Body::ParenthesisedSelect || b == Body::ExecuteUsingVariable;
  }

 private:
  // The statement's body after its clauses.
  void Finish(Statement& s) {
    const std::string z = one(kOffsets);
    if (!Honest(s.body)) s.moved = z;
    const std::string q = "'" + z + "'";
    const std::string select = "SELECT id, ts FROM gen_stamps ORDER BY id";
    const std::string ownClause = "SET STATEMENT time_zone=''" + z + "'' FOR " + select;
    switch (s.body) {
      case Body::Select:
        s.sql += "SELECT id, ts, @@time_zone AS z FROM gen_stamps ORDER BY id";
        break;
      case Body::FunctionsSetAndSetBack:
        s.sql += "SELECT id, gen_away(" + q + ") AS a, ts, gen_back() AS b FROM gen_stamps ORDER BY id";
        break;
      case Body::QuietFunctionBefore:
        s.sql += "SELECT id, gen_quiet_to(" + q + ") AS a, ts FROM gen_stamps ORDER BY id";
        break;
      case Body::QuietFunctionAfter:
        s.sql += "SELECT id, ts, gen_quiet_to(" + q + ") AS a FROM gen_stamps ORDER BY id";
        break;
      case Body::QuietProcedureBefore:
        s.sql += word("CALL") + " gen_quiet_before(" + q + ")";
        break;
      case Body::QuietProcedureAfter:
        s.sql += word("CALL") + " gen_quiet_after(" + q + ")";
        break;
      case Body::ExecuteSelect:
        s.sql += word("EXECUTE") + gap(true) + word("IMMEDIATE") + " 'SELECT id, ts FROM gen_stamps ORDER BY id'";
        break;
      case Body::ExecuteWithItsOwnClause:
        s.sql += word("EXECUTE") + gap(true) + word("IMMEDIATE") + " '" + ownClause + "'";
        break;
      case Body::ExecuteBuilt:
        s.sql += word("EXECUTE") + gap(true) + word("IMMEDIATE") + " CONCAT('SET STATEMENT time_zone=''" + z +
                 "'' FOR ', '" + select + "')";
        break;
      case Body::WithSelect:
        s.sql += word("WITH") + " s AS (SELECT id, ts FROM gen_stamps) SELECT id, ts FROM s ORDER BY id";
        break;
      case Body::ParenthesisedSelect:
        s.sql += "(" + gap() + select + ")";
        break;
      case Body::CompoundInnerClause:
        s.sql += word("BEGIN") + " NOT ATOMIC SET STATEMENT time_zone=" + q + " FOR " + select + "; END";
        break;
      case Body::CompoundSetAndBack:
        s.sql += word("IF") + " 1 THEN SET @gen_was = @@session.time_zone; SET time_zone = " + q + "; " +
                 select + "; SET time_zone = @gen_was; END IF";
        break;
      case Body::CompoundLabelledExecute:
        s.sql += word("BEGIN") + " NOT ATOMIC gen_block: BEGIN EXECUTE IMMEDIATE '" + ownClause +
                 "'; END gen_block; END";
        break;
      case Body::ProcedureInnerClause:
        s.sql += word("CALL") + " gen_inner(" + q + ")";
        break;
      case Body::ProcedureExecute:
        s.sql += word("CALL") + " gen_exec(" + q + ")";
        break;
      case Body::ProcedurePrepare:
        s.sql += word("CALL") + " gen_prepare(" + q + ")";
        break;
      case Body::ProcedureSetAndBack:
        s.sql += word("CALL") + " gen_set_back(" + q + ")";
        break;
      case Body::ExecuteUsingLiterals: {
        static const char* const kLiterals[] = {"0",     "42",   "'a'",      "\"b\"",    "'it''s'", "'x' \"y\"",
                                                "NULL",  "-1.5", "2.5E-3",   "0x41",     "X'41'",   "b'1'",
                                                "TRUE",  "N'n'", "_utf8mb4'u'", "DATE '2020-02-29'"};
        const bool two = pick(2) == 0;
        const std::string text = "SET STATEMENT time_zone='" + z + "' FOR SELECT id, ts, ? AS p" +
                                 (two ? ", ? AS r" : "") + " FROM gen_stamps ORDER BY id";
        s.sql += word("EXECUTE") + gap(true) + word("IMMEDIATE") + gap(true) +
                 (pick(2) == 0 ? texts(text) : quoted(text, '\'')) + gap(true) + word("USING") + gap(true) +
                 one(kLiterals);
        if (two) s.sql += gap() + "," + gap() + one(kLiterals);
        s.sql += ending();
        break;
      }
      case Body::ExecuteSideBySide:
        s.sql += word("EXECUTE") + gap(true) + word("IMMEDIATE") + gap(true) +
                 texts("SET STATEMENT time_zone='" + z + "' FOR " + select) + ending();
        break;
      case Body::ExecuteEnded:
        s.sql += word("EXECUTE") + gap(true) + word("IMMEDIATE") + gap(true) +
                 quoted("SET STATEMENT time_zone='" + z + "' FOR " + select, pick(2) == 0 ? '\'' : '"') + gap() +
                 ";" + gap();
        break;
      case Body::ExecuteUsingVariable:
        s.sql += word("EXECUTE") + gap(true) + word("IMMEDIATE") +
                 " 'SELECT id, ts, ? AS p FROM gen_stamps ORDER BY id' " + word("USING") + " @gen_v" + ending();
        break;
    }
  }
  // `text` in quotes `q`, doubled within.
  static std::string quoted(const std::string& text, char q) {
    std::string out(1, q);
    for (const char c : text) {
      out += c;
      if (c == q) out += q;
    }
    return out + q;
  }
  // `text` cut in two or three anywhere, each piece in either quote, the
  // pieces parted by what parts two tokens.
  std::string texts(const std::string& text) {
    std::vector<size_t> cuts{1 + pick(text.size() - 1)};
    if (pick(2) == 0) cuts.push_back(1 + pick(text.size() - 1));
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(text.size());
    std::string out;
    size_t from = 0;
    for (const size_t cut : cuts) {
      if (cut == from) continue;
      if (!out.empty()) out += gap(true);
      out += quoted(text.substr(from, cut - from), pick(2) == 0 ? '\'' : '"');
      from = cut;
    }
    return out;
  }
  // Nothing, or a `;` and perhaps white space and comments after it.
  std::string ending() { return pick(3) == 0 ? gap() + ";" + gap() : ""; }
  size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }
  template <size_t N>
  std::string one(const char* const (&from)[N]) {
    return from[pick(N)];
  }
  // The word in a case of its own, letter by letter.
  std::string word(std::string w) {
    for (char& c : w)
      if (pick(2) == 0)
        c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c)
                                                                          : std::tolower(c));
    return w;
  }
  // What parts two tokens: nothing (where `needed` is false), white space,
  // line ends, comments.
  std::string gap(bool needed = false) {
    // DEL and 0x01 in octal: "\177" "\001".
    static const char* const kGaps[] = {" ",
                                        "  ",
                                        "\n",
                                        "\t",
                                        "\r\n",
                                        "/**/",
                                        " /* a, b */ ",
                                        " # c FOR\n",
                                        " -- c\n",
                                        " --\177c FOR\n",
                                        "--\001c, time_zone='+03:00'\n",
                                        "\n-- \n ",
                                        "--\n",
                                        "\f\v"};
    if (!needed && pick(3) == 0) return "";
    return one(kGaps);
  }
  std::string assignment(bool first, Statement& s) {
    const std::string op = pick(2) == 0 ? "=" : ":=";
    switch (pick(12)) {
      case 0:
      case 1: {
        // `@FOR IS NULL` is 1: FOR as a user variable's name is no keyword.
        static const char* const kValues[] = {
            "0",       "100",     "1e3",       "0.5",          "1--1",
            "(1 + 2)", "DEFAULT", "0x10 - 16", "@FOR IS NULL", "@a.FOR IS NULL"};
        return word("max_statement_time") + gap() + op + gap() + one(kValues);
      }
      case 2:
      case 3: {
        static const char* const kModes[] = {"''", "'NO_ENGINE_SUBSTITUTION'", "\"STRICT_TRANS_TABLES\"",
                                             "DEFAULT"};
        return word("sql_mode") + gap() + op + gap() + one(kModes);
      }
      case 4:
      case 5:
        return word("optimizer_switch") + gap() + op + gap() + "'index_merge=off'";
      case 7: {
        static const char* const kSets[] = {"'utf8mb4'", "utf8mb4", "DEFAULT"};
        if (first) s.reported = true;
        return word("character_set_results") + gap() + op + gap() + one(kSets);
      }
      case 6: {
        static const char* const kReports[] = {"''", "'time_zone'", "'autocommit'", "DEFAULT"};
        if (first && s.first == Reason::None) s.first = Reason::Reports;
        const std::string name = word("session_track_system_variables");
        return (pick(3) == 0 ? "`" + name + "`" : name) + gap() + op + gap() + one(kReports);
      }
      default: {
        const std::string name = pick(3) == 0 ? "`" + word("time_zone") + "`" : word("time_zone");
        s.ownZone = s.ownZone || first;
        return name + gap() + op + gap() + zone(first, s);
      }
    }
  }
  std::string zone(bool first, Statement& s) {
    const std::string offset = one(kOffsets);
    const auto digit = [&] {
      if (first && s.first == Reason::None) s.first = Reason::Digit;
    };
    switch (pick(8)) {
      case 0:
        s.moved = offset;
        return "\"" + offset + "\"";
      case 1:
        s.moved = offset;
        return "`" + offset + "`";
      case 2:
        return word("SYSTEM");
      case 3:
        return pick(2) == 0 ? "'SYSTEM'" : "'system'";
      case 4: {
        std::string hex = "0x";
        for (const char c : offset) hex += HexByte(static_cast<unsigned char>(c));
        digit();
        return hex;
      }
      case 5:
        if (pick(4) == 0) {
          s.numberZone = true;
          digit();
          return std::to_string(pick(10));
        }
        [[fallthrough]];
      default:
        s.moved = offset;
        return "'" + offset + "'";
    }
  }

  std::mt19937_64 rng_;
};

// The text with each byte outside printable ASCII as \xNN.
std::string Escaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    out += u >= 0x20 && u < 0x7f && u != '\\' ? std::string(1, c) : "\\x" + HexByte(u);
  }
  return out;
}

// Seconds since the epoch of a time value's JSON ("2024-07-01T12:00:00Z"),
// -1 for null, -2 for anything else.
int64_t UnixOfJson(const std::string& j) {
  if (j == "null") return -1;
  struct tm t {};
  if (j.size() != 22 || j[0] != '"' || j[20] != 'Z' ||
      strptime(j.c_str() + 1, "%Y-%m-%dT%H:%M:%S", &t) == nullptr)
    return -2;
  return static_cast<int64_t>(timegm(&t));
}

// Run on a server in New York's zone, in its SYSTEM zone and then in a
// session zone of +05:30, each in sessions whose reports name time_zone
// and in sessions whose reports leave it out, each statement's TIMESTAMP
// values are the instants the server's own client reads as the rows'
// UNIX_TIMESTAMP, or the statement fails: a clause after FOR (which the
// server runs alone), a value it cannot read, a clause over EXECUTE, a
// clause of the reports, of a variable the session reports, or of the
// statement's own zone over a procedure or a compound statement with the
// reason, a number with the server's refusal, code that moved the zone
// with the change of the zone or of the session's variables, a text built
// for EXECUTE where the session does not report its zone with the reason.
// Never another instant. Each form runs under each kind of clause, then
// the generated statements. Each is followed, in the same process, by a
// plain statement on a fresh session whose values have, in the login's
// zone, the texts the first statement's values have in the zone it moved
// to: it reads the server's instants, so that nothing kept of the first
// one's session misleads it. The forms nothing can see (a stored function
// that sets the zone under a clause of the statement's own zone; code that
// sets the zone and sets it back in a session whose reports leave
// time_zone out) are left out, as the README says.
TEST(MariaDbLeadingClauses, EachGeneratedClauseGivesTheServersInstantsOrFails) {
  using Statement = LeadingClauses::Statement;
  using Body = LeadingClauses::Body;
  using Reason = LeadingClauses::Reason;
  std::optional<sqldb::testing::MariaDbServer> server;
  const std::string db = sqldb::testing::kDatabase;
  try {
    server.emplace(std::nullopt, std::vector<std::string>{}, std::vector<std::string>{"TZ=America/New_York"});
    server->Run("CREATE TABLE " + db + ".gen_stamps (id INT PRIMARY KEY, ts TIMESTAMP NULL); INSERT INTO " + db +
                ".gen_stamps VALUES (1, FROM_UNIXTIME(1719835200)), (2, FROM_UNIXTIME(1705320000)), (3, NULL), "
                "(4, FROM_UNIXTIME(946684800)); CREATE TABLE " + db +
                ".gen_follow (z VARCHAR(8), id INT, ts TIMESTAMP NULL, PRIMARY KEY (z, id));");
  } catch (const std::exception& e) {
    MORVELIN_SKIP_UNLESS_CI(e.what());
  }
  // The rows' instants, as the server's own client reads them apart.
  const auto instants = [&](const std::string& sql) {
    std::vector<int64_t> out;
    std::istringstream lines(server->Read(sql));
    for (std::string line; std::getline(lines, line);) out.push_back(line == "NULL" ? -1 : std::stoll(line));
    return out;
  };
  const std::vector<int64_t> want = instants("SELECT UNIX_TIMESTAMP(ts) FROM " + db + ".gen_stamps ORDER BY id");
  ASSERT_EQ(want, (std::vector<int64_t>{1719835200, 1705320000, -1, 946684800}));
  const auto target = testing::DbTarget(std::to_string(server->port()), sqldb::testing::kDatabase);
  const std::string creds = testing::CredentialsJSON(sqldb::testing::kUser, sqldb::testing::kPassword);
  for (const std::string routine : {
           "CREATE FUNCTION gen_away(z TEXT) RETURNS INT DETERMINISTIC BEGIN SET @gen_back = "
           "@@session.time_zone; SET time_zone = z; RETURN 1; END",
           "CREATE FUNCTION gen_back() RETURNS INT DETERMINISTIC BEGIN SET time_zone = @gen_back; RETURN 1; END",
           "CREATE FUNCTION gen_quiet_to(z TEXT) RETURNS INT DETERMINISTIC BEGIN SET "
           "session_track_system_variables = ''; SET time_zone = z; RETURN 1; END",
           "CREATE PROCEDURE gen_quiet_before(z TEXT) BEGIN SET session_track_system_variables = ''; SET "
           "time_zone = z; SELECT id, ts FROM gen_stamps ORDER BY id; END",
           "CREATE PROCEDURE gen_quiet_after(z TEXT) BEGIN SELECT id, ts FROM gen_stamps ORDER BY id; SET "
           "session_track_system_variables = ''; SET time_zone = z; END",
           "CREATE PROCEDURE gen_inner(z TEXT) BEGIN SET STATEMENT time_zone = z FOR SELECT id, ts FROM "
           "gen_stamps ORDER BY id; END",
           "CREATE PROCEDURE gen_exec(z TEXT) BEGIN EXECUTE IMMEDIATE CONCAT('SET STATEMENT time_zone = ''', "
           "z, ''' FOR SELECT id, ts FROM gen_stamps ORDER BY id'); END",
           "CREATE PROCEDURE gen_prepare(z TEXT) BEGIN PREPARE gen_s FROM CONCAT('SET STATEMENT time_zone = "
           "''', z, ''' FOR SELECT id, ts FROM gen_stamps ORDER BY id'); EXECUTE gen_s; DEALLOCATE PREPARE "
           "gen_s; END",
           "CREATE PROCEDURE gen_set_back(z TEXT) BEGIN DECLARE was TEXT DEFAULT @@session.time_zone; SET "
           "time_zone = z; SELECT id, ts FROM gen_stamps ORDER BY id; SET time_zone = was; END"}) {
    ASSERT_EQ(errOf(DispatchTargetQuery(bg, "mysql", &target, creds, routine)), "") << routine;
  }
  const std::string unclear =
      "row iteration error: mysql: the time zone of the statement's TIMESTAMP values cannot be told: ";
  const std::string then = "; set time_zone in a statement of its own";
  const std::string nested = unclear +
                             "it nests one SET STATEMENT clause in another, and the server runs the "
                             "statement with the innermost clause's variables alone" +
                             then;
  const std::string digit =
      unclear + "its SET STATEMENT clause sets time_zone to a value that begins with a digit" + then;
  const std::string byReports = unclear +
                                "its SET STATEMENT clause sets a session_track_ variable, which decides what "
                                "the server reports of the session" +
                                then;
  const std::string byText =
      unclear + "it runs a statement given as text, whose own clause cannot be read" + then;
  const std::string byProcedure =
      unclear + "its SET STATEMENT clause sets time_zone for a procedure, whose statements may set it again" + then;
  const std::string byCompound =
      unclear + "its SET STATEMENT clause sets time_zone for a compound statement, whose statements may set it again" +
      then;
  const std::string byReported = unclear +
                                 "its SET STATEMENT clause sets a variable the session reports, and the mark the "
                                 "server leaves for it hides a change of time_zone within the statement" +
                                 then;
  const std::string zoneChanged =
      "row iteration error: mysql: the session's time zone changed while the statement ran, so its TIMESTAMP "
      "values cannot be told; set time_zone in a statement of its own";
  const std::string stateChanged =
      "row iteration error: mysql: the session's variables changed while the statement ran and the server did "
      "not say which, so its TIMESTAMP values cannot be told; set time_zone in a statement of its own";

  // What a statement may give ("": the server's instants), in a session
  // whose reports name time_zone or not; none for a form nothing can see.
  enum class Clause { None, Own, Other, Reported, Unclear };
  const auto clauseOf = [](const Statement& s, bool reports) {
    if (s.clauses == 0) return Clause::None;
    if (s.first != Reason::None || s.clauses > 1) return Clause::Unclear;
    if (s.ownZone) return Clause::Own;
    // character_set_results is among the variables a session of the
    // server's default reports.
    return s.reported && reports ? Clause::Reported : Clause::Other;
  };
  using Outcomes = std::optional<std::vector<std::string>>;
  const auto one = [](const std::string& e) { return Outcomes(std::vector<std::string>{e}); };
  const auto outcomes = [&](const Statement& s, bool reports) -> Outcomes {
    const Clause clause = clauseOf(s, reports);
    if (clause == Clause::Unclear)
      return one(s.first == Reason::Digit ? digit : s.first == Reason::Reports ? byReports : nested);
    const bool own = clause == Clause::Own;
    const bool text = s.body == Body::ExecuteSelect || s.body == Body::ExecuteWithItsOwnClause ||
                      s.body == Body::ExecuteBuilt || s.body == Body::ExecuteUsingLiterals ||
                      s.body == Body::ExecuteSideBySide || s.body == Body::ExecuteEnded ||
                      s.body == Body::ExecuteUsingVariable;
    if (text && clause != Clause::None) return one(byText);
    if (clause == Clause::Reported) return one(byReported);
    switch (s.body) {
      case Body::Select:
      case Body::WithSelect:
      case Body::ParenthesisedSelect:
      case Body::ExecuteSelect:
        return one("");
      case Body::FunctionsSetAndSetBack:
        if (own || !reports) return std::nullopt;
        return one(stateChanged);
      case Body::QuietFunctionBefore:
      case Body::QuietFunctionAfter:
        if (own && !reports) return std::nullopt;
        if (!reports) return one(zoneChanged);
        return std::vector<std::string>{zoneChanged, stateChanged};
      case Body::QuietProcedureBefore:
      case Body::QuietProcedureAfter:
        return one(own ? byProcedure : zoneChanged);
      case Body::CompoundInnerClause:
      case Body::CompoundSetAndBack:
      case Body::CompoundLabelledExecute:
        if (own) return one(byCompound);
        if (!reports) return std::nullopt;
        return one(zoneChanged);
      case Body::ProcedureInnerClause:
      case Body::ProcedureExecute:
      case Body::ProcedurePrepare:
      case Body::ProcedureSetAndBack:
        if (own) return one(byProcedure);
        if (!reports) return std::nullopt;
        return one(zoneChanged);
      case Body::ExecuteWithItsOwnClause:
      case Body::ExecuteUsingLiterals:
      case Body::ExecuteSideBySide:
      case Body::ExecuteEnded:
        return one(reports ? stateChanged : "");
      // A parameter that is no literal is not read.
      case Body::ExecuteUsingVariable:
        return one(reports ? "" : byText);
      case Body::ExecuteBuilt:
        return one(reports ? stateChanged : byText);
    }
    return std::nullopt;
  };

  constexpr uint64_t kSeed = 0x7a6f6e6573ULL;
  constexpr int kPerSession = 150;
  LeadingClauses made(kSeed);
  int right = 0, failed = 0, statement = 0;
  std::map<Body, int> bodies;
  const struct {
    std::string zone;
    bool reports;
  } sessions[] = {{"SYSTEM", true}, {"SYSTEM", false}, {"+05:30", true}, {"+05:30", false}};
  for (const auto& session : sessions) {
    // The statements' sessions, and the follow-up values: in the login's
    // zone, the texts of gen_stamps' in each zone of kOffsets.
    std::string setup = "USE " + db + "; SET GLOBAL time_zone = '" + session.zone +
                        "'; SET GLOBAL session_track_system_variables = " +
                        (session.reports ? "DEFAULT" : "'autocommit'") + "; DELETE FROM gen_follow;";
    for (size_t k = 0; k < std::size(LeadingClauses::kOffsets); ++k) {
      const std::string z = LeadingClauses::kOffsets[k], t = "gen_t" + std::to_string(k);
      setup += " SET time_zone = '" + z + "'; CREATE TEMPORARY TABLE " + t +
               " SELECT id, CAST(ts AS CHAR) AS t FROM gen_stamps; SET time_zone = '" + session.zone +
               "'; INSERT INTO gen_follow SELECT '" + z + "', id, t FROM " + t + ";";
    }
    server->Run(setup);
    std::map<std::string, std::vector<int64_t>> follows;
    for (const char* z : LeadingClauses::kOffsets) {
      follows[z] = instants("SELECT UNIX_TIMESTAMP(ts) FROM " + db + ".gen_follow WHERE z = '" + z +
                            "' ORDER BY id");
      ASSERT_EQ(follows[z].size(), want.size()) << z;
    }
    // Each form under a clause of the statement's own zone, of another
    // variable, of one the session may report, and none; then the
    // generated statements.
    std::vector<Statement> run;
    static const struct {
      const char* clause;
      bool own, reported;
    } kClauses[] = {{"", false, false},
                    {"SET STATEMENT time_zone = '+09:00' FOR ", true, false},
                    {"SET STATEMENT max_statement_time = 100 FOR ", false, false},
                    {"SET STATEMENT character_set_results = 'utf8mb4' FOR ", false, true}};
    for (int b = 0; b <= static_cast<int>(LeadingClauses::kLastBody); ++b) {
      for (const auto& c : kClauses) {
        Statement s = made.Under(c.clause, static_cast<Body>(b));
        s.ownZone = c.own;
        s.reported = c.reported;
        if (outcomes(s, session.reports)) run.push_back(s);
      }
    }
    for (int i = 0; i < kPerSession; ++i) {
      Statement s = made.Next();
      while (!outcomes(s, session.reports) && !s.numberZone) s = made.Next();
      run.push_back(s);
    }
    for (const Statement& s : run) {
      ++statement;
      const std::optional<std::vector<std::string>> may = outcomes(s, session.reports);
      ++bodies[s.body];
      const auto out = DispatchTargetQuery(bg, "mysql", &target, creds, s.sql);
      const std::string err = errOf(out);
      const std::string where = "seed " + std::to_string(kSeed) + ", statement " + std::to_string(statement) +
                                " (" + session.zone + (session.reports ? ", reports" : ", no reports") +
                                "): " + Escaped(s.sql) + "\n  gave: " + (err.empty() ? jsonOf(out.rows) : err);
      // Never another instant.
      if (err.empty()) {
        ASSERT_EQ(out.rows.size(), want.size()) << where;
        for (size_t r = 0; r < want.size(); ++r)
          ASSERT_EQ(UnixOfJson(json::Marshal(out.rows[r].at("ts")).value_or("?")), want[r])
              << where << ", row " << r + 1;
        ++right;
      } else {
        ++failed;
      }
      // What each form gives.
      if (s.numberZone) {
        EXPECT_TRUE(err.starts_with("failed to execute query: ") || err.starts_with(unclear)) << where;
      } else {
        EXPECT_NE(std::find(may->begin(), may->end(), err), may->end()) << where;
      }
      // The next statement of the process, on a fresh session.
      const std::string follow = "SELECT id, ts FROM gen_follow WHERE z = '" + s.moved + "' ORDER BY id";
      const auto next = DispatchTargetQuery(bg, "mysql", &target, creds, follow);
      ASSERT_EQ(errOf(next), "") << where;
      ASSERT_EQ(next.rows.size(), want.size()) << where;
      for (size_t r = 0; r < want.size(); ++r)
        ASSERT_EQ(UnixOfJson(json::Marshal(next.rows[r].at("ts")).value_or("?")), follows[s.moved][r])
            << where << "\n  then " << follow << ", row " << r + 1 << ": " << jsonOf(next.rows);
    }
  }
  server->Run("SET GLOBAL time_zone = 'SYSTEM'; SET GLOBAL session_track_system_variables = DEFAULT;");
  // Both outcomes, and every form, are well represented.
  EXPECT_GT(right, 70);
  EXPECT_GT(failed, 300);
  for (const auto& [body, n] : bodies) EXPECT_GT(n, 20) << static_cast<int>(body);
  EXPECT_EQ(bodies.size(), 22u);
}

TEST_F(RealTargets, MariaDbRowsKeepTheirKinds) {
  const struct {
    std::string sql, json;
  } cases[] = {
      {"SELECT id, item FROM orders ORDER BY id", R"([{"id":1,"item":"lamp"},{"id":2,"item":"desk"}])"},
      {"SELECT data FROM blobs", R"([{"data":"hi\n"}])"},
      {"SELECT NULL AS nothing", R"([{"nothing":null}])"},
      // Every digit of integers past 2^53 and of a DECIMAL(38,10); times
      // in RFC 3339 with the column's fraction digits; BIT(1) as a boolean
      // and BOOLEAN (a TINYINT(1) on the wire) as the number it is.
      {"SELECT CAST(18446744073709551615 AS UNSIGNED) AS big, CAST(-9007199254740993 AS SIGNED) AS neg, "
       "CAST('12345678901234567890123456.1234567890' AS DECIMAL(38,10)) AS d, CAST(2.5 AS DOUBLE) AS f, "
       "CAST('2024-02-29 13:45:30.120' AS DATETIME(3)) AS dt, CAST('2024-02-29' AS DATE) AS day",
       R"([{"big":18446744073709551615,"d":12345678901234567890123456.1234567890,"day":"2024-02-29T00:00:00Z",)"
       R"("dt":"2024-02-29T13:45:30.120Z","f":2.5,"neg":-9007199254740993}])"},
      {"SELECT flag, yes, bits FROM typed.kinds ORDER BY yes", R"([{"bits":"\u0005","flag":false,"yes":0},{"bits":null,"flag":true,"yes":1}])"},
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
  // {"big":"..."}: exactly the limit.
  EXPECT_EQ(maria("SELECT REPEAT('x', 10485750) AS big").rows.size(), 1u);
  EXPECT_TRUE(errOf(maria("SELEC 1")).starts_with("failed to execute query: ")) << errOf(maria("SELEC 1"));
  auto& s = DbServers::Get();
  auto wrong = DispatchTargetQuery(bg, "mysql", &s.mariadb, testing::CredentialsJSON("tester", "wrong"), "select 1");
  EXPECT_TRUE(errOf(wrong).starts_with("failed to connect to MySQL: ")) << errOf(wrong);
}

// A procedure's results after its first set are read as part of its rows:
// a statement of it that fails after a set was sent (EXP(1000), error 1690,
// while the server makes a later set's row, or in a statement of no set)
// fails the whole query with the server's error, the set's rows never
// returned, also where the first set's TIMESTAMP values are converted; one
// whose sets all pass gives its first set's rows, as a lone SELECT does.
TEST_F(RealTargets, MariaDbAProcedureThatFailsAfterItsFirstSetFails) {
  auto& s = DbServers::Get();
  s.MariaDb(
      "CREATE OR REPLACE TABLE later_stamps (id INT PRIMARY KEY, ts TIMESTAMP NULL) SELECT seq AS id, "
      "FROM_UNIXTIME(1705320000 + seq * 3600) AS ts FROM seq_1_to_2");
  s.MariaDb("CREATE OR REPLACE PROCEDURE row_then_failure() BEGIN SELECT 1 AS n; SELECT EXP(1000) AS e; END");
  s.MariaDb(
      "CREATE OR REPLACE PROCEDURE sets_then_failure() BEGIN SELECT id FROM orders ORDER BY id; "
      "SELECT 2 AS m; SET @later = EXP(1000); END");
  s.MariaDb(
      "CREATE OR REPLACE PROCEDURE stamps_then_failure() BEGIN SELECT id, ts FROM later_stamps ORDER BY id; "
      "SELECT EXP(1000) AS e; END");
  s.MariaDb(
      "CREATE OR REPLACE PROCEDURE two_sets() BEGIN SELECT id, item FROM orders ORDER BY id; SELECT 2 AS m; "
      "END");
  s.MariaDb("CREATE OR REPLACE PROCEDURE set_then_statement() BEGIN SELECT 1 AS n; SET @later = 1; END");
  const std::string outOfRange =
      "row iteration error: Error 1690: DOUBLE value is out of range in 'exp(1000)'";
  const struct {
    std::string sql, err, json;
  } cases[] = {
      {"CALL row_then_failure()", outOfRange, "null"},
      {"CALL sets_then_failure()", outOfRange, "null"},
      {"CALL stamps_then_failure()", outOfRange, "null"},
      {"CALL two_sets()", "", R"([{"id":1,"item":"lamp"},{"id":2,"item":"desk"}])"},
      {"CALL set_then_statement()", "", R"([{"n":1}])"},
  };
  for (const auto& c : cases) {
    auto out = maria(c.sql);
    EXPECT_EQ(errOf(out), c.err) << c.sql;
    EXPECT_EQ(jsonOf(out.rows), c.json) << c.sql;
  }
  for (const char* routine :
       {"row_then_failure", "sets_then_failure", "stamps_then_failure", "two_sets", "set_then_statement"})
    s.MariaDb(std::string("DROP PROCEDURE ") + routine);
  s.MariaDb("DROP TABLE later_stamps");
}

// A session in SYSTEM, the servers' default, has its TIMESTAMP values
// converted by the server: 10,000 rows whose JSON comes to just under the
// byte limit (10,478,894 bytes), of forty small numbers each beside the
// time, pass whole with every time in UTC.
TEST_F(RealTargets, MariaDbTimestampsOfASystemSessionWithinTheLimitsPass) {
  ASSERT_EQ(jsonOf(maria("SELECT @@session.time_zone AS z").rows), R"([{"z":"SYSTEM"}])");
  std::string sql = "SELECT a";
  for (const char* names : {"bcdefghijklmnoqrsuvw", "BCDEFGHIJKLMNOQRSUVW"})
    for (const char* c = names; *c != '\0'; ++c) sql += std::string(", 0 AS ") + *c;
  sql += ", REPEAT('x', 764) AS p, t FROM typed.stamped ORDER BY a";
  auto out = maria(sql);
  ASSERT_EQ(errOf(out), "");
  ASSERT_EQ(out.rows.size(), 10000u);
  size_t bytes = 0;
  for (const auto& row : out.rows) bytes += json::Marshal(row).value().size();
  EXPECT_EQ(bytes, 10478894u);
  EXPECT_EQ(json::Marshal(out.rows[0].at("t")).value(), R"("2023-11-14T22:13:21Z")");
  EXPECT_EQ(json::Marshal(out.rows[9999].at("t")).value(), R"("2023-11-15T01:00:00Z")");
}

// An account allowed one connection reads the TIMESTAMP values of a SYSTEM
// session, which the server converts, on its statement's own session
// whatever the length of the values beside them, up to the byte limit:
// values just past 128 KiB (which once left half of what held them
// empty), and one of almost the whole limit. A result past the limit fails
// with the limit's message, not with the refusal of a second session; one
// of more rows than the row limit, past the byte limit in all but not in
// its first 10,000 rows, which a second session would convert as it comes,
// fails with the row limit's message.
TEST_F(RealTargets, MariaDbAOneConnectionAccountReadsTimestampsUpToTheByteLimit) {
  auto& s = DbServers::Get();
  // Row a's time is 1800000000 + a hours: each case reads hours of its own,
  // which no statement of the process has asked before.
  s.MariaDb("CREATE OR REPLACE TABLE typed.hourly (a INT PRIMARY KEY, t TIMESTAMP NULL) SELECT seq AS a, "
            "FROM_UNIXTIME(1800000000 + seq * 3600) AS t FROM seq_1_to_30000");
  s.MariaDb("CREATE USER IF NOT EXISTS 'single'@'%' IDENTIFIED BY 'pw' WITH MAX_USER_CONNECTIONS 1");
  s.MariaDb("GRANT SELECT ON typed.* TO 'single'@'%'");
  const std::string single = testing::CredentialsJSON("single", "pw");
  const auto typed = testing::DbTarget(s.mariadb.Value->DbTargetDetails->DbPort, "typed");
  const std::string past = "result set exceeded maximum size of 10485760 bytes";
  const auto padded = [](size_t length, int from, size_t rows) {
    return "SELECT a, REPEAT('x', " + std::to_string(length) + ") AS pad, t FROM hourly WHERE a >= " +
           std::to_string(from) + " AND a < " + std::to_string(from + static_cast<int>(rows)) + " ORDER BY a";
  };
  const struct {
    std::string sql;
    size_t rows;
    std::string first, last, err;
  } cases[] = {
      {padded(131073, 1, 79), 79, "2027-01-15T09:00:00Z", "2027-01-18T15:00:00Z", ""},
      {padded(133000, 80, 40), 40, "2027-01-18T16:00:00Z", "2027-01-20T07:00:00Z", ""},
      {padded(200000, 120, 52), 52, "2027-01-20T08:00:00Z", "2027-01-22T11:00:00Z", ""},
      {padded(1 << 20, 172, 9), 9, "2027-01-22T12:00:00Z", "2027-01-22T20:00:00Z", ""},
      {padded(10485700, 181, 1), 1, "2027-01-22T21:00:00Z", "2027-01-22T21:00:00Z", ""},
      {padded(131073, 182, 80), 0, "", "", past},
      {padded(10485760, 262, 1), 0, "", "", past},
      // Far more rows than the caller takes, which no second session can
      // convert: only a bounded part of the rest is read past before the
      // statement fails with why no second session converts them.
      {"SELECT h.a, REPEAT('x', 500) AS pad, h.t FROM hourly h JOIN seq_1_to_8 s WHERE h.a > 300", 0, "", "",
       "row iteration error: mysql: cannot open the session that converts TIMESTAMP values: Error 1226: User "
       "'single' has exceeded the 'max_user_connections' resource (current value: 1)"},
      {"SELECT a, REPEAT('x', 500) AS pad, t FROM hourly WHERE a > 300 ORDER BY a", 0, "", "",
       "result set exceeded maximum of 10000 rows"},
  };
  for (const auto& c : cases) {
    const std::string& sql = c.sql;
    // The last statement's connection was closed; the server counts it
    // until its own thread for it has ended, which a loaded machine delays
    // (a thread still sending the join's rows when its client left ends at
    // its next write: two runs of the suite side by side have held it past
    // 15 s). The wait ends as soon as it has.
    ASSERT_TRUE(Eventually(
        [&] {
          return jsonOf(maria("SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE USER = 'single'")
                            .rows) == R"([{"n":0}])";
        },
        std::chrono::seconds(120)))
        << sql;
    auto out = DispatchTargetQuery(bg, "mysql", &typed, single, sql);
    EXPECT_EQ(errOf(out), c.err) << sql;
    if (!c.err.empty()) continue;
    ASSERT_EQ(out.rows.size(), c.rows) << sql;
    size_t bytes = 0;
    for (const auto& row : out.rows) bytes += json::Marshal(row).value().size();
    EXPECT_LE(bytes, 10485760u) << sql;
    EXPECT_EQ(json::Marshal(out.rows.front().at("t")).value(), "\"" + c.first + "\"") << sql;
    EXPECT_EQ(json::Marshal(out.rows.back().at("t")).value(), "\"" + c.last + "\"") << sql;
  }
}

// The limits stop the read: a result of 20 times the row limit, and one
// of ten times the byte limit, fail with their messages once the server
// has sent about the limit, not the whole result (what it sent is what
// the server's socket buffers held beyond).
TEST_F(RealTargets, MariaDbLimitsStopTheRead) {
  auto bytesSent = [] {
    auto out = maria("SHOW GLOBAL STATUS LIKE 'Bytes_sent'");
    const std::string* v = out.rows.empty() ? nullptr : out.rows[0].at("Value").As<std::string>();
    return v != nullptr ? std::stoll(*v) : int64_t{-1};
  };
  // The server may take a while to see a killed statement off when the
  // machine is busy.
  auto idle = [](const char* like) {
    return Eventually(
        [&] {
          auto out = maria(std::string("SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE INFO LIKE '") +
                           like + "%'");
          return jsonOf(out.rows) == R"([{"n":0}])";
        },
        std::chrono::seconds(15));
  };
  const struct {
    std::string sql, err;
    int64_t whole;  // bytes of the whole result
  } cases[] = {
      {"SELECT seq, REPEAT('x', 500) AS pad FROM seq_1_to_200000", "result set exceeded maximum of 10000 rows",
       int64_t{200000} * 500},
      {"SELECT seq, REPEAT('x', 1048576) AS pad FROM seq_1_to_100", "result set exceeded maximum size of 10485760 bytes",
       int64_t{100} << 20},
      // TIMESTAMP values of a SYSTEM session, which the server converts.
      {"SELECT s.a, REPEAT('x', 500) AS pad, s.t FROM typed.stamped s JOIN seq_1_to_20",
       "result set exceeded maximum of 10000 rows", int64_t{200000} * 500},
      // One row of 50 MiB, which the server is set to send.
      {"SELECT REPEAT('x', 52428800) AS big", "result set exceeded maximum size of 10485760 bytes", int64_t{50} << 20},
  };
  for (const auto& c : cases) {
    const int64_t before = bytesSent();
    ASSERT_GE(before, 0);
    EXPECT_EQ(errOf(maria(c.sql)), c.err);
    ASSERT_TRUE(idle(c.sql.substr(0, 14).c_str()))
        << "the statement was ended on the server; its sessions: "
        << jsonOf(maria("SELECT ID, COMMAND, TIME, STATE, INFO FROM information_schema.PROCESSLIST").rows);
    const int64_t sent = bytesSent() - before;
    EXPECT_LT(sent, c.whole / 3) << c.sql << ": the server sent " << sent << " bytes";
  }
}

TEST_F(RealTargets, PostgresLimitsStopTheRead) {
  // Each row the server makes takes a number of the sequence.
  auto made = [] {
    auto out = pg("SELECT last_value AS n FROM public.produced");
    return out.rows.empty() ? std::string("?") : json::Marshal(out.rows[0].at("n")).value_or("?");
  };
  const struct {
    std::string sql, err;
    int64_t rows;  // rows of the whole result
  } cases[] = {
      {"SELECT nextval('public.produced') AS n, repeat('x', 500) AS pad FROM generate_series(1, 200000)",
       "result set exceeded maximum of 10000 rows", 200000},
      {"SELECT nextval('public.produced') AS n, repeat('x', 1048576) AS pad FROM generate_series(1, 100)",
       "result set exceeded maximum size of 10485760 bytes", 100},
  };
  for (const auto& c : cases) {
    DbServers::Get().Postgres("SELECT setval('public.produced', 1, false)");
    EXPECT_EQ(errOf(pg(c.sql)), c.err);
    const int64_t n = std::stoll(made());
    EXPECT_LT(n, c.rows / 3) << c.sql << ": the server made " << n << " rows";
  }
}

// Notices are whole messages, not part of a row: more of them than the
// bound of a row on the wire leave the statement to its end.
TEST_F(RealTargets, PostgresNoticesPastTheRowBoundAreNoRow) {
  auto out = pg("DO $$ BEGIN FOR i IN 1..1200 LOOP RAISE NOTICE '%', repeat('n', 10000); END LOOP; END $$");
  EXPECT_EQ(errOf(out), "");
  EXPECT_TRUE(out.rows.empty());
}

// What a target's server says as notices leaves on standard error at most
// the first 20 of a statement, each a line that gives the server's text
// quoted (no line end or control byte of it begins a line or reaches the
// log as itself) and cut to 512 bytes at a character's start, then one
// line that counts the rest.
TEST_F(RealTargets, PostgresNoticesLeaveAFewQuotedLinesOnStandardError) {
  const std::string said = "INFO: postgres: the server said ";
  const auto numbered = [&](int last) {
    std::vector<std::string> lines;
    for (int i = 1; i <= last; ++i) lines.push_back(said + "\"NOTICE:  n " + std::to_string(i) + "\"");
    return lines;
  };
  const auto plus = [](std::vector<std::string> lines, const std::string& last) {
    lines.push_back(last);
    return lines;
  };
  std::string accents;
  for (int i = 0; i < 251; ++i) accents += "\u00e9";
  const struct {
    std::string sql;
    std::vector<std::string> lines;
  } cases[] = {
      {"DO $$BEGIN FOR i IN 1..100000 LOOP RAISE NOTICE 'n %', i; END LOOP; END$$",
       plus(numbered(20), "INFO: postgres: 99980 of the statement's notices are not in the log")},
      {"DO $$BEGIN FOR i IN 1..21 LOOP RAISE NOTICE 'n %', i; END LOOP; END$$",
       plus(numbered(20), "INFO: postgres: 1 of the statement's notices is not in the log")},
      {"DO $$BEGIN FOR i IN 1..20 LOOP RAISE NOTICE 'n %', i; END LOOP; END$$", numbered(20)},
      {"DO $$BEGIN RAISE NOTICE '%', 'x' || chr(10) || 'forged'; END$$", {said + R"("NOTICE:  x\nforged")"}},
      {"DO $$BEGIN RAISE NOTICE '%', 'a' || chr(27) || '[31mred' || chr(13) || chr(9) || 'b'; END$$",
       {said + R"("NOTICE:  a\x1b[31mred\r\tb")"}},
      {"DO $$BEGIN RAISE NOTICE '%', repeat('y', 5000); END$$",
       {said + "\"NOTICE:  " + std::string(503, 'y') + "\" (the first 512 of 5009 bytes)"}},
      // "NOTICE:  " and 300 two-byte characters: byte 512 is the second of one.
      {"DO $$BEGIN RAISE NOTICE '%', repeat(chr(233), 300); END$$",
       {said + "\"NOTICE:  " + accents + "\" (the first 511 of 609 bytes)"}},
  };
  const std::regex prefix("^[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{9} \\[" +
                          std::to_string(getpid()) + "\\]: ");
  for (const auto& c : cases) {
    log::testing::FullStandardError captured;
    ASSERT_TRUE(captured.Full());
    captured.Drain();
    auto out = pg(c.sql);
    const std::string text = captured.Restore();
    EXPECT_EQ(errOf(out), "") << c.sql;
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      lines.push_back(
          std::regex_replace(text.substr(at, end - at), prefix, "", std::regex_constants::format_first_only));
      at = end + 1;
    }
    EXPECT_EQ(lines, c.lines) << c.sql;
  }
}

// One row of about 19 times the byte limit fails with the limit's message
// as it comes, in a child process whose address space has room for libpq's
// buffer of the row's length (reserved as its head comes; 256 MiB) and
// 64 MiB more, not for the row read into it and copied out. Not built in
// the sanitizers' trees: they map terabytes of shadow memory.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(RealTargets, PostgresOneRowFarPastTheLimitIsRefusedAsItComes) {
  auto& s = DbServers::Get();
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe[0]);
    std::string said;
    rlim_t pages = 0;  // the size of the address space now
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t most = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{320} << 20);
    const rlimit as{most, most};
    if (pages == 0 || setrlimit(RLIMIT_AS, &as) != 0) {
      said = "cannot limit the address space";
    } else {
      auto out = DispatchTargetQuery(bg, "postgres", &s.postgres, s.postgresCreds, "SELECT repeat('x', 200000000) AS big");
      said = out.err ? out.err->Message() : "rows: " + std::to_string(out.rows.size());
    }
    const bool written = write(pipe[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    _exit(written ? 0 : 1);
  }
  close(pipe[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = read(pipe[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  close(pipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's status: " << status;
  EXPECT_EQ(said, "result set exceeded maximum size of 10485760 bytes");
}
#endif

// A statement ended early is cancelled on the server; when the route to
// the server drops every packet the cancel cannot reach it, and still the
// call ends soon after its deadline.
TEST_F(RealTargets, PostgresCancelEndsTheStatementAndWaitsNoLongerThanTheDeadline) {
  auto& s = DbServers::Get();
  const auto sleeping = [] {
    auto out = pg("SELECT count(*) AS n FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(30)'");
    return jsonOf(out.rows);
  };
  EXPECT_EQ(errOf(pg("SELECT pg_sleep(30)", bg.WithTimeout(Milliseconds(300)))),
            "failed to execute query: context deadline exceeded");
  EXPECT_TRUE(Eventually([&] { return sleeping() == R"([{"n":0}])"; }))
      << "the statement still runs on the server: " << sleeping();

  // The relay passes the login and the first rows, then nothing.
  local_server::LoopbackRelay relay(std::stoi(s.postgres.Value->DbTargetDetails->DbPort), 64 << 10);
  const auto behindRelay = testing::DbTarget(std::to_string(relay.Port()), "postgres");
  const auto started = std::chrono::steady_clock::now();
  auto out = DispatchTargetQuery(bg.WithTimeout(Milliseconds(300)), "postgres", &behindRelay, s.postgresCreds,
                                 "SELECT n, repeat('x', 1000) AS pad FROM generate_series(1, 100000) AS n");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(relay.Stalled());
  EXPECT_EQ(errOf(out), "row iteration error: context deadline exceeded");
  EXPECT_LT(took, kFarBelowAHold) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// A COPY to or from the client ends as the statement's error at once, on
// either way of reading, and the connection runs the next statement.
TEST_F(RealTargets, PostgresCopyEndsAsTheStatementsError) {
  auto& s = DbServers::Get();
  types::DbTargetDetails d = *s.postgres.Value->DbTargetDetails;
  d.DbUserName = sqldb::testing::kPgUser;
  d.DbPwd = sqldb::testing::kPgPassword;
  const std::string copyOut = "postgres: COPY TO STDOUT is not supported; select the rows instead";
  const std::string copyIn = "ERROR:  COPY from stdin failed: the client sends no COPY data";
  const struct {
    std::string sql, err;
  } cases[] = {
      {"COPY sales.orders TO STDOUT", copyOut},
      {"COPY (SELECT g, repeat('x', 100) FROM generate_series(1, 200000) AS g) TO STDOUT", copyOut},
      {"COPY sales.orders FROM STDIN", copyIn},
      {"COPY sales.orders (id, item) FROM STDIN WITH (FORMAT csv)", copyIn},
  };
  auto conn = DefaultDbConnectors().sql(bg, "postgres", d);
  ASSERT_TRUE(conn) << conn.error().Message();
  for (bool whole : {false, true}) {
    for (const auto& c : cases) {
      // A COPY left waiting would hold the statement until its deadline.
      const auto ctx = bg.WithTimeout(Seconds(60));
      const auto started = std::chrono::steady_clock::now();
      std::string err;
      if (whole) {
        auto r = conn->query(ctx, c.sql);
        err = r ? "" : r.error().Message();
      } else {
        auto r = conn->rows(ctx, c.sql);
        err = r ? "" : r.error().Message();
      }
      EXPECT_LT(std::chrono::steady_clock::now() - started, kFarBelowAHold) << c.sql;
      EXPECT_TRUE(err.starts_with(c.err)) << c.sql << ": " << err;
      auto next = conn->query(bg, "SELECT count(*) AS n FROM sales.orders");
      ASSERT_TRUE(next) << c.sql << ": " << next.error().Message();
      ASSERT_EQ(next->values.size(), 1u);
      EXPECT_EQ(next->values[0][0], std::optional<std::string>("2")) << c.sql;
    }
  }
  conn->release();
  auto out = pg("COPY sales.orders TO STDOUT");
  EXPECT_EQ(errOf(out), "failed to execute query: " + copyOut);
}

// Text comes as the server holds it in a LATIN1 database, and a statement
// naming a column of non-ASCII letters finds it; bytea in the escape
// output form reads as its bytes.
TEST_F(RealTargets, PostgresTextOfOtherEncodingsAndByteaForms) {
  auto& s = DbServers::Get();
  for (const char* sql : {"SELECT * FROM words", "SELECT \"été\" FROM words WHERE \"été\" = 'café'"}) {
    auto out = DispatchTargetQuery(bg, "postgres", &s.postgresLatin1, s.postgresCreds, sql);
    EXPECT_EQ(errOf(out), "") << sql;
    EXPECT_EQ(jsonOf(out.rows), R"([{"été":"café"}])") << sql;
  }
  const struct {
    std::string sql, json;
  } bytea[] = {
      {"SELECT data FROM blobs", R"([{"data":"\u0000\ufffd\\hi\n"}])"},
      {"SELECT '\\\\'::bytea AS a, ''::bytea AS b, 'x\\101y'::bytea AS c, NULL::bytea AS d",
       R"([{"a":"\\","b":"","c":"xAy","d":null}])"},
  };
  for (const auto& c : bytea) {
    auto out = DispatchTargetQuery(bg, "postgres", &s.postgresEscape, s.postgresCreds, c.sql);
    EXPECT_EQ(errOf(out), "") << c.sql;
    EXPECT_EQ(jsonOf(out.rows), c.json) << c.sql;
  }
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

// Every SQL road's login and first ping end by the caller's deadline,
// however the server falls silent: after its greeting (MySQL speaks
// first; the others' servers never answer the client's first message),
// after the login, or after the first statement. The caller gets its own
// reason, behind the road's failure.
TEST(DispatchTargetQuery, TheCallersDeadlineEndsEveryRoadsLoginAndFirstPing) {
  sqldb::testing::SilentAfterLogin mysqlGreeting(-1), mysqlLogin(2);
  ::fake::HostilePostgres pgGreeting(::fake::HostilePostgres::Silent, -1),
      pgLogin(::fake::HostilePostgres::Silent, 0), pgStatement(::fake::HostilePostgres::Silent, 1);
  local_server::LoopbackListener silent(local_server::NeverAnswer);
  const std::string silentPort = std::to_string(silent.Port());
  // Their pings never answered.
  ::fake::TdsServer tds{"anyone", "any", "app"};
  tds.holdUntilAttention.insert("SELECT 1");
  sqldb::testing::FakeHana hana;
  hana.statements[sqldb::testing::kHanaPing].hang = true;
  const std::string anyone = testing::CredentialsJSON("anyone", "any"),
                    hanaLogin = testing::CredentialsJSON("SYSTEM", sqldb::testing::kHanaPassword);
  targets::SetSnowflakeBaseURLForTests("http://127.0.0.1:" + silentPort);
  const struct Case {
    std::string name, type, port, err, creds = "";
  } cases[] = {
      {"mysql, silent after its greeting", "mysql", std::to_string(mysqlGreeting.Port()),
       "failed to connect to MySQL: mysql: could not establish a connection: context deadline exceeded"},
      {"mysql, silent after the login", "mysql", std::to_string(mysqlLogin.Port()),
       "failed to connect to MySQL: mysql: could not establish a connection: context deadline exceeded"},
      {"postgres, silent at once", "postgres", pgGreeting.Port(),
       "failed to connect to Postgres: postgres: could not establish a connection: context deadline exceeded"},
      {"postgres, silent after the login", "postgres", pgLogin.Port(),
       "failed to connect to Postgres: postgres: could not establish a connection: context deadline exceeded"},
      {"redshift, silent after the login", "redshift", pgLogin.Port(),
       "failed to connect to Postgres: postgres: could not establish a connection: context deadline exceeded"},
      {"postgres, silent after the first statement", "postgres", pgStatement.Port(),
       "failed to execute query: context deadline exceeded"},
      {"mssql, silent at once", "mssql", silentPort, "failed to connect to MSSQL: "},
      {"mssql, silent after the login", "mssql", tds.Port(), "failed to connect to MSSQL: "},
      {"oracle, silent at once", "oracle", silentPort, "failed to connect to Oracle: "},
      {"hanadb, silent at once", "hanadb", silentPort, "failed to connect to HanaDB: "},
      {"hanadb, silent after the login", "hanadb", hana.Port(), "failed to connect to HanaDB: ", hanaLogin},
      {"snowflake, silent at once", "snowflake", silentPort, "failed to connect to Snowflake: "},
  };
  struct Outcome {
    std::string err;
    std::chrono::milliseconds took{0};
  };
  std::vector<Outcome> outcomes(std::size(cases));
  {
    std::vector<std::jthread> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
      runs.emplace_back([&, i] {
        auto target = testing::DbTarget(cases[i].port, "app");
        target.Value->DbTargetDetails->SnowflakeAccountName = "acme";
        const auto started = std::chrono::steady_clock::now();
        auto out = DispatchTargetQuery(bg.WithTimeout(Seconds(3)), cases[i].type, &target,
                                       cases[i].creds.empty() ? anyone : cases[i].creds, "SELECT 1");
        outcomes[i] = {errOf(out), std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started)};
      });
    }
  }
  targets::SetSnowflakeBaseURLForTests("");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto& o = outcomes[i];
    if (c.err.ends_with(": ")) {
      EXPECT_TRUE(o.err.starts_with(c.err) && o.err.ends_with(": context deadline exceeded")) << c.name << ": " << o.err;
    } else {
      EXPECT_EQ(o.err, c.err) << c.name;
    }
    // The servers stay silent for ever: a road that missed the deadline
    // would not end at all, however far the ceiling is from it.
    EXPECT_LT(o.took, std::chrono::seconds(30)) << c.name << ": " << o.took.count() << " ms";
    EXPECT_GE(o.took, std::chrono::milliseconds(2900)) << c.name << ": " << o.took.count() << " ms";
  }
}

// Standard error made a full pipe that nobody reads while this lives: a
// write that waits for it would wait for ever. Should one wait all the
// same, the pipe is read after a minute, so that the test fails on its
// times instead of hanging.
class UnreadStandardError {
 public:
  UnreadStandardError()
      : rescue_([this](std::stop_token stop) {
          std::mutex mu;
          std::condition_variable_any cv;
          std::unique_lock lock(mu);
          cv.wait_for(lock, stop, std::chrono::minutes(1), [] { return false; });
          if (!stop.stop_requested()) pipe_.Drain();
        }) {}
  bool Full() const { return pipe_.Full(); }

 private:
  log::testing::FullStandardError pipe_;
  std::jthread rescue_;  // stopped and joined before the pipe is restored
};

// A server that never stops sending holds no statement past its deadline
// or its cancel: rows without pause on the road that reads them as they
// come, notices without pause on both roads, while standard error is a
// pipe nobody reads.
TEST(PostgresRoad, AServerThatNeverStopsSendingHoldsNoStatement) {
  using Clock = std::chrono::steady_clock;
  using ::fake::HostilePostgres;
  UnreadStandardError unread;
  ASSERT_TRUE(unread.Full());
  const auto connect = [](const HostilePostgres& server) {
    auto target = testing::DbTarget(server.Port(), "app");
    return targets::PostgresDbConnectionFromTarget(*target.Value->DbTargetDetails);
  };
  const std::function<bool()> never = [] { return false; };
  for (auto mode : {HostilePostgres::Rows, HostilePostgres::Notices}) {
    SCOPED_TRACE(mode == HostilePostgres::Rows ? "rows" : "notices");
    HostilePostgres server(mode, 1);  // the login's SELECT 1 answered
    {
      auto conn = connect(server);
      ASSERT_TRUE(conn) << conn.error().Message();
      const auto started = Clock::now();
      std::string err;
      auto rows = conn->pool->Conn()->QueryRows("SELECT flood", 3000, 0, never, &err);
      std::vector<std::optional<std::string>> row;
      while (rows && rows->Next(&row, &err)) {
      }
      const auto took = Clock::now() - started;
      EXPECT_EQ(err, "i/o timeout");
      EXPECT_LT(took, kFarBelowAHold);
      EXPECT_FALSE(conn->pool->Conn()->Usable());
      rows.reset();
      conn->pool->Close();
    }
    {
      // Cancelled by its caller half a second in.
      auto conn = connect(server);
      ASSERT_TRUE(conn) << conn.error().Message();
      const auto started = Clock::now();
      const std::function<bool()> cancelled = [&] { return Clock::now() - started > std::chrono::milliseconds(500); };
      std::string err;
      auto rows = conn->pool->Conn()->QueryRows("SELECT flood", 60000, 0, cancelled, &err);
      std::vector<std::optional<std::string>> row;
      while (rows && rows->Next(&row, &err)) {
      }
      EXPECT_EQ(err, "context canceled");
      EXPECT_LT(Clock::now() - started, kFarBelowAHold);
      rows.reset();
      conn->pool->Close();
    }
  }
  // Notices on the road that reads a result whole, and through the engine.
  HostilePostgres notices(HostilePostgres::Notices, 1);
  {
    auto conn = connect(notices);
    ASSERT_TRUE(conn) << conn.error().Message();
    const auto started = Clock::now();
    sqldb::PqRows rows;
    std::string err;
    EXPECT_FALSE(conn->pool->Conn()->Query("SELECT flood", {}, 3000, 3000, never, &rows, &err));
    EXPECT_EQ(err, "i/o timeout");
    EXPECT_LT(Clock::now() - started, kFarBelowAHold);
    conn->pool->Close();
  }
  const auto target = testing::DbTarget(notices.Port(), "app");
  const auto started = Clock::now();
  auto out = DispatchTargetQuery(bg.WithTimeout(Seconds(3)), "postgres", &target,
                                 testing::CredentialsJSON("anyone", "any"), "SELECT flood");
  EXPECT_EQ(errOf(out), "failed to execute query: context deadline exceeded");
  EXPECT_LT(Clock::now() - started, kFarBelowAHold);
}

// The road's descriptor swap under libpq (its socket replaced by a socket
// pair once connected) holds only while libpq does nothing with that
// descriptor but read, write and poll it; that was checked for these major
// versions, and another one must be checked before it is used. (The
// session's cancel key is read from libpq 15's PGcancel only; with any
// other, libpq's own calls send the cancel.)
TEST(PostgresRoad, TheLinkedLibpqIsAVersionTheDescriptorSwapWasCheckedWith) {
  const int major = PQlibVersion() / 10000;
  EXPECT_TRUE(major == 15) << "libpq " << PQlibVersion()
                           << ": check that it only reads, writes and polls a connected socket, then add it here";
}

// Behind a pooler the statement still ends on the server: the cancel is
// the protocol's request with the session's key, which the pooler
// forwards to the server session it runs on.
TEST_F(RealTargets, PostgresCancelPassesAPooler) {
  auto& s = DbServers::Get();
  std::optional<sqldb::testing::PgBouncer> bouncer;
  try {
    bouncer.emplace(std::stoi(s.postgres.Value->DbTargetDetails->DbPort));
  } catch (const std::exception& e) {
    MORVELIN_SKIP_UNLESS_CI(e.what());
  }
  const auto target = testing::DbTarget(std::to_string(bouncer->port()), "postgres");
  const std::string creds = testing::CredentialsJSON(sqldb::testing::kPgUser, sqldb::testing::kPgPassword);
  ASSERT_EQ(errOf(DispatchTargetQuery(bg, "postgres", &target, creds, "SELECT 1")), "");
  const auto running = [] {
    return jsonOf(pg("SELECT count(*) AS n FROM pg_stat_activity WHERE state = 'active' AND "
                     "query = 'SELECT pg_sleep(31)'")
                      .rows);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  auto out = DispatchTargetQuery(bg.WithDeadline(deadline), "postgres", &target, creds, "SELECT pg_sleep(31)");
  EXPECT_EQ(errOf(out), "failed to execute query: context deadline exceeded");
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline + std::chrono::seconds(1) - std::chrono::steady_clock::now());
  EXPECT_TRUE(Eventually([&] { return running() == R"([{"n":0}])"; }, std::max(left, std::chrono::milliseconds(1))))
      << "the statement still runs on the server: " << running();
}

// How many statements of the given text the real server runs now.
int64_t Running(const std::string& sql) {
  auto& s = DbServers::Get();
  auto out = DispatchTargetQuery(bg, "postgres", &s.postgres, s.postgresCreds,
                                 "SELECT count(*) AS n FROM pg_stat_activity WHERE state = 'active' AND query = '" +
                                     sql + "'");
  if (out.err || out.rows.size() != 1) return -1;
  auto n = json::Marshal(out.rows[0].at("n"));
  return n ? std::stoll(*n) : -1;
}

// A host that takes cancel requests and never answers them holds each for
// the cancel's bound (2 s) at most: eight of them (two to each of four such
// hosts) are held while a statement on a real server passes its deadline,
// and it is gone from the server within a second of its deadline.
TEST_F(RealTargets, PostgresCancelsThatAHostNeverAnswersFreeTheirPlacesAtTheirBound) {
  using Clock = std::chrono::steady_clock;
  using ::fake::HostilePostgres;
  std::vector<std::unique_ptr<HostilePostgres>> hosts;
  std::vector<types::GetTargetDetailsOutput> silent;
  for (int i = 0; i < 4; ++i) {
    hosts.push_back(
        std::make_unique<HostilePostgres>(HostilePostgres::Silent, 1, HostilePostgres::Cancels::Held));
    silent.push_back(testing::DbTarget(hosts.back()->Port(), "app"));
  }
  std::vector<std::string> errs(8);
  {
    std::vector<std::jthread> runs;
    for (size_t i = 0; i < errs.size(); ++i) {
      runs.emplace_back([&, i] {
        errs[i] = errOf(DispatchTargetQuery(bg.WithTimeout(Milliseconds(300)), "postgres", &silent[i % 4],
                                            testing::CredentialsJSON("anyone", "any"), "SELECT 1"));
      });
    }
  }
  for (const auto& err : errs) EXPECT_EQ(err, "failed to execute query: context deadline exceeded");
  const auto heldNow = [&] {
    int n = 0;
    for (const auto& h : hosts) n += h->CancelsHeld();
    return n;
  };
  ASSERT_TRUE(Eventually([&] { return heldNow() == 8; })) << heldNow() << " cancels held";
  for (const auto& h : hosts) EXPECT_EQ(h->CancelsHeld(), 2);
  const auto held = Clock::now();

  const std::string sleep = "SELECT pg_sleep(32)";
  const auto deadline = Clock::now() + std::chrono::milliseconds(1200);
  EXPECT_EQ(errOf(pg(sleep, bg.WithDeadline(deadline))),
            "failed to execute query: context deadline exceeded");
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline + std::chrono::seconds(1) -
                                                                          Clock::now());
  EXPECT_TRUE(Eventually([&] { return Running(sleep) == 0; }, std::max(left, std::chrono::milliseconds(1))))
      << Running(sleep) << " still run on the server";
  const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(
      held + std::chrono::milliseconds(2500) - Clock::now());
  EXPECT_TRUE(Eventually([&] { return heldNow() == 0; }, std::max(bound, std::chrono::milliseconds(1))))
      << heldNow() << " cancels still held";
}

// The places are shared by server: a host that takes cancel requests and
// never answers them has two on their way at once, however many of its
// cancels wait, each place given back once its request is sent, and the
// others' cancels run beside them. Eight statements on such a host pass
// their deadline just before forty on a real server do: all forty are gone
// from the server within 1.5 s of their calls' return, and before the host
// lets go of the eight it holds. The same in a process that holds 1 GiB, as
// a gateway does.
TEST_F(RealTargets, PostgresCancelsOfAHostThatNeverAnswersLeaveOtherServersTheirPlaces) {
  using Clock = std::chrono::steady_clock;
  using ::fake::HostilePostgres;
  const std::string creds = testing::CredentialsJSON(sqldb::testing::kPgUser, sqldb::testing::kPgPassword);
  const auto honest = DbServers::Get().postgres;
  const struct {
    size_t held;  // bytes the process holds besides
    std::string sleep;
  } cases[] = {{0, "SELECT pg_sleep(36)"}, {size_t{1} << 30, "SELECT pg_sleep(37)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held == 0 ? "as it is" : "holding 1 GiB");
    void* mem = nullptr;
    if (c.held != 0) {
      mem = mmap(nullptr, c.held, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      ASSERT_NE(mem, MAP_FAILED);
    }
    HostilePostgres host(HostilePostgres::Silent, 1, HostilePostgres::Cancels::Held);
    const auto silent = testing::DbTarget(host.Port(), "app");
    // Time for forty logins at once first, on a loaded machine too.
    const auto deadline = Clock::now() + std::chrono::seconds(4);
    std::vector<std::string> silentErrs(8), errs(40);
    std::vector<Clock::time_point> returned(errs.size());
    {
      std::vector<std::jthread> runs;
      for (auto& err : silentErrs) {
        runs.emplace_back([&] {
          err = errOf(DispatchTargetQuery(bg.WithDeadline(deadline - std::chrono::milliseconds(100)),
                                          "postgres", &silent, testing::CredentialsJSON("anyone", "any"),
                                          "SELECT 1"));
        });
      }
      for (size_t i = 0; i < errs.size(); ++i) {
        runs.emplace_back([&, i] {
          errs[i] =
              errOf(DispatchTargetQuery(bg.WithDeadline(deadline), "postgres", &honest, creds, c.sleep));
          returned[i] = Clock::now();
        });
      }
    }
    const int heldAfter = host.CancelsHeld();
    for (const auto& err : silentErrs) EXPECT_EQ(err, "failed to execute query: context deadline exceeded");
    for (const auto& err : errs) EXPECT_EQ(err, "failed to execute query: context deadline exceeded");
    EXPECT_EQ(heldAfter, 8) << "the silent host's cancels held as the statements returned";
    const auto first = *std::min_element(returned.begin(), returned.end());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        first + std::chrono::milliseconds(1500) - Clock::now());
    EXPECT_TRUE(
        Eventually([&] { return Running(c.sleep) == 0; }, std::max(left, std::chrono::milliseconds(1))))
        << Running(c.sleep) << " of 40 still run on the server";
    EXPECT_EQ(host.CancelsHeld(), 8) << "the silent host's cancels held as the last statement was gone";
    // Its own end at the bound, before the next case.
    EXPECT_TRUE(Eventually([&] { return host.CancelsHeld() == 0; }, std::chrono::milliseconds(4000)));
    if (mem != nullptr) munmap(mem, c.held);
  }
}

// A few hosts that take cancel requests and never answer them take no
// honest server's turn: two such hosts, each on four addresses (eight
// host:ports, two held cancels each), beside forty statements on a real
// server that pass their deadline at once, all forty gone from the server
// within 1.5 s of their calls' return.
TEST_F(RealTargets, PostgresCancelsOfSilentHostsOnManyAddressesLeaveAnHonestServerItsTurn) {
  using Clock = std::chrono::steady_clock;
  using ::fake::HostilePostgres;
  const std::string creds = testing::CredentialsJSON(sqldb::testing::kPgUser, sqldb::testing::kPgPassword);
  const auto honest = DbServers::Get().postgres;
  std::vector<std::unique_ptr<HostilePostgres>> hosts;
  std::vector<types::GetTargetDetailsOutput> silent;
  for (int i = 0; i < 8; ++i) {
    hosts.push_back(
        std::make_unique<HostilePostgres>(HostilePostgres::Silent, 1, HostilePostgres::Cancels::Held));
    silent.push_back(testing::DbTarget(hosts.back()->Port(), "app"));
  }
  const std::string sleep = "SELECT pg_sleep(38)";
  // Time for the 56 logins at once first, on a loaded machine too.
  const auto deadline = Clock::now() + std::chrono::seconds(4);
  std::vector<std::string> silentErrs(16), errs(40);
  std::vector<Clock::time_point> returned(errs.size());
  {
    std::vector<std::jthread> runs;
    for (size_t i = 0; i < silentErrs.size(); ++i) {
      runs.emplace_back([&, i] {
        silentErrs[i] = errOf(DispatchTargetQuery(bg.WithDeadline(deadline - std::chrono::milliseconds(100)),
                                                  "postgres", &silent[i % silent.size()],
                                                  testing::CredentialsJSON("anyone", "any"), "SELECT 1"));
      });
    }
    for (size_t i = 0; i < errs.size(); ++i) {
      runs.emplace_back([&, i] {
        errs[i] = errOf(DispatchTargetQuery(bg.WithDeadline(deadline), "postgres", &honest, creds, sleep));
        returned[i] = Clock::now();
      });
    }
  }
  const auto heldNow = [&] {
    int n = 0;
    for (const auto& h : hosts) n += h->CancelsHeld();
    return n;
  };
  const int heldAfter = heldNow();
  for (const auto& err : silentErrs) EXPECT_EQ(err, "failed to execute query: context deadline exceeded");
  for (const auto& err : errs) EXPECT_EQ(err, "failed to execute query: context deadline exceeded");
  EXPECT_EQ(heldAfter, 16) << "the silent hosts' cancels held as the statements returned";
  const auto first = *std::min_element(returned.begin(), returned.end());
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      first + std::chrono::milliseconds(1500) - Clock::now());
  EXPECT_TRUE(Eventually([&] { return Running(sleep) == 0; }, std::max(left, std::chrono::milliseconds(1))))
      << Running(sleep) << " of 40 still run on the server";
  EXPECT_TRUE(Eventually([&] { return heldNow() == 0; }, std::chrono::milliseconds(4000)))
      << heldNow() << " cancels still held";
}

// Twelve statements that pass their deadline at once, more than the pool
// has places, all end on the server within 1.5 s of it: directly and
// through a pooler in either of its modes.
TEST_F(RealTargets, PostgresStatementsPastTheirDeadlineAtOnceAllEnd) {
  using Clock = std::chrono::steady_clock;
  const int serverPort = std::stoi(DbServers::Get().postgres.Value->DbTargetDetails->DbPort);
  const std::string creds = testing::CredentialsJSON(sqldb::testing::kPgUser, sqldb::testing::kPgPassword);
  const struct {
    std::string road, sleep;  // each road's own statement
  } roads[] = {{"direct", "SELECT pg_sleep(33)"}, {"session", "SELECT pg_sleep(34)"},
               {"transaction", "SELECT pg_sleep(35)"}};
  for (const auto& [road, sleep] : roads) {
    SCOPED_TRACE(road);
    std::optional<sqldb::testing::PgBouncer> bouncer;
    if (road != "direct") {
      try {
        bouncer.emplace(serverPort, road);
      } catch (const std::exception& e) {
        MORVELIN_SKIP_UNLESS_CI(e.what());
      }
    }
    const auto target = testing::DbTarget(std::to_string(bouncer ? bouncer->port() : serverPort), "postgres");
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    std::vector<std::string> errs(12);
    {
      std::vector<std::jthread> runs;
      for (auto& err : errs) {
        runs.emplace_back(
            [&] { err = errOf(DispatchTargetQuery(bg.WithDeadline(deadline), "postgres", &target, creds, sleep)); });
      }
    }
    for (const auto& err : errs) EXPECT_EQ(err, "failed to execute query: context deadline exceeded");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline + std::chrono::milliseconds(1500) -
                                                                            Clock::now());
    EXPECT_TRUE(Eventually([&] { return Running(sleep) == 0; }, std::max(left, std::chrono::milliseconds(1))))
        << Running(sleep) << " still run on the server";
  }
}

}  // namespace
}  // namespace morvelin::kvt
