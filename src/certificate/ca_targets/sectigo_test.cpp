#include "certificate/ca_targets/sectigo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/scoped_env.h"
#include "fake/trusted_tls_server.h"

namespace morvelin::certificate::ca_targets::sectigo {
namespace {

using testing::ScopedEnv;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

types::SectigoTargetDetails details() {
  return {.Username = "sec-user", .Password = "sec-Passw0rd-Nc4Wz8Gq3R", .CustomerUri = "acme-corp", .OrgId = 12,
          .CertificateProfileID = 34, .ExternalRequester = "a@example.com,b@example.com", .Timeout = Minutes(5)};
}

TEST(SectigoTarget, ValidateParams) {
  struct Case {
    void (*edit)(types::SectigoTargetDetails&);
    std::string want;
  } cases[] = {
      {[](auto&) {}, ""},
      {[](auto& d) { d.Username.clear(); }, "missing Sectigo Username"},
      {[](auto& d) { d.Password.clear(); }, "missing Sectigo Password"},
      {[](auto& d) { d.CustomerUri.clear(); }, "missing Sectigo CustomerUri"},
      {[](auto& d) { d.OrgId = 0; }, "missing Sectigo OrgId"},
      {[](auto& d) { d.OrgId = -3; }, ""},
      {[](auto& d) { d.CertificateProfileID = 0; }, "missing Sectigo CertificateProfileID"},
      {[](auto& d) {
         d.ExternalRequester.clear();
         d.Timeout = Hours(2);
       },
       "missing Sectigo ExternalRequester"},
      {[](auto& d) { d.Timeout = Seconds(1); }, ""},
      {[](auto& d) { d.Timeout = Hours(1); }, ""},
      {[](auto& d) { d.Timeout = Hours(1) + Seconds(1); }, "requested timeout is too long (1h0m1s), must be within 1 hour"},
      {[](auto& d) { d.Timeout = Duration(0); }, "requested timeout is too long (0s), must be within 1 hour"},
  };
  for (const auto& c : cases) {
    auto d = details();
    c.edit(d);
    EXPECT_EQ(errorOf(ValidateParams(&d)), c.want);
  }
  EXPECT_EQ(errorOf(ValidateParams(nullptr)), "empty Sectigo target");
}

class SectigoClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tls.Start(), "");
    server = tls.server.get();
    server->Route("GET", "/api/ssl/v1", [](const fake::RecordedRequest& r) {
      if (r.Header("Login") != "sec-user" || r.Header("Password") != "sec-Passw0rd-Nc4Wz8Gq3R" ||
          r.Header("Customeruri") != "acme-corp") {
        return fake::Reply::Json(401, R"({"code":-16,"description":"Unknown user"})");
      }
      return fake::Reply::Json(200, R"([{"sslId":7,"commonName":"a.example.com",)"
                                    R"("subjectAlternativeNames":["a.example.com"],"serialNumber":"0A"}])");
    });
  }
  fake::TrustedTlsServer tls;
  fake::FakeServer* server = nullptr;
};

TEST_F(SectigoClient, ListsTheCertificatesWithTheAccountHeaders) {
  const auto d = details();
  auto c = initClient(&d, server->BaseUrl(), CertValueReceiver{.Token = "t"});
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ((*c)->validationTimeout, Minutes(5));
  EXPECT_EQ((*c)->mrvCertUpdater.Token, "t");
  auto list = (*c)->SectigoClient->listCertificateDetails();
  ASSERT_TRUE(list) << list.error().Message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].SslID, 7);
  EXPECT_EQ((*list)[0].SerialNumber, "0A");
  const auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/api/ssl/v1");
  EXPECT_EQ(reqs[0].body, "");
  std::vector<std::string> names;
  for (const auto& [name, value] : reqs[0].headers) {
    if (name == "Login" || name == "Password" || name == "Customeruri") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Customeruri", "Login", "Password"}));
}

TEST_F(SectigoClient, RejectionsAndBadBodies) {
  struct Case {
    std::optional<fake::Reply> reply;  // none: the route answers
    std::string password;
    std::string want;  // after "failed to create Sectigo client: failed to connect to Sectigo: "
  } cases[] = {
      {std::nullopt, "wrong", "failed to list certificates: 401: code: -16, Unknown user"},
      {fake::Reply::Json(200, R"({"sslId":1})"),
       "sec-Passw0rd-Nc4Wz8Gq3R", "failed to unmarshal response: json: cannot unmarshal object into Go value of type "
                       "[]certificateDetails"},
      {fake::Reply::Json(200, R"([{"sslId":)"), "sec-Passw0rd-Nc4Wz8Gq3R", "failed to unmarshal response: unexpected end of JSON input"},
      {fake::Reply::Json(500, "<html>oops</html>"), "sec-Passw0rd-Nc4Wz8Gq3R",
       "failed to unmarshal error response: invalid character '<' looking for beginning of value"},
  };
  for (auto& c : cases) {
    if (c.reply) server->Enqueue(*c.reply);
    auto d = details();
    d.Password = c.password;
    auto r = initClient(&d, server->BaseUrl(), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "failed to create Sectigo client: failed to connect to Sectigo: " + c.want);
    EXPECT_EQ(r.error().Message().find("Passw0rd-Nc4Wz8Gq3R"), std::string::npos);
  }
  // The check fails first, unchanged, and nothing is sent.
  server->ClearRequests();
  auto d = details();
  d.OrgId = 0;
  auto r = initClient(&d, server->BaseUrl(), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "missing Sectigo OrgId");
  EXPECT_EQ(server->RequestCount(), 0u);
}

TEST_F(SectigoClient, TheTimeoutBoundsTheListing) {
  fake::Reply slow = fake::Reply::Json(200, "[]");
  slow.delay = std::chrono::seconds(8);
  server->Enqueue(slow);
  auto d = details();
  d.Timeout = Seconds(1);
  auto r = initClient(&d, server->BaseUrl(), {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with(
      "failed to create Sectigo client: failed to connect to Sectigo: failed to send request: Get "))
      << r.error().Message();
}

}  // namespace
}  // namespace morvelin::certificate::ca_targets::sectigo
