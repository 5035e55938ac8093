#include "llm/target_checks.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvelin::llm {
namespace {

template <class T>
std::string messageOf(const Result<T>& r) {
  return r ? "" : r.error().Message();
}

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
      {"HTTPS://LLM.Example.com/base/path", ""},
      {"http://LOCALHOST/v1", std::string("Custom LLM URL \"http://LOCALHOST/v1\"") + kBlocked},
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
      {"https://llm.example.com/v1#", "Custom LLM URL \"https://llm.example.com/v1\" must be a base URL, without a query string or a fragment"},
      {"https://llm.example.com/v1#x", "Custom LLM URL \"https://llm.example.com/v1#x\" must be a base URL, without a query string or a fragment"},
      {"https://u:S3cr3t@llm.example.com/v1", "Custom LLM URL for host \"llm.example.com\" must not contain user information"},
      {"llm.example.com/v1", "Custom LLM URL \"llm.example.com/v1\" must use https or http (got scheme \"\")"},
      {"ftp://llm.example.com", "Custom LLM URL \"ftp://llm.example.com\" must use https or http (got scheme \"ftp\")"},
      {"https:///v1", "Custom LLM URL \"https:///v1\" has no host"},
  };
  for (const auto& c : cases) EXPECT_EQ(messageOf(CheckCustomLLMBaseURL(c.url)), c.err) << c.url;

  // An unparsable text with credentials hides everything up to the last "@".
  EXPECT_EQ(messageOf(CheckCustomLLMBaseURL("https://u:S3cr3t@llm.example.com:port/v1")),
            "Custom LLM URL \"xxxxx@llm.example.com:port/v1\" is not a valid URL: invalid port \":port\" after host");
  // Up to the last "@", the scheme with it; a text without "@" unchanged.
  EXPECT_EQ(messageOf(CheckCustomLLMBaseURL("http://a@b:pw@llm.example.com:x")),
            "Custom LLM URL \"xxxxx@llm.example.com:x\" is not a valid URL: invalid port \":x\" after host");
  EXPECT_EQ(messageOf(CheckCustomLLMBaseURL("http://u:pw@llm.example.com:x/#frag")),
            "Custom LLM URL \"xxxxx@llm.example.com:x/#frag\" is not a valid URL: invalid port \":x\" after host");
  EXPECT_EQ(messageOf(CheckCustomLLMBaseURL("https://llm.example.com/#%zz")),
            "Custom LLM URL \"https://llm.example.com/#%zz\" is not a valid URL: invalid URL escape \"%zz\"");
  EXPECT_EQ(messageOf(CheckCustomLLMBaseURL("http://llm.example.com:x")),
            "Custom LLM URL \"http://llm.example.com:x\" is not a valid URL: invalid port \":x\" after host");
  // Only the password is hidden in the other messages.
  EXPECT_EQ(messageOf(CheckCustomLLMBaseURL("ftp://u:S3cr3t@llm.example.com/")),
            "Custom LLM URL \"ftp://u:xxxxx@llm.example.com/\" must use https or http (got scheme \"ftp\")");
  EXPECT_EQ(messageOf(CheckCustomLLMBaseURL("https://u@llm.example.com/")),
            "Custom LLM URL for host \"llm.example.com\" must not contain user information");

  EXPECT_EQ(messageOf(CustomLLMTargetValidateParams("", "")), "missing url");
  EXPECT_EQ(messageOf(CustomLLMTargetValidateParams("", "k")), "missing url");
  EXPECT_EQ(messageOf(CustomLLMTargetValidateParams("http://127.0.0.1/", "")),
            std::string("Custom LLM URL \"http://127.0.0.1/\"") + kBlocked);
  EXPECT_EQ(messageOf(CustomLLMTargetValidateParams("https://llm.example.com/v1", "k")), "");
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
      {[](auto& d) { d.WIFOrganizationID = "{0b6e6c1e-8d0f-4a57-9a55-2a3f3c6a1b2d}"; },
       "wif_organization_id must be a lowercase UUID"},
      {[](auto& d) { d.WIFOrganizationID = "0b6e6c1e8d0f4a579a552a3f3c6a1b2d"; },
       "wif_organization_id must be a lowercase UUID"},
      {[](auto& d) { d.WIFOrganizationID = "urn:uuid:0b6e6c1e-8d0f-4a57-9a55-2a3f3c6a1b2d"; },
       "wif_organization_id must be a lowercase UUID"},
      {[](auto& d) { d.WIFServiceAccountID = std::string(257, 's'); },
       "wif_service_account_id must be at most 256 bytes"},
      {[](auto& d) { d.WIFAzureAudience = std::string(257, 'a'); d.WIFServiceAccountID = ""; },
       "wif_azure_audience must be at most 256 bytes"},
      {[](auto& d) { d.WIFServiceAccountID = ""; },
       "wif_service_account_id is required when use_gw_cloud_identity is true"},
      {[](auto& d) { d.WIFFederationRuleID = ""; },
       "wif_federation_rule_id is required when use_gw_cloud_identity is true"},
      {[](auto& d) { d.WIFServiceAccountID = "svac_a-b"; },
       "wif_service_account_id must be svac_ followed by letters or digits"},
      {[](auto& d) { d.WIFWorkspaceID = "wrkspc_01Ab"; }, ""},
      {[](auto& d) { d.WIFIdentityTokenSource = "GCP"; }, "wif_identity_token_source must be file, gcp, aws or azure"},
      {[](auto& d) { d.WIFIdentityTokenSource = "aws"; d.WIFAzureAudience = "api://x"; },
       "wif_azure_audience is only allowed when wif_identity_token_source is azure"},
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
      {[](auto& d) { d.BaseURL = "https://api.anthropic.com."; }, ""},
      {[](auto& d) { d.BaseURL = "https://API.ANTHROPIC.COM"; }, ""},
      {[](auto& d) { d.BaseURL = "https://api.anthropic.com:8443"; }, ""},
      {[](auto& d) { d.BaseURL = "https://api.anthropic.com/some/path?q=1"; }, ""},
      {[](auto& d) { d.BaseURL = "   "; }, ""},
      {[](auto& d) { d.BaseURL = "https://api.anthropic.com.evil.example"; },
       "anthropic_url host must be api.anthropic.com when use_gw_cloud_identity is true"},
      {[](auto& d) { d.BaseURL = "https://u:p@api.anthropic.com"; }, "anthropic_url must not contain user info"},
      {[](auto& d) { d.BaseURL = "https://api.anthropic.com:port"; }, "anthropic_url is not a valid url"},
      {[](auto& d) { d.BaseURL = "http://api.anthropic.com"; },
       "anthropic_url must use https when use_gw_cloud_identity is true"},
      {[](auto& d) { d.BaseURL = "https://u@api.anthropic.com"; }, "anthropic_url must not contain user info"},
      {[](auto& d) { d.BaseURL = "https://proxy.example"; },
       "anthropic_url host must be api.anthropic.com when use_gw_cloud_identity is true"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto d = wif();
    cases[i].change(d);
    auto r = AnthropicTargetValidateParams(d);
    EXPECT_EQ(messageOf(r), cases[i].err) << i;
    // Every fault of the identity settings is a configuration error.
    if (!r) {
      EXPECT_TRUE(Is(r.error(), ErrInvalidAnthropicWIFConfiguration())) << i;
      ASSERT_NE(r.error().As<anthropicWIFConfigError>(), nullptr) << i;
      EXPECT_EQ(r.error().As<anthropicWIFConfigError>()->msg, cases[i].err);
    }
  }
  // The key mode: only the key is looked at.
  types::AnthropicTargetDetails key;
  key.BaseURL = "ftp://anywhere";
  key.WIFOrganizationID = "junk";
  auto missing = AnthropicTargetValidateParams(key);
  EXPECT_EQ(messageOf(missing), "missing api key");
  EXPECT_FALSE(Is(missing.error(), ErrInvalidAnthropicWIFConfiguration()));
  key.ApiKey = "k";
  EXPECT_EQ(messageOf(AnthropicTargetValidateParams(key)), "");
  EXPECT_EQ(ErrInvalidAnthropicWIFConfiguration().Message(), "invalid anthropic wif configuration");

  // Built from the details, an empty source reads "file".
  auto d = wif();
  EXPECT_EQ(AnthropicWIFParamsFromDetails(d).IdentityTokenSource, "file");
  d.WIFIdentityTokenSource = "gcp";
  EXPECT_EQ(AnthropicWIFParamsFromDetails(d).IdentityTokenSource, "gcp");
  // Called on its own, the empty source is not a source.
  EXPECT_EQ(messageOf(ValidateAnthropicWIFParams(org, "svac_1", "fdrl_1", "", "", "")),
            "wif_identity_token_source must be file, gcp, aws or azure");
}

