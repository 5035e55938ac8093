// ACME account deactivation against a certificate authority stand-in on
// loopback: the request is a JWS over {"status":"deactivated"} whose
// signature verifies with the account key.
#include "sdk/internal/acme_account.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "core/json.h"
#include "fake/fake_server.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "platform/acme.h"

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;
using platform::acme::parsePrivateKeyPEM;

std::string fromBase64Url(std::string s) {
  for (char& c : s) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (s.size() % 4 != 0) s.push_back('=');
  auto b = crypto_ex::Base64Decode(s);
  EXPECT_TRUE(b.has_value());
  return b ? std::string(b->begin(), b->end()) : "";
}

struct KeyPair {
  EVP_PKEY* key = nullptr;
  std::string pem;
  ~KeyPair() { EVP_PKEY_free(key); }
};

void generate(KeyPair& kp, bool rsa) {
  kp.key = rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  ASSERT_NE(kp.key, nullptr);
  BIO* bio = BIO_new(BIO_s_mem());
  ASSERT_EQ(PEM_write_bio_PrivateKey(bio, kp.key, nullptr, nullptr, 0, nullptr, nullptr), 1);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  kp.pem.assign(data, static_cast<size_t>(n));
  BIO_free(bio);
}

// Verifies a JWS signature (r||s for ECDSA, PKCS#1 v1.5 for RSA).
bool verifies(EVP_PKEY* key, const std::string& input, std::string sig, bool rsa) {
  if (!rsa) {
    if (sig.size() != 64) return false;
    ECDSA_SIG* s = ECDSA_SIG_new();
    auto* p = reinterpret_cast<const unsigned char*>(sig.data());
    ECDSA_SIG_set0(s, BN_bin2bn(p, 32, nullptr), BN_bin2bn(p + 32, 32, nullptr));
    unsigned char* der = nullptr;
    int len = i2d_ECDSA_SIG(s, &der);
    sig.assign(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    ECDSA_SIG_free(s);
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// The one POST the authority received, as its protected header (decoded),
// signing input and raw signature.
struct PostedJws {
  AnyMap header;
  std::string payload, input, signature;
};

PostedJws postedJws(const FakeServer& ca) {
  PostedJws out;
  auto reqs = ca.Requests();
  const RecordedRequest* post = nullptr;
  for (const auto& q : reqs)
    if (q.method == "POST") post = &q;
  EXPECT_NE(post, nullptr);
  if (post == nullptr) return out;
  EXPECT_EQ(post->Header("Content-Type"), "application/jose+json");
  auto jws = *json::ParseAny(post->body).value().As<AnyMap>();
  const std::string prot = *jws.at("protected").As<std::string>();
  const std::string payload = *jws.at("payload").As<std::string>();
  out.header = *json::ParseAny(fromBase64Url(prot)).value().As<AnyMap>();
  out.payload = fromBase64Url(payload);
  out.input = prot + "." + payload;
  out.signature = fromBase64Url(*jws.at("signature").As<std::string>());
  return out;
}

class AcmeAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_ = FakeServer::Start();
    ca_->Route("GET", "/directory", [this](const RecordedRequest&) {
      return Reply::Json(200, R"({"newNonce":")" + ca_->BaseUrl() + R"(/nonce","newAccount":"x"})");
    });
    ca_->Route("*", "/nonce", [](const RecordedRequest&) {
      Reply r = Reply::Json(200, "");
      r.headers = {{"Replay-Nonce", "nonce-42"}};
      return r;
    });
  }
  std::unique_ptr<FakeServer> ca_;
  http_ex::HttpClient client_;
};

TEST_F(AcmeAccount, SignedDeactivation) {
  for (bool rsa : {false, true}) {
    SCOPED_TRACE(rsa ? "RSA key" : "EC key");
    KeyPair kp;
    generate(kp, rsa);
    ca_->ClearRequests();
    ca_->Route("POST", "/acct/7", Reply::Json(200, R"({"status":"deactivated"})"));
    const std::string accountURL = ca_->BaseUrl() + "/acct/7";
    auto r = deactivateACMEAccount(client_, ca_->BaseUrl() + "/directory", kp.pem, accountURL);
    ASSERT_TRUE(r.has_value()) << r.error().Message();

    const PostedJws jws = postedJws(*ca_);
    EXPECT_EQ(jws.payload, R"({"status":"deactivated"})");
    EXPECT_EQ(*jws.header.at("alg").As<std::string>(), rsa ? "RS256" : "ES256");
    EXPECT_EQ(*jws.header.at("kid").As<std::string>(), accountURL);
    EXPECT_EQ(*jws.header.at("url").As<std::string>(), accountURL);
    EXPECT_EQ(*jws.header.at("nonce").As<std::string>(), "nonce-42");
    EXPECT_TRUE(verifies(kp.key, jws.input, jws.signature, rsa));
  }
}

TEST_F(AcmeAccount, Failures) {
  KeyPair kp;
  generate(kp, false);
  ca_->Route("POST", "/acct/8", Reply::Json(403, R"({"type":"urn:ietf:params:acme:error:unauthorized"})"));
  auto r = deactivateACMEAccount(client_, ca_->BaseUrl() + "/directory", kp.pem, ca_->BaseUrl() + "/acct/8");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("failed to deactivate ACME account: ACME account deactivation failed: status 403"))
      << r.error().Message();

  r = deactivateACMEAccount(client_, ca_->BaseUrl() + "/directory", "not a key", ca_->BaseUrl() + "/acct/8");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "failed to parse ACME account key: failed to decode PEM block");

  r = deactivateACMEAccount(client_, ca_->BaseUrl() + "/nowhere", kp.pem, ca_->BaseUrl() + "/acct/8");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("failed to create ACME client: ")) << r.error().Message();

  // An unknown DigiCert directory type sends nothing.
  ca_->ClearRequests();
  types::DigiCertTargetDetails unknown;
  unknown.DirectoryType = "mars-production";
  unknown.AccountKeyPEM = kp.pem;
  unknown.AccountURL = ca_->BaseUrl() + "/acct/8";
  EXPECT_EQ(deactivateDigiCertACMEAccount(unknown).error().Message(),
            "unsupported digicert directory type: mars-production");
  EXPECT_TRUE(ca_->Requests().empty());
  unknown.AccountURL.clear();  // nothing registered: the type is not even read
  EXPECT_TRUE(deactivateDigiCertACMEAccount(unknown).has_value());

  // Without a stored account there is nothing to release and nothing is sent.
  ca_->ClearRequests();
  types::DigiCertTargetDetails d;
  d.AccountURL = ca_->BaseUrl() + "/acct/8";
  EXPECT_TRUE(deactivateDigiCertACMEAccount(d).has_value());
  types::GoogleTrustTargetDetails g;
  g.AccountKeyPEM = kp.pem;
  EXPECT_TRUE(deactivateGoogleTrustACMEAccount(g).has_value());
  EXPECT_TRUE(ca_->Requests().empty());
}

