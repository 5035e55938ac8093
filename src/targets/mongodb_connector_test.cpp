#include "targets/mongodb_connector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/scoped_env.h"
#include "core/testing/local_server.h"
#include "fake/dns/dns_server.h"
#include "fake/mongodb/mongodb_server.h"
#include "fake/mongodb_atlas_admin.h"
#include "infra/dnsquery/dnsquery.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "targets/user_payload.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using fake::MongoAtlasAdmin;
using testing::ScopedEnv;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(MongoSessionURI, UserAndPasswordArePercentEncodedAsUserInformation) {
  struct Case {
    std::string user, password, host, override_, authDB, options, want;
  } cases[] = {
      {"app", "pw", "db.example:27017", "", "admin", "", "mongodb://app:pw@db.example:27017/admin"},
      {"a@b:c/d", "p w+x", "db.example:27017", "", "admin", "tls=true&replicaSet=rs0",
       "mongodb://a%40b%3Ac%2Fd:p%20w+x@db.example:27017/admin?tls=true&replicaSet=rs0"},
      {"u", "100%?#", "ignored:1", "10.0.0.5:27017", "", "", "mongodb://u:100%25%3F%23@10.0.0.5:27017/"},
  };
  for (const auto& c : cases) {
    types::MongoDBTargetDetails d;
    d.MongoDBUsername = c.user;
    d.MongoDBPassword = c.password;
    d.MongoDBHostAndPort = c.host;
    d.MongoDBDefaultAuthDB = c.authDB;
    d.MongoDBURIOptions = c.options;
    EXPECT_EQ(MongoComputeSessionURI(d, c.override_), c.want) << c.user;
  }
}

