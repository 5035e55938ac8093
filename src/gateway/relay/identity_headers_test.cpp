#include "gateway/relay/identity_headers.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/testing.h"

namespace morvelin::gateway {
namespace {

using Values = std::vector<std::string>;

Values headerOf(const std::vector<sdk::Option>& opts, const char* name, sdk::Header start = {}) {
  sdk::Config c;
  c.CustomHeaders = std::move(start);
  sdk::ApplyOptions(c, opts);
  auto it = c.CustomHeaders.find(name);
  return it == c.CustomHeaders.end() ? Values{} : it->second;
}

TEST(IdentityHeaders, ValueFormsWithAndWithoutPublicMode) {
  testing::GatewayRoot root("cluster_url = \"https://gw.example:8000\"\n");
  setClusterIdentity("acc-1", "p-admin", "cl");
  struct Case {
    const char* name;
    const char* publicEnv;  // null: unset
    sdk::Option opt;
    const char* header;
    Values want;
  };
  const std::vector<Case> cases{
      {"identity given", nullptr, WithClusterIdHeaderValue("a/p/c"), "Gw-Cluster-Identity", {"a/p/c"}},
      {"identity given, public", "", WithClusterIdHeaderValue("a/p/c"), "Gw-Cluster-Identity",
       {"morvelin-public-gateway"}},
      {"empty identity: the cluster's", nullptr, WithClusterIdHeaderValue(""), "Gw-Cluster-Identity",
       {"acc-1/p-admin/cl"}},
      {"no value form, public", "yes", WithClusterIdHeader(), "Gw-Cluster-Identity", {"morvelin-public-gateway"}},
      {"url given", nullptr, WithGatewayUrlHeaderValue("https://relay:8000"), "Gw-Address", {"https://relay:8000"}},
      {"empty url: cluster_url", nullptr, WithGatewayUrlHeaderValue(""), "Gw-Address", {"https://gw.example:8000"}},
      {"url, public mode changes nothing", "", WithGatewayUrlHeader(), "Gw-Address", {"https://gw.example:8000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    morvelin::testing::ScopedEnv env("MORVELIN_PUBLIC", c.publicEnv);
    EXPECT_EQ(headerOf({c.opt}, c.header), c.want);
  }
  setClusterIdentity("", "", "");
}

TEST(IdentityHeaders, AnExistingValueIsKeptAndTheNewOneAdded) {
  testing::GatewayRoot root;
  morvelin::testing::ScopedEnv env("MORVELIN_PUBLIC", nullptr);
  sdk::Header start{{"Gw-Address", {"https://old"}}};
  EXPECT_EQ(headerOf({WithGatewayUrlHeaderValue("https://new")}, "Gw-Address", start),
            (Values{"https://old", "https://new"}));
}

TEST(ClusterIdentity, EmptyWhileAnyPartIsMissing) {
  testing::GatewayRoot root;
  setClusterIdentity("acc", "", "cl");
  EXPECT_EQ(GetClusterId(), "");
  EXPECT_EQ(GetClusterIdentityString(), "");
  setClusterIdentity("acc", "p-1", "cl");
  EXPECT_EQ(GetClusterId(), "acc/p-1/cl");
  setClusterIdentity("", "", "");
}

}  // namespace
}  // namespace morvelin::gateway
