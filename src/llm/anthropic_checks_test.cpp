// The live checks of the Anthropic targets: API key and workload identity.
#include <gtest/gtest.h>

#include "llm/provider_probes.h"
#include "llm/testing/fake_providers.h"
#include "llm/testing/fake_wif.h"
#include "llm/wif_store.h"

namespace morvelin::llm {
namespace {

using fake::Reply;

std::string messageOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

Reply redirectTo(const std::string& location) {
  Reply r = Reply::Json(302, "");
  r.headers = {{"Location", location}};
  return r;
}

TEST(AnthropicKeyCheck, StatusRedirectsAndTheKey) {
  auto srv = fake::FakeServer::Start();
  ASSERT_NE(srv, nullptr) << "the fake provider did not start";
  const std::string base = srv->BaseUrl();
  types::AnthropicTargetDetails d{.BaseURL = base, .ApiKey = "sk-ant-key"};

  srv->Route("GET", "/v1/models", Reply::Json(200, R"({"data":[]})"));
  EXPECT_EQ(messageOf(AnthropicTargetValidate(d)), "");
  EXPECT_EQ(srv->Requests().back().Header("x-api-key"), "sk-ant-key");
  EXPECT_EQ(srv->Requests().back().Header("anthropic-version"), "2023-06-01");

  srv->Route("GET", "/v1/models", Reply::Json(401, R"({"type":"error","error":{"type":"authentication_error"}})"));
  EXPECT_EQ(messageOf(AnthropicTargetValidate(d)),
            R"(anthropic connectivity check failed: http 401: {"type":"error","error":{"type":"authentication_error"}})");

  // An endless chain of redirects.
  srv->Route("GET", "/v1/models", redirectTo("/hop"));
  srv->Route("GET", "/hop", redirectTo("/hop"));
  srv->ClearRequests();
  EXPECT_EQ(messageOf(AnthropicTargetValidate(d)),
            "failed to reach Anthropic at " + base + "/v1/models: Get \"/hop\": stopped after 10 redirects");
  EXPECT_EQ(srv->RequestCount(), 10u);

  // A redirect that would carry the key in clear text to another host.
  srv->Route("GET", "/v1/models", redirectTo("http://models.example.com/v1/models"));
  EXPECT_EQ(messageOf(AnthropicTargetValidate(d)),
            "failed to reach Anthropic at " + base +
                "/v1/models: Get \"http://models.example.com/v1/models\": Anthropic URL "
                "\"http://models.example.com/v1/models\" uses plaintext http, which would send the API key in "
                "cleartext; use https");

  EXPECT_EQ(messageOf(AnthropicTargetValidate({.BaseURL = base})), "missing api key");
}

TEST(AnthropicScope, OrgAdminOnly) {
  struct Case {
    const char* scope;
    bool want;
  } cases[] = {
      {"org:admin", true},
      {"  org:admin\tuser:inference ", true},
      {"org:admin workspace:developer", false},
      {"workspace:developer org:admin", false},
      {"user:inference", false},
      {"", false},
      {"org:administrator", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAnthropicOrgAdminOnlyScope(c.scope), c.want) << c.scope;
}

class AnthropicWIFCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fp_ = testing::FakeProviders::Start();
    ASSERT_NE(fp_, nullptr) << "the fake providers did not start";
    ep_ = std::make_unique<testing::FakeTokenEndpoint>(*fp_->srv);
    source_ = std::make_shared<testing::CountingSource>();
    savedProbe_ = LLMProbeSettings();
    LLMProbeSettings().tls = LLMModelEndpoints().tls;
    ResetAnthropicWIFRegistriesForTesting();
    SetAnthropicWIFSourceForTesting(source_);
    SetAnthropicWIFOverrides({.extraHost = "127.0.0.1"});
  }
  void TearDown() override {
    SetAnthropicWIFOverrides({});
    SetAnthropicWIFSourceForTesting(nullptr);
    ResetAnthropicWIFRegistriesForTesting();
    LLMProbeSettings() = savedProbe_;
  }
  types::AnthropicTargetDetails details() const {
    return {.BaseURL = fp_->srv->BaseUrl(),
            .UseGatewayCloudIdentity = true,
            .WIFOrganizationID = "0f8fad5b-d9cb-469f-a165-70867728950e",
            .WIFServiceAccountID = "svac_1",
            .WIFFederationRuleID = "fdrl_1"};
  }
  std::vector<std::string> probed() const {
    std::vector<std::string> out;
    for (const auto& r : fp_->srv->Requests())
      if (r.path != "/v1/oauth/token") out.push_back(r.path);
    return out;
  }
  std::unique_ptr<testing::FakeProviders> fp_;
  std::unique_ptr<testing::FakeTokenEndpoint> ep_;
  std::shared_ptr<testing::CountingSource> source_;
  ProbeSettings savedProbe_;
};

TEST_F(AnthropicWIFCheck, AKeyIsRefusedBeforeAnyRequest) {
  auto d = details();
  d.ApiKey = "sk-ant";
  auto r = AnthropicTargetValidate(d);
  EXPECT_EQ(messageOf(r), "api_key must be empty when use_gw_cloud_identity is true");
  EXPECT_TRUE(Is(r.error(), ErrInvalidAnthropicWIFConfiguration()));
  EXPECT_EQ(fp_->srv->RequestCount(), 0u);
  EXPECT_EQ(source_->calls.load(), 0);
}

TEST_F(AnthropicWIFCheck, TheProbeFollowsTheTokenScope) {
  fp_->srv->Route("GET", "/v1/models", Reply::Json(200, "{}"));
  fp_->srv->Route("GET", "/v1/organizations/me", Reply::Json(200, "{}"));
  struct Case {
    const char* scope;
    const char* path;
  } cases[] = {
      {"org:admin", "/v1/organizations/me"},
      {"org:admin workspace:developer", "/v1/models"},
      {"user:inference", "/v1/models"},
  };
  for (const auto& c : cases) {
    ResetAnthropicWIFRegistriesForTesting();
    fp_->srv->ClearRequests();
    ep_->Answer([&](int n) { return testing::TokenReply("at-" + std::to_string(n), 3600, c.scope); });
    EXPECT_EQ(messageOf(AnthropicTargetValidate(details())), "") << c.scope;
    EXPECT_EQ(probed(), std::vector<std::string>{c.path}) << c.scope;
    EXPECT_EQ(fp_->srv->Requests().back().Header("Authorization").substr(0, 7), "Bearer ") << c.scope;
  }
}

TEST_F(AnthropicWIFCheck, RefusalsAreShownRedactedAndRedirectsNotFollowed) {
  fp_->srv->Route("GET", "/v1/models", [](const fake::RecordedRequest& r) {
    return Reply::Json(403, R"({"error":"token )" + r.Header("Authorization").substr(7) + R"( lacks access"})");
  });
  EXPECT_EQ(messageOf(AnthropicTargetValidate(details())),
            R"(anthropic connectivity check failed: http 403: {"error":"token [redacted] lacks access"})");

  fp_->srv->Route("GET", "/v1/models", redirectTo("https://127.0.0.1:1/elsewhere"));
  fp_->srv->ClearRequests();
  EXPECT_EQ(messageOf(AnthropicTargetValidate(details())), "anthropic connectivity check failed: http 302: ");
  EXPECT_EQ(probed(), std::vector<std::string>{"/v1/models"});

  // The transport's own refusal of the host.
  auto d = details();
  d.BaseURL = "https://api.anthropic.com";
  SetAnthropicWIFOverrides({});
  EXPECT_EQ(messageOf(AnthropicTargetValidate(d)).substr(0, 36), "anthropic connectivity check failed:");
}

TEST_F(AnthropicWIFCheck, AScopeThatChangesDuringTheProbeRunsItOnceMore) {
  // The admin-only token is refused; the refreshed one is a workspace token.
  ep_->Answer([](int n) {
    return testing::TokenReply("at-" + std::to_string(n), 3600, n == 1 ? "org:admin" : "workspace:developer");
  });
  fp_->srv->Route("GET", "/v1/organizations/me", Reply::Json(401, R"({"error":"nope"})"));
  fp_->srv->Route("GET", "/v1/models", Reply::Json(200, "{}"));
  EXPECT_EQ(messageOf(AnthropicTargetValidate(details())), "");
  EXPECT_EQ(probed(), (std::vector<std::string>{"/v1/organizations/me", "/v1/organizations/me", "/v1/models"}));
}

}  // namespace
}  // namespace morvelin::llm
