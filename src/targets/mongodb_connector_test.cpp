#include "targets/mongodb_connector.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/scoped_env.h"
#include "core/testing/mount_namespace.h"
#include "core/testing/skip.h"
#include "fake/dns/dns_server.h"
#include "core/testing/local_server.h"
#include "core/testing/scratch_dir.h"
#include "fake/mongodb/mongodb_server.h"
#include "fake/mongodb_atlas_admin.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "targets/mongodb_session.h"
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

// A string the driver refuses fails before anything is dialled, naming the
// driver's reason and never the password.
TEST(MongoConnectionString, AStringTheDriverRefusesFailsTheInitialization) {
  const std::string cases[] = {
      "mongodb://u:secret-Rq6Wv2Nk8J@db.example:99999/",
      "mongodb://u:secret-Rq6Wv2Nk8J@/x",
      "postgres://h",
      "mongodb+srv://u:secret-Rq6Wv2Nk8J@cluster0.mongo.localhost:27017/",
      "mongodb+srv://u:secret-Rq6Wv2Nk8J@a.mongo.localhost,b.mongo.localhost/",
      "mongodb+srv://u:secret-Rq6Wv2Nk8J@mongo.localhost/",
  };
  for (const auto& uri : cases) {
    types::MongoDBTargetDetails d;
    d.MongoDBServerURI = uri;
    const std::string err = errorOf(mongoDbValidate(&d));
    EXPECT_TRUE(err.starts_with("failed to initialize DB connection: ")) << uri << ": " << err;
    EXPECT_GT(err.size(), std::string("failed to initialize DB connection: ").size()) << uri;
    EXPECT_EQ(err.find("secret-Rq6Wv2Nk8J"), std::string::npos) << err;
  }
}

// The driver is given only connections this process dials and can shut;
// a host that is a Unix socket is refused before anything connects to it.
TEST(MongoConnectionString, AUnixSocketHostIsRefusedWithoutAConnection) {
  const test_env::ScratchDir dir("mv-mongo-unix");
  const std::string path = dir.File("mongodb-27017.sock");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  std::string encoded;
  for (char c : path) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
  types::MongoDBTargetDetails d;
  d.MongoDBServerURI = "mongodb://u:secret-Rq6Wv2Nk8J@" + encoded + "/?serverSelectionTimeoutMS=2000";
  const std::string err = errorOf(mongoDbValidate(&d));
  pollfd waiting{.fd = listener, .events = POLLIN, .revents = 0};
  const int pending = ::poll(&waiting, 1, 0);
  ::close(listener);
  EXPECT_NE(err.find("unix domain sockets are not supported"), std::string::npos) << err;
  EXPECT_EQ(err.find("secret-Rq6Wv2Nk8J"), std::string::npos) << err;
  EXPECT_EQ(pending, 0) << "the socket was connected to";
}

