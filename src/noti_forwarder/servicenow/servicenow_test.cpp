#include "noti_forwarder/servicenow/servicenow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/urlx.h"
#include "fake/noti_endpoints.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/morvelin_api/common/clients.h"
#include "noti_forwarder/testing/forwarder_testing.h"

namespace morvelin::noti_forwarder::servicenow {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Event;
using testing::Single;

constexpr const char* kPrefix = "/api/x_app/v1";

struct AppKey {
  std::string privatePemBase64, publicPem;
};

const AppKey& Key() {
  static const AppKey k = [] {
    const auto& rsa = *crypto_ex::SharedCryptoAdapter().Rsa();
    auto key = rsa.GenerateRSA2048Key().value();
    return AppKey{urlx::Base64StdEncode(rsa.ConvertPrivateKeyToPEM(key).value()),
                  rsa.ConvertPublicKeyToPEM(key.Public()).value()};
  }();
  return k;
}

class ServiceNowTest : public testing::ForwarderTest {
 protected:
  void SetUp() override {
    ForwarderTest::SetUp();
    pki_ = fake::TestPki::Create().value();
    sn_ = fake::ServiceNowInstance::Start(pki_, kPrefix, Key().publicPem, "client-1", "admin", "admin-pw-Jn2Qt8Fv5X");
    ASSERT_TRUE(sn_);
    setenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", pki_.caCertPath.c_str(), 1);
    common::RefreshDefaultHTTPClientsTLS();
  }
  void TearDown() override {
    unsetenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE");
    common::RefreshDefaultHTTPClientsTLS();
    ForwarderTest::TearDown();
  }
  types::ServiceNowNotiForwarderPublicDetails Open(std::string kind, std::string scheme = "https") {
    types::ServiceNowNotiForwarderPublicDetails p;
    p.Endpoint = scheme + "://" + sn_->server->HostPort() + kPrefix + "/";
    p.AuthType = types::ServiceNowAuthType(std::move(kind));
    p.Username = "admin";
    p.ClientID = "client-1";
    p.UserEmail = "ops@example.com";
    return p;
  }
  types::ServiceNowNotiForwarderDetails Secret(bool withKey = true) {
    types::ServiceNowNotiForwarderDetails d;
    d.AdminPwd = "admin-pw-Jn2Qt8Fv5X";
    d.ClientSecret = "client-secret-1";
    if (withKey) d.AppPrivateKeyPEMBase64 = Key().privatePemBase64;
    return d;
  }
  std::unique_ptr<NotiForwarderI> Make(std::string kind, std::string scheme = "https", bool withKey = true) {
    auto f = CreateServiceNowForwarder(Open(std::move(kind), std::move(scheme)), Secret(withKey));
    EXPECT_TRUE(f) << (f ? "" : f.error().Message());
    return f ? std::move(*f) : nullptr;
  }
  std::vector<fake::RecordedRequest> Posts(std::string_view path) {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : sn_->server->Requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  fake::TestPki pki_;
  std::unique_ptr<fake::ServiceNowInstance> sn_;
};

TEST_F(ServiceNowTest, AccessRequestWithBasicLogin) {
  for (const char* kind : {"", "user-pass"}) {
    sn_->server->ClearRequests();
    auto f = Make(kind, "http");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetType(), "servicenow");
    auto e = Event("request-access", "info",
                   R"({"user_id":"p-7","userName":"Ann","comment":"need it","capabilities":["read"],)"
                   R"("client_sub_claims":{"client_ip":["10.0.0.1"],"groups":["dev"]},"ttl_in_min":0})");
    e.ItemType = "target";
    auto r = f->Send(Single(e));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(testing::ReplyText(r), R"({"result":"ok"})");
    auto posts = Posts(std::string(kPrefix) + "/requestaccess");
    ASSERT_EQ(posts.size(), 1u) << kind;
    EXPECT_EQ(posts[0].body,
              R"({"access_id":"p-7","event_id":7,"rule_type":"target-rule","secret":"/team/db-pass",)"
              R"("secret_type":"target","comment":"need it","capabilities":["read"],)"
              R"("client_sub_claims":{"groups":["dev"]},"ttl_in_min":60})");
    EXPECT_EQ(posts[0].Header("Authorization"), "Basic " + urlx::Base64StdEncode("admin:admin-pw-Jn2Qt8Fv5X"));
    EXPECT_EQ(posts[0].Header("Accept"), "application/json");
    EXPECT_EQ(posts[0].Header("Content-Type"), "application/json");
  }
}

TEST_F(ServiceNowTest, OtherEventsGroupedByType) {
  auto f = Make("user-pass");
  ASSERT_TRUE(f);
  duz::BulkEventsData bulk;
  bulk.Forwarder.ForwarderName = "fw-1";
  auto a = Event("certificate-expired", "warning", R"({"n":1})");
  auto b = Event("rotated-secret-failure", "error");
  auto c = Event("certificate-expired", "warning", R"({"n":2})");
  c.ItemName = "second";
  c.ItemId = 43;
  bulk.Events = {a, b, c};
  auto r = f->SendBulk(bulk);
  ASSERT_TRUE(r) << r.error().Message();
  auto posts = Posts(std::string(kPrefix) + "/morvelin-events");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body,
            R"({"morvelin_events":{"certificate_expired":[{"name":"/team/db-pass","item_id":42,"payload":{"n":1}},)"
            R"({"name":"second","item_id":43,"payload":{"n":2}}],)"
            R"("rotated_secret_failure":[{"name":"/team/db-pass","item_id":42,"payload":null}]}})");
  auto one = f->Send(Single(b));
  ASSERT_TRUE(one) << one.error().Message();
}

