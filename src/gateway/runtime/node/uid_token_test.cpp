#include "gateway/runtime/node/uid_token.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "fake/platform/platform.h"
#include "gateway/relay/testing.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/gateway_config.h"
#include "gateway/runtime/node/install.h"
#include "gateway/runtime/node/redis.h"
#include "gateway/runtime/services.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "infra/routines/routines.h"

namespace morvelin::gateway {
namespace {

using std::chrono::milliseconds;
using testing::GatewayRoot;

constexpr const char* kFarExpiry = "2099-01-01 00:00:00 UTC";

Duration Ms(int64_t n) { return Duration(n * 1000000); }

// Polls `done` for up to ten seconds.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return done();
}

// The tokens live at the fake platform: its authentication service logs
// them in, its account service lists and makes children, and it rotates them.
class UidTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = fake::FakePlatform::Start({.kfmCount = 1});
    ASSERT_TRUE(p) << p.error().Message();
    platform = std::move(*p);
    SetUidBackoffUnitsForTesting(Ms(20), Ms(1));
    routines::SetPauseForTests(Ms(50));
    ResetUidRotationForTesting();
    ResetServicesForTesting();
    ResetGatewayRedisForTesting();
    ResetAdminClientForTesting();
    InstallGatewayNode();
  }
  void TearDown() override {
    StopRotation();
    SetUidBackoffUnitsForTesting(Seconds(1), Seconds(60));
    SetUidSyncPeriodForTesting(Seconds(60));
    routines::SetPauseForTests(Seconds(1));
    SetAdminAccountClientGetter(nullptr);
    ResetAdminClientForTesting();
    ResetServicesForTesting();
    ResetGatewayRedisForTesting();
    ResetConfigLoginForTesting();
    SetLeader(kUidRotationRole, false);
    if (platform) platform->Stop();
  }
  // Ends the rotation loops and waits for them (before the test's root goes away).
  static void StopRotation() {
    SetLeader(kUidRotationRole, false);
    ResetUidRotationForTesting();
  }
  std::string Settings() const { return "morvelin_url = \"" + platform->AccountUrl() + "\"\n"; }
  // How many requests to the account service's path carried `text` in their body.
  int RequestsWith(const std::string& path, const std::string& text) {
    int n = 0;
    for (const auto& r : platform->Account().Server().Requests())
      n += r.path == path && r.body.find(text) != std::string::npos;
    return n;
  }

  std::unique_ptr<fake::FakePlatform> platform;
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

TEST_F(UidTokenTest, LocalTokensAreCheckedAtThePlatformWithoutRedis) {
  GatewayRoot root(Settings());
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  const std::string path = root.Write(kUidRootTokenFile, "u-abc\n");
  auto raw = getUIDTokenFromFile(path, false);
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, "u-abc\n");  // read as stored

  root.Write(kUidRootTokenFile, fake::FakeUidTokens::ForgedToken(admin.accessId));
  auto forged = getUIDTokenFromFile(path, true);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().Message(), "uid token validation failed");

  root.Write(kUidRootTokenFile, admin.token);
  auto t = getUidToken(path, /*isRoot=*/true, /*clusterCache=*/false);
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(*t, admin.token);
  ASSERT_TRUE(setUidToken(admin.token, path, true, false));
  EXPECT_EQ(GatewayRoot::Read(path), admin.token);
  EXPECT_EQ(GatewayRedis(), nullptr);  // never built outside cluster-cache mode

  std::filesystem::remove(path);
  auto none = getUidTokenLocal(path);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "uid token from env is empty");
  EXPECT_TRUE(root.logs().Has("uid token not found in localy: Error: uid token from env is empty"));
}

TEST_F(UidTokenTest, OneRotationReplacesTheFileWholeAndTheOldTokenEnds) {
  GatewayRoot root(Settings());
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  const std::string path = root.Write(kUidRootTokenFile, admin.token);
  ::chmod(path.c_str(), 0644);
  auto client = getUidClient(path, admin.accessId);
  ASSERT_TRUE(client) << client.error().Message();
  SetAdminAccountClientGetter([c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });

  auto rotated = uidRotateWithRetry(path, true, false);
  ASSERT_TRUE(rotated) << rotated.error().Message();
  EXPECT_EQ(platform->Uid().Rotations(), 1);
  const std::string fresh = platform->Uid().RootToken(admin.accessId);
  EXPECT_NE(fresh, admin.token);
  EXPECT_EQ(GatewayRoot::Read(path), fresh);
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.Path("/var/morvelin/conf/api-proxy")),
                          std::filesystem::directory_iterator{}),
            1);
  // The rotation was acknowledged: only the new token logs in.
  EXPECT_TRUE(validateUIDToken(fresh, admin.accessId));
  EXPECT_FALSE(validateUIDToken(admin.token, admin.accessId));
}

