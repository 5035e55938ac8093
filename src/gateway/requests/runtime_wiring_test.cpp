#include "gateway/requests/runtime_wiring.h"

#include <gtest/gtest.h>

#include "fake/voduv/fake_voduv.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/testing.h"
#include "gateway/requests/cache_access.h"
#include "gateway/requests/ds_values.h"
#include "gateway/requests/producer_test_doubles.h"
#include "gateway/requests/runtime_hooks.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/services.h"
#include "infra/utils/utils.h"

namespace morvelin::gateway::requests {
namespace {

// The gateway's own wiring installed over a gateway root, with the
// configuration service at a fake and a login that always succeeds; the
// hooks in place before are restored afterwards.
class Wired : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Hooks();
    SetGatewayCache(nullptr);
    voduv = fake::FakeVoduv::Start();
    voduv->Serve("ReportGetDynamicSecretValue");
    gateway::UpdateVoduvApi(voduv::NewAPI(voduv->BaseUrl()));
    gateway::SetVoduvLoginFunction([] {
      return gateway::loginResult{"voduv-creds", gateway::ClusterIdentity{"acc-1", "p-gw", "cluster-a"},
                                  std::chrono::duration_cast<std::chrono::seconds>(
                                      (std::chrono::system_clock::now() + std::chrono::hours(1)).time_since_epoch())
                                      .count()};
    });
    InstallRuntimeHooks();
  }
  void TearDown() override {
    UpdateHooks([this](RuntimeHooks& h) { h = saved_; });
    gateway::ResetConfigLoginForTesting();
    gateway::ResetServicesForTesting();
    gateway::setClusterIdentity("", "", "");
  }

  gateway::testing::GatewayRoot root;
  std::unique_ptr<fake::FakeVoduv> voduv;

 private:
  RuntimeHooks saved_;
};

types::DSRequestInfo Request(const std::string& target) {
  types::DSRequestInfo req;
  req.ItemName = "/ds/one";
  req.ClientInfo = types::DynamicSecretClientInfo{};
  req.ClientInfo->TargetName = target;
  req.ClientInfo->UniqueIdentifier = "u-7";
  req.ClientInfo->Host = "db.local";
  return req;
}

TEST_F(Wired, ProducedValuesAreReportedToTheConfigurationServiceAsTheGateway) {
  testing::Fixture f("mock");
  f.client->byName["t"] = testing::DbTarget("t", "u");
  ASSERT_TRUE(CreateDynamicSecretValue(*f.base, Request("t")));
  WaitDynamicSecretReports();
  auto sent = voduv->Server().Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/reporter");
  EXPECT_EQ(sent[0].Header("vuvazevuvov-accesscreds"), "voduv-creds");
  auto q = sent[0].query;
  EXPECT_EQ(q["account_id"], std::vector<std::string>{"acc-1"});
  EXPECT_EQ(q["cluster_name"], std::vector<std::string>{"cluster-a"});
  EXPECT_EQ(q["item_name"], std::vector<std::string>{"/ds/one"});
  EXPECT_EQ(q["dynamic_secret_tmp_user"], std::vector<std::string>{"user-1"});
  EXPECT_EQ(q["dynamic_secret_host"], std::vector<std::string>{"db.local"});
  EXPECT_EQ(q["status_code"], std::vector<std::string>{"200"});
  EXPECT_EQ(q["reporter_path"], std::vector<std::string>{"/get-dynamic-secret-value"});

  // A refused report is logged for the customer; the value was served anyway.
  voduv->SetReply("ReportGetDynamicSecretValue", fake::Reply::Json(500, R"({"error":"InternalError"})"));
  ASSERT_TRUE(CreateDynamicSecretValue(*f.base, Request("t")));
  WaitDynamicSecretReports();
  EXPECT_TRUE(root.logs().Has("ClusterId: acc-1/p-gw/cluster-a. Msg: failed to report audit log for get dynamic "
                              "secret value. Error: "));
}

// Refuses every update with its own text.
class Refusing : public testing::Targets {
 public:
  Result<types::UpdateItemOutput> UpdateItem(const types::UpdateItemInput&) override {
    return Fail("item is locked");
  }
};

TEST_F(Wired, AFailedFailureMessageUpdateGoesToTheGatewaysInformationLog) {
  Refusing client;
  UpdateDynamicSecretLastError(client, 9, "db down");
  EXPECT_TRUE(root.logs().Has("INFO: ClusterId: acc-1/p-gw/cluster-a, Gateway pod " + gateway::RunId() +
                              ": [UpdateDynamicSecretLastError] update failed  Gateway ID: " + utils::GetUUID() +
                              ", ERROR: db downitem is locked"));
}

}  // namespace
}  // namespace morvelin::gateway::requests
