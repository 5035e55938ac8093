// get-cloud-identity in process: the provider choice and its checks, the
// token's encodings and the printed forms, against the fake metadata
// services on 127.0.0.1 (and detection probes at closed loopback ports).
#include "client/commands/cloud_identity/get_cloud_identity.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/context.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "core/urlx.h"
#include "fake/cloud/cloud_metadata.h"
#include "platform/platform_testing.h"
#include "sdk/config/token_fetch.h"

namespace morvelin::commands {
namespace {

// Standard base64 of the signed STS request for AKIDEXAMPLE at
// 2024-01-01T00:00:00Z (signature 5eb3c8d4...c7fa over content-length,
// content-type, host and x-amz-date).
constexpr const char* kKnownAwsProof =
    "eyJzdHNfcmVxdWVzdF9ib2R5IjoiUVdOMGFXOXVQVWRsZEVOaGJHeGxja2xrWlc1MGFYUjVKbFpsY25OcGIyNDlNakF4TVMwd05p"
    "MHhOUT09Iiwic3RzX3JlcXVlc3RfaGVhZGVycyI6ImV5SkJkWFJvYjNKcGVtRjBhVzl1SWpwYklrRlhVelF0U0UxQlF5MVRTRUV5"
    "TlRZZ1EzSmxaR1Z1ZEdsaGJEMUJTMGxFUlZoQlRWQk1SUzh5TURJME1ERXdNUzkxY3kxbFlYTjBMVEV2YzNSekwyRjNjelJmY21W"
    "eGRXVnpkQ3dnVTJsbmJtVmtTR1ZoWkdWeWN6MWpiMjUwWlc1MExXeGxibWQwYUR0amIyNTBaVzUwTFhSNWNHVTdhRzl6ZER0NExX"
    "RnRlaTFrWVhSbExDQlRhV2R1WVhSMWNtVTlOV1ZpTTJNNFpEUXpObVl4TWprNU5qWmlNalEyWXprNU9EVm1NMlEzT1Roall6a3hO"
    "ekptTlRGaU56VTRZV1psT0RrMFlUSTVZV00xTm1ZMFl6ZG1ZU0pkTENKRGIyNTBaVzUwTFV4bGJtZDBhQ0k2V3lJME15SmRMQ0pE"
    "YjI1MFpXNTBMVlI1Y0dVaU9sc2lZWEJ3YkdsallYUnBiMjR2ZUMxM2QzY3RabTl5YlMxMWNteGxibU52WkdWa095QmphR0Z5YzJW"
    "MFBYVjBaaTA0SWwwc0lsZ3RRVzE2TFVSaGRHVWlPbHNpTWpBeU5EQXhNREZVTURBd01EQXdXaUpkZlE9PSIsInN0c19yZXF1ZXN0"
    "X21ldGhvZCI6IlBPU1QiLCJzdHNfcmVxdWVzdF91cmwiOiJhSFIwY0hNNkx5OXpkSE11ZFhNdFpXRnpkQzB4TG1GdFlYcHZibUYz"
    "Y3k1amIyMHYifQ==";

using Env = platform::testing::ScopedEnv;

struct Printed {
  Result<void> result;
  std::string out;
};

// Run, then Output into a context of the command line.
Printed runAndPrint(getCloudIdentity& cmd) {
  Printed p;
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  if (auto pre = cmd.PreRun(client::RunContext{}, fctx, false); !pre) return {pre, ""};
  auto run = cmd.Run(client::RunContext{}, nullptr, false);
  if (run.error) return {Fail(*run.error), text.str()};
  p.result = cmd.Output(client::RunContext{}, fctx);
  p.out = text.str();
  return p;
}

std::string failure(getCloudIdentity& cmd) {
  auto p = runAndPrint(cmd);
  EXPECT_FALSE(p.result);
  EXPECT_EQ(p.out, "") << "nothing is printed on failure";
  return p.result ? "<passed>" : p.result.error().Message();
}

std::string Jwt(const std::string& claims) {
  return "eyJhbGciOiJSUzI1NiJ9." + urlx::Base64RawURLEncode(claims) + ".c2ln";
}

class GetCloudIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    md = fake::FakeCloudMetadata::Start();
    ASSERT_NE(md, nullptr);
  }
  std::unique_ptr<fake::FakeCloudMetadata> md;
  Env cloud{"AZURE_CLOUD", nullptr};
  Env noGoogleFile{"GOOGLE_APPLICATION_CREDENTIALS", nullptr};
  Env noGcloud{"CLOUDSDK_CONFIG", "/nonexistent"};
};

