#include "platform/aws.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/testing/scratch_dir.h"
#include "fake/cloud/aws_sts.h"
#include "fake/fake_server.h"
#include "platform/endpoints.h"
#include "platform/platform_testing.h"

namespace morvelin::platform::aws {
namespace {

// 2015-08-30T12:36:00Z, the time of AWS's published signing examples.
constexpr int64_t kExampleTime = 1440938160;
const Credentials kExampleCreds{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", ""};

TEST(SignV4, PublishedExamples) {
  struct Case {
    const char* name;
    Request req;
    const char* region;
    const char* service;
    const char* authorization;
  } cases[] = {
      {"iam ListUsers",
       {"GET",
        "https://iam.amazonaws.com/?Action=ListUsers&Version=2010-05-08",
        {{"Content-Type", {"application/x-www-form-urlencoded; charset=utf-8"}}},
        ""},
       "us-east-1",
       "iam",
       "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request, "
       "SignedHeaders=content-type;host;x-amz-date, "
       "Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7"},
      {"get-vanilla",
       {"GET", "https://example.amazonaws.com/", {}, ""},
       "us-east-1",
       "service",
       "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
       "SignedHeaders=host;x-amz-date, "
       "Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(SignV4(c.req, kExampleCreds, c.region, c.service, kExampleTime)) << c.name;
    EXPECT_EQ(c.req.headers["X-Amz-Date"], std::vector<std::string>{"20150830T123600Z"}) << c.name;
    EXPECT_EQ(c.req.headers["Authorization"], std::vector<std::string>{c.authorization}) << c.name;
    EXPECT_FALSE(c.req.headers.contains("Host")) << c.name;
  }
}

TEST(AwsStsRequest, ByteExact) {
  Credentials creds = kExampleCreds;
  creds.SessionToken = "session-token";
  auto r = GetCallerIdentityRequest(creds, "cn-north-1", kExampleTime);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->method, "POST");
  EXPECT_EQ(r->url, "https://sts.cn-north-1.amazonaws.com.cn/");
  EXPECT_EQ(r->body, "Action=GetCallerIdentity&Version=2011-06-15");
  const http_ex::Header want{
      {"Authorization",
       {"AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/cn-north-1/sts/aws4_request, "
        "SignedHeaders=content-length;content-type;host;x-amz-date;x-amz-security-token, "
        "Signature=" +
        r->headers["Authorization"][0].substr(r->headers["Authorization"][0].rfind('=') + 1)}},
      {"Content-Length", {"43"}},
      {"Content-Type", {"application/x-www-form-urlencoded; charset=utf-8"}},
      {"X-Amz-Date", {"20150830T123600Z"}},
      {"X-Amz-Security-Token", {"session-token"}},
  };
  EXPECT_EQ(r->headers, want);
  EXPECT_EQ(StsURL("us-east-1"), "https://sts.us-east-1.amazonaws.com/");

  // Same inputs, same signature; another time, another one.
  auto again = GetCallerIdentityRequest(creds, "cn-north-1", kExampleTime);
  auto later = GetCallerIdentityRequest(creds, "cn-north-1", kExampleTime + 1);
  EXPECT_EQ(again->headers, r->headers);
  EXPECT_NE(later->headers["Authorization"], r->headers["Authorization"]);
}

TEST(AwsStsRequest, AssumeRoleSendsTheExternalIdOnlyWhenGiven) {
  auto with = AssumeRoleRequest(kExampleCreds, "us-east-1", "arn:aws:iam::111122223333:role/r", "s1", "ext-1", "",
                                kExampleTime);
  ASSERT_TRUE(with);
  EXPECT_EQ(with->url, "https://sts.us-east-1.amazonaws.com/");
  EXPECT_EQ(with->body,
            "Action=AssumeRole&ExternalId=ext-1&RoleArn=arn%3Aaws%3Aiam%3A%3A111122223333%3Arole%2Fr"
            "&RoleSessionName=s1&Version=2011-06-15");
  EXPECT_TRUE(with->headers["Authorization"][0].starts_with(
      "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/sts/aws4_request, "));
  auto without = AssumeRoleRequest(kExampleCreds, "us-east-1", "arn:aws:iam::111122223333:role/r", "s1", "",
                                   "http://127.0.0.1:1/", kExampleTime);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->url, "http://127.0.0.1:1/");
  EXPECT_EQ(without->body.find("ExternalId"), std::string::npos) << without->body;
}

TEST(AwsArn, Parse) {
  auto a = ParseArn("arn:aws-cn:sts::210987654321:assumed-role/Ops/S:x");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Partition, "aws-cn");
  EXPECT_EQ(a->Service, "sts");
  EXPECT_EQ(a->Region, "");
  EXPECT_EQ(a->AccountID, "210987654321");
  EXPECT_EQ(a->Resource, "assumed-role/Ops/S:x");
  EXPECT_EQ(ParseArn("aws:sts::1:x").error().Message(), "arn: invalid prefix");
  EXPECT_EQ(ParseArn("arn:aws:sts:1").error().Message(), "arn: not enough sections");
}

using testing::ScopedEnv;

TEST(AwsCredentials, Chain) {
  auto dir = std::filesystem::path(test_env::MakeScratchFolder("aws-creds"));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "credentials") << "[default]\naws_access_key_id = AKIDFILE\naws_secret_access_key = s1\n"
                                        "[other]\naws_access_key_id=AKIDOTHER\naws_secret_access_key=s2\n"
                                        "aws_session_token=t2\n";
  ScopedEnv file("AWS_SHARED_CREDENTIALS_FILE", (dir / "credentials").c_str());
  ScopedEnv noProfile("AWS_PROFILE", nullptr);
  {
    ScopedEnv id("AWS_ACCESS_KEY_ID", "AKIDENV");
    ScopedEnv secret("AWS_SECRET_ACCESS_KEY", "senv");
    ScopedEnv token("AWS_SESSION_TOKEN", "tenv");
    auto c = LoadDefaultCredentials();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->AccessKeyID, "AKIDENV");
    EXPECT_EQ(c->SessionToken, "tenv");
  }
  ScopedEnv noId("AWS_ACCESS_KEY_ID", nullptr);
  ScopedEnv noSecret("AWS_SECRET_ACCESS_KEY", nullptr);
  EXPECT_EQ(LoadDefaultCredentials()->AccessKeyID, "AKIDFILE");
  {
    ScopedEnv profile("AWS_PROFILE", "other");
    auto c = LoadDefaultCredentials();
    EXPECT_EQ(c->AccessKeyID, "AKIDOTHER");
    EXPECT_EQ(c->SessionToken, "t2");
  }

  // Nothing in the file's profile: the instance metadata service, here a fake.
  ScopedEnv profile("AWS_PROFILE", "missing");
  fake::aws::FakeImds fakeImds("2030-01-01T00:00:00Z");
  auto& imds = fakeImds.server;
  ASSERT_TRUE(imds);
  SetEndpoints(Endpoints{.awsImds = imds->BaseUrl()});
  auto c = LoadDefaultCredentials();
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->AccessKeyID, "ASIAIMDS");
  EXPECT_EQ(c->SessionToken, "imds-token-value");
  auto reqs = imds->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].Header("X-aws-ec2-metadata-token-ttl-seconds"), "21600");
  EXPECT_EQ(reqs[2].Header("X-aws-ec2-metadata-token"), "imds-token");
  // The instance role's pair ends; its source asks the service again, even
  // once a pair has appeared in the environment.
  auto found = ResolveDefaultCredentials();
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->second.expiration, 1893456000);  // 2030-01-01T00:00:00Z
  {
    ScopedEnv envId("AWS_ACCESS_KEY_ID", "AKIDENV");
    ScopedEnv envSecret("AWS_SECRET_ACCESS_KEY", "senv");
    auto again = found->first();
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_EQ(again->creds.AccessKeyID, "ASIAIMDS");
    EXPECT_EQ(imds->Requests().size(), 9u);
    auto fromEnv = ResolveDefaultCredentials();
    ASSERT_TRUE(fromEnv);
    EXPECT_EQ(fromEnv->second.creds.AccessKeyID, "AKIDENV");
    EXPECT_EQ(fromEnv->second.expiration, 0);  // a pair that does not end
  }
  SetEndpoints(std::nullopt);

  ScopedEnv off("AWS_EC2_METADATA_DISABLED", "true");
  EXPECT_EQ(LoadDefaultCredentials().error().Message(),
            "failed to retrieve credentials: no valid credential sources found");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace morvelin::platform::aws
