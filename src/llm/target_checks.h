// The parameter checks of the language-model targets: the Anthropic API key
// or the gateway's workload identity, the OpenAI key or ChatGPT session, and
// the base URL and key of a custom OpenAI-compatible provider. None sends
// anything or resolves a name.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::llm {

inline constexpr std::string_view kAnthropicDefaultBaseURL = "https://api.anthropic.com";
inline constexpr std::string_view kAnthropicAPIHost = "api.anthropic.com";

// "localhost" in any case, or an IP literal (brackets trimmed) in the
// loopback range.
bool isLoopbackHost(std::string_view host);

// The API key, or with the gateway's cloud identity no key and the
// federation ids, token source and audience in their forms, and a base URL
// on the provider's host over https.
Result<void> AnthropicTargetValidateParams(const types::AnthropicTargetDetails& d);
// The six federation fields (an empty source reads "file").
Result<void> ValidateAnthropicWIFParams(const types::AnthropicTargetDetails& d);

Result<void> OpenAITargetValidateParams(const types::OpenAITargetDetails& d);

// The URL ("missing url" when empty, then CheckCustomLLMBaseURL), then the key.
Result<void> CustomLLMTargetValidateParams(const std::string& url, const std::string& apiKey);
// An http or https base URL with a host, no user information, query or
// fragment, not at a loopback, link-local, multicast, metadata-service or
// unspecified address. Messages never show a password.
Result<void> CheckCustomLLMBaseURL(std::string_view url);

}  // namespace morvelin::llm
