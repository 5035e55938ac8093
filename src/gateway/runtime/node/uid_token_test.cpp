#include "gateway/runtime/node/uid_token.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/urlx.h"
#include "gateway/relay/testing.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/node/install.h"
#include "gateway/runtime/node/redis.h"
#include "gateway/runtime/services.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::gateway {
namespace {

using testing::GatewayRoot;

// A version-2 UID token of access id "p-<id>".
std::string uidToken(const std::string& id, const std::string& secret) {
  return "u-" + urlx::Base64StdEncode(std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8) + id + "." + secret);
}

class UidClient : public sdk::testing::ClientStub {
 public:
  Result<types::UniversalIdentityListChildrenOutput> UniversalIdentityListChildren(
      const types::UniversalIdentityListChildrenInput& in) override {
    listedWith = in.Token;
    types::UniversalIdentityListChildrenOutput out;
    out.List.emplace();
    out.List->Root.TTL = 60;
    out.List->Root.ExpiredDate = "2099-01-01 00:00:00 UTC";
    return out;
  }
  Result<types::UniversalIdentityRotateTokenOutput> UniversalIdentityRotateToken(
      const types::UniversalIdentityRotateTokenInput& in) override {
    rotatedFrom = in.Token;
    types::UniversalIdentityRotateTokenOutput out;
    out.NewToken = uidToken("admin", "rotated");
    return out;
  }
  std::string listedWith, rotatedFrom;
};

class UidTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUidTokenValidatorForTesting([](const std::string& t, const std::string&) { return t.starts_with("u-"); });
    SetUidBackoffUnitsForTesting(Duration(int64_t{20} * 1000000), Duration(int64_t{1} * 1000000));
    ResetServicesForTesting();
    ResetGatewayRedisForTesting();
    InstallGatewayNode();
  }
  void TearDown() override {
    SetUidTokenValidatorForTesting(nullptr);
    SetUidBackoffUnitsForTesting(Seconds(1), Seconds(60));
    SetAdminAccountClientGetter(nullptr);
    sdk::SetNewClient(nullptr);
    ResetAdminClientForTesting();
    ResetServicesForTesting();
    ResetGatewayRedisForTesting();
    ResetConfigLoginForTesting();
  }
};

TEST_F(UidTokenTest, RotationPeriodTable) {
  struct Case {
    int32_t ttl;
    const char* configured;
    int64_t minutes;
  };
  GatewayRoot root;
  for (const auto& c : std::vector<Case>{
           {60, "10m", 10}, {120, "90", 90}, {92, "90", 90}, {91, "90", 5}, {60, "", 5}, {3, "", 3}, {60, "0", 5},
       }) {
    SCOPED_TRACE(std::string(c.configured) + " ttl " + std::to_string(c.ttl));
    EXPECT_EQ(uidRotationPeriod(c.ttl, c.configured), Seconds(c.minutes * 60));
  }
  root.logs().Clear();
  EXPECT_EQ(uidRotationPeriod(60, "soon"), Seconds(300));
  int reports = 0;
  for (const auto& l : root.logs().Lines())
    reports += l.starts_with("ERROR: Filed to parse uid_rotate_interval soon. Error: ");
  EXPECT_EQ(reports, 1);
}

TEST_F(UidTokenTest, LocalTokensUseNoRedisAndKeepTheLineFeed) {
  GatewayRoot root;
  const std::string path = root.Write(kUidRootTokenFile, "u-abc\n");
  auto raw = getUIDTokenFromFile(path, false);
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, "u-abc\n");
  const std::string token = uidToken("admin", "s1");
  root.Write(kUidRootTokenFile, token);
  auto t = getUidToken(path, /*isRoot=*/true, /*clusterCache=*/false);
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(*t, token);
  ASSERT_TRUE(setUidToken(uidToken("admin", "s2"), path, true, false));
  EXPECT_EQ(GatewayRoot::Read(path), uidToken("admin", "s2"));
  EXPECT_EQ(GatewayRedis(), nullptr);  // never built outside cluster-cache mode

  std::filesystem::remove(path);
  auto none = getUidTokenLocal(path);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "uid token from env is empty");
  EXPECT_TRUE(root.logs().Has("uid token not found in localy: Error: uid token from env is empty"));
}

