/*
 * Tests the directory client and its engine at three levels. The URL cases replace the
 * process-wide dials with recording ones and need no server. The SlapdTest cases run against live
 * slapd servers, one of them through a relay that rewrites page cookies on their way. The last
 * case uses a listener that accepts requests and stays silent, to check the time-outs.
 */
#include "remote/ldap/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/scoped_env.h"
#include "core/testing/mount_namespace.h"
#include "core/testing/loopback_listener.h"
#include "remote/ldap/engine.h"
#include "infra/log/testing.h"
#include "remote/ldap/errors.h"
#include "remote/ldap/slapd_testing.h"
#include "core/testing/skip.h"

namespace morvelin::remote::ldap {
namespace {

using testing::AdminConfig;
using testing::Slapd;

// Lets DNs be compared without regard to letter case, since attribute types in a DN are
// case-insensitive. The cast keeps negative char values away from std::tolower.
std::string Lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}


// Tests share the server behind Slapd::Get() but get a new recording logger each, so the checks on
// log lines see the output of one test alone.
class SlapdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Slapd::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(Slapd::Get().error);
    logger = std::make_shared<log::testing::RecordingLogger>();
  }
  // The expectation is not fatal, so a failed dial returns null and callers must assert the
  // pointer before using it. The Client is a temporary; the Conn is owned separately and outlives
  // it.
  std::unique_ptr<Conn> Dial(const Config& c) {
    auto conn = Client(logger).DialURL(c);
    // The streamed text is evaluated only when the expectation fails, so error() is not called on
    // a successful result.
    EXPECT_TRUE(conn.has_value()) << conn.error().Message();
    return conn ? std::move(*conn) : nullptr;
  }
  std::shared_ptr<log::testing::RecordingLogger> logger;
};

// Replaces both dials for one test, recording the addresses dialled.
class RecordingDials {
 public:
  // The current dials are saved before they are replaced. The lambdas capture this, so the
  // recorder must stay in place and alive for as long as its dials are installed.
  RecordingDials() : plain_(ldapDial()), tls_(ldapDialTLS()) {
    ldapDial() = [this](const std::string& address) -> Result<std::unique_ptr<Conn>> {
      dialled.push_back("ldap " + address);
      // Refusing makes DialURL go on to its second TLS attempt, which is why an ldaps URL records
      // two lines.
      return Fail("refused");
    };
    ldapDialTLS() = [this](const std::string& address, const engine::TlsSettings& tls) -> Result<std::unique_ptr<Conn>> {
      // An empty cipher list identifies the fallback attempt. A line reads "ldaps dc.corp.com:636
      // dc.corp.com strict": address, server name, profile.
      dialled.push_back("ldaps " + address + " " + tls.serverName + (tls.ciphers.empty() ? " default" : " strict"));
      return Fail("refused");
    };
  }
  // Puts the saved dials back; otherwise later tests in the process would call lambdas of a
  // destroyed object.
  ~RecordingDials() {
    ldapDial() = plain_;
    ldapDialTLS() = tls_;
  }
  std::vector<std::string> dialled;

 private:
  DialFunc plain_;
  DialTLSFunc tls_;
};

