// The ACME client: its configuration rules and keys as tables, its
// exchanges against pebble on 127.0.0.1 (the shared fixture), and the
// protocol's edges (a badNonce repeat, broken replies, a server that never
// answers) against a scripted loopback server.
#include "certificate/acme/client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>

#include "core/json.h"
#include "core/scoped_env.h"
#include "core/testing/skip.h"
#include "fake/fake_server.h"
#include "infra/jwt/jwt.h"
#include "sdk/internal/acme_pebble_testing.h"

namespace morvelin::certificate::acme {
namespace {

constexpr const char* kKeyId = "kid-1";
// base64url of a 48-byte HMAC key.
constexpr const char* kHmac = "zWNDZM6eQGHWpSRTPal5eIUYFTu7EajVIoguysqZ9wG44nMEtx3MUAsUDkMTQ12W";

template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? "" : r.error().Message();
}

// ---- configuration ----------------------------------------------------------

TEST(AcmeConfig, ValidateAndTheBindingRule) {
  const char* kAlways[] = {"zerossl",          "digicert-us",  "digicert-eu",         "digicert-us-demo",
                           "digicert-eu-demo", "google-trust", "google-trust-staging"};
  for (const char* p : kAlways) {
    Config c{.Provider = p};
    EXPECT_TRUE(c.RequiresEAB()) << p;
    EXPECT_EQ(errorOf(c.Validate()), std::string("EAB credentials required for ") + p);
    c.EABKeyID = "k";
    EXPECT_EQ(errorOf(c.Validate()), std::string("EAB credentials required for ") + p);
    c.EABHMACKey = "h";
    EXPECT_EQ(errorOf(c.Validate()), "");
    Config stored{.Provider = p, .AccountKeyPEM = "pem"};
    EXPECT_FALSE(stored.RequiresEAB()) << p;
    EXPECT_EQ(errorOf(stored.Validate()), "");
  }
  struct Case {
    Config c;
    bool eab;
    std::string want;
  } cases[] = {
      {{}, false, "either Provider or DirectoryURL must be specified"},
      {{.Provider = "letsencrypt"}, false, ""},
      {{.Provider = "letsencrypt", .EABKeyID = "k"}, false, ""},
      {{.Provider = "buypass", .EABKeyID = "k", .EABHMACKey = "h"}, true, ""},
      {{.DirectoryURL = "https://127.0.0.1/dir"}, false, ""},
      {{.Provider = "no-such-ca"}, false, ""},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.c.RequiresEAB(), k.eab) << k.c.Provider;
    EXPECT_EQ(errorOf(k.c.Validate()), k.want) << k.c.Provider;
  }
}

TEST(AcmeConfig, DirectoryAddressesAndKeyTypes) {
  ASSERT_EQ(directoryTable().size(), 11u);
  const std::pair<const char*, const char*> kPaths[] = {
      {"letsencrypt", "/directory"},
      {"letsencrypt-staging", "/directory"},
      {"zerossl", "/v2/DV90"},
      {"buypass", "/acme/directory"},
      {"buypass-test", "/acme/directory"},
      {"google-trust", "/directory"},
      {"google-trust-staging", "/directory"},
      {"digicert-us", "/mpki/api/v1/acme/v2/directory"},
      {"digicert-eu", "/mpki/api/v1/acme/v2/directory"},
      {"digicert-us-demo", "/mpki/api/v1/acme/v2/directory"},
      {"digicert-eu-demo", "/mpki/api/v1/acme/v2/directory"},
  };
  std::set<std::string> hosts;
  for (const auto& [name, path] : kPaths) {
    const std::string url = Config{.Provider = name}.GetDirectoryURL();
    EXPECT_TRUE(url.starts_with("https://") && url.ends_with(path)) << name << " " << url;
    hosts.insert(url.substr(0, url.find('/', 8)));
  }
  EXPECT_EQ(hosts.size(), 11u);  // every environment and region its own host
  EXPECT_EQ((Config{.DirectoryURL = "https://x/d", .Provider = "zerossl"}.GetDirectoryURL()), "https://x/d");
  EXPECT_EQ(Config{.Provider = "no-such-ca"}.GetDirectoryURL(), "");

  const std::pair<const char*, CertificateKeyType> kTypes[] = {
      {"EC256", CertificateKeyType::EC256},     {"EC384", CertificateKeyType::EC384},
      {"RSA2048", CertificateKeyType::RSA2048}, {"RSA3072", CertificateKeyType::RSA3072},
      {"RSA4096", CertificateKeyType::RSA4096}, {"ec256", CertificateKeyType::RSA4096},
      {"", CertificateKeyType::RSA4096},        {"ED25519", CertificateKeyType::RSA4096},
  };
  for (const auto& [text, want] : kTypes) EXPECT_EQ(Config{.CertificateKeyType = text}.GetCertificateKeyType(), want) << text;
}

