/*
 * Picks the model client for a request and wraps it in an agent. BuildAgent first calls
 * NewSDKLLMWithAuth, where the authentication mode is looked at before the provider type, and
 * stops if no client can be made. It then fills the agent options, leaving out what the request
 * leaves empty so that the agent's own defaults hold. The Gemini helpers read the version from the
 * model name and decide on thinking and on the response format.
 */
#include "llm/factory.h"

#include <charconv>

#include "llm/bedrock.h"
#include "llm/chatgpt_backend.h"
#include "llm/model_clients.h"
#include "llm/target_checks.h"
#include "llm/wif_store.h"

namespace morvelin::llm {

std::optional<int> geminiMajorVersion(const std::string& model) {
  std::string_view name = model;
  // Cuts at the last slash, so "projects/p/models/gemini-1.5-pro" is read as "gemini-1.5-pro". The
  // "gemini-" prefix is optional, and the digits must follow directly: "2.5-flash" gives 2.
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() >= 7 && name.starts_with("gemini-")) name.remove_prefix(7);
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + digits, v);
  // A run of digits too large for int counts as no version rather than as a wrapped number.
  if (ec != std::errc()) return std::nullopt;
  return v;
}

bool isGemini3xModel(const std::string& model) {
  auto v = geminiMajorVersion(model);
  // A name without a version counts as older than 3, so it loses thinking and, when functions are
  // present, the response format.
  return v && *v >= 3;
}

bool geminiRejectsToolsWithJSONResponseFormat(const LLMRequest& req) {
  return req.LLMType == "gemini" && !req.Tools.empty() && !isGemini3xModel(req.ModelName);
}

agent::ModelSettings llmConfig(const LLMRequest& req) {
  // Zero means "not set" to the model clients, which then leave top_p out of the body.
  return {.Temperature = req.Temperature, .TopP = req.LLMType == "anthropic" ? 0 : req.TopP};
}

Result<std::shared_ptr<agent::Model>> NewSDKLLMWithAuth(const http_ex::CancelContext& ctx, const std::string& llmType,
                                                        const std::string& model, const std::string& baseURL,
                                                        const std::shared_ptr<agent::Logger>& logger,
                                                        const std::string& apiKey,
                                                        const std::shared_ptr<ChatGPTOAuthConfig>& chatGPT,
                                                        const std::shared_ptr<AnthropicWIFConfig>& wif) {
  // This mode wins over everything else: the provider type, API key and base URL are not looked
  // at.
  if (chatGPT) return newChatGPTOAuthLLM(model, chatGPT);
  if (wif) {
    // Checked ahead of the API key because this mode needs none; a key given along with it is
    // ignored.
    if (llmType != "anthropic") return Fail("anthropic wif auth is only valid for anthropic targets");
    if (!wif->Store) return Fail("anthropic wif token store is not set");
    auto transport = NewAnthropicWIFHTTPClient(
        {.timeout = Seconds(1800), .tls = LLMModelEndpoints().tls}, wif->Store);
    return NewAnthropicModel({.Model = model,
                              .BaseURL = wif->BaseURL,
                              .Logger = logger,
                              .Do = [transport](const http_ex::CancelContext& c, const http_ex::HttpRequest& r) {
                                return transport->Do(c, r);
                              }});
  }
  // Comes before the type checks, so an unknown type without a key is reported as a missing key.
  if (apiKey.empty()) return Fail("LLM API key cannot be empty");
  if (llmType == "grok") {
    return NewOpenAIModel({apiKey, model, baseURL.empty() ? LLMProviderEndpoints().grokBaseURL : baseURL, logger});
  }
  if (llmType == "gemini") {
    GeminiSettings s{.APIKey = apiKey, .Model = model, .Logger = logger};
    // Turning thinking off with a budget of 0 makes the client send an explicit thinkingConfig;
    // for version 3 and up the field is left out.
    if (!isGemini3xModel(model)) {
      s.Thinking = false;
      s.ThinkingBudget = 0;
    }
    return NewGeminiModel(std::move(s));
  }
  if (llmType == "openai") {
    return NewOpenAIModel({apiKey, model, baseURL.empty() ? LLMModelEndpoints().openAIBaseURL : baseURL, nullptr});
  }
  if (llmType == "bedrock") {
    MORVELIN_TRY(c, bedrock::NewClient(ctx, apiKey,
                                       {bedrock::WithModel(model), bedrock::WithRegion(BedrockRegionFromURL(baseURL)),
                                        bedrock::WithLogger(logger)}));
    return std::shared_ptr<agent::Model>(std::move(c));
  }
  if (llmType == "anthropic") return NewAnthropicModel({.APIKey = apiKey, .Model = model, .Logger = logger});
  if (llmType == "custom-llm") {
    // This type has no default address or model to fall back on, so both must be given.
    if (baseURL.empty()) return Fail("custom LLM base URL cannot be empty");
    if (model.empty()) return Fail("custom LLM model name cannot be empty");
    return NewOpenAIModel({apiKey, model, baseURL, logger});
  }
  return Fail("unsupported llmType: {}", llmType);
}

Result<Agent> BuildAgent(const http_ex::CancelContext& ctx, const LLMRequest& req) {
  auto logger = std::make_shared<agent::Logger>();
  logger->MinLevel = agent::Level::Error;
  MORVELIN_TRY(model, NewSDKLLMWithAuth(ctx, req.LLMType, req.ModelName, req.BaseURL, logger, req.APIKey,
                                        req.ChatGPTOAuth, req.AnthropicWIF));
  agent::Options o;
  o.Model = model;
  o.Logger = logger;
  o.Settings = llmConfig(req);
  o.RequirePlanApproval = false;
  o.SystemPrompt = req.SystemPrompt;
  o.OrgID = req.OrgID;
  o.LazyMCPConfigs = req.LazyMCPConfigs;
  o.DisableFinalSummary = req.DisableFinalSummary;
  // A new memory for each call keeps the messages of one agent out of another's.
  if (!req.DisableMemory) o.Memory = std::make_shared<agent::Memory>();
  if (!req.Tools.empty()) o.Tools = req.Tools;
  if (!req.MCPServers.empty()) o.MCPServers = req.MCPServers;
  // Zero or a negative count leaves the agent's default limit in place.
  if (req.MaxIterations > 0) o.MaxIterations = req.MaxIterations;
  // The schema is dropped without an error here, so a caller with functions on an older Gemini
  // must expect free text.
  if (req.Schema && !geminiRejectsToolsWithJSONResponseFormat(req)) o.Format = *req.Schema;
  MORVELIN_TRY(a, agent::New(std::move(o)));
  return Agent{a, req.OrgID};
}

}  // namespace morvelin::llm