// A target's string never makes this process log in as its host: a
// mechanism other than SCRAM (signing with the host's cloud keys, its
// Kerberos tickets, a certificate of its own) and an option naming a key
// file of the host are refused before anything is dialled, whatever the
// environment holds, in the string and in the options of a computed one.
TEST(MongoConnectionString, LoginsWithTheHostsIdentityAreRefusedBeforeAnyConnection) {
  ScopedEnv keyId("AWS_ACCESS_KEY_ID", "AKIAHOSTKEY"), secret("AWS_SECRET_ACCESS_KEY", "host-secret-key"),
      session("AWS_SESSION_TOKEN", "host-session-token"), region("AWS_REGION", "eu-west-1"),
      tickets("KRB5CCNAME", "FILE:/tmp/krb5cc_host");
  namespace pt = pki_testing;
  pt::TestKey key = pt::NewEcKey();
  pt::TestCert cert = pt::MakeCert(key, {.commonName = "gateway host"});
  const test_env::ScratchDir dir("mv-mongo-host");
  const std::string pem = dir.File("client.pem");
  std::ofstream(pem) << cert.Pem() << key.PrivatePem();
  const auto mechanism = [](const std::string& m) {
    return "authentication mechanism \"" + m + "\" is not supported";
  };
  const auto option = [](const std::string& o) {
    return "connection string option \"" + o + "\" is not supported";
  };
  // `login`: the user information of the string ("" none); each string is
  // one the driver takes, so that only the refusal keeps it from dialling.
  // A computed string always carries the target's user name and password.
  struct Case {
    std::string login, options, want;
    bool computed = true;
  } cases[] = {
      {"", "authMechanism=MONGODB-AWS", mechanism("MONGODB-AWS"), false},
      {"app:pw@", "authMechanism=MONGODB-AWS&authSource=$external", mechanism("MONGODB-AWS")},
      {"app@", "authMechanism=GSSAPI&authSource=$external&authMechanismProperties=SERVICE_NAME:mongodb",
       mechanism("GSSAPI")},
      {"", "authMechanism=MONGODB-X509&authSource=$external&tls=true&tlsCertificateKeyFile=" + pem,
       mechanism("MONGODB-X509"), false},
      {"app:pw@", "authMechanism=PLAIN&authSource=$external", mechanism("PLAIN")},
      {"app:pw@", "authMechanism=MONGODB-CR", mechanism("MONGODB-CR")},
      {"app:pw@", "authMechanism=MONGODB-OIDC", mechanism("MONGODB-OIDC")},
      {"app:pw@", "authMechanism=scram-sha-256", mechanism("scram-sha-256")},
      {"app:pw@", "tls=true&tlsCertificateKeyFile=" + pem, option("tlsCertificateKeyFile")},
      {"", "tls=true&tlsAllowInvalidCertificates=true&tlsCertificateKeyFile=" + pem,
       option("tlsCertificateKeyFile")},
      {"app:pw@", "ssl=true&sslClientCertificateKeyFile=" + pem, option("tlsCertificateKeyFile")},
      {"app:pw@", "tls=true&tlsCertificateKeyFilePassword=pass", option("tlsCertificateKeyFilePassword")},
  };
  for (const bool computed : {false, true}) {
    for (const auto& c : cases) {
      if (computed && !c.computed) continue;
      SCOPED_TRACE((computed ? "options: " : "string: ") + c.options);
      ::fake::MongoServer server("app", "pw");
      const std::string timeouts = "&serverSelectionTimeoutMS=2000&connectTimeoutMS=2000";
      types::MongoDBTargetDetails d;
      if (computed) {
        d.MongoDBUsername = "app";
        d.MongoDBPassword = "pw";
        d.MongoDBHostAndPort = server.HostPort();
        d.MongoDBURIOptions = c.options + timeouts;
      } else {
        d.MongoDBServerURI = "mongodb://" + c.login + server.HostPort() + "/?" + c.options + timeouts;
      }
      EXPECT_EQ(errorOf(mongoDbValidate(&d)), "failed to initialize DB connection: " + c.want);
      EXPECT_EQ(server.connections, 0);
    }
  }
}

// The CA file a string names is read once, before anything is dialled, and
// only when it is a regular file of at most 4 MiB that holds its bytes and
// a certificate, reached by its name: devices, FIFOs, folders, larger files,
// the files of /proc and /sys (which say size 0 and are made as they are
// read: /proc/kmsg would wait for the kernel's next message), files that
// hold no certificate, and any way to a file this process holds (a name
// under /proc, a link the kernel resolves by magic such as /dev/fd/N, even
// behind a link of the host) are refused, each with the same message, so
// that a string learns nothing of which paths exist on the gateway host or
// what they hold.
TEST(MongoConnectionString, TheCaFileIsARegularFileOfBoundedSizeThatHoldsACertificate) {
  // A folder of its own: the test also runs in a process of the look-up
  // tests, maybe at the same time.
  const test_env::ScratchDir scratch("mv-mongo-ca-files");
  const std::string& dir = scratch.path();
  const std::string large = dir + "/large.pem", missing = dir + "/missing.pem", fifo = dir + "/fifo.pem",
                    empty = dir + "/empty.pem", text = dir + "/text.pem", key = dir + "/key.pem",
                    broken = dir + "/broken.pem", toHeld = dir + "/held.pem", toRoot = dir + "/root.pem";
  const auto caKey = pki_testing::NewEcKey();
  const std::string caPem = pki_testing::MakeCert(caKey, {.commonName = "mongo test ca", .ca = true}).Pem();
  std::ofstream(large) << caPem << std::string((4 << 20) + 1 - caPem.size(), '\n');
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(empty) << "";
  std::ofstream(text) << "127.0.0.1 localhost\n";
  std::ofstream(key) << caKey.PrivatePem();
  std::ofstream(broken) << caPem.substr(0, caPem.size() / 2);
  // A certificate this process holds in memory, which no name of the host
  // leads to, and a good file of the host reached through this process's
  // own root.
  const int held = ::memfd_create("held", MFD_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::write(held, caPem.data(), caPem.size()), static_cast<ssize_t>(caPem.size()));
  const std::string fd = std::to_string(held);
  std::ofstream(dir + "/good.pem") << caPem;
  ASSERT_EQ(::symlink(("/proc/self/fd/" + fd).c_str(), toHeld.c_str()), 0);
  ASSERT_EQ(::symlink(("/proc/self/root" + dir + "/good.pem").c_str(), toRoot.c_str()), 0);
  const std::string paths[] = {missing, "/dev/zero", dir, fifo, large, "/proc/kmsg", "/proc/self/status",
                               "/sys/kernel/address_bits", empty, text, key, broken,
                               "/proc/self/fd/" + fd, "//proc/self/fd/" + fd, "/./proc/self/fd/" + fd,
                               "/../proc/self/fd/" + fd, "/proc/self/root" + dir + "/good.pem",
                               "/dev/fd/" + fd, toHeld, toRoot};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    ::fake::MongoServer server("app", "pw");
    types::MongoDBTargetDetails d;
    d.MongoDBServerURI =
        "mongodb://app:pw@" + server.HostPort() + "/?tls=true&connectTimeoutMS=2000&tlsCAFile=" + path;
    // Run aside, so that a check that waits on the file is told as such;
    // it is joined all the same (a check that never ends then ends the
    // run at its time-out).
    std::packaged_task<std::string()> check([&d] { return errorOf(mongoDbValidate(&d)); });
    auto err = check.get_future();
    std::thread aside(std::move(check));
    const bool inTime = err.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(inTime) << "the check waits on the file";
    aside.join();
    EXPECT_EQ(err.get(), "failed to initialize DB connection: the trusted certificates file cannot be read");
    EXPECT_EQ(server.connections, 0);
  }
  ::close(held);
}