TEST(LlmTargetChecks, AnthropicIdentityURLOverrides) {
  auto parsed = [](std::string_view text) { return *cli::URL::Parse(text); };
  EXPECT_EQ(messageOf(validateAnthropicWIFURL(parsed("http://api.anthropic.com"))),
            "anthropic_url must use https when use_gw_cloud_identity is true");
  SetAnthropicWIFOverrides({.allowHTTP = true, .extraHost = "wif.test.local"});
  EXPECT_EQ(messageOf(validateAnthropicWIFURL(parsed("http://api.anthropic.com"))), "");
  EXPECT_EQ(messageOf(validateAnthropicWIFURL(parsed("http://WIF.test.local.:8080/x"))), "");
  EXPECT_EQ(messageOf(validateAnthropicWIFURL(parsed("ftp://wif.test.local"))),
            "anthropic_url must use https when use_gw_cloud_identity is true");
  EXPECT_EQ(messageOf(validateAnthropicWIFURL(parsed("https://other.test.local"))),
            "anthropic_url host must be api.anthropic.com when use_gw_cloud_identity is true");
  SetAnthropicWIFOverrides({});
  EXPECT_EQ(messageOf(validateAnthropicWIFURL(parsed("https://wif.test.local"))),
            "anthropic_url host must be api.anthropic.com when use_gw_cloud_identity is true");
}