TEST_F(GetCloudIdentity, ProviderNamesAndTheirChecks) {
  struct Case {
    std::string provider, azureCloud, audience, ociAuth;
    std::vector<std::string> groups;
    std::string err;
  } cases[] = {
      {"azure", "", "aud", "apikey", {}, "invalid provider ''"},
      {"AWS_IAM", "", "aud", "apikey", {}, "invalid provider ''"},
      {"gcp", "", "", "apikey", {}, "gcp-audience for JWT is required when running on GCP"},
      {"oci", "", "aud", "", {}, "must provide oci-auth-type"},
      {"oci", "", "aud", "apikey", {}, "must provide at least one oci-group-ocid"},
      {"azure_ad", "azurecloud", "aud", "apikey", {},
       "invalid value for --azure-cloud: azurecloud. Supported values: AzureCloud, AzureUSGovernment, "
       "AzureChinaCloud"},
  };
  for (const auto& c : cases) {
    getCloudIdentity cmd;
    cmd.CloudProvider = c.provider;
    cmd.Azure.AzureCloud = c.azureCloud;
    cmd.Gcp.GCPAudience = c.audience;
    cmd.OCIAuthType = c.ociAuth;
    cmd.OCIGroupOCID = c.groups;
    EXPECT_EQ(failure(cmd), c.err) << c.provider;
  }
  EXPECT_TRUE(md->Server().Requests().empty()) << "every check comes before the cloud is asked";
}

TEST_F(GetCloudIdentity, NoDetectableCloudIsAnUnknownProvider) {
  Env a("AWS_ROLE_ARN", nullptr);
  Env b("AWS_WEB_IDENTITY_TOKEN_FILE", nullptr);
  Env c("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", nullptr);
  Env d("AWS_EXECUTION_ENV", nullptr);
  pki_testing::TempDir dmi;
  getCloudIdentity cmd;
  // Closed ports: a server started and stopped again leaves its port unused.
  auto closed = fake::FakeServer::Start();
  ASSERT_NE(closed, nullptr);
  const std::string url = closed->BaseUrl();
  closed->Stop();
  cmd.detect.dmiDir = dmi.path() + "/";
  cmd.detect.instanceMetadataURL = url;
  cmd.detect.alibabaMetadataURL = url;
  cmd.detect.googleMetadataURL = url;
  EXPECT_EQ(failure(cmd), "invalid provider 'unknown'");
}

TEST_F(GetCloudIdentity, AzureTokenForTheObjectIdWithATrimmedCloudName) {
  md->AzureToken("obj-1", "az-token");
  getCloudIdentity cmd;
  cmd.CloudProvider = "azure_ad";
  cmd.AzureADObjectID = "obj-1";
  cmd.Azure.AzureCloud = " AzureChinaCloud ";
  auto p = runAndPrint(cmd);
  ASSERT_TRUE(p.result) << p.result.error().Message();
  EXPECT_EQ(p.out, urlx::Base64StdEncode("az-token") + "\n");
  EXPECT_EQ(cmd.Azure.AzureCloud, "AzureChinaCloud");
  ASSERT_EQ(md->Server().Requests().size(), 1u);
  EXPECT_EQ(md->Server().Requests()[0].query["resource"],
            std::vector<std::string>{"https://management.chinacloudapi.cn/"});

  getCloudIdentity other;
  other.CloudProvider = "azure_ad";
  other.AzureADObjectID = "obj-2";
  sdk::SetAzureRetrySleepForTesting([](int) {});
  auto err = failure(other);
  sdk::SetAzureRetrySleepForTesting(nullptr);
  EXPECT_TRUE(err.starts_with("failed to get cloud identity token: ")) << err;
}