// ---- keys -----------------------------------------------------------------------

class AcmeKeys : public ::testing::Test {
 protected:
  // A key made by a command in the temporary folder, as PEM text.
  std::string made(const std::string& cmd, const std::string& file) {
    auto [out, status] = pki_testing::RunCommand("cd " + dir_.path() + " && " + cmd + " >/dev/null 2>&1; cat " + file);
    EXPECT_NE(out.find("-----BEGIN"), std::string::npos) << cmd << ": " << out;
    return out;
  }
  pki_testing::TempDir dir_;
};

TEST_F(AcmeKeys, TheFormsThatLoadAndTheOnesThatDoNot) {
  struct Case {
    std::string name, cmd, file;
    int kind;
  } cases[] = {
      {"PKCS#8 RSA", "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k1", "k1", EVP_PKEY_RSA},
      {"PKCS#8 EC", "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out k2", "k2", EVP_PKEY_EC},
      {"PKCS#8 Ed25519", "openssl genpkey -algorithm ED25519 -out k3", "k3", EVP_PKEY_ED25519},
      {"SEC 1", "openssl ecparam -name prime256v1 -genkey -noout -out k4", "k4", EVP_PKEY_EC},
      {"PKCS#1", "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k5p && openssl rsa -traditional "
                 "-in k5p -out k5",
       "k5", EVP_PKEY_RSA},
      {"OpenSSH RSA", "ssh-keygen -q -t rsa -b 2048 -N '' -f k6", "k6", EVP_PKEY_RSA},
      {"OpenSSH ECDSA", "ssh-keygen -q -t ecdsa -b 256 -N '' -f k7", "k7", EVP_PKEY_EC},
      {"OpenSSH Ed25519", "ssh-keygen -q -t ed25519 -N '' -f k8", "k8", EVP_PKEY_ED25519},
  };
  for (const auto& c : cases) {
    const std::string pem = made(c.cmd, c.file);
    auto key = parsePrivateKeyPEM(pem);
    ASSERT_TRUE(key) << c.name << ": " << key.error().Message();
    EXPECT_EQ(EVP_PKEY_get_base_id(key->get()), c.kind) << c.name;
  }

  const std::string x25519 = made("openssl genpkey -algorithm X25519 -out x", "x");
  const std::string kWrap = "invalid config: ";
  struct Bad {
    std::string pem, want;
  } bad[] = {
      {x25519, "failed to initialize ACME account: failed to parse existing account key: unsupported key type from "
               "PKCS8: *ecdh.PrivateKey"},
      {"no block here", "failed to initialize ACME account: failed to parse existing account key: failed to decode PEM "
                        "block"},
      {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
       "failed to initialize ACME account: failed to parse existing account key: failed to parse private key: "
       "unsupported format or algorithm (tried PKCS#8, SEC1, PKCS#1, OpenSSH)"},
  };
  for (const auto& b : bad) {
    // No request is made: the directory would be unreachable.
    Config c{.DirectoryURL = "https://127.0.0.1:1/dir", .AccountKeyPEM = b.pem};
    EXPECT_EQ(errorOf(NewClient(nullptr, c)), b.want);
  }
}

TEST_F(AcmeKeys, PemFormsByKind) {
  auto generated = generatePrivateKey();
  ASSERT_TRUE(generated);
  EXPECT_EQ(EVP_PKEY_get_bits(generated->get()), 256);
  struct Case {
    platform::acme::Key key;
    std::string block;
  } cases[] = {
      {*generated, "EC PRIVATE KEY"},
      {*parsePrivateKeyPEM(made("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out r", "r")),
       "RSA PRIVATE KEY"},
      {*parsePrivateKeyPEM(made("openssl genpkey -algorithm ED25519 -out e", "e")), "PRIVATE KEY"},
  };
  for (const auto& c : cases) {
    auto pem = encodePrivateKeyPEM(c.key);
    ASSERT_TRUE(pem) << c.block;
    EXPECT_TRUE(pem->starts_with("-----BEGIN " + c.block + "-----\n")) << *pem;
    auto back = parsePrivateKeyPEM(*pem);
    ASSERT_TRUE(back);
    EXPECT_EQ(EVP_PKEY_eq(back->get(), c.key.get()), 1) << c.block;
  }
  EVP_PKEY* x = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(errorOf(encodePrivateKeyPEM(platform::acme::Key(x, EVP_PKEY_free))), "unsupported key type: *ecdh.PrivateKey");
}

