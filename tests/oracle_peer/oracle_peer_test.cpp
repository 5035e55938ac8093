// The tests' Oracle listener checked by an independent Oracle client (the
// pinned npm package in thin mode, installed by tests/oracle_peer/setup.sh):
// login with each password verifier and over TLS, ping, and the statement
// table of fake/tns/sample_statements.h, read the way that client reads a
// server's replies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"
#include "fake/tns/sample_statements.h"
#include "fake/tns/tns_server.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "npm_peer/peer_install.h"
#include "remote/sqldb/oracle/oracle.h"

namespace {

namespace tns = morvelin::sqldb::tns;
namespace pt = morvelin::pki_testing;
using morvelin::Any;
using morvelin::AnyList;
using morvelin::AnyMap;
namespace json = morvelin::json;

constexpr const char* kUser = "APP_READER";
// The password mixes a space, a colon, an at sign, a slash and a percent sequence, which a connect
// string or a URL would split or decode. It reaches the peer inside the JSON input file, never on
// the command line, and must come out of the login unchanged.
constexpr const char* kPassword = "p w:rd@host/x%41";
constexpr const char* kService = "ORCLPDB1";

std::string PeerMissing() {
  return morvelin::npm_peer::PeerMissing(MORVELIN_ORACLE_PEER_DIR, "oracledb/package.json",
                                         "the Oracle client is", "tests/oracle_peer/setup.sh");
}

// One action for the peer. A ping leaves sql empty, and a fetchArraySize of 0 means that RunPeer
// leaves the member out of the request altogether.
struct Step {
  std::string op = "execute";
  std::string sql;
  int fetchArraySize = 0;
};

// The peer's answer: {"connect": error|null, "steps": [...]}.
AnyMap RunPeer(const std::string& connectMembers, const std::vector<Step>& steps, const std::string& env = "") {
  // connectMembers is pasted in as it stands, so the caller must pass finished JSON members with
  // their values already quoted, as Plain does. The op and sql of each step are quoted here.
  std::string in = "{\"connect\":{" + connectMembers + "},\"steps\":[";
  for (size_t i = 0; i < steps.size(); ++i) {
    in += (i ? "," : "") + std::string("{\"op\":") + json::QuoteString(steps[i].op) +
          ",\"sql\":" + json::QuoteString(steps[i].sql);
    if (steps[i].fetchArraySize > 0) in += ",\"fetchArraySize\":" + std::to_string(steps[i].fetchArraySize);
    in += "}";
  }
  in += "]}";
  const morvelin::test_env::ScratchDir dir("mv-oracle-peer");
  const std::string path = dir.File("input.json");
  {
    // The inner block closes the stream before the command starts, which flushes the whole input
    // to disk for the peer to read.
    std::ofstream f(path);
    f << in;
  }
  // Times as UTC, so that DATE and TIMESTAMP read as the values they hold.
  const std::string cmd = std::string("cd ") + MORVELIN_ORACLE_PEER_DIR + " && TZ=UTC " + env + " " + MORVELIN_NODE +
                          " peer.mjs " + path + " 2>&1";
  // The shell changes into the peer's directory first, so the relative peer.mjs is found there.
  // env goes in front of node as NAME=value words for the shell. Standard error is merged into the
  // same pipe: a stack trace shows up in the failure message, but any text besides the JSON also
  // makes the parse below fail.
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The pipe has been read to its end by now, so the peer cannot be stuck writing to a full one
  // while pclose waits for it. A failed popen takes the value -1, so the one expectation below
  // reports both that and a peer that exits with an error.
  const int status = p != nullptr ? pclose(p) : -1;
  EXPECT_EQ(status, 0) << out.substr(0, 2000);
  auto any = json::ParseAny(out);
  // After a failure the empty map lets the callers go on without a special case: Member gives
  // "null" for any key and Steps gives an empty list, which the size assertions in the tests then
  // catch.
  if (!any || any->As<AnyMap>() == nullptr) {
    ADD_FAILURE() << "peer output: " << out.substr(0, 2000);
    return {};
  }
  return *any->As<AnyMap>();
}

std::string Plain(const std::string& user, const std::string& password, const std::string& port) {
  return "\"user\":" + json::QuoteString(user) + ",\"password\":" + json::QuoteString(password) +
         ",\"connectString\":" + json::QuoteString("127.0.0.1:" + port + "/" + kService);
}

// An object's member as JSON text ("null" when absent), for comparisons.
std::string Member(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  // An absent member and a JSON null read alike here, so a comparison with "null" alone does not
  // prove that the peer answered. The "?" stands for a value that cannot be marshalled and matches
  // no JSON text.
  return it == m.end() ? "null" : json::Marshal(it->second).value_or("?");
}
std::vector<AnyMap> Steps(const AnyMap& out) {
  std::vector<AnyMap> steps;
  auto it = out.find("steps");
  if (it == out.end() || it->second.As<AnyList>() == nullptr) return steps;
  // An element that is not an object becomes an empty map instead of being dropped, so that
  // steps[i] still answers the i-th step of the request.
  for (const Any& a : *it->second.As<AnyList>()) steps.push_back(a.As<AnyMap>() ? *a.As<AnyMap>() : AnyMap{});
  return steps;
}

class OraclePeer : public testing::Test {
 protected:
  void SetUp() override {
    if (auto why = PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
  }
};

TEST_F(OraclePeer, LogsInWithEitherVerifierAndPings) {
  // connectError is compared as JSON text, so an expected message carries its own quotes and
  // "null" means that the login succeeds.
  struct Case {
    uint32_t verifier;
    std::string password, connectError;
  } cases[] = {
      {tns::kVerifierSha1, kPassword, "null"},
      {tns::kVerifierPbkdf2, kPassword, "null"},
      {tns::kVerifierSha1, "wrong", "\"ORA-01017: invalid username/password; logon denied\""},
      {tns::kVerifierPbkdf2, "wrong", "\"ORA-01017: invalid username/password; logon denied\""},
  };
  for (const auto& c : cases) {
    // A new listener for each case starts the counters afresh, so the exact counts below belong to
    // one login. RunPeer returns only after the peer has exited, so they are read when its session
    // is over.
    fake::TnsServer server(kUser, kPassword, kService, c.verifier);
    auto out = RunPeer(Plain(kUser, c.password, server.Port()), {{.op = "ping"}, {.op = "ping"}});
    const std::string err = Member(out, "connect");
    if (c.connectError == "null") {
      EXPECT_EQ(err, "null") << c.verifier;
      EXPECT_EQ(server.pings, 2);
      EXPECT_EQ(server.logins, 1);
      EXPECT_EQ(server.logoffs, 1);
      EXPECT_EQ(server.LastPassword(), kPassword);
    } else {
      // A refused login makes "connect" an object with message and errorNum. It is looked up
      // directly because Member would flatten it to text.
      auto it = out.find("connect");
      ASSERT_NE(it, out.end());
      EXPECT_EQ(Member(*it->second.As<AnyMap>(), "message"), c.connectError) << c.verifier;
      EXPECT_EQ(Member(*it->second.As<AnyMap>(), "errorNum"), "1017");
    }
  }
}

TEST_F(OraclePeer, LogsInOverTlsTrustingTheListenersCa) {
  pt::TestKey caKey = pt::NewEcKey(), serverKey = pt::NewEcKey();
  pt::TestCert ca = pt::MakeCert(caKey, {.commonName = "wallet test ca", .ca = true});
  pt::TestCert cert = pt::MakeCert(
      serverKey, {.commonName = "127.0.0.1", .serial = 2, .subjectAltName = "IP:127.0.0.1"}, &caKey, &ca);
  // The CA joins the client's trusted ones through Node's own setting.
  const morvelin::test_env::ScratchDir dir("mv-oracle-peer-ca");
  const std::string caFile = dir.File("ca.pem");
  {
    std::ofstream f(caFile);
    f << ca.Pem();
  }
  // The listener is given raw pointers to the certificate and key, whose owners are declared
  // earlier in the test and so are destroyed after it.
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2,
                         fake::TnsServer::Tls{.cert = cert.x509.get(), .key = serverKey.pkey.get()});
  fake::ora::AddSampleStatements(server);
  const std::string connect = "\"user\":\"APP_READER\",\"password\":" + json::QuoteString(kPassword) +
                              ",\"connectString\":" +
                              json::QuoteString("tcps://127.0.0.1:" + server.Port() + "/" + kService);
  // Node reads NODE_EXTRA_CA_CERTS once, when the process starts, so the setting has to be in the
  // command's environment and cannot come from the script. The insert after the ping sends a
  // statement through the encrypted session as well.
  auto out = RunPeer(connect, {{.op = "ping"}, {.sql = fake::ora::kInsert}}, "NODE_EXTRA_CA_CERTS=" + caFile);
  EXPECT_EQ(Member(out, "connect"), "null");
  auto steps = Steps(out);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(Member(steps[1], "rowsAffected"), "1");
  EXPECT_EQ(server.pings, 1);
}

TEST_F(OraclePeer, ReadsEveryColumnTypeAndNull) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2);
  fake::ora::AddSampleStatements(server);
  auto out = RunPeer(Plain(kUser, kPassword, server.Port()), {{.sql = fake::ora::kTypesQuery}});
  auto steps = Steps(out);
  ASSERT_EQ(steps.size(), 1u) << Member(out, "connect");
  EXPECT_EQ(Member(steps[0], "columns"), R"(["V","C","NV","N","BF","BD","D","TS","TSZ","R"])");
  // The peer reads numbers as text, times as instants (shown to the
  // millisecond, its resolution) and RAW as bytes (shown in hex).
  EXPECT_EQ(Member(steps[0], "rows"),
            "[[\"s:alpha\",\"s:ab   \",\"s:Gr\u00fc\u00dfe \u20ac\",\"s:-12.5\",\"s:1.5\",\"s:-2.25\","
            "\"d:2024-02-29T13:45:30.000Z\",\"d:2024-02-29T13:45:30.123Z\",\"d:2024-02-29T11:45:30.500Z\","
            "\"b:00ff10\"],"
            "[null,null,null,null,null,null,null,null,null,null]]");
}

