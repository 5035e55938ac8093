#include "platform/ociauth.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake/fake_server.h"
#include "platform/platform_testing.h"

namespace morvelin::platform::ociauth {
namespace {

using testing::ScopedEnv;

constexpr int64_t kTime = 1700000000;
constexpr const char* kDate = "Tue, 14 Nov 2023 22:13:20 GMT";

oci::ApiKeyConfig Config(std::string region = "us-ashburn-1") {
  static const testing::RsaKeyPair key = testing::NewRsaKeyPair();
  return oci::ApiKeyConfig{"ocid1.tenancy.oc1..t", "ocid1.user.oc1..u", "aa:bb", std::move(region), key.privatePem, ""};
}

fake::Reply Authenticated(std::vector<std::pair<std::string, std::string>> headers = {}) {
  fake::Reply r = fake::Reply::Json(
      200, R"({"success":true,"principal":{"tenantId":"t","subjectId":"s","claims":[{"key":"k","value":"v"}]}})");
  r.headers = std::move(headers);
  return r;
}

class OciAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv = fake::FakeServer::Start();
    ASSERT_TRUE(srv);
    srv->Route("POST", "/v1/authentication/authenticateClient", Authenticated());
  }
  AuthenticationClient Client(const std::string& region = "us-ashburn-1") {
    auto c = NewAuthenticationClientWithConfigurationProvider(Config(region));
    EXPECT_TRUE(c) << c.error().Message();
    return std::move(*c);
  }
  static AuthenticateClientRequest Login() {
    AuthenticateClientRequest r;
    r.AuthenticateClientDetails.RequestHeaders = {{"(request-target)", {"get /auth"}}, {"Host", {"localhost"}}};
    return r;
  }
  std::unique_ptr<fake::FakeServer> srv;
};

TEST_F(OciAuthTest, TheRegionUrlVariableAddressesEveryRequestWhateverTheRegion) {
  {
    ScopedEnv unset("OCI_SDK_AUTH_CLIENT_REGION_URL", nullptr);
    AuthenticationClient c = Client();
    EXPECT_EQ(c.Base().Host, "auth.us-ashburn-1.oraclecloud.com");
    EXPECT_EQ(c.Base().BasePath, "/v1");
    EXPECT_EQ(oci::AuthHost("eu-frankfurt-1"), "auth.eu-frankfurt-1.oraclecloud.com");
  }
  ScopedEnv host("OCI_SDK_AUTH_CLIENT_REGION_URL", srv->BaseUrl().c_str());
  for (const char* region : {"us-ashburn-1", "eu-frankfurt-1"}) {
    AuthenticationClient c = Client(region);
    auto reply = c.AuthenticateClient(http_ex::CancelContext::Background(), Login());
    ASSERT_TRUE(reply) << reply.error().Message();
  }
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.target, "/v1/authentication/authenticateClient");
    EXPECT_EQ(r.Header("Host"), srv->HostPort());
  }
}

TEST_F(OciAuthTest, AnEmptyRegionUrlVariableCountsAsSet) {
  ScopedEnv empty("OCI_SDK_AUTH_CLIENT_REGION_URL", "");
  AuthenticationClient c = Client();
  EXPECT_EQ(c.Base().Host, "") << "not the region's host";
  EXPECT_EQ(oci::AuthHost("us-ashburn-1"), "");
  auto reply = c.AuthenticateClient(http_ex::CancelContext::Background(), Login());
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().Message().ends_with("http: no Host in request URL")) << reply.error().Message();
  EXPECT_EQ(c.Base().Host, "https://");
  EXPECT_EQ(srv->RequestCount(), 0u);
}

TEST_F(OciAuthTest, TheCallersRetryTokenIsSentUnchangedAndAMissingOneIsGenerated) {
  ScopedEnv host("OCI_SDK_AUTH_CLIENT_REGION_URL", srv->BaseUrl().c_str());
  AuthenticationClient c = Client();
  AuthenticateClientRequest given = Login();
  given.OpcRetryToken = "caller-token-1";
  given.OpcRequestId = "caller-request-1";
  AuthenticateClientRequest empty = Login();
  empty.OpcRetryToken = "";
  for (const AuthenticateClientRequest& r : {given, empty, Login()}) {
    ASSERT_TRUE(c.AuthenticateClient(http_ex::CancelContext::Background(), r));
  }
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].HeaderValues("opc-retry-token"), std::vector<std::string>{"caller-token-1"});
  EXPECT_EQ(reqs[0].Header("opc-request-id"), "caller-request-1");
  for (size_t i : {1u, 2u}) {
    const std::string token = reqs[i].Header("opc-retry-token");
    EXPECT_EQ(token.size(), 32u) << i;
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_FALSE(reqs[i].HasHeader("opc-request-id"));
  }
  EXPECT_NE(reqs[1].Header("opc-retry-token"), reqs[2].Header("opc-retry-token"));
  EXPECT_FALSE(given.OpcRetryToken->empty()) << "the caller's record is left as it is";
  EXPECT_EQ(empty.OpcRetryToken, "");
}

