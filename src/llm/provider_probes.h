// The live probes of the Bedrock, Gemini and Grok targets: one request to
// the provider's list of models (Bedrock: of inference profiles) with the
// target's key. Only status 200 passes; any other status fails with the
// start of the provider's reply. The gateway's connector check runs them.
#pragma once

#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::llm {

inline constexpr size_t kProbeMaxBodyBytes = 8192;
inline constexpr int kProbeMaxRequests = 10;

struct ProbeSettings {
  // The whole probe, redirects and reply included.
  Duration timeout = Seconds(15);
  // Extra trust for the providers' certificates (tests: the test CA).
  http_ex::TlsConfig tls;
};
ProbeSettings& LLMProbeSettings();

Result<void> BedrockTargetValidate(std::string_view base, std::string_view apiKey);
Result<void> GeminiTargetValidate(std::string_view base, std::string_view apiKey);
// The team id plays no part in the probe.
Result<void> GrokTargetValidate(std::string_view base, std::string_view apiKey, std::string_view teamID);

// Anthropic with an API key: the model list, every redirect held to the
// base-URL rule. With the gateway's cloud identity: a token from the shared
// store, then "/v1/organizations/me" when the token's scope is
// organisation-admin only, else "/v1/models", through the workload
// identity's transport, redirects not followed, tokens redacted from the
// reply shown.
Result<void> AnthropicTargetValidate(const types::AnthropicTargetDetails& d);
Result<void> anthropicWIFTargetValidate(const types::AnthropicTargetDetails& d);
// False at the first "workspace:" scope; else whether "org:admin" is there.
bool isAnthropicOrgAdminOnlyScope(std::string_view scope);

}  // namespace morvelin::llm
