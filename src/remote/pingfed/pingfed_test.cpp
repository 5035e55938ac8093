#include "remote/pingfed/pingfed.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/scoped_env.h"
#include "fake/connector_services.h"

namespace morvelin::pingfed {
namespace {

using fake::HttpsService;

// The admin API fake (Basic and anti-forgery headers checked, FailNext for
// 500s) with its CA trusted, and the pauses between attempts recorded.
class PingFederateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fake_.Start(), "");
    port_ = fake_.Port();
    cert_ = std::make_unique<testing::ScopedEnv>("PING_FEDERATE_CERTIFICATE", fake_.CaCertBase64().c_str());
    ResetClientForTests();
    SetSleepForTests([this](Duration d) {
      std::lock_guard lock(mu_);
      sleeps_.push_back(d);
    });
  }
  void TearDown() override {
    SetSleepForTests({});
    ResetClientForTests();
  }
  Reply Get(const std::string& base, const StopCheck& stop = {}, const Headers& headers = {}) {
    return SendRequest(base, "GET", std::string("administrativeAccounts/") + HttpsService::kUser,
                       "Get PingFederate Admin account",
                       headers.empty() ? PingFederateRequestHeaders(HttpsService::kUser, HttpsService::kPassword)
                                       : headers,
                       "", 200, nullptr, stop);
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const auto& r : fake_.Server().Requests()) paths.push_back(r.target);
    return paths;
  }
  std::vector<Duration> Sleeps() {
    std::lock_guard lock(mu_);
    return sleeps_;
  }
  std::string Url() const { return fake_.BaseUrl(); }

  fake::PingFederateService fake_;
  std::unique_ptr<testing::ScopedEnv> cert_;
  int port_ = 0;
  std::mutex mu_;
  std::vector<Duration> sleeps_;
};

TEST(PingFederateRequestHeaders, ExactlyThreeHeaders) {
  EXPECT_EQ(PingFederateRequestHeaders("admin", ""),
            (Headers{{"Authorization", "Basic YWRtaW46"},
                     {"Content-Type", "application/json"},
                     {"X-XSRF-Header", "PingFederate"}}));
  EXPECT_EQ(PingFederateRequestHeaders("a:b", "p@ss:w/rd").at("Authorization"),
            "Basic " + urlx::Base64StdEncode("a:b:p@ss:w/rd"));
}

TEST_F(PingFederateTest, HttpBaseUrlStillGoesOverHttpsToTheSameHostAndPort) {
  auto reply = Get("http://127.0.0.1:" + std::to_string(port_) + "/ignored/path");
  ASSERT_FALSE(reply.err) << reply.err->Message();
  EXPECT_TRUE(reply.body.starts_with(std::string(R"({"username":")") + HttpsService::kUser + "\"")) << reply.body;
  EXPECT_EQ(Paths(), (std::vector<std::string>{std::string("/pf-admin-api/v1/administrativeAccounts/") + HttpsService::kUser}));
  EXPECT_TRUE(Sleeps().empty());
}

TEST_F(PingFederateTest, TwoFailuresThenSuccessWaitTwoThenFourSeconds) {
  fake_.FailNext(2);
  auto reply = Get(Url());
  ASSERT_FALSE(reply.err) << reply.err->Message();
  EXPECT_EQ(Paths().size(), 3u);
  EXPECT_EQ(Sleeps(), (std::vector<Duration>{Seconds(2), Seconds(4)}));
}

TEST_F(PingFederateTest, ThreeFailuresNameThreeAttempts) {
  fake_.FailNext(100);
  auto reply = Get(Url());
  ASSERT_TRUE(reply.err);
  EXPECT_EQ(reply.err->Message().rfind("send request failed after 3 attempts. Failed to Get PingFederate Admin account. Status 500", 0), 0u)
      << reply.err->Message();
  EXPECT_EQ(reply.body, "boom");
  EXPECT_EQ(Paths().size(), 3u);
  EXPECT_EQ(Sleeps(), (std::vector<Duration>{Seconds(2), Seconds(4)}));
}

TEST_F(PingFederateTest, StopCheckGivesOneAttempt) {
  std::vector<std::string> seen;
  auto reply = Get(Url(),
                   [&](const std::string& body, const Error& err) {
                     seen.push_back(body);
                     return true;
                   },
                   PingFederateRequestHeaders(HttpsService::kUser, "wrong"));
  ASSERT_TRUE(reply.err);
  EXPECT_EQ(reply.err->Message(),
            "Desc: Failed to Get PingFederate Admin account. Status 401 Unauthorized, Error: . Message: bad credentials")
      << reply.err->Message();
  EXPECT_EQ(Paths().size(), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"resultId":"unauthorized","message":"bad credentials"})"}));
  EXPECT_TRUE(Sleeps().empty());
}

TEST_F(PingFederateTest, CertificateVariableWithoutPemFailsEveryRequest) {
  for (const char* value : {"bm90IGEgY2VydGlmaWNhdGU=", "%%% not base64"}) {
    testing::ScopedEnv bad("PING_FEDERATE_CERTIFICATE", value);
    ResetClientForTests();
    for (int i = 0; i < 2; ++i) {
      auto reply = Get(Url());
      ASSERT_TRUE(reply.err) << value;
      EXPECT_EQ(reply.err->Message(), "Failed to apply Ping Federate certificate") << value;
    }
  }
  EXPECT_TRUE(Paths().empty());
}

TEST_F(PingFederateTest, WithoutTheVariableThePrivateCaIsNotTrusted) {
  testing::ScopedEnv none("PING_FEDERATE_CERTIFICATE", nullptr);
  ResetClientForTests();
  auto reply = Get(Url(), [](const std::string&, const Error&) { return true; });
  ASSERT_TRUE(reply.err);
  EXPECT_NE(reply.err->Message().find("certificate"), std::string::npos) << reply.err->Message();
  EXPECT_TRUE(Paths().empty());
}

}  // namespace
}  // namespace morvelin::pingfed