TEST_F(ServiceNowTest, JwtBearerTokenForEveryRequest) {
  auto f = Make("jwt");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->Send(Single(Event("certificate-expired"))));
  ASSERT_TRUE(f->Send(Single(Event("certificate-expired"))));
  auto tokens = Posts("/oauth_token.do");
  ASSERT_EQ(tokens.size(), 2u);
  auto form = urlx::ParseQuery(tokens[0].body).value();
  EXPECT_EQ(form["client_secret"], std::vector<std::string>{"client-secret-1"});
  EXPECT_THAT(tokens[0].body, StartsWith("assertion="));
  EXPECT_THAT(tokens[0].body, HasSubstr("&client_id=client-1&client_secret=client-secret-1&grant_type=urn%3Aietf"));
  EXPECT_EQ(tokens[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  auto claims = json::ParseAny(jwt::ClaimsSegment(form["assertion"][0]).value()).value();
  const auto& m = *claims.As<AnyMap>();
  EXPECT_EQ(*m.at("sub").As<std::string>(), "ops@example.com");
  EXPECT_EQ(*m.at("iat").As<double>(), *m.at("nbf").As<double>());
  EXPECT_EQ(*m.at("exp").As<double>() - *m.at("iat").As<double>(), 300);
  auto header = jwt::DecodeSegment(jwt::SplitToken(form["assertion"][0]).value().header).value();
  EXPECT_THAT(header, HasSubstr(R"("alg":"RS256")"));
  EXPECT_THAT(header, HasSubstr(R"("typ":"JWT")"));
  auto events = Posts(std::string(kPrefix) + "/morvelin-events");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(events[1].Header("Authorization"), "Bearer tok-2");
}

TEST_F(ServiceNowTest, Failures) {
  auto upper = Make("JWT");
  auto r = upper->Send(Single(Event("certificate-expired")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "error while sending request about item /team/db-pass  with forwarder fw-1 to ServiceNow app: "
            "authentication type JWT is not supported");

  auto noKey = Make("jwt", "https", false);
  auto unsigned_ = noKey->SendBulk(duz::BulkEventsData{});
  ASSERT_FALSE(unsigned_);
  EXPECT_THAT(unsigned_.error().Message(),
              StartsWith("error while sending bulk request with forwarder  ServiceNow app: failed to sign jwt: "));
  EXPECT_EQ(sn_->server->RequestCount(), 0u);

  sn_->server->Route("POST", "/oauth_token.do", fake::Reply::Json(200, "not json"));
  auto badToken = Make("jwt")->Send(Single(Event("certificate-expired")));
  ASSERT_FALSE(badToken);
  EXPECT_THAT(badToken.error().Message(), HasSubstr("service-now failed to unmarshall token: "));

  sn_->server->Route("POST", std::string(kPrefix) + "/morvelin-events", fake::Reply::Json(201, "{}"));
  auto created = Make("user-pass")->Send(Single(Event("certificate-expired")));
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error().Message(), HasSubstr("sending NotiForwarder request failed: "));
  EXPECT_THAT(created.error().Message(), ::testing::Not(HasSubstr("admin-pw-Jn2Qt8Fv5X")));

  auto notRecord = Make("user-pass")->Send(Single(Event("request-access", "info", R"(["a"])")));
  ASSERT_FALSE(notRecord);
  EXPECT_THAT(notRecord.error().Message(),
              StartsWith("wrong type specified instead expected RequestAccessForwardData. error: json: cannot unmarshal array"));
}

TEST_F(ServiceNowTest, WithoutPublicDetailsNothingIsSent) {
  auto f = CreateServiceNowForwarder(std::nullopt, Secret());
  ASSERT_TRUE(f) << f.error().Message();
  auto r = (*f)->Send(Single(Event("certificate-expired")));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), HasSubstr("sending NotiForwarder request failed: "));
  EXPECT_THAT(r.error().Message(), HasSubstr("no Host in request URL"));
  EXPECT_EQ(sn_->server->RequestCount(), 0u);
}

TEST(ServiceNowCreate, Messages) {
  EXPECT_EQ(CreateServiceNowForwarder(std::nullopt, std::nullopt).error().Message(),
            "Not specified ServiceNow Forwarder details");
  types::ServiceNowNotiForwarderDetails d;
  d.AppPrivateKeyPEMBase64 = "%%%";
  EXPECT_THAT(CreateServiceNowForwarder(std::nullopt, d).error().Message(), StartsWith("invalid app private key: "));
  d.AppPrivateKeyPEMBase64 = urlx::Base64StdEncode("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n");
  auto bad = CreateServiceNowForwarder(std::nullopt, d);
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Message(), StartsWith("invalid app private key: "));
  d.AppPrivateKeyPEMBase64 = Key().privatePemBase64;
  EXPECT_TRUE(CreateServiceNowForwarder(std::nullopt, d));
}

}  // namespace
}  // namespace morvelin::noti_forwarder::servicenow
