#include "remote/sqldb/hana/hana.h"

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
#include "fake/hana/hana_server.h"
#include "infra/log/testing.h"
#include "remote/sqldb/hana/hana_rows.h"
#include "remote/sqldb/hana/hana_wire.h"
#include "remote/sqldb/oracle/oracle_rows.h"
#include "remote/sqldb/read_limits.h"
#include "remote/testing/https_fake.h"

namespace morvelin::sqldb {
namespace {

using testing::FakeHana;
// The test server's own type codes, for the columns of its statements.
namespace codes = testing::hana_codes;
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


// A reply of one segment whose parts say the lengths given and carry the
// bytes given, the body filled to `bodySize`.
std::string ReplyClaiming(const std::vector<std::pair<int32_t, size_t>>& claims, size_t bodySize) {
  std::string parts;
  for (const auto& [len, size] : claims) {
    hana::Store<int8_t>(parts, hana::kPartResultSet);
    hana::Store<int8_t>(parts, 0);
    hana::Store<int16_t>(parts, 1);
    hana::Store<int32_t>(parts, 0);
    hana::Store<int32_t>(parts, len);
    hana::Store<int32_t>(parts, 0);
    parts.append(size, 'r');
  }
  std::string segment;
  const auto varpart = static_cast<uint32_t>(24 + std::max(parts.size(), bodySize));
  hana::Store<int32_t>(segment, static_cast<int32_t>(varpart));
  hana::Store<int32_t>(segment, 0);
  hana::Store<int16_t>(segment, static_cast<int16_t>(claims.size()));
  hana::Store<int16_t>(segment, 1);
  hana::Store<int8_t>(segment, hana::kSegmentReply);
  hana::Store<int8_t>(segment, 0);
  hana::Store<int16_t>(segment, hana::kFunctionFetch);
  segment.append(8, '\0');
  parts.resize(varpart - 24, '\0');
  std::string out;
  hana::Store<int64_t>(out, 4711);
  hana::Store<int32_t>(out, 0);
  hana::Store<uint32_t>(out, varpart);
  hana::Store<uint32_t>(out, varpart);
  hana::Store<int16_t>(out, 1);
  out.append(10, '\0');
  return out + segment + parts;
}

// A part's length is signed: a negative one, or one past the message, is
// refused, never read as the rest of the message again and again.
TEST(HanaMessages, PartLengthsPastTheMessageOrNegativeAreRefused) {
  const struct {
    const char* name;
    std::string bytes;
    std::string want;  // the parts' sizes, or the error
  } cases[] = {
      {"fits", ReplyClaiming({{5, 8}, {16, 16}}, 0), "5 16"},
      {"four of -16 in 4 KiB", ReplyClaiming({{-16, 0}, {-16, 0}, {-16, 0}, {-16, 0}}, 4096 - 56),
       "hanadb: malformed message from server"},
      {"-1", ReplyClaiming({{-1, 8}}, 0), "hanadb: malformed message from server"},
      {"the largest", ReplyClaiming({{0x7FFFFFFF, 8}}, 0), "hanadb: malformed message from server"},
      {"one past the end", ReplyClaiming({{9, 8}}, 0), "hanadb: malformed message from server"},
  };
  for (const auto& c : cases) {
    hana::BytesStream in(c.bytes);
    auto m = hana::ReadMessage(in);
    std::string got;
    if (!m) {
      got = m.error().Message();
    } else {
      for (const auto& p : m->parts) got += (got.empty() ? "" : " ") + std::to_string(p.data.size());
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// One rule for the UTF-16 units of every server: a surrogate pair is its
// character, a lone surrogate U+FFFD, whether the units come as UTF-16
// (Oracle's national text) or inside CESU-8 (HANA's text).
TEST(ServerText, LoneSurrogatesReadAsTheReplacementCharacterOnBothRoads) {
  const struct {
    std::u16string units;
    std::string utf8;
  } cases[] = {
      {u"a\U0001F600b", "a\U0001F600b"},
      {std::u16string(u"a") + char16_t(0xD83D) + u"b", "a\uFFFDb"},
      {std::u16string(1, char16_t(0xDE00)) + u"x", "\uFFFDx"},
      {std::u16string(u"x") + char16_t(0xD83D), "x\uFFFD"},
      {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\uFFFD\U0001F600"},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    std::string be, cesu;
    for (char16_t u : c.units) {
      be += static_cast<char>(u >> 8);
      be += static_cast<char>(u & 0xFF);
      if (u < 0x80) {
        cesu += static_cast<char>(u);
      } else {
        cesu += static_cast<char>(0xE0 | (u >> 12));
        cesu += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        cesu += static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    auto oracle = oracle_rows::Utf16Text(be);
    auto hana = hana::Cesu8ToUtf8(cesu);
    ASSERT_TRUE(oracle && hana) << c.utf8;
    EXPECT_EQ(*oracle, c.utf8);
    EXPECT_EQ(*hana, c.utf8);
  }
  // Bytes that are no CESU-8 at all still fail.
  EXPECT_EQ(hana::Cesu8ToUtf8("\xff\xfe").error().Message(), "hanadb: malformed CESU-8 text");
}

// Our client on one connection to the test server, made at its first use
// (the server's statements are set before).
class HanaClient : public ::testing::Test {
 protected:
  testing::FakeHana server;
  Conn& client() {
    if (conn_ == nullptr) {
      auto connector = HanaConnector::New(HanaConnectionString(kUser, kPassword, "127.0.0.1", server.Port()));
      auto c = connector ? connector->Connect() : Fail(connector.error());
      if (!c) throw std::runtime_error(c.error().Message());
      conn_ = std::move(*c);
    }
    return *conn_;
  }
  // The rows as "value|value" lines (NULL as "-"), or the error.
  std::string Read(const std::string& sql) {
    Rows rows;
    std::string err;
    if (!client().Query(sql, &rows, &err)) return err;
    std::string out;
    for (const auto& c : rows.columns) out += (out.empty() ? "" : "|") + c;
    for (const auto& row : rows.values) {
      out += "\n";
      for (size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + row[i].value_or("-");
    }
    return out;
  }

 private:
  std::unique_ptr<Conn> conn_;
};

// A result whose replies say more rows are to come but bring none fails
// at the first such fetch instead of fetching for ever.
TEST_F(HanaClient, AFetchReplyWithoutRowsBeforeTheEndFails) {
  server.statements["SELECT N, T FROM ENDLESS"] = testing::HanaCountingRows(2);
  server.statements["SELECT N, T FROM ENDLESS"].endless = true;
  EXPECT_EQ(Read("SELECT N, T FROM ENDLESS"), "hanadb: fetch reply without rows before the end of the result");
  EXPECT_EQ(server.fetches, 1);
  // The connection still serves.
  EXPECT_EQ(Read(testing::kHanaPing), "1\n1");
}

// A ping reads the first row of its answer and fetches nothing more, so
// a server that never ends the answer cannot hold it.
TEST_F(HanaClient, APingStopsAfterItsFirstRow) {
  server.statements[testing::kHanaPing].endless = true;
  std::string err;
  EXPECT_TRUE(client().Ping(&err)) << err;
  EXPECT_EQ(server.fetches, 0);
  EXPECT_EQ(server.closedResultSets, 1);
  HanaConfig config;
  config.port = server.Port();
  auto db = GetHanaDBHandleWithServerCertificate(config);
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  EXPECT_EQ(server.fetches, 0);
  (*db)->Close();
}

// A time past 24:00:00, in the second-based TIME or the older one, is
// malformed.
TEST_F(HanaClient, TimesPastTheEndOfTheDayAreMalformed) {
  // (A SECONDTIME of 24:00:01 would be its NULL.)
  const struct {
    int8_t type;
    const char* time;
  } late[] = {{codes::kSecondTime, "24:01:00"}, {codes::kSecondTime, "25:00:00"}, {codes::kTime, "24:00:01"},
              {codes::kTime, "24:01:00"}, {codes::kTime, "25:00:00"}};
  auto sqlOf = [](int8_t type, const char* time) { return "SELECT T FROM LATE_" + std::to_string(type) + "_" + time; };
  for (const auto& c : late)
    server.statements[sqlOf(c.type, c.time)] = {.columns = {{"T", c.type, 0, 8}}, .rows = {{c.time}}};
  for (const auto& c : late) EXPECT_EQ(Read(sqlOf(c.type, c.time)), "hanadb: malformed time value") << sqlOf(c.type, c.time);
}

// Text past U+FFFF in the names of columns, in values and in the server's
// errors; the end of the day in both TIME types; decimals of more digits
// than a decimal128 holds, which the server rounds to 34; national text
// with lone surrogates.
TEST_F(HanaClient, ValuesAtTheEdgesOfTheWireForms) {
  testing::AddHanaSampleStatements(server);
  testing::HanaTestStatement lone;
  lone.columns = {{"T", codes::kNVarChar, 0, 20}};
  lone.rows = {{std::string("a\xed\xa0\xbd" "b")}, {std::string("\xed\xb8\x80")}};
  server.statements["SELECT T FROM LONE"] = lone;
  EXPECT_EQ(Read(testing::kHanaEdgesQuery),
            "N\U0001F600|TI|OT|D|F\n"
            "\U0001F600\U00010348|0001-01-01T24:00:00Z|0001-01-01T24:00:00Z|12345678901234567890123456789012350000|"
            "-0.1234567890123456789012345678901235\n"
            "x|0001-01-01T23:59:59Z|0001-01-01T00:00:00Z|100000000000000000000000000000000000|"
            "0.00000000000000000000000000000000000001\n"
            "|0001-01-01T00:00:00Z|0001-01-01T12:00:00Z|1000000000000000000000000000000000000|-");
  EXPECT_EQ(Read(testing::kHanaErrorPastTheBasicPlane), "SQL Error 259 - invalid table name: \U0001F600");
  EXPECT_EQ(Read("SELECT T FROM LONE"), "T\na\uFFFDb\n\uFFFD");
}

// With no byte limit of the caller's, a LOB longer than the client reads
// (2,000 bytes here, not 256 MiB) fails naming its column after one piece
// past it, never a value cut short.
TEST_F(HanaClient, ALobPastWhatTheClientReadsFailsNamingItsColumn) {
  testing::HanaTestStatement big;
  big.columns = {{"ID", codes::kInt, 0, 10}, {"BL", codes::kBlob, 0, 0}};
  big.rows = {{"1", std::string(600000, 'b')}};
  server.statements["SELECT ID, BL FROM BIG"] = big;
  SetMaxLobBytesForTests(2000);
  const std::string got = Read("SELECT ID, BL FROM BIG");
  SetMaxLobBytesForTests(0);
  // 1,024 bytes came with the row, one read brought 262,144.
  EXPECT_EQ(got, "hanadb: the LOB of column \"BL\" takes more than the 2000 bytes this client reads "
                 "(263168 of its 600000 bytes)");
  EXPECT_EQ(server.lobReads, 1);
  // The client's usual limit reads it whole.
  EXPECT_EQ(Read("SELECT ID, BL FROM BIG"), "ID|BL\n1|" + std::string(600000, 'b'));
}

// A read that brings more of a LOB than it asked for fails: 1,024 of the
// 3,000 bytes come with the row, the read asks for 1,976 and gets 1,977.
TEST_F(HanaClient, ALobReadBringingMoreThanAskedForFails) {
  testing::HanaTestStatement big;
  big.columns = {{"BL", codes::kBlob, 0, 0}};
  big.rows = {{std::string(3000, 'b')}};
  big.lobReadsExtra = 1;
  server.statements["SELECT BL FROM BIG"] = big;
  EXPECT_EQ(Read("SELECT BL FROM BIG"), "hanadb: the server sent more of a LOB than was asked for");
  EXPECT_EQ(server.lobReads, 1);
}

}  // namespace
}  // namespace morvelin::sqldb
