// What a caller of the LLM client fills (LLMRequest), what the factory
// builds from it (Agent), and the two authentication records of the modes
// that use no API key: an Anthropic target under the gateway's workload
// identity, and an OpenAI target used through a ChatGPT account login.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "llm/agent.h"
#include "llm/target_checks.h"

namespace morvelin::llm {

// Tokens a ChatGPT OAuth refresh hands back.
struct ChatGPTOAuthTokens {
  std::string AccessToken;
  std::string RefreshToken;
  std::string IDToken;
};

// The OAuth sign-in state of an OpenAI target used through a ChatGPT
// account; shared by every caller that holds it. The refresh logic holds
// RefreshLock() around CurrentTokens and PersistRefreshedTokens, which do
// not lock by themselves.
class ChatGPTOAuthConfig {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  struct Current {
    std::string AccessToken;
    std::string RefreshToken;
    std::optional<TimePoint> LastRefresh;
  };

  std::string AccessToken;
  std::string RefreshToken;
  std::string AccountID;
  // Nothing: no refresh time was recorded.
  std::optional<TimePoint> LastRefresh;
  // Stores refreshed tokens durably (on the target).
  std::function<Result<void>(const http_ex::CancelContext&, const ChatGPTOAuthTokens&)> Persist;

  Current CurrentTokens() const { return {AccessToken, RefreshToken, LastRefresh}; }
  // Persist, then keep the new access and refresh tokens (never the ID
  // token) and the time; a failure changes nothing.
  Result<void> PersistRefreshedTokens(const http_ex::CancelContext& ctx, const ChatGPTOAuthTokens& tokens);
  std::mutex& RefreshLock() { return mu_; }

 private:
  std::mutex mu_;
};

// The shared store of workload-identity access tokens (built with the
// token exchange).
class AnthropicWIFTokenStore;

struct AnthropicWIFConfig {
  std::string BaseURL;
  AnthropicWIFParams Params;
  std::shared_ptr<AnthropicWIFTokenStore> Store;
};

struct LLMRequest {
  std::string LLMType;  // "anthropic", "openai", "gemini", "grok", "bedrock", "custom-llm"
  std::string APIKey;
  std::string ModelName;
  std::string BaseURL;
  std::string SystemPrompt;
  std::string UserPrompt;
  double Temperature = 0;
  double TopP = 0;  // 0: not set
  std::optional<agent::ResponseFormat> Schema;
  std::vector<std::shared_ptr<agent::Tool>> Tools;
  int MaxIterations = 0;  // 0 or less: the agent's default
  std::string OrgID;
  bool DisableMemory = false;
  std::vector<std::shared_ptr<agent::MCPServer>> MCPServers;
  std::vector<agent::LazyMCPConfig> LazyMCPConfigs;
  bool DisableFinalSummary = false;
  std::shared_ptr<ChatGPTOAuthConfig> ChatGPTOAuth;  // wins over everything else
  std::shared_ptr<AnthropicWIFConfig> AnthropicWIF;
};

struct Agent {
  std::shared_ptr<agent::Agent> Client;
  std::string OrgID;
};

}  // namespace morvelin::llm