TEST(DialURL, AddressesAndSchemes) {
  // Between them the cases cover default ports, a scheme in capitals, a trailing slash and IPv6
  // hosts, whose brackets must reappear in the dialled address.
  struct Case {
    std::string url;
    std::vector<std::string> dialled;
  } cases[] = {
      {"ldap://dc.corp.com", {"ldap dc.corp.com:389"}},
      {"ldaps://dc.corp.com", {"ldaps dc.corp.com:636 dc.corp.com strict", "ldaps dc.corp.com:636 dc.corp.com default"}},
      {"LDAPS://dc.corp.com:1636/", {"ldaps dc.corp.com:1636 dc.corp.com strict", "ldaps dc.corp.com:1636 dc.corp.com default"}},
      {"ldap://[::1]:3389", {"ldap [::1]:3389"}},
      {"ldap://[::1]", {"ldap [::1]:389"}},
  };
  for (const auto& c : cases) {
    // Created anew for each case so that the recorded list starts empty.
    RecordingDials dials;
    Config config;
    config.Url = c.url;
    auto r = Client(std::make_shared<log::testing::RecordingLogger>()).DialURL(config);
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(dials.dialled, c.dialled) << c.url;
  }
  // The unknown scheme and the unclosed bracket must both fail before any dial, so this recorder
  // has to be empty at the end.
  RecordingDials dials;
  Config config;
  config.Url = "http://dc.corp.com";
  auto r = Client(std::make_shared<log::testing::RecordingLogger>()).DialURL(config);
  ASSERT_FALSE(r.has_value());
  // The network error appears in its rewritten form here, "(ErrorNetwork)" in place of the quoted
  // name.
  EXPECT_EQ(r.error().Message(), "LDAP Result Code 200 (ErrorNetwork): Unknown scheme 'http'");
  config.Url = "ldap://[::1";
  r = Client(std::make_shared<log::testing::RecordingLogger>()).DialURL(config);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "LDAP Result Code 200 (ErrorNetwork): parse \"ldap://[::1\": missing ']' in host");
  EXPECT_TRUE(dials.dialled.empty());
}

TEST_F(SlapdTest, ConnectsOverLdapAndLdaps) {
  Config c = AdminConfig();
  auto conn = Dial(c);
  ASSERT_TRUE(conn);
  EXPECT_TRUE(Client(logger).bindDN(*conn, c).has_value());

  c.Url = Slapd::Get().ldapsUrl();
  c.Certificate = Slapd::Get().caPem;
  auto tls = Dial(c);
  ASSERT_TRUE(tls);
  EXPECT_TRUE(Client(logger).bindDN(*tls, c).has_value());
  // A missing warning shows that the strict profile succeeded at the first attempt; a successful
  // dial alone would not, since the fallback could have made it.
  for (const auto& line : logger->Lines()) EXPECT_EQ(line.find("strict TLS profile failed"), std::string::npos) << line;
  // The bind password must not appear in any log line.
  for (const auto& line : logger->Lines()) EXPECT_EQ(line.find("adminpw-Lv8Kq2Dy6J"), std::string::npos) << line;
}

// Without a certificate of its own, ldaps trusts the system's roots: the
// file SSL_CERT_FILE names (here the test CA's), as the program's other TLS
// clients do.
TEST_F(SlapdTest, LdapsWithoutACertificateTrustsTheSystemRoots) {
  // With no certificate in the Config getTlsConfig hands the engine an empty CA, so trust in the
  // test server has to come from this variable.
  morvelin::testing::ScopedEnv roots("SSL_CERT_FILE", (Slapd::Get().dir() + "/ca.pem").c_str());
  Config c = AdminConfig();
  c.Url = Slapd::Get().ldapsUrl();
  auto tls = Dial(c);
  ASSERT_TRUE(tls);
  EXPECT_TRUE(Client(logger).bindDN(*tls, c).has_value());
}