// The logins a target may ask for by name are SCRAM's, as the server's
// users hold them.
TEST(MongoConnectionString, ScramMechanismsNamedInTheStringLogIn) {
  for (const std::string m : {"SCRAM-SHA-256", "SCRAM-SHA-1"}) {
    ::fake::MongoServer server("app", "pw");
    server.mechanisms = {"SCRAM-SHA-1", "SCRAM-SHA-256"};
    types::MongoDBTargetDetails d;
    d.MongoDBServerURI = "mongodb://app:pw@" + server.HostPort() + "/?authMechanism=" + m;
    EXPECT_EQ(errorOf(mongoDbValidate(&d)), "") << m;
    EXPECT_EQ(server.LoginMechanisms(), std::vector<std::string>{m});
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
  for (int i = 0; i < 2000 && server.open != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    EXPECT_EQ(server.LoginMechanisms(), std::vector<std::string>{c.used});
    ASSERT_EQ(server.CommandsNamed("ping").size(), 1u);
    EXPECT_TRUE(allClosed(server));
  }
}

TEST(MongoRegular, AWrongPasswordFailsWithTheServersAnswerAndNoSecret) {
  ::fake::MongoServer server(kUser, kPassword);
  Details d;
  d.MongoDBTargetDetails = regular(server, "not the password");
  const std::string err = errorOf(validateTargetByType("mongodb", &d, false));
  // The server's own answer, after the prefix of the connect step.
  EXPECT_EQ(err, "failed to connect: Authentication failed.");
  EXPECT_EQ(server.logins, 0);
  EXPECT_GE(server.failedLogins, 1);
  EXPECT_TRUE(server.CommandsNamed("ping").empty());
  EXPECT_TRUE(allClosed(server));
}

// A server over TLS whose certificate `ca` signed, and a CA `other` that
// signed nothing of it.
struct TlsServer {
  pki_testing::TestKey caKey = pki_testing::NewEcKey(), serverKey = pki_testing::NewEcKey(),
                       otherKey = pki_testing::NewEcKey();
  pki_testing::TestCert ca = pki_testing::MakeCert(caKey, {.commonName = "mongo test ca", .ca = true});
  pki_testing::TestCert other = pki_testing::MakeCert(otherKey, {.commonName = "other ca", .ca = true});
  pki_testing::TestCert cert = pki_testing::MakeCert(
      serverKey, {.commonName = "127.0.0.1", .serial = 2, .subjectAltName = "IP:127.0.0.1"}, &caKey, &ca);
  ::fake::MongoServer server{kUser, kPassword, cert.x509.get(), serverKey.pkey.get()};
};

TEST(MongoRegular, TlsTrustsTheCaFileOfTheConnectionString) {
  TlsServer tls;
  const auto &ca = tls.ca, &other = tls.other;
  auto& server = tls.server;
  const test_env::ScratchDir dir("mv-mongo-ca");
  const std::string good = dir.File("good.pem"), bad = dir.File("other.pem"), full = dir.File("4mib.pem");
  std::ofstream(good) << ca.Pem();
  std::ofstream(bad) << other.Pem();
  // The largest file taken: the certificate and blank lines, 4 MiB in all.
  std::ofstream(full) << ca.Pem() << std::string((4 << 20) - ca.Pem().size(), '\n');
  // A link of the host to the file is followed.
  const std::string linked = dir.File("linked.pem");
  std::filesystem::create_symlink(good, linked);
  struct Case {
    std::string options, err;
  } cases[] = {
      {"tls=true&tlsCAFile=" + good, ""},
      {"tlsCAFile=" + good, ""},
      {"tls=true&tlsCAFile=" + full, ""},
      {"tls=true&tlsCAFile=" + linked, ""},
      {"tls=true&tlsCAFile=" + bad, "failed to connect: "},
  };
  for (const auto& c : cases) {
    auto d = regular(server);
    d.MongoDBURIOptions = c.options;
    const std::string err = errorOf(mongoDbValidate(&d));
    EXPECT_TRUE(err.starts_with(c.err)) << c.options << ": " << err;
    if (c.err.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find("certificate verify failed"), std::string::npos) << err;
    }
  }
  EXPECT_EQ(server.logins, 4);
}

