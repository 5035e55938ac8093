#include "client/commands/common/gateway_rest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "client/commands/common/local_gateway_testing.h"
#include "client/runner.h"
#include "client/test_support.h"
#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::commands {
namespace {

using client::testing::FakeClient;
using testing::LocalGatewayTest;

struct body {
  std::string Name;
  bool On = false;
  void Reflect(reflect::Fields& f) {
    f("Name", Name, R"(json:"name")");
    f("On", On, R"(json:"on")");
  }
};

class GatewayRestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = fake::FakeServer::Start();
    ASSERT_NE(server_, nullptr);
  }
  std::unique_ptr<fake::FakeServer> server_;
};

TEST_F(GatewayRestTest, RetriesOn503UntilSuccess) {
  server_->Enqueue(fake::Reply::Json(503, "{}"));
  server_->Enqueue(fake::Reply::Json(503, "{}"));
  server_->Route("POST", "/config/x", fake::Reply::Json(200, R"({"ok":true})"));
  body b{"n", false};
  ReqHeaders h = {{"authorization", "Bearer abc"}};
  auto r =
      doMorvelinReq("POST", server_->BaseUrl(), "/config/x", "set x", nullptr, ReqBody::Of(b), &h, {200});
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(r.Body, R"({"ok":true})");
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs.back().body, R"({"name":"n","on":false})");
  EXPECT_EQ(reqs.back().Header("Authorization"), "Bearer abc");
  EXPECT_EQ(reqs.back().Header("Cache-Control"), "no-cache, no-store, must-revalidate, private");
}

TEST_F(GatewayRestTest, SingleAttemptHelpersFailOnTheFirst503) {
  using Helper =
      GatewayReply (*)(const std::string&, const std::string&, const std::string&, const std::string&,
                       const urlx::Values*, ReqBody, const ReqHeaders*, const std::vector<int>&);
  for (Helper h : {&doMorvelinReqTargetQuery, &doRotatedSecretGatewayReq}) {
    server_->ClearRequests();
    server_->Enqueue(fake::Reply::Json(503, "{}"));
    server_->Route("GET", "/config/q", fake::Reply::Json(200, "{}"));
    auto r = h("GET", server_->BaseUrl(), "/config/q", "run query", nullptr, ReqBody{}, nullptr, {200});
    ASSERT_TRUE(r.Err.has_value());
    EXPECT_EQ(server_->RequestCount(), 1u);
  }
}

TEST_F(GatewayRestTest, AcceptedStatusSets) {
  server_->Route("GET", "/config/s", fake::Reply::Json(401, R"({"error":"Unauthorized","message":"no"})"));
  auto ok =
      doMorvelinReq("GET", server_->BaseUrl(), "/config/s", "get s", nullptr, ReqBody{}, nullptr, {200, 401});
  EXPECT_FALSE(ok.Err);
  EXPECT_EQ(ok.StatusCode, 401);

  auto bad =
      doMorvelinReq("GET", server_->BaseUrl(), "/config/s", "get s", nullptr, ReqBody{}, nullptr, {200});
  ASSERT_TRUE(bad.Err);
  EXPECT_EQ(bad.StatusCode, 401);
  const auto* api = As<common::ApiError>(*bad.Err);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->ErrorCode, common::ErrCodeUnauthorized);
  EXPECT_NE(bad.Err->Message().find("Failed to get s. Status 401"), std::string::npos) << bad.Err->Message();
}

TEST_F(GatewayRestTest, PathJoining) {
  server_->SetDefault(fake::Reply::Json(200, "{}"));
  struct Case {
    std::string base, path, want;
  };
  const std::vector<Case> cases = {
      {server_->BaseUrl(), "/config/ds_producer", "/config/ds_producer"},
      {server_->BaseUrl() + "/", "/config/ds_producer", "/config/ds_producer"},
      {server_->BaseUrl() + "/gw", "/config/ds_producer", "/gw/config/ds_producer"},
      {server_->BaseUrl() + "/gw/", "config//x/", "/gw/config/x"},
  };
  for (const auto& c : cases) {
    server_->ClearRequests();
    urlx::Values q = {{"b", {"2"}}, {"a", {"1"}}};
    auto r = doMorvelinReq("GET", c.base, c.path, "get", &q, ReqBody{}, nullptr, {200});
    ASSERT_FALSE(r.Err) << r.Err->Message();
    auto reqs = server_->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, c.want) << c.base << " + " << c.path;
    EXPECT_EQ(reqs[0].rawQuery, "a=1&b=2");
  }
}