// libldap's first call in a process would read an ldaprc in the working
// folder and the home (and .ldaprc there), setting every handle's defaults:
// here one that has aliases dereferenced. The first call is made in a
// fresh run of this test alone, in a folder holding them: the alias is
// still read as itself.
TEST_F(SlapdTest, TheRcFilesOfTheHomeAndTheWorkingFolderAreNotRead) {
  // Failures come back as text in place of the DN list, so the comparison at the end shows which
  // step went wrong.
  const std::string got = test_env::detail::inFreshRun([]() -> std::string {
    // The alias class by itself does not permit cn, so extensibleObject is added to allow the
    // naming attribute.
    auto [out, rc] = Slapd::Get().Modify(
        "dn: cn=to-alice,dc=corp,dc=com\nchangetype: add\nobjectClass: alias\nobjectClass: extensibleObject\n"
        "cn: to-alice\naliasedObjectName: uid=alice,ou=people,dc=corp,dc=com\n");
    if (rc != 0) return "the alias could not be added: " + out;
    // mkdtemp replaces the X characters in the string it is given, so folder holds the real path
    // afterwards.
    std::string folder = (std::filesystem::temp_directory_path() / "ldaprc-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return std::string("mkdtemp failed");
    // Both names go into one folder because that folder serves as home and working directory at
    // once.
    for (const char* name : {"ldaprc", ".ldaprc"}) std::ofstream(folder + "/" + name) << "DEREF always\n";
    // Has to happen before Engine() and the dial below, or libldap could have set its defaults
    // already.
    if (::setenv("HOME", folder.c_str(), 1) != 0 || ::chdir(folder.c_str()) != 0) return std::string("no folder");
    auto api = Engine();
    if (!api) return api.error().Message();
    engine::Conn* raw = nullptr;
    engine::Status s = (*api)->Dial("127.0.0.1", std::to_string(Slapd::Get().ldapPort), nullptr, 10, &raw);
    if (!s.ok()) return "dial: " + s.cause;
    std::unique_ptr<engine::Conn> conn(raw);
    if (s = conn->SimpleBind("cn=admin,dc=corp,dc=com", "adminpw-Lv8Kq2Dy6J"); !s.ok()) return "bind: " + s.cause;
    std::vector<engine::Entry> entries;
    // A base search on the alias tells the two behaviours apart: with dereferencing the entry
    // returned would be alice's, without it the alias itself.
    s = conn->Search({.base = "cn=to-alice,dc=corp,dc=com", .scope = engine::kScopeBase, .filter = "(objectClass=*)"},
                     &entries);
    if (!s.ok()) return "search: " + s.cause;
    std::string dns;
    // The separator after each DN makes an additional entry show up in the comparison too.
    for (const auto& e : entries) dns += e.dn + ";";
    return dns;
  });
  EXPECT_EQ(got, "cn=to-alice,dc=corp,dc=com;");
}

TEST_F(SlapdTest, StrictProfileFallsBackOnce) {
  Slapd& chacha = Slapd::ChaChaOnly();
  // SetUp checks the server of Slapd::Get(), so this second server needs a check of its own.
  if (!chacha.error.empty()) MORVELIN_SKIP_UNLESS_CI(chacha.error);
  Config c = AdminConfig();
  c.Url = chacha.ldapsUrl();
  c.Certificate = chacha.caPem;
  auto conn = Client(logger).DialURL(c);
  ASSERT_TRUE(conn.has_value()) << conn.error().Message();
  EXPECT_TRUE(Client(logger).bindDN(**conn, c).has_value());
  // The logged error still has the quoted "Network Error", because DialURL writes this warning
  // before any message is rewritten.
  std::string prefix = "WARN: LDAPS strict TLS profile failed for 127.0.0.1:" + std::to_string(chacha.ldapsPort) +
                       ", retrying with default cipher negotiation. err=LDAP Result Code 200 \"Network Error\": ";
  int warnings = 0;
  for (const auto& line : logger->Lines()) {
    if (line.find("strict TLS profile failed") == std::string::npos) continue;
    warnings++;
    EXPECT_TRUE(line.starts_with(prefix)) << line;
  }
  // Exactly one warning, together with a working bind, shows that the strict attempt failed once
  // and the single retry succeeded.
  EXPECT_EQ(warnings, 1);
}

TEST_F(SlapdTest, LdapsWithUntrustedServerFailsBothProfiles) {
  Config c = AdminConfig();
  // The Config names no CA for this server, so verification fails in the strict attempt and again
  // in the fallback, which relaxes the ciphers but not the trust.
  c.Url = Slapd::Get().ldapsUrl();
  auto conn = Client(logger).DialURL(c);
  ASSERT_FALSE(conn.has_value());
  std::string port = std::to_string(Slapd::Get().ldapsPort);
  // In the returned error the inner strict_err is rewritten as well, unlike in the logged warning
  // of the previous test.
  EXPECT_TRUE(conn.error().Message().starts_with("LDAPS strict TLS profile failed for 127.0.0.1:" + port +
                                                 " (strict_err=LDAP Result Code 200 (ErrorNetwork): dial tcp"))
      << conn.error().Message();
  EXPECT_NE(conn.error().Message().find("and fallback with default cipher negotiation failed (fallback_err="),
            std::string::npos);
}

TEST_F(SlapdTest, ClosedPortAndBadCertificates) {
  Config c = AdminConfig();
  // Nothing listens on a port that is merely free, so the connection is refused and the dial error
  // names the address.
  c.Url = "ldap://127.0.0.1:" + std::to_string(redis_testing::FreePort());
  auto conn = Client(logger).DialURL(c);
  ASSERT_FALSE(conn.has_value());
  EXPECT_TRUE(conn.error().Message().starts_with("LDAP Result Code 200 (ErrorNetwork): dial tcp 127.0.0.1:"))
      << conn.error().Message();

  c.Url = Slapd::Get().ldapsUrl();
  c.Certificate = "not a certificate";
  conn = Client(logger).DialURL(c);
  ASSERT_FALSE(conn.has_value());
  // The text has neither a result code nor a dial prefix: getTlsConfig failed before any
  // connection was attempted.
  EXPECT_EQ(conn.error().Message(), "Error while parsing certificate");

  auto key = pki_testing::NewEcKey();
  // Both offsets are negative, so the validity period began and ended before the present. The PEM
  // parses correctly, and it is the expiry check that refuses it.
  c.Certificate = pki_testing::MakeCert(key, pki_testing::CertSpec{.ca = true, .notBeforeOffset = -7200,
                                                                   .notAfterOffset = -3600})
                      .Pem();
  conn = Client(logger).DialURL(c);
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().Message(), "Invalid LDAP certificate: Error while verifying certificate: x509: certificate has expired");
}

