#include "remote/sqldb/db.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "core/testing/eventually.h"
#include "core/testing/loopback_relay.h"
#include "core/testing/refused_syscalls.h"
#include "infra/log/testing.h"
#include "remote/sqldb/mysql/mariadb_testing.h"
#include "remote/sqldb/mysql/silent_server_testing.h"
#include "remote/sqldb/read_rows_testing.h"
#include "remote/sqldb/time_text.h"

namespace morvelin::sqldb {
namespace {

using log::testing::RecordingLogger;

class LoggerScope {
 public:
  LoggerScope() : previous_(log::GetLogger()) { log::SetLogger(logger); }
  ~LoggerScope() { log::SetLogger(previous_); }
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();

 private:
  std::shared_ptr<log::LoggerI> previous_;
};

// A configuration with every value settable.
struct TestConfig final : DbConfig {
  std::string host = "127.0.0.1", port, user = testing::kUser, password = testing::kPassword,
              name = testing::kDatabase, isolation = "2", maxOpen = "7", maxIdle = "3";
  std::string GetDBServerCertificates() const override { return ""; }
  std::string GetDBServerName() const override { return ""; }
  std::string GetDbHost() const override { return host; }
  std::string GetDbIsolationLevel() const override { return isolation; }
  std::string GetDbMaxIdleConnections() const override { return maxIdle; }
  std::string GetDbMaxOpenConnections() const override { return maxOpen; }
  std::string GetDbName() const override { return name; }
  std::string GetDbPassword() const override { return password; }
  std::string GetDbPort() const override { return port; }
  std::string GetDbUserName() const override { return user; }
  std::string GetSSLConnectionCertificate() const override { return ""; }
  bool GetSSLConnectionMode() const override { return false; }
  bool IsReadonly() const override { return false; }
};

// What the MySQL target code does: connection options from the configuration.
std::shared_ptr<SqlDB> OpenFor(const DbConfig& c) {
  MySqlOptions o;
  o.host = c.GetDbHost();
  o.port = static_cast<unsigned>(std::stoi(c.GetDbPort()));
  o.user = c.GetDbUserName();
  o.password = c.GetDbPassword();
  o.database = c.GetDbName();
  o.connectTimeoutSeconds = 2;
  return OpenMySQL(o);
}

// The test user's options with a row bound of 1 MiB.
MySqlOptions RowBoundOptions(int port) {
  MySqlOptions o;
  o.host = "127.0.0.1";
  o.port = static_cast<unsigned>(port);
  o.user = testing::kUser;
  o.password = testing::kPassword;
  o.database = testing::kDatabase;
  o.connectTimeoutSeconds = 2;
  o.maxRowBytes = 1 << 20;
  return o;
}

// What is waited for here is asked of a server: every 20 ms, for 20 s.
template <class F>
bool Eventually(F f, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return test_env::Eventually(f, limit, std::chrono::milliseconds(20));
}

class MySqlHandleTest : public ::testing::Test {
 protected:
  MySqlHandleTest() { SetCheckerIntervalForTests(Milliseconds(100)); }
  ~MySqlHandleTest() override { SetCheckerIntervalForTests(Seconds(5)); }
  testing::MariaDbServer server_;
};

TEST_F(MySqlHandleTest, TargetRecordGivesPoolSettingsAndLogsTheLevel) {
  types::DbTargetDetails details;
  details.DbHostName = "127.0.0.1";
  details.DbPort = std::to_string(server_.port());
  details.DbUserName = testing::kUser;
  details.DbPwd = testing::kPassword;
  details.DbName = testing::kDatabase;
  DbTargetConfig config(details);
  LoggerScope logs;
  auto db = getDBHandle(config, OpenFor(config));
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  auto pool = (*db)->GetSqlDBHandle();
  EXPECT_EQ(pool->MaxOpenConns(), 150);
  EXPECT_EQ(pool->MaxIdleConns(), 50);
  EXPECT_EQ(pool->ConnMaxLifetime(), Minutes(30));
  EXPECT_EQ((*db)->isolationLvl(), 4);
  EXPECT_TRUE((*db)->ConnUp());
  EXPECT_EQ(logs.logger->Lines(),
            (std::vector<std::string>{"INFO: Checking database connection...", "INFO: Database connection established",
                                      "INFO: Database appdb will use 4 isolation level for transactions",
                                      "INFO: Starting database connection checker...", "INFO: Database is ready"}));
  auto row = pool->QueryRow("SELECT 1 + 1, NULL, DATABASE()");
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(*row, (std::vector<std::optional<std::string>>{"2", std::nullopt, "appdb"}));
  EXPECT_EQ(*pool->Exec("CREATE TABLE t (a INT)"), 0);
  EXPECT_EQ(*pool->Exec("INSERT INTO t VALUES (1), (2)"), 2);
  EXPECT_EQ(pool->QueryRow("SELECT a FROM t WHERE a > 5").error().Message(), "sql: no rows in result set");
  (*db)->Close();
}

TEST_F(MySqlHandleTest, CheckerFollowsTheServerAndStopsOnClose) {
  TestConfig config;
  config.port = std::to_string(server_.port());
  LoggerScope logs;
  auto db = getDBHandle(config, OpenFor(config));
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  EXPECT_EQ((*db)->GetSqlDBHandle()->MaxOpenConns(), 7);
  EXPECT_EQ((*db)->GetSqlDBHandle()->MaxIdleConns(), 3);

  server_.Stop();
  ASSERT_TRUE(Eventually([&] { return !(*db)->ConnUp(); }));
  EXPECT_TRUE(logs.logger->Has("ERROR: Database connectivity failed. Attempt: 0. Err: "));
  EXPECT_TRUE(logs.logger->Has("ERROR: Database connectivity failed. Attempt: 2. Err: "));
  server_.Start();
  ASSERT_TRUE(Eventually([&] { return (*db)->ConnUp(); }));
  ASSERT_TRUE(Eventually([&] { return logs.logger->Has("INFO: Database connectivity recovered after "); }));

  (*db)->Close();
  logs.logger->Clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(logs.logger->Lines().empty());
  EXPECT_EQ((*db)->GetSqlDBHandle()->Ping().error().Message(), "sql: database is closed");
  for (const auto& line : logs.logger->Lines()) EXPECT_EQ(line.find(testing::kPassword), std::string::npos);
}

// A statement still running when its context ends is ended on the server;
// the error is the context's, well within a second of the deadline, and
// the pool does not keep the connection, whose session may be out of step.
TEST_F(MySqlHandleTest, AnEndedContextEndsTheRunningStatement) {
  TestConfig config;
  config.port = std::to_string(server_.port());
  auto pool = OpenFor(config);
  ASSERT_TRUE(pool->Ping().has_value());
  ASSERT_EQ(pool->OpenConnections(), 1);
  std::stop_source stop;
  const struct {
    http_ex::CancelContext ctx;
    bool stopped;  // ended by a stop 300 ms in, not by its deadline
    std::string err;
  } cases[] = {
      {http_ex::CancelContext::Background().WithTimeout(Milliseconds(300)), false, "context deadline exceeded"},
      {http_ex::CancelContext::Background().WithStop(stop.get_token()), true, "context canceled"},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    std::jthread canceller;
    if (c.stopped) {
      canceller = std::jthread([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
      });
    }
    auto rows = pool->QueryRowsContext(c.ctx, "SELECT SLEEP(30)");
    ASSERT_FALSE(rows) << c.err;
    EXPECT_EQ(rows.error().Message(), c.err);
    // Far below the statement's own end (30 s); how soon is the benchmarks'.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << c.err;
    EXPECT_EQ(pool->OpenConnections(), 0) << "the connection is not returned to the pool";
    // The server ended the statement too: no session still sleeps.
    EXPECT_TRUE(Eventually(
        [&] {
          auto n = pool->QueryRow("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(30)'");
          return n && (*n)[0] == "0";
        },
        std::chrono::seconds(5)))
        << c.err;
  }
}

// Where the system grants no thread, a statement that needs its watch (one
// under a context that can end, and every connect, bounded by its time-out)
// fails with the refusal, and the process lives on: a statement that needs
// none still runs on a connection opened before. Run in a fresh run of the
// program, whose pool is its own; the statements run on a thread that can
// make none.
TEST(MySqlWithoutThreads, AStatementThatNeedsAThreadFailsNeverTheProcess) {
  const std::string got = test_env::InFreshRunRefusingThreads([](const auto& refuseThreads) {
    testing::MariaDbServer server;
    TestConfig config;
    config.port = std::to_string(server.port());
    auto opened = OpenFor(config);
    if (auto p = opened->Ping(); !p) return "no first connection: " + p.error().Message();
    if (std::string err = refuseThreads(); !err.empty()) return err;
    {
      std::string out;
      auto plain = opened->QueryRow("SELECT 1");
      out += "plain: " + (plain ? plain->at(0).value_or("NULL") : plain.error().Message()) + "\n";
      auto bounded = opened->QueryRowsContext(http_ex::CancelContext::Background().WithTimeout(Seconds(5)), "SELECT 2");
      out += "bounded: " + (bounded ? std::string("rows") : bounded.error().Message()) + "\n";
      auto fresh = OpenFor(config)->Ping();
      out += "connect: " + (fresh ? std::string("connected") : fresh.error().Message());
      return out;
    }
  });
  EXPECT_EQ(got,
            "plain: 1\n"
            "bounded: mysql: cannot start a thread: Resource temporarily unavailable\n"
            "connect: mysql: cannot start a thread: Resource temporarily unavailable");
}

// Rows dropped before their end end the statement on the server, and the
// pool does not keep the connection; rows read to their end leave it ready
// for the next statement.
TEST_F(MySqlHandleTest, RowsDroppedEarlyEndTheStatement) {
  TestConfig config;
  config.port = std::to_string(server_.port());
  auto pool = OpenFor(config);
  const std::string sql = "SELECT seq, seq * 2 FROM seq_1_to_100000000";
  {
    auto rows = pool->QueryRowsContext(http_ex::CancelContext::Background(), sql);
    ASSERT_TRUE(rows) << rows.error().Message();
    std::string err;
    ASSERT_TRUE((*rows)->Next(&err)) << err;
    ValueRow row;
    ASSERT_TRUE((*rows)->Scan(&row, &err)) << err;
    EXPECT_EQ(row[0], Value::Of(ValueKind::Integer, "1"));
  }
  EXPECT_EQ(pool->OpenConnections(), 0) << "the connection is not returned to the pool";
  EXPECT_TRUE(Eventually(
      [&] {
        auto n = pool->QueryRow("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = '" + sql + "'");
        return n && (*n)[0] == "0";
      },
      std::chrono::seconds(5)));
  auto whole = testing::ReadValueRows(*pool, "SELECT seq FROM seq_1_to_3");
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->values.size(), 3u);
  EXPECT_EQ(pool->OpenConnections(), 1) << "read to their end, the rows leave their connection pooled";
}

// A statement of a procedure that fails after an earlier one sent its set
// (while the server makes a later set's row) fails the procedure's CALL on
// every road, with the server's error: Exec, Query and the rows read one by
// one, the first set's rows never handed on as a whole result. The session
// is then ready for the next statement and stays in the pool; a procedure
// whose sets all pass reads as before, its first set's rows.
TEST_F(MySqlHandleTest, AFailureAfterAProceduresFirstSetFailsItsCall) {
  TestConfig config;
  config.port = std::to_string(server_.port());
  auto pool = OpenFor(config);
  pool->SetMaxOpenConns(1);
  ASSERT_TRUE(
      pool->Exec("CREATE PROCEDURE set_then_failure() BEGIN SELECT seq FROM seq_1_to_3; "
                 "SELECT EXP(1000) AS e; END"));
  ASSERT_TRUE(pool->Exec("CREATE PROCEDURE two_sets() BEGIN SELECT seq FROM seq_1_to_3; SELECT 2 AS m; END"));
  const std::string outOfRange = "Error 1690: DOUBLE value is out of range in 'exp(1000)'";
  const std::string call = "CALL set_then_failure()";
  auto exec = pool->Exec(call);
  ASSERT_FALSE(exec);
  EXPECT_EQ(exec.error().Message(), outOfRange);
  auto query = pool->Query(call);
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error().Message(), outOfRange);
  auto rows = pool->QueryRowsContext(http_ex::CancelContext::Background(), call);
  ASSERT_TRUE(rows) << rows.error().Message();
  std::string err;
  size_t read = 0;
  while ((*rows)->Next(&err)) ++read;
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(err, outOfRange);
  rows->reset();
  auto passing = pool->Query("CALL two_sets()");
  ASSERT_TRUE(passing) << passing.error().Message();
  EXPECT_EQ(passing->columns, std::vector<std::string>{"seq"});
  EXPECT_EQ(passing->values, (std::vector<std::vector<std::optional<std::string>>>{{"1"}, {"2"}, {"3"}}));
  auto next = pool->QueryRow("SELECT 5");
  ASSERT_TRUE(next) << next.error().Message();
  EXPECT_EQ((*next)[0], "5");
  EXPECT_EQ(pool->OpenConnections(), 1);
}

// The server converts TIMESTAMP values to the session's zone, which is the
// server's: on a server at +05:30 they still come as the UTC their "Z"
// says, while the statement computes in the server's zone as every other
// client's does (a literal is a time of that zone, DATE() its day, NOW()
// its clock).
TEST(MySqlTimeZone, TimestampsComeInUtcFromAServerOfAnotherZone) {
  testing::MariaDbServer server(std::nullopt, {"--default-time-zone=+05:30"});
  TestConfig config;
  config.port = std::to_string(server.port());
  auto pool = OpenFor(config);
  ASSERT_TRUE(pool->Exec("CREATE TABLE stamps (ts TIMESTAMP(3) NULL)")) << "the server is up";
  // 2024-02-29 13:45:30.5, 14:00 and 20:00 UTC, whatever the session's zone:
  // 19:15:30.5, 19:30 and 01:30 the next day at +05:30.
  ASSERT_TRUE(pool->Exec("INSERT INTO stamps VALUES (FROM_UNIXTIME(1709214330.5)), (FROM_UNIXTIME(1709215200)), "
                         "(FROM_UNIXTIME(1709236800))"));
  auto rows = testing::ReadValueRows(*pool, "SELECT ts, @@global.time_zone AS zone FROM stamps ORDER BY ts");
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->values.size(), 3u);
  EXPECT_EQ(rows->values[0][0], Value::Of(ValueKind::Time, "2024-02-29T13:45:30.500Z"));
  EXPECT_EQ(rows->values[1][0], Value::Of(ValueKind::Time, "2024-02-29T14:00:00.000Z"));
  EXPECT_EQ(rows->values[2][0], Value::Of(ValueKind::Time, "2024-02-29T20:00:00.000Z"));
  EXPECT_EQ(rows->values[0][1], Value::OfText("+05:30")) << "the server's own zone";
  const struct {
    std::string sql;
    Value want;
  } cases[] = {
      {"SELECT @@session.time_zone", Value::OfText("+05:30")},
      // 19:00 at +05:30 is 13:30 UTC: all three are later.
      {"SELECT COUNT(*) FROM stamps WHERE ts >= '2024-02-29 19:00:00'", Value::Of(ValueKind::Integer, "3")},
      {"SELECT DATE(MAX(ts)) FROM stamps", Value::Of(ValueKind::Time, "2024-03-01T00:00:00Z")},
      {"SELECT TIMESTAMPDIFF(MINUTE, UTC_TIMESTAMP(), NOW())", Value::Of(ValueKind::Integer, "330")},
      // A time the statement makes in the session's zone, back in UTC.
      {"SELECT CAST(ts AS DATETIME(3)) FROM stamps ORDER BY ts LIMIT 1",
       Value::Of(ValueKind::Time, "2024-02-29T19:15:30.500Z")},
      {"SELECT TIMESTAMP(ts) = ts FROM stamps ORDER BY ts LIMIT 1", Value::Of(ValueKind::Integer, "1")},
  };
  for (const auto& c : cases) {
    auto got = testing::ReadValueRows(*pool, c.sql);
    ASSERT_TRUE(got) << c.sql << ": " << got.error().Message();
    ASSERT_EQ(got->values.size(), 1u) << c.sql;
    EXPECT_EQ(got->values[0][0], c.want) << c.sql;
  }
}

