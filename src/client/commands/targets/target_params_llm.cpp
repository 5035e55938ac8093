/*
 * Settles the credentials of language-model targets and turns their parameters into checked
 * TargetDetails. A preRun prompts for a missing secret unless curl is set, writes the answer back
 * into the parameter struct and rejects flags that don't fit together. buildTargetDetails then
 * copies the struct into the part of a fresh TargetDetails that belongs to its kind and hands it
 * to checked. It doesn't prompt, so a key typed by the user reaches the details only when preRun
 * has run first.
 */
#include "client/commands/targets/target_params_llm.h"

#include "client/common/prompts.h"
#include "llm/target_checks.h"
#include "targets/validate_params.h"

namespace morvelin::commands {

namespace {

constexpr std::string_view kChatGPTOAuth = "chatgpt_oauth";

// Moves d into out even when validation fails, so a caller has to look at the result before using
// out. Validation works through a pointer to d and must therefore come before the move.
Result<void> checked(std::string_view type, TargetDetails d, TargetDetails& out) {
  auto r = targets::ValidateTargetRequiredParams(type, &d);
  out = std::move(d);
  return r;
}

// A secret given on the command line warns; a missing one is asked.
Result<void> givenOrAsked(std::string& value, std::string_view prompt, bool& warn) {
  if (!value.empty()) {
    // Set but never cleared here, so one flag can gather the warnings of several secrets.
    warn = true;
    return {};
  }
  auto answer = clicommon::PromptPassword(prompt);
  if (!answer) return Fail(answer.error());
  // An empty answer isn't refused here; the callers test for emptiness afterwards.
  value = *answer;
  return {};
}

}  // namespace

Result<void> apiKeyStep(std::string& apiKey, std::string_view prompt, bool& warn, bool curl) {
  if (!curl) MORVELIN_TRY_VOID(givenOrAsked(apiKey, prompt, warn));
  if (apiKey.empty()) return Fail("api-key must not be empty");
  return {};
}

// ---- openai ------------------------------------------------------------------------

Result<void> OpenAITargetParams::preRun(bool& warn, bool curl) {
  // Any mode but the exact text chatgpt_oauth, the empty one included, needs an API key. In
  // session mode ApiKey is neither asked for nor tested.
  if (AuthMode != kChatGPTOAuth) return apiKeyStep(ApiKey, "OpenAI API Key:", warn, curl);
  if (!curl) {
    MORVELIN_TRY_VOID(givenOrAsked(OAuthRefreshToken, "Codex OAuth Refresh Token:", warn));
    if (!OAuthAccessToken.empty()) warn = true;
  }
  if (OAuthRefreshToken.empty()) return Fail("codex-oauth-refresh-token must not be empty when codex-oauth-mode={}", kChatGPTOAuth);
  // The account ID isn't prompted for, so it has to be given even in an interactive run.
  if (OAuthAccountID.empty()) return Fail("codex-oauth-account-id must not be empty when codex-oauth-mode={}", kChatGPTOAuth);
  return {};
}

Result<void> OpenAITargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  auto& o = d.OpenAITargetDetails.emplace();
  o.BaseURL = BaseURL;
  o.ApiKey = ApiKey;
  o.ApiKeyID = ApiKeyID;
  o.OrganizationID = OrganizationID;
  o.AuthMode = AuthMode;
  o.OAuthAccessToken = OAuthAccessToken;
  o.OAuthRefreshToken = OAuthRefreshToken;
  o.OAuthAccountID = OAuthAccountID;
  return checked("openai", std::move(d), out);
}

// ---- anthropic ---------------------------------------------------------------------

Result<void> AnthropicTargetParams::preRun(bool& warn, bool curl) {
  if (!UseGatewayCloudIdentity) {
    // A stray federation flag fails before the key prompt: with only WIFWorkspaceID set, the user
    // gets the error without having typed a key.
    for (const std::string* wif : {&WIFOrganizationID, &WIFServiceAccountID, &WIFFederationRuleID, &WIFWorkspaceID,
                                   &WIFIdentityTokenSource, &WIFAzureAudience}) {
      if (!wif->empty()) return Fail("wif-* flags require use-gw-cloud-identity");
    }
    return apiKeyStep(ApiKey, "Anthropic API Key:", warn, curl);
  }
  if (!ApiKey.empty()) return Fail("api-key cannot be used with use-gw-cloud-identity");
  // Table order decides which missing flag is reported first. The other three federation values
  // are left to the validation below.
  const std::pair<const std::string*, std::string_view> required[] = {
      {&WIFOrganizationID, "wif-organization-id"},
      {&WIFServiceAccountID, "wif-service-account-id"},
      {&WIFFederationRuleID, "wif-federation-rule-id"},
  };
  for (const auto& [value, flag] : required) {
    if (value->empty()) return Fail("{} must not be empty when use-gw-cloud-identity is set", flag);
  }
  // The workload-identity view of the parameters, checked by the type's row.
  TargetDetails view;
  // Only the result counts here: view is dropped, and no parameter is changed.
  return buildTargetDetails(view);
}

Result<void> AnthropicTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  auto& a = d.AnthropicTargetDetails.emplace();
  a.BaseURL = BaseURL;
  if (UseGatewayCloudIdentity) {
    a.UseGatewayCloudIdentity = true;
    a.WIFOrganizationID = WIFOrganizationID;
    a.WIFServiceAccountID = WIFServiceAccountID;
    a.WIFFederationRuleID = WIFFederationRuleID;
    a.WIFWorkspaceID = WIFWorkspaceID;
    // The default goes into the details only. The parameter stays empty, which lets preRun tell a
    // given source from none.
    a.WIFIdentityTokenSource = WIFIdentityTokenSource.empty() ? "file" : WIFIdentityTokenSource;
    a.WIFAzureAudience = WIFAzureAudience;
  } else {
    a.ApiKey = ApiKey;
  }
  return checked("anthropic", std::move(d), out);
}

// ---- gemini, grok, bedrock, custom-llm ---------------------------------------------

Result<void> GeminiTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  // Filled by position: the order must match the members of the details type, since two swapped
  // strings would still compile.
  d.GeminiTargetDetails.emplace() = {BaseURL, ApiKey};
  return checked("gemini", std::move(d), out);
}

Result<void> GrokTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.GrokTargetDetails.emplace() = {BaseURL, ApiKey, TeamID};
  return checked("grok", std::move(d), out);
}

Result<void> BedrockTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.BedrockTargetDetails.emplace() = {BaseURL, ApiKey};
  return checked("bedrock", std::move(d), out);
}

Result<void> CustomLLMTargetParams::validateBaseURL() const {
  if (BaseURL.empty()) return Fail("missing url");
  return llm::CheckCustomLLMBaseURL(BaseURL);
}

Result<void> CustomLLMTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.CustomLLMTargetDetails.emplace() = {BaseURL, ApiKey};
  return checked("custom-llm", std::move(d), out);
}

}  // namespace morvelin::commands
