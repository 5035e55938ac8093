// Test support: fake model providers on one TLS server of 127.0.0.1, with
// the replies shaped as the providers send them. Starting it points the
// model clients' endpoints and trust at the server; destroying it puts
// them back.
//
//   auto fp = llm::testing::FakeProviders::Start();
//   fp->srv->Enqueue(llm::testing::AnthropicText("hello"));
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "fake/fake_server.h"
#include "llm/agent.h"
#include "llm/model_clients.h"
#include "llm/target_checks.h"

namespace morvelin::llm::testing {

struct FakeProviders {
  fake::TestPki pki;
  std::unique_ptr<fake::FakeServer> srv;
  ModelEndpoints savedModels;
  ProviderEndpoints savedProviders;

  static std::unique_ptr<FakeProviders> Start() {
    auto fp = std::make_unique<FakeProviders>();
    auto pki = fake::TestPki::Create();
    if (!pki) return nullptr;
    fp->pki = *pki;
    fp->srv = fake::FakeServer::Start({.tls = true, .pki = &fp->pki});
    if (!fp->srv) return nullptr;
    fp->savedModels = LLMModelEndpoints();
    fp->savedProviders = LLMProviderEndpoints();
    LLMModelEndpoints().openAIBaseURL = fp->srv->BaseUrl() + "/openai/v1";
    LLMProviderEndpoints().grokBaseURL = fp->srv->BaseUrl() + "/grok/v1";
    LLMModelEndpoints().geminiAPIBaseURL = fp->srv->BaseUrl();
    LLMModelEndpoints().tls = {.rootsPem = fp->pki.caCertPem, .systemRoots = false};
    LLMProviderEndpoints().anthropicBaseURL = fp->srv->BaseUrl();
    LLMModelEndpoints().bedrockRuntimeURL = fp->srv->BaseUrl() + "/bedrock";
    return fp;
  }
  ~FakeProviders() {
    if (srv) srv->Stop();
    LLMModelEndpoints() = savedModels;
    LLMProviderEndpoints() = savedProviders;
  }
};

inline std::string quote(const std::string& s) { return json::QuoteString(s); }

inline fake::Reply AnthropicText(const std::string& text) {
  return fake::Reply::Json(200, R"({"type":"message","role":"assistant","content":[{"type":"text","text":)" + quote(text) +
                                    R"(}],"stop_reason":"end_turn"})");
}
inline fake::Reply AnthropicToolUse(const std::string& id, const std::string& name, const std::string& input) {
  return fake::Reply::Json(200, R"({"type":"message","role":"assistant","content":[{"type":"tool_use","id":)" + quote(id) +
                                    R"(,"name":)" + quote(name) + R"(,"input":)" + input + R"(}],"stop_reason":"tool_use"})");
}
inline fake::Reply AnthropicError(int status, const std::string& type, const std::string& message) {
  return fake::Reply::Json(status, R"({"type":"error","error":{"type":)" + quote(type) + R"(,"message":)" + quote(message) + "}}");
}
// An event stream of text pieces, optionally with a final error event
// instead of the end of the message.
inline fake::Reply AnthropicStream(const std::vector<std::string>& texts, const std::string& errorMessage = "") {
  fake::Reply r;
  r.contentType = "text/event-stream";
  r.chunks.push_back("event: message_start\ndata: {\"type\":\"message_start\"}\n\n");
  for (const auto& t : texts) {
    r.chunks.push_back("event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":" +
                       quote(t) + "}}\n\n");
  }
  if (!errorMessage.empty()) {
    r.chunks.push_back("event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":" +
                       quote(errorMessage) + "}}\n\n");
  } else {
    r.chunks.push_back("event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n");
  }
  return r;
}

// A streamed reply that calls one function.
inline fake::Reply AnthropicStreamToolUse(const std::string& id, const std::string& name, const std::string& input) {
  fake::Reply r;
  r.contentType = "text/event-stream";
  r.chunks.push_back("event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"tool_use\",\"id\":" +
                     quote(id) + ",\"name\":" + quote(name) + "}}\n\n");
  r.chunks.push_back("event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":" +
                     quote(input) + "}}\n\n");
  r.chunks.push_back("event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n");
  return r;
}

inline fake::Reply OpenAIText(const std::string& text) {
  return fake::Reply::Json(200, R"({"choices":[{"index":0,"message":{"role":"assistant","content":)" + quote(text) +
                                    R"(},"finish_reason":"stop"}]})");
}
inline fake::Reply OpenAIToolCall(const std::string& id, const std::string& name, const std::string& args) {
  return fake::Reply::Json(200, R"({"choices":[{"index":0,"message":{"role":"assistant","content":null,"tool_calls":[{"id":)" +
                                    quote(id) + R"(,"type":"function","function":{"name":)" + quote(name) +
                                    R"(,"arguments":)" + quote(args) + R"(}}]},"finish_reason":"tool_calls"}]})");
}
inline fake::Reply OpenAIError(int status, const std::string& code, const std::string& message) {
  return fake::Reply::Json(status, R"({"error":{"message":)" + quote(message) + R"(,"type":"invalid_request_error","code":)" +
                                       quote(code) + "}}");
}
inline fake::Reply OpenAIStream(const std::vector<std::string>& texts) {
  fake::Reply r;
  r.contentType = "text/event-stream";
  for (const auto& t : texts) r.chunks.push_back("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":" + quote(t) + "}}]}\n\n");
  r.chunks.push_back("data: [DONE]\n\n");
  return r;
}