TEST_F(GetCloudIdentity, SubClaimsOfAGcpTokenAfterTheProviderLine) {
  const std::string jwt = Jwt(R"({"email":"sa@p.iam.test","exp":4102444800,"aud":"aud-1"})");
  md->GcpIdentity(jwt);
  getCloudIdentity cmd;
  cmd.CloudProvider = "gcp";
  cmd.Gcp.GCPAudience = "aud-1";
  cmd.DescribeSubClaims = true;
  cmd.Debug = true;
  auto p = runAndPrint(cmd);
  ASSERT_TRUE(p.result) << p.result.error().Message();
  const std::string token = urlx::Base64StdEncode(jwt);
  EXPECT_EQ(p.out, "Cloud provider detected: google\n{\n\t\"token\": \"" + token +
                       "\",\n\t\"provider\": \"google\",\n\t\"sub_claims\": {\n\t\t\"aud\": \"aud-1\",\n"
                       "\t\t\"email\": \"sa@p.iam.test\",\n\t\t\"exp\": 4102444800\n\t}\n}\n");
  EXPECT_EQ(md->Server().Requests().back().query["audience"], std::vector<std::string>{"aud-1"});

  // A proof whose sub-claims cannot be read prints nothing, the token neither.
  md->GcpIdentity("eyJhbGciOiJSUzI1NiJ9.bm90LWpzb24.c2ln");
  getCloudIdentity broken;
  broken.CloudProvider = "gcp";
  broken.Gcp.GCPAudience = "aud-1";
  broken.DescribeSubClaims = true;
  auto err = failure(broken);
  EXPECT_TRUE(err.starts_with("failed to get cloud identity sub claims: ")) << err;
}

TEST_F(GetCloudIdentity, AwsProofFromEnvironmentCredentialsAtAFixedTime) {
  Env id("AWS_ACCESS_KEY_ID", "AKIDEXAMPLE");
  Env secret("AWS_SECRET_ACCESS_KEY", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
  Env session("AWS_SESSION_TOKEN", nullptr);
  Env region("AWS_DEFAULT_REGION", nullptr);
  Env profile("AWS_PROFILE", nullptr);
  Env files("AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials");
  sdk::SetCloudIdentityClockForTesting([] { return int64_t{1704067200}; });  // 2024-01-01T00:00:00Z
  getCloudIdentity cmd;
  cmd.CloudProvider = "aws_iam";
  auto p = runAndPrint(cmd);
  getCloudIdentity safe;
  safe.CloudProvider = "aws_iam";
  safe.URLSafe = true;
  auto q = runAndPrint(safe);
  sdk::SetCloudIdentityClockForTesting(nullptr);
  ASSERT_TRUE(p.result) << p.result.error().Message();
  ASSERT_TRUE(q.result) << q.result.error().Message();
  EXPECT_EQ(p.out, std::string(kKnownAwsProof) + "\n");
  const std::string escaped = std::string(kKnownAwsProof).substr(0, std::string(kKnownAwsProof).size() - 2) + "%3D%3D";
  EXPECT_EQ(q.out, escaped + "\n");
  EXPECT_TRUE(md->Server().Requests().empty()) << "the signed request is not sent";
}

TEST(CloudIdentityToken, UrlSafeEscapesOnlyTheBase64Specials) {
  // "\xfb\xff\xbf" is "+/+/" in base64; "ab" is "YWI=".
  EXPECT_EQ(encodeCloudIdentityToken("\xfb\xff\xbf", false), "+/+/");
  EXPECT_EQ(encodeCloudIdentityToken("\xfb\xff\xbf", true), "%2B%2F%2B%2F");
  EXPECT_EQ(encodeCloudIdentityToken("ab", true), "YWI%3D");
  EXPECT_EQ(encodeCloudIdentityToken("hello world", true), "aGVsbG8gd29ybGQ%3D");
}

TEST(CloudIdentityCommand, RefusedInServerMode) {
  getCloudIdentity cmd;
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  EXPECT_EQ(cmd.PreRun(client::RunContext{}, fctx, true).error().Message(), "not supported in server mode");
}

}  // namespace
}  // namespace morvelin::commands
