// A ChatGPT account login used as a model: the backend's Responses endpoint
// (request body, event stream reduced to text, function calls and the
// output items to echo back) and the adapter that runs the model's
// function calls itself, at most five turns, keeping the access token
// fresh before each request and once more after a 401.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "llm/agent.h"
#include "llm/records.h"

namespace morvelin::llm {

// Where the backend is; read when a client is made (tests: a fake).
struct ChatGPTBackendEndpoints {
  std::string baseURL = "https://chatgpt.com/backend-api";
  http_ex::TlsConfig tls;
};
ChatGPTBackendEndpoints& LLMChatGPTBackendEndpoints();

struct ChatGPTInputItem {
  std::string Type;  // "function_call_output", else a message
  std::string Role;
  std::string Text;
  std::string CallID;
  std::string Output;
  std::string RawEcho;  // an earlier reply's output item, sent back as it is
};
struct ChatGPTToolDef {
  std::string Name;
  std::string Description;
  std::optional<AnyMap> Parameters;
};
struct ChatGPTResponseFormat {
  std::string Name;
  AnyMap Schema;
};
struct ChatGPTResponsesRequest {
  std::string AccessToken;
  std::string AccountID;
  std::string Model;
  std::string Instructions;
  std::vector<ChatGPTInputItem> Input;
  std::vector<ChatGPTToolDef> Tools;
  std::optional<ChatGPTResponseFormat> ResponseFormat;
};
struct ChatGPTFunctionCall {
  std::string CallID;
  std::string Name;
  std::string Arguments;
};
struct ChatGPTResponsesResult {
  std::string Text;
  std::vector<ChatGPTFunctionCall> FunctionCalls;
  std::vector<std::string> RawOutputItems;  // JSON texts
};

// The payload of a 401 from the backend: "chatgpt backend returned 401: <Body>".
struct ChatGPTUnauthorizedError {
  std::string Body;
};

class chatGPTBackendSender {
 public:
  virtual ~chatGPTBackendSender() = default;
  virtual Result<ChatGPTResponsesResult> Send(const http_ex::CancelContext& ctx, const ChatGPTResponsesRequest& r) = 0;
};

class ChatGPTBackendClient final : public chatGPTBackendSender {
 public:
  ChatGPTBackendClient(std::string baseURL, std::string installationID);
  Result<ChatGPTResponsesResult> Send(const http_ex::CancelContext& ctx, const ChatGPTResponsesRequest& r) override;
  Result<std::string> buildRequestBody(const ChatGPTResponsesRequest& r) const;
  const std::string& InstallationID() const { return installationID_; }

 private:
  const std::string baseURL_;
  const std::string installationID_;
  std::shared_ptr<http_ex::HttpClient> http_;
};
Result<std::shared_ptr<ChatGPTBackendClient>> NewChatGPTBackendClient();
Result<std::shared_ptr<ChatGPTBackendClient>> NewChatGPTBackendClientWithBaseURL(std::string baseURL);

Result<Any> toJSON(const ChatGPTInputItem& item);
std::optional<AnyMap> chatGPTStrictJSONSchema(const std::optional<AnyMap>& schema);
Result<ChatGPTResponsesResult> parseChatGPTResponsesSSE(std::string_view stream);
std::string redactChatGPTErrorBody(std::string_view body);

// The adapter.
Result<std::shared_ptr<agent::Model>> newChatGPTOAuthLLM(const std::string& model,
                                                         std::shared_ptr<ChatGPTOAuthConfig> cfg);
Result<std::shared_ptr<agent::Model>> newChatGPTOAuthLLMWithBackend(const std::string& model,
                                                                    std::shared_ptr<chatGPTBackendSender> backend,
                                                                    std::shared_ptr<ChatGPTOAuthConfig> cfg);
inline constexpr int kChatGPTMaxToolTurns = 5;

}  // namespace morvelin::llm