// The certificates trusted are those the file held when the client was
// made: the file rewritten afterwards (by whoever can write it on the
// gateway host) changes nothing for the client's connections.
TEST(MongoRegular, TheCaFileIsReadOnceWhenTheClientIsMade) {
  TlsServer tls;
  const auto &ca = tls.ca, &other = tls.other;
  auto& server = tls.server;
  const test_env::ScratchDir dir("mv-mongo-ca-rewritten");
  const std::string file = dir.File("ca.pem");
  struct Case {
    std::string before, after;
    bool trusted;
  } cases[] = {{ca.Pem(), other.Pem(), true}, {other.Pem(), ca.Pem(), false}};
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::trunc) << c.before;
    auto d = regular(server);
    d.MongoDBURIOptions = "tls=true&serverSelectionTimeoutMS=2000&tlsCAFile=" + file;
    auto client = mongo::Client::New(MongoComputeSessionURI(d, ""));
    ASSERT_TRUE(client) << client.error().Message();
    std::ofstream(file, std::ios::trunc) << c.after << std::string(1 << 20, '\n');
    auto reply = (*client)->Command(http_ex::CancelContext::Background(), "admin", mongo::Doc{{"ping", 1}});
    EXPECT_EQ(static_cast<bool>(reply), c.trusted) << (reply ? reply->dump() : reply.error().Message());
    if (!reply) {
      EXPECT_NE(reply.error().Message().find("certificate verify failed"), std::string::npos);
    }
    (*client)->Close();
  }
}

// Every reply is checked before the driver reads it, which a compressed one
// could not be: a connection string's compressors are not offered.
TEST(MongoRegular, CompressorsOfTheConnectionStringAreNotOffered) {
  ::fake::MongoServer server(kUser, kPassword);
  auto d = regular(server);
  d.MongoDBURIOptions = "compressors=zlib,zstd,snappy";
  EXPECT_EQ(errorOf(mongoDbValidate(&d)), "");
  const auto hellos = server.CommandsNamed("isMaster");
  ASSERT_FALSE(hellos.empty());
  for (const auto& h : hellos) EXPECT_EQ(h.value("compression", Doc::array()), Doc::array()) << h.dump();
}

// SCRAM-SHA-256 hashes the SASLprep form of the password; the server holds
// keys made from that form.
TEST(MongoRegular, ScramSha256PreparesThePasswordWithSaslPrep) {
  struct Case {
    std::string given, mechanism, err;
  } cases[] = {
      {"I\u00ADX", "SCRAM-SHA-256", ""},  // soft hyphen dropped
      {"\u2168", "SCRAM-SHA-256", ""},     // roman numeral nine folded
      {"I\u00A0X", "SCRAM-SHA-256", "Authentication failed."},  // a no-break space is a space: "I X"
      // A prohibited character: the password cannot be prepared.
      {"I\u0007X", "SCRAM-SHA-256", "SASLPrep"},
      // SCRAM-SHA-1 hashes the password as given.
      {"I\u00ADX", "SCRAM-SHA-1", "Authentication failed."},
      // Right-to-left mixed with left-to-right text cannot be prepared.
      {"\u0627\u0031", "SCRAM-SHA-256", "SASLPrep"},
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
      EXPECT_TRUE(err.starts_with("failed to connect: ")) << err;
      EXPECT_NE(err.find(c.err), std::string::npos) << c.given << ": " << err;
      EXPECT_EQ(server.logins, 0) << c.given;
    }
  }
}

