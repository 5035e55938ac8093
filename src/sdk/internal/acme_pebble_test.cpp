// The ACME account operations against a real RFC 8555 server: pebble on
// 127.0.0.1 (acme_pebble_testing.h), once without and once with external
// account binding required.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/json.h"
#include "core/scoped_env.h"
#include "core/testing/skip.h"
#include "infra/jwt/jwt.h"
#include "sdk/internal/acme_account.h"
#include "sdk/internal/acme_pebble_testing.h"

namespace morvelin::sdk::internal {
namespace {

constexpr const char* kKeyId = "kid-1";
// base64url of a 32-byte HMAC key.
constexpr const char* kHmac = "zWNDZM6eQGHWpSRTPal5eIUYFTu7EajVIoguysqZ9wG44nMEtx3MUAsUDkMTQ12W";

std::string b64url(const std::string& raw) { return jwt::EncodeSegment(raw); }

class AcmePebble : public ::testing::Test {
 protected:
  void Start(const acme_testing::PebbleOptions& opts) {
    if (!acme_testing::Pebble::Installed()) MORVELIN_SKIP_UNLESS_CI("pebble is not installed");
    const std::string err = pebble_.Start(opts);
    ASSERT_EQ(err, "");
    // The operations find the server through the override and trust its
    // certificate through the process's trusted-certificate setting.
    dirEnv_ = std::make_unique<testing::ScopedEnv>("MORVELIN_ACME_DIRECTORY_URL", pebble_.Directory().c_str());
    tlsEnv_ = std::make_unique<testing::ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", pebble_.CertPath().c_str());
  }

  http_ex::HttpResponse post(const pki_testing::TestKey& key, const std::string& url, const std::string& kid,
                             const std::string& payload) {
    auto reply = pebble_.Post(key.pkey, url, kid, payload);
    EXPECT_NE(reply.status, 0) << url;
    return reply;
  }

  std::string registerAccount(const pki_testing::TestKey& key) {
    auto reply = post(key, pebble_.DirEntry("newAccount"), "",
                      R"({"termsOfServiceAgreed":true,"contact":["mailto:ops@example.com"]})");
    EXPECT_EQ(reply.status, 201) << reply.body;
    return reply.Get("Location");
  }

  std::string contactOf(const pki_testing::TestKey& key, const std::string& account) {
    return pebble_.ContactOf(key.pkey, account);
  }

  acme_testing::Pebble pebble_;
  std::unique_ptr<testing::ScopedEnv> dirEnv_, tlsEnv_;
};

TEST_F(AcmePebble, DeactivatesARegisteredAccount) {
  Start({});
  const auto key = pki_testing::NewEcKey();
  const std::string account = registerAccount(key);
  ASSERT_FALSE(account.empty());
  auto done = deactivateACMEAccount(pebble_.Http(), pebble_.Directory(), key.PrivatePem(), account);
  ASSERT_TRUE(done) << done.error().Message();
  auto again = deactivateACMEAccount(pebble_.Http(), pebble_.Directory(), key.PrivatePem(), account);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Message().starts_with("failed to deactivate ACME account: ")) << again.error().Message();
}

TEST_F(AcmePebble, BootstrapRegistersWithTheBindingThenTheContactChangesAndTheAccountGoes) {
  Start({.eabKeyId = kKeyId, .eabHmacKey = kHmac});
  types::DigiCertTargetDetails d;
  d.DirectoryType = "eu-demo";
  d.Email = "a@example.com";
  d.EABKeyID = kKeyId;
  d.EABHMACKey = kHmac;
  auto account = bootstrapDigiCertACMEAccount(&d);
  ASSERT_TRUE(account) << account.error().Message();
  const auto& [pem, url] = *account;
  ASSERT_TRUE(pem.starts_with("-----BEGIN EC PRIVATE KEY-----")) << pem;
  ASSERT_TRUE(url.starts_with("https://127.0.0.1:")) << url;
  auto parsed = parsePrivateKeyPEM(pem);
  ASSERT_TRUE(parsed);
  const pki_testing::TestKey key{*parsed};
  EXPECT_EQ(contactOf(key, url), R"(["mailto:a@example.com"])");

  // The stored record still holds the binding; the change must not send it.
  d.AccountKeyPEM = pem;
  d.AccountURL = url;
  auto changed = updateDigiCertACMEContactEmail(&d, "b@example.com");
  ASSERT_TRUE(changed) << changed.error().Message();
  EXPECT_EQ(contactOf(key, url), R"(["mailto:b@example.com"])");
  EXPECT_EQ(d.Email, "a@example.com");

  auto gone = deactivateRegisteredDigiCertACMEAccount(&d);
  ASSERT_TRUE(gone) << gone.error().Message();
  auto again = deactivateRegisteredDigiCertACMEAccount(&d);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Message().starts_with("failed to deactivate ACME account: ")) << again.error().Message();
}

