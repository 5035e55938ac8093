#include "importers/cloud/gcp_secret_manager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "fake/cloud/google_oauth.h"
#include "fake/cloud/secret_manager_gcp.h"
#include "importers/testing/runner_testing.h"
#include "platform/platform_testing.h"

namespace morvelin::importer::cloud {
namespace {

using testing::Drained;
using testing::RecordingLog;
using testing::RunAndDrain;

const platform::testing::RsaKeyPair& key() {
  static const auto k = platform::testing::NewRsaKeyPair();
  return k;
}

class GcpImport : public ::testing::Test {
 protected:
  GcpImport() : google_(key().publicPem, "sm@proj.iam.gserviceaccount.com"), sm_(&google_.pki, "proj-1") {
    if ((!google_.server || !sm_.server) && std::getenv("CI")) ADD_FAILURE() << "a fake did not start";
    sm_.token = google_.accessToken;
    sm_.entries = {
        {.id = "db",
         .labels = {{"env", "prod"}},
         .versions = {{"ENABLED", "v3-new"}, {"DISABLED", "v2-hidden"}, {"ENABLED", "v1-old"}}},
        {.id = "flaky", .versions = {{"ENABLED", "f3"}, {"ENABLED", "f2", true}, {"ENABLED", "f1"}}},
    };
  }
  std::string credentials(const std::string& project) {
    nlohmann::json j{{"type", "service_account"},
                     {"client_email", "sm@proj.iam.gserviceaccount.com"},
                     {"private_key", key().privatePem},
                     {"token_uri", google_.Url()}};
    if (!project.empty()) j["project_id"] = project;
    return j.dump();
  }
  Drained run(const std::string& credentialsJson, const std::string& project) {
    gcpSMFetcher f;
    f.GCPCredentialsJSON = credentialsJson;
    f.ProjectId = project;
    f.Endpoint = sm_.server->BaseUrl();
    auto d = RunAndDrain(f, NewFetcherInput(http_ex::CancelContext::Background(), &log_, nullptr, 1));
    project_ = f.ProjectId;
    return d;
  }

  fake::FakeGoogleToken google_;
  fake::FakeGcpSecretManager sm_;
  RecordingLog log_;
  std::string project_;
};

TEST_F(GcpImport, VersionsArriveNewestFirstNumberedWithoutGaps) {
  ASSERT_TRUE(google_.server && sm_.server);
  auto d = run(credentials("proj-1"), "");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(project_, "projects/proj-1");
  ASSERT_EQ(d.secrets.size(), 2u);
  const auto& db = d.secrets[0];
  EXPECT_EQ(db.Name, "db");
  EXPECT_EQ(db.Metadata, "projects/proj-1/secrets/db");
  EXPECT_EQ(db.Tags, std::vector<std::string>{"env:prod"});
  EXPECT_EQ(db.LastUpdated.FormatRFC3339Nano(), "2024-05-01T14:00:00.25Z");
  struct Want {
    std::string version, value;
    int state;
  };
  std::vector<Want> want = {{"1", "v1-old", 0}, {"2", "", 2}, {"3", "v3-new", 0}};
  ASSERT_EQ(db.Versions.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(db.Versions[i].Version, want[i].version);
    EXPECT_EQ(db.Versions[i].Value, want[i].value);
    EXPECT_EQ(db.Versions[i].State, want[i].state);
  }
  const auto& flaky = d.secrets[1];
  ASSERT_EQ(flaky.Versions.size(), 2u);
  EXPECT_EQ(flaky.Versions[0].Value, "f1");
  EXPECT_EQ(flaky.Versions[0].Version, "1");
  EXPECT_EQ(flaky.Versions[1].Value, "f3");
  EXPECT_EQ(flaky.Versions[1].Version, "2");
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{
                              "ERROR failed to access secret Version. Secret: projects/proj-1/secrets/flaky, GCP "
                              "SecretID: projects/proj-1/secrets/flaky, Version: projects/proj-1/secrets/flaky/"
                              "versions/2, Error: rpc error: code = 403, desc = Permission denied on the version."});
}

TEST_F(GcpImport, ProjectIdsAreNormalised) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"  ", ""}, {"proj-1", "projects/proj-1"}, {" projects/proj-1 ", "projects/proj-1"}};
  for (const auto& c : cases) EXPECT_EQ(normalizeProjectID(c.in), c.out) << c.in;
  ASSERT_TRUE(google_.server && sm_.server);
  auto d = run(credentials("other"), " projects/proj-1 ");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(d.secrets.size(), 2u);
}

TEST_F(GcpImport, FailuresAreReturned) {
  ASSERT_TRUE(google_.server && sm_.server);
  auto d = run("{not json", "");
  ASSERT_FALSE(d.result);
  ASSERT_EQ(log_.Lines().size(), 1u);
  EXPECT_TRUE(log_.Lines()[0].starts_with("ERROR failed to parse GCP credentials JSON: ")) << log_.Lines()[0];

  // A listing failure is an error, not an empty success.
  sm_.failListing = true;
  d = run(credentials("proj-1"), "");
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(), "can't list secrets: rpc error: code = 500, desc = internal");
  EXPECT_EQ(log_.Lines().back(),
            "ERROR failed to list secrets, Error: rpc error: code = 500, desc = internal. GCP ProjectId: "
            "projects/proj-1");

  // A later page failing: the secrets of the pages before it are sent, then
  // the failure is returned.
  sm_.failListing = false;
  sm_.failListingFrom = 1;
  d = run(credentials("proj-1"), "");
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(), "can't list secrets: rpc error: code = 500, desc = internal");
  ASSERT_EQ(d.secrets.size(), 1u);
  EXPECT_EQ(d.secrets[0].Metadata, "projects/proj-1/secrets/" + d.secrets[0].Name);
  sm_.failListingFrom = static_cast<size_t>(-1);

  // A page token handed back a second time ends the listing with an error.
  sm_.server->Route("GET", "/v1/projects/proj-1/secrets", fake::Reply::Json(200, R"({"secrets":[],"nextPageToken":"7"})"));
  d = run(credentials("proj-1"), "");
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(),
            "can't list secrets: list projects/proj-1/secrets: the server handed back a page token it already gave");

  sm_.token = "another";
  d = run(credentials("proj-1"), "");
  ASSERT_FALSE(d.result);
  EXPECT_TRUE(d.secrets.empty());
}

TEST(GcpRegistry, RegisterImportersAddsIt) {
  RegisterImporters();
  auto f = NewFetcher("gcp_secret_manager");
  ASSERT_TRUE(f);
  EXPECT_NE(dynamic_cast<gcpSMFetcher*>(f->get()), nullptr);
  EXPECT_EQ((*f)->GetFetcherType(), "GCP Secrets Manager");
}

}  // namespace
}  // namespace morvelin::importer::cloud