TEST_F(OraclePeer, ReadsLobsThroughTheirLocators) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2);
  fake::ora::AddSampleStatements(server);
  // The ping after the LOB query shows that the session still answers once the locators have been
  // read.
  auto out = RunPeer(Plain(kUser, kPassword, server.Port()), {{.sql = fake::ora::kLobQuery}, {.op = "ping"}});
  auto steps = Steps(out);
  ASSERT_EQ(steps.size(), 2u) << Member(out, "connect");
  EXPECT_EQ(Member(steps[0], "error"), "null");
  EXPECT_EQ(Member(steps[0], "columns"), R"(["ID","CL","BL"])");
  // The CLOB as text, the BLOB as bytes; the peer shows an empty LOB as
  // null, like a NULL one.
  std::string longText, longHex;
  for (int i = 0; i < 6000; ++i) longText += i % 7 == 0 ? "\u00e9" : std::string(1, char('a' + i % 26));
  static constexpr char kHex[] = "0123456789abcdef";
  // Byte i is i * 7 modulo 256, written as two hex digits: byte 37 is 259 - 256 = 3, so "03". The
  // sequence runs through all 256 byte values.
  for (int i = 0; i < 20000; ++i) longHex += {kHex[(i * 7 % 256) >> 4], kHex[(i * 7 % 256) & 15]};
  EXPECT_EQ(Member(steps[0], "rows"), "[[\"s:1\",\"s:a small CLOB: Gr\u00fc\u00dfe \u20ac\",\"b:0001feff20626c6f62\"],"
                                      "[\"s:2\",null,null],[\"s:3\",null,null],"
                                      "[\"s:4\",\"s:" + longText + "\",\"b:" + longHex + "\"]]");
  EXPECT_EQ(server.lobReads, 6) << "each LOB read through its locator";
  // The peer defines the LOB columns (with their lengths) before it
  // fetches more rows.
  EXPECT_EQ(server.LastDefine(),
            (std::vector<std::pair<uint8_t, uint64_t>>{{2, 0}, {112, 0x2000000}, {113, 0x2000000}}));
  EXPECT_EQ(Member(steps[1], "error"), "null");
}

