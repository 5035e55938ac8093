// The AI model of the account a gateway serves: the target and model that
// the gateway's "AiInsights" configuration names, read through the
// administrative client with everything needed to call it (provider type,
// API key or token-based authentication, model, base URL), kept in the
// entry store 60 s (5 s without credentials). Resolution problems are never
// errors: the entry's Reason says what is missing.
//
//   aiconfig::Sources src{.configFn = ..., .adminClientFn = ..., .clusterIDFn = ...};
//   auto e = aiconfig::Get(src);
//   if (!e.Reason.empty()) return Fail("AI is not available: {}", e.Reason);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ai_agents/aicache/entries.h"
#include "core/gotime.h"
#include "infra/morvelin_api/voduv/gwconf/ai_insights.h"
#include "llm/records.h"
#include "sdk/client.h"

namespace morvelin::aiconfig {

using AdminClientFn = std::function<Result<std::shared_ptr<sdk::AdminClient>>()>;

// Any of them may be absent.
struct Sources {
  std::function<Result<std::optional<voduv::AiInsightsConfigPart>>()> configFn;
  AdminClientFn adminClientFn;
  std::function<std::string()> clusterIDFn;  // absent: nothing is cached
  std::function<std::string()> accountIDFn;  // absent: the administrating account's id
};

struct ResolvedModel {
  voduv::AiModelEntry Model;
  aicache::Entry Entry;
};

aicache::Entry Get(const Sources& src);
// The entry, and whether a load of this call produced it.
std::pair<aicache::Entry, bool> GetWithFreshness(const Sources& src);
Result<std::vector<ResolvedModel>> GetAll(const Sources& src);
void InvalidateOnError(const Sources& src, const std::optional<Error>& err);
void InvalidateModelOnError(const Sources& src, const std::optional<Error>& err, const voduv::AiModelEntry& model);

// Provider type, API key and base URL of an LLM target; empty otherwise.
std::tuple<std::string, std::string, std::string> ExtractCreds(const types::GetTargetDetailsOutput& details);
bool IsChatGPTOAuthTarget(const types::GetTargetDetailsOutput& details);
bool IsAnthropicWIFTarget(const types::GetTargetDetailsOutput& details);
Result<std::shared_ptr<llm::AnthropicWIFConfig>> NewAnthropicWIFConfig(const types::AnthropicTargetDetails* details);
// Refreshed tokens are written back to the target named here.
std::shared_ptr<llm::ChatGPTOAuthConfig> NewChatGPTOAuthConfig(AdminClientFn adminClientFn, const std::string& targetName,
                                                               const types::OpenAITargetDetails& details);

// The shared workload-identity token store of a parameter set
// (llm::AnthropicWIFTokenStoreFor unless replaced; none: such targets do
// not resolve).
using WIFTokenStoreFor = std::function<Result<std::shared_ptr<llm::AnthropicWIFTokenStore>>(const llm::AnthropicWIFParams&)>;
void SetAnthropicWIFTokenStoreFor(WIFTokenStoreFor fn);

// Tests: the clock of the refresh time written back to a target.
void SetClockForTesting(std::function<Time()> now);

}  // namespace morvelin::aiconfig
