// The checks of the language-model targets: the Anthropic API key or the
// gateway's workload identity (WIF), the OpenAI key or ChatGPT session, the
// base URL and key of a custom OpenAI-compatible provider, the Bedrock URL
// helpers, and the requests that the live checks send. None of these sends
// anything or resolves a name; the probes are in provider_probes.h.
#pragma once

#include <string>
#include <string_view>

#include "cli/parsers.h"
#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::llm {

// Where the providers are. Read at each use; tests point them at fakes
// before they call anything here.
struct ProviderEndpoints {
  // Anthropic: the public API base URL and its host, the only host that the
  // workload-identity URL rule admits.
  std::string anthropicBaseURL = "https://api.anthropic.com";
  std::string anthropicAPIHost = "api.anthropic.com";
  // Bedrock: the runtime endpoint of region us-east-1, and the service domain
  // that ends every Bedrock host name (with its leading dot).
  std::string bedrockBaseURL = "https://bedrock-runtime.us-east-1.amazonaws.com";
  std::string bedrockServiceDomain = ".amazonaws.com";
  // Gemini's OpenAI-compatible base and Grok's public base.
  std::string geminiBaseURL = "https://generativelanguage.googleapis.com/v1beta/openai";
  std::string grokBaseURL = "https://api.x.ai/v1";
};
ProviderEndpoints& LLMProviderEndpoints();

inline constexpr std::string_view kAnthropicAPIVersion = "2023-06-01";

// ---- Anthropic -----------------------------------------------------------------------

// "invalid anthropic wif configuration": every configuration fault of the
// workload identity matches it (Is), runtime failures do not.
const Error& ErrInvalidAnthropicWIFConfiguration();

// The payload of a configuration fault; its message is the error's.
struct anthropicWIFConfigError {
  std::string msg;
};
// A configuration fault with this text.
Error newAnthropicWIFConfigError(std::string msg);

// The workload-identity settings of one target.
struct AnthropicWIFParams {
  std::string OrganizationID;
  std::string ServiceAccountID;
  std::string FederationRuleID;
  std::string WorkspaceID;
  std::string IdentityTokenSource;
  std::string AzureAudience;
  bool operator==(const AnthropicWIFParams&) const = default;
};
// From the details; an empty token source reads "file".
AnthropicWIFParams AnthropicWIFParamsFromDetails(const types::AnthropicTargetDetails& d);

// Process-wide overrides of the workload-identity defaults; an empty field
// keeps the default. Nothing in the program sets them.
struct AnthropicWIFOverrides {
  std::string tokenURL;
  std::string identityTokenFile;
  bool allowHTTP = false;
  std::string extraHost;
};
AnthropicWIFOverrides currentAnthropicWIFOverrides();
void SetAnthropicWIFOverrides(AnthropicWIFOverrides o);

// "localhost" in any case, or an IP literal (brackets trimmed) in the
// loopback range. No name is resolved.
bool isLoopbackHost(std::string_view host);

// The API key, or with the gateway's cloud identity no key, the federation
// ids, token source and audience in their forms, and a base URL on the
// provider's host over https.
Result<void> AnthropicTargetValidateParams(types::AnthropicTargetDetails d);
// The six federation values, in the order of AnthropicWIFParams.
Result<void> ValidateAnthropicWIFParams(std::string_view organizationID, std::string_view serviceAccountID,
                                        std::string_view federationRuleID, std::string_view workspaceID,
                                        std::string_view identityTokenSource, std::string_view azureAudience);
Result<void> validateAnthropicWIFAzureAudience(std::string_view audience);
// The trimmed base URL, the default when blank, without trailing slashes.
std::string AnthropicWIFBaseURL(const types::AnthropicTargetDetails& d);
Result<void> ValidateAnthropicWIFBaseURL(std::string_view url);
Result<void> validateAnthropicWIFURL(const cli::URL& u);
// The API-key mode's base URL: https, or http to a loopback host only.
Result<void> CheckAnthropicBaseURL(std::string_view url);

// GET <base or default, trailing slashes removed><path>, with the hook's
// headers, then "anthropic-version" and "Accept". The caller's context goes
// with the exchange (HttpClient::Do), not with the request.
using RequestHook = void (*)(http_ex::HttpRequest& req, std::string_view apiKey);
Result<http_ex::HttpRequest> newAnthropicGetRequest(std::string_view base, std::string_view path, RequestHook hook,
                                                    std::string_view apiKey = {});
// "/v1/models" with the key in "x-api-key".
Result<http_ex::HttpRequest> NewAnthropicModelsRequest(std::string_view base, std::string_view apiKey);
// "/v1/models" and "/v1/organizations/me" without a key: the workload
// identity's transport adds the credentials.
Result<http_ex::HttpRequest> NewAnthropicWIFModelsRequest(std::string_view base);
Result<http_ex::HttpRequest> newAnthropicWIFOrgMeRequest(std::string_view base);

// ---- OpenAI and custom providers -----------------------------------------------------

Result<void> OpenAITargetValidateParams(types::OpenAITargetDetails d);

// The URL ("missing url" when empty, then CheckCustomLLMBaseURL), then the key.
Result<void> CustomLLMTargetValidateParams(const std::string& url, const std::string& apiKey);
// An http or https base URL with a host, no user information, query or
// fragment, not at a loopback, link-local, multicast, metadata-service or
// unspecified address. Messages never show a password.
Result<void> CheckCustomLLMBaseURL(std::string_view url);
// Everything up to the last "@" becomes "xxxxx@".
std::string redactRawURL(std::string_view text);
bool blockedCustomLLMHost(std::string_view host);

// ---- Bedrock, Grok -------------------------------------------------------------------

// The region of a Bedrock runtime or control-plane URL, "" for any other.
std::string BedrockRegionFromURL(std::string_view url);
// Position of `marker` as a whole path segment in `path`, or -1.
long bedrockMarkerIndex(std::string_view path, std::string_view marker);
// The base URL without any operation path, query or fragment.
std::string bedrockBaseRoot(std::string_view url);
// A runtime host replaced by the control-plane host of the same region.
std::string bedrockSwapHost(std::string_view url);
// The control-plane URL listing the inference profiles.
std::string BedrockInferenceProfilesURL(std::string_view base);
Result<http_ex::HttpRequest> NewBedrockInferenceProfilesRequest(std::string_view base, std::string_view apiKey);

// The base without trailing slashes, ending in "/v1".
std::string normalizeGrokBaseURL(std::string_view url);
Result<http_ex::HttpRequest> NewGrokModelsRequest(std::string_view base, std::string_view apiKey);

// Gemini: <base or default, trailing slashes removed>/v1/models, with a
// bearer token when the base is the OpenAI-compatible one ("/openai" in it),
// else with "x-goog-api-key".
Result<http_ex::HttpRequest> newGeminiModelsRequest(std::string_view base, std::string_view apiKey);

}  // namespace morvelin::llm
