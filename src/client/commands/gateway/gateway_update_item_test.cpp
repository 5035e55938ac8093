// After a classic key's update through the gateway its cached value is
// dropped, and only that entry; a refused update keeps it.
#include <gtest/gtest.h>

#include "client/commands/common/families.h"
#include "client/config/profile.h"
#include "client/profile.h"
#include "client/commands/common/items_read_test_support.h"
#include "fake/fake_server.h"

namespace morvelin::commands {
namespace {

struct KeyPlatform : client::testing::FakeClient {
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    types::Item item;
    item.ItemName = in.Name;
    item.ItemID = 7;
    item.ItemType = "CLASSIC_KEY";
    types::DescribeItemOutput out;
    out.Item = item;
    return out;
  }
};

using GatewayUpdateItemCache = testing::ItemCommandTest<KeyPlatform, RegisterGatewayCommands>;

TEST_F(GatewayUpdateItemCache, AClassicKeyUpdateDropsItsCachedValue) {
  auto gw = fake::FakeServer::Start();
  ASSERT_NE(gw, nullptr);
  int status = 202;
  gw->Route("PUT", "/config/classic_key",
            [&status](const fake::RecordedRequest&) { return fake::Reply::Json(status, "{}"); });
  testing::ActiveMemoryCache active;
  testing::GiveCallerKey(*platform);
  const std::string key =
      client::cache::CalcGetSecretCacheKey("export-classic-key", "p-1_03c7c0ace395d80182db07ae2c30f034", {"/k"});
  ASSERT_TRUE(active.cache->Set(key, Any::Of(true)));
  ASSERT_TRUE(active.cache->Set("other", Any::Of(true)));

  status = 400;
  auto refused = Run({"gateway-update-item", "-n", "/k", "-t", "classic-key", "-u", gw->BaseUrl()});
  ASSERT_TRUE(refused.err);
  EXPECT_EQ(refused.err->Message().rfind("failed to update  the requested item: ", 0), 0u) << refused.err->Message();
  EXPECT_TRUE(active.cache->Get(key));

  status = 202;
  auto r = Run({"gateway-update-item", "-n", "/k", "-t", "classic-key", "-u", gw->BaseUrl()});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_FALSE(active.cache->Get(key));
  EXPECT_TRUE(active.cache->Get("other"));
}

}  // namespace
}  // namespace morvelin::commands
