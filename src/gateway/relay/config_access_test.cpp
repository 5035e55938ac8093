#include "gateway/relay/config_access.h"

#include <gtest/gtest.h>

#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/testing.h"

namespace morvelin::gateway {
namespace {

TEST(ConfigAccess, WithoutAManagerEveryAccessLogsAndGivesEmptyText) {
  testing::GatewayRoot root("", /*withManager=*/false);
  EXPECT_EQ(get("cluster_name"), "");
  EXPECT_EQ(getRaw("admin_uid_token"), "");
  EXPECT_EQ(rowKey("admin_access_key"), "");
  setConfig("cluster_name", Any::Of(std::string("x")));
  std::vector<std::string> expected{
      "ERROR: get: configManager is nil, config directory may not be writable",
      "ERROR: getRaw: configManager is nil, config directory may not be writable",
      "ERROR: rowKey: configManager is nil, config directory may not be writable",
      "ERROR: setConfig: configManager is nil, config directory may not be writable",
  };
  EXPECT_EQ(root.logs().Lines(), expected);
}

TEST(ConfigAccess, ReadsAndWritesThroughTheManager) {
  testing::GatewayRoot root("cluster_url = \"https%3A%2F%2Fgw\"\n");
  EXPECT_EQ(getRaw("cluster_url"), "https%3A%2F%2Fgw");
  setConfig("k", Any::Of(std::string("v")));
  EXPECT_EQ(get("k"), "v");
}

TEST(ClusterName, StoresAndGivesDefaultClusterWhenUnset) {
  testing::GatewayRoot root;
  EXPECT_EQ(GetClusterName(), "defaultCluster");
  EXPECT_EQ(get("cluster_name"), "defaultCluster");
}

}  // namespace
}  // namespace morvelin::gateway