// A session in a zone of the zone database: each TIMESTAMP in UTC by the
// zone's offset at that time (summer and winter), not by the offset of the
// moment the session began.
TEST(MySqlTimeZone, TimestampsOfANamedZoneFollowItsRules) {
  testing::MariaDbServer server;
  const std::string tz = ::testing::TempDir() + "berlin_" + std::to_string(getpid()) + ".sql";
  ASSERT_EQ(std::system(("mariadb-tzinfo-to-sql /usr/share/zoneinfo/Europe/Berlin Europe/Berlin > " + tz +
                         " 2>/dev/null").c_str()),
            0);
  server.Run("USE mysql; source " + tz + "; SET GLOBAL time_zone = 'Europe/Berlin';");
  std::remove(tz.c_str());
  TestConfig config;
  config.port = std::to_string(server.port());
  auto pool = OpenFor(config);
  ASSERT_TRUE(pool->Exec("CREATE TABLE stamps (ts TIMESTAMP NULL)"));
  // 2024-01-15 12:00 and 2024-07-15 12:00 UTC (13:00 and 14:00 in Berlin).
  ASSERT_TRUE(pool->Exec("INSERT INTO stamps VALUES (FROM_UNIXTIME(1705320000)), (FROM_UNIXTIME(1721044800))"));
  auto rows = testing::ReadValueRows(*pool, "SELECT ts, @@session.time_zone, HOUR(ts) FROM stamps ORDER BY ts");
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->values.size(), 2u);
  EXPECT_EQ(rows->values[0], (ValueRow{Value::Of(ValueKind::Time, "2024-01-15T12:00:00Z"), Value::OfText("Europe/Berlin"),
                                       Value::Of(ValueKind::Integer, "13")}));
  EXPECT_EQ(rows->values[1], (ValueRow{Value::Of(ValueKind::Time, "2024-07-15T12:00:00Z"), Value::OfText("Europe/Berlin"),
                                       Value::Of(ValueKind::Integer, "14")}));
}

// Seconds since the epoch of an RFC 3339 time in UTC
// ("2024-07-15T12:00:00.500Z" gives 1721044800), or -1.
int64_t UnixOf(const Value& v) {
  if (v.kind != ValueKind::Time || v.text.size() < 20 || v.text.back() != 'Z') return -1;
  struct tm t{};
  if (strptime(v.text.c_str(), "%Y-%m-%dT%H:%M:%S", &t) == nullptr) return -1;
  return static_cast<int64_t>(timegm(&t));
}

// Loads zone files into the server's tables under names of the test's
// choosing: {file of the system's folder, name the server gives it}.
void LoadZones(testing::MariaDbServer& server, const std::vector<std::pair<std::string, std::string>>& zones) {
  std::string sql = "USE mysql;";
  for (const auto& [file, name] : zones) {
    const std::string out = ::testing::TempDir() + "zone_" + std::to_string(getpid()) + ".sql";
    ASSERT_EQ(std::system(("mariadb-tzinfo-to-sql /usr/share/zoneinfo/" + file + " '" + name + "' > " + out +
                           " 2>/dev/null").c_str()),
              0);
    server.Run("USE mysql; source " + out + ";");
    std::remove(out.c_str());
  }
}

// A session in a named zone or SYSTEM takes the server's rules, whatever
// the gateway's zone files say: each TIMESTAMP comes as the moment the
// server's own client reads as its UNIX_TIMESTAMP, in winter and in summer.
TEST(MySqlTimeZone, TimestampsOfAZoneOnlyTheServerKnowsAreItsMoments) {
  // A server whose host is in New York ("EST" its system zone's name).
  testing::MariaDbServer server(std::nullopt, {}, {"TZ=America/New_York"});
  // Names the server holds and the gateway's zone folder does not, or not
  // with these rules: a made-up name, another case, the link to the
  // gateway's own clock, a name whose rules are another zone's, and rules
  // that agree with the gateway's file of the name in winter only (summer
  // time where the file has none, and none where it has).
  LoadZones(server, {{"America/Sao_Paulo", "Gateway/Unknown"},
                     {"Europe/Paris", "europe/paris"},
                     {"Asia/Kolkata", "localtime"},
                     {"Australia/Sydney", "Europe/Berlin"},
                     {"Europe/Berlin", "Africa/Lagos"},
                     {"Africa/Lagos", "Europe/Rome"}});
  server.Run(std::string("CREATE TABLE ") + testing::kDatabase +
             ".stamps (id INT PRIMARY KEY, ts TIMESTAMP(3) NULL); INSERT INTO " + testing::kDatabase +
             ".stamps VALUES (1, FROM_UNIXTIME(1705320000)), (2, FROM_UNIXTIME(1721044800.250)), (3, NULL), "
             "(4, FROM_UNIXTIME(1721044800.750)), (5, FROM_UNIXTIME(946684800));");
  // 2024-01-15 12:00, 2024-07-15 12:00:00.250 UTC, NULL, the same second
  // again, 2000-01-01 00:00 UTC.
  const std::vector<int64_t> want = {1705320000, 1721044800, -1, 1721044800, 946684800};
  for (const std::string zone :
       {"SYSTEM", "Gateway/Unknown", "europe/paris", "localtime", "Europe/Berlin", "Africa/Lagos", "Europe/Rome"}) {
    TestConfig config;
    config.port = std::to_string(server.port());
    server.Run("SET GLOBAL time_zone = '" + zone + "';");
    auto pool = OpenFor(config);
    auto rows = testing::ReadValueRows(*pool, "SELECT ts, @@session.time_zone, id FROM stamps ORDER BY id");
    ASSERT_TRUE(rows) << zone << ": " << rows.error().Message();
    ASSERT_EQ(rows->values.size(), want.size()) << zone;
    // The server's own client, in a session of the same zone.
    const std::string client = server.Read("SELECT UNIX_TIMESTAMP(ts) FROM " + std::string(testing::kDatabase) +
                                           ".stamps ORDER BY id");
    std::vector<int64_t> theirs;
    for (size_t at = 0; at < client.size();) {
      const size_t end = client.find('\n', at);
      const std::string line = client.substr(at, end - at);
      theirs.push_back(line == "NULL" ? -1 : std::stoll(line));
      at = end == std::string::npos ? client.size() : end + 1;
    }
    ASSERT_EQ(theirs.size(), want.size()) << zone << ": " << client;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(rows->values[i][1], Value::OfText(zone)) << zone;
      EXPECT_EQ(UnixOf(rows->values[i][0]), want[i]) << zone << " row " << i + 1 << ": " << rows->values[i][0].text;
      EXPECT_EQ(UnixOf(rows->values[i][0]), theirs[i]) << zone << " row " << i + 1;
    }
    EXPECT_EQ(rows->values[1][0].text.substr(19), ".250Z") << zone << ": the fraction is kept";
    EXPECT_EQ(rows->values[2][0], Value::Null()) << zone;
    EXPECT_EQ(pool->OpenConnections(), 1) << zone << ": the session is ready for the next statement";
  }
  server.Run("SET GLOBAL time_zone = 'SYSTEM';");

  // Many distinct values: several statements of the server's.
  server.Run(std::string("USE ") + testing::kDatabase + "; CREATE TABLE many (id INT PRIMARY KEY, ts TIMESTAMP) " +
             "SELECT seq AS id, FROM_UNIXTIME(1700000000 + seq * 86400) AS ts FROM seq_1_to_1234;");
  TestConfig config;
  config.port = std::to_string(server.port());
  auto pool = OpenFor(config);
  auto rows = testing::ReadValueRows(*pool, "SELECT id, ts FROM many ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->values.size(), 1234u);
  for (size_t i = 0; i < rows->values.size(); ++i)
    ASSERT_EQ(UnixOf(rows->values[i][1]), 1700000000 + static_cast<int64_t>(i + 1) * 86400) << i;
}

// Around a zone's changes of offset, in spring and in autumn, each value
// comes as the moment the server gives its text, minute by minute: the
// same as its own moment but in the time that autumn repeats, whose text
// names two. Berlin changes on the hour, Lord Howe by half an hour at the
// half hour.
TEST(MySqlTimeZone, TimesAroundAChangeOfOffsetAreTheServersMoments) {
  testing::MariaDbServer server;
  LoadZones(server, {{"Europe/Berlin", "Europe/Berlin"}, {"Australia/Lord_Howe", "Australia/Lord_Howe"}});
  const struct {
    std::string zone;
    int64_t spring, autumn;  // the changes, UTC
  } zones[] = {
      {"Europe/Berlin", 1711846800, 1729990800},       // 2024-03-31 01:00, 2024-10-27 01:00
      {"Australia/Lord_Howe", 1728142200, 1712415600},  // 2024-10-05 15:30, 2024-04-06 15:00
  };
  for (const auto& z : zones) {
    // Three hours either side of each change.
    server.Run(std::string("USE ") + testing::kDatabase +
               "; DROP TABLE IF EXISTS turns; CREATE TABLE turns (id INT PRIMARY KEY, ts TIMESTAMP NULL) SELECT "
               "seq AS id, FROM_UNIXTIME(IF(seq < 360, " + std::to_string(z.spring) + ", " +
               std::to_string(z.autumn) + " - 360 * 60) - 10800 + seq * 60) AS ts FROM seq_0_to_719; "
               "SET GLOBAL time_zone = '" + z.zone + "';");
    TestConfig config;
    config.port = std::to_string(server.port());
    auto pool = OpenFor(config);
    auto rows = testing::ReadValueRows(*pool, "SELECT ts FROM turns ORDER BY id");
    ASSERT_TRUE(rows) << z.zone << ": " << rows.error().Message();
    ASSERT_EQ(rows->values.size(), 720u) << z.zone;
    const std::string client = server.Read("SELECT UNIX_TIMESTAMP(ts), UNIX_TIMESTAMP(CAST(ts AS CHAR)) FROM " +
                                           std::string(testing::kDatabase) + ".turns ORDER BY id");
    size_t line = 0, repeated = 0;
    for (size_t at = 0; at < client.size() && line < 720; ++line) {
      const size_t end = client.find('\n', at);
      const std::string text = client.substr(at, end - at);
      at = end == std::string::npos ? client.size() : end + 1;
      const int64_t own = std::stoll(text.substr(0, text.find('\t')));
      const int64_t ofText = std::stoll(text.substr(text.find('\t') + 1));
      EXPECT_EQ(UnixOf(rows->values[line][0]), ofText)
          << z.zone << " row " << line << ": " << rows->values[line][0].text;
      if (own != ofText) ++repeated;
    }
    EXPECT_EQ(line, 720u) << z.zone;
    EXPECT_GT(repeated, 0u) << z.zone;
    EXPECT_LE(repeated, 60u) << z.zone << ": only the repeated times' texts name another moment";
  }
}

// Where the server converts the TIMESTAMP values, the rows still come as
// they are read: a result many times the row bound (1 MiB here) is read
// whole, its first rows before the statement has sent its last; and a
// statement whose values need no question of them (the process keeps what
// the server said of their hours) leaves its session as it was but for the
// one row of the question that confirms the session's zone after it, which
// FOUND_ROWS() then counts; its warnings stay.
TEST(MySqlTimeZone, AResultTheServerConvertsComesAsItIsRead) {
  testing::MariaDbServer server(std::nullopt, {}, {"TZ=America/New_York"});
  auto pool = OpenMySQL(RowBoundOptions(server.port()));
  ASSERT_TRUE(pool->Exec("CREATE TABLE big (id INT PRIMARY KEY, pad TEXT, ts TIMESTAMP NULL) SELECT seq AS id, "
                         "REPEAT('x', 1000) AS pad, FROM_UNIXTIME(1700000000 + seq * 3600) AS ts FROM seq_1_to_5000"));
  // Row 4000 waits for a lock another session holds until the first row
  // has come (or, should that row wait for it, for two minutes).
  auto holder = OpenMySQL(RowBoundOptions(server.port()));
  holder->SetMaxOpenConns(1);
  ASSERT_TRUE(holder->Exec("DO GET_LOCK('row 4000', 0)"));
  ASSERT_EQ(server.Read("SELECT IS_USED_LOCK('row 4000') IS NOT NULL"), "1\n");
  auto rows = pool->QueryRowsContext(
      http_ex::CancelContext::Background(),
      "SELECT id, pad, ts, IF(id = 4000, GET_LOCK('row 4000', 120), 0) AS waited FROM big ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().Message();
  const auto start = std::chrono::steady_clock::now();
  std::string err;
  ASSERT_TRUE((*rows)->Next(&err)) << err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "the first row waited for row 4000";
  holder->Close();  // its session ends, and the lock with it
  size_t n = 0;
  do {
    ValueRow row;
    ASSERT_TRUE((*rows)->Scan(&row, &err)) << err;
    ++n;
    ASSERT_EQ(row[0], Value::Of(ValueKind::Integer, std::to_string(n)));
    ASSERT_EQ(UnixOf(row[2]), 1700000000 + static_cast<int64_t>(n) * 3600) << "row " << n << ": " << row[2].text;
  } while ((*rows)->Next(&err));
  EXPECT_EQ(err, "");
  EXPECT_EQ(n, 5000u);
  EXPECT_FALSE((*rows)->RowPastLimit());
  rows->reset();
  EXPECT_EQ(pool->OpenConnections(), 1) << "the session is ready for the next statement";

  // What the statement leaves in its session stays for the next one: the
  // hours of these values were asked above.
  const struct {
    std::string statement, then;
    Value want;
  } cases[] = {
      {"SELECT SQL_CALC_FOUND_ROWS ts FROM big ORDER BY id LIMIT 2", "SELECT FOUND_ROWS()",
       Value::Of(ValueKind::Integer, "1")},

      {"SELECT ts, CAST('7x' AS SIGNED) FROM big ORDER BY id LIMIT 2", "SHOW COUNT(*) WARNINGS",
       Value::Of(ValueKind::Integer, "2")},
  };
  for (const auto& c : cases) {
    auto first = testing::ReadValueRows(*pool, c.statement);
    ASSERT_TRUE(first) << c.statement << ": " << first.error().Message();
    ASSERT_EQ(first->values.size(), 2u) << c.statement;
    EXPECT_EQ(UnixOf(first->values[1][0]), 1700000000 + 2 * 3600) << c.statement;
    auto then = testing::ReadValueRows(*pool, c.then);
    ASSERT_TRUE(then) << c.then << ": " << then.error().Message();
    EXPECT_EQ(then->values, (std::vector<ValueRow>{{c.want}})) << c.statement << "; " << c.then;
  }
  EXPECT_EQ(pool->OpenConnections(), 1);
}

constexpr const char* kZoneChanged =
    "mysql: the session's time zone changed while the statement ran, so its TIMESTAMP values cannot be told; set "
    "time_zone in a statement of its own";
constexpr const char* kStateChanged =
    "mysql: the session's variables changed while the statement ran and the server did not say which, so its "
    "TIMESTAMP values cannot be told; set time_zone in a statement of its own";

// The moments the server's own client gives `sql`'s one column of
// UNIX_TIMESTAMP values (NULL as -1), read apart from the road.
std::vector<int64_t> ServersMoments(const testing::MariaDbServer& server, const std::string& sql) {
  const std::string client = server.Read(sql);
  std::vector<int64_t> out;
  for (size_t at = 0; at < client.size();) {
    const size_t end = client.find('\n', at);
    const std::string line = client.substr(at, end - at);
    out.push_back(line == "NULL" ? -1 : std::stoll(line));
    at = end == std::string::npos ? client.size() : end + 1;
  }
  return out;
}

// The logins the server took between two calls, less the second call's own
// (`since`: what the first returned).
int64_t Logins(const testing::MariaDbServer& server, int64_t since = 0) {
  const std::string line = server.Read("SHOW GLOBAL STATUS LIKE 'Connections'");
  return std::stoll(line.substr(line.find('\t') + 1)) - since - (since == 0 ? 0 : 1);
}

// A result of more rows than the caller takes, whose TIMESTAMP values the
// server converts, is held no further than the row past the caller's: the
// caller has that row, with the server's moments, before the server has
// sent the next one. Here the row after it fails on the server (a function
// that signals at row 102, the rows read in the order of the table's key,
// with no sort that would call it for every row first): a first part that
// read it would fail the statement before any row, one of fewer rows would
// fail the caller's 101st.
TEST(MySqlTimeZone, TheFirstRowsOfALongResultEndAtTheRowPastTheCallersBound) {
  testing::MariaDbServer server(std::nullopt, {}, {"TZ=America/New_York"});
  MySqlOptions bounded = RowBoundOptions(server.port());
  bounded.maxRows = 100;
  auto pool = OpenMySQL(bounded);
  ASSERT_TRUE(pool->Exec("CREATE TABLE stamps (id INT PRIMARY KEY, ts TIMESTAMP NULL) SELECT seq AS id, "
                         "FROM_UNIXTIME(1700000000 + seq * 86400 * 3) AS ts FROM seq_1_to_300"));
  ASSERT_TRUE(pool->Exec("CREATE FUNCTION fail_at(id INT, at INT) RETURNS INT DETERMINISTIC BEGIN IF id = at THEN "
                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row past the first part'; END IF; RETURN id; "
                         "END"));
  const std::vector<int64_t> want = ServersMoments(
      server, std::string("SELECT UNIX_TIMESTAMP(ts) FROM ") + testing::kDatabase + ".stamps ORDER BY id LIMIT 101");
  ASSERT_EQ(want.size(), 101u);
  auto rows = pool->QueryRowsContext(http_ex::CancelContext::Background(),
                                     "SELECT ts, fail_at(id, 102) AS id FROM stamps");
  ASSERT_TRUE(rows) << rows.error().Message();
  std::string err;
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_TRUE((*rows)->Next(&err)) << "row " << i + 1 << ": " << err;
    ValueRow row;
    ASSERT_TRUE((*rows)->Scan(&row, &err)) << err;
    EXPECT_EQ(UnixOf(row[0]), want[i]) << "row " << i + 1 << ": " << row[0].text;
    EXPECT_EQ(row[1], Value::Of(ValueKind::Integer, std::to_string(i + 1)));
  }
  // The server does fail the row after it.
  EXPECT_FALSE((*rows)->Next(&err));
  EXPECT_EQ(err, "Error 1644: row past the first part");
}

