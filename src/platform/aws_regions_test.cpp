#include "platform/aws_regions.h"

#include <gtest/gtest.h>

#include "fake/fake_server.h"
#include "platform/platform_testing.h"

namespace morvelin::platform::aws {
namespace {

using testing::ScopedEnv;

std::set<std::string> BuiltInSet() { return {BuiltInAwsRegions().begin(), BuiltInAwsRegions().end()}; }

// No credentials anywhere and no metadata service: nothing can be asked.
struct NoCredentials {
  ScopedEnv id{"AWS_ACCESS_KEY_ID", nullptr};
  ScopedEnv secret{"AWS_SECRET_ACCESS_KEY", nullptr};
  ScopedEnv file{"AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials"};
  ScopedEnv imds{"AWS_EC2_METADATA_DISABLED", "true"};
};

TEST(AwsRegions, BuiltInListWithoutCredentials) {
  NoCredentials none;
  auto set = LoadAllowedAwsRegions();
  EXPECT_EQ(set, BuiltInSet());
  EXPECT_EQ(BuiltInAwsRegions().size(), 23u);
  for (const char* r : {"us-east-1", "cn-northwest-1", "me-south-1", "sa-east-1", "ap-northeast-3"})
    EXPECT_TRUE(set.contains(r)) << r;
}

TEST(AwsRegions, IsAllowedTrimsAndFoldsCase) {
  NoCredentials none;
  struct Case {
    const char* region;
    bool allowed;
  } cases[] = {
      {"eu-west-1", true},   {" EU-West-1 ", true}, {"\tUS-EAST-2\n", true}, {"", false},
      {"   ", false},        {"eu-west-9", false},  {"eu west 1", false},    {"us-east-1a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAllowedAwsRegion(c.region), c.allowed) << "'" << c.region << "'";
}

TEST(AwsRegions, DescribeRegionsOfTheAccount) {
  auto ec2 = fake::FakeServer::Start();
  ASSERT_TRUE(ec2);
  fake::Reply listed;
  listed.contentType = "text/xml;charset=UTF-8";
  listed.body = R"(<?xml version="1.0" encoding="UTF-8"?>
<DescribeRegionsResponse xmlns="http://ec2.amazonaws.com/doc/2016-11-15/">
  <requestId>59dbff89-35bd-4eac-99ed-be587EXAMPLE</requestId>
  <regionInfo>
    <item><regionName>us-east-1</regionName><regionEndpoint>ec2.us-east-1.amazonaws.com</regionEndpoint></item>
    <item><regionName>AP-SOUTHEAST-7</regionName><optInStatus>not-opted-in</optInStatus></item>
    <item><regionName>il-central-1</regionName></item>
  </regionInfo>
</DescribeRegionsResponse>)";
  ec2->Route("POST", "/", listed);
  ScopedEnv id("AWS_ACCESS_KEY_ID", "AKIDREGIONS");
  ScopedEnv secret("AWS_SECRET_ACCESS_KEY", "secret");
  ScopedEnv region("AWS_REGION", "eu-central-1");
  ScopedEnv endpoint("AWS_ENDPOINT_URL_EC2", ec2->BaseUrl().c_str());

  EXPECT_EQ(LoadAllowedAwsRegions(), (std::set<std::string>{"ap-southeast-7", "il-central-1", "us-east-1"}));
  auto reqs = ec2->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "Action=DescribeRegions&AllRegions=true&Version=2016-11-15");
  EXPECT_TRUE(reqs[0].Header("Authorization")
                  .starts_with("AWS4-HMAC-SHA256 Credential=AKIDREGIONS/"))
      << reqs[0].Header("Authorization");
  EXPECT_NE(reqs[0].Header("Authorization").find("/eu-central-1/ec2/aws4_request"), std::string::npos);

  // A refusal, an empty list or a reply that is not XML: the built-in list.
  fake::Reply empty = listed;
  empty.body = "<DescribeRegionsResponse><regionInfo/></DescribeRegionsResponse>";
  fake::Reply broken = listed;
  broken.body = "<DescribeRegionsResponse><regionInfo>";
  for (const fake::Reply& r : {fake::Reply::Json(403, "<Response><Errors/></Response>"), empty, broken}) {
    ec2->Route("POST", "/", r);
    EXPECT_EQ(LoadAllowedAwsRegions(), BuiltInSet()) << r.body;
  }
}

}  // namespace
}  // namespace morvelin::platform::aws
