// The deactivation of a target's ACME account against a real RFC 8555
// server: pebble on 127.0.0.1 (acme_pebble_testing.h).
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

}  // namespace
}  // namespace morvelin::sdk::internal
