#include "gateway/runtime/admin_client.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "core/testing/thread_count.h"
#include "fake/fake_server.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/testing.h"
#include "gateway/runtime/services.h"
#include "infra/morvelin_api/auth/api.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::gateway {
namespace {

using morvelin::testing::ScopedEnv;

// A client that keeps the configuration it was built from.
class BuiltClient : public sdk::testing::ClientStub {
 public:
  explicit BuiltClient(std::shared_ptr<sdk::Config> c) : cfg(std::move(c)) {}
  std::shared_ptr<sdk::Config> GetConfig() override { return cfg; }
  std::shared_ptr<sdk::Config> cfg;
};

class AdminClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::SetNewClient([this](std::shared_ptr<sdk::Config> cfg) -> Result<std::shared_ptr<sdk::AdminClient>> {
      ++builds;
      last = cfg;
      return std::shared_ptr<sdk::AdminClient>(std::make_shared<BuiltClient>(cfg));
    });
    ResetAdminClientForTesting();
  }
  void TearDown() override {
    sdk::SetNewClient(nullptr);
    ResetAdminClientForTesting();
    setClusterIdentity("", "", "");
  }
  int builds = 0;
  std::shared_ptr<sdk::Config> last;
};

TEST_F(AdminClientTest, ReusesTheClientUntilItLacksTheIdentityHeaders) {
  testing::GatewayRoot root(
      "admin_access_id = \"p-admin\"\nadmin_access_key = \"k1\"\ncluster_url = \"https://gw:8000\"\n"
      "morvelin_url = \"https://duz.example\"\n");
  auto first = adminAccountClient();
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(last->AccessType, "api_key");
  EXPECT_EQ(last->ClientType, "gateway-admin");
  EXPECT_EQ(last->CRMode, "LAZY");
  auto second = adminAccountClient();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(builds, 1);

  // A client built without either identity header is built again.
  ResetAdminClientForTesting();
  (void)root.manager().Set("cluster_url", Any::Of(std::string("")), GatewayPath(kConfigFile));
  ASSERT_TRUE(adminAccountClient());
  ASSERT_TRUE(adminAccountClient());
  EXPECT_EQ(builds, 3);

  // A changed access key is a new client.
  (void)root.manager().Set("cluster_url", Any::Of(std::string("https://gw:8000")), GatewayPath(kConfigFile));
  (void)root.manager().Set("admin_access_key", Any::Of(std::string("k2")), GatewayPath(kConfigFile));
  ASSERT_TRUE(adminAccountClient());
  EXPECT_EQ(builds, 4);
  EXPECT_EQ(last->APIKey, "k2");
}

TEST_F(AdminClientTest, WhichLoginRunsAndItsErrors) {
  struct Case {
    const char* name;
    std::string settings;
    const char* idType;
    std::string err;             // "" when a client is built
    std::string authMethodType;  // of the built client
    std::string detected = "unknown";
  };
  for (const auto& c : std::vector<Case>{
           {"nothing", "", nullptr, "empty access id", ""},
           {"bad uid token", "admin_uid_token = \"x-123\"\n", nullptr, "invalid universal identity access token", ""},
           {"must log in again", "admin_access_id = \"p-a\"\nadmin_auth_type = \"email_password\"\n", nullptr,
            "gateway configuration administrator must log in again", ""},
           {"unknown cloud", "admin_access_id = \"p-a\"\n", nullptr,
            "unknown or unsupported cloud provider for cloud-id admin auth (access id p-a); on EKS Fargate use "
            "IRSA or set ADMIN_ACCESS_ID_TYPE=aws_iam, on AliCloud set ADMIN_ACCESS_ID_TYPE=alicloud or rely on "
            "autodetection, and set AWS_REGION for AWS China STS",
            ""},
           {"explicit aws", "admin_access_id = \"p-a\"\n", "aws_iam", "", "aws_iam"},
           {"explicit alicloud", "admin_access_id = \"p-a\"\n", " alicloud ", "", "alicloud"},
           {"detected azure, explicit aws", "admin_access_id = \"p-a\"\n", "aws_iam", "", "aws_iam", "azure"},
           {"detected google", "admin_access_id = \"p-a\"\n", nullptr, "", "gcp", "google"},
           {"certificate without key", "admin_access_id = \"p-a\"\nadmin_certificate = \"PEM\"\n", nullptr,
            "missing: certificate-key is required for certificate authentication", ""},
           {"password", "admin_access_id = \"p-a\"\nadmin_password = \"pw\"\n", nullptr, "", ""},
       }) {
    SCOPED_TRACE(c.name);
    testing::GatewayRoot root(c.settings);
    ScopedEnv home("HOME", root.root().c_str());
    ScopedEnv type("ADMIN_ACCESS_ID_TYPE", c.idType);
    SetCloudProviderDetector([d = c.detected] { return d; });
    ResetAdminClientForTesting();
    auto r = adminAccountClient();
    if (!c.err.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.err);
    } else {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(last->AuthMethodType, c.authMethodType);
    }
  }
  SetCloudProviderDetector(nullptr);
}

