#include "targets/aerospike_connector.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "fake/connector_services.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using fake::AerospikeCloud;
using testing::ScopedEnv;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

class AerospikeCloudAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cloud_.Start(), "");
    env_.push_back(std::make_unique<ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", cloud_.CaCertPath().c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("MORVELIN_AEROSPIKE_CLOUD_API_URL", (cloud_.BaseUrl() + "/").c_str()));
    env_.push_back(
        std::make_unique<ScopedEnv>("MORVELIN_AEROSPIKE_CLOUD_TOKEN_URL", (cloud_.BaseUrl() + "/oauth/token").c_str()));
  }
  static Details target(std::string cluster, std::string secret) {
    Details d;
    d.AerospikeTargetDetails.emplace();
    auto& a = *d.AerospikeTargetDetails;
    a.Cloud = true;
    a.Hostname = "cluster.example";
    a.Namespace = "test";
    a.ClusterID = std::move(cluster);
    a.APIKeyID = AerospikeCloud::kKeyID;
    a.APIKeySecret = std::move(secret);
    a.AerospikeSSLConnectionMode = true;
    a.AerospikeSSLConnectionCertificate = "Y2VydA==";
    return d;
  }
  AerospikeCloud cloud_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(AerospikeCloudAgainstFake, TheTokenThenTheClusterResource) {
  struct Case {
    std::string cluster, secret, err;
  } cases[] = {
      {AerospikeCloud::kClusterID, AerospikeCloud::kKeySecret, ""},
      {"c-other", AerospikeCloud::kKeySecret, "aerospike cloud: cluster validation failed: 404 Not Found"},
      {AerospikeCloud::kClusterID, "wrong-secret", "aerospike cloud: token request failed: 401 Unauthorized"},
  };
  for (const auto& c : cases) {
    auto d = target(c.cluster, c.secret);
    EXPECT_EQ(errorOf(validateTargetByType("aerospike", &d, false)), c.err) << c.cluster << " " << c.secret;
    EXPECT_EQ(d.AerospikeTargetDetails->Port, "4000");
  }
}

TEST_F(AerospikeCloudAgainstFake, AClusterIdIsSentAsOnePathSegment) {
  auto d = target("../../oauth/token?x=1", AerospikeCloud::kKeySecret);
  EXPECT_EQ(errorOf(validateTargetByType("aerospike", &d, false)),
            "aerospike cloud: cluster validation failed: 404 Not Found");
  auto reqs = cloud_.Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].target, "/v1/database/clusters/..%2F..%2Foauth%2Ftoken%3Fx=1");
  EXPECT_EQ(reqs[1].Header("Authorization"), std::string("Bearer ") + AerospikeCloud::kToken);
}

TEST(AerospikeLiveCheck, MissingCloudFieldsAndTheEmptyRecord) {
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(nullptr)), "invalid empty Aerospike target");
  types::AerospikeTargetDetails d;
  d.Cloud = true;
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(&d)), "aerospike cloud: missing cluster id");
  d.ClusterID = "c";
  d.APIKeyID = "k";
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(&d)), "aerospike cloud: missing api credentials");
}

}  // namespace
}  // namespace morvelin::targets