TEST(MongoConnectionString, SeedsLoginAndOptions) {
  struct Case {
    std::string uri, hosts, user, password, database, authSource;
    bool tls;
    std::string err;
  } cases[] = {
      {"mongodb://a%40b:p%20w+x@db1:27018,[::1]/sales?authSource=admin&TLS=true", "db1:27018 ::1:27017", "a@b",
       "p w+x", "sales", "admin", true, ""},
      {"mongodb://u:pa/ss?@w@db.example/app", "db.example:27017", "u", "pa/ss?@w", "app", "", false, ""},
      {"mongodb://db.example", "db.example:27017", "-", "", "", "", false, ""},
      {"mongodb://u:secret@db.example:99999/", "", "", "", "", "", false,
       "invalid host \"db.example:99999\" in the connection string"},
      {"mongodb://u:secret@/x", "", "", "", "", "", false, "the connection string names no host"},
      {"mongodb://u:secret@h/?tls=yes", "", "", "", "", "", false, "option tls must be true or false"},
      {"postgres://h", "", "", "", "", "", false, "connection string must start with \"mongodb://\""},
  };
  for (const auto& c : cases) {
    auto cs = mongo::ParseURI(c.uri);
    if (!c.err.empty()) {
      ASSERT_FALSE(cs) << c.uri;
      EXPECT_EQ(cs.error().Message(), c.err);
      EXPECT_EQ(cs.error().Message().find("secret"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(cs) << c.uri << ": " << cs.error().Message();
    std::string hosts;
    for (const auto& [h, p] : cs->hosts) hosts += (hosts.empty() ? "" : " ") + h + ":" + p;
    EXPECT_EQ(hosts, c.hosts) << c.uri;
    EXPECT_EQ(cs->user.value_or("-"), c.user) << c.uri;
    EXPECT_EQ(cs->password, c.password) << c.uri;
    EXPECT_EQ(cs->database, c.database) << c.uri;
    EXPECT_EQ(cs->authSource, c.authSource) << c.uri;
    EXPECT_EQ(cs->tls, c.tls) << c.uri;
  }
}

class AtlasAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(atlas_.Start(), "");
    trust_ = std::make_unique<ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", atlas_.CaCertPath().c_str());
    base_ = std::make_unique<ScopedEnv>("MORVELIN_MONGODB_ATLAS_BASE_URL", (atlas_.BaseUrl() + "/").c_str());
  }
  static Details target(std::string project, std::string privateKey) {
    Details d;
    d.MongoDBTargetDetails.emplace();
    auto& m = *d.MongoDBTargetDetails;
    m.MongoDBAtlas = true;
    m.MongoDBAtlasProjectID = std::move(project);
    m.MongoDBAtlasAPIPublicKey = MongoAtlasAdmin::kPublicKey;
    m.MongoDBAtlasAPIPrivateKey = std::move(privateKey);
    return d;
  }
  MongoAtlasAdmin atlas_;
  std::unique_ptr<ScopedEnv> trust_, base_;
};

TEST_F(AtlasAgainstFake, TheLiveCheckReadsTheProjectAfterTheDigestExchange) {
  auto d = target(MongoAtlasAdmin::kProjectID, MongoAtlasAdmin::kPrivateKey);
  ASSERT_EQ(errorOf(validateTargetByType("mongodb", &d, false)), "");
  auto reqs = atlas_.Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
  EXPECT_TRUE(reqs[1].Header("Authorization").starts_with("Digest ")) << reqs[1].Header("Authorization");
  EXPECT_EQ(reqs[1].Header("Authorization").find(MongoAtlasAdmin::kPrivateKey), std::string::npos);
  EXPECT_EQ(reqs[1].target, std::string("/api/atlas/v2/groups/") + MongoAtlasAdmin::kProjectID);
  EXPECT_EQ(reqs[1].Header("Accept"), "application/vnd.atlas.2023-01-01+json");
  EXPECT_EQ(atlas_.GoodDigests(), 1);
}

TEST_F(AtlasAgainstFake, FailuresNameTheStatusAndTheServersDetailButNotTheKey) {
  struct Case {
    std::string project, key, err;
  } cases[] = {
      {MongoAtlasAdmin::kProjectID, "wrong-private-key", "HTTP 401 Detail: Invalid digest credentials."},
      {"other/../x", MongoAtlasAdmin::kPrivateKey, "HTTP 404 Detail: No group with ID found."},
  };
  for (const auto& c : cases) {
    auto d = target(c.project, c.key);
    const std::string err = errorOf(validateTargetByType("mongodb", &d, false));
    EXPECT_TRUE(err.ends_with(c.err)) << err;
    EXPECT_EQ(err.find(c.key), std::string::npos) << err;
  }
  // The project id stays one path segment.
  EXPECT_EQ(atlas_.Server().Requests().back().path, "/api/atlas/v2/groups/other%2F..%2Fx");
}

TEST(MongoLiveCheck, TheRequiredCheckComesFirst) {
  Details d;
  d.MongoDBTargetDetails.emplace();
  d.MongoDBTargetDetails->MongoDBAtlas = true;
  d.MongoDBTargetDetails->MongoDBAtlasProjectID = "p";
  EXPECT_EQ(errorOf(validateTargetByType("mongodb", &d, false)),
            "validation error, cannot create mongodb atlas producer as some required parameters are empty:  PublicKey");
  EXPECT_EQ(errorOf(mongoDbValidate(nullptr)), "Invalid empty Mongo Db target");
}

constexpr const char* kUser = "app@ops:1/x";
constexpr const char* kPassword = "p w+x%";

using Doc = ::fake::MongoServer::Doc;

types::MongoDBTargetDetails regular(const ::fake::MongoServer& server, std::string password = kPassword) {
  types::MongoDBTargetDetails d;
  d.MongoDBUsername = kUser;
  d.MongoDBPassword = std::move(password);
  d.MongoDBHostAndPort = server.HostPort();
  d.MongoDBDefaultAuthDB = "admin";
  return d;
}

// The server's sessions end a moment after the client leaves.
bool allClosed(::fake::MongoServer& server) {
  for (int i = 0; i < 200 && server.open != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return server.open == 0;
}

TEST(MongoRegular, TheLiveCheckLogsInWithTheMechanismTheServerOffers) {
  struct Case {
    std::vector<std::string> offered;
    std::string used;
  } cases[] = {{{"SCRAM-SHA-1", "SCRAM-SHA-256"}, "SCRAM-SHA-256"}, {{"SCRAM-SHA-1"}, "SCRAM-SHA-1"}};
  for (const auto& c : cases) {
    ::fake::MongoServer server(kUser, kPassword);
    server.mechanisms = c.offered;
    Details d;
    d.MongoDBTargetDetails = regular(server);
    EXPECT_EQ(errorOf(validateTargetByType("mongodb", &d, false)), "") << c.used;
    EXPECT_EQ(server.logins, 1);
    auto starts = server.CommandsNamed("saslStart");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["mechanism"], c.used);
    EXPECT_EQ(starts[0]["$db"], "admin");
    ASSERT_EQ(server.CommandsNamed("ping").size(), 1u);
    EXPECT_TRUE(allClosed(server));
  }
}

TEST(MongoRegular, AWrongPasswordFailsWithTheServersAnswerAndNoSecret) {
  ::fake::MongoServer server(kUser, kPassword);
  Details d;
  d.MongoDBTargetDetails = regular(server, "not the password");
  const std::string err = errorOf(validateTargetByType("mongodb", &d, false));
  EXPECT_EQ(err,
            "failed to connect: auth error: unable to authenticate using mechanism \"SCRAM-SHA-256\": "
            "(AuthenticationFailed) Authentication failed.");
  EXPECT_EQ(server.failedLogins, 1);
  EXPECT_TRUE(server.CommandsNamed("ping").empty());
  EXPECT_TRUE(allClosed(server));
}

TEST(MongoRegular, TlsTrustsTheCaFileOfTheConnectionString) {
  namespace pt = pki_testing;
  pt::TestKey caKey = pt::NewEcKey(), serverKey = pt::NewEcKey(), otherKey = pt::NewEcKey();
  pt::TestCert ca = pt::MakeCert(caKey, {.commonName = "mongo test ca", .ca = true});
  pt::TestCert other = pt::MakeCert(otherKey, {.commonName = "other ca", .ca = true});
  pt::TestCert cert = pt::MakeCert(serverKey, {.commonName = "127.0.0.1", .serial = 2, .subjectAltName = "IP:127.0.0.1"},
                                   &caKey, &ca);
  ::fake::MongoServer server(kUser, kPassword, cert.x509.get(), serverKey.pkey.get());
  const std::string dir = ::testing::TempDir();
  const std::string good = dir + "/mongo-ca-good.pem", bad = dir + "/mongo-ca-other.pem";
  std::ofstream(good) << ca.Pem();
  std::ofstream(bad) << other.Pem();
  struct Case {
    std::string options, err;
  } cases[] = {
      {"tls=true&tlsCAFile=" + good, ""},
      {"tlsCAFile=" + good, ""},
      {"tls=true&tlsCAFile=" + bad, "failed to connect: tls: failed to verify certificate"},
  };
  for (const auto& c : cases) {
    auto d = regular(server);
    d.MongoDBURIOptions = c.options;
    const std::string err = errorOf(mongoDbValidate(&d));
    EXPECT_TRUE(err.starts_with(c.err)) << c.options << ": " << err;
    if (c.err.empty()) {
      EXPECT_EQ(err, "");
    }
  }
  EXPECT_EQ(server.logins, 2);
}

// SCRAM-SHA-256 hashes the SASLprep form of the password; the server holds
// keys made from that form.
TEST(MongoRegular, ScramSha256PreparesThePasswordWithSaslPrep) {
  struct Case {
    std::string given, mechanism, err;
  } cases[] = {
      {"I\u00ADX", "SCRAM-SHA-256", ""},  // soft hyphen dropped
      {"\u2168", "SCRAM-SHA-256", ""},     // roman numeral nine folded
      {"I\u00A0X", "SCRAM-SHA-256",
       "(AuthenticationFailed) Authentication failed."},  // a no-break space is a space: "I X"
      {"I\u0007X", "SCRAM-SHA-256",
       "the password cannot be prepared (SASLprep): it holds a prohibited character (a control, private-use or "
       "non-character code point)"},
      // SCRAM-SHA-1 hashes the password as given.
      {"I\u00ADX", "SCRAM-SHA-1", "(AuthenticationFailed) Authentication failed."},
  };
  for (const auto& c : cases) {
    ::fake::MongoServer server(kUser, "IX");
    server.mechanisms = {c.mechanism};
    Details d;
    d.MongoDBTargetDetails = regular(server, c.given);
    const std::string err = errorOf(validateTargetByType("mongodb", &d, false));
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << c.given;
      EXPECT_EQ(server.logins, 1) << c.given;
    } else {
      EXPECT_EQ(err, "failed to connect: auth error: unable to authenticate using mechanism \"" + c.mechanism +
                         "\": " + c.err)
          << c.given;
    }
  }
  // A refused password never reaches the server.
  ::fake::MongoServer server(kUser, "IX");
  Details d;
  d.MongoDBTargetDetails = regular(server, "\u0627\u0031");
  EXPECT_EQ(errorOf(validateTargetByType("mongodb", &d, false)),
            "failed to connect: auth error: unable to authenticate using mechanism \"SCRAM-SHA-256\": the password "
            "cannot be prepared (SASLprep): it mixes right-to-left and left-to-right text");
  EXPECT_TRUE(server.CommandsNamed("saslStart").empty());
}

