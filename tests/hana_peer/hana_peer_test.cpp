// The tests' HANA server checked by an independent HANA client (the pinned
// npm package, installed by tests/hana_peer/setup.sh): login, every column
// type and NULL, results fetched in several pieces, LOBs read through their
// locators, counts of changed rows, a statement without rows and an error
// that leaves the session usable; then our own client on the same
// statements, row by row beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"
#include "fake/hana/hana_server.h"
#include "npm_peer/peer_install.h"
#include "remote/sqldb/hana/hana.h"
#include "remote/sqldb/hana/hana_wire.h"

namespace {

namespace sqldb = morvelin::sqldb;
using morvelin::Any;
using morvelin::AnyList;
using morvelin::AnyMap;
namespace json = morvelin::json;
using sqldb::testing::FakeHana;

std::string PeerMissing() {
  return morvelin::npm_peer::PeerMissing(MORVELIN_HANA_PEER_DIR, "hdb/package.json", "the HANA client is",
                                         "tests/hana_peer/setup.sh");
}

struct Step {
  std::string sql;
  int fetchSize = 0;
};

// The peer's answer: {"connect": error|null, "steps": [...], "end": error|null}.
AnyMap RunPeer(const FakeHana& server, const std::string& password, const std::vector<Step>& steps) {
  std::string in = "{\"connect\":{\"host\":\"127.0.0.1\",\"port\":" + server.Port() +
                   ",\"user\":" + json::QuoteString(sqldb::testing::kHanaUser) +
                   ",\"password\":" + json::QuoteString(password) + "},\"steps\":[";
  for (size_t i = 0; i < steps.size(); ++i) {
    in += (i ? "," : "") + std::string("{\"sql\":") + json::QuoteString(steps[i].sql);
    if (steps[i].fetchSize > 0) in += ",\"fetchSize\":" + std::to_string(steps[i].fetchSize);
    in += "}";
  }
  in += "]}";
  const morvelin::test_env::ScratchDir dir("mv-hana-peer");
  const std::string path = dir.File("input.json");
  {
    std::ofstream f(path);
    f << in;
  }
  const std::string cmd =
      std::string("cd ") + MORVELIN_HANA_PEER_DIR + " && " + MORVELIN_NODE + " peer.mjs " + path + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = p != nullptr ? pclose(p) : -1;
  EXPECT_EQ(status, 0) << out.substr(0, 2000);
  auto any = json::ParseAny(out);
  if (!any || any->As<AnyMap>() == nullptr) {
    ADD_FAILURE() << "peer output: " << out.substr(0, 2000);
    return {};
  }
  return *any->As<AnyMap>();
}

std::string Member(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? "null" : json::Marshal(it->second).value_or("?");
}
std::vector<AnyMap> Steps(const AnyMap& out) {
  std::vector<AnyMap> steps;
  auto it = out.find("steps");
  if (it == out.end() || it->second.As<AnyList>() == nullptr) return steps;
  for (const Any& a : *it->second.As<AnyList>()) steps.push_back(a.As<AnyMap>() ? *a.As<AnyMap>() : AnyMap{});
  return steps;
}

using Row = std::vector<std::optional<std::string>>;

// Our client's rows of a statement.
std::vector<Row> OurRows(const FakeHana& server, const std::string& sql) {
  auto connector = sqldb::HanaConnector::New(sqldb::HanaConnectionString(
      sqldb::testing::kHanaUser, sqldb::testing::kHanaPassword, "127.0.0.1", server.Port()));
  if (!connector) {
    ADD_FAILURE() << connector.error().Message();
    return {};
  }
  auto conn = connector->Connect();
  if (!conn) {
    ADD_FAILURE() << conn.error().Message();
    return {};
  }
  sqldb::Rows rows;
  std::string err;
  EXPECT_TRUE((*conn)->Query(sql, &rows, &err)) << err;
  return rows.values;
}

// The peer's values in our client's forms: text as it is, bytes from their
// hex, booleans as true/false. Times are compared in one form, as
// "YYYY-MM-DDTHH:MM:SS" with the fraction's digits up to the last one
// that is not zero: a date alone at midnight, a time alone on 0001-01-01
// (our RFC 3339 text loses its "Z").
std::string CanonTime(std::string v) {
  static const std::regex date(R"(^\d{4}-\d\d-\d\d$)"), time(R"(^\d\d:\d\d:\d\d(\.\d+)?$)"),
      stamp(R"(^(\d{4}-\d\d-\d\d)[ T](\d\d:\d\d:\d\d)(?:(\.\d*?)0*)?Z?$)");
  if (std::regex_match(v, date)) v += "T00:00:00";
  if (std::regex_match(v, time)) v = "0001-01-01T" + v;
  std::smatch m;
  if (!std::regex_match(v, m, stamp)) return v;
  std::string frac = m[3].str();
  if (frac == ".") frac.clear();
  return m[1].str() + "T" + m[2].str() + frac;
}
std::optional<std::string> FromPeer(const Any& v) {
  const std::string* s = v.As<std::string>();
  if (s == nullptr) return std::nullopt;
  const std::string kind = s->substr(0, 2), rest = s->substr(2);
  if (kind == "t:") return "true";
  if (kind == "f:") return "false";
  if (kind == "b:") {
    std::string bytes;
    for (size_t i = 0; i + 1 < rest.size(); i += 2) bytes += static_cast<char>(std::stoi(rest.substr(i, 2), nullptr, 16));
    return bytes;
  }
  return rest;
}
// Numbers that differ only in the digits of a REAL widened to a double.
bool SameValue(const std::optional<std::string>& peer, const std::optional<std::string>& ours) {
  if (peer.has_value() != ours.has_value()) return false;
  if (!peer) return true;
  if (CanonTime(*peer) == CanonTime(*ours)) return true;
  // The peer gives an NCLOB as its CESU-8 bytes.
  if (auto utf8 = sqldb::hana::Cesu8ToUtf8(*peer); utf8 && *utf8 == *ours) return true;
  char *e1 = nullptr, *e2 = nullptr;
  const float a = std::strtof(peer->c_str(), &e1), b = std::strtof(ours->c_str(), &e2);
  return *e1 == '\0' && *e2 == '\0' && !peer->empty() && a == b;
}

class HanaPeer : public testing::Test {
 protected:
  void SetUp() override {
    if (auto why = PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
    sqldb::testing::AddHanaSampleStatements(server);
  }
  FakeHana server;
};

TEST_F(HanaPeer, LogsInWithTheRightPasswordOnly) {
  auto out = RunPeer(server, sqldb::testing::kHanaPassword, {{.sql = sqldb::testing::kHanaPing}});
  EXPECT_EQ(Member(out, "connect"), "null");
  auto steps = Steps(out);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(Member(steps[0], "rows"), R"([["n:1"]])");
  EXPECT_EQ(Member(out, "end"), "null");
  EXPECT_EQ(server.authenticated, 1);
  EXPECT_EQ(server.disconnects, 1);

  auto wrong = RunPeer(server, "wrong", {});
  auto it = wrong.find("connect");
  ASSERT_NE(it, wrong.end());
  ASSERT_NE(it->second.As<AnyMap>(), nullptr) << Member(wrong, "connect");
  EXPECT_EQ(Member(*it->second.As<AnyMap>(), "message"), "\"authentication failed\"");
  EXPECT_EQ(Member(*it->second.As<AnyMap>(), "code"), "10");
  EXPECT_EQ(server.authenticated, 1);
}

TEST_F(HanaPeer, ReadsEveryColumnTypeAndNull) {
  auto out = RunPeer(server, sqldb::testing::kHanaPassword, {{.sql = sqldb::testing::kHanaTypesQuery, .fetchSize = 10}});
  auto steps = Steps(out);
  ASSERT_EQ(steps.size(), 1u) << Member(out, "connect");
  EXPECT_EQ(Member(steps[0], "columns"),
            R"(["I","BI","D","DB","R","BO","NV","V","VB","DA","TI","TS","SD","OD","OT","OTS","NC","BL"])")
      << Member(steps[0], "error");
  // The peer gives numbers past 2^53 and decimals as text, LOBs and bytes as
  // bytes (shown in hex), dates and times as text.
  EXPECT_EQ(Member(steps[0], "rows"),
            "[[\"n:-7\",\"s:9007199254740993\",\"s:-123456789012345678901234.1234567890\",\"n:-0.1\",\"n:-2.25\","
            "\"t:\",\"s:Gr\u00fc\u00dfe \u20ac \U0001F600\",\"s:alpha\",\"b:00ff10\",\"s:2024-02-29\",\"s:13:45:30\","
            "\"s:2024-02-29 13:45:30.123456700\",\"s:2024-02-29 13:45:30\",\"s:2024-02-29\",\"s:13:45:30\","
            "\"s:2024-02-29T13:45:30.123\",\"b:6120636c6f6220c3a9\",\"b:0001626c6f62\"],"
            "[\"n:2147483647\",\"s:-9223372036854775808\",\"s:0.0000000001\",\"n:NaN\",\"n:0.10000000149011612\","
            "\"f:\",\"s:\",\"s:x\",\"b:\",\"s:0001-01-01\",\"s:00:00:00\",\"s:1582-10-04 23:59:59.999999900\","
            "\"s:9999-12-31 23:59:59\",\"s:1999-12-31\",\"s:23:59:59\",\"s:1999-12-31T23:59:59.999\",\"b:\",\"b:\"],"
            "[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]]");
}

// Values at the edges of the wire's forms: text past U+FFFF, the end of
// the day in both TIME types, and decimals the server had to round to the
// 34 digits a decimal128 holds (the peer writes those of column F, whose
// scale is 38, in exponent form). The peer reads column names and error
// texts as UTF-8, so a character past U+FFFF in them, which travels in
// CESU-8 as two surrogates of three bytes, comes to it as six replacement
// characters (one a byte), where UTF-8 on the wire would have come whole.
TEST_F(HanaPeer, ReadsValuesAtTheEdgesOfTheWireForms) {
  auto out = RunPeer(server, sqldb::testing::kHanaPassword,
                     {{.sql = sqldb::testing::kHanaEdgesQuery, .fetchSize = 10},
                      {.sql = sqldb::testing::kHanaErrorPastTheBasicPlane}});
  auto steps = Steps(out);
  ASSERT_EQ(steps.size(), 2u) << Member(out, "connect");
  std::string surrogates;
  for (int i = 0; i < 6; ++i) surrogates += "\uFFFD";
  EXPECT_EQ(Member(steps[0], "columns"), "[\"N" + surrogates + "\",\"TI\",\"OT\",\"D\",\"F\"]")
      << Member(steps[0], "error");
  EXPECT_EQ(Member(steps[0], "rows"),
            "[[\"s:\U0001F600\U00010348\",\"s:24:00:00\",\"s:24:00:00\",\"s:12345678901234567890123456789012350000\","
            "\"s:-1.234567890123456789012345678901235e-1\"],"
            "[\"s:x\",\"s:23:59:59\",\"s:00:00:00\",\"s:100000000000000000000000000000000000\",\"s:1e-38\"],"
            "[\"s:\",\"s:00:00:00\",\"s:12:00:00\",\"s:1000000000000000000000000000000000000\",null]]");
  EXPECT_EQ(Member(steps[1], "error"), "{\"code\":259,\"message\":\"invalid table name: " + surrogates + "\"}");
}

TEST_F(HanaPeer, FetchesAResultLargerThanOneReplyInPieces) {
  server.statements["SELECT N, T FROM MANY"] = sqldb::testing::HanaCountingRows(5000);
  auto out = RunPeer(server, sqldb::testing::kHanaPassword,
                     {{.sql = "SELECT N, T FROM MANY", .fetchSize = 700}, {.sql = "SELECT N, T FROM MANY"}});
  auto steps = Steps(out);
  ASSERT_EQ(steps.size(), 2u) << Member(out, "connect");
  for (const auto& step : steps) {
    auto it = step.find("rows");
    ASSERT_NE(it, step.end()) << Member(step, "error");
    const AnyList& rows = *it->second.As<AnyList>();
    ASSERT_EQ(rows.size(), 5000u);
    EXPECT_EQ(json::Marshal(rows.front()).value_or(""), R"(["n:1","s:row 1"])");
    EXPECT_EQ(json::Marshal(rows.back()).value_or(""), R"(["n:5000","s:row 5000"])");
  }
  // 32 rows come with each execution; 700 at a time make 8 fetches of the
  // first, the client's own size the rest of the second.
  EXPECT_GE(server.fetches, 8 + 1);
  EXPECT_EQ(server.rowsSent, 10000);
  EXPECT_EQ(server.openResultSets, 0) << "each result set closed";
}

TEST_F(HanaPeer, ReadsLobsThroughTheirLocators) {
  auto out = RunPeer(server, sqldb::testing::kHanaPassword, {{.sql = sqldb::testing::kHanaLobQuery}});
  auto steps = Steps(out);
  ASSERT_EQ(steps.size(), 1u) << Member(out, "connect");
  std::string textHex, bytesHex;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : sqldb::testing::HanaLongBytes()) bytesHex += {kHex[c >> 4], kHex[c & 15]};
  // The peer gives an NCLOB's bytes as they travel: CESU-8, where a
  // character outside the basic plane is two surrogates of three bytes.
  const std::string cesu = *sqldb::hana::Utf8ToCesu8(sqldb::testing::HanaLongText());
  ASSERT_NE(cesu.find("\xed\xa0\xbd\xed\xb8\x80"), std::string::npos);
  for (unsigned char c : cesu) textHex += {kHex[c >> 4], kHex[c & 15]};
  EXPECT_EQ(Member(steps[0], "rows"),
            "[[\"n:1\",\"b:6120736d616c6c20434c4f423a204772c3bcc39f6520e282ac\",\"b:0001feff20626c6f62\"],"
            "[\"n:2\",null,null],[\"n:3\",\"b:\",\"b:\"],"
            "[\"n:4\",\"b:" + textHex + "\",\"b:" + bytesHex + "\"]]");
  EXPECT_GT(server.lobReads, 0) << "the long LOBs were read through their locators";
}

TEST_F(HanaPeer, CountsNoRowsAndAnErrorThatLeavesTheSessionUsable) {
  auto out = RunPeer(server, sqldb::testing::kHanaPassword,
                     {{.sql = sqldb::testing::kHanaUpdate},
                      {.sql = sqldb::testing::kHanaNoRows},
                      {.sql = sqldb::testing::kHanaMissing},
                      {.sql = sqldb::testing::kHanaCreate},
                      {.sql = sqldb::testing::kHanaPing}});
  auto steps = Steps(out);
  ASSERT_EQ(steps.size(), 5u) << Member(out, "connect");
  EXPECT_EQ(Member(steps[0], "rowsAffected"), "3");
  EXPECT_EQ(Member(steps[1], "rows"), "[]");
  EXPECT_EQ(Member(steps[2], "error"),
            R"({"code":259,"message":"invalid table name:  Could not find table/view"})");
  EXPECT_EQ(Member(steps[3], "error"), "null");
  EXPECT_EQ(Member(steps[4], "rows"), R"([["n:1"]])");
  EXPECT_EQ(Member(out, "end"), "null");
}

// Both clients read the same rows from the same statements.
TEST_F(HanaPeer, OurClientReadsWhatThePeerReads) {
  server.statements["SELECT N, T FROM MANY"] = sqldb::testing::HanaCountingRows(3000);
  const std::vector<std::string> statements = {sqldb::testing::kHanaTypesQuery, sqldb::testing::kHanaLobQuery,
                                               "SELECT N, T FROM MANY", sqldb::testing::kHanaNoRows,
                                               sqldb::testing::kHanaEdgesQuery};
  std::vector<Step> steps;
  for (const auto& sql : statements) steps.push_back({.sql = sql});
  auto out = RunPeer(server, sqldb::testing::kHanaPassword, steps);
  auto peerSteps = Steps(out);
  ASSERT_EQ(peerSteps.size(), statements.size()) << Member(out, "connect");
  for (size_t s = 0; s < statements.size(); ++s) {
    auto it = peerSteps[s].find("rows");
    ASSERT_NE(it, peerSteps[s].end()) << statements[s];
    const AnyList& peerRows = *it->second.As<AnyList>();
    const std::vector<Row> ours = OurRows(server, statements[s]);
    ASSERT_EQ(ours.size(), peerRows.size()) << statements[s];
    for (size_t r = 0; r < ours.size(); ++r) {
      const AnyList& peerRow = *peerRows[r].As<AnyList>();
      ASSERT_EQ(ours[r].size(), peerRow.size());
      for (size_t c = 0; c < peerRow.size(); ++c) {
        const auto peer = FromPeer(peerRow[c]);
        EXPECT_TRUE(SameValue(peer, ours[r][c]))
            << statements[s] << " row " << r << " column " << c << ": peer " << peer.value_or("NULL") << ", ours "
            << ours[r][c].value_or("NULL");
      }
    }
  }
  EXPECT_EQ(server.openResultSets, 0);
}

}  // namespace