TEST_F(OciAuthTest, TheRequestAndTheReplyRecords) {
  ScopedEnv host("OCI_SDK_AUTH_CLIENT_REGION_URL", srv->BaseUrl().c_str());
  srv->Route("POST", "/v1/authentication/authenticateClient",
             Authenticated({{"opc-request-id", "oci-req-9"}, {"etag", "e-1"}}));
  AuthenticationClient c = Client();
  auto reply = c.AuthenticateClient(http_ex::CancelContext::Background(), Login());
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(reply->OpcRequestId, "oci-req-9");
  EXPECT_EQ(reply->Etag, "e-1");
  EXPECT_EQ(reply->HTTPResponse().status, 200);
  const auto& result = reply->AuthenticateClientResult;
  EXPECT_EQ(result.IsSuccess, true);
  EXPECT_EQ(result.ErrorMessage, std::nullopt);
  ASSERT_TRUE(result.Principal && result.Principal->Claims);
  EXPECT_EQ(result.Principal->TenantId, "t");
  EXPECT_EQ((*result.Principal->Claims)[0].Value, "v");
  EXPECT_EQ((*result.Principal->Claims)[0].Issuer, std::nullopt);

  auto sent = srv->Requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, R"J({"requestHeaders":{"(request-target)":["get /auth"],"Host":["localhost"]}})J");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  EXPECT_EQ(sent.Header("User-Agent"), "morvelin");
  const std::string auth = sent.Header("Authorization");
  EXPECT_TRUE(auth.starts_with(R"(Signature version="1",keyId="ocid1.tenancy.oc1..t/ocid1.user.oc1..u/aa:bb",)"))
      << auth;
  EXPECT_NE(auth.find(R"(headers="date (request-target) host content-length content-type x-content-sha256")"),
            std::string::npos)
      << auth;
}

TEST_F(OciAuthTest, OneAttemptUnlessTheRequestBringsItsOwnPolicy) {
  ScopedEnv host("OCI_SDK_AUTH_CLIENT_REGION_URL", srv->BaseUrl().c_str());
  AuthenticationClient c = Client();
  fake::Reply busy = fake::Reply::Json(503, R"({"code":"ServiceUnavailable"})");
  busy.headers = {{"opc-request-id", "busy-1"}};

  srv->Enqueue(busy);
  auto once = c.AuthenticateClient(http_ex::CancelContext::Background(), Login());
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error().Message(),
            R"(authenticateClient answered status 503 (opc-request-id busy-1): {"code":"ServiceUnavailable"})");
  const auto* partial = once.error().As<AuthenticateClientResponse>();
  ASSERT_NE(partial, nullptr) << "the response as far as it was read";
  EXPECT_EQ(partial->RawResponse.status, 503);
  EXPECT_EQ(partial->OpcRequestId, "busy-1");
  EXPECT_EQ(srv->RequestCount(), 1u);

  srv->ClearRequests();
  srv->Enqueue(busy);
  AuthenticateClientRequest retried = Login();
  retried.RequestMetadata.RetryPolicy = RetryPolicy{
      3, [](const OperationResponse& o) { return o.response != nullptr && o.response->status >= 500; },
      [](unsigned) { return Duration{}; }};
  auto twice = c.AuthenticateClient(http_ex::CancelContext::Background(), retried);
  ASSERT_TRUE(twice) << twice.error().Message();
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("opc-retry-token"), reqs[1].Header("opc-retry-token")) << "one token for every attempt";
}

TEST(OciAuthClients, AnIncompleteConfigurationIsRefused) {
  oci::ApiKeyConfig noRegion = Config("");
  EXPECT_EQ(NewAuthenticationClientWithConfigurationProvider(noRegion).error().Message(),
            "can not create client, bad configuration: no region");
  EXPECT_EQ(NewOciClientWithConfigurationProvider(noRegion).error().Message(),
            "can not create client, bad configuration: no region");
  oci::ApiKeyConfig noKey = Config();
  noKey.keyPem.clear();
  EXPECT_EQ(NewOciClientWithConfigurationProvider(noKey).error().Message(),
            "can not create client, bad configuration: no private key");
  oci::ApiKeyConfig noUser = Config();
  noUser.user.clear();
  EXPECT_FALSE(NewOciClientWithConfigurationProvider(noUser));
  noUser.keyId = "ST$token";
  EXPECT_TRUE(NewOciClientWithConfigurationProvider(noUser)) << "a session token names the key itself";
}