TEST_F(UidTokenTest, OneRotationReplacesTheFileWhole) {
  GatewayRoot root;
  const std::string path = root.Write(kUidRootTokenFile, uidToken("admin", "old"));
  ::chmod(path.c_str(), 0644);
  auto client = std::make_shared<UidClient>();
  SetAdminAccountClientGetter([client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return client; });
  ASSERT_TRUE(uidRotateWithRetry(path, true, false));
  EXPECT_EQ(client->rotatedFrom, uidToken("admin", "old"));
  EXPECT_EQ(GatewayRoot::Read(path), uidToken("admin", "rotated"));
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.Path("/var/morvelin/conf/api-proxy")),
                          std::filesystem::directory_iterator{}),
            1);
}

class UidClusterTest : public UidTokenTest {
 protected:
  void SetUp() override {
    UidTokenTest::SetUp();
    dir = redis_testing::TempDir();
    server = std::make_unique<redis_testing::RedisServer>(dir, redis_testing::ServerOptions{});
    ASSERT_TRUE(server->Start());
    settings = "REDIS_ADDR = \"" + server->Address() + "\"\nREDIS_PASS = \"test-pass\"\n";
  }
  void TearDown() override {
    UidTokenTest::TearDown();
    server.reset();
    redis_testing::RemoveAll(dir);
    SetLeader(kUidRotationRole, false);
  }
  std::string dir, settings;
  std::unique_ptr<redis_testing::RedisServer> server;
};

TEST_F(UidClusterTest, TheRootTokenIsPublishedAndCopiedAcrossTheCluster) {
  GatewayRoot root(settings);
  const std::string path = root.Path(kUidRootTokenFile);
  const std::string first = uidToken("admin", "one");
  ASSERT_TRUE(setUidToken(first, path, true, true));
  EXPECT_EQ(server->Cli({"GET", kUidRootTokenKey}), first);
  auto fromCache = getUidToken(path, true, true);
  ASSERT_TRUE(fromCache);
  EXPECT_EQ(*fromCache, first);

  // Another instance copies what the leader published.
  const std::string second = uidToken("admin", "two");
  server->Cli({"SET", kUidRootTokenKey, second});
  syncClusterRootToken();
  EXPECT_EQ(GatewayRoot::Read(path), second);

  // The leader publishes its file's token.
  SetLeader(kUidRotationRole, true);
  server->Cli({"DEL", kUidRootTokenKey});
  syncClusterRootToken();
  EXPECT_EQ(server->Cli({"GET", kUidRootTokenKey}), second);
}

TEST_F(UidClusterTest, ACacheMissWaitsWithoutHoldingTheAdministratorLock) {
  const std::string token = uidToken("admin", "root");
  GatewayRoot root(settings + "gateway_cluster_cache = \"enable\"\nadmin_uid_token = \"" + token +
                   "\"\nmorvelin_url = \"https://duz.example\"\n");
  // Only the configured token can be checked, and it is refused: nothing
  // local counts, so the root token must come from the cluster's cache.
  const std::string published = uidToken("admin", "published");
  SetUidTokenValidatorForTesting([published](const std::string& t, const std::string&) { return t == published; });
  auto client = std::make_shared<UidClient>();
  sdk::SetNewClient([client](std::shared_ptr<sdk::Config>) -> Result<std::shared_ptr<sdk::AdminClient>> {
    return std::shared_ptr<sdk::AdminClient>(client);
  });
  ResetUidRotationForTesting();
  Result<std::shared_ptr<sdk::AdminClient>> got = Fail("not run");
  std::thread login([&] { got = adminAccountClient(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // The lock is free while the login waits.
  const auto before = std::chrono::steady_clock::now();
  ResetAdminClientForTesting();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
  server->Cli({"SET", kUidRootTokenKey, published});
  login.join();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(client->listedWith, published);
  EXPECT_EQ(GatewayRoot::Read(root.Path(kUidRootTokenFile)), published);
  EXPECT_EQ(get("admin_access_id"), "p-admin");
}

}  // namespace
}  // namespace morvelin::gateway
