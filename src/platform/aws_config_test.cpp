#include "platform/aws_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/cloud/aws_sts.h"
#include "platform/endpoints.h"
#include "platform/platform_testing.h"

namespace morvelin::platform::aws {
namespace {

using testing::ScopedEnv;

std::string ErrorOf(const auto& r) { return r ? "" : r.error().Message(); }

// No credentials anywhere on the host but what a test puts there.
class AwsConfigTest : public ::testing::Test {
 protected:
  ScopedEnv id{"AWS_ACCESS_KEY_ID", nullptr};
  ScopedEnv secret{"AWS_SECRET_ACCESS_KEY", nullptr};
  ScopedEnv token{"AWS_SESSION_TOKEN", nullptr};
  ScopedEnv file{"AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials"};
  ScopedEnv imdsOff{"AWS_EC2_METADATA_DISABLED", "true"};
  ScopedEnv web{"AWS_WEB_IDENTITY_TOKEN_FILE", nullptr};
  ScopedEnv custom{"AWS_CUSTOM_ENDPOINT", nullptr};
  void Gateway(const fake::aws::FakeAwsSts& sts) {
    gwId.emplace("AWS_ACCESS_KEY_ID", sts.gateway.AccessKeyID.c_str());
    gwSecret.emplace("AWS_SECRET_ACCESS_KEY", sts.gateway.SecretAccessKey.c_str());
  }
  std::optional<ScopedEnv> gwId, gwSecret;
};

TEST_F(AwsConfigTest, StaticKeysMakeNoCall) {
  fake::aws::FakeAwsSts sts;
  auto c = AwsCreds("AKIDREC", "rec-secret", "rec-token", "us-east-1");
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->Source, "StaticCredentials");
  EXPECT_EQ(c->SessionToken, "rec-token");
  EXPECT_EQ(sts.server->RequestCount(), 0u);
}

TEST_F(AwsConfigTest, WebIdentityThenInstanceRole) {
  fake::aws::FakeAwsSts sts;
  fake::aws::FakeImds imds;
  ScopedEnv imdsOn("AWS_EC2_METADATA_DISABLED", nullptr);
  SetEndpoints(Endpoints{.awsImds = imds.server->BaseUrl()});

  // No token file: the web-identity step fails and the chain reaches the instance role.
  auto role = AwsCreds("", "", "", "us-east-1");
  ASSERT_TRUE(role) << role.error().Message();
  EXPECT_EQ(role->Source, "InstanceRole");
  EXPECT_EQ(role->AccessKeyID, "ASIAIMDS");
  EXPECT_EQ(sts.server->RequestCount(), 0u);

  // With a token file, web identity answers first.
  auto dir = std::filesystem::path(test_env::MakeScratchFolder("aws-web"));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "token") << sts.webIdentityToken << "\n";
  ScopedEnv tokenFile("AWS_WEB_IDENTITY_TOKEN_FILE", (dir / "token").c_str());
  ScopedEnv roleArn("AWS_ROLE_ARN", "arn:aws:iam::111122223333:role/gw");
  auto web = AwsCreds("", "", "", "us-east-1");
  ASSERT_TRUE(web) << web.error().Message();
  EXPECT_EQ(web->Source, "ServiceAccount");
  EXPECT_EQ(web->AccessKeyID, sts.role.AccessKeyID);
  EXPECT_GT(web->Expires, std::time(nullptr) + 3000);
  auto forms = sts.Forms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0]["RoleArn"], std::vector<std::string>{"arn:aws:iam::111122223333:role/gw"});
  EXPECT_EQ(forms[0]["RoleSessionName"][0].find_first_not_of("0123456789"), std::string::npos);

  // A token STS refuses: the error names the step.
  sts.webIdentityToken = "other";
  EXPECT_EQ(ErrorOf(ServiceAccountCreds("us-east-1")),
            "error assuming role with web identity: operation error STS: AssumeRoleWithWebIdentity, https response "
            "error StatusCode: 400, api error InvalidIdentityToken: the token is not valid");
  // An unreadable file.
  ScopedEnv missing("AWS_WEB_IDENTITY_TOKEN_FILE", "/nonexistent/token");
  EXPECT_TRUE(ErrorOf(ServiceAccountCreds("us-east-1")).starts_with("error reding file /nonexistent/token: "));
  SetEndpoints(std::nullopt);
  std::filesystem::remove_all(dir);
}

