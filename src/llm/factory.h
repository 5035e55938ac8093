// From one LLMRequest to a ready agent: the model client of the provider
// type (or of the request's authentication mode) wrapped in an agent with
// the request's prompts, sampling, functions, MCP servers, memory and
// response format.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "infra/http_ex/context.h"
#include "llm/agent.h"
#include "llm/records.h"

namespace morvelin::llm {

Result<Agent> BuildAgent(const http_ex::CancelContext& ctx, const LLMRequest& req);

Result<std::shared_ptr<agent::Model>> NewSDKLLMWithAuth(const http_ex::CancelContext& ctx, const std::string& llmType,
                                                        const std::string& model, const std::string& baseURL,
                                                        const std::shared_ptr<agent::Logger>& logger,
                                                        const std::string& apiKey,
                                                        const std::shared_ptr<ChatGPTOAuthConfig>& chatGPT,
                                                        const std::shared_ptr<AnthropicWIFConfig>& wif);

// The major version in a Gemini model name ("gemini-2.5-flash": 2), after
// any path prefix; nothing when the name carries none.
std::optional<int> geminiMajorVersion(const std::string& model);
bool isGemini3xModel(const std::string& model);
// Gemini before 3 refuses functions together with a JSON response format.
bool geminiRejectsToolsWithJSONResponseFormat(const LLMRequest& req);
agent::ModelSettings llmConfig(const LLMRequest& req);

}  // namespace morvelin::llm
