// The tests' Snowflake service as the service's own Node client
// (tests/snowflake_peer/peer.mjs) reads it: the key-pair and password
// logins, a row of every column type, a result in further chunks, a
// statement polled until it is ready, an error, a cancelled statement. Then
// our own connector runs the same statements and its rows are compared
// with that client's, row by row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"
#include "fake/process.h"
#include "fake/snowflake/sample_results.h"
#include "fake/snowflake/snowflake_fake.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "npm_peer/peer_install.h"
#include "remote/sqldb/read_rows_testing.h"
#include "targets/snowflake_connector.h"

namespace morvelin {
namespace {

namespace sf = fake::snowflake;
namespace pt = pki_testing;
using nlohmann::json;

// Empty when the client is installed; SetUp takes other text as its reason to skip.
std::string PeerMissing() {
  return npm_peer::PeerMissing(MORVELIN_SNOWFLAKE_PEER_DIR, "snowflake-sdk/package.json",
                               "the Snowflake client is", "tests/snowflake_peer/setup.sh");
}

// One key for the whole process, made on first use. The service gets its public half and both
// clients sign with the private one, so a key made per call would have each login refused.
pt::TestKey& userKey() {
  static pt::TestKey key = pt::NewRsaKey();
  return key;
}

class SnowflakePeer : public ::testing::Test {
 protected:
  // Each test gets its own service, so its counts of logins, refusals and aborts start afresh. The
  // service has to run before its address can be handed to the connector.
  void SetUp() override {
    if (auto why = PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
    fake_ = std::make_unique<sf::SnowflakeFake>(sf::Options{.publicKeyPem = userKey().PublicPem()});
    sf::AddSampleStatements(*fake_);
    targets::SetSnowflakeBaseURLForTests(fake_->BaseUrl());
  }
  // GoogleTest calls this even after a skip in SetUp, when fake_ is still null, so it does not
  // touch fake_. The connector's address is state outside the fixture and is reset here before
  // fake_ is destroyed.
  void TearDown() override { targets::SetSnowflakeBaseURLForTests(""); }

  json connectOptions() const {
    return {{"account", "acme"},
            {"username", "analyst"},
            {"authenticator", "SNOWFLAKE_JWT"},
            {"privateKey", userKey().PrivatePem(true)},
            {"accessUrl", fake_->BaseUrl()},
            {"database", "sales"}};
  }

  // The client's answer: {"connect": error|null, "steps": [...]}.
  json RunPeer(const json& connect, const json& steps) {
    const test_env::ScratchDir dir("mv-snowflake-peer");
    const std::string path = dir.File("input.json");
    {
      std::ofstream f(path);
      f << json{{"connect", connect}, {"steps", steps}}.dump();
    }
    fake::ProcessOptions o;
    // A fixed zone keeps the times the client prints the same on every machine.
    o.env = {{"TZ", "UTC"}};
    o.timeoutSeconds = 20;
    auto r =
        fake::RunProcess(MORVELIN_NODE, {std::string(MORVELIN_SNOWFLAKE_PEER_DIR) + "/peer.mjs", path}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
    // With exceptions off, text that is not JSON parses to a discarded value, which is no object,
    // so one check covers bad text and a wrong shape.
    auto out = json::parse(r.out, nullptr, false);
    if (!out.is_object()) ADD_FAILURE() << "peer output: " << r.out.substr(0, 2000) << r.err.substr(0, 2000);
    return out;
  }

  // Our connector's rows of one statement, logged in by key pair, as the
  // engine reads them.
  Result<sqldb::ValueRows> Ours(const std::string& sql) {
    targets::SnowflakeConfig c{.account = "acme", .user = "analyst", .database = "sales", .application = "Morvelin_GW"};
    c.privateKey = jwt::ParsePrivateKeyFromPEM(userKey().PrivatePem(true)).value();
    auto pool = targets::OpenSnowflake(std::move(c));
    auto rows = sqldb::testing::ReadValueRows(*pool, sql);
    pool->Close();
    return rows;
  }

  std::unique_ptr<sf::SnowflakeFake> fake_;
};

// The digits of a fraction of seconds, without the zeros at its end.
std::string trimFraction(std::string t) {
  // "13:45:30.500000000+02:00" becomes "13:45:30.5+02:00", and text without a dot is returned as
  // it is.
  const size_t dot = t.find('.');
  if (dot == std::string::npos) return t;
  // Stops at the first character that is no digit, so the zeros of an offset such as +02:00 stay.
  size_t end = dot + 1;
  while (end < t.size() && std::isdigit(static_cast<unsigned char>(t[end]))) ++end;
  size_t last = end;
  while (last > dot + 1 && t[last - 1] == '0') --last;
  // A fraction of zeros alone loses its dot as well: "19:00:00.000000000-05:00" becomes
  // "19:00:00-05:00" and equals a time written without a fraction.
  if (last == dot + 1) last = dot;
  return t.substr(0, last) + t.substr(end);
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Our value beside the client's, in the client's terms: numbers and text
// by their digits and characters (a float by its value), booleans by the
// client's own value, times by the date, time and zone they name (the
// session shows a date apart from its time, UTC by its offset, a
// timestamp_ntz without a zone), bytes by their hex. The kind of ours
// follows the column's type.
void ExpectSameValue(const std::string& type, int scale, const sqldb::Value& ours, const json& theirs,
                     const std::string& where) {
  using K = sqldb::ValueKind;
  // A null on one side alone is a failure. The return comes before theirs["s"], which a null cell
  // does not have.
  if (theirs.is_null() || ours.IsNull()) {
    EXPECT_TRUE(theirs.is_null() && ours.IsNull()) << where << ": ours " << ours.text << ", theirs " << theirs;
    return;
  }
  // A cell carries "s", the client's text, and "v", its value, where kinds JSON cannot hold are
  // text with a prefix, such as "hex:00ff10".
  const std::string s = theirs["s"].get<std::string>();
  std::string t = ours.text;
  // Takes off a fixed prefix and suffix that have to be there. If they are not, it records a
  // failure and leaves t whole for the later messages.
  auto strip = [&](std::string_view prefix, std::string_view suffix) {
    EXPECT_TRUE(t.starts_with(prefix) && t.ends_with(suffix)) << where << ": " << t;
    if (t.starts_with(prefix) && t.ends_with(suffix)) t = t.substr(prefix.size(), t.size() - prefix.size() - suffix.size());
  };
  if (type == "fixed") {
    EXPECT_EQ(ours.kind, scale == 0 ? K::Integer : K::Decimal) << where;
    // Compared as text, because -9007199254740993 read as a double would round to
    // -9007199254740992 and hide a wrong last digit.
    EXPECT_EQ(t, s) << where;
  } else if (type == "real") {
    EXPECT_EQ(ours.kind, K::Float) << where;
    // JSON has no NaN or infinity, so those arrive as text such as "number:NaN"; finite values
    // compare as doubles, whatever digits each side wrote.
    if (theirs["v"].is_number())
      EXPECT_EQ(std::stod(t), theirs["v"].get<double>()) << where;
    else
      EXPECT_EQ("number:" + t, theirs["v"]) << where;
  } else if (type == "boolean") {
    EXPECT_EQ(ours.kind, K::Bool) << where;
    EXPECT_EQ(t, theirs["v"].get<bool>() ? "true" : "false") << where;
  } else if (type == "binary") {
    EXPECT_EQ(ours.kind, K::Bytes) << where;
    EXPECT_EQ("hex:" + hex(t), theirs["v"]) << where;
  } else if (type == "date" || type == "time" || type.starts_with("timestamp")) {
    EXPECT_EQ(ours.kind, K::Time) << where;
    std::string their = s;
    if (const size_t space = their.find(' '); space != std::string::npos) their[space] = 'T';
    // Ours is a full timestamp even for a date or a time: 2024-02-29T00:00:00Z is cut to
    // 2024-02-29, and a time on 0001-01-01 to its clock part. A date with another clock time fails
    // in strip.
    if (type == "date") strip("", "T00:00:00Z");
    if (type == "time") strip("0001-01-01T", "Z");
    if (type == "timestamp_ntz") strip("", "Z");
    // Comes after the strips, which need the Z still in place. A Z left now belongs to a type with
    // a zone, and the client writes that as +00:00.
    if (t.ends_with('Z')) t.replace(t.size() - 1, 1, "+00:00");
    EXPECT_EQ(trimFraction(t), trimFraction(their)) << where;
  } else {
    EXPECT_EQ(ours.kind, K::Text) << where;
    EXPECT_EQ(t, s) << where;
  }
}

TEST_F(SnowflakePeer, LogsInByKeyPairAndByPassword) {
  auto out = RunPeer(connectOptions(), json::array());
  EXPECT_TRUE(out["connect"].is_null()) << out["connect"];
  EXPECT_EQ(fake_->Logins(), 1);
  EXPECT_TRUE(fake_->Refusals().empty()) << fake_->Refusals().front();
  // The count is final, since RunPeer returns after the client's process has ended.
  EXPECT_EQ(fake_->SessionsClosed(), 1) << "the client ends its session";

  // Another user's key is refused with the service's login error.
  auto other = pt::NewRsaKey();
  // Only the key differs from the login that worked, so the refusal can come from the signature
  // alone.
  json wrong = connectOptions();
  wrong["privateKey"] = other.PrivatePem(true);
  out = RunPeer(wrong, json::array());
  ASSERT_TRUE(out["connect"].is_object()) << out.dump();
  EXPECT_EQ(out["connect"]["message"], "Incorrect username or password was specified.");
  ASSERT_EQ(fake_->Refusals().size(), 1u);
  EXPECT_EQ(fake_->Refusals()[0], "the JWT's signature does not verify with the user's public key");

  // A second service with a password of its own; the semicolon and quote in it have to reach the
  // service unaltered.
  sf::SnowflakeFake byPassword({.password = "s3cret;\"pw"});
  json pw = {{"account", "acme"},
             {"username", "analyst"},
             {"password", "s3cret;\"pw"},
             {"accessUrl", byPassword.BaseUrl()}};
  out = RunPeer(pw, json::array());
  EXPECT_TRUE(out["connect"].is_null()) << out["connect"];
  EXPECT_EQ(byPassword.Logins(), 1);
}

TEST_F(SnowflakePeer, EveryColumnTypeReadsAsTheServiceMeansIt) {
  auto out = RunPeer(connectOptions(), json::array({{{"sql", sf::kKindsQuery}}}));
  ASSERT_TRUE(out["connect"].is_null()) << out["connect"];
  const json& step = out["steps"][0];
  ASSERT_TRUE(step.contains("rows")) << step;
  std::vector<std::string> types;
  for (const auto& c : step["columns"]) types.push_back(c["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"fixed", "fixed", "fixed", "real", "text", "boolean", "date",
                                             "time", "timestamp_ntz", "timestamp_ntz", "timestamp_ltz",
                                             "timestamp_tz", "binary", "variant"}));
  ASSERT_EQ(step["rows"].size(), 4u);
  // The client's own values of the first two rows, from the wire forms of
  // sample_results.h.
  auto v = [&](size_t row, size_t col) {
    // A null cell turns into a JSON null, so a missing value fails its comparison instead of being
    // indexed.
    return step["rows"][row][col].is_null() ? json() : step["rows"][row][col]["v"];
  };
  auto s = [&](size_t row, size_t col) {
    return step["rows"][row][col].is_null() ? json() : step["rows"][row][col]["s"];
  };
  EXPECT_EQ(v(0, 0), 1);
  EXPECT_EQ(s(0, 1), "-9007199254740993");
  EXPECT_EQ(s(0, 2), "12345678901234567890.0123456789");
  EXPECT_EQ(v(0, 3), 1.5);
  EXPECT_EQ(v(0, 4), "text:Gr\u00fc\u00dfe \u20ac");
  EXPECT_EQ(v(0, 5), true);
  EXPECT_EQ(v(1, 5), false);
  EXPECT_EQ(s(0, 6), "2024-02-29");
  EXPECT_EQ(s(1, 6), "1969-12-31");
  EXPECT_EQ(s(0, 7), "13:45:30.123456789");
  EXPECT_EQ(s(0, 8), "2024-02-29 13:45:30.123456789");
  // This is 1.5 seconds before 1970 began: a reader that cut the seconds toward zero would land on
  // the wrong second.
  EXPECT_EQ(s(1, 8), "1969-12-31 23:59:58.500000000");
  EXPECT_EQ(v(0, 10), "date:2024-02-29T13:45:30.500Z");
  // The offset is kept: 15:45:30.5 at +02:00 is 13:45:30.5 in UTC. The next line's 19:00 at -05:00
  // is the start of 1970 in UTC.
  EXPECT_EQ(s(0, 11), "2024-02-29 15:45:30.500000000+02:00");
  EXPECT_EQ(s(1, 11), "1969-12-31 19:00:00.000000000-05:00");
  EXPECT_EQ(v(0, 12), "hex:00ff10");
  EXPECT_EQ(v(0, 13), "json:{\"a\":1}");
  EXPECT_EQ(v(1, 3), "number:NaN");
  EXPECT_EQ(v(2, 3), "number:Infinity");
  EXPECT_EQ(v(3, 3), "number:-Infinity");
  EXPECT_TRUE(step["rows"][2][1].is_null());

  // Ours, value by value.
  auto ours = Ours(sf::kKindsQuery);
  ASSERT_TRUE(ours) << ours.error().Message();
  ASSERT_EQ(ours->values.size(), step["rows"].size());
  for (size_t i = 0; i < ours->values.size(); ++i) {
    ASSERT_EQ(ours->values[i].size(), types.size());
    for (size_t j = 0; j < types.size(); ++j) {
      // Columns without a numeric scale pass 0, which matters only for "fixed".
      ExpectSameValue(types[j], step["columns"][j]["scale"].is_number() ? step["columns"][j]["scale"].get<int>() : 0,
                      ours->values[i][j], step["rows"][i][j], "row " + std::to_string(i) + " column " + ours->columns[j]);
    }
  }
}

TEST_F(SnowflakePeer, BothClientsReadEveryChunkAndPollARunningStatement) {
  auto out = RunPeer(
      connectOptions(),
      json::array({{{"sql", sf::kChunkedQuery}}, {{"sql", sf::kSlowQuery}}, {{"sql", sf::kEmptyQuery}}}));
  ASSERT_TRUE(out["connect"].is_null()) << out["connect"];
  const json& chunked = out["steps"][0];
  ASSERT_EQ(chunked["rows"].size(), static_cast<size_t>(sf::kChunkedRows)) << chunked.dump().substr(0, 500);
  ASSERT_EQ(out["steps"][1]["rows"].size(), 1u) << out["steps"][1];
  EXPECT_EQ(out["steps"][1]["rows"][0][0]["s"], "42");
  EXPECT_EQ(out["steps"][2]["rows"].size(), 0u) << out["steps"][2];

  auto ours = Ours(sf::kChunkedQuery);
  ASSERT_TRUE(ours) << ours.error().Message();
  EXPECT_EQ(ours->columns, (std::vector<std::string>{"N", "LABEL"}));
  ASSERT_EQ(ours->values.size(), chunked["rows"].size());
  // Rows are paired by index, so the chunks have to be joined in the same order on both sides.
  for (size_t i = 0; i < ours->values.size(); ++i) {
    ExpectSameValue("fixed", 0, ours->values[i][0], chunked["rows"][i][0], "row " + std::to_string(i));
    ExpectSameValue("text", 0, ours->values[i][1], chunked["rows"][i][1], "row " + std::to_string(i));
  }
  auto slow = Ours(sf::kSlowQuery);
  ASSERT_TRUE(slow) << slow.error().Message();
  ASSERT_EQ(slow->values.size(), 1u);
  EXPECT_EQ(slow->values[0][0], sqldb::Value::Of(sqldb::ValueKind::Integer, "42"));
  auto empty = Ours(sf::kEmptyQuery);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(empty->columns, std::vector<std::string>{"ID"});
  EXPECT_TRUE(empty->values.empty());
}

TEST_F(SnowflakePeer, AnErrorAndACancelledStatement) {
  // The second step asks for its statement to be cancelled after 300 ms; the first ends by itself
  // with an error.
  auto out = RunPeer(connectOptions(), json::array({{{"sql", sf::kMissingTable}},
                                                    {{"sql", sf::kEndlessQuery}, {"cancelAfterMs", 300}}}));
  ASSERT_TRUE(out["connect"].is_null()) << out["connect"];
  const json& missing = out["steps"][0];
  ASSERT_TRUE(missing.contains("error")) << missing;
  EXPECT_EQ(missing["error"]["code"], "002003");
  EXPECT_EQ(missing["error"]["sqlState"], "42S02");
  EXPECT_EQ(missing["error"]["message"], "SQL compilation error:");
  const json& cancelled = out["steps"][1];
  ASSERT_TRUE(cancelled.contains("error")) << cancelled;
  EXPECT_EQ(cancelled["error"]["code"], "000604") << cancelled;
  ASSERT_EQ(fake_->Aborts().size(), 1u);
  EXPECT_FALSE(fake_->Aborts()[0].queryId.empty()) << "the abort names the statement by its id";
  EXPECT_EQ(fake_->Aborts()[0].sqlText, sf::kEndlessQuery) << "the statement aborted is the running one";

  auto ours = Ours(sf::kMissingTable);
  ASSERT_FALSE(ours);
  // The client gives just the first line of the message and the code apart; ours joins both lines
  // and puts the code at the end.
  EXPECT_EQ(ours.error().Message(),
            "snowflake: SQL compilation error:\nObject does not exist or not authorized. (002003)");
}

}  // namespace
}  // namespace morvelin