TEST(LlmTargetChecks, AnthropicKeyModeBaseURL) {
  struct Case {
    const char* url;
    std::string err;
  } cases[] = {
      {"https://api.anthropic.com", ""},
      {"HTTPS://proxy.example/anthropic", ""},
      {"http://localhost", ""},
      {"http://LocalHost:8080", ""},
      {"http://127.0.0.1:9000/v1", ""},
      {"http://[::1]:9000", ""},
      {"http://10.0.0.1",
       "Anthropic URL \"http://10.0.0.1\" uses plaintext http, which would send the API key in cleartext; use https"},
      {"ftp://api.anthropic.com", "Anthropic URL \"ftp://api.anthropic.com\" must use https (got scheme \"ftp\")"},
      {"FTP://api.anthropic.com", "Anthropic URL \"FTP://api.anthropic.com\" must use https (got scheme \"ftp\")"},
      {"https:///v1", "Anthropic URL \"https:///v1\" has no host"},
      {"api.anthropic.com", "Anthropic URL \"api.anthropic.com\" has no host"},
      {"http://h:x/",
       "Anthropic URL \"http://h:x/\" is not a valid URL: parse \"http://h:x/\": invalid port \":x\" after host"},
  };
  for (const auto& c : cases) EXPECT_EQ(messageOf(CheckAnthropicBaseURL(c.url)), c.err) << c.url;
  EXPECT_FALSE(Is(CheckAnthropicBaseURL("http://10.0.0.1").error(), ErrInvalidAnthropicWIFConfiguration()));

  EXPECT_TRUE(isLoopbackHost("LOCALHOST"));
  EXPECT_TRUE(isLoopbackHost("[::1]"));
  EXPECT_TRUE(isLoopbackHost("127.8.9.10"));
  EXPECT_TRUE(isLoopbackHost("::ffff:127.0.0.1"));
  EXPECT_FALSE(isLoopbackHost("localhost.example"));
  EXPECT_FALSE(isLoopbackHost("10.0.0.1"));
  EXPECT_FALSE(isLoopbackHost(""));
}

std::string header(const http_ex::HttpRequest& r, std::string_view name) {
  std::string out;
  for (const auto& [n, v] : r.headers) {
    if (n == name) out += (out.empty() ? "" : "|") + v;
  }
  return out;
}

TEST(LlmTargetChecks, AnthropicRequests) {
  auto models = NewAnthropicModelsRequest("https://proxy.example/base///", "K1");
  ASSERT_TRUE(models) << models.error().Message();
  EXPECT_EQ(models->method, "GET");
  EXPECT_EQ(models->url, "https://proxy.example/base/v1/models");
  EXPECT_TRUE(models->body.empty());
  EXPECT_EQ(header(*models, "x-api-key"), "K1");
  EXPECT_EQ(header(*models, "anthropic-version"), "2023-06-01");
  EXPECT_EQ(header(*models, "Accept"), "application/json");
  EXPECT_EQ(models->headers.size(), 3u);

  auto wifModels = NewAnthropicWIFModelsRequest("");
  ASSERT_TRUE(wifModels);
  EXPECT_EQ(wifModels->url, "https://api.anthropic.com/v1/models");
  EXPECT_EQ(header(*wifModels, "x-api-key"), "");
  EXPECT_EQ(wifModels->headers.size(), 2u);
  auto me = newAnthropicWIFOrgMeRequest("https://api.anthropic.com/");
  ASSERT_TRUE(me);
  EXPECT_EQ(me->url, "https://api.anthropic.com/v1/organizations/me");

  // White space is not trimmed here: the URL then does not parse.
  EXPECT_EQ(messageOf(NewAnthropicModelsRequest("http://h:x", "K")),
            "failed to create Anthropic request: parse \"http://h:x/v1/models\": invalid port \":x\" after host");
}

