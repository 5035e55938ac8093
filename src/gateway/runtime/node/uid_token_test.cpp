#include "gateway/runtime/node/uid_token.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/testing/account_home.h"
#include "core/testing/eventually.h"
#include "core/testing/open_watch.h"
#include "core/testing/skip.h"
#include "e2e/full_file_system.h"
#include "core/testing/scratch_dir.h"
#include "fake/platform/platform.h"
#include "fake/process.h"
#include "gateway/relay/testing.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/gateway_config.h"
#include "gateway/runtime/node/install.h"
#include "gateway/runtime/node/redis.h"
#include "gateway/runtime/services.h"
#include "infra/authentication/universal_identity/token_file.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "infra/routines/routines.h"

namespace morvelin::gateway {
namespace {

// The program's own name for the token kept beside a token file.
std::string keptBeside(const std::string& file) {
  const auto p = std::filesystem::path(file);
  return (p.parent_path() / ("." + p.filename().string() + ".morvelin-kept-token")).string();
}


// A rotation records the token it keeps in the per-user folder of the
// account: the whole program runs with HOME in a scratch folder of its own
// (removed at its end), never the real one.
class ScratchHome : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    home_ = test_env::NewScratchFolder("mv-gw-home");
    ASSERT_NE(home_, "") << "cannot make a temporary HOME";
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("SUDO_USER");
  }
  void TearDown() override {
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }

 private:
  std::string home_;
};
::testing::Environment* const kScratchHome = ::testing::AddGlobalTestEnvironment(new ScratchHome);

using e2e::FullFileSystem;
using std::chrono::milliseconds;
using testing::GatewayRoot;

constexpr const char* kFarExpiry = "2099-01-01 00:00:00 UTC";

Duration Ms(int64_t n) { return Duration(n * 1000000); }