TEST_F(SlapdTest, UserLookups) {
  Config c = AdminConfig();
  auto conn = Dial(c);
  ASSERT_TRUE(conn);
  Client client(logger);
  // An empty want stands for a look-up that must fail with the "does not exist" message.
  struct Case {
    std::string name, want;
  } cases[] = {
      {"alice", "uid=alice,ou=people,dc=corp,dc=com"},
      {"a*b", "uid=a*b,ou=people,dc=corp,dc=com"},
      {"dup", ""},
      {"nobody", ""},
      {"x)(uid=*", ""},
  };
  // "a*b" must find the entry with a literal asterisk, and "x)(uid=*" must find nobody. Unescaped,
  // the first would act as a wildcard and the second would change the filter's structure.
  for (const auto& k : cases) {
    auto dn = client.getUserBindDN(*conn, c, k.name);
    if (k.want.empty()) {
      ASSERT_FALSE(dn.has_value()) << k.name;
      EXPECT_EQ(dn.error().Message(), "User '" + k.name + "' does not exist for userDN: ou=people,dc=corp,dc=com");
    } else {
      ASSERT_TRUE(dn.has_value()) << k.name << ": " << dn.error().Message();
      EXPECT_EQ(Lower(*dn), Lower(k.want)) << k.name;
    }
  }
}

TEST_F(SlapdTest, PartialAndUpnSearches) {
  Config c = AdminConfig();
  auto conn = Dial(c);
  ASSERT_TRUE(conn);
  Client client(logger);
  {
    // The variables are read during each look-up, so one Client can serve both blocks; the scopes
    // keep the two settings from mixing.
    morvelin::testing::ScopedEnv partial("LDAP_PARTIAL_SEARCH", "1");
    // "lic" is no complete name. The filter with a wildcard on both sides matches alice alone, and
    // a single match is accepted.
    auto dn = client.getUserBindDN(*conn, c, "lic");
    ASSERT_TRUE(dn.has_value()) << dn.error().Message();
    EXPECT_EQ(*dn, "uid=alice,ou=people,dc=corp,dc=com");
    // "bob" is contained in one name only and is also an exact match.
    auto exact = client.getUserBindDN(*conn, c, "bob");
    ASSERT_TRUE(exact.has_value()) << exact.error().Message();
    EXPECT_EQ(*exact, "uid=bob,ou=people,dc=corp,dc=com");
  }
  {
    morvelin::testing::ScopedEnv upn("LDAP_UPN_DOMAIN", "corp.com");
    auto dn = client.getUserBindDN(*conn, c, "alice.s");
    ASSERT_TRUE(dn.has_value()) << dn.error().Message();
    EXPECT_EQ(*dn, "uid=alice,ou=people,dc=corp,dc=com");
    // With the domain set, the look-up also sends an exact search on the user attribute, through
    // which a name without a matching userPrincipalName can still be found.
    auto byUid = client.getUserBindDN(*conn, c, "bob");
    ASSERT_TRUE(byUid.has_value()) << byUid.error().Message();
    EXPECT_EQ(*byUid, "uid=bob,ou=people,dc=corp,dc=com");
  }
}

