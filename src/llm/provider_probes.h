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

}  // namespace morvelin::llm
