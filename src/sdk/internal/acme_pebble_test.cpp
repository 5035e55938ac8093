// ACME account deactivation against a real RFC 8555 server: pebble, started
// on 127.0.0.1 with a TLS certificate made here. An account is registered
// with the server first, then deactivated through the client; the server
// then refuses the account, so a second deactivation fails.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <openssl/bn.h>

#include <chrono>
#include <thread>

#include "core/json.h"
#include "infra/jwt/jwt.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "sdk/internal/acme_account.h"
#include "core/testing/skip.h"

extern char** environ;

namespace morvelin::sdk::internal {
namespace {

std::string b64url(const std::string& raw) { return jwt::EncodeSegment(raw); }

std::string coordinate(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  std::string out(32, '\0');
  BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), 32);
  BN_free(bn);
  return out;
}

class AcmePebble : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/pebble", X_OK) != 0) MORVELIN_SKIP_UNLESS_CI("pebble is not installed");
    auto [out, status] = pki_testing::RunCommand(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        dir_.path() + "/tls.key -out " + dir_.path() + "/tls.pem 2>&1");
    ASSERT_EQ(status, 0) << out;
    port_ = redis_testing::FreePort();
    const std::string config = R"({"pebble":{"listenAddress":"127.0.0.1:)" + std::to_string(port_) +
                               R"(","managementListenAddress":"127.0.0.1:)" + std::to_string(redis_testing::FreePort()) +
                               R"(","certificate":")" + dir_.path() + R"(/tls.pem","privateKey":")" + dir_.path() +
                               R"(/tls.key","httpPort":)" + std::to_string(redis_testing::FreePort()) +
                               R"(,"tlsPort":)" + std::to_string(redis_testing::FreePort()) +
                               R"(,"ocspResponderURL":"","externalAccountBindingRequired":false}})";
    const std::string configPath = dir_.Write("pebble.json", config);
    std::vector<std::string> env = {"PEBBLE_WFE_NONCEREJECT=0", "PEBBLE_VA_NOSLEEP=1"};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = "/usr/bin/pebble", flag = "-config";
    char* argv[] = {prog.data(), flag.data(), const_cast<char*>(configPath.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid_, prog.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    http_ex::ClientOptions opts;
    opts.tls.rootsPem = pki_testing::RunCommand("cat " + dir_.path() + "/tls.pem").first;
    client_ = std::make_unique<http_ex::HttpClient>(opts);
    directory_ = "https://127.0.0.1:" + std::to_string(port_) + "/dir";
    for (int i = 0; i < 100; ++i) {
      auto r = client_->Do(http_ex::CancelContext::Background().WithTimeout(Seconds(2)),
                           {.method = "GET", .url = directory_});
      if (r && r->status == 200) {
        dirBody_ = r->body;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "pebble did not start";
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string dirEntry(const std::string& name) {
    auto m = json::ParseAny(dirBody_).value();
    return *m.As<AnyMap>()->at(name).As<std::string>();
  }

  // Registers an account for the key (a JWS with the key itself) and
  // returns its URL.
  std::string registerAccount(const pki_testing::TestKey& key) {
    auto nonceReply = client_->Do(http_ex::CancelContext::Background().WithTimeout(Seconds(10)),
                                  {.method = "HEAD", .url = dirEntry("newNonce")});
    EXPECT_TRUE(nonceReply);
    const std::string url = dirEntry("newAccount");
    const std::string jwk = R"({"crv":"P-256","kty":"EC","x":")" +
                            b64url(coordinate(key.pkey.get(), OSSL_PKEY_PARAM_EC_PUB_X)) + R"(","y":")" +
                            b64url(coordinate(key.pkey.get(), OSSL_PKEY_PARAM_EC_PUB_Y)) + R"("})";
    const std::string prot = b64url(R"({"alg":"ES256","jwk":)" + jwk + R"(,"nonce":")" +
                                    nonceReply->Get("Replay-Nonce") + R"(","url":")" + url + R"("})");
    const std::string payload = b64url(R"({"termsOfServiceAgreed":true,"contact":["mailto:ops@example.com"]})");
    auto sig = jwt::GetSigningMethod("ES256")->Sign(prot + "." + payload, jwt::Key::FromPkey(key.pkey, true));
    EXPECT_TRUE(sig);
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Content-Type", "application/jose+json"}};
    req.body = R"({"protected":")" + prot + R"(","payload":")" + payload + R"(","signature":")" + b64url(*sig) +
               R"("})";
    auto reply = client_->Do(http_ex::CancelContext::Background().WithTimeout(Seconds(10)), req);
    EXPECT_TRUE(reply);
    EXPECT_EQ(reply->status, 201) << reply->body;
    return reply->Get("Location");
  }

  pki_testing::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::unique_ptr<http_ex::HttpClient> client_;
  std::string directory_, dirBody_;
};

TEST_F(AcmePebble, DeactivatesARegisteredAccount) {
  const auto key = pki_testing::NewEcKey();
  const std::string account = registerAccount(key);
  ASSERT_FALSE(account.empty());
  auto done = deactivateACMEAccount(*client_, directory_, key.PrivatePem(), account);
  ASSERT_TRUE(done) << done.error().Message();
  auto again = deactivateACMEAccount(*client_, directory_, key.PrivatePem(), account);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Message().starts_with("failed to deactivate ACME account: ")) << again.error().Message();
}

}  // namespace
}  // namespace morvelin::sdk::internal
