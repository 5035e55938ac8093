// The tests' MongoDB server (tests/fake/mongodb) as an independent MongoDB
// client (tests/mongodb_peer/peer.mjs) reads it: every BSON type a row can
// hold, NULL and absent fields, a result in several batches, the other
// operations of the query executor, logins right and wrong with either
// mechanism, TLS, and an error in the middle of a result. Then our own
// query executor runs the same operations and its rows are compared with
// that client's, value by value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/testing/skip.h"
#include "core/testing/scratch_dir.h"
#include "fake/mongodb/mongodb_server.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "npm_peer/peer_install.h"
#include "npm_peer/peer_run.h"
#include "targets/mongodb_connector.h"

namespace morvelin {
namespace {

using ::fake::MongoServer;
using nlohmann::json;
namespace pt = pki_testing;

// The user and password hold characters with a meaning of their own in a URI, so a connection
// string has to carry them percent-encoded: %40 is @, %3A is a colon, %2F is a slash, %20 is a
// space, %2B is a plus and %25 is the percent sign. The server is given the plain forms, so a
// login succeeds only if the client decodes them.
constexpr const char* kUser = "app@ops:1/x";
constexpr const char* kPassword = "p w+x%";
// The user and password as the connection string carries them.
constexpr const char* kLogin = "app%40ops%3A1%2Fx:p%20w%2Bx%25";

// The documents of shop.items in canonical Extended JSON: what the server
// holds and what a client must read back.
constexpr const char* kItems = R"([
  {"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}, "i32": {"$numberInt": "-7"},
   "i64": {"$numberLong": "9007199254740993"}, "dbl": {"$numberDouble": "0.1"},
   "whole": {"$numberDouble": "1e+300"}, "dec": {"$numberDecimal": "12345678901234567890123456789012.34"},
   "at": {"$date": {"$numberLong": "1709210096789"}}, "old": {"$date": {"$numberLong": "-86400001"}},
   "bin": {"$binary": {"base64": "AAEC/w==", "subType": "00"}},
   "uuid": {"$binary": {"base64": "c3VyZS4uLnNpeHRlZW4h", "subType": "04"}},
   "own": {"$binary": {"base64": "AQ==", "subType": "80"}}, "md5": {"$binary": {"base64": "", "subType": "05"}},
   "ts": {"$timestamp": {"t": 1700000000, "i": 7}},
   "nested": {"a": [{"$numberInt": "1"}, {"b": null}], "s": "\u00e9\u20ac"}, "none": null, "yes": true},
  {"_id": {"$numberInt": "2"}, "dec": {"$numberDecimal": "-0.0001"}, "kind": "odd"},
  {"_id": {"$numberInt": "3"}, "dec": {"$numberDecimal": "1E+10"}},
  {"_id": {"$numberLong": "4"}, "kind": "odd"},
  {"_id": {"$numberInt": "5"}, "kind": "even", "w": {"$numberDouble": "3.0"}}
])";

// An empty result means the client is installed; otherwise the text is the reason SetUp gives.
std::string PeerMissing() {
  return npm_peer::PeerMissing(MORVELIN_MONGODB_PEER_DIR, "mongodb/package.json", "the MongoDB client is",
                               "tests/mongodb_peer/setup.sh");
}

