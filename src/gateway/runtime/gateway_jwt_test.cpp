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
#include "sdk/testing/client_stub.h"

namespace morvelin::gateway {
namespace {

// Answers "/gw-creds" slowly, counting the requests.
class JwtClient : public sdk::testing::ClientStub {
 public:
  Result<std::optional<auth::CredentialsReplyObj>> GetGatewayJWT(const types::GatewayJWTInput& in) override {
    const int n = ++requests;
    cluster = in.ClusterId;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auth::CredentialsReplyObj r;
    r.Credentials = "jwt-" + std::to_string(n);
    r.Expiry = std::chrono::duration_cast<std::chrono::seconds>(
                   (std::chrono::system_clock::now() + std::chrono::hours(1)).time_since_epoch())
                   .count();
    return std::optional<auth::CredentialsReplyObj>(r);
  }
  std::atomic<int> requests{0};
  std::string cluster;
};

class GatewayJWTTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_shared<JwtClient>();
    SetAdminAccountClientGetter([c = client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });
    setClusterIdentity("acc", "p-admin", "cl");
  }
  void TearDown() override {
    SetAdminAccountClientGetter(nullptr);
    setClusterIdentity("", "", "");
    ResetGatewayJWTForTesting();
  }
  std::shared_ptr<JwtClient> client;
};

TEST_F(GatewayJWTTest, ConcurrentCallersShareOneRequestAndTheFileHoldsTheToken) {
  testing::GatewayRoot root;
  ResetGatewayJWTForTesting();
  std::string a, b;
  std::thread t1([&] { a = GetGatewayJWT(); });
  std::thread t2([&] { b = GetGatewayJWT(); });
  t1.join();
  t2.join();
  EXPECT_EQ(client->requests.load(), 1);
  EXPECT_EQ(a, "jwt-1");
  EXPECT_EQ(b, "jwt-1");
  EXPECT_EQ(client->cluster, "acc/p-admin/cl");
  const std::string path = root.Path(kGatewayJWTFile);
  EXPECT_EQ(testing::GatewayRoot::Read(path), "jwt-1");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // What the gateway wrote is what a relayed command reads back.
  EXPECT_EQ(GetProxyJWT(), "jwt-1");
  // Still valid: no second request.
  EXPECT_EQ(GetGatewayJWT(), "jwt-1");
  EXPECT_EQ(client->requests.load(), 1);
}

TEST_F(GatewayJWTTest, AFileThatCannotBeWrittenKeepsThePreviousToken) {
  testing::GatewayRoot root;
  // A margin longer than the token's life: every call renews.
  ResetGatewayJWTForTesting(Duration(int64_t{7200} * 1000000000));
  EXPECT_EQ(GetGatewayJWT(), "jwt-1");
  std::filesystem::remove_all(root.root() + "/tmp");
  EXPECT_EQ(GetGatewayJWT(), "jwt-1");
  EXPECT_EQ(client->requests.load(), 2);
  EXPECT_TRUE(root.logs().Has("[generateGatewayJWT]  Error saving gateway JWT: Unable to "));
}

TEST_F(GatewayJWTTest, NoClusterIdNoRequest) {
  testing::GatewayRoot root;
  setClusterIdentity("acc", "", "cl");
  EXPECT_EQ(GetGatewayJWT(), "");
  EXPECT_EQ(client->requests.load(), 0);
  EXPECT_TRUE(root.logs().Has("[generateGatewayJWT] Error retrieving clusterId: "));
}

}  // namespace
}  // namespace morvelin::gateway
