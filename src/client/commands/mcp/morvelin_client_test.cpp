#include "client/commands/mcp/morvelin_client.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/fake_server.h"

namespace morvelin::commands::mcptools {
namespace {

constexpr const char* kV2Answer = R"({"error":"unknown command 'version'"})";

fake::Reply V2Answer() { return fake::Reply::Json(404, kV2Answer); }

// A fake reached as http://gw.test:P (pinned to 127.0.0.1), so that its URL
// is probed; the prober's client carries the pin.
class Probes : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_ = fake::FakeServer::Start();
    ASSERT_NE(srv_, nullptr);
    srv_->SetDefault(fake::Reply{.status = 404, .body = "404 page not found\n", .contentType = "text/plain"});
    http_ex::ClientOptions opts;
    opts.resolve = {"gw.test:" + std::to_string(srv_->Port()) + ":127.0.0.1"};
    client_ = std::make_unique<http_ex::HttpClient>(opts);
  }
  std::string Url(const std::string& path = "") const { return "http://gw.test:" + std::to_string(srv_->Port()) + path; }

  std::unique_ptr<fake::FakeServer> srv_;
  std::unique_ptr<http_ex::HttpClient> client_;
};

TEST_F(Probes, V2UrlFindsTheBaseThatAnswers) {
  struct Case {
    const char* name;
    const char* answering;  // the path of POST .../version that answers
    const char* given;
    const char* want;
  } cases[] = {
      {"the URL itself", "/version", "", ""},
      {"only /api/v2", "/api/v2/version", "", "/api/v2"},
      {"a /v2 URL whose parent answers", "/x/version", "/x/v2", "/x"},
      {"/v2 added", "/x/v2/version", "/x", "/x/v2"},
  };
  for (const Case& c : cases) {
    srv_->Route("POST", c.answering, V2Answer());
    auto got = v2Url(Url(c.given), client_.get());
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
    EXPECT_EQ(*got, Url(c.want)) << c.name;
    srv_->Route("POST", c.answering, fake::Reply{.status = 404, .body = "no", .contentType = "text/plain"});
  }
}

TEST_F(Probes, LocalHostsWithAPortAndThePublicEndpointGoUnprobed) {
  for (std::string url : {"http://127.0.0.1:" + std::to_string(srv_->Port()), std::string("https://localhost:1/x"),
                          std::string(kPublicApiEndpoint)}) {
    auto got = v2Url(url, client_.get());
    ASSERT_TRUE(got.has_value()) << url;
    EXPECT_EQ(*got, url);
  }
  EXPECT_EQ(srv_->RequestCount(), 0u);
}

TEST_F(Probes, TheProbeSendsAnEmptyJsonPost) {
  srv_->Route("POST", "/version", V2Answer());
  ASSERT_TRUE(sendReq(Url(), client_.get()).has_value());
  auto sent = srv_->Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/version");
  EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].body, "");
}

TEST_F(Probes, FailuresNameTheUrlPassedIn) {
  srv_->Route("POST", "/version", fake::Reply::Json(200, R"({"ok":true})"));
  EXPECT_EQ(v2Url(Url("/y"), client_.get()).error().Message(), "Invalid gateway url: " + Url("/y"));

  srv_->Route("POST", "/cut/version", fake::Reply{.status = 200, .body = std::string(4096, 'x'),
                                                    .fault = fake::Reply::Fault::CutBody});
  EXPECT_TRUE(sendReq(Url("/cut"), client_.get())
                  .error()
                  .Message()
                  .starts_with("Failed to read response from Morvelin Gateway at: " + Url("/cut") + " Error: "));

  http_ex::HttpClient refused(http_ex::ClientOptions{.resolve = {"gw.test:1:127.0.0.1"}});
  std::string msg = v2Url("http://gw.test:1", &refused).error().Message();
  EXPECT_TRUE(msg.starts_with("Unable to connect to the configured Morvelin Gateway on the network after 3 attempts. "
                              "This may result a pod restart, based on admin's configuration. Please check your "
                              "network connectivity, URL: http://gw.test:1 Error: "))
      << msg;
}

TEST(NewMorvelinClient, BuildsTheSharedClientOnTheFoundUrl) {
  auto srv = fake::FakeServer::Start();
  ASSERT_NE(srv, nullptr);
  std::string url = srv->BaseUrl();
  auto c = NewMorvelinClient({{"MORVELIN_ACCESS_TYPE", "token"}, {"MORVELIN_GW_API_URL", url}});
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(SharedMorvelinClient(), *c);
  EXPECT_EQ((*c)->HTTPClient->Options().timeout, Seconds(55));
  ASSERT_EQ((*c)->Config.Servers.size(), 1u);
  EXPECT_EQ((*c)->Config.Servers[0].URL, url);
  EXPECT_EQ((*c)->Config.UserAgent, "mcp/0.0");
  EXPECT_EQ((*c)->Config.DefaultHeader.at("morvelinclienttype"), "mcp");
  EXPECT_EQ((*c)->Config.DefaultHeader.at("morvelinclientversion"), "0.0");
  EXPECT_NE((*c)->MorvelinApi, nullptr);
  EXPECT_EQ((*c)->MorvelinConfig.at("MORVELIN_ACCESS_TYPE"), "token");

  // A URL that leads to no V2 API fails and leaves the shared client.
  auto bad = NewMorvelinClient({{"MORVELIN_GW_API_URL", "http://127.0.0.2:1"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(SharedMorvelinClient(), *c);
}

TEST(NewMorvelinClient, TheGatewayCertificateIsTheOnlyTrustedRootAndItsHostTheNameChecked) {
  auto pki = fake::TestPki::Create({"gw.internal.test"});
  ASSERT_TRUE(pki.has_value()) << pki.error().Message();
  auto srv = fake::FakeServer::Start({.tls = true, .pki = &*pki});
  ASSERT_NE(srv, nullptr);
  srv->Route("POST", "/version", V2Answer());
  struct Case {
    const char* name;
    std::string certificate;
    const char* host;
    bool reaches;
  } cases[] = {
      {"PEM", pki->caCertPem, "", true},
      {"base64 of PEM", urlx::Base64StdEncode(pki->caCertPem), "", true},
      {"no certificate in the text", "not a certificate", "", false},
      {"the certificate's name while the URL names 127.0.0.1", pki->caCertPem, "gw.internal.test", true},
      {"base64 with the certificate's name", urlx::Base64StdEncode(pki->caCertPem), "gw.internal.test", true},
      // The certificate also names 127.0.0.1: only the configured name counts.
      {"a name the certificate lacks", pki->caCertPem, "other.internal.test", false},
      {"a name without trusted roots", "", "gw.internal.test", false},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv cert("MORVELIN_GW_CERTIFICATE", c.certificate.c_str());
    testing::ScopedEnv host("MORVELIN_GW_CERTIFICATE_HOST", c.host);
    auto client = NewMorvelinClient({{"MORVELIN_GW_API_URL", srv->BaseUrl()}});
    ASSERT_TRUE(client.has_value()) << c.name << ": " << client.error().Message();  // no error at construction
    EXPECT_EQ(sendReq(srv->BaseUrl(), (*client)->HTTPClient.get()).has_value(), c.reaches) << c.name;
  }
}

}  // namespace
}  // namespace morvelin::commands::mcptools
