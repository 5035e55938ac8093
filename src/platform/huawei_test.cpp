#include "platform/huawei.h"

#include <gtest/gtest.h>

#include "fake/fake_server.h"
#include "platform/platform_testing.h"

namespace morvelin::platform::huawei {
namespace {

using testing::ScopedEnv;

TEST(Keystone, PasswordLoginRequestIsByteExact) {
  struct Case {
    KeystoneAuth auth;
    std::string url, body;
  };
  const std::vector<Case> cases{
      {{.authURL = "https://iam.example.com/v3/", .username = "u", .password = "p:w", .domainName = "dom",
        .projectName = "proj"},
       "https://iam.example.com/v3/auth/tokens",
       R"({"auth":{"identity":{"methods":["password"],"password":{"user":{"domain":{"name":"dom"},"name":"u",)"
       R"("password":"p:w"}}},"scope":{"project":{"domain":{"name":"dom"},"name":"proj"}}}})"},
      {{.authURL = "https://iam.example.com", .userID = "uid", .password = "pw", .tenantID = "t-1"},
       "https://iam.example.com/v3/auth/tokens",
       R"({"auth":{"identity":{"methods":["password"],"password":{"user":{"id":"uid","password":"pw"}}},)"
       R"("scope":{"project":{"id":"t-1"}}}})"},
      {{.authURL = "https://iam.example.com/v3", .username = "u", .password = "pw", .domainID = "d-1"},
       "https://iam.example.com/v3/auth/tokens",
       R"({"auth":{"identity":{"methods":["password"],"password":{"user":{"domain":{"id":"d-1"},"name":"u",)"
       R"("password":"pw"}}},"scope":{"domain":{"id":"d-1"}}}})"},
  };
  for (const auto& c : cases) {
    auto r = KeystoneTokenRequest(c.auth);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->url, c.url);
    EXPECT_EQ(r->body, c.body);
  }
  EXPECT_EQ(KeystoneTokenRequest({.authURL = "https://x", .username = "u", .password = "p"}).error().Message(),
            "a user name needs a domain: set OS_DOMAIN_ID or OS_DOMAIN_NAME");
}

TEST(Keystone, TokenComesFromTheSubjectTokenHeader) {
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  fake::Reply ok = fake::Reply::Json(201, R"({"token":{}})");
  ok.headers = {{"X-Subject-Token", "tok-123"}};
  srv->Route("POST", "/v3/auth/tokens", ok);
  ScopedEnv url("OS_AUTH_URL", (srv->BaseUrl() + "/v3").c_str());
  ScopedEnv user("OS_USERID", "uid");
  ScopedEnv name("OS_USERNAME", nullptr);
  ScopedEnv pw("OS_PASSWORD", "pw");
  ScopedEnv project("OS_PROJECT_ID", "p-1");
  auto a = KeystoneAuthFromEnv();
  ASSERT_TRUE(a) << a.error().Message();
  auto token = KeystoneToken(*a);
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "tok-123");
  ASSERT_EQ(srv->RequestCount(), 1u);
  EXPECT_EQ(srv->Requests()[0].Header("Content-Type"), "application/json");

  srv->Route("POST", "/v3/auth/tokens", fake::Reply::Json(401, R"({"error":{"code":401}})"));
  EXPECT_EQ(KeystoneToken(*a).error().Message(),
            "failed to get a token from " + srv->BaseUrl() + R"(/v3/auth/tokens: status 401: {"error":{"code":401}})");

  ScopedEnv noPw("OS_PASSWORD", nullptr);
  EXPECT_EQ(KeystoneAuthFromEnv().error().Message(), "missing environment variable [OS_PASSWORD]");
}

}  // namespace
}  // namespace morvelin::platform::huawei