TEST_F(OraclePeer, ReadsNumbersExactly) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierSha1);
  fake::ora::AddSampleStatements(server);
  auto out = RunPeer(Plain(kUser, kPassword, server.Port()), {{.sql = fake::ora::kNumbersQuery}});
  auto steps = Steps(out);
  ASSERT_EQ(steps.size(), 1u) << Member(out, "connect");
  auto rows = steps[0].find("rows");
  ASSERT_NE(rows, steps[0].end());
  const AnyList& list = *rows->second.As<AnyList>();
  // Without this check an empty answer would pass, since the loop below would compare nothing.
  ASSERT_EQ(list.size(), fake::ora::SampleNumbers().size());
  for (const Any& row : list) {
    const AnyList& r = *row.As<AnyList>();
    // Each row holds the number's expected text and then the number itself. Dropping the two
    // characters of the "s:" prefix leaves the bare values.
    std::string text = r[0].As<std::string>()->substr(2), got = r[1].As<std::string>()->substr(2);
    // The client writes fractions below one without their leading zero.
    if (text.starts_with("0.")) text.erase(0, 1);
    // The sign stays in place: "-0.5" becomes "-.5", as "0.5" becomes ".5" above.
    if (text.starts_with("-0.")) text.erase(1, 1);
    EXPECT_EQ(got, text);
  }
}