// The server's sessions end a moment after the client leaves.
bool allClosed(MongoServer& server) {
  // Waits up to 2000 times 10 ms, about 20 s, and leaves as soon as no session is open. A timeout
  // gives false and no failure of its own, so the caller has to assert the result.
  for (int i = 0; i < 2000 && server.open != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return server.open == 0;
}

// The client's answer: {"connect": error|null, "steps": [...], "close": error|null}.
json RunPeer(const std::string& uri, const json& steps) {
  // Each call runs the script anew, so it makes its own connection and login. Entry i of "steps"
  // in the answer belongs to step i of the request and holds either "docs" or "error".
  return npm_peer::RunPeerScript(MORVELIN_NODE, std::string(MORVELIN_MONGODB_PEER_DIR) + "/peer.mjs",
                                 {{"uri", uri}, {"steps", steps}});
}

// Our executor's rows of one payload against the connection string.
Result<std::vector<targets::MongoRow>> Ours(const std::string& uri, const json& payload) {
  types::MongoDBTargetDetails d;
  d.MongoDBServerURI = uri;
  // The deadline of 30 seconds is counted anew for each call. The payload goes in as JSON text,
  // not as a parsed value.
  return targets::MongoDBExecuteQuery(http_ex::CancelContext::Background().WithTimeout(Seconds(30)), &d,
                                      payload.dump(), 10000, 10485760);
}

// A date's milliseconds as RFC 3339 text in UTC, without the zeros at the
// end of its fraction.
std::string dateText(int64_t ms) {
  // In C++ the remainder of a negative number is negative, so it is shifted into 0 to 999. For
  // -86400001 it is -1, which becomes 999. The seconds are then (-86400001 - 999) / 1000 = -86401,
  // and the text is 1969-12-30T23:59:59.999Z.
  const int64_t fraction = ((ms % 1000) + 1000) % 1000;
  // Taking the fraction off first makes the division exact, so dates before 1970 are not rounded
  // towards zero into the next second.
  const time_t seconds = static_cast<time_t>((ms - fraction) / 1000);
  tm t{};
  gmtime_r(&seconds, &t);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &t);
  std::string out = buf;
  // A whole second gets no fraction at all. Otherwise 500 gives ".500" and then ".5", and 50 gives
  // ".050" and then ".05". The trimming stops before the point, because a fraction other than 0
  // has a digit other than 0.
  if (fraction != 0) {
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03d", static_cast<int>(fraction));
    out += digits;
    while (out.ends_with('0')) out.pop_back();
  }
  return out + "Z";
}

// A value the client read (canonical Extended JSON) in the terms of our
// rows: integers as integers, doubles as numbers, decimals and ObjectIds as
// their text, dates as RFC 3339 text, binary data as {"Subtype", "Data"},
// timestamps as {"T", "I"}.
json InOurTerms(const json& v) {
  if (v.is_array()) {
    json out = json::array();
    for (const auto& e : v) out.push_back(InOurTerms(e));
    return out;
  }
  if (!v.is_object()) return v;
  // An Extended JSON wrapper for a scalar is an object with one key. A plain document may have one
  // field too, such as {"b": null}; its key matches none of the names below, so it is copied field
  // by field at the end.
  if (v.size() == 1) {
    const std::string k = v.begin().key();
    const json& x = v.begin().value();
    // Parsed as a 64-bit integer and never through a double: 9007199254740993 is 2^53 + 1, which a
    // double cannot hold.
    if (k == "$numberInt" || k == "$numberLong") return std::stoll(x.get<std::string>());
    if (k == "$numberDouble") return std::stod(x.get<std::string>());
    // The text is kept as it stands. A number type would lose digits of the 34-digit decimal and
    // the spelling of "1E+10".
    if (k == "$numberDecimal" || k == "$oid") return x;
    // This expects the canonical form, with a $numberLong inside $date. The lookup is on a const
    // json, where the key must exist, so a date in the relaxed text form cannot be passed in.
    if (k == "$date") return dateText(std::stoll(x["$numberLong"].get<std::string>()));
    // Extended JSON writes the subtype in hexadecimal, hence base 16: "80" becomes 128. The data
    // stays in base64 on both sides.
    if (k == "$binary")
      return json{{"Subtype", std::stoi(x["subType"].get<std::string>(), nullptr, 16)},
                  {"Data", x["base64"]}};
    if (k == "$timestamp") return json{{"T", x["t"]}, {"I", x["i"]}};
  }
  json out = json::object();
  for (const auto& [key, e] : v.items()) out[key] = InOurTerms(e);
  return out;
}