TEST(ParsePrivateKeyPEM, FormsAndRefusals) {
  using pki_testing::TestKey;
  const TestKey rsa = pki_testing::NewRsaKey(), ec = pki_testing::NewEcKey("P-384"),
                ed = pki_testing::NewEd25519Key();
  const TestKey x{std::shared_ptr<EVP_PKEY>(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"), EVP_PKEY_free)};
  struct Case {
    std::string name, pem;
    int kind;             // EVP_PKEY_* of the key read
    std::string message;  // when refused
  };
  const std::vector<Case> cases = {
      {"PKCS#8 RSA", rsa.PrivatePem(true), EVP_PKEY_RSA, ""},
      {"PKCS#1 RSA", rsa.PrivatePem(), EVP_PKEY_RSA, ""},
      {"PKCS#8 EC", ec.PrivatePem(true), EVP_PKEY_EC, ""},
      {"SEC 1 EC", ec.PrivatePem(), EVP_PKEY_EC, ""},
      {"PKCS#8 Ed25519", ed.PrivatePem(true), EVP_PKEY_ED25519, ""},
      {"PKCS#8 X25519", x.PrivatePem(true), 0, "unsupported key type from PKCS8: *ecdh.PrivateKey"},
      {"no PEM block", "just text", 0, "failed to decode PEM block"},
      {"a block of no key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", 0,
       "failed to parse private key: unsupported format or algorithm (tried PKCS#8, SEC1, PKCS#1, OpenSSH)"},
      {"truncated", rsa.PrivatePem(true).substr(0, 200), 0, "failed to decode PEM block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto k = parsePrivateKeyPEM(c.pem);
    if (c.message.empty()) {
      ASSERT_TRUE(k) << k.error().Message();
      EXPECT_EQ(EVP_PKEY_get_base_id(k->get()), c.kind);
    } else {
      ASSERT_FALSE(k);
      EXPECT_EQ(k.error().Message(), c.message);
    }
  }
}

TEST(DigiCertDirectory, KnownTypesOnly) {
  for (const char* t : {"eu-demo", "us-demo", "eu-production", "us-production"}) {
    SCOPED_TRACE(t);
    auto url = digiCertDirectoryURL(t);
    ASSERT_TRUE(url) << url.error().Message();
    EXPECT_TRUE(url->starts_with("https://") && url->ends_with("/directory")) << *url;
  }
  EXPECT_NE(digiCertDirectoryURL("eu-demo").value(), digiCertDirectoryURL("us-demo").value());
  EXPECT_EQ(digiCertDirectoryURL("").error().Message(), "unsupported digicert directory type: ");
  EXPECT_EQ(digiCertDirectoryURL("US-DEMO").error().Message(), "unsupported digicert directory type: US-DEMO");
}

// P-521 and Ed25519 account keys sign as ES512 and EdDSA.
TEST_F(AcmeAccount, Es512AndEdDsaAccountKeys) {
  for (const char* kind : {"P-521", "ED25519"}) {
    SCOPED_TRACE(kind);
    const bool ed = std::string(kind) == "ED25519";
    const pki_testing::TestKey tk = ed ? pki_testing::NewEd25519Key() : pki_testing::NewEcKey("P-521");
    EVP_PKEY* key = tk.pkey.get();
    ca_->ClearRequests();
    ca_->Route("POST", "/acct/9", Reply::Json(200, R"({"status":"deactivated"})"));
    auto r = deactivateACMEAccount(client_, ca_->BaseUrl() + "/directory", tk.PrivatePem(true),
                                   ca_->BaseUrl() + "/acct/9");
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    const PostedJws jws = postedJws(*ca_);
    EXPECT_EQ(*jws.header.at("alg").As<std::string>(), ed ? "EdDSA" : "ES512");
    const std::string& sig = jws.signature;
    const std::string& input = jws.input;
    bool ok = false;
    if (ed) {
      EVP_MD_CTX* ctx = EVP_MD_CTX_new();
      ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
           EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                            reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
      EVP_MD_CTX_free(ctx);
    } else {
      ASSERT_EQ(sig.size(), 132u);
      ECDSA_SIG* s = ECDSA_SIG_new();
      const auto* p = reinterpret_cast<const unsigned char*>(sig.data());
      ECDSA_SIG_set0(s, BN_bin2bn(p, 66, nullptr), BN_bin2bn(p + 66, 66, nullptr));
      unsigned char* der = nullptr;
      int len = i2d_ECDSA_SIG(s, &der);
      EVP_MD_CTX* ctx = EVP_MD_CTX_new();
      ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha512(), nullptr, key) == 1 &&
           EVP_DigestVerify(ctx, der, static_cast<size_t>(len), reinterpret_cast<const unsigned char*>(input.data()),
                            input.size()) == 1;
      EVP_MD_CTX_free(ctx);
      OPENSSL_free(der);
      ECDSA_SIG_free(s);
    }
    EXPECT_TRUE(ok);
  }
}

}  // namespace
}  // namespace morvelin::sdk::internal
