#include "gateway/runtime/config_login.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "fake/fake_server.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/testing.h"
#include "gateway/runtime/services.h"

namespace morvelin::gateway {
namespace {

class ConfigLoginTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ResetConfigLoginForTesting();
    ResetServicesForTesting();
    setClusterIdentity("", "", "");
  }
};

TEST_F(ConfigLoginTest, AFirstLoginSlowerThanItsLimitGivesNothing) {
  testing::GatewayRoot root;
  SetFirstLoginTimeoutForTesting(Duration(int64_t{200} * 1000000));
  SetVoduvLoginFunction([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return loginResult{"creds", ClusterIdentity{"a", "p", "c"}, 0};
  });
  auto r = GetVoduvLoginDataWithContext();
  EXPECT_EQ(r.creds, "");
  EXPECT_TRUE(root.logs().Has("WARN: Gateway pod " + RunId() + ": retrieveVoduvLoginData timed out after 200ms"));
  // The abandoned login finishes on its own before the test ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

TEST_F(ConfigLoginTest, AFailedPartReadIsRetriedOnceAfterANewLogin) {
  testing::GatewayRoot root("config_protection_key_name = \"pk\"\n");
  auto voduv = fake::FakeServer::Start();
  std::atomic<int> calls{0};
  voduv->Route("GET", "/gateway-config/partial", [&](const fake::RecordedRequest& r) {
    ++calls;
    if (r.Header("vuvazevuvov-accesscreds") != "creds-2") return fake::Reply::Json(401, R"({"error":"expired"})");
    return fake::Reply::Json(200, R"({"cluster_id":"acc/p-admin/cl","ai_insights":{"models":[]}})");
  });
  UpdateVoduvApi(voduv::NewAPI(voduv->BaseUrl()));
  std::atomic<int> logins{0};
  SetVoduvLoginFunction([&] {
    const int n = ++logins;
    return loginResult{"creds-" + std::to_string(n), ClusterIdentity{"acc", "p-admin", "cl"},
                       std::chrono::duration_cast<std::chrono::seconds>(
                           (std::chrono::system_clock::now() + std::chrono::hours(1)).time_since_epoch())
                           .count()};
  });
  auto reply = RetrieveGatewayConfigurationPart("AiInsights");
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(reply->ClusterId, "acc/p-admin/cl");
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(logins.load(), 2);
  EXPECT_EQ(GetClusterId(), "acc/p-admin/cl");
  int instanceLines = 0;
  for (const auto& l : root.logs().Lines()) instanceLines += l.starts_with("ERROR: Instance: ");
  EXPECT_EQ(instanceLines, 1);
  auto reqs = voduv->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].query["config_part_type"], std::vector<std::string>{"AiInsights"});
  voduv->Stop();
}

TEST_F(ConfigLoginTest, IncompleteLoginIsRefusedBeforeAnyRequest) {
  testing::GatewayRoot root;
  auto voduv = fake::FakeServer::Start();
  UpdateVoduvApi(voduv::NewAPI(voduv->BaseUrl()));
  SetVoduvLoginFunction([] { return loginResult{}; });
  auto reply = RetrieveGatewayConfigurationPart("AiInsights");
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().Message().starts_with("cluster admin is invalid ")) << reply.error().Message();
  EXPECT_TRUE(voduv->Requests().empty());
  SetStartupFlag(true);
  EXPECT_EQ(RetrieveGatewayConfigurationPart("AiInsights").error().Message(),
            "voduv config part fetch skipped while completing startup from cluster cache or local config");
  voduv->Stop();
}

}  // namespace
}  // namespace morvelin::gateway