TEST_F(GatewayRestTest, BadGatewayURL) {
  auto r = doMorvelinReq("GET", "http://[::1", "/x", "get", nullptr, ReqBody{}, nullptr, {200});
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST(CreateAuthHeader, CarriesTheCredentialsAsBase64JSON) {
  FakeClient c;
  c.creds.creds.AccessId = "p-1";
  c.creds.creds.Token = "t-tok";
  auto h = createAuthHeader(&c);
  ASSERT_TRUE(h.has_value()) << h.error().Message();
  const std::string v = h->at("Authorization");
  ASSERT_EQ(v.rfind("Bearer ", 0), 0u);
  auto raw = urlx::Base64StdDecode(v.substr(7));
  ASSERT_TRUE(raw.has_value());
  sdk::Credentials back;
  ASSERT_TRUE(json::Unmarshal(*raw, back).has_value());
  EXPECT_EQ(back.AccessId, "p-1");
}

TEST(CreateAuthHeader, LongCredentialsFallBackToAToken) {
  struct Case {
    std::string credsToken, extracted, temp, want;
  };
  const std::vector<Case> cases = {
      {"t-own", "t-ex", "t-tmp", "Bearer t-own"},
      {"", "t-ex", "t-tmp", "Bearer t-ex"},
      {"", "", "t-tmp", "Bearer t-tmp"},
  };
  for (const auto& k : cases) {
    FakeClient c;
    c.creds.creds.DUZAccessCredentials = std::string(12000, 'x');
    c.creds.creds.Token = k.credsToken;
    c.extractToken = k.extracted;
    c.tempToken = k.temp;
    auto h = createAuthHeader(&c);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->at("Authorization"), k.want);
  }
  FakeClient none;
  none.creds.creds.DUZAccessCredentials = std::string(12000, 'x');
  auto h = createAuthHeader(&none);
  ASSERT_TRUE(h.has_value());
  EXPECT_GT(h->at("Authorization").size(), 15000u);  // the long form stays
}

TEST(CreateAuthHeader, Failures) {
  FakeClient other;
  other.mgr = std::make_shared<client::testing::OtherCredsManager>();
  auto a = createAuthHeader(&other);
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().Message(), "invalid creds manager");

  FakeClient failing;
  failing.creds.err = Error("expired");
  auto b = createAuthHeader(&failing);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().Message(), "failed to get credentials. error: expired");
}

// ---- default key and local discovery ------------------------------------------------

TEST_F(LocalGatewayTest, DefaultKeyIsFetchedAndKeptFresh) {
  server_->Route("GET", "/api/item/key/default", fake::Reply::Json(200, " 42\n"));
  auto first = getGWDefaultKey(&client_);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_EQ(*first, "gw-default-key");
  EXPECT_EQ(KeyRequests(), 1u);
  auto req = server_->Requests().back();
  EXPECT_EQ(req.Header("Authorization").rfind("Bearer ", 0), 0u);

  // Fresh: the stored name at once (refreshed in the background).
  now_ = now_.Add(Seconds(10));
  EXPECT_EQ(*getGWDefaultKey(&client_), "gw-default-key");

  // Stale: fetched again, and the new name is returned.
  client_.itemsById[42] = "rotated-key";
  now_ = now_.Add(Seconds(40));
  auto later = getGWDefaultKey(&client_);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(*later, "rotated-key");
}

