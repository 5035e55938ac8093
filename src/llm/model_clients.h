// The model clients of the agent layer, one per provider API: Anthropic
// Messages, OpenAI-compatible chat completions (OpenAI, Grok and custom
// providers) and Gemini generateContent, each with its whole and its
// event-stream form. A provider's failure comes back as an error whose text
// holds the provider's name, the HTTP status and the provider's message;
// the API key never appears in it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "infra/http_ex/http_client.h"
#include "llm/agent.h"

namespace morvelin::llm {

// Where OpenAI's and Gemini's APIs are when a request names no base URL
// (Anthropic's and Grok's are in LLMProviderEndpoints), and the trust of
// the model clients. Read at each use; tests point them at fakes.
struct ModelEndpoints {
  std::string openAIBaseURL = "https://api.openai.com/v1";
  std::string geminiAPIBaseURL = "https://generativelanguage.googleapis.com";
  // Bedrock's runtime; empty: https://bedrock-runtime.<region>.amazonaws.com.
  std::string bedrockRuntimeURL;
  http_ex::TlsConfig tls;
  // Whole exchange; the caller's context ends it earlier.
  Duration timeout = Seconds(1800);
};
ModelEndpoints& LLMModelEndpoints();

inline constexpr int kDefaultMaxTokens = 4096;

// How a model client sends one request when it is not through its
// HttpClient (a transport that adds credentials of its own).
using HTTPDo = std::function<Result<http_ex::HttpResponse>(const http_ex::CancelContext&, const http_ex::HttpRequest&)>;

struct AnthropicSettings {
  std::string APIKey;
  std::string Model;
  std::string BaseURL;  // empty: the public API
  std::shared_ptr<agent::Logger> Logger;
  std::shared_ptr<http_ex::HttpClient> HTTP;  // empty: the shared client
  HTTPDo Do;                                  // set: every request goes through it instead
};
std::shared_ptr<agent::Model> NewAnthropicModel(AnthropicSettings s);

struct OpenAISettings {
  std::string APIKey;
  std::string Model;
  std::string BaseURL;  // up to and with the version path: ".../v1"
  std::shared_ptr<agent::Logger> Logger;
};
std::shared_ptr<agent::Model> NewOpenAIModel(OpenAISettings s);

struct GeminiSettings {
  std::string APIKey;
  std::string Model;
  std::shared_ptr<agent::Logger> Logger;
  bool Thinking = true;
  int ThinkingBudget = -1;  // -1: the provider's choice
};
Result<std::shared_ptr<agent::Model>> NewGeminiModel(GeminiSettings s);

}  // namespace morvelin::llm
