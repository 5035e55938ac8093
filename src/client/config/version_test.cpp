#include "client/config/version.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include "client/config/credentials.h"
#include "client/config/paths.h"
#include "client/config/profile.h"
#include "client/config/startup_tls.h"
#include "client/config/test_home.h"

namespace morvelin::config {
namespace {

using testing::TempHome;

class VersionCheck : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    InitVersionCachePaths();
    SetArtifactFetcher([this](const ArtifactRequest& r) -> Result<void> {
      requests.push_back(r);
      if (failFetch) return Fail("store unreachable");
      std::string body = r.storeKey == "cli/changelog" ? changelog : latest;
      return WriteFileAtomic(r.destination, body, 0600);
    });
  }
  void TearDown() override {
    SetArtifactFetcher(nullptr);
    TempHome::TearDown();
  }
  void Age(const std::string& path, int64_t seconds) {
    timeval tv[2];
    tv[0].tv_sec = tv[1].tv_sec = NowUnix() - seconds;
    tv[0].tv_usec = tv[1].tv_usec = 0;
    ASSERT_EQ(utimes(path.c_str(), tv), 0);
  }
  std::vector<ArtifactRequest> requests;
  std::string latest = "1.0.0";
  std::string changelog;
  bool failFetch = false;
};

TEST(Versions, NumericComparison) {
  EXPECT_EQ(CompareVersions("1.10.0", "1.9.3"), 1);
  EXPECT_EQ(CompareVersions("1.2", "1.2.0"), 0);
  EXPECT_EQ(CompareVersions("v2.0.0", "10.0.0"), -1);
  EXPECT_EQ(CompareVersions("1.x", "1.0"), std::nullopt);
  EXPECT_EQ(CompareVersions("", "1.0"), std::nullopt);
}

TEST_F(VersionCheck, OnlyAHigherVersionIsOffered) {
  ASSERT_EQ(BuildVersion(), "1.0.0");
  struct Case {
    std::string file;
    bool newer;
  } cases[] = {{"1.0.1\n", true}, {"  1.10.0 ", true}, {"1.0.0", false},
               {"0.9.9", false},  {"   \n", false},    {"<html>error</html>", false}};
  for (const auto& c : cases) {
    Write(Dir() + "cli-latest", c.file);
    auto [newer, version] = CheckVersion();
    EXPECT_EQ(newer, c.newer) << c.file;
    if (c.newer) {
      EXPECT_EQ(version, c.file.find("1.10") != std::string::npos ? "1.10.0" : "1.0.1");
    }
  }
  EXPECT_TRUE(requests.empty());
}

TEST_F(VersionCheck, MissingFileIsFetchedFirst) {
  latest = "2.0.0";
  auto [newer, version] = CheckVersion();
  EXPECT_TRUE(newer);
  EXPECT_EQ(version, "2.0.0");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].storeKey, "cli/latest/version");
  EXPECT_EQ(requests[0].gatewayPath, "/Morvelin_Artifacts/cli-latest-version");
  EXPECT_EQ(requests[0].destination, Dir() + "cli-latest");
}

// A version or help run applies its profile's trusted certificate only
// when it is about to ask for the version file, and before it asks.
TEST_F(VersionCheck, ProfileTrustIsAppliedBeforeTheFetchOnly) {
  ClientProfile rec;
  rec.TrustedTLSCertificate = home_ + "/ca.pem";
  ASSERT_TRUE(UpdateClientProfileWithSAML(&rec, "", "prod", "p-1"));
  std::vector<std::string> events;
  SetTlsTrustHooks(TlsTrustHooks{[&](const std::string& p) { events.push_back("trust " + p); }, {}, {}});
  SetArtifactFetcher([&](const ArtifactRequest& r) -> Result<void> {
    events.push_back("fetch");
    return WriteFileAtomic(r.destination, "1.0.0", 0600);
  });

  SetProcessArgs({"morvelin", "--version", "--profile", "prod"});
  Write(Dir() + "cli-latest", "1.0.0");
  (void)CheckVersion();
  ASSERT_TRUE(DownloadLastVersionInfo(false));
  EXPECT_TRUE(events.empty()) << events.front();

  ASSERT_TRUE(RemoveOwnFile(Dir() + "cli-latest"));
  (void)CheckVersion();
  EXPECT_EQ(events, (std::vector<std::string>{"trust " + home_ + "/ca.pem", "fetch"}));
  // Applied once for the same arguments.
  ASSERT_TRUE(DownloadLastVersionInfo(true));
  EXPECT_EQ(events, (std::vector<std::string>{"trust " + home_ + "/ca.pem", "fetch", "fetch"}));

  SetTlsTrustHooks(DefaultTlsTrustHooks());
  SetProcessArgs({});
}