TEST_F(AdminClientTest, ClientType) {
  {
    testing::GatewayRoot root;
    EXPECT_EQ(GetClientType("p-anyone"), "gateway-admin");
  }
  testing::GatewayRoot root("admin_access_id = \"p-admin\"\n");
  EXPECT_EQ(GetClientType("p-admin"), "gateway-admin");
  EXPECT_EQ(GetClientType("p-other"), "");
}

// A wait that has ended gives the local clock at once, though the
// authentication service would answer with its own time a minute later
// (what a call that waited for it would give, then).
TEST(FetchAuthTime, AnEndedWaitDoesNotWaitForThePlatform) {
  auto service = fake::FakeServer::Start();
  ASSERT_TRUE(service);
  fake::Reply late = fake::Reply::Json(200, R"({"time":5})");
  late.delay = std::chrono::minutes(1);  // cut short when the server stops
  service->Route("GET", "/time", late);
  UpdateAuthApi(auth::NewAPI(service->BaseUrl()));
  const auto before = std::chrono::system_clock::now();
  const auto t = fetchAuthTimeWithContext(Duration(0));
  const auto after = std::chrono::system_clock::now();
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  UpdateAuthApi(nullptr);
  service->Stop();
}

// An authentication service that never answers, each fetch given up after
// 50 ms: the local clock is used, and the fetches hold no more threads than
// their pool's, since each one's exchange ends with its wait.
TEST(FetchAuthTime, FetchesFromAServiceThatNeverAnswersHoldNoMoreThanThePoolsThreads) {
  auto silent = fake::FakeServer::Start();
  ASSERT_TRUE(silent);
  silent->Route("GET", "/time", fake::Reply::Json(200, R"({"time":5})"));
  UpdateAuthApi(auth::NewAPI(silent->BaseUrl()));
  // One answered fetch first: what the first exchange loads is not counted.
  EXPECT_EQ(fetchAuthTimeWithContext(Seconds(10)), std::chrono::system_clock::time_point(std::chrono::seconds(5)));
  fake::Reply held = fake::Reply::Json(200, R"({"time":5})");
  held.delay = std::chrono::hours(24);  // cut short when the server stops
  silent->Route("GET", "/time", held);
  const size_t before = test_env::ThreadCount();
  for (int i = 0; i < 20; ++i) {
    const auto asked = std::chrono::system_clock::now();
    const auto t = fetchAuthTimeWithContext(Milliseconds(50));
    EXPECT_GE(t, asked);
    EXPECT_LE(t, std::chrono::system_clock::now()) << "the local clock, read once the wait ended";
  }
  EXPECT_LE(test_env::ThreadCount(), before + kAuthTimeFetchThreads);
  EXPECT_GE(silent->RequestCount(), 2u);
  UpdateAuthApi(nullptr);
  silent->Stop();
}

}  // namespace
}  // namespace morvelin::gateway
