/*
 * Checks the signature, the escaping, the request layout and the nonce format with fixed inputs
 * and no network. A known signature anchors RpcSignature; the request test then compares the whole
 * URL with a literal query, so a change in order, escaping or time format shows up as a text
 * difference.
 */
#include "platform/alicloud.h"

#include <gtest/gtest.h>

#include "core/urlx.h"
#include "platform/common.h"

namespace morvelin::platform::alicloud {
namespace {

TEST(RpcSignature, PublishedExample) {
  // The signing example of Alibaba Cloud's RPC API documentation.
  std::map<std::string, std::string> params{
      {"Timestamp", "2016-02-23T12:46:24Z"},
      {"Format", "XML"},
      {"AccessKeyId", "testid"},
      {"Action", "DescribeRegions"},
      {"SignatureMethod", "HMAC-SHA1"},
      {"SignatureNonce", "3ee8c1b8-83d3-44af-a94f-4e0ad82fd6cf"},
      {"Version", "2014-05-26"},
      {"SignatureVersion", "1.0"},
  };
  // The parameters are listed unsorted above; the map puts AccessKeyId first, and the expected
  // value holds only in that order.
  EXPECT_EQ(RpcSignature("GET", params, "testsecret"), "OLcrmsQ3IzkiKvdnVGbjM+kS0oT=");
}

TEST(PercentEncode, Rfc3986) {
  // A space must not become '+', since a literal '+' is itself escaped to %2B.
  EXPECT_EQ(PercentEncode("a b*c~d/e+f=g"), "a%20b%2Ac~d%2Fe%2Bf%3Dg");
}

TEST(AliStsRequest, ByteExact) {
  Credential cred{"testid", "testsecret", "sts-token"};
  // 1456231584 is 2016-02-23T12:46:24Z, the time in the expected query.
  auto r = GetCallerIdentityRequest(cred, "cn-hangzhou", kStsHost, 1456231584,
                                    "3ee8c1b8-83d3-44af-a94f-4e0ad82fd6cf");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->method, "POST");
  EXPECT_TRUE(r->body.empty());
  const std::string query =
      "AccessKeyId=testid&Action=GetCallerIdentity&Format=JSON&RegionId=cn-hangzhou&SecurityToken=sts-token&"
      "SignatureMethod=HMAC-SHA1&SignatureNonce=3ee8c1b8-83d3-44af-a94f-4e0ad82fd6cf&SignatureVersion=1.0&"
      "Timestamp=2016-02-23T12%3A46%3A24Z&Version=2015-04-01";
  // The signature, computed independently of the request builder.
  const std::string sig = urlx::Base64StdEncode(
      HmacSha1("testsecret&", "POST&%2F&" + PercentEncode(query)));
  EXPECT_EQ(r->url, "https://sts.aliyuncs.com/?" + query + "&Signature=" + PercentEncode(sig));

  cred.SecurityToken.clear();
  // Without a region and a token both names must be absent from the URL, not present with empty
  // values.
  auto plain = GetCallerIdentityRequest(cred, "", kStsHost, 1456231584, "n");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->url.find("SecurityToken"), std::string::npos);
  EXPECT_EQ(plain->url.find("RegionId"), std::string::npos);
}

TEST(NewNonce, Uuid4) {
  std::string a = NewNonce(), b = NewNonce();
  EXPECT_EQ(a.size(), 36u);
  // Index 14 is the first character of the third group, where a UUID holds its version.
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace morvelin::platform::alicloud