// A mongodb+srv address through the driver, in a child whose resolver asks a
// DNS server of the test's own ("*.localhost" names reach the loopback
// addresses); each line tells what a caller saw. The child is a process of
// its own: a fork of one whose earlier tests started the look-ups' pool
// would find the pool without its workers.
std::string srvReport() {
  std::optional<::fake::DnsServer> dns;
  try {
    dns.emplace(53);
  } catch (const std::exception& e) {
    return e.what();
  }
  if (std::string err = test_env::ResolverAtLoopback("files myhostname dns"); !err.empty()) return err;
  std::string out;
  const auto check = [](const std::string& uri) {
    Details d;
    d.MongoDBTargetDetails.emplace();
    d.MongoDBTargetDetails->MongoDBServerURI = uri;
    return errorOf(validateTargetByType("mongodb", &d, false));
  };
  {
    ::fake::MongoServer server("app", "pw");
    dns->AddSRV("_mongodb._tcp.cluster0.mongo.localhost", 0, 0, static_cast<uint16_t>(std::stoi(server.Port())),
                "node.mongo.localhost.");
    dns->AddTXT("cluster0.mongo.localhost", {"authSource=admin"});
    const std::string err = check("mongodb+srv://app:pw@cluster0.mongo.localhost/sales?tls=false");
    out += "seed list from the records: " + (err.empty() ? "connected" : err) + "\n";
    const auto hellos = server.CommandsNamed("isMaster");
    out += "logged in: " + std::to_string(server.logins.load()) + ", on " +
           (hellos.empty() ? "-" : hellos[0]["speculativeAuthenticate"].value("db", "-")) + "\n";
    // TLS unless the string turns it off: the plain server is not reached.
    const std::string tls = check("mongodb+srv://app:pw@cluster0.mongo.localhost/sales?connectTimeoutMS=2000");
    out += "tls by default: " + std::string(tls.starts_with("failed to connect: ") ? "refused" : tls) +
           ", logins still " + std::to_string(server.logins.load()) + "\n";
  }
  {
    ::fake::MongoServer server("app", "pw");
    dns->AddSRV("_mongodb._tcp.cluster1.mongo.localhost", 0, 0, static_cast<uint16_t>(std::stoi(server.Port())),
                "node.elsewhere.localhost.");
    const std::string err = check("mongodb+srv://app:pw@cluster1.mongo.localhost/?tls=false");
    out += "a record outside the domain: " + std::string(err.empty() ? "connected" : "refused") + ", connections " +
           std::to_string(server.connections.load()) + "\n";
  }
  return out;
}

TEST(MongoSrv, TheSeedListComesFromTheRecordsOfTheHostsDomain) {
  const std::string got = test_env::InFreshChildNamespaces(srvReport, {.network = true});
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  EXPECT_EQ(got,
            "seed list from the records: connected\n"
            "logged in: 1, on admin\n"
            "tls by default: refused, logins still 1\n"
            "a record outside the domain: refused, connections 0\n");
}

