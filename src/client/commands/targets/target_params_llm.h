// The parameter types of the language-model target kinds: a provider's base
// URL and API key, the ChatGPT session of OpenAI, and the workload-identity
// federation of Anthropic. They keep the contract of target_params.h; the
// create and update commands share the pre-runs and the details built here.
#pragma once

#include <string>

#include "client/commands/targets/target_params.h"

namespace morvelin::commands {

// The API-key step: a key on the command line warns (outside relay
// context), a missing one is asked without echo under `prompt`; still
// empty, "api-key must not be empty".
Result<void> apiKeyStep(std::string& apiKey, std::string_view prompt, bool& warn, bool curl);

// Has two ways to authenticate, chosen by AuthMode: a static API key, or a session made of a
// refresh token, an account ID and an optional access token. The fields of both are copied into
// the details whichever mode is set.
struct OpenAITargetParams {
  static constexpr targetKind kKind = targetKind::OpenAI;
  // The same URL stands in the dft part of the tag in Reflect; change both together, or the flag's
  // stated default and the initial value drift apart.
  std::string BaseURL = "https://api.openai.com/v1";
  std::string ApiKey;
  std::string ApiKeyID;
  std::string Model;
  std::string OrganizationID;
  std::string AuthMode;
  // Optional even in session mode: preRun doesn't ask for it or fail without it, but a value given
  // outside curl mode raises the warning.
  std::string OAuthAccessToken;
  // The one session value that preRun prompts for when it is missing.
  std::string OAuthRefreshToken;
  std::string OAuthAccountID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("BaseURL", BaseURL,
      R"(cli:"u,openai-url" dft:"https://api.openai.com/v1" usage:"OpenAI API base URL" json:"openai-url")");
    f("ApiKey", ApiKey, R"(cli:"a,api-key" usage:"OpenAI API key" json:"api-key")");
    f("ApiKeyID", ApiKeyID, R"(cli:"i,api-key-id" usage:"OpenAI API key ID" json:"api-key-id")");
    f("Model", Model, R"(cli:"m,model" usage:"Default OpenAI model name" json:"model")");
    f("OrganizationID", OrganizationID,
      R"(cli:"o,organization-id" usage:"OpenAI Organization ID" json:"organization-id")");
    f("AuthMode", AuthMode,
      R"x(cli:"codex-oauth-mode" usage:"Auth mode: empty for a static api-key, or 'chatgpt_oauth' to authenticate with a customer Codex OAuth session instead of an api-key" json:"codex-oauth-mode")x");
    f("OAuthAccessToken", OAuthAccessToken,
      R"x(cli:"codex-oauth-access-token" usage:"Codex OAuth access token from a codex login session (auth.json tokens.access_token); optional, auto-populated during refresh when codex-oauth-mode=chatgpt_oauth" json:"codex-oauth-access-token")x");
    f("OAuthRefreshToken", OAuthRefreshToken,
      R"x(cli:"codex-oauth-refresh-token" usage:"Codex OAuth refresh token from a codex login session (auth.json tokens.refresh_token); required when codex-oauth-mode=chatgpt_oauth" json:"codex-oauth-refresh-token")x");
    f("OAuthAccountID", OAuthAccountID,
      R"x(cli:"codex-oauth-account-id" usage:"Codex OAuth account id from a codex login session (auth.json tokens.account_id); required when codex-oauth-mode=chatgpt_oauth" json:"codex-oauth-account-id")x");
  }
  // preRunOpenAITargetAuth.
  Result<void> preRun(bool& warn, bool curl);
  // Copies the fields as they stand, so it belongs after preRun, which may still fill in ApiKey or
  // OAuthRefreshToken from a prompt.
  Result<void> buildTargetDetails(TargetDetails& out);
};

// Uses either an API key or workload identity federation, never both: preRun refuses a key
// together with UseGatewayCloudIdentity, and refuses any WIF value without it.
struct AnthropicTargetParams {
  static constexpr targetKind kKind = targetKind::Anthropic;
  std::string BaseURL = "https://api.anthropic.com";
  std::string ApiKey;
  // Switches the whole mode. When true, preRun asks for nothing and leaves warn alone, and the
  // details carry the WIF fields in place of ApiKey.
  bool UseGatewayCloudIdentity = false;
  // This ID and the two after it must be non-empty in federation mode; preRun names the first one
  // missing, in this order.
  std::string WIFOrganizationID;
  std::string WIFServiceAccountID;
  std::string WIFFederationRuleID;
  // May stay empty in federation mode as far as preRun's own tests go; the value is passed on to
  // the details unchanged.
  std::string WIFWorkspaceID;
  // Empty means "file", but that default is filled in only when the details are built. Giving it
  // an initial value here would make preRun fail for every API-key target, because any non-empty
  // WIF field is refused there.
  std::string WIFIdentityTokenSource;
  std::string WIFAzureAudience;
  void Reflect(reflect::DeferredFields auto& f) {
    f("BaseURL", BaseURL,
      R"(cli:"u,anthropic-url" dft:"https://api.anthropic.com" usage:"Anthropic API base URL" json:"anthropic-url")");
    f("ApiKey", ApiKey,
      R"x(cli:"a,api-key" usage:"Anthropic API key. For the account scan use an organization-scoped API key of a service account: the Admin role reads members, keys, workspaces, usage, the compliance settings and Managed Agents; the Developer role is the least privilege and loses the compliance settings and the workspace member roles; an Admin API key is accepted but cannot read Managed Agents" json:"api-key")x");
    f("UseGatewayCloudIdentity", UseGatewayCloudIdentity,
      R"x(cli:"i,use-gw-cloud-identity" usage:"Use the GW's Cloud IAM (Anthropic Workload Identity Federation) instead of an API key" json:"use-gw-cloud-identity")x");
    f("WIFOrganizationID", WIFOrganizationID,
      R"x(cli:"wif-organization-id" usage:"Anthropic organization ID (UUID); required with use-gw-cloud-identity" json:"wif-organization-id")x");
    f("WIFServiceAccountID", WIFServiceAccountID,
      R"x(cli:"wif-service-account-id" usage:"Claude service account ID (svac_...); required with use-gw-cloud-identity" json:"wif-service-account-id")x");
    f("WIFFederationRuleID", WIFFederationRuleID,
      R"x(cli:"wif-federation-rule-id" usage:"Federation rule ID (fdrl_...); required with use-gw-cloud-identity" json:"wif-federation-rule-id")x");
    f("WIFWorkspaceID", WIFWorkspaceID,
      R"x(cli:"wif-workspace-id" usage:"Workspace ID (wrkspc_...); needed only when the federation rule covers more than one workspace" json:"wif-workspace-id")x");
    // The x delimiter is needed here: the usage text ends in a closing parenthesis followed by a
    // quote, which would end a plain raw string too early.
    f("WIFIdentityTokenSource", WIFIdentityTokenSource,
      R"x(cli:"wif-identity-token-source" usage:"Where the Gateway takes its identity token: file (default, projected Kubernetes or SPIFFE token), gcp (Google Cloud metadata server), aws (STS web identity token) or azure (Microsoft Entra ID)" json:"wif-identity-token-source")x");
    f("WIFAzureAudience", WIFAzureAudience,
      R"x(cli:"wif-azure-audience" usage:"Identifier URI (api://<app-id>) of the Entra app registration that represents the Claude API audience; required with wif-identity-token-source azure" json:"wif-azure-audience")x");
  }
  // preRunAnthropicTargetAuth.
  Result<void> preRun(bool& warn, bool curl);
  // In federation mode preRun also calls this, on a throwaway object, to validate early. It must
  // therefore stay repeatable: no prompts and no changes to the parameters.
  Result<void> buildTargetDetails(TargetDetails& out);
};

// The plain pattern for a provider with one key: preRun settles ApiKey, then buildTargetDetails
// copies the URL and the key.
struct GeminiTargetParams {
  static constexpr targetKind kKind = targetKind::Gemini;
  // The path is part of the default, since it selects the OpenAI-compatible interface of the
  // Gemini API; a host name alone would not.
  std::string BaseURL = "https://generativelanguage.googleapis.com/v1beta/openai";
  std::string ApiKey;
  void Reflect(reflect::DeferredFields auto& f) {
    f("BaseURL", BaseURL,
      R"(cli:"u,gemini-url" dft:"https://generativelanguage.googleapis.com/v1beta/openai" usage:"Gemini API base URL" json:"gemini-url")");
    f("ApiKey", ApiKey, R"(cli:"a,api-key" usage:"Gemini API key" json:"api-key")");
  }
  // Tests only the key. A base URL overwritten with an empty string gets past this step and is
  // first seen by the validation in buildTargetDetails.
  Result<void> preRun(bool& warn, bool curl) { return apiKeyStep(ApiKey, "Gemini API Key:", warn, curl); }
  Result<void> buildTargetDetails(TargetDetails& out);
};

struct GrokTargetParams {
  static constexpr targetKind kKind = targetKind::Grok;
  std::string BaseURL = "https://api.x.ai/v1";
  std::string ApiKey;
  // Not a secret, so it is neither prompted for nor warned about; an empty one passes preRun and
  // goes into the details as it is.
  std::string TeamID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("BaseURL", BaseURL, R"x(cli:"u,grok-url" dft:"https://api.x.ai/v1" usage:"xAI (Grok) API base URL" json:"grok-url")x");
    f("ApiKey", ApiKey, R"x(cli:"a,api-key" usage:"xAI (Grok) API key" json:"api-key")x");
    f("TeamID", TeamID, R"(cli:"team-id" usage:"ID of the xAI team this API key belongs to" json:"team-id")");
  }
  Result<void> preRun(bool& warn, bool curl) { return apiKeyStep(ApiKey, "xAI (Grok) API Key:", warn, curl); }
  Result<void> buildTargetDetails(TargetDetails& out);
};

struct BedrockTargetParams {
  static constexpr targetKind kKind = targetKind::Bedrock;
  // The region is part of the host name, so a target in another region, such as eu-west-1, needs
  // its own URL in place of this default.
  std::string BaseURL = "https://bedrock-runtime.us-east-1.amazonaws.com";
  std::string ApiKey;
  void Reflect(reflect::DeferredFields auto& f) {
    f("BaseURL", BaseURL,
      R"(cli:"u,bedrock-url" dft:"https://bedrock-runtime.us-east-1.amazonaws.com" usage:"Bedrock API base URL" json:"bedrock-url")");
    f("ApiKey", ApiKey, R"(cli:"a,api-key" usage:"Bedrock API key" json:"api-key")");
  }
  Result<void> preRun(bool& warn, bool curl) { return apiKeyStep(ApiKey, "Bedrock API Key:", warn, curl); }
  Result<void> buildTargetDetails(TargetDetails& out);
};

// The only kind here without a default base URL, as there is no provider to assume. That is why it
// alone checks the URL in its preRun.
struct CustomLLMTargetParams {
  static constexpr targetKind kKind = targetKind::CustomLLM;
  std::string BaseURL;
  std::string ApiKey;
  void Reflect(reflect::DeferredFields auto& f) {
    f("BaseURL", BaseURL,
      R"(cli:"u,custom-llm-url" usage:"Custom LLM provider base URL, for example https://llm.example.com/v1" json:"custom-llm-url")");
    f("ApiKey", ApiKey,
      R"(cli:"a,api-key" usage:"Custom LLM provider API key, sent as Authorization: Bearer" json:"api-key")");
  }
  // "missing url", then the provider URL check.
  Result<void> validateBaseURL() const;
  // The URL is checked before the key step, so a missing or refused URL ends the run before the
  // user is asked for a key. The check applies in curl mode too.
  Result<void> preRun(bool& warn, bool curl) {
    MORVELIN_TRY_VOID(validateBaseURL());
    return apiKeyStep(ApiKey, "Custom LLM API Key:", warn, curl);
  }
  // Doesn't repeat validateBaseURL, so a caller that skips preRun gets only the validation by
  // target type.
  Result<void> buildTargetDetails(TargetDetails& out);
};

}  // namespace morvelin::commands