TEST(MongoSrv, TheConnectionStringNamesOneHostAndTurnsTlsOn) {
  struct Case {
    std::string uri, srvHost;
    bool tls;
    std::string err;
  } cases[] = {
      {"mongodb+srv://u:p@Cluster0.Mongo.localhost/app", "cluster0.mongo.localhost", true, ""},
      {"mongodb+srv://cluster0.mongo.localhost/?tls=false", "cluster0.mongo.localhost", false, ""},
      {"mongodb+srv://cluster0.mongo.localhost/?ssl=false&authSource=x", "cluster0.mongo.localhost", false, ""},
      {"mongodb+srv://u:p@cluster0.mongo.localhost:27017/", "", false,
       "a mongodb+srv connection string names one host, without a port"},
      {"mongodb+srv://a.mongo.localhost,b.mongo.localhost/", "", false,
       "a mongodb+srv connection string names one host, without a port"},
      {"mongodb+srv://mongo.localhost/", "", false,
       "the host of a mongodb+srv connection string needs at least three labels (host.domain.tld): \"mongo.localhost\""},
      {"mongodb+srv://u:p@/", "", false, "the connection string names no host"},
  };
  for (const auto& c : cases) {
    auto cs = mongo::ParseURI(c.uri);
    if (!c.err.empty()) {
      ASSERT_FALSE(cs) << c.uri;
      EXPECT_EQ(cs.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(cs) << c.uri << ": " << cs.error().Message();
    EXPECT_EQ(cs->srvHost, c.srvHost);
    EXPECT_TRUE(cs->hosts.empty());
    EXPECT_EQ(cs->tls, c.tls) << c.uri;
  }
}

// The seed list comes from the records of a DNS server of the test's own;
// "*.localhost" names reach the loopback addresses.
class MongoSrvAgainstDns : public ::testing::Test {
 protected:
  void SetUp() override { dnsquery::SetNameServerPortForTesting(dns_.Port()); }
  void TearDown() override { dnsquery::SetNameServerPortForTesting(std::nullopt); }
  std::string check(const std::string& uri) {
    Details d;
    d.MongoDBTargetDetails.emplace();
    d.MongoDBTargetDetails->MongoDBServerURI = uri;
    return errorOf(validateTargetByType("mongodb", &d, false));
  }
  static constexpr const char* kService = "_mongodb._tcp.cluster0.mongo.localhost";
  ::fake::DnsServer dns_;
};

TEST_F(MongoSrvAgainstDns, TheSeedListComesFromTheSrvRecordsAndTheTxtRecordGivesTheAuthSource) {
  ::fake::MongoServer server("app", "pw");
  // Refuses connections: the next record is tried.
  local_server::ClosedPort gone;
  const auto closed = static_cast<uint16_t>(gone.Port());
  dns_.AddSRV(kService, 0, 0, closed, "node-a.mongo.localhost.");
  dns_.AddSRV(kService, 0, 0, static_cast<uint16_t>(std::stoi(server.Port())), "Node-B.Mongo.Localhost.");
  dns_.AddTXT("cluster0.mongo.localhost", {"authSource=admin&", "replicaSet=rs0"});
  const std::string user = "app", password = "pw";
  auto cs = mongo::ParseURI("mongodb+srv://" + user + ":" + password + "@cluster0.mongo.localhost/sales?tls=false");
  ASSERT_TRUE(cs) << cs.error().Message();
  ASSERT_TRUE(mongo::ResolveSeedList(*cs));
  EXPECT_EQ(cs->hosts, (std::vector<std::pair<std::string, std::string>>{
                           {"node-a.mongo.localhost", std::to_string(closed)},
                           {"node-b.mongo.localhost", server.Port()}}));
  EXPECT_EQ(cs->authSource, "admin");
  EXPECT_EQ(cs->database, "sales");

  EXPECT_EQ(check("mongodb+srv://" + user + ":" + password + "@cluster0.mongo.localhost/sales?tls=false"), "");
  EXPECT_EQ(server.logins, 1);
  auto starts = server.CommandsNamed("saslStart");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["$db"], "admin");
  // The string's own authSource wins over the record's.
  EXPECT_EQ(check("mongodb+srv://" + user + ":" + password + "@cluster0.mongo.localhost/?tls=false&authSource=other"),
            "");
  EXPECT_EQ(server.CommandsNamed("saslStart").back()["$db"], "other");
  // TLS is on unless the string turns it off: the plain server is not reached.
  const std::string err = check("mongodb+srv://" + user + ":" + password + "@cluster0.mongo.localhost/");
  EXPECT_TRUE(err.starts_with("failed to connect: tls: ")) << err;
  EXPECT_EQ(server.logins, 2);
  EXPECT_TRUE(allClosed(server));
}

TEST_F(MongoSrvAgainstDns, RecordsOutsideTheDomainOrMissingOrOverreachingAreRefused) {
  const std::string prefix = "failed to initialize DB connection: mongodb+srv: ";
  struct Case {
    std::string host, srvTarget, txt, err;
  } cases[] = {
      {"cluster0.mongo.localhost", "node.elsewhere.localhost", "",
       "the SRV record of _mongodb._tcp.cluster0.mongo.localhost names node.elsewhere.localhost:27017, which is not "
       "in the domain mongo.localhost"},
      {"cluster0.mongo.localhost", "evilmongo.localhost", "",
       "the SRV record of _mongodb._tcp.cluster0.mongo.localhost names evilmongo.localhost:27017, which is not in "
       "the domain mongo.localhost"},
      {"cluster0.mongo.localhost", "mongo.localhost", "",
       "the SRV record of _mongodb._tcp.cluster0.mongo.localhost names mongo.localhost:27017, which is not in the "
       "domain mongo.localhost"},
      {"cluster1.mongo.localhost", "", "", "no SRV record found for _mongodb._tcp.cluster1.mongo.localhost"},
      {"cluster0.mongo.localhost", "node.mongo.localhost", "tls=false&authSource=admin",
       "the TXT record of cluster0.mongo.localhost sets the option \"tls\"; only authSource and replicaSet may be "
       "set there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.srvTarget + " " + c.txt);
    ::fake::DnsServer dns;
    dnsquery::SetNameServerPortForTesting(dns.Port());
    if (!c.srvTarget.empty()) dns.AddSRV("_mongodb._tcp." + c.host, 0, 0, 27017, c.srvTarget);
    if (!c.txt.empty()) dns.AddTXT(c.host, {c.txt});
    EXPECT_EQ(check("mongodb+srv://u:p@" + c.host + "/"), prefix + c.err);
  }
  dnsquery::SetNameServerPortForTesting(dns_.Port());
  dns_.AddSRV(kService, 0, 0, 27017, "node.mongo.localhost");
  dns_.AddTXT("cluster0.mongo.localhost", {"authSource=admin"});
  dns_.AddTXT("cluster0.mongo.localhost", {"replicaSet=rs0"});
  EXPECT_EQ(check("mongodb+srv://u:p@cluster0.mongo.localhost/"),
            prefix + "cluster0.mongo.localhost has more than one TXT record");
  dns_.FailName("_mongodb._tcp.cluster2.mongo.localhost");
  EXPECT_EQ(check("mongodb+srv://u:p@cluster2.mongo.localhost/"),
            prefix + "lookup SRV _mongodb._tcp.cluster2.mongo.localhost: no answer from the name server (server "
                     "failure or time-out)");
}

class MongoQuery : public ::testing::Test {
 protected:
  MongoQuery() : server_(kUser, kPassword) {
    for (int i = 0; i < 5; ++i) {
      server_.collections["shop.items"].push_back(Doc{{"sku", "s" + std::to_string(i)}, {"kind", i % 2 == 0 ? "even" : "odd"}, {"n", i}});
    }
    server_.collections["shop.empty"] = {};
    server_.collections["audit.log"].push_back(Doc{{"at", 1}});
    server_.batchSize = 2;
  }
  Result<std::vector<MongoRow>> run(const std::string& payload, int maxRows = 10000, int64_t maxBytes = 10485760) {
    auto d = regular(server_);
    return MongoDBExecuteQuery(http_ex::CancelContext::Background().WithTimeout(Seconds(30)), &d, payload, maxRows,
                               maxBytes);
  }
  std::string errorOfRun(const std::string& payload, int maxRows = 10000, int64_t maxBytes = 10485760) {
    auto r = run(payload, maxRows, maxBytes);
    return r ? "" : r.error().Message();
  }
  ::fake::MongoServer server_;
};

TEST_F(MongoQuery, OperationsInAnyLetterCaseSelectTheirHandler) {
  struct Case {
    std::string payload, rows;
  } cases[] = {
      {R"({"operation":"FIND","database":"shop","collection":"items","filter":{"kind":"odd"}})",
       R"([{"kind":"odd","n":1,"sku":"s1"},{"kind":"odd","n":3,"sku":"s3"}])"},
      {R"({"operation":"CountDocuments","database":"shop","collection":"items","filter":{"kind":"even"}})",
       R"([{"count":3}])"},
      {R"({"operation":"countdocuments","database":"shop","collection":"empty"})", R"([{"count":0}])"},
      {R"({"operation":"Distinct","database":"shop","collection":"items","field":"kind"})",
       R"([{"value":"even"},{"value":"odd"}])"},
      {R"({"operation":"listCollections","database":"shop"})", R"([{"name":"empty"},{"name":"items"}])"},
      {R"({"operation":"listDatabases"})",
       R"([{"empty":false,"name":"audit","sizeOnDisk":8192},{"empty":false,"name":"shop","sizeOnDisk":8192}])"},
      {R"({"operation":"ping","database":"shop","command":{"ping":1}})", R"([{"ok":1.0}])"},
      {R"({"operation":"buildInfo","database":"shop","command":{"buildInfo":1}})",
       R"([{"command":"buildInfo","ok":1.0}])"},
  };
  for (const auto& c : cases) {
    auto rows = run(c.payload);
    ASSERT_TRUE(rows) << c.payload << ": " << rows.error().Message();
    EXPECT_EQ(nlohmann::json(*rows).dump(), c.rows) << c.payload;
  }
  EXPECT_EQ(server_.LiveCursors(), 0);
  EXPECT_TRUE(allClosed(server_));
}

TEST_F(MongoQuery, CommandsAndStagesKeepThePayloadsKeyOrderWithNumbersAsDoubles) {
  ASSERT_TRUE(run(R"({"operation":"runCommand","database":"shop","command":{"zeta":1,"alpha":{"y":2,"b":3}}})"));
  auto generic = server_.CommandsNamed("zeta");
  ASSERT_EQ(generic.size(), 1u);
  EXPECT_EQ(generic[0].dump(), R"({"zeta":1.0,"alpha":{"y":2.0,"b":3.0},"$db":"shop"})");

  ASSERT_TRUE(run(R"({"operation":"aggregate","database":"shop","collection":"items",)"
                  R"("pipeline":[{"$sort":{"z":1,"a":-1}},{"$limit":2}]})"));
  auto agg = server_.CommandsNamed("aggregate");
  ASSERT_EQ(agg.size(), 1u);
  EXPECT_EQ(agg[0]["pipeline"].dump(), R"([{"$sort":{"z":1.0,"a":-1.0}},{"$limit":2.0}])");
}

TEST_F(MongoQuery, PayloadErrorsNameTheMissingFieldAndWrapTheUserPayloadError) {
  struct Case {
    std::string payload, err;
  } cases[] = {
      {R"({"operation":"find","collection":"items"})", "invalid user payload: MongoDB query requires 'database' field"},
      {R"({"database":"shop"})", "invalid user payload: MongoDB query requires 'operation' field"},
      {R"({"operation":"find","database":"shop"})", "invalid user payload: MongoDB find requires 'collection' field"},
      {R"({"operation":"distinct","database":"shop","collection":"items"})",
       "invalid user payload: MongoDB distinct requires 'collection' and 'field' fields"},
      {R"({"operation":"aggregate","database":"shop","collection":"items","pipeline":{"$match":{}}})",
       "invalid user payload: invalid pipeline: invalid user payload: pipeline must be an array"},
      {R"({"operation":"aggregate","database":"shop","collection":"items","pipeline":[5]})",
       "invalid user payload: invalid pipeline: invalid user payload: invalid pipeline stage: failed to unmarshal JSON "
       "to bson: "},
      {R"({"operation":"buildInfo","database":"shop"})",
       "invalid user payload: generic MongoDB operation \"buildInfo\" requires a 'command' field"},
      {R"({"operation":"find","database":"shop","collection":"items","filter":[1]})",
       "invalid user payload: invalid filter: failed to unmarshal JSON to bson: "},
      {R"(not json)", "invalid user payload: failed to parse MongoDB query payload: "},
  };
  for (const auto& c : cases) {
    auto r = run(c.payload);
    ASSERT_FALSE(r) << c.payload;
    EXPECT_TRUE(r.error().Message().starts_with(c.err)) << r.error().Message();
    EXPECT_TRUE(r.error().Is(ErrInvalidUserPayload())) << c.payload;
  }
  auto failed = run(R"({"operation":"fail","database":"shop","command":{"fail":1}})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "MongoDB command failed: (CommandNotFound) no such command: 'fail'");
  EXPECT_FALSE(failed.error().Is(ErrInvalidUserPayload()));
  EXPECT_TRUE(allClosed(server_));
}

TEST_F(MongoQuery, RowAndByteMaximaFailTheWholeResult) {
  const std::string find = R"({"operation":"find","database":"shop","collection":"items"})";
  const std::string distinct = R"({"operation":"distinct","database":"shop","collection":"items","field":"sku"})";
  // The rows of the find are {"kind":"even","n":0,"sku":"s0"} (32 bytes),
  // then 31, 32, 31 and 32 bytes: 158 in all.
  struct Case {
    std::string payload;
    int maxRows;
    int64_t maxBytes;
    std::string err;
  } cases[] = {
      {find, 5, 10485760, ""},
      {find, 4, 10485760, "result set exceeded maximum of 4 rows"},
      {distinct, 5, 10485760, ""},
      {distinct, 4, 10485760, "result set exceeded maximum of 4 rows"},
      {find, 10, 158, ""},
      {find, 10, 157, "result set exceeded maximum size of 157 bytes"},
      {find, 10, 100, "result set exceeded maximum size of 100 bytes"},
      {R"({"operation":"listCollections","database":"shop"})", 1, 10485760, "result set exceeded maximum of 1 rows"},
      {R"({"operation":"ping","database":"shop","command":{"ping":1}})", 10, 10, ""},
      {R"({"operation":"ping","database":"shop","command":{"ping":1}})", 10, 9,
       "result set exceeded maximum size of 9 bytes"},
  };
  for (const auto& c : cases) {
    auto r = run(c.payload, c.maxRows, c.maxBytes);
    EXPECT_EQ(r ? "" : r.error().Message(), c.err) << c.payload << " " << c.maxRows << " " << c.maxBytes;
  }
  // A cursor left unread is killed, and every connection is closed.
  EXPECT_EQ(server_.LiveCursors(), 0);
  EXPECT_FALSE(server_.CommandsNamed("killCursors").empty());
  EXPECT_TRUE(allClosed(server_));
}

TEST_F(MongoQuery, HostileRepliesEndTheQueryWithAnError) {
  using ::fake::MongoServer;
  const auto le = [](std::initializer_list<uint32_t> words) {
    std::string b;
    for (uint32_t w : words) ::fake::bson::putLE(b, w, 4);
    return b;
  };
  const std::string header = le({0x7fffffff, 1, 0, MongoServer::kOpMsg});
  const std::string badBody = le({26, 1, 0, MongoServer::kOpMsg, 0}) + std::string("\x00\x05\x00\x00\x00\x07", 6);
  struct Case {
    std::string raw, err;
  } cases[] = {
      {"", "MongoDB find failed: connection closed or timed out"},
      {header, "MongoDB find failed: message of 2147483647 bytes is out of range"},
      {badBody, "MongoDB find failed: bson: document not terminated"},
      {MongoServer::Reply(Doc{{"cursor", {{"firstBatch", {5}}, {"id", 0}}}, {"ok", 1}}),
       "MongoDB cursor error: cursor returned a value that is not a document"},
      {MongoServer::Reply(Doc{{"ok", "yes"}, {"errmsg", 7}}), "MongoDB find failed: command failed"},
  };
  for (const auto& c : cases) {
    ::fake::MongoServer server(kUser, kPassword);
    server.rawFor = "find";
    server.rawReply = c.raw;
    auto d = regular(server);
    auto r = MongoDBExecuteQuery(http_ex::CancelContext::Background().WithTimeout(Seconds(3)), &d,
                                 R"({"operation":"find","database":"shop","collection":"items"})", 10, 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.err);
    EXPECT_TRUE(allClosed(server));
  }
}

TEST(MongoQueryTargets, AtlasOnlyTargetsCannotBeQueriedAndUnreachableOnesSaySo) {
  types::MongoDBTargetDetails atlas;
  atlas.MongoDBAtlas = true;
  atlas.MongoDBAtlasProjectID = "p";
  atlas.MongoDBAtlasAPIPublicKey = "k";
  atlas.MongoDBAtlasAPIPrivateKey = "secret";
  const auto ctx = http_ex::CancelContext::Background();
  auto r = MongoDBExecuteQuery(ctx, &atlas, R"({"operation":"listDatabases"})", 10, 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "invalid user payload: target query is not supported for Atlas-only MongoDB targets without a connection URI");
  EXPECT_TRUE(r.error().Is(ErrInvalidUserPayload()));
  EXPECT_EQ(MongoDBExecuteQuery(ctx, nullptr, "{}", 1, 1).error().Message(), "nil MongoDB target details");

  local_server::ClosedPort closed;
  types::MongoDBTargetDetails unreachable;
  unreachable.MongoDBServerURI = "mongodb://u:secret@127.0.0.1:" + std::to_string(closed.Port()) + "/admin";
  const std::string err = MongoDBExecuteQuery(ctx, &unreachable, "{}", 1, 1).error().Message();
  EXPECT_TRUE(err.starts_with("failed to connect to MongoDB: failed to connect: ")) << err;
  EXPECT_EQ(err.find("secret"), std::string::npos) << err;

  types::MongoDBTargetDetails bad;
  bad.MongoDBServerURI = "mongodb+srv://cluster.example/";
  EXPECT_EQ(MongoDBExecuteQuery(ctx, &bad, "{}", 1, 1).error().Message(),
            "failed to connect to MongoDB: failed to initialize DB connection: the host of a mongodb+srv connection "
            "string needs at least three labels (host.domain.tld): \"cluster.example\"");
}

}  // namespace
}  // namespace morvelin::targets