// Our rows beside the client's documents, field by field.
void ExpectSameRows(const Result<std::vector<targets::MongoRow>>& ours, const json& theirs,
                    const std::string& what) {
  // These fatal checks leave only this helper. They come first because the loop reads both sides
  // by the same index, which needs docs to exist and the sizes to agree.
  ASSERT_TRUE(ours) << what << ": " << ours.error().Message();
  ASSERT_TRUE(theirs.contains("docs")) << what << ": " << theirs.dump();
  ASSERT_EQ(ours->size(), theirs["docs"].size()) << what;
  for (size_t i = 0; i < ours->size(); ++i) {
    const auto& row = (*ours)[i];
    const json& doc = theirs["docs"][i];
    std::set<std::string> keys;
    for (const auto& [k, v] : doc.items()) {
      keys.insert(k);
      auto it = row.find(k);
      // An iterator at the end must not be read, so a missing field is recorded and the loop goes
      // on to the next one.
      if (it == row.end()) {
        ADD_FAILURE() << what << " row " << i << ": no field " << k;
        continue;
      }
      // By their text, so that a double never passes for an integer.
      EXPECT_EQ(it->second.dump(), InOurTerms(v).dump())
          << what << " row " << i << " field " << k << ": theirs " << v.dump();
    }
    // The second pass catches fields that only our row has. Absent and NULL are thus kept apart:
    // the document with _id 3 has no "kind", and a row with "kind": null would fail here, while
    // "none": null in the first document must be present as null.
    for (const auto& [k, v] : row)
      EXPECT_TRUE(keys.contains(k)) << what << " row " << i << ": extra field " << k;
  }
}

class MongoPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
  }
  static void fill(MongoServer& server) {
    for (const auto& d : json::parse(kItems)) server.collections["shop.items"].push_back(MongoServer::Doc(d));
    // A second database, so that listing databases has more than one entry to give.
    server.collections["audit.log"].push_back(MongoServer::Doc{{"_id", 1}});
    // The five items come in batches of 2, 2 and 1, so reading them all takes the first reply and
    // two getMore commands.
    server.batchSize = 2;
  }
  // The login must already be percent-encoded, since it is pasted in unchanged. The options go
  // after a question mark, which is written only when there are some.
  static std::string uri(const MongoServer& server, const std::string& login = kLogin,
                         const std::string& options = "") {
    return "mongodb://" + login + "@" + server.HostPort() + "/admin" + (options.empty() ? "" : "?" + options);
  }
};