TEST_F(OraclePeer, FetchesInSeveralCallsAndRunsStatements) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2);
  fake::ora::AddSampleStatements(server);
  auto out = RunPeer(Plain(kUser, kPassword, server.Port()),
                     {{.sql = fake::ora::kManyRowsQuery, .fetchArraySize = 100},
                      {.sql = fake::ora::kNoRowsQuery},
                      {.sql = fake::ora::kInsert},
                      {.sql = fake::ora::kUpdate},
                      {.sql = fake::ora::kDelete},
                      {.sql = fake::ora::kMissingTable},
                      {.sql = fake::ora::LongStatement()},
                      {.op = "ping"}});
  auto steps = Steps(out);
  ASSERT_EQ(steps.size(), 8u) << Member(out, "connect");
  const AnyList& many = *steps[0].at("rows").As<AnyList>();
  ASSERT_EQ(many.size(), size_t(fake::ora::kManyRows));
  // Rows count from 1 and the group is an integer division by ten: index 0 gives 1, "row 1" and
  // "group 0", index 9 gives 10, "row 10" and "group 1". A row lost or repeated between two
  // fetches would shift all that follow.
  for (size_t i = 0; i < many.size(); ++i) {
    EXPECT_EQ(json::Marshal(many[i]).value_or(""),
              "[\"s:" + std::to_string(i + 1) + "\",\"s:row " + std::to_string(i + 1) + "\",\"s:group " +
                  std::to_string((i + 1) / 10) + "\"]");
  }
  EXPECT_EQ(Member(steps[1], "columns"), R"(["ID"])");
  EXPECT_EQ(Member(steps[1], "rows"), "[]");
  EXPECT_EQ(Member(steps[2], "rowsAffected"), "1");
  EXPECT_EQ(Member(steps[3], "rowsAffected"), "250");
  EXPECT_EQ(Member(steps[4], "rowsAffected"), "0");
  // The error stays in its own step, and the steps after it still run in the same session.
  EXPECT_EQ(Member(steps[5], "error"),
            R"({"code":"ORA-00942","errorNum":942,"message":"ORA-00942: table or view does not exist"})");
  EXPECT_EQ(Member(steps[6], "rows"), R"([["s:7"]])");
  EXPECT_EQ(Member(steps[7], "error"), "null");  // the session is still usable after the error
  EXPECT_EQ(server.pings, 1);
  // The ping that follows carries no statement, so the last SQL is still the long one, and it must
  // have arrived whole.
  EXPECT_EQ(server.LastSql(), fake::ora::LongStatement());
}

// Our client's value as the peer shows it: times as UTC instants to the
// millisecond, RAW and BLOB in hex, fractions below one without the leading
// zero.
std::string AsPeerShows(const std::optional<std::string>& v, uint8_t type) {
  if (!v) return "null";
  // The peer gives an empty LOB as null.
  if ((type == 112 || type == 113) && v->empty()) return "null";
  std::string text = *v;
  if (type == 23 || type == 113) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // The loop variable is unsigned because a byte such as 0xff in a signed char would be negative
    // and index outside the digits.
    for (unsigned char c : text) hex += {kHex[c >> 4], kHex[c & 15]};
    return "\"b:" + hex + "\"";
  }
  if (type == 12 || type == 180 || type == 181) {
    // "[-]YYYY-MM-DDTHH:MM:SS[.fraction][Z|+HH:MM|-HH:MM]"
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &sec);
    // The time after the T always fills eight characters, so T plus 9 is the first position after
    // the seconds. Searching for the T keeps this right when a minus sign makes the year longer.
    size_t at = text.find('T') + 9;
    std::string frac;
    if (at < text.size() && text[at] == '.') {
      while (++at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) frac += text[at];
    }
    int offset = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      // The offset is in minutes and signed: "+02:00" gives 120 and "-05:30" gives -330. With a Z
      // or no zone at all it stays 0.
      offset = (std::stoi(text.substr(at + 1, 2)) * 60 + std::stoi(text.substr(at + 4, 2))) * (text[at] == '-' ? -1 : 1);
    }
    using namespace std::chrono;
    // Subtracting the offset turns local time into UTC: 13:45:30 at +02:00 becomes 13 hours plus
    // -75 minutes, so 11:45:30. The chrono arithmetic carries across midnight, months and years by
    // itself.
    const auto t = sys_days(year_month_day{year(y), month(unsigned(mo)), day(unsigned(d))}) + hours(h) +
                   minutes(mi - offset) + seconds(sec);
    // floor rounds towards the past, so a time before 1970 still leaves a time of day between 0
    // and 24 hours; truncation would make it negative.
    const auto days = floor<std::chrono::days>(t);
    const year_month_day ymd(days);
    const hh_mm_ss hms(t - days);
    // Padding and cutting gives exactly three digits without rounding: "5" becomes "500", "123456"
    // becomes "123" and no fraction becomes "000".
    frac = (frac + "000").substr(0, 3);
    // Years outside 0-9999 in the six digits and sign of an expanded year.
    const int yr = int(ymd.year());
    char year[16];
    if (yr >= 0 && yr <= 9999) {
      std::snprintf(year, sizeof year, "%04d", yr);
    } else {
      // Year -4712 is written as "-004712" and 12024 as "+012024".
      std::snprintf(year, sizeof year, "%c%06d", yr < 0 ? '-' : '+', yr < 0 ? -yr : yr);
    }
    char buf[80];
    std::snprintf(buf, sizeof buf, "\"d:%s-%02u-%02uT%02ld:%02ld:%02lldZ\"", year, unsigned(ymd.month()),
                  unsigned(ymd.day()), long(hms.hours().count()), long(hms.minutes().count()),
                  static_cast<long long>(hms.seconds().count()));
    std::string out = buf;
    // The text ends in Z and a closing quote, so two characters from the end is the place right
    // after the seconds.
    out.insert(out.size() - 2, "." + frac);
    return out;
  }
  if (type == 2) {
    if (text.starts_with("0.")) text.erase(0, 1);
    if (text.starts_with("-0.")) text.erase(1, 1);
  }
  return json::QuoteString("s:" + text);
}