TEST_F(VersionCheck, FetchedAtMostHourly) {
  Write(Dir() + "cli-latest", "1.0.0");
  Age(Dir() + "cli-latest", 59 * 60);
  ASSERT_TRUE(DownloadLastVersionInfo(false));
  EXPECT_TRUE(requests.empty());
  Age(Dir() + "cli-latest", 61 * 60);
  ASSERT_TRUE(DownloadLastVersionInfo(false));
  EXPECT_EQ(requests.size(), 1u);
  ASSERT_TRUE(DownloadLastVersionInfo(true));
  EXPECT_EQ(requests.size(), 2u);
  failFetch = true;
  EXPECT_EQ(DownloadLastVersionInfo(true).error().Message(), "store unreachable");
  setenv("MORVELIN_CLI_NON_INTERACTIVE", "true", 1);
  EXPECT_TRUE(DownloadLastVersionInfo(true));
  EXPECT_EQ(requests.size(), 3u);
}

TEST_F(VersionCheck, FailedFetchIsRememberedForAnHour) {
  failFetch = true;
  EXPECT_EQ(DownloadLastVersionInfo(false).error().Message(), "store unreachable");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].timeoutSeconds, kVersionCheckSeconds);
  const std::string marker = Dir() + "cli-latest-failed";
  ASSERT_TRUE(PathExists(marker));
  EXPECT_FALSE(PathExists(Dir() + "cli-latest"));
  // Within the hour: no attempt at start-up, none behind the notice, no error.
  EXPECT_TRUE(DownloadLastVersionInfo(false));
  EXPECT_EQ(CheckVersion(), std::make_pair(false, std::string()));
  EXPECT_EQ(requests.size(), 1u);
  // A stale version file is not refreshed either while the failure is fresh,
  // and its content keeps its own rules.
  Write(Dir() + "cli-latest", "");
  Age(Dir() + "cli-latest", 2 * 3600);
  EXPECT_TRUE(DownloadLastVersionInfo(false));
  EXPECT_EQ(CheckVersion(), std::make_pair(false, std::string()));
  EXPECT_EQ(requests.size(), 1u);
  // An hour later one more attempt; its success clears the memory.
  Age(marker, 61 * 60);
  failFetch = false;
  latest = "3.0.0";
  ASSERT_TRUE(DownloadLastVersionInfo(false));
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_FALSE(PathExists(marker));
  EXPECT_EQ(CheckVersion(), std::make_pair(true, std::string("3.0.0")));
}

TEST_F(VersionCheck, ForcedFetchIgnoresAFreshFailure) {
  failFetch = true;
  EXPECT_FALSE(CheckVersion().first);  // the missing file is fetched once
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_FALSE(CheckVersion().first);
  EXPECT_EQ(requests.size(), 1u);
  failFetch = false;
  ASSERT_TRUE(DownloadLastVersionInfo(true));
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_FALSE(PathExists(Dir() + "cli-latest-failed"));
}

TEST_F(VersionCheck, NonInteractiveAtStartKeepsNoCache) {
  std::filesystem::remove_all(Dir());
  setenv("MORVELIN_CLI_NON_INTERACTIVE", "1", 1);
  InitVersionCachePaths();
  EXPECT_EQ(GetVersionCachePaths().version, "");
  EXPECT_EQ(GetVersionCachePaths().download, "-bin");
  EXPECT_EQ(CheckVersion(), std::make_pair(false, std::string()));
  EXPECT_TRUE(requests.empty());
  EXPECT_FALSE(PathExists(Dir()));
}

TEST_F(VersionCheck, Changelog) {
  changelog = "1.2.0 Date: 2026-02-01\n- new\n1.1.0 Date: 2026-01-01\n- old\n";
  auto text = GetCLIChangelog();
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text, changelog);
  EXPECT_EQ(GetCLIChangelogByVersion(changelog, "1.1.0"),
            "Current installed version is: 1.1.0\n1.2.0 Date: 2026-02-01\n- new\n\n");
  EXPECT_EQ(GetCLIChangelogByVersion(changelog, "1.2.0"), "MORVELIN CLI, Your version 1.2.0 is up-to-date");
  failFetch = true;
  Age(Dir() + "cli-changelog", 2 * 3600);
  EXPECT_EQ(GetCLIChangelog().error().Message(), "failed to get CLI changelog. error: store unreachable");
}

TEST(Versions, BucketNameAndRegion) {
  EXPECT_EQ(getCliBucketNameAndRegion("bucket.eu-west-1"),
            std::make_pair(std::string("bucket"), std::string("eu-west-1")));
  EXPECT_EQ(getCliBucketNameAndRegion("bucket"), std::make_pair(std::string("bucket"), std::string()));
  EXPECT_EQ(getCliBucketNameAndRegion("b.r.x"), std::make_pair(std::string("b"), std::string("r")));
  EXPECT_TRUE(IsCacheFileFresh(1000, 1000 + 3600));
  EXPECT_FALSE(IsCacheFileFresh(1000, 1000 + 3601));
}

}  // namespace
}  // namespace morvelin::config