TEST(LlmTargetChecks, BedrockURLs) {
  struct Region {
    const char* url;
    const char* region;
  } regions[] = {
      {"https://bedrock-runtime.eu-west-1.amazonaws.com", "eu-west-1"},
      {"https://bedrock.ap-south-1.amazonaws.com/inference-profiles", "ap-south-1"},
      {"https://bedrock-runtime.us-west-2.amazonaws.com:443/model/x/converse", "us-west-2"},
      {"https://bedrock.amazonaws.com", ""},
      {"https://bedrock-runtime.us-east-1.proxy.example", ""},
      {"https://Bedrock-Runtime.us-east-1.amazonaws.com", ""},
      {"https://runtime.us-east-1.amazonaws.com", ""},
      {"", ""},
      {"http://h:x", ""},
      {"/just/a/path", ""},
  };
  for (const auto& r : regions) EXPECT_EQ(BedrockRegionFromURL(r.url), r.region) << r.url;

  struct Profile {
    const char* base;
    const char* url;
  } profiles[] = {
      {"", "https://bedrock.us-east-1.amazonaws.com/inference-profiles"},
      {"https://bedrock-runtime.eu-west-1.amazonaws.com/model/anthropic.claude-v2/converse",
       "https://bedrock.eu-west-1.amazonaws.com/inference-profiles"},
      {"https://bedrock-runtime.eu-west-1.amazonaws.com/openai/v1/", "https://bedrock.eu-west-1.amazonaws.com/inference-profiles"},
      {"https://bedrock-runtime.eu-west-1.amazonaws.com/models", "https://bedrock.eu-west-1.amazonaws.com/models/inference-profiles"},
      {"https://bedrock-runtime.eu-west-1.amazonaws.com:8443/model/x",
       "https://bedrock-runtime.eu-west-1.amazonaws.com:8443/inference-profiles"},
      {"https://gw.example/prefix/v1?x=1#f", "https://gw.example/prefix/inference-profiles"},
      {"https://bedrock.eu-west-1.amazonaws.com/inference-profiles/", "https://bedrock.eu-west-1.amazonaws.com/inference-profiles"},
      {"not a url:", "not a url:/inference-profiles"},
  };
  for (const auto& p : profiles) EXPECT_EQ(BedrockInferenceProfilesURL(p.base), p.url) << p.base;

  EXPECT_EQ(bedrockMarkerIndex("/models/model", "/model"), 7);
  EXPECT_EQ(bedrockMarkerIndex("/a/model/", "/model/"), 2);
  EXPECT_EQ(bedrockMarkerIndex("/modelx", "/model"), -1);
  EXPECT_EQ(bedrockBaseRoot("https://h.example///"), "https://h.example");
  EXPECT_EQ(bedrockSwapHost("https://bedrock-runtime.x.proxy.example/"), "https://bedrock-runtime.x.proxy.example");

  auto req = NewBedrockInferenceProfilesRequest("https://bedrock-runtime.eu-west-1.amazonaws.com", "K");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->url, "https://bedrock.eu-west-1.amazonaws.com/inference-profiles?maxResults=1000");
  EXPECT_EQ(header(*req, "Authorization"), "Bearer K");
  EXPECT_EQ(header(*req, "Accept"), "application/json");
}

TEST(LlmTargetChecks, GrokAndGeminiRequests) {
  struct Case {
    const char* base;
    const char* url;
  } grok[] = {
      {"", "https://api.x.ai/v1/models"},
      {"https://grok.example/v1/", "https://grok.example/v1/models"},
      {"https://grok.example", "https://grok.example/v1/models"},
      {"https://grok.example/api//", "https://grok.example/api/v1/models"},
  };
  for (const auto& c : grok) {
    auto r = NewGrokModelsRequest(c.base, "K");
    ASSERT_TRUE(r) << c.base;
    EXPECT_EQ(r->url, c.url);
    EXPECT_EQ(header(*r, "Authorization"), "Bearer K");
  }
  EXPECT_EQ(messageOf(NewGrokModelsRequest("http://h:x", "K")),
            "failed to create Grok request: parse \"http://h:x/v1/models\": invalid port \":x\" after host");

  auto openaiStyle = newGeminiModelsRequest("", "K");
  ASSERT_TRUE(openaiStyle);
  EXPECT_EQ(openaiStyle->url, "https://generativelanguage.googleapis.com/v1beta/openai/v1/models");
  EXPECT_EQ(header(*openaiStyle, "Authorization"), "Bearer K");
  EXPECT_EQ(header(*openaiStyle, "x-goog-api-key"), "");
  auto native = newGeminiModelsRequest("https://generativelanguage.googleapis.com/", "K");
  ASSERT_TRUE(native);
  EXPECT_EQ(native->url, "https://generativelanguage.googleapis.com/v1/models");
  EXPECT_EQ(header(*native, "x-goog-api-key"), "K");
  EXPECT_EQ(header(*native, "Authorization"), "");
  EXPECT_EQ(header(*native, "Accept"), "application/json");
}

}  // namespace
}  // namespace morvelin::llm