inline fake::Reply GeminiText(const std::string& text) {
  return fake::Reply::Json(200, R"({"candidates":[{"content":{"role":"model","parts":[{"text":)" + quote(text) +
                                    R"(}]},"finishReason":"STOP"}]})");
}
inline fake::Reply GeminiCall(const std::string& name, const std::string& args) {
  return fake::Reply::Json(200, R"({"candidates":[{"content":{"role":"model","parts":[{"functionCall":{"name":)" + quote(name) +
                                    R"(,"args":)" + args + R"(}}]},"finishReason":"STOP"}]})");
}
inline fake::Reply GeminiError(int code, const std::string& status, const std::string& message) {
  return fake::Reply::Json(code, R"({"error":{"code":)" + std::to_string(code) + R"(,"message":)" + quote(message) +
                                     R"(,"status":)" + quote(status) + "}}");
}
inline fake::Reply GeminiStream(const std::vector<std::string>& texts) {
  fake::Reply r;
  r.contentType = "text/event-stream";
  for (size_t i = 0; i < texts.size(); ++i) {
    r.chunks.push_back("data: {\"candidates\":[{\"content\":{\"role\":\"model\",\"parts\":[{\"text\":" + quote(texts[i]) + "}]}" +
                       (i + 1 == texts.size() ? ",\"finishReason\":\"STOP\"" : "") + "}]}\n\n");
  }
  return r;
}

// Bedrock Converse replies: content blocks (JSON array members), the stop
// reason and the usage.
inline fake::Reply BedrockReply(const std::string& blocks, const std::string& stop,
                                const std::string& usage = R"({"inputTokens":10,"outputTokens":5,"totalTokens":15})") {
  return fake::Reply::Json(200, R"({"output":{"message":{"role":"assistant","content":[)" + blocks +
                                    R"(]}},"stopReason":)" + quote(stop) + R"(,"usage":)" + usage + "}");
}
inline std::string BedrockTextBlock(const std::string& text) { return R"({"text":)" + quote(text) + "}"; }
inline std::string BedrockToolUseBlock(const std::string& id, const std::string& name, const std::string& input) {
  return R"({"toolUse":{"toolUseId":)" + quote(id) + R"(,"name":)" + quote(name) + R"(,"input":)" + input + "}}";
}

// A function the model may call: answers with a fixed text and keeps the
// arguments it was called with.
class FixedTool : public agent::Tool {
 public:
  FixedTool(std::string name, std::string answer) : name_(std::move(name)), answer_(std::move(answer)) {}
  std::string Name() const override { return name_; }
  std::string Description() const override { return "looks up " + name_; }
  std::map<std::string, agent::ParameterSpec> Parameters() const override {
    return {{"host", {.Type = "string", .Description = "host name", .Required = true}}};
  }
  Result<std::string> Execute(const agent::RunContext&, const std::string& arguments) override {
    calls.push_back(arguments);
    return answer_;
  }
  std::vector<std::string> calls;

 private:
  std::string name_, answer_;
};

}  // namespace morvelin::llm::testing
