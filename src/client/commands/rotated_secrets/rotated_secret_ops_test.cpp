// The operations on stored rotated secrets as a gateway runs them for a
// caller (relay context): delete drops the gateway's cached value, and
// gateway-rotate-secret rotates the services without asking.
#include "client/commands/rotated_secrets/rotated_secret_ops.h"

#include <gtest/gtest.h>

#include "client/commands/common/local_gateway_testing.h"
#include "client/commands/common/proactive_cache_test_support.h"
#include "core/json.h"
#include "infra/types/items.h"

namespace morvelin::commands {
namespace {

class RotatedSecretOpsRelay : public testing::LocalGatewayTest {
 protected:
  void SetUp() override {
    LocalGatewayTest::SetUp();
    server_->Route("DELETE", "/config/rotated_secret", fake::Reply::Json(200, R"({"item_name":"/rs/a"})"));
    server_->Route("POST", "/config/rotated_secret/rotate", fake::Reply::Json(202, "{}"));
  }
  void TearDown() override {
    client::ResetRunnerHooks();
    LocalGatewayTest::TearDown();
  }
  static void Keep(const std::string& name) {
    types::GetRotatedSecretValueOutput v;
    cache::RedisCacheMetadataInput md;
    md.ItemName = name;
    gateway::requests::SaveSecretValueWithMetadata(name, Any::Of(v), md);
  }
};

TEST_F(RotatedSecretOpsRelay, DeleteDropsTheValueKeyWithOrWithoutTheLeadingSlash) {
  testing::ProactiveGatewayCache gateway;
  for (const std::string name : {"/rs/a", "rs/a"}) {
    Keep("/rs/a");
    Keep("/other");
    ASSERT_TRUE(gateway.Holds("/rs/a"));
    rotatedSecretDelete cmd;
    cmd.RsName = name;
    cmd.GatewayUrl = server_->BaseUrl();
    auto r = cmd.Run(client::RunContext{}, &client_, true);
    ASSERT_TRUE(r.ok()) << r.error->Message();
    EXPECT_FALSE(gateway.Holds("/rs/a")) << name;
    EXPECT_TRUE(gateway.Holds("/other")) << name;
  }
}

// A secret with two Windows services and no applications.
class ServicesClient : public client::testing::FakeClient {
 public:
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    EXPECT_TRUE(in.WithServicesDetails);
    types::Item item;
    item.ItemName = in.Name;
    auto& d = *item.ItemGeneralInfo->RotatedSecretDetailsInfo;
    d.RotatorType = "target-rotator";
    d.ServicesDetails = {types::WindowsService{.Name = "svc1", .Host = "h1"},
                         types::WindowsService{.Name = "svc2", .Host = "h2"}};
    types::DescribeItemOutput out;
    out.Item = item;
    return out;
  }
};

TEST_F(RotatedSecretOpsRelay, RelayedRotationOfTheServicesAsksNothing) {
  ServicesClient platform;
  rotateSecret cmd;
  cmd.RsName = "/rs/win";
  cmd.rotateAllServices = true;
  cmd.GatewayUrl = server_->BaseUrl();
  auto r = cmd.Run(client::RunContext{}, &platform, true);
  ASSERT_TRUE(r.ok()) << r.error->Message();
  EXPECT_TRUE(cmd.showWarning);
  size_t rotations = 0;
  for (const auto& req : server_->Requests()) {
    if (req.path != "/config/rotated_secret/rotate") continue;
    ++rotations;
    EXPECT_EQ(req.body,
              R"({"services":[{"name":"svc1","host":"h1"},{"name":"svc2","host":"h2"}]})");
  }
  EXPECT_EQ(rotations, 1u);
}

}  // namespace
}  // namespace morvelin::commands
