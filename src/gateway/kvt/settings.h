// What the engine reads once at start and the seams through which it reaches
// the AI configuration and the models: the three KVT_ settings, the
// configuration hooks that the gateway installs, and the LLM client that
// every model call of the engine uses (4 attempts, 1-2-4 s back-off capped
// at 30 s, no gate).
//
//   llm::Client c = engineClient("AI query validation");
//   auto entry = aiConfig().getDefault();
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai_agents/aiconfig/aiconfig.h"
#include "core/duration.h"
#include "llm/client.h"

namespace morvelin::kvt {

// A duration text ("70s", "2m", "1m30s"); unset, unparsable, zero or
// negative: the default.
Duration parseDurationEnv(const char* name, Duration def);
// On for "1", "t", "T", "TRUE", "true", "True"; off otherwise.
bool parseBoolEnv(const char* name);

struct EngineSettings {
  Duration quorumModelTimeout;     // KVT_QUORUM_MODEL_TIMEOUT, 180 s
  Duration aiAttemptTimeout;       // KVT_AI_ATTEMPT_TIMEOUT, 70 s
  bool validatorConfirmAccepts = false;  // KVT_VALIDATOR_CONFIRM_ACCEPTS
};
// Read from the environment the first time it is asked for.
EngineSettings readEngineSettings();
EngineSettings engineSettings();
// Tests: replaces the settings (the process's own stay read once).
void SetEngineSettingsForTesting(const EngineSettings& s);

// The wait after failed attempt `attempt` (from 0): 2^attempt seconds,
// at most 30.
Duration engineBackoff(int attempt, const std::optional<Error>& err, const std::string& text);
// Runs one attempt directly: model calls are neither throttled nor queued.
Result<std::string> engineGate(const llm::AttemptWork& work);
// The client of one model call of the engine.
llm::Client engineClient(const std::string& logPrefix);
// One model call of the engine: the request through the client of
// engineClient(logPrefix).
Result<std::string> askEngineModel(const std::string& logPrefix, const http_ex::CancelContext& ctx,
                                   const llm::LLMRequest& req);
// Tests: sees every request askEngineModel puts to a model, with what of it
// never reaches the model's provider (the iteration limit, the memory
// switch, the organisation); none: nothing is seen.
void SetModelRequestObserverForTesting(std::function<void(const llm::LLMRequest&)> observe);
// A fresh request with a model's credentials (provider type, key, model,
// base address and the token-based authentications).
llm::LLMRequest requestForModel(const aicache::Entry& e);
// Tests: the wait between attempts (none: the client's own sleep).
void SetAttemptSleepForTesting(std::function<void(const http_ex::CancelContext&, Duration)> sleep);

// The gateway installs these at its start: the AI-insights part of its
// configuration, its administrative client and its cluster id.
void SetAIConfigHooks(aiconfig::Sources hooks);

// What the engine asks of the AI configuration.
struct AIConfig {
  std::function<Result<std::vector<aiconfig::ResolvedModel>>()> getAll;
  std::function<aicache::Entry()> getDefault;
  std::function<void(const std::optional<Error>&)> invalidateOnError;
  std::function<void(const voduv::AiModelEntry&, const std::optional<Error>&)> invalidateModelOnError;
};
// The configuration behind the installed hooks, or the one set for tests.
AIConfig aiConfig();
// Tests: replaces the configuration; nullopt restores the hooks'.
void SetAIConfigForTesting(std::optional<AIConfig> cfg);

}  // namespace morvelin::kvt