TEST_F(AwsConfigTest, ExternalIdRoleResolvedFromTheCaller) {
  fake::aws::FakeAwsSts sts;
  Gateway(sts);
  auto c = AWSCredsByExternalID("ext-1", "", "us-east-1");
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->Source, "AssumeRole");
  EXPECT_EQ(c->SessionToken, sts.role.SessionToken);
  auto forms = sts.Forms();
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0]["Action"], std::vector<std::string>{"GetCallerIdentity"});
  EXPECT_EQ(forms[1]["RoleArn"], std::vector<std::string>{"arn:aws:iam::111122223333:role/Ops"});
  EXPECT_EQ(forms[1]["ExternalId"], std::vector<std::string>{"ext-1"});
  EXPECT_FALSE(forms[1].contains("DurationSeconds"));

  struct Case {
    std::string caller, err;
  } cases[] = {
      {"arn:aws:iam::111122223333:user/alice", "failed to resolve role ARN : caller is an IAM user, not a role"},
      {"arn:aws:iam::111122223333:group/g", "failed to resolve role ARN : unrecognized ARN format: group/g"},
      {"", "failed to resolve role ARN : missing role ARN"},
  };
  for (const auto& k : cases) {
    sts.callerArn = k.caller;
    EXPECT_EQ(ErrorOf(AWSCredsByExternalID("ext-1", "", "us-east-1")), k.err) << k.caller;
  }
  sts.refusal = {{"AccessDenied", "not authorized"}};
  EXPECT_EQ(ErrorOf(AwsCreateConfigByByExternalID("ext-1", "arn:aws:iam::1:role/r", "us-east-1")),
            "failed to get creds with external id. error: error assuming role with external id: operation error "
            "STS: AssumeRole, https response error StatusCode: 403, api error AccessDenied: not authorized");
}

TEST(AwsImdsRegion, AskedWithTheSessionToken) {
  fake::aws::FakeImds imds;
  ScopedEnv imdsOn("AWS_EC2_METADATA_DISABLED", nullptr);
  SetEndpoints(Endpoints{.awsImds = imds.server->BaseUrl()});
  auto region = ImdsRegion(http_ex::CancelContext::Background());
  ASSERT_TRUE(region) << region.error().Message();
  EXPECT_EQ(*region, "eu-north-1");
  EXPECT_EQ(imds.server->Requests().front().method, "PUT");
  {
    ScopedEnv off("AWS_EC2_METADATA_DISABLED", "true");
    imds.server->ClearRequests();
    EXPECT_EQ(ImdsRegion(http_ex::CancelContext::Background()).error().Message(),
              "EC2 instance metadata is disabled (AWS_EC2_METADATA_DISABLED=true)");
    EXPECT_EQ(imds.server->RequestCount(), 0u);
  }
  SetEndpoints(std::nullopt);
}

TEST(AwsRoleOfCaller, Table) {
  struct Case {
    std::string arn, role, error;
  } cases[] = {
      {"arn:aws:sts::111122223333:assumed-role/Ops/S", "arn:aws:iam::111122223333:role/Ops", ""},
      {"arn:aws-cn:sts::210987654321:assumed-role/Ops/S", "arn:aws-cn:iam::210987654321:role/Ops", ""},
      {"arn:aws:iam::111122223333:role/team/Ops", "arn:aws:iam::111122223333:role/team/Ops", ""},
      {"arn:aws:iam::111122223333:user/alice", "", "caller is an IAM user, not a role"},
      {"not-an-arn", "", "failed to parse ARN arn: invalid prefix"},
  };
  for (const auto& c : cases) {
    auto r = resolveRoleARNFromARN(c.arn);
    EXPECT_EQ(r ? *r : "", c.role) << c.arn;
    EXPECT_EQ(ErrorOf(r), c.error) << c.arn;
  }
}

