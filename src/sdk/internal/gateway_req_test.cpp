// Requests to a customer's gateway: the authorisation header, path joining,
// retries and the accepted-status check; requests relayed to the gateway
// that holds a customer fragment.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "sdk/internal/client_impl_testing.h"

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

Credentials staticCreds(const std::string& duz = "duz-creds") { return testclient::LiveCreds(duz); }

std::shared_ptr<ClientImpl> newClient(const std::string& duzURL, std::vector<Option> opts) {
  opts.push_back(WithAuthURL("http://127.0.0.1:9"));
  auto c = NewClient(NewConfig(duzURL, opts));
  EXPECT_TRUE(c.has_value()) << c.error().Message();
  return c ? std::dynamic_pointer_cast<ClientImpl>(*c) : nullptr;
}

TEST(GatewayRequest, PathJoiningAndAcceptedStatus) {
  auto gw = FakeServer::Start();
  ASSERT_NE(gw, nullptr);
  gw->SetDefault(Reply::Json(200, R"({"ok":true})"));
  const std::string body = R"({"a":1})";
  const gateway::HeaderMap headers{{"Authorization", "Bearer x"}};
  struct Case {
    std::string base;
    std::string wantPath;
  };
  const Case cases[] = {
      {gw->BaseUrl(), "/api/x"},
      {gw->BaseUrl() + "/", "/api/x"},
      {gw->BaseUrl() + "/base", "/base/api/x"},
      {gw->BaseUrl() + "/base/sub/../", "/base/api/x"},
  };
  for (const auto& c : cases) {
    gw->ClearRequests();
    auto r = doMorvelinReq("POST", c.base, "/api/x", "do x", nullptr, &body, &headers, {200});
    ASSERT_FALSE(r.err) << c.base << ": " << r.err->Message();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"ok":true})");
    auto reqs = gw->Requests();
    ASSERT_EQ(reqs.size(), 1u) << c.base;
    EXPECT_EQ(reqs[0].path, c.wantPath) << c.base;
    EXPECT_EQ(reqs[0].body, body);
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer x");
    EXPECT_EQ(reqs[0].Header("Cache-Control"), "no-cache, no-store, must-revalidate, private");
  }

  // A status outside the accepted list fails at once, naming the operation
  // and the reply's status; the body still comes back.
  gw->ClearRequests();
  auto r = doMorvelinReq("POST", gw->BaseUrl(), "/api/x", "create item with classic key protection", nullptr,
                         &body, &headers, {201});
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err->Message().find("Failed to create item with classic key protection. Status 200 OK"),
            std::string::npos)
      << r.err->Message();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_EQ(gw->RequestCount(), 1u);

  // A URL that does not parse sends nothing.
  auto bad = doMorvelinReq("GET", "no-scheme", "/api/x", "do x", nullptr, nullptr, nullptr, {200});
  ASSERT_TRUE(bad.err);
  EXPECT_EQ(bad.status, 0);
}

TEST(GatewayRequest, RetriesUnavailableGateway) {
  auto gw = FakeServer::Start();
  ASSERT_NE(gw, nullptr);
  gw->SetDefault(Reply::Json(503, R"({"error":"busy"})"));
  auto r = doMorvelinReqWithRetryAndClient("GET", gw->BaseUrl(), "/api/x", "do x", nullptr, nullptr, nullptr,
                                           3, Duration(), nullptr, {200});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(gw->RequestCount(), 3u);
  EXPECT_EQ(r.status, 0);
  const std::string want = "failed to send request to " + gw->HostPort() + ", after 3 attempts, Error: ";
  EXPECT_EQ(r.err->Message().substr(0, want.size()), want) << r.err->Message();

  // The default gateway URL stands in for an empty one.
  gw->SetDefault(Reply::Json(200, "{}"));
  SetGatewayURL(gw->BaseUrl());
  auto d = doMorvelinReqWithRetryAndClient("GET", "", "/api/y", "do y", nullptr, nullptr, nullptr, 1,
                                           Duration(), nullptr, {200});
  SetGatewayURL("");
  EXPECT_FALSE(d.err);
  EXPECT_EQ(gw->Requests().back().path, "/api/y");
}