TEST_F(SlapdTest, MailAndGroups) {
  Config c = AdminConfig();
  auto conn = Dial(c);
  ASSERT_TRUE(conn);
  Client client(logger);
  auto mails = client.getUserMail(*conn, c, "alice");
  ASSERT_TRUE(mails.has_value()) << mails.error().Message();
  EXPECT_EQ(*mails, (std::vector<std::string>{"alice@corp.com", "alice.smith@corp.com"}));
  // A user who exists but has no mail attribute is a success with an empty list; the next look-up
  // shows the error for a name without a single match.
  auto none = client.getUserMail(*conn, c, "bob");
  ASSERT_TRUE(none.has_value()) << none.error().Message();
  EXPECT_TRUE(none->empty());
  auto missing = client.getUserMail(*conn, c, "dup");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "mail attribute for user 'dup' does not exist for userDN: ou=people,dc=corp,dc=com");

  auto groups = client.getUserGroups(*conn, "alice", "uid=alice,ou=people,dc=corp,dc=com", c);
  ASSERT_TRUE(groups.has_value()) << groups.error().Message();
  // The order comes from the sorted set in getUserGroups, where capitals sort before small
  // letters, and not from the server.
  EXPECT_EQ(*groups, (std::vector<std::string>{"Administrators", "devs"}));

  Config noFilter = c;
  // An empty filter returns before any search, so the DN "x" passed below does not matter.
  noFilter.GroupFilter = "";
  auto empty = client.getUserGroups(*conn, "alice", "x", noFilter);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(logger->Has("INFO: group filtering is empty, skipping group search"));

  Config bad = c;
  bad.GroupFilter = "(member={{.Nope}})";
  auto err = client.getUserGroups(*conn, "alice", "x", bad);
  ASSERT_FALSE(err.has_value());
  // The returned error has the cause in place of the placeholder, while the log line checked next
  // keeps the literal {{err}}.
  EXPECT_TRUE(err.error().Message().starts_with("Error while trying to compile groupFilter: (member={{.Nope}}). ERROR: template: groupFilterTemplate:"))
      << err.error().Message();
  EXPECT_TRUE(logger->Has("ERROR: Error while trying to compile groupFilter: (member={{.Nope}}). {{err}}"));
}

TEST_F(SlapdTest, Binds) {
  Config c = AdminConfig();
  auto conn = Dial(c);
  ASSERT_TRUE(conn);
  Client client(logger);
  EXPECT_TRUE(client.AuthenticateUser(*conn, c, "alice", "alicepw-Px5Bw9Rg3N").has_value());
  EXPECT_TRUE(logger->Has("INFO: user uid=alice,ou=people,dc=corp,dc=com was successfully authenticated"));

  // The previous call left the connection bound as alice. This one works because the look-up binds
  // the search account again before searching.
  auto wrong = client.AuthenticateUser(*conn, c, "alice", "wrong-secret");
  ASSERT_FALSE(wrong.has_value());
  // The message ends after the colon because the server sent no diagnostic text with code 49.
  EXPECT_EQ(wrong.error().Message(),
            "Error while trying to authenticate LDAP user: uid=alice,ou=people,dc=corp,dc=com. ERROR: LDAP Result Code "
            "49 \"Invalid Credentials\": ");
  // Calls the inner method with a ready DN, so the refusal comes from Conn::Bind itself and the
  // server is not asked.
  auto empty = client.authenticateUser(*conn, "uid=alice,ou=people,dc=corp,dc=com", "");
  ASSERT_FALSE(empty.has_value());
  EXPECT_NE(empty.error().Message().find("LDAP Result Code 206"), std::string::npos) << empty.error().Message();

  // No service password: the search bind is anonymous.
  Config anon = c;
  anon.BindPass = "";
  auto dn = client.getUserBindDN(*conn, anon, "bob");
  ASSERT_TRUE(dn.has_value()) << dn.error().Message();
  // Neither the correct nor the rejected password may reach the log, failed attempts included.
  for (const auto& line : logger->Lines()) {
    EXPECT_EQ(line.find("alicepw-Px5Bw9Rg3N"), std::string::npos) << line;
    EXPECT_EQ(line.find("wrong-secret"), std::string::npos) << line;
  }
}

