// The Azure, GKE and EKS checks of the target-type table, and the EKS
// cluster description they take a missing endpoint and certificate from.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "platform/aws.h"
#include "targets/eks_describe.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using testing::ScopedEnv;

// Runs the required-parameter checks on hand-built records and compares the exact error text, with
// an empty string standing for success. Most tests are tables in which a row gives one record and
// the message it must produce. The check receives the record by pointer and may write to it, so
// several tests read the same object afterwards for a derived cluster name, a rewritten region or
// a certificate that was filled in. The EKS description test also starts a local server and points
// the client at it through the environment, so the server has to be running before the environment
// is set and the check is called.
std::string errorOf(std::string_view type, Details& d) {
  auto r = ValidateTargetRequiredParams(type, &d);
  return r ? "" : r.error().Message();
}

// Base64 over PEM text, because the GKE check decodes this field: its "PEM certificate" row passes
// the raw text and fails at byte 0, as a hyphen is not in the standard alphabet. The body is far
// too short to be a real certificate, so the rows that succeed with it show that these checks do
// not parse what they decode.
const std::string kCa = urlx::Base64StdEncode("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");

// With every field absent the message is a general one; with a single field absent it names that
// field. A default identity needs none of the three.
TEST(CloudTargetChecks, Azure) {
  struct Case {
    const char* name;
    types::AzureTargetDetails a;
    std::string want;
  } cases[] = {
      {"unknown cloud", {.AzureClientID = "c", .AzureTenantID = "t", .AzureClientSecret = "s", .AzureCloud = "Mars"},
       "Invalid Azure target - Unsupported azure_cloud value: Mars"},
      {"cloud in any case, trimmed", {.AzureClientID = "c", .AzureTenantID = "t", .AzureClientSecret = "s",
                                      .AzureCloud = " azurechinacloud "}, ""},
      {"nothing", {}, "Invalid Azure target - Missing required parameters"},
      {"no client id", {.AzureTenantID = "t", .AzureClientSecret = "s"},
       "Invalid Azure target - Missing required parameter - azure_client_id"},
      {"no secret", {.AzureClientID = "c", .AzureTenantID = "t"},
       "Invalid Azure target - Missing required parameter - azure_client_secret"},
      {"no tenant", {.AzureClientID = "c", .AzureClientSecret = "s"},
       "Invalid Azure target - Missing required parameter - azure_tenant_id"},
      {"default identity", {.AzureUseDefaultIdentity = true}, ""},
  };
  for (auto& c : cases) {
    // A new record for each row, so nothing a check writes can carry over into the next one.
    Details d;
    d.AzureTargetDetails = c.a;
    EXPECT_EQ(errorOf("azure", d), c.want) << c.name;
  }
  // The cloud identity can be chosen in two ways: by the flag, as in the last row, or by the
  // connection type, as here. Both lift the need for client id, tenant and secret.
  Details cloudId;
  cloudId.AzureTargetDetails.emplace().ConnectionType = types::TargetAuthType("cloud_identity");
  EXPECT_EQ(errorOf("azure", cloudId), "");
}

TEST(CloudTargetChecks, GkeDerivesTheClusterNameBeforeItsOtherChecks) {
  struct Case {
    const char* name;
    types::GKETargetDetails g;
    std::string want;
    std::string clusterName;
  } cases[] = {
      {"no endpoint", {.GKEClusterCACertificate = kCa}, "GKE Cluster Endpoint cannot be empty", ""},
      {"no certificate", {.GKEClusterEndpoint = "https://g"}, "GKE Cluster Certificate cannot be empty", ""},
      {"no key", {.GKEClusterEndpoint = "https://g", .GKEClusterCACertificate = kCa,
                  .GKEServiceAccountName = "deployer@p.iam"},
       "GKE Service Account Key cannot be empty", "gke-cluster-deployer"},
      {"no account", {.GKEClusterEndpoint = "https://g", .GKEClusterCACertificate = kCa, .GKEServiceAccountKey = "k"},
       "GKE Service Account Name cannot be empty", "gke-cluster-"},
      {"cloud identity", {.GKEClusterEndpoint = "https://g", .GKEClusterCACertificate = kCa,
                          .GKEUseDefaultIdentity = true},
       "", "gke-cluster-"},
      {"endpoint without scheme", {.GKEClusterName = "mine", .GKEClusterEndpoint = "10.0.0.1:443",
                                   .GKEClusterCACertificate = kCa, .GKEUseDefaultIdentity = true},
       "Cluster Endpoint must be a valid URL", "mine"},
      {"PEM certificate", {.GKEClusterEndpoint = "https://g", .GKEClusterCACertificate = "-----BEGIN",
                           .GKEServiceAccountName = "a", .GKEServiceAccountKey = "k"},
       "failed to decode Cluster CA Certificate from base64: illegal base64 data at input byte 0", "gke-cluster-a"},
  };
  for (auto& c : cases) {
    Details d;
    d.GKETargetDetails = c.g;
    EXPECT_EQ(errorOf("gke", d), c.want) << c.name;
    // Read even when the check failed, since the derived name stays in the record along with the
    // error.
    EXPECT_EQ(d.GKETargetDetails->GKEClusterName, c.clusterName) << c.name;
  }
}