TEST(GatewayRequest, AuthHeaderFromTheCallersCredentials) {
  // Without an access id there is no credentials manager to read from.
  auto anon = newClient("http://127.0.0.1:9", {});
  ASSERT_NE(anon, nullptr);
  auto none = anon->createAuthHeader();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "invalid creds manager");

  auto c = newClient("http://127.0.0.1:9", {WithStaticCreds(staticCreds(), "p-static")});
  ASSERT_NE(c, nullptr);
  auto h = c->createAuthHeader();
  ASSERT_TRUE(h.has_value()) << h.error().Message();
  ASSERT_EQ(h->size(), 1u);
  const std::string value = h->at("Authorization");
  ASSERT_EQ(value.rfind("Bearer ", 0), 0u);
  auto decoded = urlx::Base64StdDecode(value.substr(7));
  ASSERT_TRUE(decoded.has_value());
  Credentials back;
  ASSERT_TRUE(json::Unmarshal(*decoded, back).has_value());
  EXPECT_EQ(back.DUZAccessCredentials, "duz-creds");
  EXPECT_EQ(back.KFMsAccessCredentials, "kfm-creds");
}

TEST(GatewayRequest, AuthHeaderFallsBackToTheTokenWhenTooLong) {
  struct Case {
    const char* name;
    size_t targetLen;  // length of the base64 text
    std::string token;
    bool wantToken;
  };
  // Find the credentials size whose base64 JSON is exactly n characters.
  auto credsOfLength = [](size_t n) {
    Credentials c = staticCreds("");
    const size_t base = urlx::Base64StdEncode(json::Marshal(c).value()).size();
    c.DUZAccessCredentials = std::string((n - base) / 4 * 3, 'a');
    while (urlx::Base64StdEncode(json::Marshal(c).value()).size() < n) c.DUZAccessCredentials += 'a';
    return c;
  };
  const Case cases[] = {
      {"at the limit", 15000, "t-token", false},
      {"over the limit with a token", 15004, "t-token", true},
      {"over the limit without a token", 15004, "", false},
  };
  for (const auto& k : cases) {
    Credentials c = credsOfLength(k.targetLen);
    const std::string text = urlx::Base64StdEncode(json::Marshal(c).value());
    ASSERT_EQ(text.size(), k.targetLen) << k.name;
    auto h = gateway::BuildAuthHeader(
        &c, [&] { return k.token; },
        [](const Credentials&) -> Result<TempTokenReply> { return Fail("no temporary token"); });
    ASSERT_TRUE(h.has_value()) << k.name;
    EXPECT_EQ(h->at("Authorization"), "Bearer " + (k.wantToken ? k.token : text)) << k.name;
  }
  auto missing = gateway::BuildAuthHeader(nullptr, nullptr, nullptr);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "missing credentials");
}

TEST(GatewayRequest, RelayToTheGatewayHoldingAFragment) {
  auto duz = FakeServer::Start();
  ASSERT_NE(duz, nullptr);
  auto c = newClient(duz->BaseUrl(), {WithStaticCreds(staticCreds(), "p-static")});
  ASSERT_NE(c, nullptr);

  std::vector<std::string> tried;
  auto firstFails = [&](const std::string& url,
                        const std::map<std::string, std::string>& headers) -> Result<Any> {
    EXPECT_EQ(headers.count("Authorization"), 1u);
    tried.push_back(url);
    if (url == "https://gw1") return Fail("gw1 down");
    return Any::Of(std::string("done by ") + url);
  };
  auto allFail = [&](const std::string& url, const std::map<std::string, std::string>&) -> Result<Any> {
    tried.push_back(url);
    return Fail("{} down", url);
  };

  duz->Route(
      "GET", "/get-gw-basic-info",
      Reply::Json(200, R"({"gateways":[{"cluster_url":"https://gw1"},{"cluster_url":"https://gw2"}]})"));
  auto ok = c->DoRequestWithCfViaGateway("cf-1", firstFails);
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(*ok->As<std::string>(), "done by https://gw2");
  EXPECT_EQ(tried, (std::vector<std::string>{"https://gw1", "https://gw2"}));
  ASSERT_EQ(duz->Requests().size(), 1u);
  EXPECT_EQ(duz->Requests()[0].query.at("customer_fragment_id")[0], "cf-1");

  tried.clear();
  auto bad = c->DoRequestWithCfViaGateway("cf-1", allFail);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "failed to run command via gateway: https://gw2 down");

  duz->Route("GET", "/get-gw-basic-info", Reply::Json(200, R"({"gateways":[]})"));
  tried.clear();
  auto none = c->DoRequestWithCfViaGateway("cf-9", allFail);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "failed to find gateway of customer fragment 'cf-9'");
  EXPECT_TRUE(tried.empty());

  duz->Route("GET", "/get-gw-basic-info", Reply::Json(500, R"({"error":"boom"})"));
  auto info = c->DoRequestWithCfViaGateway("cf-1", allFail);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().Message().rfind("failed to get gateway's info: ", 0), 0u) << info.error().Message();
  EXPECT_TRUE(tried.empty());
}

}  // namespace
}  // namespace morvelin::sdk::internal