// The names in a folder that are a token file's temporaries.
int Temporaries(const std::vector<std::string>& names) {
  int n = 0;
  for (const auto& name : names) n += name.find(".morvelin-tmp-") != std::string::npos;
  return n;
}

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
    // A rotation records the token it keeps in the account's home.
    MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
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
  // A gateway's rotation of the root token file `path` (the rotation probe)
  // ended by `sig` while the platform holds its acknowledgement, which it
  // refuses meanwhile.
  void EndRotationWhileItsAcknowledgementIsHeld(const std::string& path, const std::string& accessId, int sig) {
    struct Hold {
      std::atomic<int> held{0};
      std::atomic<bool> released{false};
    };
    auto hold = std::make_shared<Hold>();
    platform->Auth().Server().BeforeReply("*", "/universal-identity-rotate", [hold](const fake::RecordedRequest& r) {
      auto it = r.query.find("universal_identity_rotate_type");
      if (it == r.query.end() || it->second.empty() || it->second.front() != "rotateAck" || hold->released) return;
      ++hold->held;
      for (int i = 0; i < 3000 && !hold->released; ++i) std::this_thread::sleep_for(milliseconds(10));
    });
    platform->Uid().RefuseAcknowledgements(true);
    auto gateway = fake::StartProcess(MORVELIN_UID_ROTATION_PROBE, {platform->AccountUrl(), path, accessId});
    const bool held = WaitFor([&] { return hold->held > 0; });
    ::kill(gateway.pid(), sig);
    auto ended = gateway.Wait();
    hold->released = true;
    platform->Uid().RefuseAcknowledgements(false);
    ASSERT_TRUE(held);
    ASSERT_EQ(ended.exitCode, 128 + sig) << ended.err;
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
  // Nothing beside the file but its lock, owner-only.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root.Path("/var/morvelin/conf/api-proxy")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"uid-root-token", "uid-root-token.lock"}));
  ::stat((path + ".lock").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The rotation was acknowledged: only the new token logs in.
  EXPECT_TRUE(validateUIDToken(fresh, admin.accessId));
  EXPECT_FALSE(validateUIDToken(admin.token, admin.accessId));
}

// The folder of the token file renamed away, and another put at its name,
// while the platform answers the rotation (the token read, the new one not
// yet written): the new token goes into the file the rotation resolved
// first, its kept old token there is gone once acknowledged, and the
// folder put at the name gets nothing.
TEST_F(UidTokenTest, AFolderSwappedDuringTheRotationGetsNothingOfIt) {
  GatewayRoot root(Settings());
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  const std::string path = root.Write(kUidRootTokenFile, admin.token);
  const std::string folder = root.Path("/var/morvelin/conf/api-proxy"), away = folder + "-away";
  auto client = getUidClient(path, admin.accessId);
  ASSERT_TRUE(client) << client.error().Message();
  SetAdminAccountClientGetter([c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });
  auto swapped = std::make_shared<std::atomic<bool>>(false);
  platform->Auth().Server().BeforeReply("*", "/universal-identity-rotate", [=](const fake::RecordedRequest& r) {
    auto it = r.query.find("universal_identity_rotate_type");
    if (it == r.query.end() || it->second.empty() || it->second.front() != "RotateToken" || swapped->exchange(true))
      return;
    std::filesystem::rename(folder, away);
    std::filesystem::create_directory(folder);
  });

  auto rotated = uidRotateWithRetry(path, true, false);
  ASSERT_TRUE(swapped->load());
  ASSERT_TRUE(rotated) << rotated.error().Message();
  const std::string fresh = platform->Uid().RootToken(admin.accessId);
  EXPECT_NE(fresh, admin.token);
  EXPECT_EQ(GatewayRoot::Read(away + "/uid-root-token"), fresh);
  auto names = [](const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(away), (std::vector<std::string>{"uid-root-token", "uid-root-token.lock"}));
  EXPECT_EQ(names(folder), std::vector<std::string>{});
  EXPECT_TRUE(validateUIDToken(fresh, admin.accessId));
  EXPECT_FALSE(validateUIDToken(admin.token, admin.accessId));
}

// The same while the login's step holds the root file's lock: the folder
// of the token file renamed away, and another put at its name, while the
// platform answers the check of the token the login found (the file's, or
// the configured one where the file holds none). The login writes that
// token into the file its lock resolved, and the folder put at the name
// gets nothing. (What the login does after it let go of the lock reads
// the file by its path, which this row leaves aside.)
TEST_F(UidTokenTest, AFolderSwappedDuringTheLoginGetsNothingOfIt) {
  for (const bool fileThere : {true, false}) {
    SCOPED_TRACE(fileThere ? "the token file there" : "no token file yet");
    const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
    GatewayRoot root(Settings() + "admin_uid_token = \"" + admin.token + "\"\n");
    if (fileThere) ::chmod(root.Write(kUidRootTokenFile, admin.token).c_str(), 0600);
    const std::string folder = root.Path("/var/morvelin/conf/api-proxy"), away = folder + "-away";
    auto swapped = std::make_shared<std::atomic<bool>>(false);
    auto swap = [=](const fake::RecordedRequest& r) {
      if (r.Header("morvelinclientcredential") != admin.token || swapped->exchange(true)) return;
      std::filesystem::rename(folder, away);
      std::filesystem::create_directory(folder);
    };
    platform->Auth().Server().BeforeReply("*", "/auth", swap);
    platform->Auth().Server().BeforeReply("*", "/auth-duz", swap);

    (void)adminAccountClient();
    StopRotation();
    ResetAdminClientForTesting();
    ASSERT_TRUE(swapped->load());
    auto names = [](const std::string& dir) {
      std::vector<std::string> out;
      for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
      std::sort(out.begin(), out.end());
      return out;
    };
    EXPECT_EQ(GatewayRoot::Read(away + "/uid-root-token"), admin.token);
    EXPECT_EQ(names(away), (std::vector<std::string>{"uid-root-token", "uid-root-token.lock"}));
    EXPECT_EQ(names(folder), std::vector<std::string>{});
    EXPECT_TRUE(validateUIDToken(admin.token, admin.accessId));
    platform->Auth().Server().ClearRequests();
  }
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

// A child token is asked for only where its file can take it, and used
// only once the file holds it: otherwise the gateway goes on with the root
// token, as after a failed creation.
TEST_F(UidTokenTest, AChildTokenItsFileCannotTakeIsNeitherLostNorUsed) {
  struct Case {
    std::string label;
    bool full;  // else a folder at the child file's place
    size_t children;
  };
  for (const auto& c : std::vector<Case>{{"a folder at the child file", false, 0}, {"no room", true, 1}}) {
    SCOPED_TRACE(c.label);
    const auto admin = platform->Uid().NewRoot(45, kFarExpiry);
    GatewayRoot root(Settings() + "admin_uid_token = \"" + admin.token +
                     "\"\nuid_create_child_token_per_pod = \"enable\"\n");
    FullFileSystem fs(false, "mode=0700", root.Path("/var/morvelin/conf/api-proxy"));
    if (!fs.error().empty()) MORVELIN_SKIP_UNLESS_CI(fs.error());
    struct StopFirst {
      ~StopFirst() { StopRotation(); }
    } stopFirst;
    const std::string rootFile = root.Write(kUidRootTokenFile, admin.token);
    ::chmod(rootFile.c_str(), 0600);
    if (c.full) {
      fs.Fill();
      ASSERT_EQ(fs.error(), "");
    } else {
      std::filesystem::create_directory(root.Path(kUidTokenFile));
    }
    auto client = adminAccountClient();
    ASSERT_TRUE(client) << client.error().Message();
    EXPECT_EQ(platform->Uid().Children(admin.accessId).size(), c.children);
    EXPECT_TRUE(root.logs().Has("ERROR: Filed to save UID token in local file Unable to "));
    EXPECT_EQ(Temporaries(fs.Names()), 0);

    // The administrator works, and has logged in with the root token alone.
    types::UniversalIdentityListChildrenInput in;
    in.Token = admin.token;
    in.AuthMethodAccessID = admin.accessId;
    auto listed = (*client)->UniversalIdentityListChildren(in);
    ASSERT_TRUE(listed) << listed.error().Message();
    int rootLogins = 0, otherLogins = 0;
    for (const auto& r : platform->Auth().Server().Requests()) {
      const std::string credential = r.Header("morvelinclientcredential");
      if (credential.empty()) continue;
      (credential == admin.token ? rootLogins : otherLogins) += 1;
    }
    EXPECT_GE(rootLogins, 1);
    EXPECT_EQ(otherLogins, 0);
    platform->Auth().Server().ClearRequests();
    StopRotation();
    ResetAdminClientForTesting();
  }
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
  // Never the guard's 20 minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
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

// What stands where the new token would be written is looked at before the
// rotation is asked for: the operation ends with nothing rotated, the token
// in use stays valid.
TEST_F(UidTokenTest, AFileThatCannotTakeTheNewTokenIsFoundBeforeTheRotation) {
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  struct Case {
    std::string label;
    // Makes the place of the file in `fs`; why the write is refused.
    std::function<std::string(FullFileSystem& fs, const std::string& file)> make;
  };
  auto unable = [](const std::string& file, const std::string& reason) {
    return "Unable to " + file + " file for writing. Error: " + reason;
  };
  const std::vector<Case> cases = {
      {"a FIFO at the file",
       [&](FullFileSystem&, const std::string& file) {
         EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
         return unable(file, "open " + file + ": not a regular file");
       }},
      {"a folder at the file",
       [&](FullFileSystem&, const std::string& file) {
         std::filesystem::create_directory(file);
         return unable(file, "open " + file + ": not a regular file");
       }},
      {"a folder no file can be made in, the file's lock made by an earlier rotation",
       [&](FullFileSystem& fs, const std::string& file) {
         std::ofstream(file) << admin.token;
         std::ofstream(file + ".lock").flush();
         ::chmod(file.c_str(), 0600);
         ::chmod((file + ".lock").c_str(), 0600);
         fs.TakeEveryFile();
         EXPECT_EQ(fs.error(), "");
         return unable(file, "open " + file + ": no space left on device");
       }},
      {"a folder no file can be made in, before the first rotation",
       [&](FullFileSystem& fs, const std::string& file) {
         std::ofstream(file) << admin.token;
         ::chmod(file.c_str(), 0600);
         fs.TakeEveryFile();
         EXPECT_EQ(fs.error(), "");
         return "cannot lock the token file " + file + ": open " + file + ".lock: no space left on device";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Where the file gives no token, the configured one is rotated.
    GatewayRoot root(Settings() + "admin_uid_token = \"" + admin.token + "\"\n");
    FullFileSystem fs(false, "mode=0700,nr_inodes=16");
    if (!fs.error().empty()) MORVELIN_SKIP_UNLESS_CI(fs.error());
    const std::string file = fs.path() + "/uid-root-token";
    const std::string why = c.make(fs, file);
    auto client = getUidClient(file, admin.accessId);
    ASSERT_TRUE(client) << client.error().Message();
    SetAdminAccountClientGetter([c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });

    auto rotated = uidRotateWithRetry(file, true, false);
    ASSERT_FALSE(rotated);
    EXPECT_EQ(rotated.error().Message(), "Write universal identity token Error: " + why);
    EXPECT_TRUE(root.logs().Has("ERROR: Filed to save UID token in local file " + why + ", isRoot true"));
    EXPECT_EQ(platform->Uid().Rotations(), 0);
    EXPECT_EQ(Temporaries(fs.Names()), 0);
    EXPECT_TRUE(validateUIDToken(admin.token, admin.accessId));
    SetAdminAccountClientGetter(nullptr);
  }
}

// An acknowledgement the platform refuses leaves the new token invalid:
// the old one, still valid, goes back into the file, and once the
// acknowledgements are taken again the next rotation replaces it.
TEST_F(UidTokenTest, ARefusedAcknowledgementKeepsTheOldTokenInTheFile) {
  GatewayRoot root(Settings());
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  const std::string path = root.Write(kUidRootTokenFile, admin.token);
  auto client = getUidClient(path, admin.accessId);
  ASSERT_TRUE(client) << client.error().Message();
  SetAdminAccountClientGetter([c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });
  // The waits between attempts of a microsecond each.
  SetUidBackoffUnitsForTesting(Ms(20), Duration(1000));

  platform->Uid().RefuseAcknowledgements(true);
  auto refused = uidRotateWithRetry(path, true, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "Failed to rotate token after 10 retries");
  EXPECT_TRUE(root.logs().Has("ERROR: Universal Identity Rotate Token Error: "));
  EXPECT_EQ(GatewayRoot::Read(path), admin.token);
  EXPECT_TRUE(validateUIDToken(admin.token, admin.accessId));
  EXPECT_EQ(platform->Uid().Rotations(), 11);
  EXPECT_EQ(platform->Uid().Acknowledgements(), 0);

  platform->Uid().RefuseAcknowledgements(false);
  auto rotated = uidRotateWithRetry(path, true, false);
  ASSERT_TRUE(rotated) << rotated.error().Message();
  const std::string fresh = platform->Uid().RootToken(admin.accessId);
  EXPECT_NE(fresh, admin.token);
  EXPECT_EQ(GatewayRoot::Read(path), fresh);
  EXPECT_TRUE(validateUIDToken(fresh, admin.accessId));
  EXPECT_FALSE(validateUIDToken(admin.token, admin.accessId));
  EXPECT_EQ(platform->Uid().Acknowledgements(), 1);
  EXPECT_TRUE(platform->Uid().Unacknowledged(admin.accessId).empty());
}

// A token file mounted on its own, as a container's volume may mount one,
// cannot be renamed over: the new token is written into it in place.
TEST_F(UidTokenTest, ATokenFileMountedOnItsOwnTakesTheNewTokenInPlace) {
  GatewayRoot root(Settings());
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  const std::string path = root.Write(kUidRootTokenFile, admin.token);
  const std::string source = root.Write("/tmp/mounted-token", admin.token);
  ::chmod(path.c_str(), 0600);
  ::chmod(source.c_str(), 0600);
  if (::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
    MORVELIN_SKIP_UNLESS_CI(std::string("mount: ") + std::strerror(errno));
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{path};
  auto client = getUidClient(path, admin.accessId);
  ASSERT_TRUE(client) << client.error().Message();
  SetAdminAccountClientGetter([c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });

  auto rotated = uidRotateWithRetry(path, true, false);
  ASSERT_TRUE(rotated) << rotated.error().Message();
  const std::string fresh = platform->Uid().RootToken(admin.accessId);
  EXPECT_NE(fresh, admin.token);
  EXPECT_EQ(GatewayRoot::Read(path), fresh);
  EXPECT_EQ(GatewayRoot::Read(source), fresh);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root.Path("/var/morvelin/conf/api-proxy")))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(Temporaries(names), 0);
  EXPECT_EQ(platform->Uid().Acknowledgements(), 1);
  EXPECT_FALSE(validateUIDToken(admin.token, admin.accessId));
}

// Two rotations of the root token at once (the expiry guard and a tick)
// take their turns: the file ends with the token the platform holds, which
// logs in.
TEST_F(UidTokenTest, TwoRotationsAtOnceLeaveTheValidTokenInTheFile) {
  GatewayRoot root(Settings());
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  const std::string path = root.Write(kUidRootTokenFile, admin.token);
  auto client = getUidClient(path, admin.accessId);
  ASSERT_TRUE(client) << client.error().Message();
  SetAdminAccountClientGetter([c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Result<void> first = Fail("not run"), second = Fail("not run");
    std::thread a([&] { first = uidRotateWithRetry(path, true, false); });
    std::thread b([&] { second = uidRotateWithRetry(path, true, false); });
    a.join();
    b.join();
    EXPECT_TRUE(first) << first.error().Message();
    EXPECT_TRUE(second) << second.error().Message();
    const std::string current = platform->Uid().RootToken(admin.accessId);
    EXPECT_EQ(GatewayRoot::Read(path), current);
    EXPECT_TRUE(validateUIDToken(current, admin.accessId));
  }
  EXPECT_EQ(platform->Uid().Acknowledgements(), 10);
}

// The gateway's rotation and a uid-auto-rotate run (the real program) on one
// token file take their turns through the file's lock: every round both
// succeed and the file holds the token the platform takes.
TEST_F(UidTokenTest, TheGatewaysRotationBesideAClientsOnOneFileTakeTurns) {
  GatewayRoot root(Settings());
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  const std::string path = root.Write(kUidRootTokenFile, admin.token);
  ::chmod(path.c_str(), 0600);
  auto client = getUidClient(path, admin.accessId);
  ASSERT_TRUE(client) << client.error().Message();
  SetAdminAccountClientGetter([c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });
  const std::string home = test_env::MakeScratchFolder("uid-client-home");
  fake::WriteClientSettings(home, platform->AccountUrl());
  fake::ProcessOptions o;
  o.home = home;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Result<void> gateway = Fail("not run");
    fake::ProcessResult run;
    std::thread a([&] { gateway = uidRotateWithRetry(path, true, false); });
    std::thread b([&] { run = fake::RunMorvelin({"uid-auto-rotate-rotate", "-i", path}, o); });
    a.join();
    b.join();
    EXPECT_TRUE(gateway) << gateway.error().Message();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string current = platform->Uid().RootToken(admin.accessId);
    ASSERT_EQ(GatewayRoot::Read(path), current);
    EXPECT_TRUE(validateUIDToken(current, admin.accessId));
  }
  EXPECT_EQ(platform->Uid().Acknowledgements(), 40);
  std::filesystem::remove_all(home);
}

// The login reads and writes the root token file only under its lock: a
// client's rotation of the file that holds the lock is waited for, and the
// token it leaves is what the file keeps (the one it retired is never
// written back). Where the lock cannot be had in time nothing is written,
// which is said, and the next tick writes the token where the file holds
// none.
TEST_F(UidTokenTest, TheLoginBesideARotationHoldingTheLockWritesNoStaleToken) {
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  {
    GatewayRoot root(Settings() + "admin_uid_token = \"" + admin.token + "\"\n");
    const std::string path = root.Write(kUidRootTokenFile, admin.token);
    ::chmod(path.c_str(), 0600);
    auto held = universal_identity::TokenFileLock::Take(path);
    ASSERT_TRUE(held) << held.error().Message();
    // The login's first try of the lock opens its file: the rotation
    // starts once it has, while the login waits for the lock.
    test_env::OpenWatch lockOpened(path + ".lock");
    ASSERT_TRUE(lockOpened.Ready());
    Result<std::shared_ptr<sdk::AdminClient>> got = Fail("not run");
    std::thread login([&] { got = adminAccountClient(); });
    const bool tried = test_env::Eventually([&] { return lockOpened.Opened(); }, std::chrono::seconds(30));
    if (!tried) {
      held = Fail("let go");
      login.join();
    }
    ASSERT_TRUE(tried) << "the login never tried the lock";
    // The rotation under the lock: a new token, acknowledged, in the file.
    auto rotator = getUidClient(path, admin.accessId);
    ASSERT_TRUE(rotator) << rotator.error().Message();
    types::UniversalIdentityRotateTokenInput in;
    in.Token = admin.token;
    auto rotated = (*rotator)->UniversalIdentityRotateToken(in);
    ASSERT_TRUE(rotated) << rotated.error().Message();
    ASSERT_TRUE(writeToFile(path, rotated->NewToken));
    held = Fail("let go");
    login.join();
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(GatewayRoot::Read(path), rotated->NewToken);
    EXPECT_FALSE(validateUIDToken(admin.token, admin.accessId));
    StopRotation();
    ResetAdminClientForTesting();
  }
  {
    const std::string token = platform->Uid().RootToken(admin.accessId);
    GatewayRoot root(Settings() + "admin_uid_token = \"" + token + "\"\n");
    const std::string path = root.Write(kUidRootTokenFile, token);
    ::chmod(path.c_str(), 0600);
    struct stat before {};
    ::stat(path.c_str(), &before);
    SetUidFileLockWaitForTesting(Ms(100));
    {
      auto held = universal_identity::TokenFileLock::Take(path);
      ASSERT_TRUE(held) << held.error().Message();
      auto got = adminAccountClient();
      ASSERT_TRUE(got) << got.error().Message();
      struct stat after {};
      ::stat(path.c_str(), &after);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_TRUE(root.logs().Has("ERROR: the UID root token is not written at login: a rotation of the token file " +
                                  path + " is under way"));
      // A tick while the lock is held writes nothing either.
      std::filesystem::remove(path);
      writePendingLoginToken();
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The next tick with the lock: the file holds no token, so the login's
    // is written.
    writePendingLoginToken();
    EXPECT_EQ(GatewayRoot::Read(path), token);
    SetUidFileLockWaitForTesting(universal_identity::kTokenFileLockWait);
    StopRotation();
  }
}

// A gateway ended (SIGKILL, SIGTERM, SIGINT) while the platform holds its
// acknowledgement, which never takes: the file holds the new token, which
// does not log in, and the old one, the only valid one, is on disk beside
// it. The next rotation settles the pair (its acknowledgement now goes
// through) and rotates.
TEST_F(UidTokenTest, AGatewayEndedWhileItsAcknowledgementIsAwaitedLeavesAPairTheNextRotationSettles) {
  for (const int sig : {SIGKILL, SIGTERM, SIGINT}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    GatewayRoot root(Settings());
    const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
    const std::string path = root.Write(kUidRootTokenFile, admin.token);
    ::chmod(path.c_str(), 0600);
    EndRotationWhileItsAcknowledgementIsHeld(path, admin.accessId, sig);
    ASSERT_FALSE(HasFatalFailure());
    const std::string fresh = GatewayRoot::Read(path);
    EXPECT_NE(fresh, admin.token);
    EXPECT_FALSE(validateUIDToken(fresh, admin.accessId));
    EXPECT_EQ(GatewayRoot::Read(keptBeside(path)), admin.token);
    EXPECT_TRUE(validateUIDToken(admin.token, admin.accessId));

    auto client = getUidClient(path, admin.accessId);
    ASSERT_TRUE(client) << client.error().Message();
    SetAdminAccountClientGetter([c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });
    auto next = uidRotateWithRetry(path, true, false);
    ASSERT_TRUE(next) << next.error().Message();
    const std::string now = GatewayRoot::Read(path);
    EXPECT_EQ(now, platform->Uid().RootToken(admin.accessId));
    EXPECT_NE(now, fresh);
    EXPECT_TRUE(validateUIDToken(now, admin.accessId));
    EXPECT_FALSE(validateUIDToken(admin.token, admin.accessId));
    EXPECT_FALSE(std::filesystem::exists(keptBeside(path)));
    EXPECT_TRUE(platform->Uid().Unacknowledged(admin.accessId).empty());
    SetAdminAccountClientGetter(nullptr);
  }
}

// A gateway ended (SIGKILL) while the platform holds the acknowledgement of
// its second rotation: the configured token is the one the first retired,
// the file holds the second's new token (not acknowledged), and the first's
// is kept beside it. Started again, its login settles the pair before it
// reads the file: it logs in, and the next rotation goes through.
TEST_F(UidTokenTest, AGatewayEndedDuringAnAcknowledgementLogsInAgainWithItsRetiredConfiguredToken) {
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  GatewayRoot root(Settings() + "admin_uid_token = \"" + admin.token + "\"\n");
  const std::string path = root.Write(kUidRootTokenFile, admin.token);
  ::chmod(path.c_str(), 0600);
  auto first = fake::StartProcess(MORVELIN_UID_ROTATION_PROBE, {platform->AccountUrl(), path, admin.accessId});
  auto once = first.Wait();
  ASSERT_EQ(once.exitCode, 0) << once.err;
  const std::string firstToken = GatewayRoot::Read(path);
  ASSERT_TRUE(validateUIDToken(firstToken, admin.accessId));
  ASSERT_FALSE(validateUIDToken(admin.token, admin.accessId));

  EndRotationWhileItsAcknowledgementIsHeld(path, admin.accessId, SIGKILL);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(validateUIDToken(GatewayRoot::Read(path), admin.accessId));
  ASSERT_EQ(GatewayRoot::Read(keptBeside(path)), firstToken);

  auto client = adminAccountClient();
  ASSERT_TRUE(client) << client.error().Message();
  EXPECT_TRUE(validateUIDToken(GatewayRoot::Read(path), admin.accessId));
  EXPECT_FALSE(std::filesystem::exists(keptBeside(path)));
  auto next = uidRotateWithRetry(path, true, false);
  ASSERT_TRUE(next) << next.error().Message();
  EXPECT_EQ(GatewayRoot::Read(path), platform->Uid().RootToken(admin.accessId));
  EXPECT_TRUE(platform->Uid().Unacknowledged(admin.accessId).empty());
  StopRotation();
}

// An empty kept token beside a root file whose token logs in blocks no
// rotation: it is dropped with a warning, and the token rotated.
TEST_F(UidTokenTest, AnEmptyKeptTokenBesideAValidOneIsDroppedWithAWarning) {
  GatewayRoot root(Settings());
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  const std::string path = root.Write(kUidRootTokenFile, admin.token);
  ::chmod(path.c_str(), 0600);
  root.Write(keptBeside(std::string(kUidRootTokenFile)), "");
  auto client = getUidClient(path, admin.accessId);
  ASSERT_TRUE(client) << client.error().Message();
  SetAdminAccountClientGetter([c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });
  auto rotated = uidRotateWithRetry(path, true, false);
  ASSERT_TRUE(rotated) << rotated.error().Message();
  EXPECT_TRUE(root.logs().Has("WARN: the token an earlier rotation kept cannot be used, and the token file's is "
                              "valid: dropped: invalid uid token (" + path + ")"));
  EXPECT_EQ(GatewayRoot::Read(path), platform->Uid().RootToken(admin.accessId));
  EXPECT_NE(GatewayRoot::Read(path), admin.token);
  EXPECT_FALSE(std::filesystem::exists(keptBeside(path)));
  SetAdminAccountClientGetter(nullptr);
}

class UidClusterTest : public UidTokenTest {
 protected:
  void SetUp() override {
    UidTokenTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir = redis_testing::TempDir();
    server = std::make_unique<redis_testing::RedisServer>(dir, redis_testing::ServerOptions{});
    ASSERT_TRUE(server->Start());
    redisSettings = "REDIS_ADDR = \"" + server->Address() + "\"\nREDIS_PASS = \"test-pass\"\n";
  }
  void TearDown() override {
    UidTokenTest::TearDown();
    server.reset();
    if (!dir.empty()) redis_testing::RemoveAll(dir);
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
  // apart for good. The platform replaces the token at its acknowledgement.
  ASSERT_TRUE(WaitFor([&] { return platform->Uid().Acknowledgements() >= 1; }));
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

// A file system with no room: the rotation is asked for and its new token
// cannot be written, so it is never acknowledged (nor published) and the
// old token stays the valid one, in the file and in the cluster's cache;
// the next rotation, with room, replaces it.
// The platform cut off right after it answered the rotation: the
// acknowledgement cannot be delivered and neither token can be checked. The
// rotation fails keeping both (the new token in the file, the old one, still
// valid, beside it), and Redis is given neither; once the platform is back
// the next rotation settles the pair (by acknowledging the new token),
// publishes it and rotates it.
TEST_F(UidClusterTest, APlatformCutOffAfterTheRotationKeepsBothTokensForTheNextRotation) {
  auto cut = [this](bool off) {
    platform->Auth().Server().SetUnreachable(off);
    platform->Account().Server().SetUnreachable(off);
  };
  for (const bool cluster : {false, true}) {
    SCOPED_TRACE(cluster ? "cluster cache" : "local");
    GatewayRoot root(Settings() + redisSettings);
    const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
    const std::string path = root.Write(kUidRootTokenFile, admin.token);
    const std::string kept = keptBeside(path);
    ::chmod(path.c_str(), 0600);
    if (cluster) server->Cli({"SET", kUidRootTokenKey, admin.token});
    auto client = getUidClient(path, admin.accessId);
    ASSERT_TRUE(client) << client.error().Message();
    SetAdminAccountClientGetter([c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });
    const int rotations = platform->Uid().Rotations(), acknowledgements = platform->Uid().Acknowledgements();
    auto armed = std::make_shared<std::atomic<bool>>(true);
    platform->Auth().Server().BeforeReply("*", "/universal-identity-rotate", [cut, armed](const fake::RecordedRequest& r) {
      auto it = r.query.find("universal_identity_rotate_type");
      if (it != r.query.end() && !it->second.empty() && it->second.front() == "RotateToken" && armed->exchange(false))
        cut(true);
    });

    auto first = uidRotateWithRetry(path, true, cluster);
    cut(false);
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().Message().starts_with("rotation not acknowledged: the new token is in " + path +
                                                    ", the old one in " + kept + "; the next rotation settles them: "))
        << first.error().Message();
    const std::string fresh = GatewayRoot::Read(path);
    EXPECT_NE(fresh, admin.token);
    EXPECT_EQ(GatewayRoot::Read(kept), admin.token);
    struct stat st {};
    ::stat(kept.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(platform->Uid().Rotations(), rotations + 1);
    EXPECT_EQ(platform->Uid().Acknowledgements(), acknowledgements);
    EXPECT_TRUE(validateUIDToken(admin.token, admin.accessId));
    if (cluster) {
      EXPECT_EQ(server->Cli({"GET", kUidRootTokenKey}), admin.token);
    }

    auto second = uidRotateWithRetry(path, true, cluster);
    ASSERT_TRUE(second) << second.error().Message();
    const std::string now = GatewayRoot::Read(path);
    EXPECT_EQ(now, platform->Uid().RootToken(admin.accessId));
    EXPECT_NE(now, fresh);
    EXPECT_TRUE(validateUIDToken(now, admin.accessId));
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(platform->Uid().Rotations(), rotations + 2);
    EXPECT_EQ(platform->Uid().Acknowledgements(), acknowledgements + 2);
    EXPECT_TRUE(platform->Uid().Unacknowledged(admin.accessId).empty());
    if (cluster) {
      EXPECT_EQ(server->Cli({"GET", kUidRootTokenKey}), now);
    }
    SetAdminAccountClientGetter(nullptr);
    server->Cli({"DEL", kUidRootTokenKey});
  }
}

// The leader's tick of the cluster synchronisation publishes the root
// file's token, but never one a rotation is about to replace (the file's
// lock held) or one not known to be acknowledged (an unsettled pair).
TEST_F(UidClusterTest, TheSynchronisationPublishesNoTokenOfAnUnsettledRotation) {
  GatewayRoot root(Settings() + redisSettings);
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  const std::string unsettled = fake::FakeUidTokens::ForgedToken(admin.accessId);
  const std::string path = root.Write(kUidRootTokenFile, unsettled);
  ::chmod(path.c_str(), 0600);
  server->Cli({"SET", kUidRootTokenKey, admin.token});
  SetLeader(kUidRotationRole, true);

  root.Write(keptBeside(std::string(kUidRootTokenFile)), admin.token);
  syncClusterRootToken();
  EXPECT_EQ(server->Cli({"GET", kUidRootTokenKey}), admin.token);
  std::filesystem::remove(keptBeside(path));
  {
    auto held = universal_identity::TokenFileLock::Take(path);
    ASSERT_TRUE(held) << held.error().Message();
    syncClusterRootToken();
    EXPECT_EQ(server->Cli({"GET", kUidRootTokenKey}), admin.token);
  }
  syncClusterRootToken();
  EXPECT_EQ(server->Cli({"GET", kUidRootTokenKey}), unsettled);
  server->Cli({"DEL", kUidRootTokenKey});
}

TEST_F(UidClusterTest, AFullFileSystemLosesNoTokenAndTheNextRotationReplacesIt) {
  for (const bool cluster : {false, true}) {
    SCOPED_TRACE(cluster ? "cluster cache" : "local");
    GatewayRoot root(Settings() + redisSettings);
    const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
    FullFileSystem fs(false, "mode=0700");
    if (!fs.error().empty()) MORVELIN_SKIP_UNLESS_CI(fs.error());
    const std::string file = fs.path() + "/uid-root-token";
    std::ofstream(file) << admin.token;
    ::chmod(file.c_str(), 0600);
    if (cluster) server->Cli({"SET", kUidRootTokenKey, admin.token});
    auto client = getUidClient(file, admin.accessId);
    ASSERT_TRUE(client) << client.error().Message();
    SetAdminAccountClientGetter([c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });
    fs.Fill();
    ASSERT_EQ(fs.error(), "");
    // The platform is the fixture's: counted from here.
    const int rotations = platform->Uid().Rotations(), acknowledgements = platform->Uid().Acknowledgements();

    // No room can be taken in the file for the new token (it is written in
    // place): nothing is kept or asked for.
    auto full = uidRotateWithRetry(file, true, cluster);
    ASSERT_FALSE(full);
    const std::string kept = keptBeside(file);
    EXPECT_EQ(full.error().Message(), "Write universal identity token Error: Unable to " + file +
                                          " file for writing. Error: open " + file +
                                          ": no room for the new token in place: write " + file +
                                          ": no space left on device");
    EXPECT_TRUE(root.logs().Has("ERROR: Filed to save UID token in local file Unable to " + file));
    EXPECT_EQ(GatewayRoot::Read(file), admin.token);
    EXPECT_EQ(Temporaries(fs.Names()), 0);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(platform->Uid().Rotations(), rotations);
    EXPECT_EQ(platform->Uid().Acknowledgements(), acknowledgements);
    EXPECT_TRUE(platform->Uid().Unacknowledged(admin.accessId).empty());
    EXPECT_TRUE(validateUIDToken(admin.token, admin.accessId));
    if (cluster) {
      EXPECT_EQ(server->Cli({"GET", kUidRootTokenKey}), admin.token);
    }

    fs.MakeRoom();
    auto rotated = uidRotateWithRetry(file, true, cluster);
    ASSERT_TRUE(rotated) << rotated.error().Message();
    const std::string fresh = platform->Uid().RootToken(admin.accessId);
    EXPECT_NE(fresh, admin.token);
    EXPECT_EQ(GatewayRoot::Read(file), fresh);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(Temporaries(fs.Names()), 0);
    EXPECT_TRUE(validateUIDToken(fresh, admin.accessId));
    EXPECT_FALSE(validateUIDToken(admin.token, admin.accessId));
    EXPECT_EQ(platform->Uid().Rotations(), rotations + 1);
    EXPECT_EQ(platform->Uid().Acknowledgements(), acknowledgements + 1);
    EXPECT_TRUE(platform->Uid().Unacknowledged(admin.accessId).empty());
    if (cluster) {
      EXPECT_EQ(server->Cli({"GET", kUidRootTokenKey}), fresh);
    }
    SetAdminAccountClientGetter(nullptr);
    server->Cli({"DEL", kUidRootTokenKey});
  }
}

// The same through the gateway's own rotation: its folder of token files
// has no room, the ticks keep no old token and so ask for no rotation, and
// once there is room a tick rotates and the gateway goes on with the new
// token.
TEST_F(UidTokenTest, TheTicksOnAFullFileSystemKeepTheOldTokenAndATickWithRoomRotates) {
  const auto admin = platform->Uid().NewRoot(60, kFarExpiry);
  GatewayRoot root(Settings() + "admin_uid_token = \"" + admin.token + "\"\nuid_rotate_interval = \"200ms\"\n");
  const std::string folder = root.Path("/var/morvelin/conf/api-proxy");
  FullFileSystem fs(false, "mode=0700", folder);
  if (!fs.error().empty()) MORVELIN_SKIP_UNLESS_CI(fs.error());
  // The rotation ends before the file system goes.
  struct StopFirst {
    ~StopFirst() { StopRotation(); }
  } stopFirst;
  const std::string file = root.Write(kUidRootTokenFile, admin.token);
  ::chmod(file.c_str(), 0600);
  fs.Fill();
  ASSERT_EQ(fs.error(), "");
  auto client = adminAccountClient();
  ASSERT_TRUE(client) << client.error().Message();

  ASSERT_TRUE(WaitFor([&] {
    return root.logs().Has("ERROR: Filed to save UID token in local file Unable to " + file +
                           " file for writing. Error: open " + file + ": no room for the new token in place");
  }));
  EXPECT_EQ(platform->Uid().Rotations(), 0);
  EXPECT_EQ(platform->Uid().Acknowledgements(), 0);
  EXPECT_EQ(GatewayRoot::Read(file), admin.token);
  EXPECT_TRUE(validateUIDToken(admin.token, admin.accessId));

  fs.MakeRoom();
  ASSERT_TRUE(WaitFor([&] { return platform->Uid().Acknowledgements() >= 1; }));
  StopRotation();
  const std::string fresh = platform->Uid().RootToken(admin.accessId);
  EXPECT_NE(fresh, admin.token);
  EXPECT_EQ(GatewayRoot::Read(file), fresh);
  EXPECT_EQ(Temporaries(fs.Names()), 0);
  EXPECT_FALSE(validateUIDToken(admin.token, admin.accessId));
  // The administrator logs in with what the file holds.
  types::UniversalIdentityListChildrenInput in;
  in.Token = fresh;
  in.AuthMethodAccessID = admin.accessId;
  ResetAdminClientForTesting();
  auto again = getUidClient(file, admin.accessId);
  ASSERT_TRUE(again) << again.error().Message();
  auto listed = (*again)->UniversalIdentityListChildren(in);
  EXPECT_TRUE(listed) << listed.error().Message();
}

}  // namespace
}  // namespace morvelin::gateway