// ---- against pebble -------------------------------------------------------------

class AcmeClientPebble : public ::testing::Test {
 protected:
  // Starts pebble and points the authorities of the table at it.
  bool Start(acme_testing::Pebble& p, const acme_testing::PebbleOptions& opts) {
    if (!acme_testing::Pebble::Installed()) {
      [] { MORVELIN_SKIP_UNLESS_CI("pebble is not installed"); }();
      return false;
    }
    const std::string err = p.Start(opts);
    EXPECT_EQ(err, "");
    if (!err.empty()) return false;
    dirEnv_.reset();  // restores the setting before the next one is made
    tlsEnv_.reset();
    dirEnv_ = std::make_unique<testing::ScopedEnv>("MORVELIN_ACME_DIRECTORY_URL", p.Directory().c_str());
    tlsEnv_ = std::make_unique<testing::ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", p.CertPath().c_str());
    return true;
  }
  static pki_testing::TestKey keyOf(const std::string& pem) { return pki_testing::TestKey{*parsePrivateKeyPEM(pem)}; }

  std::unique_ptr<testing::ScopedEnv> dirEnv_, tlsEnv_;
};

TEST_F(AcmeClientPebble, RegistrationPlainOrBoundByTheRule) {
  acme_testing::Pebble plain, bound;
  if (!Start(plain, {}) || IsSkipped()) return;
  // Plain: no binding values, or only one of them.
  for (const Config& c : {Config{.Provider = "letsencrypt", .Email = "a@example.com"},
                          Config{.Provider = "letsencrypt", .Email = "a@example.com", .EABKeyID = kKeyId},
                          Config{.DirectoryURL = plain.Directory(), .Email = "a@example.com"}}) {
    auto client = NewClient(nullptr, c);
    ASSERT_TRUE(client) << client.error().Message();
    EXPECT_TRUE((*client)->GetAccountKeyPEM().starts_with("-----BEGIN EC PRIVATE KEY-----\n"));
    ASSERT_TRUE((*client)->GetAccountURL().starts_with("https://127.0.0.1:")) << (*client)->GetAccountURL();
    EXPECT_EQ(plain.ContactOf(keyOf((*client)->GetAccountKeyPEM()).pkey, (*client)->GetAccountURL()),
              R"(["mailto:a@example.com"])");
  }

  ASSERT_TRUE(Start(bound, {.eabKeyId = kKeyId, .eabHmacKey = kHmac}));
  Config both{.Provider = "letsencrypt", .Email = "b@example.com", .EABKeyID = kKeyId, .EABHMACKey = kHmac};
  auto client = NewClient(nullptr, both);
  ASSERT_TRUE(client) << client.error().Message();
  EXPECT_TRUE(bound.HasAccount(keyOf((*client)->GetAccountKeyPEM()).pkey));

  // Only one value: registered plainly, which this server refuses with its problem.
  Config one{.Provider = "letsencrypt", .Email = "b@example.com", .EABKeyID = kKeyId};
  auto refused = NewClient(nullptr, one);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with(
      "failed to register ACME account: status 403: urn:ietf:params:acme:error:externalAccountRequired :: "))
      << refused.error().Message();

  // A wrong HMAC key: the server's refusal, the key never shown.
  Config wrong = both;
  wrong.EABHMACKey = jwt::EncodeSegment(std::string(32, 'x'));
  auto bad = NewClient(nullptr, wrong);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to register ACME account: status 40")) << bad.error().Message();
  EXPECT_EQ(bad.error().Message().find(kHmac), std::string::npos);
}

TEST_F(AcmeClientPebble, StoredAccountsAreNotRegisteredAgain) {
  acme_testing::Pebble p;
  if (!Start(p, {.eabKeyId = kKeyId, .eabHmacKey = kHmac}) || IsSkipped()) return;
  const auto fresh = pki_testing::NewEcKey();
  Config c{.Provider = "digicert-us", .Email = "a@example.com", .AccountKeyPEM = fresh.PrivatePem()};
  auto client = NewClient(nullptr, c);
  ASSERT_TRUE(client) << client.error().Message();
  EXPECT_FALSE(p.HasAccount(fresh.pkey));
  EXPECT_EQ((*client)->GetAccountURL(), "");
  EXPECT_EQ((*client)->GetAccountKeyPEM(), fresh.PrivatePem());
  EXPECT_EQ(errorOf((*client)->UpdateAccountEmail("")), "email is required");
  EXPECT_EQ(errorOf((*client)->UpdateAccountEmail("b@example.com")), "ACME account URL is missing");
  EXPECT_EQ(errorOf((*client)->DeactivateAccount()), "ACME account URL is missing");
}