TEST(AwsCredentialsCache, RenewedTenSecondsBeforeTheEnd) {
  int64_t now = 1000;
  int calls = 0;
  int64_t expires = 0;
  CredentialsCache cache(
      [&]() -> Result<AwsCredentials> {
        ++calls;
        return AwsCredentials{"A", "S", "", "AssumeRole", false, expires};
      },
      10, [&] { return now; });
  expires = 1060;
  ASSERT_TRUE(cache.Retrieve());
  now = 1049;
  ASSERT_TRUE(cache.Retrieve());
  EXPECT_EQ(calls, 1);
  now = 1050;  // ten seconds before the end
  ASSERT_TRUE(cache.Retrieve());
  EXPECT_EQ(calls, 2);
}

TEST_F(AwsConfigTest, CustomEndpointTakesEveryServiceOverTls13) {
  fake::aws::FakeAwsSts sts;
  ScopedEnv at("AWS_CUSTOM_ENDPOINT", sts.server->BaseUrl().c_str());
  auto cfg = AwsCreateConfig(sts.gateway.AccessKeyID, sts.gateway.SecretAccessKey, "eu-west-1", "");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  for (const char* service : {"sts", "iam", "eks"}) EXPECT_EQ(cfg->EndpointFor(service), sts.server->BaseUrl());
  Request r{"POST", "/", {}, "Action=GetCallerIdentity&Version=2011-06-15"};
  r.headers["Content-Type"] = {"application/x-www-form-urlencoded; charset=utf-8"};
  auto resp = cfg->Send("sts", r);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->status, 200) << resp->body;
  EXPECT_EQ(fake::aws::SignedRegion(sts.server->Requests().at(0), sts.gateway, "sts"), "eu-west-1");

  // A server that stops at TLS 1.2 is refused.
  fake::aws::FakeAwsSts old({.maxTls12 = true});
  ScopedEnv atOld("AWS_CUSTOM_ENDPOINT", old.server->BaseUrl().c_str());
  auto oldCfg = AwsCreateConfig(sts.gateway.AccessKeyID, sts.gateway.SecretAccessKey, "eu-west-1", "");
  ASSERT_TRUE(oldCfg);
  EXPECT_FALSE(oldCfg->Send("sts", r));
  EXPECT_EQ(old.server->RequestCount(), 0u);
}

TEST(AwsBuildError, ApiMessageOnly) {
  Error api = Error::WithPayload(std::string("operation error STS: AssumeRole, StatusCode: 403, api error X: denied"),
                                 ApiError{"X", "denied"});
  EXPECT_EQ(AWSBuildError("generate EKS access token", Wrapf(api, "outer: {}")).Message(),
            "Failed to generate EKS access token. Error: denied");
  EXPECT_EQ(AWSBuildError("connect", Error("dial tcp: refused")).Message(), "Failed to connect. Error: dial tcp: refused");
}

TEST(EksToken, PresignedCallerIdentityUrl) {
  Config cfg;
  cfg.Region = "us-west-2";
  cfg.Credentials.Creds = {"AKIDEKS", "eks-secret", "eks-session"};
  auto token = EKSToken(cfg, "prod-cluster", 1700000000);
  ASSERT_TRUE(token) << token.error().Message();
  ASSERT_TRUE(token->starts_with("k8s-aws-v1."));
  const std::string body = token->substr(11);
  EXPECT_EQ(body.find_first_of("=+/"), std::string::npos);
  auto url = urlx::Base64RawURLDecode(body);
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->starts_with("https://sts.us-west-2.amazonaws.com/?Action=GetCallerIdentity&Version=2011-06-15&"));
  auto q = fake::aws::VerifyPresigned(*url, {{"X-K8s-Aws-Id", {"prod-cluster"}}}, cfg.Credentials.Creds, "sts");
  ASSERT_TRUE(q) << *url;
  EXPECT_EQ((*q)["X-Amz-Expires"], std::vector<std::string>{"60"});
  EXPECT_EQ((*q)["X-Amz-SignedHeaders"], std::vector<std::string>{"host;x-k8s-aws-id"});
  EXPECT_EQ((*q)["X-Amz-Security-Token"], std::vector<std::string>{"eks-session"});
  // Another cluster's name does not match the signature.
  EXPECT_FALSE(fake::aws::VerifyPresigned(*url, {{"X-K8s-Aws-Id", {"other"}}}, cfg.Credentials.Creds, "sts"));
}

}  // namespace
}  // namespace morvelin::platform::aws