// A statement's TIMESTAMP values that the server converts are asked of
// its own session once its result is read: an account that may hold one
// connection only reads them, in its session's zone and in one its
// statement names (each the moment the server's own client gives it). A
// result longer than the row bound (1 MiB here) before its end is
// converted as it comes, in a second session of the same login, which such
// an account cannot open: it gets the reason, not values converted some
// other way.
TEST(MySqlTimeZone, AOneConnectionAccountReadsItsTimestampsOnItsOwnSession) {
  testing::MariaDbServer server(std::nullopt, {}, {"TZ=America/New_York"});
  LoadZones(server, {{"Asia/Tokyo", "Asia/Tokyo"}});
  server.Run(
      std::string("USE ") + testing::kDatabase + "; CREATE TABLE " + testing::kDatabase +
      ".stamps (id INT PRIMARY KEY, ts TIMESTAMP NULL) SELECT seq AS id, FROM_UNIXTIME(1705320000 + seq * "
      "86400 * 7) AS ts FROM seq_1_to_60; CREATE TABLE " +
      testing::kDatabase +
      ".big (id INT PRIMARY KEY, pad TEXT, ts TIMESTAMP NULL) SELECT seq AS id, REPEAT('x', 1000) AS pad, "
      "FROM_UNIXTIME(1600000000 + seq * 3600) AS ts FROM seq_1_to_2000; CREATE USER 'single'@'%' IDENTIFIED "
      "BY 'pw' WITH MAX_USER_CONNECTIONS 1; GRANT SELECT ON " +
      testing::kDatabase + ".* TO 'single'@'%';");
  const std::vector<int64_t> want = ServersMoments(
      server, std::string("SELECT UNIX_TIMESTAMP(ts) FROM ") + testing::kDatabase + ".stamps ORDER BY id");
  ASSERT_EQ(want.size(), 60u);
  MySqlOptions single = RowBoundOptions(server.port());
  single.user = "single";
  single.password = "pw";
  auto pool = OpenMySQL(single);
  for (const std::string sql :
       {"SELECT ts, @@session.time_zone FROM stamps ORDER BY id",
        "SET STATEMENT time_zone = 'Asia/Tokyo' FOR SELECT ts, @@session.time_zone FROM "
        "stamps ORDER BY id",
        "SET STATEMENT time_zone = '+09:00' FOR SELECT ts, @@session.time_zone FROM stamps "
        "ORDER BY id"}) {
    auto rows = testing::ReadValueRows(*pool, sql);
    ASSERT_TRUE(rows) << sql << ": " << rows.error().Message();
    ASSERT_EQ(rows->values.size(), want.size()) << sql;
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(UnixOf(rows->values[i][0]), want[i]) << sql << ", row " << i;
    EXPECT_EQ(pool->OpenConnections(), 1) << sql << ": the session is ready for the next statement";
  }
  auto session = testing::ReadValueRows(*pool, "SELECT @@session.time_zone");
  ASSERT_TRUE(session) << session.error().Message();
  EXPECT_EQ(session->values, (std::vector<ValueRow>{{Value::OfText("SYSTEM")}}))
      << "the session's zone is back";

  auto rows = testing::ReadValueRows(*pool, "SELECT pad, ts FROM big ORDER BY id");
  ASSERT_FALSE(rows);
  EXPECT_EQ(
      rows.error().Message(),
      "mysql: cannot open the session that converts TIMESTAMP values: Error 1226: User 'single' has exceeded "
      "the 'max_user_connections' resource (current value: 1)");
  // The failed statement's connection was dropped; the server counts it
  // until its own thread for it has ended, which a loaded machine delays.
  for (int i = 0; i < 200; ++i) {
    const std::string left =
        server.Read("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'single'");
    if (left.find_first_of("123456789") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  auto plain = testing::ReadValueRows(*pool, "SELECT CAST(ts AS CHAR) FROM stamps ORDER BY id LIMIT 1");
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(plain->values, (std::vector<ValueRow>{{Value::OfText("2024-01-22 07:00:00")}}));

  // Under the engine's bounds of a result (10,000 rows, 10 MiB of JSON),
  // the account reads values just past 128 KiB beside its TIMESTAMPs on its
  // own session, and a result whose values pass the bytes fails as a row
  // past the bound does, before any other login.
  pool.reset();
  for (int i = 0; i < 200; ++i) {
    const std::string left =
        server.Read("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'single'");
    if (left.find_first_of("123456789") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  MySqlOptions engine = single;
  engine.maxRows = 10000;
  engine.maxResultBytes = 10 << 20;
  engine.maxRowBytes = (10 << 20) + (1 << 20);
  auto bounded = OpenMySQL(engine);
  auto within = testing::ReadValueRows(*bounded, "SELECT REPEAT('x', 131073) AS pad, ts FROM stamps ORDER BY id");
  ASSERT_TRUE(within) << within.error().Message();
  ASSERT_EQ(within->values.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(UnixOf(within->values[i][1]), want[i]) << "row " << i;
  EXPECT_EQ(bounded->OpenConnections(), 1);
  const int64_t before = Logins(server);
  auto past = bounded->QueryRowsContext(http_ex::CancelContext::Background(),
                                        "SELECT REPEAT('x', 200000) AS pad, ts FROM stamps ORDER BY id");
  ASSERT_TRUE(past) << past.error().Message();
  std::string err;
  EXPECT_FALSE((*past)->Next(&err));
  EXPECT_EQ(err, "mysql: the result's values take more than the 10485760 bytes the caller takes");
  EXPECT_TRUE((*past)->RowPastLimit());
  EXPECT_EQ(Logins(server, before), 0) << "no second session was asked for";
}

// The session's zone is followed through the server's reports of the
// session's variables: each statement's TIMESTAMP values are converted by
// the zone in force when it began, whoever set it. A statement during
// which the server reports a change of the zone (a procedure that sets it
// before its select or after it: the report comes at its end either way)
// fails, as its values cannot be told, and the statements after it get
// the new zone. A statement that names its own zone has the session's
// back after it, as the server restores it.
TEST(MySqlTimeZone, TheSessionsZoneIsFollowedThroughItsReports) {
  testing::MariaDbServer server(std::nullopt, {}, {"TZ=America/New_York"});
  TestConfig config;
  config.port = std::to_string(server.port());
  auto pool = OpenFor(config);
  ASSERT_TRUE(pool->Exec("CREATE TABLE stamps (id INT PRIMARY KEY, ts TIMESTAMP NULL)"));
  // 2024-01-15 12:00 and 2024-07-15 12:00 UTC.
  ASSERT_TRUE(pool->Exec("INSERT INTO stamps VALUES (1, FROM_UNIXTIME(1705320000)), (2, FROM_UNIXTIME(1721044800))"));
  ASSERT_TRUE(pool->Exec("CREATE PROCEDURE after_rows(z TEXT) BEGIN SELECT ts FROM stamps ORDER BY id; "
                         "SET time_zone = z; END"));
  ASSERT_TRUE(pool->Exec("CREATE PROCEDURE before_rows(z TEXT) BEGIN SET time_zone = z; "
                         "SELECT ts FROM stamps ORDER BY id; END"));
  ASSERT_TRUE(pool->Exec("CREATE PROCEDURE rows_alone() BEGIN SELECT ts FROM stamps ORDER BY id; END"));
  ASSERT_TRUE(pool->Exec("CREATE PROCEDURE set_zone(z TEXT) BEGIN SET time_zone = z; END"));
  ASSERT_TRUE(pool->Exec("CREATE FUNCTION same_one() RETURNS INT DETERMINISTIC RETURN 1"));
  ASSERT_TRUE(pool->Exec("CREATE FUNCTION zone_to(z TEXT) RETURNS INT DETERMINISTIC BEGIN SET time_zone = z; "
                         "RETURN 1; END"));
  // Code that turns the session's reports off and sets the zone, before
  // its select or after it; and code that restores both before it ends.
  ASSERT_TRUE(pool->Exec("CREATE PROCEDURE quiet_before(z TEXT) BEGIN SET session_track_system_variables = ''; "
                         "SET time_zone = z; SELECT ts FROM stamps ORDER BY id; END"));
  ASSERT_TRUE(pool->Exec("CREATE PROCEDURE quiet_after(z TEXT) BEGIN SELECT ts FROM stamps ORDER BY id; "
                         "SET session_track_system_variables = ''; SET time_zone = z; END"));
  ASSERT_TRUE(pool->Exec(
      "CREATE PROCEDURE quiet_and_back() BEGIN DECLARE t TEXT DEFAULT @@session.session_track_system_variables; "
      "SET session_track_system_variables = ''; SET time_zone = '+00:00'; SELECT ts FROM stamps ORDER BY id; "
      "SET time_zone = 'SYSTEM'; SET session_track_system_variables = t; END"));
  const std::vector<int64_t> want = ServersMoments(server, std::string("SELECT UNIX_TIMESTAMP(ts) FROM ") +
                                                               testing::kDatabase + ".stamps ORDER BY id");
  ASSERT_EQ(want, (std::vector<int64_t>{1705320000, 1721044800}));
  const std::string select = "SELECT ts, @@session.time_zone FROM stamps ORDER BY id";
  const std::string byText =
      "mysql: the time zone of the statement's TIMESTAMP values cannot be told: it runs a statement given as "
      "text, whose own clause cannot be read; set time_zone in a statement of its own";
  const std::string byReports =
      "mysql: the time zone of the statement's TIMESTAMP values cannot be told: its SET STATEMENT clause sets a "
      "session_track_ variable, which decides what the server reports of the session; set time_zone in a "
      "statement of its own";
  const std::string byProcedure =
      "mysql: the time zone of the statement's TIMESTAMP values cannot be told: its SET STATEMENT clause sets "
      "time_zone for a procedure, whose statements may set it again; set time_zone in a statement of its own";
  const std::string byCompound =
      "mysql: the time zone of the statement's TIMESTAMP values cannot be told: its SET STATEMENT clause sets "
      "time_zone for a compound statement, whose statements may set it again; set time_zone in a statement of "
      "its own";
  const struct {
    std::string sql;            // run first (Exec when `exec`)
    bool exec;
    std::string failure;        // of `sql`, when it fails
    std::string after;          // the session's zone after it
    std::vector<int64_t> read;  // its values where they are not `want`
    // Why they are not: a form nothing sees, whose values are known to be
    // hours off (a change that sees it flips the row).
    std::string unseen;
  } steps[] = {
      // A failed statement's session is dropped by the pool: the next is a
      // new one, in the zone of its login.
      {"CALL after_rows('+01:00')", false, kZoneChanged, "SYSTEM"},
      {"SET time_zone = '-03:30'", true, "", "-03:30"},
      {"SET time_zone = 'SYSTEM'", false, "", "SYSTEM"},
      {"SET time_zone = '+00:00'", false, "", "+00:00"},
      {"CALL after_rows('-07:00')", false, kZoneChanged, "SYSTEM"},
      {"SET time_zone = '+00:00'", false, "", "+00:00"},
      {"CALL before_rows('+05:00')", false, kZoneChanged, "SYSTEM"},
      {"CALL after_rows('SYSTEM')", false, kZoneChanged, "SYSTEM"},
      // Honest forms: a procedure that only selects, WITH, a function
      // that changes nothing.
      {"CALL rows_alone()", false, "", "SYSTEM"},
      {"WITH s AS (SELECT id, ts FROM stamps) SELECT ts FROM s ORDER BY id", false, "", "SYSTEM"},
      {"SELECT ts, same_one() FROM stamps ORDER BY id", false, "", "SYSTEM"},
      {"CALL set_zone('+02:00')", false, "", "+02:00"},
      // The statement's own zone, and the session's back after it: the
      // server reports the zone it set, not the one it restores.
      {"SET STATEMENT time_zone = '+09:00' FOR SELECT ts FROM stamps ORDER BY id", false, "", "+02:00"},
      {"SET STATEMENT time_zone = '+09:00' FOR WITH s AS (SELECT id, ts FROM stamps) SELECT ts FROM s ORDER BY "
       "id",
       false, "", "+02:00"},
      {"SET STATEMENT time_zone = 'SYSTEM' FOR (SELECT ts, same_one() FROM stamps ORDER BY id)", false, "",
       "+02:00"},
      {"SET STATEMENT time_zone = '+09:00' FOR DO 1", true, "", "+02:00"},
      // Under a clause of the statement's own zone, a statement that runs
      // others cannot tell: the server gives back the clause's zone at its
      // end, whatever the code within set.
      {"SET STATEMENT time_zone = 'SYSTEM' FOR CALL rows_alone()", false, byProcedure, "SYSTEM"},
      {"SET time_zone = '+02:00'", true, "", "+02:00"},
      {"SET STATEMENT time_zone = '+09:00' FOR CALL before_rows('+05:00')", false, byProcedure, "SYSTEM"},
      {"SET STATEMENT time_zone = '+09:00' FOR BEGIN NOT ATOMIC SET STATEMENT time_zone = '+01:00' FOR SELECT ts "
       "FROM stamps ORDER BY id; END",
       false, byCompound, "SYSTEM"},
      {"SET STATEMENT time_zone = '+09:00' FOR IF 1 THEN SET time_zone = '+00:00'; SELECT ts FROM stamps ORDER "
       "BY id; SET time_zone = '+09:00'; END IF",
       false, byCompound, "SYSTEM"},
      {"SET STATEMENT time_zone = '+09:00' FOR CALL quiet_after('+01:00')", false, byProcedure, "SYSTEM"},
      {"SET time_zone = '+02:00'", true, "", "+02:00"},
      {"SET STATEMENT time_zone = '+09:00' FOR CALL set_zone('+05:00')", false, "", "SYSTEM"},
      {"SET time_zone = '+02:00'", true, "", "+02:00"},
      // A function that sets the zone within a statement that names its
      // own cannot be seen: the clause's own mark hides it, and the server
      // restores the session's zone after it. The values written after it
      // ran (here the second row's) are not the statement's zone's.
      {"SET STATEMENT time_zone = '+09:00' FOR SELECT ts, zone_to('+00:00') FROM stamps ORDER BY id", false,
       "", "+02:00", {1705320000, 1721044800 - 9 * 3600},
       "a stored function sets time_zone under a clause of the statement's own zone"},
      // Other variables of the statement's own leave the zone to the
      // session's reports.
      {"SET STATEMENT max_statement_time = 100 FOR CALL set_zone('-04:00')", false, "", "-04:00"},
      {"SET STATEMENT max_statement_time = 100 FOR CALL before_rows('+03:00')", false, kZoneChanged, "SYSTEM"},
      // A statement given as text: under a clause, its zone cannot be
      // told; without one, the server marks the change its inner clause
      // makes.
      {"SET STATEMENT time_zone = '+09:00' FOR EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+01:00'' FOR "
       "SELECT ts FROM stamps ORDER BY id'",
       false, byText, "SYSTEM"},
      {"SET STATEMENT max_statement_time = 10 FOR /* the text */ EXECUTE IMMEDIATE 'SET STATEMENT "
       "time_zone=''+01:00'' FOR SELECT ts FROM stamps ORDER BY id'",
       false, byText, "SYSTEM"},
      {"EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+01:00'' FOR SELECT ts FROM stamps ORDER BY id'", false,
       kStateChanged, "SYSTEM"},
      {"EXECUTE IMMEDIATE 'SELECT ts FROM stamps ORDER BY id'", false, "", "SYSTEM"},
      // Reports turned off and the zone set, before the rows or after them:
      // the session asked after the rows has another zone, or reports that
      // no longer name time_zone.
      {"CALL quiet_before('+09:00')", false, kZoneChanged, "SYSTEM"},
      {"CALL quiet_after('+09:00')", false, kZoneChanged, "SYSTEM"},
      {"SET STATEMENT time_zone = '+09:00', session_track_system_variables = '' FOR CALL before_rows('+00:00')",
       false, byReports, "SYSTEM"},
      // Code that turns the reports off, sets the zone and restores both
      // before it ends cannot be seen: the values written in between (in
      // +00:00) are read in the session's zone.
      {"CALL quiet_and_back()", false, "", "SYSTEM", {1705320000 + 5 * 3600, 1721044800 + 4 * 3600},
       "a procedure turns the reports off, sets time_zone and restores both"},
  };
  for (const auto& step : steps) {
    // Each row whose values are hours off says why.
    EXPECT_EQ(step.read.empty(), step.unseen.empty()) << step.sql;
    if (step.exec) {
      ASSERT_TRUE(pool->Exec(step.sql)) << step.sql;
    } else {
      auto rows = testing::ReadValueRows(*pool, step.sql);
      if (step.failure.empty()) {
        ASSERT_TRUE(rows) << step.sql << ": " << rows.error().Message();
        std::vector<int64_t> got;
        for (const auto& r : rows->values) got.push_back(UnixOf(r[0]));
        if (!rows->values.empty()) {
          EXPECT_EQ(got, step.read.empty() ? want : step.read)
              << step.sql << (step.unseen.empty() ? "" : " (known to be hours off, unseen: " + step.unseen + ")");
        }
      } else {
        ASSERT_FALSE(rows) << step.sql;
        EXPECT_EQ(rows.error().Message(), step.failure) << step.sql;
      }
    }
    auto rows = testing::ReadValueRows(*pool, select);
    ASSERT_TRUE(rows) << "after " << step.sql << ": " << rows.error().Message();
    ASSERT_EQ(rows->values.size(), 2u);
    EXPECT_EQ(rows->values[0][1], Value::OfText(step.after)) << "after " << step.sql;
    EXPECT_EQ(UnixOf(rows->values[0][0]), want[0]) << "after " << step.sql << ", in " << step.after;
    EXPECT_EQ(UnixOf(rows->values[1][0]), want[1]) << "after " << step.sql << ", in " << step.after;
  }

  // A function that sets the zone changes it under the rows. At the end of
  // the select the server marks the session's variables as changed, but
  // says which only with a later statement's OK: also under a SET
  // STATEMENT clause of variables the session does not report, and where
  // the function sets the zone back before the end. The statement fails,
  // and its session is given up. Under a clause of a variable the session
  // reports, the mark is the clause's own and hides the functions': such a
  // statement cannot tell.
  const std::string byReported =
      "mysql: the time zone of the statement's TIMESTAMP values cannot be told: its SET STATEMENT clause sets a "
      "variable the session reports, and the mark the server leaves for it hides a change of time_zone within "
      "the statement; set time_zone in a statement of its own";
  const struct {
    std::string sql, failure;
  } functions[] = {
      {"SELECT ts, zone_to('+05:00') FROM stamps ORDER BY id", kStateChanged},
      {"SET STATEMENT max_statement_time = 10 FOR SELECT zone_to('+00:00'), ts FROM stamps ORDER BY id",
       kStateChanged},
      {"SET STATEMENT max_statement_time = 10 FOR SELECT ts, zone_to('+00:00') FROM stamps ORDER BY id",
       kStateChanged},
      {"SET STATEMENT max_statement_time = 10 FOR SELECT zone_to('+00:00') a, ts, zone_to('SYSTEM') b FROM "
       "stamps ORDER BY id",
       kStateChanged},
      {"SET STATEMENT character_set_results = 'utf8mb4' FOR SELECT ts, zone_to('+00:00') FROM stamps ORDER BY id",
       byReported},
      {"SET STATEMENT character_set_results = utf8mb4 FOR SELECT zone_to('+00:00') a, ts, zone_to('SYSTEM') b "
       "FROM stamps ORDER BY id",
       byReported},
  };
  for (const auto& f : functions) {
    ASSERT_EQ(pool->OpenConnections(), 1) << f.sql;
    auto changed = testing::ReadValueRows(*pool, f.sql);
    ASSERT_FALSE(changed) << f.sql;
    EXPECT_EQ(changed.error().Message(), f.failure) << f.sql;
    EXPECT_EQ(pool->OpenConnections(), 0) << f.sql << ": the session is given up";
    auto fresh = testing::ReadValueRows(*pool, select);
    ASSERT_TRUE(fresh) << fresh.error().Message();
    EXPECT_EQ(fresh->values[0][1], Value::OfText("SYSTEM")) << f.sql;
    EXPECT_EQ(UnixOf(fresh->values[1][0]), want[1]) << f.sql;
  }
}

// A session whose zone moved where the server reports nothing (its reports
// leave time_zone out, or code turned them off) is asked its zone and its
// reports after the rows, in the round trip of its values' question: a
// statement whose values it converted by another zone fails, keeps nothing
// and gives the session up, so that the next statement of the process, on
// a fresh session, reads values whose text in the login's zone is the
// first one's in the zone it moved to as the server's moments. So does a
// session whose reports named time_zone at login and no longer do. Plain
// statements of a session whose reports leave time_zone out read right on
// the session they began.
TEST(MySqlTimeZone, NothingIsKeptOfASessionWhoseZoneMovedUnseen) {
  testing::MariaDbServer server(std::nullopt, {}, {"TZ=America/New_York"});
  const std::string db = testing::kDatabase;
  {
    TestConfig config;
    config.port = std::to_string(server.port());
    auto pool = OpenFor(config);
    ASSERT_TRUE(pool->Exec("CREATE FUNCTION zone_to(z TEXT) RETURNS INT DETERMINISTIC BEGIN SET time_zone = z; "
                           "RETURN 1; END"));
    ASSERT_TRUE(pool->Exec("CREATE PROCEDURE quiet_before(z TEXT) BEGIN SET session_track_system_variables = "
                           "''; SET time_zone = z; SELECT ts FROM moved ORDER BY id; END"));
  }
  const struct {
    std::string reports;  // the server's session_track_system_variables
    std::string before;   // run on the session first, when not empty
    std::string sql;
  } cases[] = {
      {"autocommit", "", "SELECT zone_to('+09:00') AS a, ts FROM moved ORDER BY id"},
      {"autocommit", "", "SELECT ts, zone_to('+09:00') AS a FROM moved ORDER BY id"},
      {"DEFAULT", "", "CALL quiet_before('+09:00')"},
      {"DEFAULT", "SET session_track_system_variables = 'autocommit'", "SELECT ts FROM moved ORDER BY id"},
  };
  int round = 0;
  for (const auto& c : cases) {
    // Values the process has not seen, and those whose texts in the
    // session's zone are theirs in +09:00.
    const int64_t base = 1705320000 + int64_t{++round} * 86400 * 3;
    server.Run("USE " + db + "; DROP TABLE IF EXISTS moved, follow; CREATE TABLE moved (id INT PRIMARY KEY, ts "
               "TIMESTAMP NULL) SELECT seq AS id, FROM_UNIXTIME(" + std::to_string(base) +
               " + seq * 5 * 3600) AS ts FROM seq_1_to_4; SET time_zone = '+09:00'; CREATE TEMPORARY TABLE t "
               "SELECT id, CAST(ts AS CHAR) AS t FROM moved; SET time_zone = 'SYSTEM'; CREATE TABLE follow (id "
               "INT PRIMARY KEY, ts TIMESTAMP NULL) SELECT id, t AS ts FROM t; SET GLOBAL "
               "session_track_system_variables = " + (c.reports == "DEFAULT" ? c.reports : "'" + c.reports + "'") +
               ";");
    TestConfig config;
    config.port = std::to_string(server.port());
    {
      auto pool = OpenFor(config);
      if (!c.before.empty()) {
        ASSERT_TRUE(pool->Exec(c.before)) << c.before;
      }
      auto first = testing::ReadValueRows(*pool, c.sql);
      ASSERT_FALSE(first) << c.sql;
      EXPECT_EQ(first.error().Message(), kZoneChanged) << c.sql;
      EXPECT_EQ(pool->OpenConnections(), 0) << c.sql << ": the session is given up";
    }
    const std::vector<int64_t> want =
        ServersMoments(server, "SELECT UNIX_TIMESTAMP(ts) FROM " + db + ".follow ORDER BY id");
    ASSERT_EQ(want.size(), 4u);
    auto pool = OpenFor(config);
    auto next = testing::ReadValueRows(*pool, "SELECT ts FROM follow ORDER BY id");
    ASSERT_TRUE(next) << c.sql << ": " << next.error().Message();
    ASSERT_EQ(next->values.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(UnixOf(next->values[i][0]), want[i]) << "after " << c.sql << ", row " << i;
  }

  // A session whose reports leave time_zone out: its plain statements, and
  // those of a zone of their own, on the session they began; the text of
  // EXECUTE IMMEDIATE is read as the statement, its clause included (also
  // once the process keeps what the server said of that zone).
  server.Run("SET GLOBAL session_track_system_variables = 'autocommit';");
  TestConfig config;
  config.port = std::to_string(server.port());
  auto pool = OpenFor(config);
  const std::vector<int64_t> want =
      ServersMoments(server, "SELECT UNIX_TIMESTAMP(ts) FROM " + db + ".moved ORDER BY id");
  const std::string ownByText =
      "EXECUTE IMMEDIATE 'SET STATEMENT time_zone = ''+09:00'' FOR SELECT ts FROM moved ORDER BY id'";
  for (const std::string& sql : std::vector<std::string>{
           "SELECT ts FROM moved ORDER BY id",
           "SET STATEMENT time_zone = '+09:00' FOR SELECT ts FROM moved ORDER BY id",
           "SELECT ts FROM moved ORDER BY id", ownByText, ownByText,
           "EXECUTE IMMEDIATE 'SELECT ts FROM moved ORDER BY id'",
           // Its parameters literals, its text in quoted texts side by
           // side, a `;` at its end.
           "EXECUTE IMMEDIATE 'SET STATEMENT time_zone = ''+09:00'' FOR SELECT ts, ? AS p FROM moved WHERE id > ? "
           "ORDER BY id' USING 'a', 0",
           "EXECUTE IMMEDIATE 'SET STATEMENT time_zone = ''+09:00'' FOR SELECT ts, ? AS p, ? AS q, ? AS r FROM moved "
           "WHERE id > ? ORDER BY id' USING NULL, 1.5, _utf8mb4 x'41', -1e0",
           "EXECUTE IMMEDIATE 'SET STATEMENT time_zone = ''+09' ':00'' FOR SELECT ts ' \"FROM moved ORDER BY id\"",
           ownByText + ";"}) {
    auto rows = testing::ReadValueRows(*pool, sql);
    ASSERT_TRUE(rows) << sql << ": " << rows.error().Message();
    ASSERT_EQ(rows->values.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(UnixOf(rows->values[i][0]), want[i]) << sql << ", row " << i;
    EXPECT_EQ(pool->OpenConnections(), 1) << sql;
  }
  // Any other text EXECUTE runs there cannot tell.
  for (const std::string sql :
       {"EXECUTE IMMEDIATE CONCAT('SET STATEMENT time_zone = ''+09:00'' FOR ', 'SELECT ts FROM moved ORDER BY id')",
        "EXECUTE IMMEDIATE @text",
        // A parameter that is no literal.
        "EXECUTE IMMEDIATE 'SELECT ts, ? AS p FROM moved ORDER BY id' USING @text"}) {
    auto rows = testing::ReadValueRows(*pool, "SET @text = 'SELECT ts FROM moved ORDER BY id'");
    ASSERT_TRUE(rows) << rows.error().Message();
    rows = testing::ReadValueRows(*pool, sql);
    ASSERT_FALSE(rows) << sql;
    EXPECT_EQ(rows.error().Message(),
              "mysql: the time zone of the statement's TIMESTAMP values cannot be told: it runs a statement given "
              "as text, whose own clause cannot be read; set time_zone in a statement of its own")
        << sql;
  }
  server.Run("SET GLOBAL session_track_system_variables = DEFAULT;");
}

// A statement that names its own zone in a leading SET STATEMENT clause has
// its TIMESTAMP values converted by that zone, whatever the session's: a
// fixed offset here, a name by the server's rules (one the gateway's zone
// files do not hold among them). Each value is the moment the server's own
// client gives it. Where its zone cannot be told from its text, it fails
// and says why.
TEST(MySqlTimeZone, AStatementsOwnZoneConvertsItsValues) {
  testing::MariaDbServer server(std::nullopt, {}, {"TZ=America/New_York"});
  LoadZones(server, {{"Asia/Tokyo", "Asia/Tokyo"},
                     {"Pacific/Chatham", "Pacific/Chatham"},
                     {"America/Sao_Paulo", "Gateway/Unknown"}});
  server.Run(std::string("CREATE TABLE ") + testing::kDatabase +
             ".stamps (id INT PRIMARY KEY, ts TIMESTAMP(3) NULL); INSERT INTO " + testing::kDatabase +
             ".stamps VALUES (1, FROM_UNIXTIME(1705320000)), (2, FROM_UNIXTIME(1721044800.250)), (3, NULL), "
             "(4, FROM_UNIXTIME(946684800));");
  const std::vector<int64_t> want =
      ServersMoments(server, std::string("SELECT UNIX_TIMESTAMP(ts) FROM ") + testing::kDatabase + ".stamps ORDER BY id");
  ASSERT_EQ(want, (std::vector<int64_t>{1705320000, 1721044800, -1, 946684800}));
  const std::string rows = " FOR SELECT ts, @@session.time_zone FROM stamps ORDER BY id";
  const struct {
    std::string statement;
    std::string zone;  // the statement's, as the server says it
  } cases[] = {
      {"SET STATEMENT time_zone = '+09:00'", "+09:00"},
      {"SET STATEMENT time_zone = '+05:45'", "+05:45"},
      {"set statement max_statement_time = 100, /* the zone */ TIME_ZONE := \"-03:30\"", "-03:30"},
      {"SET STATEMENT time_zone = 'Asia/Tokyo'", "Asia/Tokyo"},
      {"SET STATEMENT time_zone = 'Pacific/Chatham'", "Pacific/Chatham"},
      {"SET STATEMENT time_zone = 'Gateway/Unknown'", "Gateway/Unknown"},
      {"-- the host's\nSET STATEMENT time_zone = SYSTEM", "SYSTEM"},
  };
  for (const std::string session : {"SYSTEM", "+05:45", "Pacific/Chatham"}) {
    server.Run("SET GLOBAL time_zone = '" + session + "';");
    TestConfig config;
    config.port = std::to_string(server.port());
    auto pool = OpenFor(config);
    for (const auto& c : cases) {
      auto got = testing::ReadValueRows(*pool, c.statement + rows);
      ASSERT_TRUE(got) << session << ", " << c.statement << ": " << got.error().Message();
      ASSERT_EQ(got->values.size(), want.size()) << c.statement;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(UnixOf(got->values[i][0]), want[i]) << session << ", " << c.statement << ", row " << i + 1;
        EXPECT_EQ(got->values[i][1], Value::OfText(c.zone)) << c.statement;
      }
      EXPECT_EQ(got->values[1][0].text.substr(19), ".250Z") << c.statement;
    }
    // Where the text does not tell the zone, the reason.
    const struct {
      std::string sql, failure;
    } unclear[] = {
        {"/*!100000 SET STATEMENT time_zone = '+09:00' FOR */ SELECT ts FROM stamps",
         "mysql: the time zone of the statement's TIMESTAMP values cannot be told: it begins with a comment the "
         "server runs; set time_zone in a statement of its own"},
        {"SET STATEMENT time_zone = CONCAT('+0', '9:00') FOR SELECT ts FROM stamps",
         "mysql: the time zone of the statement's TIMESTAMP values cannot be told: its SET STATEMENT clause sets "
         "time_zone to an expression; set time_zone in a statement of its own"},
    };
    for (const auto& u : unclear) {
      auto got = testing::ReadValueRows(*pool, u.sql);
      ASSERT_FALSE(got) << u.sql;
      EXPECT_EQ(got.error().Message(), u.failure) << u.sql;
    }
    // Without TIMESTAMP values, such a statement's rows come.
    auto plain = testing::ReadValueRows(*pool, "/*!100000 SET STATEMENT time_zone = '+09:00' FOR */ SELECT id FROM "
                                               "stamps ORDER BY id");
    ASSERT_TRUE(plain) << plain.error().Message();
    EXPECT_EQ(plain->values.size(), 4u);
  }
  server.Run("SET GLOBAL time_zone = 'SYSTEM';");
}

// A zone whose name holds a quote is set in the zone session whatever the
// sql_mode (NO_BACKSLASH_ESCAPES here, where a backslash is no escape), as
// the session's zone and as a statement's own; a statement's own zone
// written with a backslash, which the sql_mode reads one way or the other,
// fails and says so.
TEST(MySqlTimeZone, AZoneNameWithAQuoteIsTheServersInEverySqlMode) {
  testing::MariaDbServer server(std::nullopt, {"--sql-mode=NO_BACKSLASH_ESCAPES"}, {"TZ=America/New_York"});
  LoadZones(server, {{"Asia/Kolkata", "Asia/Kolkata"}});
  server.Run("SELECT Time_zone_id INTO @k FROM mysql.time_zone_name WHERE Name = 'Asia/Kolkata'; INSERT INTO "
             "mysql.time_zone_name (Name, Time_zone_id) VALUES ('Odd''s\\Zone', @k), ('Odd''s/Zone', @k); CREATE "
             "TABLE " + std::string(testing::kDatabase) +
             ".stamps (id INT PRIMARY KEY, ts TIMESTAMP NULL); INSERT INTO " + testing::kDatabase +
             ".stamps VALUES (1, FROM_UNIXTIME(1705320000)), (2, FROM_UNIXTIME(1721044800));");
  const std::vector<int64_t> want =
      ServersMoments(server, std::string("SELECT UNIX_TIMESTAMP(ts) FROM ") + testing::kDatabase + ".stamps ORDER BY id");
  const std::string select = "SELECT ts, HOUR(ts) FROM stamps ORDER BY id";
  const struct {
    std::string global, sql;
    std::string hour;  // of 12:00 UTC: 17:30 in Kolkata, 07:00 in New York
  } cases[] = {
      {"Odd''s\\Zone", select, "17"},
      {"Odd''s/Zone", select, "17"},
      {"SYSTEM", select, "7"},
      {"SYSTEM", "SET STATEMENT time_zone = 'Odd''s/Zone' FOR " + select, "17"},
      {"Odd''s\\Zone", "SET STATEMENT time_zone = 'Asia/Kolkata' FOR " + select, "17"},
  };
  for (const auto& c : cases) {
    server.Run("SET GLOBAL time_zone = '" + c.global + "';");
    TestConfig config;
    config.port = std::to_string(server.port());
    auto pool = OpenFor(config);
    auto got = testing::ReadValueRows(*pool, c.sql);
    ASSERT_TRUE(got) << c.global << ", " << c.sql << ": " << got.error().Message();
    ASSERT_EQ(got->values.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(UnixOf(got->values[i][0]), want[i]) << c.global << ", " << c.sql;
    EXPECT_EQ(got->values[0][1], Value::Of(ValueKind::Integer, c.hour)) << c.global << ", " << c.sql;
  }
  TestConfig config;
  config.port = std::to_string(server.port());
  auto pool = OpenFor(config);
  auto got = testing::ReadValueRows(*pool, "SET STATEMENT time_zone = 'Odd''s\\Zone' FOR " + select);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "mysql: the time zone of the statement's TIMESTAMP values cannot be told: a quoted text in its SET "
            "STATEMENT clause holds a backslash, which the session's sql_mode reads; set time_zone in a statement "
            "of its own");
  server.Run("SET GLOBAL time_zone = 'SYSTEM';");
}

// What a server said of its zone is kept for the process: the same values
// read again, on another connection, open no zone session (the server
// counts one login, the statement's), also where the result passes the
// row bound (1 MiB here) before its end, whose values are converted as
// they come, in a second session. A kept zone session that the server has
// closed since is opened anew.
TEST(MySqlTimeZone, WhatTheServerSaidOfItsZoneIsKeptForTheProcess) {
  testing::MariaDbServer server(std::nullopt, {}, {"TZ=America/New_York"});
  server.Run(
      std::string("USE ") + testing::kDatabase + "; CREATE TABLE " + testing::kDatabase +
      ".stamps (id INT PRIMARY KEY, pad TEXT, ts TIMESTAMP NULL) SELECT seq AS id, REPEAT('x', 1000) AS pad, "
      "FROM_UNIXTIME(1705320000 + seq * 7) AS ts FROM seq_1_to_2000; CREATE TABLE " +
      testing::kDatabase +
      ".sparse (id INT PRIMARY KEY, pad TEXT, ts TIMESTAMP NULL) SELECT seq AS id, REPEAT('x', 50000) AS "
      "pad, "
      "FROM_UNIXTIME(1600000000 + seq * 86400) AS ts FROM seq_1_to_40;");
  const struct {
    std::string table;
    size_t rows;
  } tables[] = {{"stamps", 2000}, {"sparse", 40}};
  for (const auto& t : tables) {
    const std::string sql = "SELECT pad, ts FROM " + t.table + " ORDER BY id";
    const std::vector<int64_t> want =
        ServersMoments(server, "SELECT UNIX_TIMESTAMP(ts) FROM " + std::string(testing::kDatabase) + "." +
                                   t.table + " ORDER BY id");
    ASSERT_EQ(want.size(), t.rows);
    for (int round = 0; round < 3; ++round) {
      const int64_t before = Logins(server);
      {
        auto pool = OpenMySQL(RowBoundOptions(server.port()));
        auto got = testing::ReadValueRows(*pool, sql);
        ASSERT_TRUE(got) << t.table << ": " << got.error().Message();
        ASSERT_EQ(got->values.size(), t.rows);
        for (size_t i = 0; i < t.rows; ++i)
          ASSERT_EQ(UnixOf(got->values[i][1]), want[i]) << t.table << " " << i;
      }
      EXPECT_EQ(Logins(server, before), round == 0 ? 2 : 1) << t.table << ", round " << round + 1;
    }
  }

  // The zone session killed between two statements of one connection.
  auto pool = OpenMySQL(RowBoundOptions(server.port()));
  ASSERT_TRUE(
      pool->Exec("CREATE TABLE later (id INT PRIMARY KEY, pad TEXT, ts TIMESTAMP NULL) SELECT seq AS id, "
                 "REPEAT('x', 2000) AS pad, FROM_UNIXTIME(1500000000 + seq * 5) AS ts FROM seq_1_to_1000"));
  ASSERT_TRUE(
      pool->Exec("CREATE TABLE latest (id INT PRIMARY KEY, pad TEXT, ts TIMESTAMP NULL) SELECT seq AS id, "
                 "REPEAT('x', 2000) AS pad, FROM_UNIXTIME(1400000000 + seq * 5) AS ts FROM seq_1_to_1000"));
  const std::string own = (*pool->QueryRow("SELECT CONNECTION_ID()"))[0].value_or("");
  auto first = testing::ReadValueRows(*pool, "SELECT pad, ts FROM later ORDER BY id");
  ASSERT_TRUE(first) << first.error().Message();
  // Every other session of the login: the zone session, and any of the
  // rounds above the server has not ended yet.
  const std::string others = server.Read(
      "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = 'tester' AND ID <> CONNECTION_ID() AND ID <> " + own);
  ASSERT_FALSE(others.empty());
  for (size_t at = 0; at < others.size();) {
    const size_t end = others.find('\n', at);
    // One already gone by now is no failure.
    try {
      server.Run("KILL CONNECTION " + others.substr(at, end - at));
    } catch (const std::exception&) {
    }
    at = end == std::string::npos ? others.size() : end + 1;
  }
  const int64_t before = Logins(server);
  auto second = testing::ReadValueRows(*pool, "SELECT pad, ts FROM latest ORDER BY id");
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(Logins(server, before), 1) << "the zone session opened anew";
  ASSERT_EQ(second->values.size(), 1000u);
  for (size_t i = 0; i < 1000; ++i)
    ASSERT_EQ(UnixOf(second->values[i][1]), 1400000000 + static_cast<int64_t>(i + 1) * 5) << i;
  EXPECT_EQ(pool->OpenConnections(), 1);
}

// Values the process has not seen yet cost no second login: twenty
// statements, each on a connection of its own (as the engine opens them),
// of values in twenty years, in a session of the server's zone and in one
// the statement names, take one login each (the server's count).
TEST(MySqlTimeZone, NewValuesAreAskedOfTheStatementsOwnSession) {
  testing::MariaDbServer server(std::nullopt, {}, {"TZ=America/New_York"});
  LoadZones(server, {{"Europe/Berlin", "Europe/Berlin"}});
  // 500 values of each year from 2001 to 2020, ten minutes apart from 20
  // March on.
  server.Run(
      std::string("USE ") + testing::kDatabase + "; CREATE TABLE " + testing::kDatabase +
      ".years (id INT PRIMARY KEY, yr INT, ts TIMESTAMP NULL) SELECT seq AS id, 2001 + seq DIV 500 AS yr, "
      "TIMESTAMP(CONCAT(2001 + seq DIV 500, '-03-20 00:00:00')) + INTERVAL (seq MOD 500) * 600 SECOND AS ts "
      "FROM seq_0_to_9999;");
  for (const std::string prefix : {"", "SET STATEMENT time_zone = 'Europe/Berlin' FOR "}) {
    const int64_t before = Logins(server);
    for (int year = 2001; year <= 2020; ++year) {
      const std::string where = " WHERE yr = " + std::to_string(year) + " ORDER BY id";
      const std::vector<int64_t> want = ServersMoments(
          server, std::string("SELECT UNIX_TIMESTAMP(ts) FROM ") + testing::kDatabase + ".years" + where);
      ASSERT_EQ(want.size(), 500u);
      TestConfig config;
      config.port = std::to_string(server.port());
      auto pool = OpenFor(config);
      auto rows = testing::ReadValueRows(*pool, prefix + "SELECT ts FROM years" + where);
      ASSERT_TRUE(rows) << prefix << year << ": " << rows.error().Message();
      ASSERT_EQ(rows->values.size(), 500u);
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(UnixOf(rows->values[i][0]), want[i]) << prefix << year << ", row " << i;
    }
    // Each ServersMoments is a login of the server's own client.
    EXPECT_EQ(Logins(server, before) - 20, 20) << prefix;
  }
}

// What a server said of its zone is kept for that server's life: a server
// restarted with other rules at the same address, with the same host name,
// data folder and name of its host's zone ("EST" in both), gives its new
// moments to the next statement of the same process, in its host's zone
// and in a named zone whose tables changed.
TEST(MySqlTimeZone, AServerRestartedWithOtherRulesIsAskedAgain) {
  testing::MariaDbServer server(std::nullopt, {}, {"TZ=America/New_York"});
  server.Run(
      "USE mysql; INSERT INTO time_zone (Use_leap_seconds) VALUES ('N'); SET @id = LAST_INSERT_ID(); "
      "INSERT INTO time_zone_name (Name, Time_zone_id) VALUES ('Test/Moved', @id); "
      "INSERT INTO time_zone_transition_type (Time_zone_id, Transition_type_id, `Offset`, Is_DST, "
      "Abbreviation) "
      "VALUES (@id, 0, 3600, 0, 'MVT'); INSERT INTO time_zone_transition (Time_zone_id, Transition_time, "
      "Transition_type_id) VALUES (@id, 0, 0);");
  // 2024-03-20 12:00 UTC, and each second of the hour after it.
  server.Run(std::string("USE ") + testing::kDatabase + "; CREATE TABLE " + testing::kDatabase +
             ".stamps (id INT PRIMARY KEY, ts TIMESTAMP NULL) SELECT seq AS id, FROM_UNIXTIME(1710936000 + "
             "seq) AS ts "
             "FROM seq_0_to_3599;");
  const std::string select = "SELECT ts, HOUR(ts) FROM stamps ORDER BY id";
  const std::vector<std::string> statements = {select,
                                               "SET STATEMENT time_zone = 'Test/Moved' FOR " + select};
  // The hour of 12:00 UTC in each statement's zone, before and after.
  const std::vector<std::string> hours[] = {{"8", "13"}, {"7", "14"}};
  for (int life = 0; life < 2; ++life) {
    if (life == 1) {
      server.Run("UPDATE mysql.time_zone_transition_type SET `Offset` = 7200 WHERE Abbreviation = 'MVT';");
      // The start is told to the second: the first life lasts longer.
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      server.Stop();
      // New York's rules of before 2007: summer time from April.
      server.SetEnvironment({"TZ=EST5EDT,M4.1.0,M10.5.0"});
      server.Start();
      ASSERT_EQ(server.Read("SELECT @@system_time_zone"), "EST\n");
    }
    for (size_t s = 0; s < statements.size(); ++s) {
      TestConfig config;
      config.port = std::to_string(server.port());
      auto pool = OpenFor(config);
      auto rows = testing::ReadValueRows(*pool, statements[s]);
      ASSERT_TRUE(rows) << statements[s] << ": " << rows.error().Message();
      ASSERT_EQ(rows->values.size(), 3600u);
      EXPECT_EQ(rows->values[0][1], Value::Of(ValueKind::Integer, hours[life][s])) << statements[s];
      for (size_t i = 0; i < 3600; ++i)
        ASSERT_EQ(UnixOf(rows->values[i][0]), 1710936000 + static_cast<int64_t>(i))
            << statements[s] << ", life " << life + 1 << ", row " << i << ": " << rows->values[i][0].text;
    }
  }
}

// The second session that converts a long result's values must reach the
// statement's server: behind a balancer that sends each connection to the
// next of two servers of the same data, the statement fails and says so
// rather than take another server's moments.
TEST(MySqlTimeZone, AZoneSessionThatReachesAnotherServerAnswersNothing) {
  testing::MariaDbServer first(std::nullopt, {}, {"TZ=America/New_York"});
  testing::MariaDbServer second(std::nullopt, {}, {"TZ=America/New_York"});
  for (const testing::MariaDbServer* server : {&first, &second})
    server->Run(std::string("USE ") + testing::kDatabase + "; CREATE TABLE " + testing::kDatabase +
                ".big (id INT PRIMARY KEY, pad TEXT, ts TIMESTAMP NULL) SELECT seq AS id, REPEAT('x', 1000) AS pad, "
                "FROM_UNIXTIME(1600000000 + seq * 3600) AS ts FROM seq_1_to_2000;");
  local_server::LoopbackRelay balancer({first.port(), second.port()}, SIZE_MAX);
  auto pool = OpenMySQL(RowBoundOptions(balancer.Port()));
  auto rows = testing::ReadValueRows(*pool, "SELECT pad, ts FROM big ORDER BY id");
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().Message(),
            "mysql: the session that converts TIMESTAMP values reached another server than the statement's, or the "
            "same one restarted");
}

// The session that ends a statement past its deadline kills by the
// statement's session number, which on another server names some other
// session: one whose login reached another server behind the balancer
// kills nothing there. An unrelated client's session runs on the second
// server, where the killer lands, and the first is brought to the number
// before it, so that the statement's session there has the same one.
TEST(MySqlSessionKill, AKillerThatReachesAnotherServerKillsNothingThere) {
  testing::MariaDbServer first;
  testing::MariaDbServer second;
  // Ahead of the first, which the loop below brings up to it.
  for (int i = 0; i < 5; ++i) second.Read("SELECT CONNECTION_ID()");
  const pid_t victim = local_server::Spawn(
      {"mariadb", "--no-defaults", "--protocol=tcp", "-h", "127.0.0.1", "-P", std::to_string(second.port()), "-u",
       testing::kUser, std::string("-p") + testing::kPassword, "-N", "-B", "-e", "SELECT SLEEP(6) AS unrelated"});
  const auto sessionOf = [](const testing::MariaDbServer& server, const std::string& info) {
    return server.Read("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = '" + info + "'");
  };
  std::string unrelated;
  ASSERT_TRUE(Eventually([&] { return !(unrelated = sessionOf(second, "SELECT SLEEP(6) AS unrelated")).empty(); }));
  const long long before = std::stoll(unrelated) - 1;
  long long atFirst = 0;
  for (int i = 0; i < 1000 && atFirst < before; ++i) atFirst = std::stoll(first.Read("SELECT CONNECTION_ID()"));
  ASSERT_EQ(atFirst, before);
  local_server::LoopbackRelay balancer({first.port(), second.port()}, SIZE_MAX);
  auto pool = OpenMySQL(RowBoundOptions(balancer.Port()));
  auto rows = pool->QueryRowsContext(http_ex::CancelContext::Background().WithTimeout(Milliseconds(300)),
                                     "SELECT SLEEP(30)");
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().Message(), "context deadline exceeded");
  const std::string statement = sessionOf(first, "SELECT SLEEP(30)");
  ASSERT_FALSE(statement.empty()) << "the statement's session was killed on its own server";
  ASSERT_EQ(statement, unrelated) << "the two servers numbered their first sessions differently";
  EXPECT_EQ(local_server::Wait(victim), 0) << "the unrelated session was killed";
  EXPECT_EQ(second.Read("SHOW GLOBAL STATUS LIKE 'Com_kill'"), "Com_kill\t0\n");
}

// An hour whose offset changes and changes back within it (rules an
// administrator wrote: +00:10 from 10:10 to 10:30 UTC on 2024-03-10, UTC
// otherwise, so that its ends, 10:00:00 and 10:59:59, are both at UTC) has
// each of its values asked: each comes as the moment the server gives its
// text, the true one but where the text names two (10:30 to 10:40).
TEST(MySqlTimeZone, AnHourWhoseOffsetChangesAndChangesBackIsAskedValueByValue) {
  testing::MariaDbServer server;
  server.Run("USE mysql; INSERT INTO time_zone (Use_leap_seconds) VALUES ('N'); SET @id = LAST_INSERT_ID(); "
             "INSERT INTO time_zone_name (Name, Time_zone_id) VALUES ('Test/Blink', @id); "
             "INSERT INTO time_zone_transition_type (Time_zone_id, Transition_type_id, `Offset`, Is_DST, Abbreviation) "
             "VALUES (@id, 0, 0, 0, 'UTC'), (@id, 1, 600, 1, 'BLT'); "
             "INSERT INTO time_zone_transition (Time_zone_id, Transition_time, Transition_type_id) VALUES "
             "(@id, 0, 0), (@id, 1710065400, 1), (@id, 1710066600, 0);");
  // Each minute from 09:00 to 11:59 UTC.
  server.Run(std::string("USE ") + testing::kDatabase + "; CREATE TABLE " + testing::kDatabase +
             ".blink (id INT PRIMARY KEY, ts TIMESTAMP NULL) SELECT seq AS id, FROM_UNIXTIME(1710061200 + seq * 60) "
             "AS ts FROM seq_0_to_179; SET GLOBAL time_zone = 'Test/Blink';");
  TestConfig config;
  config.port = std::to_string(server.port());
  auto pool = OpenFor(config);
  auto rows = testing::ReadValueRows(*pool, "SELECT ts FROM blink ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->values.size(), 180u);
  const std::string table = std::string(testing::kDatabase) + ".blink ORDER BY id";
  const std::vector<int64_t> own = ServersMoments(server, "SELECT UNIX_TIMESTAMP(ts) FROM " + table);
  const std::vector<int64_t> ofText = ServersMoments(server, "SELECT UNIX_TIMESTAMP(CAST(ts AS CHAR)) FROM " + table);
  ASSERT_EQ(own.size(), 180u);
  ASSERT_EQ(ofText.size(), 180u);
  size_t named = 0;
  for (size_t i = 0; i < 180; ++i) {
    EXPECT_EQ(UnixOf(rows->values[i][0]), ofText[i]) << "row " << i << ": " << rows->values[i][0].text;
    if (own[i] != ofText[i]) ++named;
  }
  // 10:10 to 10:19 UTC are written 10:20 to 10:29, a text of one moment.
  for (size_t i = 70; i < 80; ++i) EXPECT_EQ(UnixOf(rows->values[i][0]), own[i]) << rows->values[i][0].text;
  EXPECT_LE(named, 10u) << "only the texts of two moments name another";
  server.Run("SET GLOBAL time_zone = 'SYSTEM';");
}

// A statement runs as long as its context lets it: a server silent for
// longer than the connect time-out (2 s here) still answers.
TEST_F(MySqlHandleTest, ALongStatementRunsToItsEndWithinItsDeadline) {
  TestConfig config;
  config.port = std::to_string(server_.port());
  auto pool = OpenFor(config);
  auto rows = testing::ReadValueRows(*pool, "SELECT SLEEP(4) AS slept",
                                     http_ex::CancelContext::Background().WithTimeout(Seconds(60)));
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->values.size(), 1u);
  EXPECT_EQ(rows->values[0][0], Value::Of(ValueKind::Integer, "0"));
  auto row = pool->QueryRow("SELECT SLEEP(4) AS slept");
  ASSERT_TRUE(row) << row.error().Message();
  EXPECT_EQ(*row, (std::vector<std::optional<std::string>>{"0"}));
}

// LOAD DATA LOCAL INFILE reads no file of this machine: the statement
// fails and the table stays empty, on both ways a statement runs.
TEST_F(MySqlHandleTest, LoadDataLocalInfileIsRefused) {
  TestConfig config;
  config.port = std::to_string(server_.port());
  auto pool = OpenFor(config);
  const std::string file = ::testing::TempDir() + "local_infile_" + std::to_string(getpid()) + ".txt";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("secret line one\nsecret line two\n", f);
    std::fclose(f);
  }
  ASSERT_TRUE(pool->Exec("CREATE TABLE loaded (line TEXT)"));
  const std::string load = "LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE loaded";
  const std::string refused =
      "Error 4166: The used command is not allowed because the MariaDB server or client has disabled the local infile "
      "capability";
  auto rows = testing::ReadValueRows(*pool, load);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().Message(), refused);
  auto exec = pool->Exec(load);
  ASSERT_FALSE(exec);
  EXPECT_EQ(exec.error().Message(), refused);
  std::remove(file.c_str());
  EXPECT_EQ(*pool->QueryRow("SELECT COUNT(*) FROM loaded"), (std::vector<std::optional<std::string>>{"0"}));
}

// Text comes in UTF-8 whatever character set the server's init_connect
// gives the session (it runs for users without the right to skip it).
TEST(MySqlCharset, TextIsUtf8AfterTheServersInitCommand) {
  testing::MariaDbServer server(std::nullopt, {"--init-connect=SET NAMES latin1"});
  server.Run(std::string("CREATE TABLE ") + testing::kDatabase +
             ".words (`été` VARCHAR(20) CHARACTER SET utf8mb4) DEFAULT CHARSET=utf8mb4; "
             "INSERT INTO " + testing::kDatabase + ".words VALUES ('café'), ('日本'); "
             "CREATE USER 'reader'@'%' IDENTIFIED BY 'pw'; GRANT SELECT ON " + testing::kDatabase +
             ".* TO 'reader'@'%';");
  TestConfig config;
  config.port = std::to_string(server.port());
  config.user = "reader";
  config.password = "pw";
  auto pool = OpenFor(config);
  auto rows = testing::ReadValueRows(*pool, "SELECT `été`, @@character_set_results FROM words ORDER BY 1");
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_EQ(rows->columns, (std::vector<std::string>{"été", "@@character_set_results"}));
  ASSERT_EQ(rows->values.size(), 2u);
  EXPECT_EQ(rows->values[0][0], Value::OfText("café"));
  EXPECT_EQ(rows->values[1][0], Value::OfText("日本"));
  EXPECT_EQ(rows->values[0][1], Value::OfText("utf8mb4"));
  auto named = pool->QueryRow("SELECT COUNT(*) FROM words WHERE `été` = 'café'");
  ASSERT_TRUE(named) << named.error().Message();
  EXPECT_EQ(*named, (std::vector<std::optional<std::string>>{"1"}));
}

// A DATE or DATETIME comes as its RFC 3339 text: the server's digits as
// they stand, with T between the day and the time (midnight after a date
// alone), the fraction digits of the column's precision, zeros and all, and
// Z; a zero date comes as the server's text.
TEST_F(MySqlHandleTest, DatesAndTimesComeAsTheirRfc3339Text) {
  server_.Run(std::string("SET SESSION sql_mode = ''; CREATE TABLE ") + testing::kDatabase +
              ".times (id INT, d DATE, dt DATETIME, dt1 DATETIME(1), dt3 DATETIME(3), dt6 DATETIME(6)); "
              "INSERT INTO " +
              testing::kDatabase +
              ".times VALUES "
              "(1, '2024-02-29', '2024-02-29 13:45:30', '2024-02-29 13:45:30.5', '2024-02-29 13:45:30.5', "
              "'2024-02-29 13:45:30.123456'), "
              "(2, '2024-01-01', '2024-01-01 00:00:00', '2024-01-01 00:00:00', '2024-01-01 00:00:00', "
              "'2024-01-01 00:00:00'), "
              "(3, '0999-12-31', '0999-12-31 23:59:59', '0999-12-31 23:59:59.9', '0999-12-31 23:59:59.999', "
              "'0999-12-31 23:59:59.999999'), "
              "(4, '0001-01-01', '0045-06-07 08:09:10', '0001-01-01 00:00:00.1', '0001-01-01 00:00:00.001', "
              "'0001-01-01 00:00:00.000001'), "
              "(5, '9999-12-31', '9999-12-31 23:59:59', '9999-12-31 23:59:59.9', '9999-12-31 23:59:59.999', "
              "'9999-12-31 23:59:59.999999'), "
              "(6, '0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00.0', '0000-00-00 00:00:00.000', "
              "'0000-00-00 00:00:00.000000');");
  TestConfig config;
  config.port = std::to_string(server_.port());
  auto pool = OpenFor(config);
  auto rows = testing::ReadValueRows(*pool, "SELECT d, dt, dt1, dt3, dt6 FROM times ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().Message();
  const auto time = [](const char* text) { return Value::Of(ValueKind::Time, text); };
  const std::vector<ValueRow> want = {
      {time("2024-02-29T00:00:00Z"), time("2024-02-29T13:45:30Z"), time("2024-02-29T13:45:30.5Z"),
       time("2024-02-29T13:45:30.500Z"), time("2024-02-29T13:45:30.123456Z")},
      {time("2024-01-01T00:00:00Z"), time("2024-01-01T00:00:00Z"), time("2024-01-01T00:00:00.0Z"),
       time("2024-01-01T00:00:00.000Z"), time("2024-01-01T00:00:00.000000Z")},
      {time("0999-12-31T00:00:00Z"), time("0999-12-31T23:59:59Z"), time("0999-12-31T23:59:59.9Z"),
       time("0999-12-31T23:59:59.999Z"), time("0999-12-31T23:59:59.999999Z")},
      {time("0001-01-01T00:00:00Z"), time("0045-06-07T08:09:10Z"), time("0001-01-01T00:00:00.1Z"),
       time("0001-01-01T00:00:00.001Z"), time("0001-01-01T00:00:00.000001Z")},
      {time("9999-12-31T00:00:00Z"), time("9999-12-31T23:59:59Z"), time("9999-12-31T23:59:59.9Z"),
       time("9999-12-31T23:59:59.999Z"), time("9999-12-31T23:59:59.999999Z")},
      {Value::OfText("0000-00-00"), Value::OfText("0000-00-00 00:00:00"),
       Value::OfText("0000-00-00 00:00:00.0"), Value::OfText("0000-00-00 00:00:00.000"),
       Value::OfText("0000-00-00 00:00:00.000000")},
  };
  EXPECT_EQ(rows->values, want);
  // The same rows read again into the rows of the first, each value's
  // room kept: every value as the first read gave it.
  auto reader = pool->QueryRowsContext(http_ex::CancelContext::Background(),
                                       "SELECT d, dt, dt1, dt3, dt6 FROM times ORDER BY id");
  ASSERT_TRUE(reader) << reader.error().Message();
  std::string err;
  ValueRow row = want.back();
  for (const ValueRow& expected : want) {
    ASSERT_TRUE((*reader)->Next(&err)) << err;
    ASSERT_TRUE((*reader)->Scan(&row, &err)) << err;
    EXPECT_EQ(row, expected);
  }
  EXPECT_FALSE((*reader)->Next(&err));
  EXPECT_EQ(err, "");
}

// Dates kept under ALLOW_INVALID_DATES that no calendar has come as the
// server's text, as zero dates do; real dates beside them stay times.
TEST_F(MySqlHandleTest, ImpossibleDatesComeAsTheServersText) {
  server_.Run(std::string("SET SESSION sql_mode = 'ALLOW_INVALID_DATES'; CREATE TABLE ") + testing::kDatabase +
              ".odd (id INT, d DATE, dt DATETIME); INSERT INTO " + testing::kDatabase +
              ".odd VALUES (1, '2024-02-30', '2023-04-31 10:00:00'), (2, '2024-02-29', '2023-04-30 10:00:00'), "
              "(3, '2023-02-29', '2024-06-31 00:00:00'), (4, '0000-00-00', '2024-00-10 00:00:00');");
  TestConfig config;
  config.port = std::to_string(server_.port());
  auto pool = OpenFor(config);
  auto rows = testing::ReadValueRows(*pool, "SELECT d, dt FROM odd ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().Message();
  const std::vector<ValueRow> want = {
      {Value::OfText("2024-02-30"), Value::OfText("2023-04-31 10:00:00")},
      {Value::Of(ValueKind::Time, "2024-02-29T00:00:00Z"), Value::Of(ValueKind::Time, "2023-04-30T10:00:00Z")},
      {Value::OfText("2023-02-29"), Value::OfText("2024-06-31 00:00:00")},
      {Value::OfText("0000-00-00"), Value::OfText("2024-00-10 00:00:00")},
  };
  EXPECT_EQ(rows->values, want);
}

// With a row bound, a longer row fails its query as it comes, and the
// reader says why; a row within the bound reads whole.
TEST_F(MySqlHandleTest, ARowPastTheBoundFailsTheQuery) {
  auto pool = OpenMySQL(RowBoundOptions(server_.port()));
  auto within = testing::ReadValueRows(*pool, "SELECT REPEAT('x', 1000000) AS v");
  ASSERT_TRUE(within) << within.error().Message();
  EXPECT_EQ(within->values[0][0].text.size(), 1000000u);
  auto rows = pool->QueryRowsContext(http_ex::CancelContext::Background(), "SELECT 1 AS n UNION ALL SELECT REPEAT('x', 3000000)");
  ASSERT_TRUE(rows) << rows.error().Message();
  std::string err;
  ASSERT_TRUE((*rows)->Next(&err)) << err;
  EXPECT_FALSE((*rows)->RowPastLimit());
  EXPECT_FALSE((*rows)->Next(&err));
  EXPECT_EQ(err, "Error 2020: Got packet bigger than 'max_allowed_packet' bytes");
  EXPECT_TRUE((*rows)->RowPastLimit());
  rows->reset();
  EXPECT_EQ(pool->OpenConnections(), 0) << "the connection is not returned to the pool";
}

TEST_F(MySqlHandleTest, ParseFailuresAfterThePingCloseThePool) {
  struct Case {
    std::string isolation, maxOpen, maxIdle, error;
  };
  const std::vector<Case> cases = {
      {"x", "1", "1", R"(mysql: could not parse db isolation level configuration: strconv.Atoi: parsing "x": invalid syntax)"},
      {"4", "", "1", R"(mysql: could not parse max open connection configuration: strconv.Atoi: parsing "": invalid syntax)"},
      {"4", "1", "many", R"(mysql: could not parse max idle connection configuration: strconv.Atoi: parsing "many": invalid syntax)"},
  };
  for (const auto& c : cases) {
    TestConfig config;
    config.port = std::to_string(server_.port());
    config.isolation = c.isolation;
    config.maxOpen = c.maxOpen;
    config.maxIdle = c.maxIdle;
    auto pool = OpenFor(config);
    auto db = getDBHandle(config, pool);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().Message(), c.error);
    EXPECT_EQ(pool->OpenConnections(), 0);
    EXPECT_EQ(pool->Ping().error().Message(), "sql: database is closed");
  }
}

TEST_F(MySqlHandleTest, FailedPingClosesThePoolAndReachesTheSqlLogger) {
  TestConfig config;
  config.port = std::to_string(server_.port());
  config.password = "wrong:p@ss";
  auto sqlLogs = std::make_shared<RecordingLogger>();
  SetSqlLogger(sqlLogs);
  auto pool = OpenFor(config);
  auto db = getDBHandle(config, pool);
  SetSqlLogger(nullptr);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().Message(), "mysql: could not establish a connection: Error 1045: Access denied for user "
                                  "'tester'@'127.0.0.1' (using password: YES)");
  EXPECT_EQ(sqlLogs->Lines(), (std::vector<std::string>{"ERROR: mysql: Error 1045: Access denied for user "
                                                        "'tester'@'127.0.0.1' (using password: YES)"}));
  EXPECT_EQ(pool->Ping().error().Message(), "sql: database is closed");
}

// A pool on a server that takes the login and then falls silent, after
// `answered` commands of each connection: the character set (0), the
// session's zone (1), a first ping (2).
std::shared_ptr<SqlDB> OpenSilent(const testing::SilentAfterLogin& server, unsigned connectTimeoutSeconds = 2) {
  MySqlOptions o;
  o.host = "127.0.0.1";
  o.port = static_cast<unsigned>(server.Port());
  o.user = "anyone";
  o.password = "any";
  o.connectTimeoutSeconds = connectTimeoutSeconds;
  return OpenMySQL(o);
}

using Clock = std::chrono::steady_clock;

// What runs after the login ends by the caller's deadline, or, where there
// is no caller, by the connect time-out (2 s): the character set, the
// session's zone, a ping (on their own and as the handle's first ping) and
// a statement (by its caller's deadline only). Each is told by its error;
// its wait is bounded far below the slower road only (a connect time-out
// of a minute where the caller's deadline ends it, a server silent for
// ever where the time-out does): how soon is the benchmarks' to tell.
TEST(MySqlSilentServer, WhatRunsAfterTheLoginEndsByItsDeadline) {
  const std::string timedOut = "the server did not answer within the connect time-out (2 s)";
  constexpr auto kFarBelow = std::chrono::seconds(15);
  for (int answered : {0, 1, 2}) {
    testing::SilentAfterLogin server(answered);
    const auto caller = http_ex::CancelContext::Background().WithTimeout(Milliseconds(300));
    {
      auto pool = OpenSilent(server, 60);
      const auto started = Clock::now();
      auto rows = pool->QueryRowsContext(caller, "SELECT 1");
      const auto took = Clock::now() - started;
      ASSERT_FALSE(rows) << answered;
      EXPECT_EQ(rows.error().Message(), "context deadline exceeded") << answered;
      EXPECT_LT(took, kFarBelow) << answered;
      EXPECT_EQ(pool->OpenConnections(), 0) << answered;
    }
    {
      auto pool = OpenSilent(server, 60);
      const auto started = Clock::now();
      auto pinged = pool->PingContext(caller);
      ASSERT_FALSE(pinged) << answered;
      EXPECT_EQ(pinged.error().Message(), "context deadline exceeded") << answered;
      EXPECT_LT(Clock::now() - started, kFarBelow) << answered;
      EXPECT_EQ(pool->OpenConnections(), 0) << answered;
    }
    {
      auto pool = OpenSilent(server);
      const auto started = Clock::now();
      auto pinged = pool->Ping();
      ASSERT_FALSE(pinged) << answered;
      EXPECT_EQ(pinged.error().Message(), timedOut) << answered;
      EXPECT_LT(Clock::now() - started, kFarBelow) << answered;
    }
    {
      TestConfig config;
      config.port = std::to_string(server.Port());
      LoggerScope logs;
      const auto started = Clock::now();
      auto db = getDBHandle(config, OpenSilent(server));
      ASSERT_FALSE(db) << answered;
      EXPECT_EQ(db.error().Message(), "mysql: could not establish a connection: " + timedOut) << answered;
      EXPECT_LT(Clock::now() - started, kFarBelow) << answered;
    }
  }
}

// The checker's ping to a server gone silent is ended by Close, which
// does not wait out the connect time-out (a minute here).
TEST(MySqlSilentServer, CloseDoesNotWaitForAStuckChecker) {
  SetCheckerIntervalForTests(Milliseconds(50));
  testing::SilentAfterLogin server(3);  // the login and the handle's first ping
  TestConfig config;
  config.port = std::to_string(server.Port());
  LoggerScope logs;
  auto db = getDBHandle(config, OpenSilent(server, 60));
  ASSERT_TRUE(db) << db.error().Message();
  ASSERT_TRUE(Eventually([&] { return server.Unanswered() >= 1; }, std::chrono::seconds(5)))
      << "the checker's ping waits on the server";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto started = Clock::now();
  (*db)->Close();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
  SetCheckerIntervalForTests(Seconds(5));
  EXPECT_FALSE(logs.logger->Has("Database connectivity failed")) << "a ping ended by Close is no failure";
}

// A session zone the server gives as NULL takes the server's road: the
// login succeeds.
TEST(MySqlSilentServer, ANullSessionZoneIsNoFailedLogin) {
  testing::SilentAfterLogin server(3, std::nullopt);
  auto pool = OpenSilent(server);
  auto pinged = pool->Ping();
  EXPECT_TRUE(pinged) << pinged.error().Message();
}

// A TIMESTAMP's text to its seconds ("2024-02-29 13:45:30") as seconds
// since the epoch read as UTC.
int64_t WallSeconds(std::string_view t) {
  const auto n = [&](size_t at, size_t len) { return std::stoi(std::string(t.substr(at, len))); };
  return UnixFromCivil(CivilTime{.year = n(0, 4), .month = n(5, 2), .day = n(8, 2), .hour = n(11, 2),
                                 .minute = n(14, 2), .second = n(17, 2)});
}

// What a server answers the road's question about the moments of its
// TIMESTAMP texts: each item of the question's list, a UNIX_TIMESTAMP of a
// text by `moment` (none: NULL), the session's zone as SYSTEM and any other
// variable of the session as "time_zone". None for any other statement.
using MomentAnswer = std::function<std::optional<std::string>(std::string_view wall)>;
std::optional<testing::ServerResult> AnswerTheMoments(std::string_view query, const MomentAnswer& moment) {
  if (query.find("UNIX_TIMESTAMP('") == std::string_view::npos) return std::nullopt;
  const size_t select = query.find("SELECT ");
  if (select == std::string_view::npos) return std::nullopt;
  testing::ServerResult out;
  out.rows.emplace_back();
  std::string_view list = query.substr(select + 7);
  for (size_t n = 0; !list.empty(); ++n) {
    const size_t comma = list.find(", ");
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 2);
    out.columns.emplace_back("c" + std::to_string(n), 0xfd);
    if (item.starts_with("UNIX_TIMESTAMP('"))
      out.rows[0].push_back(moment(item.substr(16, 19)));
    else if (item == "@@session.time_zone")
      out.rows[0].emplace_back("SYSTEM");
    else
      out.rows[0].emplace_back("time_zone");
  }
  return out;
}

// The moments a server gives the road's questions about its TIMESTAMP
// texts are checked before use: an answer that is no moment of its text
// (NULL, negative, no whole number, outside TIMESTAMP's range, or farther
// from the text's wall-clock time than any zone's offset) fails the
// statement, also where it answers the times of a whole hour; a text no
// calendar has keeps its own form and is never asked. The server here
// stands in a zone five hours behind UTC.
TEST(MySqlHostileServer, AnswersThatAreNoMomentOfTheirTextFailTheStatement) {
  const std::string noMoments = "mysql: the server did not give the moments of the result's TIMESTAMP values";
  const MomentAnswer right = [](std::string_view wall) { return std::to_string(WallSeconds(wall) + 5 * 3600); };
  const auto always = [](std::optional<std::string> answer) {
    return MomentAnswer([answer](std::string_view) { return answer; });
  };
  std::vector<std::optional<std::string>> hour;  // eight texts of one hour: asked by the hour
  for (int m = 0; m < 8; ++m) hour.emplace_back("2024-02-29 13:0" + std::to_string(m) + ":30");
  const struct {
    std::string name;
    std::vector<std::optional<std::string>> texts;
    MomentAnswer moment;
    std::string want, err;  // want: the values' texts, joined by spaces
    bool asked;
  } cases[] = {
      {"a moment", {"2024-02-29 13:45:30"}, right, "2024-02-29T18:45:30Z", "", true},
      {"NULL", {"2024-02-29 13:45:30"}, always(std::nullopt), "", noMoments, true},
      {"negative", {"2024-02-29 13:45:30"}, always("-5"), "", noMoments, true},
      {"past every integer", {"2024-02-29 13:45:30"}, always("99999999999999999999"), "", noMoments, true},
      {"no number", {"2024-02-29 13:45:30"}, always("soon"), "", noMoments, true},
      {"a fraction", {"2024-02-29 13:45:30"}, always("1709232330.5"), "", noMoments, true},
      {"the epoch", {"2024-02-29 13:45:30"}, always("0"), "", noMoments, true},
      {"past TIMESTAMP's range", {"2106-02-07 06:28:15"}, always("4294967296"), "", noMoments, true},
      {"decades from its wall-clock time", {"2024-02-29 13:45:30"}, always("5"), "", noMoments, true},
      {"a day and two hours and a second from it", {"2024-02-29 13:45:30"}, always("1709307931"), "", noMoments, true},
      {"a zero date", {"0000-00-00 00:00:00"}, always("-5"), "0000-00-00 00:00:00", "", false},
      {"a date no calendar has", {"2024-02-30 10:00:00"}, always(std::nullopt), "2024-02-30 10:00:00", "", false},
      {"an hour", hour, right,
       "2024-02-29T18:00:30Z 2024-02-29T18:01:30Z 2024-02-29T18:02:30Z 2024-02-29T18:03:30Z 2024-02-29T18:04:30Z "
       "2024-02-29T18:05:30Z 2024-02-29T18:06:30Z 2024-02-29T18:07:30Z",
       "", true},
      {"an hour at one far offset",
       hour,
       [](std::string_view wall) { return std::to_string(WallSeconds(wall) + 1000000000); },
       "", noMoments, true},
  };
  for (const auto& c : cases) {
    std::atomic<int> asked{0};
    testing::SilentAfterLogin server(1000, "SYSTEM", [&](std::string_view query) -> std::optional<testing::ServerResult> {
      if (query == "SELECT ts FROM t") {
        testing::ServerResult r{{{"ts", 7}}, {}};
        for (const auto& t : c.texts) r.rows.push_back({t});
        return r;
      }
      auto answer = AnswerTheMoments(query, c.moment);
      if (answer) ++asked;
      return answer;
    });
    auto pool = OpenSilent(server);
    auto rows = testing::ReadValueRows(*pool, "SELECT ts FROM t");
    EXPECT_EQ(asked.load() > 0, c.asked) << c.name;
    if (!c.err.empty()) {
      ASSERT_FALSE(rows) << c.name;
      EXPECT_EQ(rows.error().Message(), c.err) << c.name;
      continue;
    }
    ASSERT_TRUE(rows) << c.name << ": " << rows.error().Message();
    std::string got;
    for (const auto& row : rows->values) got += (got.empty() ? "" : " ") + row[0].text;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A result longer than what the statement's session holds has its first
// rows converted by the second session as they come: its answers are
// checked as the statement's own are. One that is no moment of its value
// fails the statement there, before the statement's own session is asked
// anything; times of whole hours answered so have each value of their
// hours asked. Answered right, the rows come as their moments. The server
// here stands in a zone five hours behind UTC.
TEST(MySqlHostileServer, TheSecondSessionsAnswersAreCheckedAsTheStatementsOwnAre) {
  const std::string noMoments = "mysql: the server did not give the moments of the result's TIMESTAMP values";
  const MomentAnswer right = [](std::string_view wall) { return std::to_string(WallSeconds(wall) + 5 * 3600); };
  const auto always = [](std::optional<std::string> answer) {
    return MomentAnswer([answer](std::string_view) { return answer; });
  };
  // A value at the 30th second of each minute from 2024-01-01 00:00 beside
  // a text of 1,000 bytes: about twice the rows a first batch holds (1 MiB
  // of their JSON at least), sixty of each hour, so that their hours are
  // asked whole (the first second of each minute, the last of the hour)
  // before any value alone.
  constexpr int kRows = 2000;
  const std::string pad(1000, 'x');
  constexpr int64_t kFirst = 1704067200 + 30;
  std::vector<std::optional<std::string>> texts;
  for (int i = 0; i < kRows; ++i) {
    const CivilTime t = CivilFromUnix(kFirst + int64_t{i} * 60);
    char text[32];
    snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(t.year), t.month, t.day,
             t.hour, t.minute, t.second);
    texts.emplace_back(text);
  }
  const struct {
    std::string name;
    MomentAnswer second;  // the second session's answers
    std::string err;
  } cases[] = {
      {"answered right", right, ""},
      {"times of whole hours far from their wall-clock times",
       [&](std::string_view wall) {
         return wall.substr(17) == "30" ? right(wall) : std::to_string(WallSeconds(wall) + 1000000000);
       },
       ""},
      {"NULL", always(std::nullopt), noMoments},
      {"a fraction", always("1704085200.5"), noMoments},
      {"a moment of another year", always("1000000000"), noMoments},
      {"past TIMESTAMP's range", always("4294967296"), noMoments},
  };
  for (const auto& c : cases) {
    std::atomic<bool> ownAsked{false};
    std::atomic<int> secondAsked{0};
    testing::SilentAfterLogin server(1000, "SYSTEM", [&](std::string_view query) -> std::optional<testing::ServerResult> {
      if (query == "SELECT ts FROM t") {
        testing::ServerResult r{{{"ts", 7}, {"pad", 0xfd}}, {}};
        for (const auto& t : texts) r.rows.push_back({t, pad});
        return r;
      }
      if (query.find("UNIX_TIMESTAMP('") == std::string_view::npos) return std::nullopt;
      // The statement's own session asks its zone with its first question;
      // every question before that one is the second session's.
      if (query.find("@@session.time_zone") != std::string_view::npos) ownAsked = true;
      if (ownAsked) return AnswerTheMoments(query, right);
      ++secondAsked;
      return AnswerTheMoments(query, c.second);
    });
    // Time enough for the second session's questions on a busy machine.
    auto pool = OpenSilent(server, 60);
    auto rows = testing::ReadValueRows(*pool, "SELECT ts FROM t");
    EXPECT_GT(secondAsked.load(), 0) << c.name;
    if (!c.err.empty()) {
      ASSERT_FALSE(rows) << c.name;
      EXPECT_EQ(rows.error().Message(), c.err) << c.name;
      EXPECT_FALSE(ownAsked.load()) << c.name << ": the statement failed before its own session was asked";
      continue;
    }
    ASSERT_TRUE(rows) << c.name << ": " << rows.error().Message();
    ASSERT_EQ(rows->values.size(), static_cast<size_t>(kRows)) << c.name;
    for (size_t i = 0; i < rows->values.size(); ++i) {
      ASSERT_EQ(UnixOf(rows->values[i][0]), kFirst + static_cast<int64_t>(i) * 60 + 5 * 3600)
          << c.name << ", row " << i << ": " << rows->values[i][0].text;
    }
    EXPECT_TRUE(ownAsked.load()) << c.name << ": the last rows are asked of the statement's own session";
  }
}

// A session whose zone the server gives as NULL cannot have that zone set
// on the second session that converts a long result's first rows: that
// session answers in the zone of its own login, and converts nothing where
// its login gives a zone other than NULL.
TEST(MySqlHostileServer, ASecondSessionOfAnotherZoneThanANullOneConvertsNothing) {
  const MomentAnswer right = [](std::string_view wall) { return std::to_string(WallSeconds(wall) + 5 * 3600); };
  // Rows enough that a second session is needed (1 MiB of their JSON).
  constexpr int kRows = 2000;
  const std::string pad(1000, 'x');
  std::vector<std::optional<std::string>> texts;
  for (int i = 0; i < kRows; ++i) {
    const CivilTime t = CivilFromUnix(1704067230 + int64_t{i} * 60);
    char text[32];
    snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(t.year), t.month, t.day,
             t.hour, t.minute, t.second);
    texts.emplace_back(text);
  }
  const struct {
    std::optional<std::string> later;  // the zone the logins after the first give
    std::string err;
  } cases[] = {
      {"Europe/Paris",
       "mysql: the session that converts TIMESTAMP values has another time zone than the statement's"},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::atomic<int> logins{0};
    testing::SilentAfterLogin server(1000, std::nullopt, [&](std::string_view query) -> std::optional<testing::ServerResult> {
      if (query == "SELECT ts, pad FROM t") {
        testing::ServerResult r{{{"ts", 7}, {"pad", 0xfd}}, {}};
        for (const auto& t : texts) r.rows.push_back({t, pad});
        return r;
      }
      if (query.starts_with("SELECT @@session.time_zone, @@hostname")) {
        // The first login's zone is the server's own (NULL); the others'
        // the case's, the rest of the question's columns NULL.
        if (logins++ == 0) return std::nullopt;
        testing::ServerResult r;
        int columns = 1, depth = 0;
        for (const char ch : query) {
          depth += ch == '(' ? 1 : ch == ')' ? -1 : 0;
          columns += ch == ',' && depth == 0 ? 1 : 0;
        }
        r.rows.emplace_back(columns);
        r.rows[0][0] = c.later;
        for (int i = 0; i < columns; ++i) r.columns.emplace_back("c" + std::to_string(i), 0xfd);
        return r;
      }
      auto answer = AnswerTheMoments(query, right);
      // The statement's session says its zone as NULL, as it did at login.
      if (answer && query.find("SELECT @@session.time_zone") != std::string_view::npos) answer->rows[0][0].reset();
      return answer;
    });
    auto pool = OpenSilent(server, 60);
    auto rows = testing::ReadValueRows(*pool, "SELECT ts, pad FROM t");
    EXPECT_GE(logins.load(), 2) << "a second session logged in";
    if (!c.err.empty()) {
      ASSERT_FALSE(rows);
      EXPECT_EQ(rows.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(rows) << rows.error().Message();
    ASSERT_EQ(rows->values.size(), static_cast<size_t>(kRows));
    for (size_t i = 0; i < rows->values.size(); ++i)
      ASSERT_EQ(UnixOf(rows->values[i][0]), 1704067230 + static_cast<int64_t>(i) * 60 + 5 * 3600) << "row " << i;
  }
}

// A driver whose pings fail exactly three times after the first success;
// each ping notes whether the handle reported the database up just before.
struct ScriptedConn final : Conn {
  std::shared_ptr<std::atomic<int>> pings;
  std::function<void(int)> observe;
  bool Ping(std::string* err) override {
    int n = (*pings)++;
    if (observe) observe(n);
    if (n >= 1 && n <= 3) {
      *err = "connection refused";
      return false;
    }
    return true;
  }
  bool Exec(const std::string&, int64_t*, std::string*) override { return true; }
  bool Query(const std::string&, Rows*, std::string*) override { return true; }
};

TEST(DbChecker, ThreeFailuresThenRecoveryNamesThree) {
  SetCheckerIntervalForTests(Milliseconds(50));
  auto pings = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<DB> handle;
  std::mutex mu;
  std::vector<bool> upBefore(6, false);  // ConnUp() before pings 0..5
  auto observe = [&](int n) {
    std::lock_guard lock(mu);
    if (n < 6) upBefore[n] = handle ? handle->ConnUp() : true;
  };
  auto pool = std::make_shared<SqlDB>([pings, observe]() -> Result<std::unique_ptr<Conn>> {
    auto c = std::make_unique<ScriptedConn>();
    c->pings = pings;
    c->observe = observe;
    return std::unique_ptr<Conn>(std::move(c));
  });
  TestConfig config;
  LoggerScope logs;
  auto db = getDBHandle(config, pool);
  ASSERT_TRUE(db.has_value());
  {
    std::lock_guard lock(mu);
    handle = *db;
  }
  ASSERT_TRUE(Eventually([&] { return logs.logger->Has("recovered") && *pings >= 6; }));
  (*db)->Close();
  SetCheckerIntervalForTests(Seconds(5));
  auto lines = logs.logger->Lines();
  std::vector<std::string> checker(lines.begin() + 5, lines.end());
  EXPECT_EQ(checker, (std::vector<std::string>{"ERROR: Database connectivity failed. Attempt: 0. Err: connection refused",
                                               "ERROR: Database connectivity failed. Attempt: 1. Err: connection refused",
                                               "ERROR: Database connectivity failed. Attempt: 2. Err: connection refused",
                                               "INFO: Database connectivity recovered after 3 failures"}));
  EXPECT_TRUE((*db)->ConnUp());
  // Down from the third failure (ping 3) until the next success (ping 4).
  std::lock_guard lock(mu);
  EXPECT_EQ(upBefore, (std::vector<bool>{true, true, true, true, false, true}));
  handle.reset();
}

// A connection whose statements wait until released.
struct SlowConn final : Conn {
  std::shared_ptr<std::atomic<bool>> release;
  bool Ping(std::string*) override { return true; }
  bool Exec(const std::string&, int64_t*, std::string*) override {
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }
  bool Query(const std::string&, Rows*, std::string*) override { return true; }
};

TEST(SqlPool, ContextEndsTheWaitForAFreeConnection) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  SqlDB pool([release]() -> Result<std::unique_ptr<Conn>> {
    auto c = std::make_unique<SlowConn>();
    c->release = release;
    return std::unique_ptr<Conn>(std::move(c));
  });
  pool.SetMaxOpenConns(1);
  std::thread busy([&] { EXPECT_TRUE(pool.Exec("UPDATE t SET a = 1").has_value()); });
  while (pool.OpenConnections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto timedOut = pool.ExecContext(http_ex::CancelContext::Background().WithTimeout(Milliseconds(100)), "SELECT 1");
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_EQ(timedOut.error().Message(), "context deadline exceeded");
  std::stop_source stop;
  stop.request_stop();
  auto canceled = pool.QueryRowContext(http_ex::CancelContext::Background().WithStop(stop.get_token()), "SELECT 1");
  ASSERT_FALSE(canceled.has_value());
  EXPECT_EQ(canceled.error().Message(), "context canceled");
  *release = true;
  busy.join();
  EXPECT_TRUE(pool.ExecContext(http_ex::CancelContext::Background().WithTimeout(Seconds(5)), "SELECT 1").has_value());
}

// A connection whose query gives two rows, or fails with "no such table"
// for any other text than "SELECT A, B".
struct TwoRowsConn final : Conn {
  bool Ping(std::string*) override { return true; }
  bool Exec(const std::string&, int64_t*, std::string*) override { return true; }
  bool Query(const std::string& sql, Rows* rows, std::string* err) override {
    if (sql != "SELECT A, B") {
      *err = "no such table";
      return false;
    }
    *rows = Rows{{"A", "B"}, {{"1", std::nullopt}, {"2", "two"}}};
    return true;
  }
};

// Rows read one by one hold their connection until they are gone; it goes
// back to the pool then, and not after a failure.
TEST(SqlPool, RowsReadOneByOneHoldTheirConnection) {
  int connects = 0;
  SqlDB pool([&connects]() -> Result<std::unique_ptr<Conn>> {
    ++connects;
    return std::unique_ptr<Conn>(std::make_unique<TwoRowsConn>());
  });
  {
    auto rows = pool.QueryRowsContext(http_ex::CancelContext::Background(), "SELECT A, B");
    ASSERT_TRUE(rows) << rows.error().Message();
    EXPECT_EQ(pool.OpenConnections(), 1);
    std::vector<std::string> names;
    std::string err;
    ASSERT_TRUE((*rows)->Columns(&names, &err));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
    std::vector<ValueRow> got;
    while ((*rows)->Next(&err)) {
      ValueRow row;
      ASSERT_TRUE((*rows)->Scan(&row, &err)) << err;
      got.push_back(row);
    }
    EXPECT_EQ(err, "") << "the end of the rows is no failure";
    EXPECT_EQ(got, (std::vector<ValueRow>{{Value::OfText("1"), Value::Null()},
                                          {Value::OfText("2"), Value::OfText("two")}}))
        << "a result read whole comes as text";
  }
  EXPECT_EQ(pool.OpenConnections(), 1) << "idle again";
  auto failed = pool.QueryRowsContext(http_ex::CancelContext::Background(), "SELECT C");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "no such table");
  EXPECT_EQ(pool.OpenConnections(), 0) << "a failed query's connection is not kept";
  EXPECT_EQ(connects, 1);
  {
    auto rows = pool.QueryRowsContext(http_ex::CancelContext::Background(), "SELECT A, B");
    ASSERT_TRUE(rows) << rows.error().Message();
    std::string err;
    ASSERT_TRUE((*rows)->Next(&err));
  }
  EXPECT_EQ(pool.OpenConnections(), 0) << "rows dropped before their end leave the session out of the pool";
  EXPECT_EQ(connects, 2);
}

}  // namespace
}  // namespace morvelin::sqldb
