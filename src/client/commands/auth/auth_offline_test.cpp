// The `auth` command as a gateway runs it while the account service is out
// of reach: a console login is refused with the lost-connectivity answer, a
// relayed login is answered from what earlier logins left in the gateway's
// cache, and a Kubernetes login is minted offline or refused with its
// "[k8s-auth-offline]" reason. Run through the command line of the program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "client/commands/common/auth_command.h"
#include "client/commands/auth/auth_cache.h"
#include "client/config/credentials.h"
#include "client/registry.h"
#include "client/runner.h"
#include "client/test_support.h"
#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "infra/cache_frontend/in_process_cache_testing.h"

namespace morvelin::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* k503 = "Status 503 Service Temporarily Unavailable unable, ";

class OfflineAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAuth(reg_);
    if (const char* h = std::getenv("HOME")) oldHome_ = h;
    home_ = test_env::NewScratchFolder("mv-auth-offline");
    ASSERT_NE(home_, "");
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", oldHome_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(home_, ec);
    client::ResetRunnerHooks();
  }
  // Relay context (a gateway runs the command for its caller) or a console.
  static void Relayed(bool relay) {
    client::RunnerHooks h;
    h.gatewayURL = [] { return std::string(); };
    h.isCurlContext = [relay] { return relay; };
    h.applyTrustedTLSCertificateFile = [](const std::string&) {};
    client::SetRunnerHooks(h);
  }
  client::testing::RunOutcome Run(const std::vector<std::string>& args) {
    return client::testing::RunLine(reg_, args);
  }
  static std::string ErrorOf(const client::testing::RunOutcome& o) { return o.err ? o.err->Message() : ""; }

  client::Registry reg_;
  cache::testing::InProcessGatewayCache gw_;
  std::string home_, oldHome_;
};

TEST_F(OfflineAuth, AConsoleLoginIsRefusedWithTheLostConnectivityAnswer) {
  Relayed(false);
  gw_.Offline();
  auto r = Run({"auth", "--access-id", "p-1", "--access-key", "right-key-Tc4Yk9Wf2J"});
  EXPECT_EQ(ErrorOf(r), std::string(k503) + "to perform authentication - the Gateway lost connectivity to Morvelin SaaS");
  EXPECT_EQ(r.out.find("right-key-Tc4Yk9Wf2J"), std::string::npos);
}

TEST_F(OfflineAuth, ARelayedLoginIsAnsweredFromTheCacheOnlyForTheSameSecret) {
  Relayed(true);
  Auth earlier;
  earlier.AccessType = "access_key";
  earlier.AccessID = "p-1";
  earlier.AccessKey = "right-key-Tc4Yk9Wf2J";
  config::Credentials creds;
  creds.Token = "t-cached-Mx8Rq3Vn6D";
  creds.AccessId = "p-1";
  creds.Expiry = 4102444800;
  setAuthCache(earlier, config::kAccessKey, creds);
  gw_.Offline();

  auto ok = Run({"auth", "--access-id", "p-1", "--access-key", "right-key-Tc4Yk9Wf2J"});
  ASSERT_EQ(ErrorOf(ok), "");
  EXPECT_NE(ok.out.find("t-cached-Mx8Rq3Vn6D"), std::string::npos) << ok.out;

  auto wrong = Run({"auth", "--access-id", "p-1", "--access-key", "wrong-key"});
  EXPECT_EQ(ErrorOf(wrong), std::string(k503) + "[ACCESS_KEY-AUTH-CACHE] unable to get token from cache");
  EXPECT_EQ(wrong.out.find("t-cached-Mx8Rq3Vn6D"), std::string::npos) << wrong.out;
}

TEST_F(OfflineAuth, AKubernetesLoginIsMintedOfflineOrRefusedWithItsReason) {
  Relayed(false);
  gw_.Offline();
  auto gateway = fake::FakeServer::Start();
  const std::vector<std::string> login = {"auth",
                                          "--access-type",
                                          "k8s",
                                          "--access-id",
                                          "p-k8s",
                                          "--k8s-auth-config-name",
                                          "conf",
                                          "--k8s-service-account-token",
                                          urlx::Base64StdEncode("sa.jwt.sig"),
                                          "--gateway-url",
                                          gateway->BaseUrl()};

  // The gateway does not hand out the Kubernetes token.
  gateway->Route("GET", "/api/k8s-auth", fake::Reply::Json(401, "no such config"));
  auto refused = Run(login);
  EXPECT_EQ(ErrorOf(refused), std::string(k503) +
                                  "[k8s-auth-offline] Error: failed to fetch k8s auth token. Got Error response "
                                  "from Gateway: no such config");

  // The token comes, but no earlier login left the method's rules in the
  // cache, so nothing can be minted.
  gateway->Route("GET", "/api/k8s-auth", fake::Reply::Json(200, R"({"token":"k8s-token"})"));
  auto notEligible = Run(login);
  EXPECT_EQ(ErrorOf(notEligible), std::string(k503) + "offline k8s mint not eligible");

  // The fake server keeps no body of a GET; its length shows the decoded
  // token went out: {"k8s_auth_name":"conf","service_account_jwt":"sa.jwt.sig"}.
  const auto reqs = gateway->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs.back().Header("Content-Length"), "59");
}

}  // namespace
}  // namespace morvelin::commands
