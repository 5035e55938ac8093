#include "remote/pingfed/pingfed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/scoped_env.h"
#include "remote/testing/https_fake.h"

namespace morvelin::pingfed {
namespace {

using remote_testing::HttpsFake;
using remote_testing::TestCA;

// The admin API: checks the Basic and anti-forgery headers, fails the first
// `failures` requests with a 500, then answers the account.
class PingFederateTest : public ::testing::Test {
 protected:
  PingFederateTest() : fake_(ca_), cert_("PING_FEDERATE_CERTIFICATE", urlx::Base64StdEncode(ca_.ca.Pem()).c_str()) {
    fake_.server().Get(R"(/pf-admin-api/v1/administrativeAccounts/(\w+))",
                       [this](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard lock(mu_);
                         paths_.push_back(req.path + (req.params.empty() ? "" : "?" + req.get_param_value("filter")));
                         if (req.get_header_value("Authorization") != "Basic " + urlx::Base64StdEncode("admin:s3cr3t") ||
                             req.get_header_value("X-XSRF-Header") != "PingFederate") {
                           res.status = 401;
                           return res.set_content(R"({"resultId":"unauthorized","message":"bad credentials"})",
                                                  "application/json");
                         }
                         if (failures_ > 0) {
                           --failures_;
                           res.status = 500;
                           return res.set_content("boom", "text/plain");
                         }
                         res.set_content(R"({"username":")" + req.matches[1].str() + R"("})", "application/json");
                       });
    port_ = fake_.Start();
    ResetClientForTests();
    SetSleepForTests([this](Duration d) {
      std::lock_guard lock(mu_);
      sleeps_.push_back(d);
    });
  }
  ~PingFederateTest() override {
    SetSleepForTests({});
    ResetClientForTests();
  }
  Reply Get(const std::string& base, const StopCheck& stop = {}, const Headers& headers = {}) {
    return SendRequest(base, "GET", "administrativeAccounts/admin", "Get PingFederate Admin account",
                       headers.empty() ? PingFederateRequestHeaders("admin", "s3cr3t") : headers, "", 200, nullptr,
                       stop);
  }
  std::vector<std::string> Paths() {
    std::lock_guard lock(mu_);
    return paths_;
  }
  std::vector<Duration> Sleeps() {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

  TestCA ca_;
  HttpsFake fake_;
  testing::ScopedEnv cert_;
  int port_ = 0;
  std::mutex mu_;
  std::vector<std::string> paths_;
  std::vector<Duration> sleeps_;
  std::atomic<int> failures_ = 0;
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
  EXPECT_EQ(reply.body, R"({"username":"admin"})");
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/pf-admin-api/v1/administrativeAccounts/admin"}));
  EXPECT_TRUE(Sleeps().empty());
}

TEST_F(PingFederateTest, TwoFailuresThenSuccessWaitTwoThenFourSeconds) {
  failures_ = 2;
  auto reply = Get(fake_.Url());
  ASSERT_FALSE(reply.err) << reply.err->Message();
  EXPECT_EQ(Paths().size(), 3u);
  EXPECT_EQ(Sleeps(), (std::vector<Duration>{Seconds(2), Seconds(4)}));
}

TEST_F(PingFederateTest, ThreeFailuresNameThreeAttempts) {
  failures_ = 100;
  auto reply = Get(fake_.Url());
  ASSERT_TRUE(reply.err);
  EXPECT_EQ(reply.err->Message().rfind("send request failed after 3 attempts. Failed to Get PingFederate Admin account. Status 500", 0), 0u)
      << reply.err->Message();
  EXPECT_EQ(reply.body, "boom");
  EXPECT_EQ(Paths().size(), 3u);
  EXPECT_EQ(Sleeps(), (std::vector<Duration>{Seconds(2), Seconds(4)}));
}

TEST_F(PingFederateTest, StopCheckGivesOneAttempt) {
  std::vector<std::string> seen;
  auto reply = Get(fake_.Url(),
                   [&](const std::string& body, const Error& err) {
                     seen.push_back(body);
                     return true;
                   },
                   PingFederateRequestHeaders("admin", "wrong"));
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
      auto reply = Get(fake_.Url());
      ASSERT_TRUE(reply.err) << value;
      EXPECT_EQ(reply.err->Message(), "Failed to apply Ping Federate certificate") << value;
    }
  }
  EXPECT_TRUE(Paths().empty());
}

TEST_F(PingFederateTest, WithoutTheVariableThePrivateCaIsNotTrusted) {
  testing::ScopedEnv none("PING_FEDERATE_CERTIFICATE", nullptr);
  ResetClientForTests();
  auto reply = Get(fake_.Url(), [](const std::string&, const Error&) { return true; });
  ASSERT_TRUE(reply.err);
  EXPECT_NE(reply.err->Message().find("certificate"), std::string::npos) << reply.err->Message();
  EXPECT_TRUE(Paths().empty());
}

}  // namespace
}  // namespace morvelin::pingfed