TEST_F(AcmeClientPebble, RefusedBeforeAnyRequestWithoutBindingValues) {
  auto srv = fake::FakeServer::Start();
  ASSERT_NE(srv, nullptr);
  testing::ScopedEnv dir("MORVELIN_ACME_DIRECTORY_URL", (srv->BaseUrl() + "/dir").c_str());
  for (const char* p : {"zerossl", "digicert-us", "digicert-eu", "digicert-us-demo", "digicert-eu-demo", "google-trust",
                        "google-trust-staging"}) {
    Config c{.Provider = p, .Email = "a@example.com"};
    EXPECT_EQ(errorOf(NewClient(nullptr, c)), std::string("invalid config: EAB credentials required for ") + p);
  }
  EXPECT_EQ(srv->RequestCount(), 0u);
  // Outside the table: valid, and the protocol layer gets no address.
  Config unknown{.Provider = "no-such-ca", .Email = "a@example.com"};
  EXPECT_EQ(errorOf(NewClient(nullptr, unknown)), "failed to create ACME client: failed to read ACME directory: no directory URL");
  EXPECT_EQ(srv->RequestCount(), 0u);
}

TEST_F(AcmeClientPebble, ContactUpdateSendsTheConfiguredEmailAndDeactivationEndsTheAccount) {
  acme_testing::Pebble p;
  if (!Start(p, {}) || IsSkipped()) return;
  Config first{.Provider = "buypass", .Email = "a@example.com"};
  auto made = NewClient(nullptr, first);
  ASSERT_TRUE(made) << made.error().Message();
  const std::string pem = (*made)->GetAccountKeyPEM(), url = (*made)->GetAccountURL();
  const auto key = keyOf(pem);

  // The generated key loads back into the existing account.
  Config again{.Provider = "buypass", .Email = "b@example.com", .AccountKeyPEM = pem, .AccountURL = url};
  auto client = NewClient(nullptr, again);
  ASSERT_TRUE(client) << client.error().Message();
  EXPECT_EQ((*client)->GetAccountURL(), url);
  ASSERT_EQ(errorOf((*client)->UpdateAccountEmail("b@example.com")), "");
  EXPECT_EQ(p.ContactOf(key.pkey, url), R"(["mailto:b@example.com"])");

  // The contact sent is the configured one, not the argument.
  Config other{.Provider = "buypass", .Email = "c@example.com", .AccountKeyPEM = pem, .AccountURL = url};
  auto third = NewClient(nullptr, other);
  ASSERT_TRUE(third);
  ASSERT_EQ(errorOf((*third)->UpdateAccountEmail("d@example.com")), "");
  EXPECT_EQ(p.ContactOf(key.pkey, url), R"(["mailto:c@example.com"])");

  ASSERT_EQ(errorOf((*third)->DeactivateAccount()), "");
  auto after = (*third)->UpdateAccountEmail("e@example.com");
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().Message().starts_with("failed to update ACME account email: status 403: "
                                                  "urn:ietf:params:acme:error:unauthorized :: "))
      << after.error().Message();
  auto twice = (*third)->DeactivateAccount();
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().Message().starts_with("failed to deactivate ACME account: ")) << twice.error().Message();
}

// ---- the protocol's edges, against a scripted server -------------------------------

std::string directoryOf(const fake::FakeServer& srv) {
  return R"({"newNonce":")" + srv.BaseUrl() + R"(/nonce","newAccount":")" + srv.BaseUrl() + R"(/acct"})";
}

fake::Reply withNonce(fake::Reply r, const std::string& nonce) {
  r.headers.push_back({"Replay-Nonce", nonce});
  return r;
}