TEST(OciAuthClients, PrepareRequest) {
  struct Case {
    std::string host, basePath, path;
    std::string url, error;
  } cases[] = {
      {"auth.r.oraclecloud.com", "/v1", "/authentication/authenticateClient",
       "https://auth.r.oraclecloud.com/v1/authentication/authenticateClient", ""},
      // Already under the base path: not joined a second time.
      {"http://127.0.0.1:8080", "/v1", "/v1/filterGroupMembership", "http://127.0.0.1:8080/v1/filterGroupMembership",
       ""},
      {"https://h", "/v1", "x/../../../admin", "https://h/v1/admin", ""},
      {"h", "/v1", "/a/./b//c?x=1", "https://h/v1/a/b/c?x=1", ""},
      {"h", "", "auth", "https://h/auth", ""},
      {"h", "", "/auth", "https://h/auth", ""},
      {"https://h:abc", "/v1", "/x", "", R"(failed to parse host: parse "https://h:abc": invalid port ":abc" after host)"},
      {"h", "/v1", "/a\nb", "", R"(cannot join path: invalid control character in path "/a)" "\n" R"(b")"},
  };
  for (const auto& c : cases) {
    BaseClient client{c.host, "morvelin", c.basePath, Config(), nullptr};
    Request r{"GET", c.path, {}, ""};
    auto done = PrepareRequest(client, r, kTime);
    if (!c.error.empty()) {
      ASSERT_FALSE(done) << c.path;
      EXPECT_EQ(done.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(done) << done.error().Message();
    EXPECT_EQ(r.url, c.url);
    EXPECT_EQ(r.headers["Date"], std::vector<std::string>{kDate});
    EXPECT_EQ(r.headers["User-Agent"], std::vector<std::string>{"morvelin"});
    EXPECT_TRUE(client.Host.starts_with("http")) << "the client keeps the scheme it was given";
  }
  BaseClient anonymous{"h", "", "/v1", Config(), nullptr};
  Request r{"GET", "/x", {}, ""};
  EXPECT_EQ(PrepareRequest(anonymous, r, kTime).error().Message(), "user agent can not be blank");
}

TEST(OciAuthClients, TheLoginRequestIsASignedGet) {
  SetClockForTesting([] { return kTime; });
  auto c = NewOciClientWithConfigurationProvider(Config());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Base().BasePath, "");
  c->Base().Host = "https://localhost";
  auto login = c->ConstructLoginRequest("/auth");
  SetClockForTesting(std::nullopt);
  ASSERT_TRUE(login) << login.error().Message();
  EXPECT_EQ(login->method, "GET");
  EXPECT_EQ(login->url, "https://localhost/auth");
  EXPECT_EQ(login->body, "");
  EXPECT_EQ(login->headers["Date"], std::vector<std::string>{kDate});
  EXPECT_NE(login->headers["Authorization"].at(0).find(R"(headers="date (request-target) host")"), std::string::npos);
}

TEST(OciAuthRecords, BodiesLeaveAbsentFieldsOut) {
  FilterGroupMembershipDetails d;
  d.Principal.TenantId = "t";
  d.GroupIds = {"g1", "g2"};
  EXPECT_EQ(ToJson(d), R"({"principal":{"tenantId":"t"},"groupIds":["g1","g2"]})");
  d.Principal.Claims = std::vector<Claim>{{"k", std::nullopt, "i"}};
  EXPECT_EQ(ToJson(d), R"({"principal":{"tenantId":"t","claims":[{"key":"k","issuer":"i"}]},"groupIds":["g1","g2"]})");

  auto result = ReadFilterGroupMembershipResult(R"({"principal":{"subjectId":"s","tenantId":null},"groupIds":["g"]})");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Principal->SubjectId, "s");
  EXPECT_EQ(result->Principal->TenantId, std::nullopt);
  EXPECT_EQ(result->GroupIds, std::vector<std::string>{"g"});
  EXPECT_FALSE(ReadFilterGroupMembershipResult(R"({"groupIds":"g"})"));
  EXPECT_FALSE(ReadAuthenticateClientResult(R"({"success":"yes"})"));
}

TEST(OciAuthRecords, TextFormsShowValuesAndHideTheSignature) {
  AuthenticateClientRequest r;
  r.AuthenticateClientDetails.RequestHeaders = {{"Authorization", {"Signature secret-part"}}, {"Host", {"localhost"}}};
  r.OpcRetryToken = "tok";
  const std::string text = r.String();
  EXPECT_EQ(text,
            "AuthenticateClientRequest{ AuthenticateClientDetails{ RequestHeaders=map[Authorization:[<redacted>] "
            "Host:[localhost]] } OpcRetryToken=tok OpcRequestId=<nil> RequestMetadata={RetryPolicy=<nil>} }");
  Principal p;
  p.SubjectId = "s";
  EXPECT_EQ(p.String(), "Principal{ TenantId=<nil> SubjectId=s Claims=<nil> }");
}

}  // namespace
}  // namespace morvelin::platform::ociauth