// Both clients run the statement table against the same listener; their
// column names, values and NULLs agree row by row.
TEST_F(OraclePeer, OurClientReadsWhatThePeerReads) {
  fake::TnsServer server(kUser, kPassword, kService, tns::kVerifierPbkdf2);
  fake::ora::AddSampleStatements(server);
  const std::vector<std::string> queries = {fake::ora::kTypesQuery,    fake::ora::kNumbersQuery,
                                            fake::ora::kManyRowsQuery, fake::ora::kNoRowsQuery,
                                            fake::ora::kLobQuery,      fake::ora::LongStatement(),
                                            fake::ora::kTimesQuery};
  std::vector<Step> steps;
  for (const auto& q : queries) steps.push_back({.sql = q});
  // The peer finishes its whole run before our client connects, so the two sessions follow each
  // other on the listener.
  auto peer = Steps(RunPeer(Plain(kUser, kPassword, server.Port()), steps));
  ASSERT_EQ(peer.size(), queries.size());

  morvelin::sqldb::OracleOptions o{.host = "127.0.0.1", .port = server.Port(), .service = kService,
                                   .user = kUser, .password = kPassword};
  auto conn = morvelin::sqldb::ConnectOracle(o);
  ASSERT_TRUE(conn) << conn.error().Message();
  for (size_t i = 0; i < queries.size(); ++i) {
    morvelin::sqldb::Rows rows;
    std::string err;
    ASSERT_TRUE((*conn)->Query(queries[i], &rows, &err)) << err;
    // Our rows carry only text and NULLs, so the column types that AsPeerShows needs come from the
    // listener's own table.
    const auto& statement = server.statements.at(queries[i]);
    std::string names = "[";
    for (size_t c = 0; c < rows.columns.size(); ++c) names += (c ? "," : "") + json::QuoteString(rows.columns[c]);
    EXPECT_EQ(names + "]", Member(peer[i], "columns")) << queries[i].substr(0, 40);
    const AnyList& theirs = *peer[i].at("rows").As<AnyList>();
    ASSERT_EQ(rows.values.size(), theirs.size()) << queries[i].substr(0, 40);
    for (size_t r = 0; r < rows.values.size(); ++r) {
      const AnyList& row = *theirs[r].As<AnyList>();
      ASSERT_EQ(rows.values[r].size(), row.size());
      for (size_t c = 0; c < row.size(); ++c) {
        // The peer shows times to the millisecond: ours, to every digit
        // of the column, are the times the wire holds. (The peer reads
        // the years 0-99 as 1900-1999: those it is not asked about.)
        if (queries[i] == fake::ora::kTimesQuery) {
          const std::string& wire = fake::ora::SampleTimes().at(r).at(c).text;
          EXPECT_EQ(rows.values[r][c], wire) << "row " << r << " column " << c;
          // The skip covers only the comparison with the peer; our own value has already been
          // checked against the wire text.
          if (wire.starts_with("00")) continue;
        }
        EXPECT_EQ(AsPeerShows(rows.values[r][c], statement.columns[c].type), json::Marshal(row[c]).value_or("?"))
            << queries[i].substr(0, 40) << " row " << r << " column " << rows.columns[c];
      }
    }
  }
}

}  // namespace
