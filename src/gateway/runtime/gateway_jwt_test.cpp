#include "gateway/runtime/gateway_jwt.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "gateway/relay/caller_data.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/testing.h"
#include "gateway/runtime/admin_client.h"
#include "fake/platform/platform.h"
#include "fake/platform/replies.h"

namespace morvelin::gateway {
namespace {

// The administrator is the fake platform's own API-key access; the platform
// answers "/gw-creds" after a delay.
class GatewayJWTTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = fake::FakePlatform::Start({.kfmCount = 1});
    ASSERT_TRUE(p) << p.error().Message();
    platform = std::move(*p);
    platform->Uid().SetJwtDelay(std::chrono::milliseconds(200));
    ResetAdminClientForTesting();
    setClusterIdentity("acc", "p-admin", "cl");
  }
  void TearDown() override {
    setClusterIdentity("", "", "");
    ResetGatewayJWTForTesting();
    ResetAdminClientForTesting();
    if (platform) platform->Stop();
  }
  std::string Settings() const {
    return "morvelin_url = \"" + platform->AccountUrl() + "\"\nadmin_access_id = \"" +
           platform->Access().accessId + "\"\nadmin_access_key = \"" + platform->Access().accessKey + "\"\n";
  }
  std::vector<fake::RecordedRequest> JwtRequests() const {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : platform->Account().Server().Requests())
      if (r.path == "/gw-creds") out.push_back(r);
    return out;
  }
  std::unique_ptr<fake::FakePlatform> platform;
};

TEST_F(GatewayJWTTest, ConcurrentCallersShareOneRequestAndTheFileHoldsTheToken) {
  testing::GatewayRoot root(Settings());
  ResetGatewayJWTForTesting();
  std::string a, b;
  std::thread t1([&] { a = GetGatewayJWT(); });
  std::thread t2([&] { b = GetGatewayJWT(); });
  t1.join();
  t2.join();
  auto reqs = JwtRequests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(a, "gw-jwt-1");
  EXPECT_EQ(b, "gw-jwt-1");
  EXPECT_EQ(fake::platform::Query(reqs[0], "cluster_identity"), "acc/p-admin/cl");
  const std::string path = root.Path(kGatewayJWTFile);
  EXPECT_EQ(testing::GatewayRoot::Read(path), "gw-jwt-1");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // What the gateway wrote is what a relayed command reads back.
  EXPECT_EQ(GetProxyJWT(), "gw-jwt-1");
  // Still valid: no second request.
  EXPECT_EQ(GetGatewayJWT(), "gw-jwt-1");
  EXPECT_EQ(JwtRequests().size(), 1u);
}

TEST_F(GatewayJWTTest, AFileThatCannotBeWrittenKeepsThePreviousToken) {
  testing::GatewayRoot root(Settings());
  // A margin longer than the token's life: every call renews.
  ResetGatewayJWTForTesting(Duration(int64_t{7200} * 1000000000));
  EXPECT_EQ(GetGatewayJWT(), "gw-jwt-1");
  std::filesystem::remove_all(root.root() + "/tmp");
  EXPECT_EQ(GetGatewayJWT(), "gw-jwt-1");
  EXPECT_EQ(JwtRequests().size(), 2u);
  EXPECT_TRUE(root.logs().Has("[generateGatewayJWT]  Error saving gateway JWT: Unable to "));
}

TEST_F(GatewayJWTTest, NoClusterIdNoRequest) {
  testing::GatewayRoot root(Settings());
  setClusterIdentity("acc", "", "cl");
  EXPECT_EQ(GetGatewayJWT(), "");
  EXPECT_TRUE(JwtRequests().empty());
  EXPECT_TRUE(root.logs().Has("[generateGatewayJWT] Error retrieving clusterId: "));
}

}  // namespace
}  // namespace morvelin::gateway
