// The tests' Cassandra node (tests/fake/cassandra) as an independent
// Cassandra client (tests/cassandra_peer/peer.mjs) reads it: a row of every
// type a statement returns, missing values, a result in two pages, logins
// right and wrong, TLS, a refused statement and an error in the middle of a
// result. Then our own query executor runs the same statements and its
// rows are compared with that client's, value by value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/testing/skip.h"
#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/cassandra/cassandra_server.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "npm_peer/peer_install.h"
#include "npm_peer/peer_run.h"
#include "targets/cassandra_connector.h"

namespace morvelin {
namespace {

using ::fake::CassandraServer;
using nlohmann::json;
namespace cc = ::fake::cqlcodec;
namespace pt = pki_testing;

// Each test fills an in-process CassandraServer and puts statements to it through two readers:
// RunPeer, which runs the Node script and hands back JSON, and targets::CassandraExecuteQuery.
// Where both return rows, the peer's answer is the expected side: InOurTerms turns its tagged
// strings into the values our rows hold and ExpectSameRows compares them. The server's public
// counters of connections, statements and logins are shared by both readers, so a test notes a
// counter before a call and checks the difference after it. The peer therefore has to be finished
// before our executor starts.
constexpr const char* kUser = "reader";
// The colon, at sign and space would be misread by code that pasted the password unescaped into a
// URL-like host string.
constexpr const char* kPassword = "pw:with@odd chars";
constexpr int64_t kTenMiB = 10485760;
// 5003 is one full page and three rows more. With 5000 or fewer there would be one page, and the
// checks for two pages and two queries would fail.
constexpr size_t kRows = 5003;  // two pages of 5000

// SetUp takes an empty string to mean the client is installed; any other text is the reason for
// not running.
std::string PeerMissing() {
  return npm_peer::PeerMissing(MORVELIN_CASSANDRA_PEER_DIR, "cassandra-driver/package.json",
                               "the Cassandra client is", "tests/cassandra_peer/setup.sh");
}

// Polls for at most 2000 * 10 ms, about 20 seconds, because the server may notice a closed socket
// some time after the client's call has returned. The last read decides, so a connection that
// closes during the final sleep still counts as closed.
bool allClosed(const CassandraServer& s) {
  for (int i = 0; i < 2000 && s.open != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return s.open == 0;
}

// A table of every type: a row of values, a row of their other edges, and
// rows of an id and missing values.
void fill(CassandraServer& s) {
  using namespace cc;
  // The order is a contract: rows are filled by position, and the expected literals in the first
  // test list their values in this same order. A new column needs a value in both written rows and
  // in both literals; the rows of missing values size themselves.
  s.columns = {{"id", {kInt}},
               {"big", {kBigint}},
               {"small", {kSmallint}},
               {"tiny", {kTinyint}},
               {"vi", {kVarint}},
               {"dec", {kDecimal}},
               {"name", {kVarchar}},
               {"code", {kAscii}},
               {"data", {kBlob}},
               {"uid", {kUuid}},
               {"tid", {kTimeuuid}},
               {"at", {kTimestamp}},
               {"day", {kDate}},
               {"clock", {kTime}},
               {"ok", {kBoolean}},
               {"ratio", {kDouble}},
               {"addr", {kInet}},
               {"nums", ListOf({kInt})},
               {"tags", SetOf({kVarchar})},
               {"counts", MapOf({kVarchar}, {kBigint})}};
  // 9007199254740993 is 2^53 + 1, the first whole number a double can't hold, so a reader that
  // goes through a double shows ...992. -32768 and 127 are limits of their types, and the varint
  // is too long for 64 bits. The blob holds a zero byte and bytes that are not UTF-8. 19782 days
  // after 1970-01-01 is the leap day 2024-02-29. Map entries are spelled as json::array because a
  // plain brace list of string-first pairs would become a JSON object.
  s.rows.push_back({-7,
                    9007199254740993LL,
                    -32768,
                    127,
                    "-123456789012345678901234567890",
                    "-3.14159",
                    "\u00fcn\u00ef",
                    "plain",
                    "0x00ff01726177",
                    "2f7b1a3c-4d5e-4f60-8a9b-0c1d2e3f4a5b",
                    "d2177dd0-eaa2-11de-a572-001b779c76e3",
                    1709210096789LL,
                    19782,
                    45296789012345LL,
                    true,
                    0.1,
                    "10.1.2.3",
                    json::array({1, -2, 3}),
                    json::array({"a", "b"}),
                    json::array({json::array({"k", 5}), json::array({"z", -9007199254740993LL})})});
  // Empty text, an empty blob and empty collections must stay apart from missing values. The
  // negative times lie before 1970: -86400001 ms is one millisecond more than a day, so
  // 1969-12-30T23:59:59.999Z, and day -1 is 1969-12-31.
  s.rows.push_back({1,
                    -1,
                    0,
                    -128,
                    "42",
                    "0.000001",
                    "",
                    "",
                    "0x",
                    "00000000-0000-0000-0000-000000000000",
                    "d2177dd0-eaa2-11de-a572-001b779c76e3",
                    -86400001LL,
                    -1,
                    0,
                    false,
                    -1e300,
                    "127.0.0.1",
                    json::array(),
                    json::array(),
                    json::array()});
  // Counting starts at 2 because two rows are already in, so from there on a row's index equals
  // its id.
  for (size_t i = 2; i < kRows; ++i) {
    CassandraServer::Row row(s.columns.size(), nullptr);
    row[0] = static_cast<int>(i);
    s.rows.push_back(row);
  }
}

// The TLS fields keep their defaults here; the TLS test sets them on the returned value.
types::DbTargetDetails target(const CassandraServer& s, std::string password = kPassword) {
  types::DbTargetDetails d;
  d.DbHostName = "127.0.0.1";
  d.DbPort = s.Port();
  d.DbUserName = kUser;
  d.DbPwd = std::move(password);
  return d;
}

// The client's answer: {"connect": error|null, "steps": [...], "close": error|null}.
json RunPeer(const json& connect, const json& steps) {
  // All steps go over in one call, and the answer's "steps" are read by the same index as the
  // statements sent.
  return npm_peer::RunPeerScript(MORVELIN_NODE, std::string(MORVELIN_CASSANDRA_PEER_DIR) + "/peer.mjs",
                                 {{"connect", connect}, {"steps", steps}});
}

json connectOptions(const CassandraServer& s, std::string password = kPassword) {
  return {{"port", std::stoi(s.Port())}, {"user", kUser}, {"password", std::move(password)}};
}

// Doesn't check the prefix, so callers test starts_with first. A string shorter than the prefix
// would make substr throw.
std::string after(const std::string& s, const std::string& prefix) { return s.substr(prefix.size()); }

// Two digits make one byte: "00ff" gives the bytes 0x00 and 0xff, and "" gives an empty string.
// The i + 1 bound leaves a lone last digit unread.
std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// A value the client read (peer.mjs's form) in the terms of our rows:
// numbers as numbers (a double column's as doubles), bigints and varints
// that fit 64 bits as integers and longer varints as their digits, decimals
// by their text, bytes as text of the same bytes, timestamps as RFC 3339
// text in UTC, dates as the midnight of their day, times of day as
// nanoseconds, sets and lists as arrays, maps as objects.
json InOurTerms(const json& v, int type) {
  // The column type matters for numbers alone, since strings carry their kind as a prefix.
  // Elements of lists and maps are converted with type 0, meaning no type known, so their numbers
  // stay as they came.
  if (v.is_null() || v.is_boolean()) return v;
  // JavaScript writes a whole double such as 3 without a fraction, and it would parse as an
  // integer. Forcing a double makes it dump as 3.0, which the textual comparison in ExpectSameRows
  // needs.
  if (v.is_number()) return type == cc::kDouble || type == cc::kFloat ? json(v.get<double>()) : v;
  if (v.is_array()) {
    json out = json::array();
    for (const auto& e : v) out.push_back(InOurTerms(e, 0));
    return out;
  }
  // The peer sends a map as a list of pairs: {"map": [["text:k", "long:5"]]} becomes {"k": 5}.
  // JSON objects need string keys, so a key of another kind is stored under its JSON text.
  if (v.is_object()) {
    json out = json::object();
    for (const auto& kv : v["map"]) {
      const json k = InOurTerms(kv[0], 0);
      out[k.is_string() ? k.get<std::string>() : k.dump()] = InOurTerms(kv[1], 0);
    }
    return out;
  }
  const std::string s = v.get<std::string>();
  if (s.starts_with("long:")) return std::stoll(after(s, "long:"));
  if (s.starts_with("varint:")) {
    const std::string digits = after(s, "varint:");
    // Eighteen characters, a minus sign among them, always fit 64 bits, so stoll can't throw here.
    // "42" becomes the number 42, while the 30-digit value stays text.
    return digits.size() <= 18 ? json(std::stoll(digits)) : json(digits);
  }
  if (s.starts_with("hex:")) return unhex(after(s, "hex:"));
  if (s.starts_with("timestamp:")) {
    std::string t = after(s, "timestamp:");  // 2024-02-29T12:34:56.789Z
    // The Z has to go first so that the trailing zeros of the fraction can be reached:
    // "12:34:50.500Z" ends as "12:34:50.5Z". With ".000" the zeros go, then the bare point, giving
    // "12:34:50Z"; the point also keeps the loop from eating the zero of the seconds, so the text
    // must have a fraction.
    t.pop_back();
    while (t.ends_with('0')) t.pop_back();
    if (t.ends_with('.')) t.pop_back();
    return t + "Z";
  }
  if (s.starts_with("date:")) return after(s, "date:") + "T00:00:00Z";
  if (s.starts_with("time:")) {  // hh:mm:ss[.fraction]
    const std::string t = after(s, "time:");
    // For 12:34:56.789012345 the whole seconds are 43200 + 2040 + 56 = 45296, and the fraction
    // below adds 789012345 nanoseconds.
    int64_t ns =
        (std::stoll(t.substr(0, 2)) * 3600 + std::stoll(t.substr(3, 2)) * 60 + std::stoll(t.substr(6, 2))) *
        1000000000LL;
    // The fraction starts at index 9, after "hh:mm:ss.". Padding on the right to nine digits keeps
    // its scale: ".5" becomes 500000000, not 5. "00:00:00" has eight characters and skips this.
    if (t.size() > 9) ns += std::stoll((t.substr(9) + "000000000").substr(0, 9));
    return ns;
  }
  for (const char* prefix : {"text:", "decimal:", "uuid:", "inet:"}) {
    if (s.starts_with(prefix)) return after(s, prefix);
  }
  // An unknown prefix turns into a text no row is expected to hold, so the comparison fails and
  // names the value instead of passing over it.
  return "unread peer value " + s;
}

// A value's JSON, any bytes that are not UTF-8 shown replaced.
std::string shown(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// Our rows beside the client's, column by column.
void ExpectSameRows(const Result<std::vector<targets::CassandraRow>>& ours, const json& theirs) {
  // An ASSERT leaves just this function, not the calling test, so the caller's later checks run
  // even after a failure here.
  ASSERT_TRUE(ours) << ours.error().Message();
  ASSERT_TRUE(theirs.contains("rows")) << theirs.dump();
  const json& columns = theirs["columns"];
  // Equal sizes are needed before the loop, which uses one index for both sides.
  ASSERT_EQ(ours->size(), theirs["rows"].size());
  for (size_t i = 0; i < ours->size(); ++i) {
    const auto& row = (*ours)[i];
    // Together with the search by name below, an equal count shows that our row holds no column
    // the client didn't report.
    EXPECT_EQ(row.size(), columns.size()) << "row " << i;
    for (size_t j = 0; j < columns.size(); ++j) {
      const std::string name = columns[j]["name"];
      auto it = row.find(name);
      // A missing column is reported and skipped, because the iterator can't be dereferenced
      // below.
      if (it == row.end()) {
        ADD_FAILURE() << "row " << i << ": no column " << name;
        continue;
      }
      const json want = InOurTerms(theirs["rows"][i][j], columns[j]["type"].get<int>());
      // Strings (raw bytes among them) as they are; anything else by its
      // text, so that a double never passes for an integer.
      const bool same =
          want.is_string() || it->second.is_string() ? it->second == want : it->second.dump() == want.dump();
      EXPECT_TRUE(same) << "row " << i << " column " << name << ": ours " << shown(it->second) << ", theirs "
                        << shown(want);
    }
  }
}

class CassandraPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
  }
};

// The peer is held to literal values before it becomes the standard for our executor, so a
// misreading by the peer can't pass as the expected value.
TEST_F(CassandraPeer, EveryTypeMissingValuesAndPagesReadAsTheClientReadsThem) {
  CassandraServer server(kUser, kPassword);
  fill(server);
  const std::string select = "SELECT * FROM ks.things";
  json out = RunPeer(connectOptions(server), json::array({{{"cql", select}}}));
  // The answer carries 5003 rows, so failure texts are cut to 2000 characters.
  ASSERT_EQ(out["connect"], nullptr) << out.dump().substr(0, 2000);
  const json& step = out["steps"][0];
  ASSERT_TRUE(step.contains("rows")) << step.dump().substr(0, 2000);
  EXPECT_EQ(step["pages"], 2);
  ASSERT_EQ(step["rows"].size(), kRows);
  // The client reads every value as the node holds it.
  EXPECT_EQ(step["rows"][0], json::parse(R"([-7, "long:9007199254740993", -32768, 127,
      "varint:-123456789012345678901234567890", "decimal:-3.14159", "text:\u00fcn\u00ef", "text:plain",
      "hex:00ff01726177", "uuid:2f7b1a3c-4d5e-4f60-8a9b-0c1d2e3f4a5b", "uuid:d2177dd0-eaa2-11de-a572-001b779c76e3",
      "timestamp:2024-02-29T12:34:56.789Z", "date:2024-02-29", "time:12:34:56.789012345", true, 0.1,
      "inet:10.1.2.3", [1, -2, 3], ["text:a", "text:b"],
      {"map": [["text:k", "long:5"], ["text:z", "long:-9007199254740993"]]}])"));
  EXPECT_EQ(step["rows"][1], json::parse(R"([1, "long:-1", 0, -128, "varint:42", "decimal:0.000001", "text:",
      "text:", "hex:", "uuid:00000000-0000-0000-0000-000000000000", "uuid:d2177dd0-eaa2-11de-a572-001b779c76e3",
      "timestamp:1969-12-30T23:59:59.999Z", "date:1969-12-31", "time:00:00:00", false, -1e300, "inet:127.0.0.1",
      [], [], {"map": []}])"));
  // A missing value arrives as an explicit null in its place; the row is not shortened.
  json missing = json::array({2});
  for (size_t j = 1; j < server.columns.size(); ++j) missing.push_back(nullptr);
  EXPECT_EQ(step["rows"][2], missing);
  // A lower bound, since a client may log in on more than one connection.
  EXPECT_GE(server.logins, 1);
  // Waiting here also keeps the peer's connections out of the counts taken next.
  EXPECT_TRUE(allClosed(server));

  // Our executor reads the same values, in the same two pages.
  const int before = server.queries;
  ExpectSameRows(targets::CassandraExecuteQuery(http_ex::CancelContext::Background(), target(server), select,
                                                10000, kTenMiB),
                 step);
  // One query for the first 5000 rows and one for the last three; a further statement of the
  // executor's own would show up here.
  EXPECT_EQ(server.queries - before, 2);
  EXPECT_TRUE(allClosed(server));
}

TEST_F(CassandraPeer, LoginsRightAndWrong) {
  CassandraServer server(kUser, kPassword);
  fill(server);
  // A statement without rows is enough: this run proves that the password is accepted, so the
  // refusals below are due to the wrong one.
  json good =
      RunPeer(connectOptions(server), json::array({{{"cql", "INSERT INTO ks.things (id) VALUES (1)"}}}));
  EXPECT_EQ(good["connect"], nullptr) << good.dump();
  const int logins = server.logins;
  json wrong = RunPeer(connectOptions(server, "wrong secret"), json::array());
  ASSERT_NE(wrong["connect"], nullptr) << wrong.dump();
  EXPECT_EQ(wrong["connect"]["name"], "AuthenticationError") << wrong.dump();
  EXPECT_EQ(wrong["connect"]["message"], "Provided username and/or password are incorrect");
  EXPECT_GE(logins, 1);
  // The count noted after the good run must stand still, both here and after our executor's
  // attempt.
  EXPECT_EQ(server.logins, logins);

  auto ours =
      targets::CassandraExecuteQuery(http_ex::CancelContext::Background(), target(server, "wrong secret"),
                                     "SELECT * FROM ks.things", 10000, kTenMiB);
  ASSERT_FALSE(ours);
  // The whole text is compared, so the node's own words and its code must come through unchanged
  // behind our prefixes.
  EXPECT_EQ(ours.error().Message(),
            "failed to connect to Cassandra: failed to connect to cassandra cluster, hosts: "
            "127.0.0.1, port " +
                server.Port() + ", Provided username and/or password are incorrect (code 0x100)");
  EXPECT_EQ(server.logins, logins);
  // At least one refusal from the peer and one from our executor.
  EXPECT_GE(server.failedLogins, 2);
  EXPECT_TRUE(allClosed(server));
}

TEST_F(CassandraPeer, TlsTrustsOnlyTheTargetsCertificate) {
  pt::TestKey caKey = pt::NewEcKey(), serverKey = pt::NewEcKey(), otherKey = pt::NewEcKey();
  pt::TestCert ca = pt::MakeCert(caKey, {.commonName = "cassandra test ca", .ca = true});
  pt::TestCert other = pt::MakeCert(otherKey, {.commonName = "other ca", .ca = true});
  pt::TestCert cert = pt::MakeCert(
      serverKey, {.commonName = "127.0.0.1", .serial = 2, .subjectAltName = "IP:127.0.0.1"}, &caKey, &ca);
  CassandraServer server(kUser, kPassword, cert.x509.get(), serverKey.pkey.get());
  fill(server);
  // The two rows of written values are enough here and fit in one page.
  server.rows.resize(2);
  const test_env::ScratchDir dir("mv-cassandra-peer-ca");
  const std::string good = dir.File("ca.pem"), bad = dir.File("other.pem");
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // peer opens them.
  std::ofstream(good) << ca.Pem();
  std::ofstream(bad) << other.Pem();
  const std::string select = "SELECT * FROM ks.things";

  json options = connectOptions(server);
  options["ca"] = good;
  json trusted = RunPeer(options, json::array({{{"cql", select}}}));
  ASSERT_EQ(trusted["connect"], nullptr) << trusted.dump();
  auto d = target(server);
  d.SSLConnectionMode = true;
  // The peer takes the path of a PEM file, our target the same PEM in Base64.
  d.SSLConnectionCertificate = urlx::Base64StdEncode(ca.Pem());
  const int before = server.logins;
  ExpectSameRows(
      targets::CassandraExecuteQuery(http_ex::CancelContext::Background(), d, select, 10000, kTenMiB),
      trusted["steps"][0]);
  EXPECT_EQ(server.logins, before + 1);

  // The other CA is well formed but did not sign the server's certificate, so what fails is trust
  // and not the reading of the file.
  options["ca"] = bad;
  json refused = RunPeer(options, json::array({{{"cql", select}}}));
  EXPECT_NE(refused["connect"], nullptr) << refused.dump();
  d.SSLConnectionCertificate = urlx::Base64StdEncode(other.Pem());
  auto ours = targets::CassandraExecuteQuery(http_ex::CancelContext::Background(), d, select, 10000, kTenMiB);
  ASSERT_FALSE(ours);
  EXPECT_NE(ours.error().Message().find("tls: failed to verify certificate"), std::string::npos)
      << ours.error().Message();
  // Still the one login from the good run: neither refused connection got as far as logging in.
  EXPECT_EQ(server.logins, before + 1);
}

TEST_F(CassandraPeer, ARefusedStatementAndAnErrorInTheMiddleOfAResultAreTheNodes) {
  CassandraServer server(kUser, kPassword);
  fill(server);
  // The first page of 5000 rows is served and the request for the rest fails.
  server.failPageAt = 5000;
  // Both statements run in one peer session, and the second gets its own answer although the first
  // failed.
  json out = RunPeer(connectOptions(server),
                     json::array({{{"cql", "SELECT * FROM ks.things"}}, {{"cql", "FAIL SELECT"}}}));
  ASSERT_EQ(out["connect"], nullptr) << out.dump().substr(0, 2000);
  EXPECT_EQ(out["steps"][0]["error"]["code"], 0x1200) << out.dump().substr(0, 2000);
  EXPECT_EQ(out["steps"][0]["error"]["message"],
            "Server timeout during read query at consistency ONE (0 replica(s) responded over 1 required)");
  EXPECT_EQ(out["steps"][1]["error"]["code"], 0x2200);
  EXPECT_EQ(out["steps"][1]["error"]["message"], "unconfigured table nothing");

  const auto ctx = http_ex::CancelContext::Background();
  auto mid = targets::CassandraExecuteQuery(ctx, target(server), "SELECT * FROM ks.things", 10000, kTenMiB);
  // The 5000 rows already read are not handed over as a partial result; the call as a whole fails.
  ASSERT_FALSE(mid);
  EXPECT_EQ(mid.error().Message(),
            "Cassandra query error: Operation timed out - received only 0 responses. (code 0x1200)");
  auto refused = targets::CassandraExecuteQuery(ctx, target(server), "FAIL SELECT", 10000, kTenMiB);
  ASSERT_FALSE(refused);
  // A statement refused outright reads "query failed", while the error on a later page above reads
  // "query error".
  EXPECT_EQ(refused.error().Message(), "Cassandra query failed: unconfigured table nothing (code 0x2200)");
  // Connections have to be closed after failed queries too, not just after good ones.
  EXPECT_TRUE(allClosed(server));
}

}  // namespace
}  // namespace morvelin