TEST(CloudTargetChecks, EksWithKeys) {
  // A record that passes as it stands, so that a row's error can come only from the one field it
  // clears.
  const types::EKSTargetDetails full{.EKSAccessID = "AKID", .EKSSecretAccessKey = "s", .EKSRegion = "us-east-2",
                                     .EKSClusterName = "c", .EKSClusterEndpoint = "https://e",
                                     .EKSClusterCACertificate = kCa};
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the rows capture nothing.
    void (*change)(types::EKSTargetDetails&);
    std::string want;
  } cases[] = {
      {"complete", [](types::EKSTargetDetails&) {}, ""},
      {"no key id", [](types::EKSTargetDetails& e) { e.EKSAccessID.clear(); }, "missing EKS Access Key ID"},
      {"no secret", [](types::EKSTargetDetails& e) { e.EKSSecretAccessKey.clear(); }, "missing EKS Secret Access Key"},
      {"no cluster", [](types::EKSTargetDetails& e) { e.EKSClusterName.clear(); }, "cluster name cannot be empty"},
      {"no region", [](types::EKSTargetDetails& e) { e.EKSRegion.clear(); }, "missing EKS Region"},
      {"no endpoint with keys", [](types::EKSTargetDetails& e) { e.EKSClusterEndpoint.clear(); },
       "Cluster Endpoint cannot be empty!"},
  };
  for (const auto& c : cases) {
    Details d;
    // Copied anew for each row; the change below must not reach the next row. With access keys a
    // cleared endpoint is an error, whereas the cloud identity test further down has missing
    // values filled in.
    d.EKSTargetDetails = full;
    c.change(*d.EKSTargetDetails);
    EXPECT_EQ(errorOf("eks", d), c.want) << c.name;
  }
}

// A DescribeCluster endpoint that answers only requests signed with the test
// pair for the region and service.
struct FakeEks {
  std::unique_ptr<fake::FakeServer> server = fake::FakeServer::Start();
  int calls = 0;
  FakeEks() {
    // The route holds the escaped form, so the client has to encode the space in "my cluster" as
    // %20 to reach it. The handler captures this, so the object must stay where it was built while
    // the server can still call it.
    server->Route("GET", "/clusters/my%20cluster", [this](const fake::RecordedRequest& r) {
      ++calls;
      // The signature is checked by signing the same request again and comparing the results. Only
      // the date header is copied over: it is part of what is signed, and a signature made at
      // another time would differ.
      platform::aws::Request again;
      again.method = "GET";
      again.url = server->BaseUrl() + r.target;
      again.headers["X-Amz-Date"] = {r.Header("X-Amz-Date")};
      // Zeroed first because strptime sets just the fields it parses. timegm then reads them as
      // UTC, which the trailing Z demands; mktime would shift the time by the local zone.
      std::tm tm{};
      strptime(r.Header("X-Amz-Date").c_str(), "%Y%m%dT%H%M%SZ", &tm);
      // The Authorization header of the new request is read only when signing succeeded, as the
      // left side of the condition ends it otherwise.
      if (!platform::aws::SignV4(again, {"AKIDEKS", "eks-secret", ""}, "eu-west-1", "eks", timegm(&tm)) ||
          again.headers["Authorization"].front() != r.Header("Authorization")) {
        return fake::Reply::Json(403, R"({"message":"The request signature we calculated does not match"})");
      }
      return fake::Reply::Json(200, R"({"cluster":{"name":"my cluster","endpoint":"https://described.eks:443",)"
                                    R"("certificateAuthority":{"data":")" + kCa + R"("}}})");
    });
  }
};

struct EksEnv {
  ScopedEnv id{"AWS_ACCESS_KEY_ID", "AKIDEKS"};
  ScopedEnv secret{"AWS_SECRET_ACCESS_KEY", "eks-secret"};
  // The fake signs with an empty session token, so one inherited from the shell would change the
  // signed request and lead to a 403.
  ScopedEnv token{"AWS_SESSION_TOKEN", nullptr};
  // Set in the constructor, since the address is known only once the server runs.
  ScopedEnv endpoint;
  explicit EksEnv(const std::string& url) : endpoint("AWS_ENDPOINT_URL_EKS", url.c_str()) {}
};

