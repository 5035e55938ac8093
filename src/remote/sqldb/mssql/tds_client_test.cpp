// Our SQL Server client of the access-token login against the fake server:
// the login over TLS inside the pre-login, the certificate's trust and name,
// one routing change, and servers that refuse, reset, stall or overflow.
#include "remote/sqldb/mssql/tds_client.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <thread>

#include "fake/fake_server.h"
#include "fake/signal_storm.h"
#include "fake/tds/tds_tables.h"
#include "remote/sqldb/mssql/tds_wire.h"

namespace morvelin::sqldb {
namespace {

using ::fake::TdsServer;

constexpr const char* kToken = "token-of-app-7";

class TdsClient : public ::testing::Test {
 protected:
  void SetUp() override {
    pki_ = fake::TestPki::Create().value();
    server_ = TdsServer::WithToken(&pki_, kToken, "inventory");
    ::fake::AddStatementTable(*server_);
  }
  MssqlTokenOptions options(const TdsServer& s, std::string host = "127.0.0.1") const {
    MssqlTokenOptions o;
    o.host = std::move(host);
    o.port = static_cast<unsigned>(std::stoul(s.Port()));
    o.database = "inventory";
    o.caPem = pki_.caCertPem;
    o.timeoutSeconds = 5;
    return o;
  }
  std::string connectError(const MssqlTokenOptions& o, const std::string& token = kToken) {
    auto c = ConnectMssqlWithToken(o, token);
    return c ? "" : c.error().Message();
  }