TEST_F(MongoPeer, EveryTypeNullAndAbsentFieldsAndPagesReadAsTheClientReadsThem) {
  // Each test has its own server, so its counters and recorded commands start from nothing.
  MongoServer server(kUser, kPassword);
  fill(server);
  // The order is relied on below: steps[i] is the answer to ops[i], and the first five entries are
  // paired by index with the payloads given to our executor.
  const json ops[] = {
      {{"op", "find"}, {"db", "shop"}, {"coll", "items"}},
      {{"op", "find"}, {"db", "shop"}, {"coll", "items"}, {"filter", {{"kind", "odd"}}}},
      {{"op", "aggregate"},
       {"db", "shop"},
       {"coll", "items"},
       {"pipeline", {{{"$match", {{"kind", "even"}}}}}}},
      {{"op", "count"}, {"db", "shop"}, {"coll", "items"}, {"filter", {{"kind", "odd"}}}},
      {{"op", "distinct"}, {"db", "shop"}, {"coll", "items"}, {"field", "dec"}},
      {{"op", "listCollections"}, {"db", "shop"}},
      {{"op", "listDatabases"}},
      {{"op", "command"}, {"db", "shop"}, {"command", {{"buildInfo", 1}}}},
  };
  json out = RunPeer(uri(server), json(ops));
  ASSERT_EQ(out["connect"], nullptr) << out.dump();
  ASSERT_EQ(out["steps"].size(), std::size(ops));
  EXPECT_EQ(out["close"], nullptr);
  const json& steps = out["steps"];
  // The client reads back every value as the server holds it.
  const json items = json::parse(kItems);
  // Compared in canonical Extended JSON without conversion, so the BSON type of each value is
  // checked along with the value.
  EXPECT_EQ(steps[0]["docs"], items);
  EXPECT_EQ(steps[1]["docs"], json::array({items[1], items[3]}));
  EXPECT_EQ(steps[2]["docs"], json::array({items[4]}));
  EXPECT_EQ(steps[3]["docs"], json::parse(R"([{"count": {"$numberInt": "2"}}])"));
  // Only the first three documents have "dec"; the two without it add no value, not even a null.
  EXPECT_EQ(steps[4]["docs"],
            json::array(
                {{{"value", items[0]["dec"]}}, {{"value", items[1]["dec"]}}, {{"value", items[2]["dec"]}}}));
  EXPECT_EQ(steps[5]["docs"], json::parse(R"([{"name": "items", "type": "collection"}])"));
  EXPECT_EQ(steps[6]["docs"], json::parse(R"([
      {"name": "audit", "sizeOnDisk": {"$numberDouble": "8192.0"}, "empty": false},
      {"name": "shop", "sizeOnDisk": {"$numberDouble": "8192.0"}, "empty": false}])"));
  EXPECT_EQ(steps[7]["docs"], json::parse(R"([{"command": "buildInfo", "ok": {"$numberDouble": "1.0"}}])"));
  // It opened with the legacy hello and the driver's metadata, logged in
  // (its first step inside the hello), read the five documents in three
  // batches, and ended its session on leaving.
  auto hellos = server.CommandsNamed("ismaster");
  ASSERT_FALSE(hellos.empty());
  EXPECT_EQ(hellos[0]["client"]["driver"]["name"], "nodejs");
  EXPECT_EQ(server.Opcodes()[0], MongoServer::kOpQuery);
  EXPECT_EQ(server.logins, 1);
  EXPECT_EQ(server.CommandsNamed("saslStart").size(), 0u);
  // Both belong to the find of all items. The find for "odd" gives two documents, exactly one
  // batch, and must not cause a third.
  EXPECT_EQ(server.CommandsNamed("getMore").size(), 2u);
  EXPECT_EQ(server.CommandsNamed("endSessions").size(), 1u);
  EXPECT_TRUE(allClosed(server));

  // Our executor reads the same values.
  const json payloads[] = {
      {{"operation", "find"}, {"database", "shop"}, {"collection", "items"}},
      {{"operation", "find"}, {"database", "shop"}, {"collection", "items"}, {"filter", {{"kind", "odd"}}}},
      {{"operation", "aggregate"},
       {"database", "shop"},
       {"collection", "items"},
       {"pipeline", {{{"$match", {{"kind", "even"}}}}}}},
      {{"operation", "countDocuments"},
       {"database", "shop"},
       {"collection", "items"},
       {"filter", {{"kind", "odd"}}}},
      {{"operation", "distinct"}, {"database", "shop"}, {"collection", "items"}, {"field", "dec"}},
  };
  // There are five payloads for eight operations. The remaining three are compared separately
  // below.
  for (size_t i = 0; i < std::size(payloads); ++i)
    ExpectSameRows(Ours(uri(server), payloads[i]), steps[i], ops[i].dump());
  // Of collections and databases our rows hold what the executor names.
  auto collections = Ours(uri(server), {{"operation", "listCollections"}, {"database", "shop"}});
  ASSERT_TRUE(collections) << collections.error().Message();
  ASSERT_EQ(collections->size(), 1u);
  EXPECT_EQ((*collections)[0].at("name"), steps[5]["docs"][0]["name"]);
  auto databases = Ours(uri(server), {{"operation", "listDatabases"}});
  ASSERT_TRUE(databases) << databases.error().Message();
  ASSERT_EQ(databases->size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const json& theirs = steps[6]["docs"][i];
    EXPECT_EQ((*databases)[i].at("name"), theirs["name"]);
    // The client reads the size as the double 8192.0; the cast makes the expected value the whole
    // number 8192.
    EXPECT_EQ((*databases)[i].at("sizeOnDisk"),
              static_cast<int64_t>(InOurTerms(theirs["sizeOnDisk"]).get<double>()));
    EXPECT_EQ((*databases)[i].at("empty"), theirs["empty"]);
  }
  ExpectSameRows(
      Ours(uri(server), {{"operation", "buildInfo"}, {"database", "shop"}, {"command", {{"buildInfo", 1}}}}),
      steps[7], "buildInfo");
  // The find over several batches must leave no cursor open on the server once its rows have been
  // read.
  EXPECT_EQ(server.LiveCursors(), 0);
  EXPECT_TRUE(allClosed(server));
}