TEST(AcmeProtocol, ABadNonceIsTriedOnceMoreWithTheNonceItBrought) {
  auto srv = fake::FakeServer::Start();
  ASSERT_NE(srv, nullptr);
  srv->Route("GET", "/dir", fake::Reply::Json(200, directoryOf(*srv)));
  srv->Route("HEAD", "/nonce", withNonce(fake::Reply::Json(200, ""), "n1"));
  int posts = 0;
  srv->Route("POST", "/acct", [&](const fake::RecordedRequest&) {
    ++posts;
    if (posts <= 2) {
      return withNonce(fake::Reply::Json(400, R"({"type":"urn:ietf:params:acme:error:badNonce","detail":"stale"})"),
                       "n" + std::to_string(posts + 1));
    }
    auto r = fake::Reply::Json(201, R"({"status":"valid"})");
    r.headers.push_back({"Location", "http://127.0.0.1/acct/1"});
    return r;
  });
  Config c{.DirectoryURL = srv->BaseUrl() + "/dir", .Email = "a@example.com"};
  auto client = NewClient(nullptr, c);
  ASSERT_FALSE(client);  // one repeat only
  EXPECT_EQ(client.error().Message(),
            "failed to register ACME account: status 400: urn:ietf:params:acme:error:badNonce :: stale");
  std::vector<std::string> nonces;
  for (const auto& r : srv->Requests()) {
    if (r.method != "POST") continue;
    auto body = json::ParseAny(r.body).value();
    auto prot = jwt::DecodeSegment(*body.As<AnyMap>()->at("protected").As<std::string>()).value();
    nonces.push_back(*json::ParseAny(prot).value().As<AnyMap>()->at("nonce").As<std::string>());
  }
  EXPECT_EQ(nonces, (std::vector<std::string>{"n1", "n2"}));

  posts = 1;  // the next refusal is followed by success
  srv->ClearRequests();
  auto second = NewClient(nullptr, c);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ((*second)->GetAccountURL(), "http://127.0.0.1/acct/1");
}

TEST(AcmeProtocol, BrokenRepliesAreErrors) {
  struct Case {
    std::string name;
    fake::Reply dir, account;
    std::string want;
  } cases[] = {
      {"directory not JSON", fake::Reply::Json(200, "<html>"), {}, "failed to create ACME client: failed to read ACME directory: no newNonce"},
      {"directory truncated", [] {
         auto r = fake::Reply::Json(200, R"({"newNonce":"http://127.0.0.1:1/nonce","newAccount":"x"})");
         r.fault = fake::Reply::Fault::CutBody;
         return r;
       }(), {}, "failed to create ACME client: failed to read ACME directory: "},
      {"directory status", fake::Reply::Json(503, "{}"), {}, "failed to create ACME client: failed to read ACME directory: status 503"},
      {"no location", {}, fake::Reply::Json(201, "{}"), "failed to register ACME account: the ACME server named no account URL"},
      {"problem not JSON", {}, fake::Reply::Json(500, "oops"), "failed to register ACME account: status 500"},
      {"problem truncated", {}, fake::Reply::Json(403, R"({"type":"urn:x","detail":)"), "failed to register ACME account: status 403"},
  };
  for (const auto& c : cases) {
    auto srv = fake::FakeServer::Start();
    ASSERT_NE(srv, nullptr);
    srv->Route("GET", "/dir", c.dir.body.empty() && c.dir.status == 200 ? fake::Reply::Json(200, directoryOf(*srv)) : c.dir);
    srv->Route("HEAD", "/nonce", withNonce(fake::Reply::Json(200, ""), "n1"));
    srv->Route("POST", "/acct", c.account);
    Config cfg{.DirectoryURL = srv->BaseUrl() + "/dir", .Email = "a@example.com"};
    auto client = NewClient(nullptr, cfg);
    ASSERT_FALSE(client) << c.name;
    EXPECT_TRUE(client.error().Message().starts_with(c.want)) << c.name << ": " << client.error().Message();
  }
}

TEST(AcmeProtocol, TimeoutBoundsAServerThatNeverAnswers) {
  auto srv = fake::FakeServer::Start();
  ASSERT_NE(srv, nullptr);
  fake::Reply slow = fake::Reply::Json(200, "{}");
  slow.delay = std::chrono::milliseconds(20000);
  srv->Route("GET", "/dir", slow);
  Config c{.DirectoryURL = srv->BaseUrl() + "/dir", .Email = "a@example.com", .Timeout = Milliseconds(300)};
  auto client = NewClient(nullptr, c);
  ASSERT_FALSE(client);
  EXPECT_TRUE(client.error().Message().starts_with("failed to create ACME client: failed to read ACME directory: "))
      << client.error().Message();
}

TEST(AcmeProtocol, ProblemDocuments) {
  auto p = platform::acme::DecodeProblem(R"({"type":"urn:ietf:params:acme:error:malformed","detail":"d","status":400})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Type, "urn:ietf:params:acme:error:malformed");
  EXPECT_EQ(p->Detail, "d");
  EXPECT_EQ(p->Status, 400);
  for (const char* bad : {"", "null", "[]", "{}", R"({"type":1})", R"({"type":"x")", "\xff"}) {
    EXPECT_FALSE(platform::acme::DecodeProblem(bad)) << bad;
  }
}

}  // namespace
}  // namespace morvelin::certificate::acme