TEST_F(UidTokenTest, AChildTokenPerInstanceIsMadeAndUsed) {
  const auto admin = platform->Uid().NewRoot(45, kFarExpiry);
  GatewayRoot root(Settings() + "admin_uid_token = \"" + admin.token +
                   "\"\nuid_create_child_token_per_pod = \"enable\"\n");
  auto client = adminAccountClient();
  ASSERT_TRUE(client) << client.error().Message();
  EXPECT_EQ(get("admin_access_id"), admin.accessId);
  EXPECT_EQ(GatewayRoot::Read(root.Path(kUidRootTokenFile)), admin.token);

  const auto children = platform->Uid().Children(admin.accessId);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].comment, PodName() + "_" + RunId());
  EXPECT_EQ(children[0].ttl, 45);
  EXPECT_TRUE(children[0].denyInheritance);
  EXPECT_EQ(GatewayRoot::Read(root.Path(kUidTokenFile)), children[0].token);

  // The administrator logs in with the child token from now on.
  platform->Auth().Server().ClearRequests();
  types::UniversalIdentityListChildrenInput in;
  in.Token = admin.token;
  in.AuthMethodAccessID = admin.accessId;
  auto listed = (*client)->UniversalIdentityListChildren(in);
  ASSERT_TRUE(listed) << listed.error().Message();
  ASSERT_TRUE(listed->List);
  EXPECT_EQ(listed->List->NumberOfTokens, 2);
  bool childLogin = false;
  for (const auto& r : platform->Auth().Server().Requests())
    childLogin |= r.Header("morvelinclientcredential") == children[0].token;
  EXPECT_TRUE(childLogin);
  StopRotation();
}

TEST_F(UidTokenTest, StoppingTheRotationEndsItsWaitsAtOnce) {
  // Expiring in 30 minutes with a 50-minute period: the expiry guard waits
  // 20 minutes for the rotation ten minutes before the end.
  char expiry[32];
  const std::time_t soon = std::time(nullptr) + 30 * 60;
  std::tm tm{};
  ::gmtime_r(&soon, &tm);
  std::strftime(expiry, sizeof expiry, "%Y-%m-%d %H:%M:%S UTC", &tm);
  const auto admin = platform->Uid().NewRoot(60, expiry);
  GatewayRoot root(Settings() + "admin_uid_token = \"" + admin.token + "\"\nuid_rotate_interval = \"50m\"\n");
  auto client = adminAccountClient();
  ASSERT_TRUE(client) << client.error().Message();
  EXPECT_TRUE(root.logs().Has("start universal identity rotation with interval 50m0s "));
  const auto before = std::chrono::steady_clock::now();
  ResetUidRotationForTesting();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(platform->Uid().Rotations(), 0);

  // A retry loop whose context has ended sends nothing.
  std::stop_source stop;
  stop.request_stop();
  auto cut = uidRotateWithRetry(root.Path(kUidRootTokenFile), true, false,
                                http_ex::CancelContext::Background().WithStop(stop.get_token()));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().Message(), "context canceled");
  EXPECT_EQ(platform->Uid().Rotations(), 0);
}

class UidClusterTest : public UidTokenTest {
 protected:
  void SetUp() override {
    UidTokenTest::SetUp();
    dir = redis_testing::TempDir();
    server = std::make_unique<redis_testing::RedisServer>(dir, redis_testing::ServerOptions{});
    ASSERT_TRUE(server->Start());
    redisSettings = "REDIS_ADDR = \"" + server->Address() + "\"\nREDIS_PASS = \"test-pass\"\n";
  }
  void TearDown() override {
    UidTokenTest::TearDown();
    server.reset();
    redis_testing::RemoveAll(dir);
  }
  std::string dir, redisSettings;
  std::unique_ptr<redis_testing::RedisServer> server;
};