TEST_F(LocalGatewayTest, DefaultKeyReplies) {
  struct Case {
    std::string reply;
    std::string want;
    std::string err;
  };
  const std::vector<Case> cases = {
      {" 0 \n", "", ""},
      {"abc", "", "failed to get Gateway default key: strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {"7", "", "failed to get Gateway default key: item not found"},
  };
  for (const auto& c : cases) {
    gwDefaultKeyFetcher().reset();
    server_->Route("GET", "/api/item/key/default", fake::Reply::Json(200, c.reply));
    auto r = getGWDefaultKey(&client_);
    if (c.err.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(*r, c.want);
      EXPECT_FALSE(gwDefaultKeyFetcher().shouldUpdate().hasValue);  // nothing stored for 0
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
}

TEST_F(LocalGatewayTest, PublicGatewayHasNoDefaultKey) {
  client::SetPublicGatewayModeForTesting(true);
  auto r = getGWDefaultKey(&client_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "failed to get Gateway url");
  EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST_F(LocalGatewayTest, DiscoveryFindsThePlainHTTPPort) {
  auto u = getGatewayConfigureUIURL();
  ASSERT_TRUE(u.has_value()) << u.error().Message();
  EXPECT_EQ(*u, "http://localhost:" + std::to_string(server_->Port()));
  EXPECT_EQ(getGatewayProxyUIURL(), "http://localhost:" + std::to_string(server_->Port()));
}

TEST_F(LocalGatewayTest, DiscoveryReadsTheAPIProxyFile) {
  auto other = fake::FakeServer::Start();
  ASSERT_NE(other, nullptr);
  other->Route("GET", "/status", fake::Reply::Json(200, "{}"));
  const test_env::ScratchDir dir("mv-gw-conf");
  const std::string conf = dir.File("api-proxy.conf");
  std::ofstream(conf) << "tcp_port = \"" << other->Port() << "\"\nenable_tls_configure = \"false\"\n";
  LocalGatewaySettings s = GetLocalGatewaySettings();
  server_->Stop();
  s.apiProxyConf = conf;
  SetLocalGatewaySettings(s);
  auto u = updateGatewayConfigureUIURL();
  ASSERT_TRUE(u.has_value()) << u.error().Message();
  EXPECT_EQ(*u, "http://localhost:" + std::to_string(other->Port()));
}

TEST_F(LocalGatewayTest, NoGatewayAnswers) {
  server_->Stop();
  auto u = getGatewayConfigureUIURL();
  ASSERT_FALSE(u.has_value());
  EXPECT_EQ(u.error().Message(), "failed to establish connection to gateway.");
  EXPECT_EQ(getGatewayProxyUIURL(), "");
}

TEST_F(LocalGatewayTest, ProbeReportsAnUnexpectedStatus) {
  server_->Route("GET", "/status", fake::Reply::Json(503, "{}"));
  auto r = sendReqToLocalGw("GET", "http", server_->Port(), "/status", nullptr, "", 200);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "unexpected Status Code 503");
}

TEST(LocalGatewayTLS, HttpsGatewayIsVerifiedWithTheTrustedCertificate) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki.has_value());
  auto tls = fake::FakeServer::Start({.tls = true, .pki = &*pki});
  ASSERT_NE(tls, nullptr);
  tls->Route("GET", "/status", fake::Reply::Json(200, "{}"));
  LocalGatewaySettings s;
  s.configurePort = tls->Port();
  s.apiProxyConf = "/nonexistent/api-proxy.conf";
  SetLocalGatewaySettings(s);
  // A certificate nobody trusts is refused: the local client carries
  // credentials and never skips verification.
  ::unsetenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA");
  EXPECT_FALSE(updateGatewayConfigureUIURL().has_value());
  ::setenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", pki->caCertPem.c_str(), 1);
  auto u = updateGatewayConfigureUIURL();
  ASSERT_TRUE(u.has_value()) << u.error().Message();
  EXPECT_EQ(*u, "https://localhost:" + std::to_string(tls->Port()));
  SetLocalGatewaySettings(LocalGatewaySettings{});
  ::unsetenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA");
}

}  // namespace
}  // namespace morvelin::commands
