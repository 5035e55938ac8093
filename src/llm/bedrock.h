// The Bedrock model client: the Converse API with a Bedrock API key as
// bearer token. It builds an alternating user/assistant conversation from
// the memory and the prompt, asks for JSON through the system prompt, and
// runs the model's function calls itself, all of one turn at once, for at
// most ten turns unless told otherwise. A model that rejects temperature
// and top-p as deprecated is asked once more without them.
//
//   MORVELIN_TRY(c, llm::bedrock::NewClient(ctx, apiKey, {bedrock::WithModel(id), bedrock::WithRegion("eu-west-1")}));
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "llm/agent.h"

namespace morvelin::llm::bedrock {

struct clientOptions {
  std::string model;
  std::string region = "us-east-1";
  std::shared_ptr<agent::Logger> logger;
};
using Option = std::function<void(clientOptions&)>;
Option WithModel(std::string model);
Option WithRegion(std::string region);  // "" leaves the region unchanged
Option WithLogger(std::shared_ptr<agent::Logger> logger);

// What one generation is asked with.
struct GenerateOptions {
  std::optional<agent::ModelSettings> Settings;  // none: temperature 0.7
  std::vector<std::string> StopSequences;
  std::string SystemMessage;
  std::optional<agent::ResponseFormat> Format;
  std::vector<agent::Message> Memory;  // the history before the prompt
  int MaxIterations = 0;               // below 1: 10
};

struct Usage {
  int64_t InputTokens = 0, OutputTokens = 0, TotalTokens = 0;
};
struct Response {
  std::string Content;
  std::string Model;
  std::string StopReason;
  std::optional<Usage> TokenUsage;
  AnyMap Metadata;
};

inline constexpr int kMaxTokens = 4096;
inline constexpr double kDefaultTemperature = 0.7;
inline constexpr int kDefaultToolIterations = 10;

class Client final : public agent::Model {
 public:
  Client(std::string apiKey, std::string region, std::string model, std::shared_ptr<agent::Logger> logger);

  Result<Response> GenerateDetailed(const agent::RunContext& ctx, const std::string& prompt, const GenerateOptions& o);
  Result<Response> GenerateWithToolsDetailed(const agent::RunContext& ctx, const std::string& prompt,
                                             const std::vector<std::shared_ptr<agent::Tool>>& tools,
                                             const GenerateOptions& o);
  std::string Name() const { return "bedrock"; }
  bool SupportsStreaming() const { return false; }
  const std::string& Region() const { return region_; }
  const std::string Model;

  // The agent layer's view.
  Result<agent::ModelReply> Generate(const agent::RunContext& ctx, const agent::ModelRequest& req) override;
  Result<agent::ModelReply> GenerateStream(const agent::RunContext& ctx, const agent::ModelRequest& req,
                                           const std::function<void(std::string_view)>& onText) override;
  bool RunsTools() const override { return true; }
  Result<agent::ModelReply> GenerateWithTools(const agent::RunContext& ctx, const agent::ModelRequest& req,
                                              const std::vector<std::shared_ptr<agent::Tool>>& tools,
                                              int maxIterations) override;

 private:
  Result<AnyMap> converse(const agent::RunContext& ctx, AnyMap& input);
  Result<AnyMap> converseOnce(const agent::RunContext& ctx, const AnyMap& input);
  void warn(std::string_view msg, std::initializer_list<std::pair<std::string_view, std::string>> fields) const;

  std::string apiKey_;
  std::string region_;
  std::shared_ptr<agent::Logger> logger_;
  std::shared_ptr<http_ex::HttpClient> http_;
};

Result<std::shared_ptr<Client>> NewClient(const http_ex::CancelContext& ctx, const std::string& apiKey,
                                          const std::vector<Option>& opts);

// The runtime endpoint of a region (LLMModelEndpoints().bedrockRuntimeURL
// when set).
std::string runtimeURL(const std::string& region);

// The pieces, for tests.
AnyList buildMessages(const std::vector<agent::Message>& memory, const std::string& prompt);
std::string withResponseFormatInstructions(const std::string& system, const std::optional<agent::ResponseFormat>& f);
std::optional<Usage> tokenUsage(const AnyMap* usage);

}  // namespace morvelin::llm::bedrock