// A relay between the client and slapd that changes the cookies of a paged
// search on their way to the client: what a server does whose cookies
// repeat. Each LDAP message is read whole; the cookie is the last member of
// the paged-results control's value, after its OID.
//   Repeat: every cookie reaches the client as the first page's one, and the
//     client's cookie reaches slapd as slapd's latest, so that the search
//     goes on: a server that hands back the cookie just sent.
//   Cycle: the third cookie reaches the client as the first page's one: a
//     server that goes back to a page it already gave.
class CookieRelay {
 public:
  enum class Mode { Repeat, Cycle };
  CookieRelay(int upstreamPort, Mode mode)
      : mode_(mode), listener_([this, upstreamPort](int fd) { serve(fd, upstreamPort); }) {}
  int Port() const { return listener_.Port(); }
  // Cookies slapd gave.
  int CookiesSeen() const { return cookies_.load(); }

 private:
  // read may deliver fewer bytes than asked, hence the loop. A closed connection and an error both
  // give false.
  static bool readAll(int fd, unsigned char* p, size_t n) {
    while (n > 0) {
      ssize_t got = read(fd, p, n);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  // One BER element's length at `at` (short form, or long form of up to 4
  // bytes); `at` moves past it.
  static size_t lengthAt(const std::string& m, size_t& at) {
    // Below 0x80 the byte is the length itself. Otherwise its low seven bits count the length
    // bytes that follow, highest first: 0x82 0x01 0x2C gives 300.
    const auto b = static_cast<unsigned char>(m.at(at++));
    if (b < 0x80) return b;
    size_t n = 0;
    for (int i = 0; i < (b & 0x7f); ++i) n = (n << 8) | static_cast<unsigned char>(m.at(at++));
    return n;
  }
  // Where the non-empty cookie of the message's paged-results control is.
  static bool cookieOf(const std::string& m, size_t& at, size_t& len) {
    static const std::string kOid = "1.2.840.113556.1.4.319";
    // The OID travels as plain ASCII, so a text search finds the control without decoding the rest
    // of the message.
    const size_t oid = m.find(kOid);
    if (oid == std::string::npos) return false;
    at = oid + kOid.size();
    // The optional criticality flag is a BOOLEAN of three bytes: tag, length and value.
    if (m.at(at) == 0x01) at += 3;  // criticality
    // The tags expected from here are an octet string (the control's value), a sequence, an
    // integer (the size) and an octet string (the cookie). Any other tag means that there is no
    // cookie to change.
    if (m.at(at++) != 0x04) return false;
    (void)lengthAt(m, at);
    if (m.at(at++) != 0x30) return false;
    (void)lengthAt(m, at);
    if (m.at(at++) != 0x02) return false;
    // The right side is evaluated first: lengthAt moves at past the length bytes, then the length
    // is added, which skips the integer's content.
    at += lengthAt(m, at);
    if (m.at(at++) != 0x04) return false;
    len = lengthAt(m, at);
    // An empty cookie marks the client's first request or the server's last page, so it is neither
    // counted nor replaced.
    return len > 0;
  }
  // A cookie from slapd on its way to the client.
  void fromServer(std::string& m) {
    size_t at = 0, len = 0;
    if (!cookieOf(m, at, len)) return;
    // The two directions run on different threads and share first_ and latest_.
    std::lock_guard lk(mu_);
    const int n = ++cookies_;
    // Kept before the replacement below, because fromClient has to give slapd its own latest
    // cookie back.
    latest_ = m.substr(at, len);
    if (first_.empty()) {
      first_ = latest_;
      return;
    }
    // The replacement must have the same length, since the lengths of the enclosing BER elements
    // are not recomputed.
    if (first_.size() != len) return;
    // Repeat changes each cookie after the first. Cycle changes the third alone, so the client
    // sees A, B, A.
    if (mode_ == Mode::Repeat || n == 3) m.replace(at, len, first_);
  }
  // A cookie from the client on its way to slapd.
  void fromClient(std::string& m) {
    size_t at = 0, len = 0;
    // In Cycle mode the client's cookies pass unchanged. In Repeat mode the client sends the first
    // page's cookie, which is exchanged for the one slapd expects next.
    if (mode_ != Mode::Repeat || !cookieOf(m, at, len)) return;
    std::lock_guard lk(mu_);
    if (latest_.size() == len) m.replace(at, len, latest_);
  }
  // Copies LDAP messages from `from` to `to`, each changed by `change`.
  template <class Change>
  static void pump(int from, int to, Change change) {
    for (;;) {
      // An LDAP message starts with a tag byte and the first length byte, which tell how much more
      // to read.
      unsigned char head[2];
      if (!readAll(from, head, 2)) break;
      std::string m(reinterpret_cast<char*>(head), 2);
      size_t len = head[1];
      if (head[1] >= 0x80) {
        unsigned char more[4];
        const size_t k = head[1] & 0x7f;
        // More than four length bytes would not fit the buffer, so the relay ends the connection
        // there.
        if (k > 4 || !readAll(from, more, k)) break;
        m.append(reinterpret_cast<char*>(more), k);
        len = 0;
        for (size_t i = 0; i < k; ++i) len = (len << 8) | more[i];
      }
      std::string body(len, '\0');
      if (!readAll(from, reinterpret_cast<unsigned char*>(body.data()), len)) break;
      m += body;
      // The change works in place and keeps the size, so the length bytes already read stay valid.
      change(m);
      if (write(to, m.data(), m.size()) != static_cast<ssize_t>(m.size())) break;
    }
  }
  void serve(int fd, int upstreamPort) {
    const int up = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(upstreamPort));
    if (connect(up, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(up);
      close(fd);
      return;
    }
    // One direction gets a thread of its own and the other runs on this one, so neither waits for
    // the other's traffic.
    std::thread toServer([this, fd, up] {
      pump(fd, up, [this](std::string& m) { fromClient(m); });
      // When the client's side ends, this wakes the other pump from its blocking read on up.
      shutdown(up, SHUT_RDWR);
    });
    pump(up, fd, [this](std::string& m) { fromServer(m); });
    // Wakes the thread that reads from fd, so that the join can finish. The descriptors are closed
    // after it, when neither pump uses them any longer.
    shutdown(fd, SHUT_RDWR);
    toServer.join();
    close(up);
    close(fd);
  }

  const Mode mode_;
  std::mutex mu_;
  std::string first_, latest_;
  // Atomic because the test reads the count without taking mu_.
  std::atomic<int> cookies_{0};
  // Declared last, so it is created after the members its connections use and destroyed before
  // them.
  local_server::LoopbackListener listener_;
};

// A paged search whose server hands back the cookie it was just sent pages
// on to the end; one whose server goes back to an older cookie ends with an
// error after that page, instead of reading the same pages for ever.
TEST_F(SlapdTest, APagedSearchPagesOnOverARepeatedCookieAndStopsAtACycle) {
  auto api = Engine();
  ASSERT_TRUE(api) << api.error().Message();
  const engine::SearchRequest farm{.base = "ou=Rack,ou=farm,dc=corp,dc=com",
                                   .filter = "(objectClass=computer)",
                                   .attributes = {"cn"},
                                   .pageSize = 100};
  const auto search = [&](int port, std::vector<engine::Entry>& entries) {
    engine::Conn* raw = nullptr;
    engine::Status dial = (*api)->Dial("127.0.0.1", std::to_string(port), nullptr, 10, &raw);
    EXPECT_TRUE(dial.ok()) << dial.cause;
    // Takes ownership at once, so the early return below needs no clean-up; a failed dial leaves
    // it null and its status is returned.
    std::unique_ptr<engine::Conn> conn(raw);
    if (!conn) return dial;
    engine::Status bound = conn->SimpleBind("cn=admin,dc=corp,dc=com", "adminpw-Lv8Kq2Dy6J");
    EXPECT_TRUE(bound.ok()) << bound.cause;
    return conn->Search(farm, &entries);
  };
  // The run without a relay fixes the expected total: 1100 entries, which pages of 100 spread over
  // eleven pages.
  std::vector<engine::Entry> direct;
  engine::Status whole = search(Slapd::Get().ldapPort, direct);
  EXPECT_TRUE(whole.ok()) << whole.cause;
  EXPECT_EQ(direct.size(), 1100u);

  CookieRelay repeating(Slapd::Get().ldapPort, CookieRelay::Mode::Repeat);
  std::vector<engine::Entry> entries;
  engine::Status s = search(repeating.Port(), entries);
  EXPECT_TRUE(s.ok()) << s.code << " " << s.cause;
  EXPECT_EQ(entries.size(), 1100u);
  EXPECT_EQ(repeating.CookiesSeen(), 10);  // eleven pages: a cookie after each but the last

  CookieRelay cycling(Slapd::Get().ldapPort, CookieRelay::Mode::Cycle);
  // Emptied so that the count checked below belongs to this search alone.
  entries.clear();
  s = search(cycling.Port(), entries);
  EXPECT_EQ(s.code, 205);
  EXPECT_EQ(s.cause, "paged search: the server handed back a page token it already gave");
  EXPECT_EQ(cycling.CookiesSeen(), 3);
  // Three pages of 100 arrive before the error, as the repeated cookie comes with the third page.
  // The engine leaves these entries in the vector although the status is a failure.
  EXPECT_EQ(entries.size(), 300u);
}

// A server that takes the connection and every request but never answers:
// each operation ends at the connection's time-out with a message naming
// the operation and the time waited, and the next operation on the same
// connection is bounded too.
TEST(LdapEngine, OperationsEndAtTheTimeOutWhenTheServerNeverAnswers) {
  // Reads and discards until the client closes the connection, so requests are accepted and simply
  // get no reply.
  local_server::LoopbackListener silent([](int fd) {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  });
  auto api = Engine();
  ASSERT_TRUE(api) << api.error().Message();
  engine::Conn* raw = nullptr;
  // The limit of 1 given to the dial also governs the operations that follow, and it appears as
  // "1s" in their messages.
  engine::Status dial = (*api)->Dial("127.0.0.1", std::to_string(silent.Port()), nullptr, 1, &raw);
  ASSERT_TRUE(dial.ok()) << dial.cause;
  std::unique_ptr<engine::Conn> conn(raw);
  struct Case {
    const char* name;
    std::function<engine::Status()> run;
    std::string cause;
  };
  std::vector<engine::Entry> entries;
  const std::vector<Case> cases = {
      {"bind", [&] { return conn->SimpleBind("cn=admin,dc=example,dc=org", "secret"); },
       "ldap: bind timed out after 1s"},
      {"search", [&] { return conn->Search({.base = "dc=example,dc=org", .filter = "(uid=a)"}, &entries); },
       "ldap: search timed out after 1s"},
      {"paged search",
       [&] { return conn->Search({.base = "dc=example,dc=org", .filter = "(uid=a)", .pageSize = 10}, &entries); },
       "ldap: search timed out after 1s"},
      {"delete", [&] { return conn->Delete("uid=a,dc=example,dc=org"); }, "ldap: delete timed out after 1s"},
      {"password modify",
       [&] {
         std::string generated;
         return conn->PasswordModify("uid=a,dc=example,dc=org", "old", "new", &generated);
       },
       "ldap: password modify timed out after 1s"},
  };
  // The cases run in turn on one connection, so each case after the first also shows that an
  // earlier time-out left the connection usable and bounded.
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    engine::Status s = c.run();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(s.code, 200) << c.name;
    EXPECT_EQ(s.cause, c.cause) << c.name;
    // The lower bound shows that the operation really waited and did not fail at once, with 100 ms
    // of slack for timer rounding. The upper one leaves room for a slow machine and still catches
    // a wait without a limit.
    EXPECT_GE(took, std::chrono::milliseconds(900)) << c.name;
    EXPECT_LT(took, std::chrono::seconds(10)) << c.name;
  }
}

}  // namespace
}  // namespace morvelin::remote::ldap