TEST_F(UidClusterTest, TheRootTokenIsPublishedAndCopiedAcrossTheCluster) {
  GatewayRoot root(Settings() + redisSettings);
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  const std::string path = root.Path(kUidRootTokenFile);
  ASSERT_TRUE(setUidToken(admin.token, path, true, true));
  EXPECT_EQ(server->Cli({"GET", kUidRootTokenKey}), admin.token);
  auto fromCache = getUidToken(path, true, true);
  ASSERT_TRUE(fromCache) << fromCache.error().Message();
  EXPECT_EQ(*fromCache, admin.token);

  // Another instance copies what the leader published (unchecked).
  const std::string second = fake::FakeUidTokens::ForgedToken(admin.accessId);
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
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  // The configured token was never issued: nothing local logs in, so the
  // root token must come from the cluster's cache.
  GatewayRoot root(Settings() + redisSettings + "gateway_cluster_cache = \"enable\"\nadmin_uid_token = \"" +
                   fake::FakeUidTokens::ForgedToken(admin.accessId) + "\"\n");
  Result<std::shared_ptr<sdk::AdminClient>> got = Fail("not run");
  std::atomic<bool> loggedIn = false;
  std::thread login([&] {
    got = adminAccountClient();
    loggedIn = true;
  });
  std::this_thread::sleep_for(milliseconds(150));
  // The lock is free while the login waits: the reset, which takes it, is
  // done before the token the login waits for is there.
  ResetAdminClientForTesting();
  EXPECT_FALSE(loggedIn);
  server->Cli({"SET", kUidRootTokenKey, admin.token});
  login.join();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(RequestsWith("/universal-identity-operation", admin.token), 1);
  EXPECT_EQ(GatewayRoot::Read(root.Path(kUidRootTokenFile)), admin.token);
  EXPECT_EQ(get("admin_access_id"), admin.accessId);
  StopRotation();
}

TEST_F(UidClusterTest, TheRotationAndSynchronisationTimersRun) {
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  GatewayRoot root(Settings() + redisSettings + "gateway_cluster_cache = \"enable\"\nadmin_uid_token = \"" +
                   admin.token + "\"\nuid_rotate_interval = \"200ms\"\n");
  const std::string path = root.Path(kUidRootTokenFile);
  SetUidSyncPeriodForTesting(Ms(100));
  SetLeader(kUidRotationRole, true);
  auto client = adminAccountClient();
  ASSERT_TRUE(client) << client.error().Message();
  EXPECT_TRUE(root.logs().Has("start universal identity rotation with interval 200ms "));

  // The leader rotates the root token at the platform and publishes it.
  // Leadership is kept until the file and the cluster hold the new token: a
  // rotation cut off between the platform and the publish would leave them
  // apart for good.
  ASSERT_TRUE(WaitFor([&] { return platform->Uid().Rotations() >= 1; }));
  ASSERT_TRUE(WaitFor([&] {
    const std::string current = platform->Uid().RootToken(admin.accessId);
    return GatewayRoot::Read(path) == current && server->Cli({"GET", kUidRootTokenKey}) == current;
  }));
  EXPECT_NE(GatewayRoot::Read(path), admin.token);
  SetLeader(kUidRotationRole, false);
  // A rotation already under way when leadership ended may still finish.
  std::this_thread::sleep_for(milliseconds(500));
  const int rotations = platform->Uid().Rotations();

  // No longer the leader: a synchronisation tick copies what another
  // instance published, and nothing is rotated any more. The token published
  // here is no valid one: a rotation still retrying on a loaded machine
  // would search for a valid one until the process gives up and exits, so
  // its searches are slowed past the end of the test, which stops them.
  SetUidBackoffUnitsForTesting(Seconds(1), Ms(1));
  const std::string published = fake::FakeUidTokens::ForgedToken(admin.accessId);
  server->Cli({"SET", kUidRootTokenKey, published});
  EXPECT_TRUE(WaitFor([&] { return GatewayRoot::Read(path) == published; }));
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(platform->Uid().Rotations(), rotations);
  StopRotation();
}

}  // namespace
}  // namespace morvelin::gateway
