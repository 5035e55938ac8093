#include "client/config/downloads.h"

#include <gtest/gtest.h>

#include "client/config/test_home.h"
#include "client/config/version.h"
#include "fake/fake_server.h"

namespace morvelin::config {
namespace {

using testing::TempHome;

class Downloads : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    srv = fake::FakeServer::Start();
    ASSERT_NE(srv, nullptr);
  }
  fake::Reply Text(int status, std::string body) {
    fake::Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = "text/plain";
    return r;
  }
  std::unique_ptr<fake::FakeServer> srv;
};

TEST_F(Downloads, GatewayFileIsReplacedOnlyByA200Reply) {
  std::string dest = home_ + "/cli-latest";
  srv->Route("GET", "/api/v1/Morvelin_Artifacts/cli-latest-version", Text(200, "1.2.3\n"));
  ASSERT_TRUE(
      getFromGwToFile(srv->BaseUrl() + "/api/v1/Morvelin_Artifacts/cli-latest-version", dest, nullptr, 5));
  EXPECT_EQ(Read(dest), "1.2.3\n");
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Connection"), "close");

  srv->Route("GET", "/api/v1/Morvelin_Artifacts/cli-latest-version", Text(502, "<html>bad gateway</html>"));
  auto r =
      getFromGwToFile(srv->BaseUrl() + "/api/v1/Morvelin_Artifacts/cli-latest-version", dest, nullptr, 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(Read(dest), "1.2.3\n");

  QueryValues q{{"version", {"1.2.3"}}, {"repo", {"https://r"}}};
  srv->Route("GET", "/x", Text(200, "bin"));
  ASSERT_TRUE(getFromGwToFile(srv->BaseUrl() + "/x", dest, &q, 0));
  EXPECT_EQ(srv->Requests().back().rawQuery, "repo=https%3A%2F%2Fr&version=1.2.3");
}

TEST_F(Downloads, RepositoryDownloads) {
  std::string dest = home_ + "/out";
  srv->Route("GET", "/cli/changelog", Text(200, "1.0.0 Date: x\n"));
  ASSERT_TRUE(downloadFromCustomDest(srv->BaseUrl(), "cli/changelog", dest));
  EXPECT_EQ(Read(dest), "1.0.0 Date: x\n");
  srv->Route("GET", "/cli/empty", Text(200, ""));
  EXPECT_EQ(downloadFromCustomDest(srv->BaseUrl(), "cli/empty", dest).error().Message(),
            "failed to download from \"" + srv->BaseUrl() + "\": no content");
  auto missing = downloadFromCustomDest(srv->BaseUrl(), "cli/none", dest);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Message().find("404"), std::string::npos) << missing.error().Message();
}

TEST_F(Downloads, StartupFetchGoesThroughTheRelayGateway) {
  setenv("MORVELIN_GATEWAY_URL", (srv->BaseUrl() + "/api/v1").c_str(), 1);
  SetArtifactFetcher(nullptr);
  InitVersionCachePaths();
  srv->Route("GET", "/api/v1/Morvelin_Artifacts/cli-latest-version", Text(200, "9.0.0"));
  ASSERT_TRUE(DownloadLastVersionInfo(false));
  EXPECT_EQ(Read(Dir() + "cli-latest"), "9.0.0");
  EXPECT_EQ(CheckVersion(), std::make_pair(true, std::string("9.0.0")));
  srv->Route("GET", "/api/v1/Morvelin_Artifacts/cli-changelog", Text(200, "9.0.0 Date: y\n"));
  EXPECT_EQ(*GetCLIChangelog(), "9.0.0 Date: y\n");
}

}  // namespace
}  // namespace morvelin::config