TEST(CloudTargetChecks, EksWithTheCloudIdentityFillsOnlyWhatIsMissingFromTheSignedDescription) {
  FakeEks eks;
  ASSERT_TRUE(eks.server);
  EksEnv env(eks.server->BaseUrl());

  Details d;
  // The endpoint is given and the certificate is not, so one description is fetched and just the
  // certificate is taken from it; the described endpoint must not replace the given one.
  d.EKSTargetDetails = types::EKSTargetDetails{.EKSRegion = "eu-west-1", .EKSClusterName = "my cluster",
                                               .EKSClusterEndpoint = "https://given:443",
                                               .EKSUseDefaultIdentity = true};
  EXPECT_EQ(errorOf("eks", d), "");
  EXPECT_EQ(eks.calls, 1);
  EXPECT_EQ(d.EKSTargetDetails->EKSClusterEndpoint, "https://given:443");
  EXPECT_EQ(d.EKSTargetDetails->EKSClusterCACertificate, kCa);

  // Both given: nothing is asked.
  EXPECT_EQ(errorOf("eks", d), "");
  // Still one call, because the first check wrote the certificate into this same record.
  EXPECT_EQ(eks.calls, 1);

  // A refusal is the check's error; the details stay as they were.
  ScopedEnv wrong("AWS_SECRET_ACCESS_KEY", "other");
  // The client now signs with "other" while the fake still computes with its own secret, so the
  // signatures differ and the fake answers 403.
  Details refused;
  refused.EKSTargetDetails = types::EKSTargetDetails{.EKSRegion = "eu-west-1", .EKSClusterName = "my cluster",
                                                     .EKSUseDefaultIdentity = true};
  EXPECT_EQ(errorOf("eks", refused),
            "operation error EKS: DescribeCluster, https response error StatusCode: 403, The request signature we "
            "calculated does not match");
  EXPECT_EQ(refused.EKSTargetDetails->EKSClusterEndpoint, "");
  // The handler counts before it verifies, so the refused request is included. Exactly one more
  // call also means that the refusal was not retried.
  EXPECT_EQ(eks.calls, 2);
}

TEST(CloudTargetChecks, AliCloudNormalisesTheRegionAndChecksTheRoleArn) {
  struct Case {
    const char* name;
    types::AliCloudTargetDetails a;
    std::string want;
  } cases[] = {
      {"keys", {.AccessKeyID = "id", .AccessKey = "k", .Region = " CN-Hangzhou "}, ""},
      {"unknown region", {.AccessKeyID = "id", .AccessKey = "k", .Region = "mars-1"},
       "invalid AliCloud region \"mars-1\""},
      {"no key id", {.AccessKey = "k"}, "access key id is required for alicloud target"},
      {"no key", {.AccessKeyID = "id"}, "access key is required for alicloud target"},
      {"cloud identity with keys", {.AccessKeyID = "id", .UseGatewayCloudIdentity = true},
       "access keys must not be set when using the gateway cloud identity"},
      {"cloud identity", {.UseGatewayCloudIdentity = true}, ""},
      {"enabled without an id", {.UseGatewayCloudIdentity = true, .DefaultIdentityExternalIdOpt = {.IsEnabled = true}},
       "missing external ID"},
  };
  for (auto& c : cases) {
    Details d;
    d.AliCloudTargetDetails = c.a;
    EXPECT_EQ(errorOf("alicloud", d), c.want) << c.name;
  }
  // The table sees just the error, so this record is checked apart to show that the region is
  // trimmed and lowercased in place.
  Details d;
  d.AliCloudTargetDetails = types::AliCloudTargetDetails{.Region = " CN-Hangzhou ", .UseGatewayCloudIdentity = true};
  EXPECT_EQ(errorOf("alicloud", d), "");
  EXPECT_EQ(d.AliCloudTargetDetails->Region, "cn-hangzhou");
  for (const char* arn : {"acs:ram::123:role/r", "acs:ram::0:role/a/b"}) EXPECT_TRUE(ValidateAliCloudRoleARN(arn)) << arn;
  // In order: an empty role name, letters in the account id, one colon where two belong, and the
  // AWS form of an ARN.
  for (const char* arn : {"acs:ram::123:role/", "acs:ram::abc:role/r", "acs:ram:123:role/r", "arn:aws:iam::1:role/r"}) {
    auto r = ValidateAliCloudRoleARN(arn);
    ASSERT_FALSE(r) << arn;
    EXPECT_EQ(r.error().Message(), "invalid AliCloud role ARN \"" + std::string(arn) +
                                       "\", expected acs:ram::<account-id>:role/<role-name>");
  }
}

TEST(CloudTargetChecks, EksEndpointOfTheRegion) {
  // Both overrides have to be absent, or the host would not be built from the region. Regions in
  // China take the suffix amazonaws.com.cn.
  ScopedEnv a("AWS_ENDPOINT_URL_EKS", nullptr);
  ScopedEnv b("AWS_ENDPOINT_URL", nullptr);
  EXPECT_EQ(EKSEndpoint("eu-west-1"), "https://eks.eu-west-1.amazonaws.com");
  EXPECT_EQ(EKSEndpoint("cn-north-1"), "https://eks.cn-north-1.amazonaws.com.cn");
}

}  // namespace
}  // namespace morvelin::targets
