#include "targets/mongodb_connector.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "fake/mongodb_atlas_admin.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using fake::MongoAtlasAdmin;
using testing::ScopedEnv;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(MongoSessionURI, UserAndPasswordArePercentEncodedAsUserInformation) {
  struct Case {
    std::string user, password, host, override_, authDB, options, want;
  } cases[] = {
      {"app", "pw", "db.example:27017", "", "admin", "", "mongodb://app:pw@db.example:27017/admin"},
      {"a@b:c/d", "p w+x", "db.example:27017", "", "admin", "tls=true&replicaSet=rs0",
       "mongodb://a%40b%3Ac%2Fd:p%20w+x@db.example:27017/admin?tls=true&replicaSet=rs0"},
      {"u", "100%?#", "ignored:1", "10.0.0.5:27017", "", "", "mongodb://u:100%25%3F%23@10.0.0.5:27017/"},
  };
  for (const auto& c : cases) {
    types::MongoDBTargetDetails d;
    d.MongoDBUsername = c.user;
    d.MongoDBPassword = c.password;
    d.MongoDBHostAndPort = c.host;
    d.MongoDBDefaultAuthDB = c.authDB;
    d.MongoDBURIOptions = c.options;
    EXPECT_EQ(MongoComputeSessionURI(d, c.override_), c.want) << c.user;
  }
}

class AtlasAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(atlas_.Start(), "");
    trust_ = std::make_unique<ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", atlas_.CaCertPath().c_str());
    base_ = std::make_unique<ScopedEnv>("MORVELIN_MONGODB_ATLAS_BASE_URL", (atlas_.BaseUrl() + "/").c_str());
  }
  static Details target(std::string project, std::string privateKey) {
    Details d;
    d.MongoDBTargetDetails.emplace();
    auto& m = *d.MongoDBTargetDetails;
    m.MongoDBAtlas = true;
    m.MongoDBAtlasProjectID = std::move(project);
    m.MongoDBAtlasAPIPublicKey = MongoAtlasAdmin::kPublicKey;
    m.MongoDBAtlasAPIPrivateKey = std::move(privateKey);
    return d;
  }
  MongoAtlasAdmin atlas_;
  std::unique_ptr<ScopedEnv> trust_, base_;
};

TEST_F(AtlasAgainstFake, TheLiveCheckReadsTheProjectAfterTheDigestExchange) {
  auto d = target(MongoAtlasAdmin::kProjectID, MongoAtlasAdmin::kPrivateKey);
  ASSERT_EQ(errorOf(validateTargetByType("mongodb", &d, false)), "");
  auto reqs = atlas_.Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
  EXPECT_TRUE(reqs[1].Header("Authorization").starts_with("Digest ")) << reqs[1].Header("Authorization");
  EXPECT_EQ(reqs[1].Header("Authorization").find(MongoAtlasAdmin::kPrivateKey), std::string::npos);
  EXPECT_EQ(reqs[1].target, std::string("/api/atlas/v2/groups/") + MongoAtlasAdmin::kProjectID);
  EXPECT_EQ(reqs[1].Header("Accept"), "application/vnd.atlas.2023-01-01+json");
  EXPECT_EQ(atlas_.GoodDigests(), 1);
}

TEST_F(AtlasAgainstFake, FailuresNameTheStatusAndTheServersDetailButNotTheKey) {
  struct Case {
    std::string project, key, err;
  } cases[] = {
      {MongoAtlasAdmin::kProjectID, "wrong-private-key", "HTTP 401 Detail: Invalid digest credentials."},
      {"other/../x", MongoAtlasAdmin::kPrivateKey, "HTTP 404 Detail: No group with ID found."},
  };
  for (const auto& c : cases) {
    auto d = target(c.project, c.key);
    const std::string err = errorOf(validateTargetByType("mongodb", &d, false));
    EXPECT_TRUE(err.ends_with(c.err)) << err;
    EXPECT_EQ(err.find(c.key), std::string::npos) << err;
  }
  // The project id stays one path segment.
  EXPECT_EQ(atlas_.Server().Requests().back().path, "/api/atlas/v2/groups/other%2F..%2Fx");
}

TEST(MongoLiveCheck, TheRequiredCheckComesFirst) {
  Details d;
  d.MongoDBTargetDetails.emplace();
  d.MongoDBTargetDetails->MongoDBAtlas = true;
  d.MongoDBTargetDetails->MongoDBAtlasProjectID = "p";
  EXPECT_EQ(errorOf(validateTargetByType("mongodb", &d, false)),
            "validation error, cannot create mongodb atlas producer as some required parameters are empty:  PublicKey");
  EXPECT_EQ(errorOf(mongoDbValidate(nullptr)), "Invalid empty Mongo Db target");
}

}  // namespace
}  // namespace morvelin::targets