TEST_F(AcmePebble, AWrongHmacKeyIsRefusedByTheServer) {
  Start({.eabKeyId = kKeyId, .eabHmacKey = kHmac});
  types::GoogleTrustTargetDetails d;
  d.Environment = "staging";
  d.Email = "a@example.com";
  d.EABKeyID = kKeyId;
  d.EABHMACKey = b64url(std::string(32, 'x'));
  auto account = bootstrapGoogleTrustACMEAccount(&d);
  ASSERT_FALSE(account);
  EXPECT_TRUE(account.error().Message().starts_with("failed to register ACME account: status 40"))
      << account.error().Message();
  EXPECT_EQ(account.error().Message().find(kHmac), std::string::npos);
}

TEST(AcmeAccountOperations, RefuseBadRecordsBeforeAnyNetworkCall) {
  testing::ScopedEnv dir("MORVELIN_ACME_DIRECTORY_URL", "https://127.0.0.1:1/dir");
  auto errorOf = [](const auto& r) { return r ? std::string() : r.error().Message(); };
  types::DigiCertTargetDetails dc;
  dc.DirectoryType = "EU-DEMO";
  dc.Email = "a@example.com";
  dc.EABKeyID = "k";
  dc.EABHMACKey = "h";
  EXPECT_EQ(errorOf(bootstrapDigiCertACMEAccount(&dc)), "unsupported digicert directory type: EU-DEMO");
  EXPECT_EQ(errorOf(bootstrapDigiCertACMEAccount(nullptr)), "digicert target details are required");
  EXPECT_EQ(errorOf(bootstrapGoogleTrustACMEAccount(nullptr)), "google trust target details are required");

  types::GoogleTrustTargetDetails gt;
  gt.Environment = "staging";
  auto cfg = buildGoogleTrustACMEConfig(&gt);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Provider, "google-trust-staging");
  gt.Environment = "Staging";
  EXPECT_EQ(buildGoogleTrustACMEConfig(&gt)->Provider, "google-trust");
  EXPECT_EQ(errorOf(bootstrapGoogleTrustACMEAccount(&gt)),
            "invalid config: EAB credentials required for google-trust");

  struct Case {
    std::string key, url, email, wantDigiCert, wantGoogleTrust;
  } cases[] = {
      {"", "https://a", "b@x", "acme account key is missing", "ACME account key is missing"},
      {"k", "", "b@x", "acme account url is missing", "ACME account URL is missing"},
      {"k", "https://a", "", "email is required", "email is required"},
  };
  for (const auto& c : cases) {
    dc.DirectoryType = "us-demo";
    dc.AccountKeyPEM = c.key;
    dc.AccountURL = c.url;
    gt.AccountKeyPEM = c.key;
    gt.AccountURL = c.url;
    EXPECT_EQ(errorOf(updateDigiCertACMEContactEmail(&dc, c.email)), c.wantDigiCert);
    EXPECT_EQ(errorOf(updateGoogleTrustACMEContactEmail(&gt, c.email)), c.wantGoogleTrust);
  }
  dc.AccountKeyPEM.clear();
  EXPECT_EQ(errorOf(deactivateRegisteredDigiCertACMEAccount(&dc)), "acme account key is missing");
  gt.AccountKeyPEM = "k";
  gt.AccountURL.clear();
  EXPECT_EQ(errorOf(deactivateRegisteredGoogleTrustACMEAccount(&gt)), "ACME account URL is missing");
}

}  // namespace
}  // namespace morvelin::sdk::internal