  fake::TestPki pki_;
  std::unique_ptr<TdsServer> server_;
};

TEST_F(TdsClient, SignsInWithTheTokenAndRunsStatements) {
  auto c = ConnectMssqlWithToken(options(*server_), kToken);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(server_->LastToken(), kToken);
  EXPECT_EQ(server_->LastUser(), "");
  EXPECT_EQ(server_->LastDatabase(), "inventory");
  std::string err;
  EXPECT_TRUE((*c)->Ping(&err)) << err;
  Rows rows;
  ASSERT_TRUE((*c)->Query(::fake::kAnswerSql, &rows, &err)) << err;
  EXPECT_EQ(rows.columns, (std::vector<std::string>{"answer", "label"}));
  ASSERT_EQ(rows.values.size(), 1u);
  EXPECT_EQ(rows.values[0], (std::vector<std::optional<std::string>>{"42", "second"}));
  EXPECT_FALSE((*c)->Query(::fake::kMissingTableSql, &rows, &err));
  EXPECT_EQ(err, "mssql: Invalid object name 'dbo.missing'. (208)");
  // An error of the statement leaves the session usable.
  EXPECT_TRUE((*c)->Ping(&err)) << err;
  EXPECT_EQ(server_->connections, 1);
  EXPECT_EQ(server_->Statements(),
            (std::vector<std::string>{"SELECT 1", ::fake::kAnswerSql, ::fake::kMissingTableSql, "SELECT 1"}));
}

TEST_F(TdsClient, RefusalsOfTheLoginOrOfTheServer) {
  auto otherPki = fake::TestPki::Create().value();
  auto otherName = fake::TestPki::Create({"db.other.test"}, false).value();
  auto wrongName = TdsServer::WithToken(&otherName, kToken, "inventory");
  TdsServer plain("sa", "pw", "inventory");
  MssqlTokenOptions untrusted = options(*server_);
  untrusted.caPem = otherPki.caCertPem;
  MssqlTokenOptions misnamed = options(*wrongName);
  misnamed.caPem = otherName.caCertPem;
  MssqlTokenOptions misnamedByName = options(*wrongName, "localhost");
  misnamedByName.caPem = otherName.caCertPem;
  MssqlTokenOptions systemRoots = options(*server_);
  systemRoots.caPem.clear();
  struct Case {
    const char* name;
    MssqlTokenOptions opts;
    std::string token;
    std::string err;
  } cases[] = {
      {"another token", options(*server_), "stolen", "mssql: Login failed for user '<token-identified principal>'. (18456)"},
      // The other authority has the same name as the server's issuer.
      {"a certificate of another authority", untrusted, kToken,
       "mssql: tls: failed to verify certificate: certificate signature failure"},
      {"the system's roots", systemRoots, kToken,
       "mssql: tls: failed to verify certificate: unable to get local issuer certificate"},
      {"a certificate for another name", misnamed, kToken,
       "mssql: tls: failed to verify certificate: IP address mismatch"},
      {"a certificate for another name, dialled by name", misnamedByName, kToken,
       "mssql: tls: failed to verify certificate: hostname mismatch"},
      {"a server without encryption", options(plain), kToken,
       "mssql: the server does not encrypt the connection, and the access token goes over TLS only"},
  };
  for (const auto& c : cases) EXPECT_EQ(connectError(c.opts, c.token), c.err) << c.name;
  EXPECT_EQ(server_->logins, 0);
  // By that name, a certificate that names it is taken.
  EXPECT_EQ(connectError(options(*server_, "localhost")), "");
  EXPECT_EQ(server_->logins, 1);
  EXPECT_EQ(wrongName->logins, 0);
  EXPECT_EQ(plain.logins, 0);
}

TEST_F(TdsClient, ARoutingChangeIsFollowedOnce) {
  auto gateway = TdsServer::WithToken(&pki_, kToken, "inventory");
  gateway->routeTo = static_cast<uint16_t>(std::stoul(server_->Port()));
  auto c = ConnectMssqlWithToken(options(*gateway), kToken);
  ASSERT_TRUE(c) << c.error().Message();
  std::string err;
  EXPECT_TRUE((*c)->Ping(&err)) << err;
  EXPECT_EQ(gateway->logins, 1);
  EXPECT_EQ(server_->logins, 1);
  EXPECT_EQ(server_->pings, 1);

  // A server that routes to one that routes again.
  auto second = TdsServer::WithToken(&pki_, kToken, "inventory");
  second->routeTo = static_cast<uint16_t>(std::stoul(gateway->Port()));
  EXPECT_EQ(connectError(options(*second)), "mssql: the server routed the connection a second time");
}

TEST_F(TdsClient, ResetsStallsAndEndlessRepliesEndWithAnError) {
  {
    server_->resetDuringLogin = true;
    EXPECT_EQ(connectError(options(*server_)), "mssql: the connection was lost while reading the reply");
    server_->resetDuringLogin = false;
  }
  const std::string half = TdsServer::Framed(::fake::EveryTypeReply()).substr(0, 40);
  std::string endless;
  server_->raw = [&](const std::string& sql) -> TdsServer::Raw {
    if (sql == "reset") return {half, true};
    if (sql == "stall") {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      return {};
    }
    if (sql == "endless") return {endless, false};
    return {};
  };
  // Packets that never end the message, past the reply limit.
  std::string packet(8, '\0');
  packet[0] = 0x04;
  packet[2] = char(0x10);  // 4096 bytes, without the end-of-message status
  packet.resize(4096, 'x');
  for (size_t n = 0; n * 4088 <= tds::kMaxReply; ++n) endless += packet;

  MssqlTokenOptions quick = options(*server_);
  quick.timeoutSeconds = 1;
  struct Case {
    const char* sql;
    std::string err;
  } cases[] = {
      {"reset", "mssql: the connection was lost while reading the reply"},
      {"stall", "mssql: the server did not answer within 1 seconds"},
      {"endless", "mssql: the reply is larger than 67108864 bytes"},
  };
  for (const auto& c : cases) {
    auto conn = ConnectMssqlWithToken(quick, kToken);
    ASSERT_TRUE(conn) << conn.error().Message();
    Rows rows;
    std::string err;
    EXPECT_FALSE((*conn)->Query(c.sql, &rows, &err)) << c.sql;
    EXPECT_EQ(err, c.err) << c.sql;
    // The connection is not used again.
    EXPECT_FALSE((*conn)->Ping(&err));
    EXPECT_EQ(err, "mssql: the connection is broken");
  }
}

// A statement with a character beyond the BMP reaches the server whole
// (as a surrogate pair), and the server's answer to it comes back.
TEST_F(TdsClient, AStatementBeyondTheBmpIsSentWhole) {
  const std::string sql = "SELECT N'\xf0\x9f\x98\x80 \xf0\x90\x8d\x88' AS answer";
  server_->replies[sql] = ::fake::AnswerReply();
  auto c = ConnectMssqlWithToken(options(*server_), kToken);
  ASSERT_TRUE(c) << c.error().Message();
  Rows rows;
  std::string err;
  ASSERT_TRUE((*c)->Query(sql, &rows, &err)) << err;
  EXPECT_EQ(server_->Statements(), std::vector<std::string>{sql});
  ASSERT_EQ(rows.values.size(), 1u);
  EXPECT_EQ(rows.values[0], (std::vector<std::optional<std::string>>{"42", "second"}));
}

// A signal that interrupts the connection's reads and writes (a handler
// without SA_RESTART, and a socket with a time-out is never restarted
// anyway) is no loss of the connection: the read goes on.
TEST_F(TdsClient, SignalsDuringAQueryDoNotBreakTheConnection) {
  server_->raw = [](const std::string& sql) -> TdsServer::Raw {
    if (sql == ::fake::kAnswerSql) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return {};
  };
  auto c = ConnectMssqlWithToken(options(*server_), kToken);
  ASSERT_TRUE(c) << c.error().Message();
  Rows rows;
  std::string err;
  fake::SignalStorm storm(pthread_self());
  const bool ok = (*c)->Query(::fake::kAnswerSql, &rows, &err);
  EXPECT_GT(storm.Stop(), 5);
  ASSERT_TRUE(ok) << err;
  ASSERT_EQ(rows.values.size(), 1u);
  EXPECT_EQ(rows.values[0], (std::vector<std::optional<std::string>>{"42", "second"}));
  EXPECT_TRUE((*c)->Ping(&err)) << err;
}

// Under limits a whole read ends one row past a limit, and the session,
// whose reply was not read to its end, is not used again; a server's error
// read to its end leaves the session usable.
TEST_F(TdsClient, UnderLimitsAWholeReadEndsARowPastALimit) {
  TdsServer::Stream many;
  many.head = ::fake::ColumnMetadata({{"n", std::string("\x38", 1), ""}});
  many.row = [](uint64_t i) { return char(0xd1) + TdsServer::le(i, 4); };
  many.rows = 100000;
  server_->streams["SELECT n FROM MANY"] = many;
  server_->streams["SELECT V FROM ONE_LONG_VALUE"] =
      ::fake::OneLongNvarchar(uint64_t{32} << 20, std::string("\xe9\x00", 2));
  struct Case {
    const char* sql;
    ReadLimits limits;
    size_t rows;
    size_t firstValue;  // bytes of the first row's first value
  } cases[] = {
      {"SELECT n FROM MANY", {.maxRows = 3}, 4, 1},
      {"SELECT n FROM MANY", {.maxBytes = 20}, 16, 1},  // "0" to "9", then two digits
      {"SELECT V FROM ONE_LONG_VALUE", {.maxBytes = 100000}, 1, 100000 + 1},
  };
  for (const auto& c : cases) {
    MssqlTokenOptions o = options(*server_);
    o.limits = c.limits;
    auto conn = ConnectMssqlWithToken(o, kToken);
    ASSERT_TRUE(conn) << conn.error().Message();
    std::string err;
    Rows rows;
    const uint64_t before = server_->bytesSent;
    ASSERT_TRUE((*conn)->Query(c.sql, &rows, &err)) << err;
    ASSERT_EQ(rows.values.size(), c.rows) << c.sql;
    ASSERT_TRUE(rows.values[0][0]) << c.sql;
    EXPECT_GE(rows.values[0][0]->size(), c.firstValue) << c.sql;
    EXPECT_LE(rows.values[0][0]->size(), c.firstValue + 4096) << c.sql;
    // (What the server sent beyond the read is what the sockets' buffers held.)
    EXPECT_LT(server_->bytesSent - before, uint64_t{16} << 20) << c.sql;
    EXPECT_FALSE((*conn)->Ping(&err));
    EXPECT_EQ(err, "mssql: the connection is broken");
  }
  MssqlTokenOptions o = options(*server_);
  o.limits = {.maxRows = 10000, .maxBytes = 10485760};
  auto conn = ConnectMssqlWithToken(o, kToken);
  ASSERT_TRUE(conn) << conn.error().Message();
  std::string err;
  Rows rows;
  EXPECT_FALSE((*conn)->Query(::fake::kMissingTableSql, &rows, &err));
  EXPECT_EQ(err, "mssql: Invalid object name 'dbo.missing'. (208)");
  EXPECT_TRUE((*conn)->Ping(&err)) << err;
  ASSERT_TRUE((*conn)->Query(::fake::kAnswerSql, &rows, &err)) << err;
  EXPECT_EQ(rows.values, (std::vector<std::vector<std::optional<std::string>>>{{"42", "second"}}));
}

TEST_F(TdsClient, APoolAsksForATokenPerConnection) {
  int asked = 0;
  auto pool = OpenMssqlWithToken(options(*server_), [&]() -> Result<std::string> {
    ++asked;
    return std::string(kToken);
  });
  auto pinged = pool->Ping();
  EXPECT_TRUE(pinged) << pinged.error().Message();
  EXPECT_EQ(asked, 1);
  pool->Close();
  auto refused = OpenMssqlWithToken(options(*server_), []() -> Result<std::string> { return Fail("no token"); });
  auto r = refused->Ping();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "no token");
}

}  // namespace
}  // namespace morvelin::sqldb