// mongodb+srv queries against a DNS server that never answers, in a child
// whose resolver waits 30 s for it: each line tells what a caller saw.
std::string silentSrvReport() {
  using Clock = std::chrono::steady_clock;
  std::optional<::fake::DnsServer> dns;
  try {
    dns.emplace(53);
  } catch (const std::exception& e) {
    return e.what();
  }
  dns->Silence();
  if (std::string err = test_env::ResolverAtLoopback(); !err.empty()) return err;
  types::MongoDBTargetDetails d;
  d.MongoDBServerURI = "mongodb+srv://app:pw@cluster2.mongo.test/?tls=false";
  const std::string payload = R"({"operation":"listDatabases"})";
  // `word` when a wait of `took` ended within 3 s of `from`, else how long it was.
  const auto when = [](Clock::duration took, Clock::duration from, const char* word) {
    if (took >= from && took < from + std::chrono::seconds(3)) return std::string(", ") + word;
    return ", after " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms";
  };
  std::string out;
  auto start = Clock::now();
  auto timed = MongoDBExecuteQuery(http_ex::CancelContext::Background().WithTimeout(Milliseconds(300)), &d,
                                   payload, 10000, 10485760);
  out += "deadline: " + (timed ? std::string("answered") : timed.error().Message()) +
         when(Clock::now() - start, std::chrono::milliseconds(300), "at the deadline") + "\n";
  std::stop_source stop;
  std::jthread canceller([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  start = Clock::now();
  auto cancelled = MongoDBExecuteQuery(http_ex::CancelContext::Background().WithStop(stop.get_token()), &d, payload,
                                       10000, 10485760);
  out += "cancel: " + (cancelled ? std::string("answered") : cancelled.error().Message()) +
         when(Clock::now() - start, std::chrono::milliseconds(100), "at once") + "\n";
  bool asked = false;
  for (const auto& q : dns->Questions()) asked = asked || q.name == "_mongodb._tcp.cluster2.mongo.test";
  out += asked ? "the server was asked for the SRV records\n" : "the server was never asked\n";
  return out;
}

TEST(MongoSrv, ALookUpTheServerNeverAnswersEndsWithTheCallersContext) {
  const std::string got = test_env::InFreshChildNamespaces(silentSrvReport, {.network = true});
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  EXPECT_EQ(got,
            "deadline: failed to connect to MongoDB: failed to initialize DB connection: context deadline exceeded, "
            "at the deadline\n"
            "cancel: failed to connect to MongoDB: failed to initialize DB connection: context canceled, at once\n"
            "the server was asked for the SRV records\n");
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
  // The driver adds the session it runs the command in.
  generic[0].erase("lsid");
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
  // An OP_MSG reply of one body section holding `doc` as it is.
  const auto msg = [&](const std::string& doc, uint32_t opcode = MongoServer::kOpMsg) {
    return le({static_cast<uint32_t>(21 + doc.size()), 1, 0, opcode, 0}) + std::string(1, '\0') + doc;
  };
  // `levels` documents, each the only element of the one around it.
  const auto nestedDoc = [&](size_t levels) {
    std::string b;
    for (size_t i = 0; i < levels; ++i) b += le({static_cast<uint32_t>(5 + 8 * (levels - i))}) + std::string("\x03" "a\0", 3);
    return b + le({5}) + std::string(levels + 1, '\0');
  };
  const Doc ok = Doc{{"ok", 1}};
  const std::string body = ::fake::bson::Encode(ok);
  // A document whose element claims more bytes than the document has.
  std::string overrun = ::fake::bson::Encode(Doc{{"cursor", Doc{{"id", 0}}}, {"ok", 1}});
  overrun[4 + 1 + 7] = 0x7f;  // the length of "cursor"'s document
  struct Case {
    std::string raw;
    // The whole message, or (with a reason) its start.
    std::string err, reason;
  } cases[] = {
      // No answer: the caller's deadline ends the wait.
      {"", "MongoDB find failed: ", "context deadline exceeded"},
      {le({0x7fffffff, 1, 0, MongoServer::kOpMsg}), "MongoDB find failed: message of 2147483647 bytes is out of range"},
      {le({12, 1, 0}), "MongoDB find failed: message of 12 bytes is out of range"},
      {le({26, 1, 0, MongoServer::kOpMsg, 0}) + std::string("\x00\x05\x00\x00\x00\x07", 6),
       "MongoDB find failed: bson: document not terminated"},
      {msg(le({200}) + body.substr(4)), "MongoDB find failed: bson: document length out of range"},
      // 21 bytes before the document (header, flags, section kind), then
      // its length, the element's type and name: its value at byte 33.
      {msg(overrun), "MongoDB find failed: bson: document corrupt at byte 33"},
      {msg(nestedDoc(1000000)), "MongoDB find failed: bson: document nested too deeply"},
      {msg(body, 2012), "MongoDB find failed: unexpected operation code 2012"},
      {msg(body, 2004), "MongoDB find failed: unexpected operation code 2004"},
      {le({static_cast<uint32_t>(21 + body.size()), 1, 0, MongoServer::kOpMsg, 0}) + "\x07" + body,
       "MongoDB find failed: malformed message"},
      {MongoServer::Reply(Doc{{"cursor", {{"firstBatch", {5}}, {"id", 0}}}, {"ok", 1}}),
       "MongoDB find failed: cursor returned a value that is not a document"},
      {MongoServer::Reply(Doc{{"cursor", {{"firstBatch", {Doc{{"a", 1}}, "x"}}, {"id", 0}}}, {"ok", 1}}),
       "MongoDB find failed: cursor returned a value that is not a document"},
      {MongoServer::Reply(Doc{{"ok", "yes"}, {"errmsg", 7}}), "MongoDB find failed: ", ""},
  };
  for (const auto& c : cases) {
    ::fake::MongoServer server(kUser, kPassword);
    server.rawFor = "find";
    server.rawReply = c.raw;
    auto d = regular(server);
    auto r = MongoDBExecuteQuery(http_ex::CancelContext::Background().WithTimeout(Seconds(3)), &d,
                                 R"({"operation":"find","database":"shop","collection":"items"})", 10, 1000);
    ASSERT_FALSE(r) << nlohmann::json(*r).dump();
    const std::string err = r.error().Message();
    if (c.err.ends_with(": ")) {
      EXPECT_TRUE(err.starts_with(c.err)) << err;
      EXPECT_GT(err.size(), c.err.size()) << err;
      EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, c.err);
    }
    EXPECT_TRUE(allClosed(server));
  }
}

// A later batch is checked as the first is: a value that is not a document
// ends the read, rather than being passed over.
TEST_F(MongoQuery, ALaterBatchHoldingANonDocumentEndsTheCursorWithAnError) {
  server_.rawFor = "getMore";
  server_.rawReply =
      ::fake::MongoServer::Reply(Doc{{"cursor", {{"nextBatch", {Doc{{"a", 1}}, 5}}, {"id", 0}, {"ns", "shop.items"}}},
                                     {"ok", 1}});
  EXPECT_EQ(errorOfRun(R"({"operation":"find","database":"shop","collection":"items"})"),
            "MongoDB cursor error: cursor returned a value that is not a document");
  EXPECT_TRUE(allClosed(server_));
}

// The driver opens with the legacy hello (OP_QUERY) carrying its metadata
// and the first login step, learns the wire versions and sessions from the
// answer, and ends its sessions when the client is closed.
TEST(MongoRegular, TheDriverOpensWithItsHandshakeAndEndsItsSessions) {
  ::fake::MongoServer server(kUser, kPassword);
  server.collections["shop.items"] = {Doc{{"n", 1}}};
  auto d = regular(server);
  auto rows = MongoDBExecuteQuery(http_ex::CancelContext::Background().WithTimeout(Seconds(30)), &d,
                                  R"({"operation":"find","database":"shop","collection":"items"})", 10, 1000);
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_EQ(nlohmann::json(*rows).dump(), R"([{"n":1}])");
  ASSERT_FALSE(server.Opcodes().empty());
  EXPECT_EQ(server.Opcodes()[0], ::fake::MongoServer::kOpQuery);
  const auto first = server.Commands()[0];
  EXPECT_EQ(first.begin().key(), "isMaster");
  EXPECT_EQ(first["helloOk"], true);
  EXPECT_EQ(first["client"]["driver"]["name"], "mongoc");
  EXPECT_EQ(first["saslSupportedMechs"], std::string("admin.") + kUser);
  EXPECT_EQ(first["speculativeAuthenticate"]["mechanism"], "SCRAM-SHA-256");
  EXPECT_EQ(server.LoginMechanisms(), std::vector<std::string>{"SCRAM-SHA-256"});
  // Later commands go as OP_MSG, in a session of the driver's.
  auto finds = server.CommandsNamed("find");
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_TRUE(finds[0].contains("lsid"));
  EXPECT_EQ(server.CommandsNamed("endSessions").size(), 1u);
  EXPECT_TRUE(allClosed(server));
}

// The driver's library would keep its counters in /dev/shm/mongoc-<pid>,
// which a process that ends without its library's clean-up (a signal, a
// quick exit) leaves there for good: they stay in the process's memory.
TEST(MongoRegular, TheDriverLeavesNoFileInSharedMemory) {
  ::fake::MongoServer server(kUser, kPassword);
  Details d;
  d.MongoDBTargetDetails = regular(server);
  ASSERT_EQ(errorOf(validateTargetByType("mongodb", &d, false)), "");
  const std::string counters = "/dev/shm/mongoc-" + std::to_string(::getpid());
  EXPECT_FALSE(std::filesystem::exists(counters)) << counters;
}

// That setting is in the environment from the process's start, before any
// client (and any thread that could read the environment while it
// changes), not made when the first client loads the driver.
TEST(MongoRegular, TheCountersSettingIsMadeBeforeAnyClient) {
  EXPECT_STREQ(std::getenv("MONGOC_DISABLE_SHM"), "1");
}

// A caller that gives up ends the operation under way: its context shuts
// the driver's connection, and the query fails with the context's error.
TEST(MongoQueryCancel, AContextEndingEndsTheOperationUnderWay) {
  for (const bool deadline : {false, true}) {
    SCOPED_TRACE(deadline ? "deadline" : "cancelled");
    ::fake::MongoServer server(kUser, kPassword);
    server.rawFor = "find";  // never answered
    auto d = regular(server);
    std::stop_source stop;
    // The cancel comes once the server holds the find. The deadline ends
    // the find, or the login where the machine takes longer than it over
    // SCRAM (a sanitizer's build): either way with the context's error.
    auto ctx = deadline ? http_ex::CancelContext::Background().WithTimeout(Seconds(3))
                        : http_ex::CancelContext::Background().WithStop(stop.get_token());
    std::thread canceller([&] {
      if (deadline) return;
      for (int i = 0; i < 3000 && server.CommandsNamed("find").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      stop.request_stop();
    });
    auto r = MongoDBExecuteQuery(ctx, &d, R"({"operation":"find","database":"shop","collection":"items"})", 10, 1000);
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(allClosed(server));
    const bool found = !server.CommandsNamed("find").empty();
    EXPECT_EQ(r.error().Message(), !deadline ? "MongoDB find failed: context canceled"
                                   : found   ? "MongoDB find failed: context deadline exceeded"
                                             : "failed to connect to MongoDB: failed to connect: context deadline exceeded");
    EXPECT_TRUE(r.error().Is(deadline ? http_ex::ErrDeadlineExceeded() : http_ex::ErrCanceled()));
    EXPECT_LE(server.CommandsNamed("find").size(), 1u);
    if (!deadline) {
      EXPECT_TRUE(found);
    }
  }
}

// A context that ends while the server holds the login's answer ends the
// query there, with the context's error; nothing is asked of the database.
TEST(MongoQueryCancel, AContextEndingDuringTheLoginEndsItWithTheContextsError) {
  for (const bool deadline : {false, true}) {
    SCOPED_TRACE(deadline ? "deadline" : "cancelled");
    ::fake::MongoServer server(kUser, kPassword);
    // The driver opens the login in its hello; the step that follows is
    // never answered.
    server.rawFor = "saslContinue";
    auto d = regular(server);
    std::stop_source stop;
    auto ctx = deadline ? http_ex::CancelContext::Background().WithTimeout(Milliseconds(500))
                        : http_ex::CancelContext::Background().WithStop(stop.get_token());
    std::thread canceller([&] {
      if (deadline) return;
      for (int i = 0; i < 3000 && server.CommandsNamed("saslContinue").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      stop.request_stop();
    });
    auto r = MongoDBExecuteQuery(ctx, &d, R"({"operation":"find","database":"shop","collection":"items"})", 10, 1000);
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), deadline ? "failed to connect to MongoDB: failed to connect: context deadline exceeded"
                                            : "failed to connect to MongoDB: failed to connect: context canceled");
    EXPECT_TRUE(r.error().Is(deadline ? http_ex::ErrDeadlineExceeded() : http_ex::ErrCanceled()));
    EXPECT_TRUE(allClosed(server));
    EXPECT_TRUE(server.CommandsNamed("ping").empty());
    EXPECT_TRUE(server.CommandsNamed("find").empty());
    EXPECT_EQ(server.logins, 0);
  }
}

// The caller's deadline goes to the server as the operation's time limit.
TEST(MongoQueryCancel, TheDeadlineIsSentAsMaxTimeMS) {
  ::fake::MongoServer server(kUser, kPassword);
  auto d = regular(server);
  ASSERT_TRUE(MongoDBExecuteQuery(http_ex::CancelContext::Background().WithTimeout(Seconds(20)), &d,
                                  R"({"operation":"find","database":"shop","collection":"items"})", 10, 1000));
  auto finds = server.CommandsNamed("find");
  ASSERT_EQ(finds.size(), 1u);
  ASSERT_TRUE(finds[0].contains("maxTimeMS"));
  const int64_t ms = ::fake::bson::Integer(finds[0]["maxTimeMS"]);
  EXPECT_GT(ms, 15000);
  EXPECT_LE(ms, 20000);
  ASSERT_TRUE(MongoDBExecuteQuery(http_ex::CancelContext::Background(), &d,
                                  R"({"operation":"find","database":"shop","collection":"items"})", 10, 1000));
  EXPECT_FALSE(server.CommandsNamed("find").back().contains("maxTimeMS"));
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
  unreachable.MongoDBServerURI = "mongodb://u:secret-Rq6Wv2Nk8J@127.0.0.1:" + std::to_string(closed.Port()) + "/admin";
  const std::string err = MongoDBExecuteQuery(ctx, &unreachable, "{}", 1, 1).error().Message();
  EXPECT_TRUE(err.starts_with("failed to connect to MongoDB: failed to connect: ")) << err;
  EXPECT_EQ(err.find("secret-Rq6Wv2Nk8J"), std::string::npos) << err;

  types::MongoDBTargetDetails bad;
  bad.MongoDBServerURI = "mongodb+srv://cluster.example/";
  // The driver refuses a mongodb+srv host of fewer than three labels.
  const std::string refused = MongoDBExecuteQuery(ctx, &bad, "{}", 1, 1).error().Message();
  EXPECT_TRUE(refused.starts_with("failed to connect to MongoDB: failed to initialize DB connection: ")) << refused;
  EXPECT_GT(refused.size(), std::string("failed to connect to MongoDB: failed to initialize DB connection: ").size());
}

}  // namespace
}  // namespace morvelin::targets
