#include "gateway/runtime/config_login.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "core/testing/thread_count.h"
#include "fake/platform/platform.h"
#include "fake/voduv/fake_voduv.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/testing.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/services.h"

namespace morvelin::gateway {
namespace {

// The administrator is the fake platform's own API-key access, whose
// account-service credentials name account "acc-fake"; the configuration
// service is the fake of the operation table.
class ConfigLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = fake::FakePlatform::Start({.kfmCount = 1});
    ASSERT_TRUE(p) << p.error().Message();
    platform = std::move(*p);
    platform->Auth().SetAccountId("acc-fake");
    voduv = fake::FakeVoduv::Start();
    ResetAdminClientForTesting();
  }
  void TearDown() override {
    ResetConfigLoginForTesting();
    ResetServicesForTesting();
    ResetAdminClientForTesting();
    setClusterIdentity("", "", "");
    if (voduv) voduv->Server().Stop();
    if (platform) platform->Stop();
  }
  std::string Settings() const {
    return "morvelin_url = \"" + platform->AccountUrl() + "\"\nadmin_access_id = \"" +
           platform->Access().accessId + "\"\nadmin_access_key = \"" + platform->Access().accessKey +
           "\"\ncluster_name = \"cl\"\n";
  }
  std::unique_ptr<fake::FakePlatform> platform;
  std::unique_ptr<fake::FakeVoduv> voduv;
};

TEST_F(ConfigLoginTest, AFirstLoginSlowerThanItsLimitGivesNothing) {
  testing::GatewayRoot root(Settings());
  SetFirstLoginTimeoutForTesting(Duration(int64_t{200} * 1000000));
  platform->Auth().SetLoginDelay(std::chrono::milliseconds(600));
  auto r = GetVoduvLoginDataWithContext(http_ex::CancelContext::Background());
  EXPECT_EQ(r.creds, "");
  EXPECT_TRUE(root.logs().Has("WARN: Gateway pod " + RunId() + ": retrieveVoduvLoginData timed out after 200ms"));
  // The abandoned login finishes on its own before the test ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
}

TEST_F(ConfigLoginTest, AFailedPartReadIsRetriedOnceAfterANewLogin) {
  testing::GatewayRoot root(Settings() + "config_protection_key_name = \"pk\"\n");
  UpdateVoduvApi(voduv::NewAPI(voduv->BaseUrl()));
  voduv->Server().Enqueue(fake::Reply::Json(401, R"({"error":"Unauthorized","message":"credentials expired"})"));
  auto reply = RetrieveGatewayConfigurationPart("AiInsights");
  ASSERT_TRUE(reply) << reply.error().Message();
  const std::string cluster = "acc-fake/" + platform->Access().accessId + "/cl";
  EXPECT_EQ(GetClusterId(), cluster);
  EXPECT_EQ(GetAdminAccountId(), "acc-fake");
  int instanceLines = 0;
  for (const auto& l : root.logs().Lines()) instanceLines += l.starts_with("ERROR: Instance: ");
  EXPECT_EQ(instanceLines, 1);
  auto reqs = voduv->Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.query.at("config_part_type"), std::vector<std::string>{"AiInsights"});
    // The administrator's account-service credentials, as the platform issued them.
    const std::string creds = r.Header("vuvazevuvov-accesscreds");
    EXPECT_NE(fake::VerifiedJwtPayload(platform->Auth().SigningKey(), creds), "");
  }
}

TEST_F(ConfigLoginTest, IncompleteLoginIsRefusedBeforeAnyRequest) {
  testing::GatewayRoot root;  // no administrator configured
  UpdateVoduvApi(voduv::NewAPI(voduv->BaseUrl()));
  auto reply = RetrieveGatewayConfigurationPart("AiInsights");
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().Message().starts_with("cluster admin is invalid ")) << reply.error().Message();
  EXPECT_TRUE(voduv->Server().Requests().empty());
  EXPECT_TRUE(root.logs().Has("Error retrieving adminAccountClient: empty access id, Pod: " + RunId()));
  SetStartupFlag(true);
  EXPECT_EQ(RetrieveGatewayConfigurationPart("AiInsights").error().Message(),
            "voduv config part fetch skipped while completing startup from cluster cache or local config");
}

// A login whose peer never answers, given up after its 100 ms each time:
// the logins wait on their pool, which holds no more threads than its own.
// No platform runs here: its servers start their threads while the test
// counts.
TEST(ConfigLoginPool, LoginsThatNeverAnswerHoldNoMoreThanThePoolsThreads) {
  testing::GatewayRoot root;
  struct Held {
    std::mutex mu;
    std::condition_variable cv;
    bool answering = false;
    int reached = 0;
  };
  // One answered login first: what the first call loads is not counted.
  SetVoduvLoginFunction([] { return loginResult{"creds-1", {}, 0}; });
  EXPECT_EQ(retrieveVoduvLoginDataWithTimeout(http_ex::CancelContext::Background(), Seconds(10)).creds, "creds-1");
  auto held = std::make_shared<Held>();
  SetVoduvLoginFunction([held] {
    std::unique_lock lock(held->mu);
    ++held->reached;
    held->cv.wait(lock, [&] { return held->answering; });
    return loginResult{};
  });
  const size_t before = test_env::ThreadCount();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(retrieveVoduvLoginDataWithTimeout(http_ex::CancelContext::Background(), Milliseconds(100)).creds, "");
  EXPECT_LE(test_env::ThreadCount(), before + kLimitedLoginThreads);
  EXPECT_TRUE(root.logs().Has("WARN: Gateway pod " + RunId() + ": retrieveVoduvLoginData timed out after 100ms"));
  {
    std::lock_guard lock(held->mu);
    // The logins given up while queued never started.
    EXPECT_LE(held->reached, static_cast<int>(kLimitedLoginThreads));
    held->answering = true;
    held->cv.notify_all();
  }
  ResetConfigLoginForTesting();
}

// A login that never answers: the wait ends with its caller, whose context is
// cancelled or runs out, also when the login has no limit of its own.
TEST(ConfigLoginPool, TheWaitForALoginEndsWithItsCaller) {
  testing::GatewayRoot root;
  auto answering = std::make_shared<std::atomic<bool>>(false);
  SetVoduvLoginFunction([answering] {
    while (!*answering) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return loginResult{};
  });
  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  struct Case {
    const char* name;
    http_ex::CancelContext ctx;
    Duration timeout;
    std::string warning;
  } cases[] = {
      {"cancelled", http_ex::CancelContext::Background().WithStop(stop.get_token()), Seconds(60),
       "stopped waiting for retrieveVoduvLoginData: context canceled"},
      {"deadline, no limit of its own", http_ex::CancelContext::Background().WithTimeout(Milliseconds(200)),
       Duration(0), "stopped waiting for retrieveVoduvLoginData: context deadline exceeded"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(retrieveVoduvLoginDataWithTimeout(c.ctx, c.timeout).creds, "") << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    EXPECT_TRUE(root.logs().Has("WARN: Gateway pod " + RunId() + ": " + c.warning)) << c.name;
  }
  *answering = true;
  ResetConfigLoginForTesting();
}

}  // namespace
}  // namespace morvelin::gateway