TEST_F(MongoPeer, LoginsRightAndWrongWithEitherMechanism) {
  // The offered list and the login decide what happens in a case, and "good" picks the checks. The
  // mechanism only labels the case in the failure trace.
  struct Case {
    std::vector<std::string> offered;
    std::string login, mechanism;
    bool good;
  } cases[] = {
      {{"SCRAM-SHA-1", "SCRAM-SHA-256"}, kLogin, "SCRAM-SHA-256", true},
      {{"SCRAM-SHA-1"}, kLogin, "SCRAM-SHA-1", true},
      {{"SCRAM-SHA-1", "SCRAM-SHA-256"}, "app%40ops%3A1%2Fx:wrong", "SCRAM-SHA-256", false},
      {{"SCRAM-SHA-1"}, "app%40ops%3A1%2Fx:wrong", "SCRAM-SHA-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mechanism + (c.good ? " right" : " wrong"));
    MongoServer server(kUser, kPassword);
    fill(server);
    // Set before either client connects, because the choice of mechanism is made during the login.
    server.mechanisms = c.offered;
    // Both clients run before the results are looked at, so the server's counters below cover the
    // two of them together.
    json out =
        RunPeer(uri(server, c.login), json::array({{{"op", "count"}, {"db", "shop"}, {"coll", "items"}}}));
    auto ours = Ours(uri(server, c.login),
                     {{"operation", "countDocuments"}, {"database", "shop"}, {"collection", "items"}});
    if (c.good) {
      ASSERT_EQ(out["connect"], nullptr) << out.dump();
      EXPECT_EQ(out["steps"][0]["docs"][0]["count"], json::parse(R"({"$numberInt": "5"})"));
      ASSERT_TRUE(ours) << ours.error().Message();
      EXPECT_EQ(ours->at(0).at("count"), 5);
      // One login for the peer and one for our executor.
      EXPECT_EQ(server.logins, 2);
      EXPECT_EQ(server.failedLogins, 0);
      continue;
    }
    EXPECT_EQ(out["connect"]["code"], 18) << out.dump();
    EXPECT_EQ(out["connect"]["codeName"], "AuthenticationFailed");
    ASSERT_FALSE(ours);
    EXPECT_EQ(ours.error().Message(), "failed to connect to MongoDB: failed to connect: Authentication failed.");
    EXPECT_EQ(server.logins, 0);
    // At least one failure for each client. The exact number is left open, since a client may try
    // more than once.
    EXPECT_GE(server.failedLogins, 2);
    // Counting documents reaches the server as an aggregate command, so an empty list shows that
    // neither client got as far as its operation.
    EXPECT_TRUE(server.CommandsNamed("aggregate").empty());
  }
}

TEST_F(MongoPeer, TlsTrustsOnlyTheCaOfTheConnectionString) {
  // Of the three keys, one belongs to the authority that signs the server's certificate, one to
  // the server, and one to a second authority. That second one is valid in itself but has signed
  // nothing the server shows.
  pt::TestKey caKey = pt::NewEcKey(), serverKey = pt::NewEcKey(), otherKey = pt::NewEcKey();
  pt::TestCert ca = pt::MakeCert(caKey, {.commonName = "mongo test ca", .ca = true});
  pt::TestCert other = pt::MakeCert(otherKey, {.commonName = "other ca", .ca = true});
  // The alternative name is an IP entry, the kind that is matched when a client connects by
  // address and not by host name.
  pt::TestCert cert = pt::MakeCert(
      serverKey, {.commonName = "127.0.0.1", .serial = 2, .subjectAltName = "IP:127.0.0.1"}, &caKey, &ca);
  // The server is given raw pointers to the certificate and key. Their owners are declared before
  // it and locals are destroyed in reverse order, so both outlive the server.
  MongoServer server(kUser, kPassword, cert.x509.get(), serverKey.pkey.get());
  fill(server);
  const test_env::ScratchDir dir("mv-mongo-peer-ca");
  const std::string good = dir.File("ca.pem"), bad = dir.File("other.pem");
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // client opens it.
  std::ofstream(good) << ca.Pem();
  std::ofstream(bad) << other.Pem();
  const json find =
      json::array({{{"op", "find"}, {"db", "shop"}, {"coll", "items"}, {"filter", {{"kind", "even"}}}}});

  json trusted = RunPeer(uri(server, kLogin, "tls=true&tlsCAFile=" + good), find);
  ASSERT_EQ(trusted["connect"], nullptr) << trusted.dump();
  ExpectSameRows(Ours(uri(server, kLogin, "tls=true&tlsCAFile=" + good), {{"operation", "find"},
                                                                          {"database", "shop"},
                                                                          {"collection", "items"},
                                                                          {"filter", {{"kind", "even"}}}}),
                 trusted["steps"][0], "find over TLS");
  EXPECT_EQ(server.logins, 2);

  // The same server and login as before, with only the CA file changed, so the refusal can come
  // only from the trust check.
  json refused = RunPeer(uri(server, kLogin, "tls=true&tlsCAFile=" + bad), find);
  EXPECT_NE(refused["connect"], nullptr) << refused.dump();
  auto ours = Ours(uri(server, kLogin, "tls=true&tlsCAFile=" + bad), {{"operation", "listDatabases"}});
  ASSERT_FALSE(ours);
  EXPECT_TRUE(ours.error().Message().starts_with("failed to connect to MongoDB: failed to connect: "))
      << ours.error().Message();
  EXPECT_NE(ours.error().Message().find("certificate verify failed"), std::string::npos) << ours.error().Message();
  // Still the two logins from the trusted round: the handshake fails before any credentials are
  // sent.
  EXPECT_EQ(server.logins, 2);
}

TEST_F(MongoPeer, AnErrorInTheMiddleOfAResultOrOfACommandIsTheServers) {
  // Shaped like a server's error reply: "ok" is 0, with a code, its name and a message.
  const MongoServer::Doc interrupted = {
      {"ok", 0.0}, {"errmsg", "operation was interrupted"}, {"code", 11601}, {"codeName", "Interrupted"}};
  MongoServer server(kUser, kPassword);
  fill(server);
  // The error strikes on getMore, so the first batch of two documents still arrives. The failure
  // then comes in the middle of the result and not at its start.
  server.getMoreError = interrupted;
  json out =
      RunPeer(uri(server), json::array({{{"op", "find"}, {"db", "shop"}, {"coll", "items"}},
                                        {{"op", "command"}, {"db", "shop"}, {"command", {{"fail", 1}}}}}));
  ASSERT_EQ(out["connect"], nullptr) << out.dump();
  const json& cursor = out["steps"][0]["error"];
  EXPECT_EQ(cursor["code"], 11601) << out.dump();
  EXPECT_EQ(cursor["codeName"], "Interrupted");
  EXPECT_EQ(cursor["message"], "operation was interrupted");
  // The second step has an answer of its own, so the failed cursor did not end the client's run or
  // its connection.
  const json& command = out["steps"][1]["error"];
  EXPECT_EQ(command["code"], 59) << out.dump();
  EXPECT_EQ(command["message"], "no such command: 'fail'");

  // Set once more for our executor, whose find has to meet the same error at its own getMore.
  server.getMoreError = interrupted;
  auto find = Ours(uri(server), {{"operation", "find"}, {"database", "shop"}, {"collection", "items"}});
  // The result as a whole is an error: the two documents already read are not handed back as if
  // they were the complete answer.
  ASSERT_FALSE(find);
  EXPECT_EQ(find.error().Message(), "MongoDB cursor error: (Interrupted) operation was interrupted");
  auto fail = Ours(uri(server), {{"operation", "fail"}, {"database", "shop"}, {"command", {{"fail", 1}}}});
  ASSERT_FALSE(fail);
  // Our messages carry the code's name where the peer reports the number: 59 there is
  // CommandNotFound here.
  EXPECT_EQ(fail.error().Message(), "MongoDB command failed: (CommandNotFound) no such command: 'fail'");
  // The sessions must end after failed operations as well, not only after complete ones.
  EXPECT_TRUE(allClosed(server));
}

}  // namespace
}  // namespace morvelin
