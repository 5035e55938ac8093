#include "llm/target_checks.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvelin::llm {
namespace {

std::string messageOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

constexpr const char* kBlocked =
    " points at a loopback, link-local, multicast, metadata-service or unspecified address, which is not reachable as "
    "a provider";

TEST(LlmTargetChecks, CustomLLMBaseURLs) {
  struct Case {
    const char* url;
    std::string err;
  } cases[] = {
      {"https://llm.example.com/v1", ""},
      {"HTTP://llm.example.com/v1", ""},
      {"http://10.0.0.5:8000/v1", ""},
      {"https://192.168.1.10/v1", ""},
      {"http://LocalHost:8080/v1", std::string("Custom LLM URL \"http://LocalHost:8080/v1\"") + kBlocked},
      {"http://127.0.0.1/v1", std::string("Custom LLM URL \"http://127.0.0.1/v1\"") + kBlocked},
      {"http://[::1]/v1", std::string("Custom LLM URL \"http://[::1]/v1\"") + kBlocked},
      {"http://0.0.0.0/", std::string("Custom LLM URL \"http://0.0.0.0/\"") + kBlocked},
      {"http://169.254.169.254/", std::string("Custom LLM URL \"http://169.254.169.254/\"") + kBlocked},
      {"http://[fe80::1]/", std::string("Custom LLM URL \"http://[fe80::1]/\"") + kBlocked},
      {"http://224.0.0.1/", std::string("Custom LLM URL \"http://224.0.0.1/\"") + kBlocked},
      {"http://[fd00:ec2::254]/", std::string("Custom LLM URL \"http://[fd00:ec2::254]/\"") + kBlocked},
      {"http://[::ffff:127.0.0.1]/", std::string("Custom LLM URL \"http://[::ffff:127.0.0.1]/\"") + kBlocked},
      {"https://llm.example.com/v1?", "Custom LLM URL \"https://llm.example.com/v1?\" must be a base URL, without a query string or a fragment"},
      {"https://llm.example.com/v1#x", "Custom LLM URL \"https://llm.example.com/v1#x\" must be a base URL, without a query string or a fragment"},
      {"https://u:S3cr3t@llm.example.com/v1", "Custom LLM URL for host \"llm.example.com\" must not contain user information"},
      {"llm.example.com/v1", "Custom LLM URL \"llm.example.com/v1\" must use https or http (got scheme \"\")"},
      {"ftp://llm.example.com", "Custom LLM URL \"ftp://llm.example.com\" must use https or http (got scheme \"ftp\")"},
      {"https:///v1", "Custom LLM URL \"https:///v1\" has no host"},
  };
  for (const auto& c : cases) EXPECT_EQ(messageOf(CheckCustomLLMBaseURL(c.url)), c.err) << c.url;

  // An unparsable text with credentials hides everything up to the last "@".
  auto bad = messageOf(CheckCustomLLMBaseURL("https://u:S3cr3t@llm.example.com:port/v1"));
  EXPECT_TRUE(bad.starts_with("Custom LLM URL \"xxxxx@llm.example.com:port/v1\" is not a valid URL: ")) << bad;
  EXPECT_EQ(bad.find("S3cr3t"), std::string::npos);
  EXPECT_EQ(bad.find("parse "), std::string::npos) << bad;

  EXPECT_EQ(messageOf(CustomLLMTargetValidateParams("", "")), "missing url");
  EXPECT_EQ(messageOf(CustomLLMTargetValidateParams("https://llm.example.com/v1", "")), "missing api key");
}

TEST(LlmTargetChecks, OpenAIModes) {
  types::OpenAITargetDetails d;
  d.AuthMode = "chatgpt_oauth";
  EXPECT_EQ(messageOf(OpenAITargetValidateParams(d)), "invalid target: missing chatgpt oauth refresh token");
  d.OAuthRefreshToken = "r";
  EXPECT_EQ(messageOf(OpenAITargetValidateParams(d)), "invalid target: missing chatgpt oauth account id");
  d.OAuthAccountID = "a";
  EXPECT_EQ(messageOf(OpenAITargetValidateParams(d)), "");
  d.AuthMode = "ChatGPT_OAuth";
  EXPECT_EQ(messageOf(OpenAITargetValidateParams(d)), "invalid target: missing openai base url");
  d.BaseURL = "https://api.openai.com/v1";
  EXPECT_EQ(messageOf(OpenAITargetValidateParams(d)), "invalid target: missing openai api key");
}

TEST(LlmTargetChecks, AnthropicKeyAndWorkloadIdentity) {
  const std::string org = "0b6e6c1e-8d0f-4a57-9a55-2a3f3c6a1b2d";
  auto wif = [&] {
    types::AnthropicTargetDetails d;
    d.UseGatewayCloudIdentity = true;
    d.WIFOrganizationID = org;
    d.WIFServiceAccountID = "svac_01abc";
    d.WIFFederationRuleID = "fdrl_01abc";
    return d;
  };
  struct Case {
    std::function<void(types::AnthropicTargetDetails&)> change;
    std::string err;
  } cases[] = {
      {[](auto&) {}, ""},
      {[](auto& d) { d.ApiKey = "k"; }, "api_key must be empty when use_gw_cloud_identity is true"},
      {[](auto& d) { d.WIFWorkspaceID = "wrkspc_" + std::string(250, 'a'); d.WIFOrganizationID = ""; },
       "wif_workspace_id must be at most 256 bytes"},
      {[](auto& d) { d.WIFWorkspaceID = "wrkspc_" + std::string(249, 'a'); d.WIFOrganizationID = ""; },
       "wif_organization_id is required when use_gw_cloud_identity is true"},
      {[](auto& d) { d.WIFOrganizationID = "0B6E6C1E-8D0F-4A57-9A55-2A3F3C6A1B2D"; },
       "wif_organization_id must be a lowercase UUID"},
      {[](auto& d) { d.WIFServiceAccountID = "svac_"; },
       "wif_service_account_id must be svac_ followed by letters or digits"},
      {[](auto& d) { d.WIFFederationRuleID = "rule"; },
       "wif_federation_rule_id must be fdrl_ followed by letters or digits"},
      {[](auto& d) { d.WIFWorkspaceID = "wrkspc_"; }, "wif_workspace_id must be wrkspc_ followed by letters or digits"},
      {[](auto& d) { d.WIFAzureAudience = "api://x"; },
       "wif_azure_audience is only allowed when wif_identity_token_source is azure"},
      {[](auto& d) { d.WIFIdentityTokenSource = "k8s"; }, "wif_identity_token_source must be file, gcp, aws or azure"},
      {[](auto& d) { d.WIFIdentityTokenSource = "azure"; },
       "wif_azure_audience is required when wif_identity_token_source is azure"},
      {[&](auto& d) { d.WIFIdentityTokenSource = "azure"; d.WIFAzureAudience = "api://" + org; }, ""},
      {[](auto& d) { d.WIFIdentityTokenSource = "azure"; d.WIFAzureAudience = "api://"; },
       "wif_azure_audience app id must be a lowercase UUID"},
      {[&](auto& d) { d.WIFIdentityTokenSource = "azure"; d.WIFAzureAudience = "API://" + org; },
       "wif_azure_audience must be api://<app-id>"},
      {[](auto& d) { d.BaseURL = " https://API.anthropic.com.:443/v1/ "; }, ""},
      {[](auto& d) { d.BaseURL = "http://api.anthropic.com"; },
       "anthropic_url must use https when use_gw_cloud_identity is true"},
      {[](auto& d) { d.BaseURL = "https://u@api.anthropic.com"; }, "anthropic_url must not contain user info"},
      {[](auto& d) { d.BaseURL = "https://proxy.example"; },
       "anthropic_url host must be api.anthropic.com when use_gw_cloud_identity is true"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto d = wif();
    cases[i].change(d);
    EXPECT_EQ(messageOf(AnthropicTargetValidateParams(d)), cases[i].err) << i;
  }
  types::AnthropicTargetDetails key;
  EXPECT_EQ(messageOf(AnthropicTargetValidateParams(key)), "missing api key");
}

}  // namespace
}  // namespace morvelin::llm
