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

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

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

    const RecordedRequest* post = nullptr;
    auto reqs = ca_->Requests();
    for (const auto& q : reqs)
      if (q.method == "POST") post = &q;
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->Header("Content-Type"), "application/jose+json");
    auto jws = *json::ParseAny(post->body).value().As<AnyMap>();
    const std::string prot = *jws.at("protected").As<std::string>();
    const std::string payload = *jws.at("payload").As<std::string>();
    EXPECT_EQ(fromBase64Url(payload), R"({"status":"deactivated"})");
    auto header = *json::ParseAny(fromBase64Url(prot)).value().As<AnyMap>();
    EXPECT_EQ(*header.at("alg").As<std::string>(), rsa ? "RS256" : "ES256");
    EXPECT_EQ(*header.at("kid").As<std::string>(), accountURL);
    EXPECT_EQ(*header.at("url").As<std::string>(), accountURL);
    EXPECT_EQ(*header.at("nonce").As<std::string>(), "nonce-42");
    EXPECT_TRUE(verifies(kp.key, prot + "." + payload, fromBase64Url(*jws.at("signature").As<std::string>()), rsa));
  }
}

TEST_F(AcmeAccount, Failures) {
  KeyPair kp;
  generate(kp, false);
  ca_->Route("POST", "/acct/8", Reply::Json(403, R"({"type":"urn:ietf:params:acme:error:unauthorized"})"));
  auto r = deactivateACMEAccount(client_, ca_->BaseUrl() + "/directory", kp.pem, ca_->BaseUrl() + "/acct/8");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("ACME account deactivation failed: status 403")) << r.error().Message();

  r = deactivateACMEAccount(client_, ca_->BaseUrl() + "/directory", "not a key", ca_->BaseUrl() + "/acct/8");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "failed to parse ACME account key");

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

}  // namespace
}  // namespace morvelin::sdk::internal
