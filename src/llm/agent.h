// The agent layer under the LLM client: a model interface (messages, system
// prompt, function definitions, response format, sampling), the functions a
// model may call, a bounded conversation buffer, and the agent that asks the
// model, runs the functions it calls and returns the final answer, whole or
// as a queue of typed events.
//
//   agent::Options o{.Model = model, .SystemPrompt = "Be brief."};
//   MORVELIN_TRY(a, agent::New(std::move(o)));
//   MORVELIN_TRY(reply, a->Run(runCtx, "Which port does SSH use?"));
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/context.h"

namespace morvelin::llm::agent {

// What a run carries besides its cancellation: the organisation and the
// conversation it belongs to.
struct RunContext {
  http_ex::CancelContext Cancel = http_ex::CancelContext::Background();
  std::optional<std::string> OrgID;           // "org_id"
  std::optional<std::string> ConversationID;  // "conversation_id"
};

// A leveled logger; lines below MinLevel are dropped.
enum class Level { Debug, Info, Warn, Error };
struct Logger {
  Level MinLevel = Level::Info;
  std::function<void(Level, std::string_view)> Sink;
  void Log(Level l, std::string_view text) const {
    if (l >= MinLevel && Sink) Sink(l, text);
  }
};

struct ToolCall {
  std::string ID;
  std::string Name;
  std::string Arguments;  // JSON object text
};

struct Message {
  std::string Role;  // "user", "assistant", "tool"
  std::string Content;
  std::vector<ToolCall> ToolCalls;  // assistant turns that call functions
  std::string ToolCallID;           // tool turns: the call answered
  std::string ToolName;
};

// One parameter of a function.
struct ParameterSpec {
  std::string Type = "string";
  std::string Description;
  bool Required = false;
};

// A function the model may call.
class Tool {
 public:
  virtual ~Tool() = default;
  virtual std::string Name() const = 0;
  virtual std::string Description() const = 0;
  virtual std::map<std::string, ParameterSpec> Parameters() const = 0;
  // arguments: the model's JSON object text.
  virtual Result<std::string> Execute(const RunContext& ctx, const std::string& arguments) = 0;
};

// A connected MCP server: its tools are offered to the model like functions.
class MCPServer {
 public:
  virtual ~MCPServer() = default;
  virtual Result<std::vector<std::shared_ptr<Tool>>> Tools(const RunContext& ctx) = 0;
};

// An MCP server the agent connects to when a run starts.
struct LazyMCPConfig {
  std::string Name;
  std::function<Result<std::shared_ptr<MCPServer>>(const RunContext&)> Connect;
};

// Asks for a JSON answer: "json_object", or "json_schema" with a named schema.
struct ResponseFormat {
  std::string Type;
  std::string Name;
  AnyMap Schema;
};

struct ModelSettings {
  double Temperature = 0;
  double TopP = 0;  // 0: not sent
};

// A function as the model sees it.
struct FunctionDef {
  std::string Name;
  std::string Description;
  std::map<std::string, ParameterSpec> Parameters;
};

struct ModelRequest {
  std::string SystemPrompt;
  std::vector<Message> Messages;
  std::vector<FunctionDef> Functions;
  std::optional<ResponseFormat> Format;
  ModelSettings Settings;
};

struct ModelReply {
  std::string Content;
  std::vector<ToolCall> ToolCalls;
};

// A model client: one provider's API.
class Model {
 public:
  virtual ~Model() = default;
  virtual Result<ModelReply> Generate(const RunContext& ctx, const ModelRequest& req) = 0;
  // The same with the reply streamed: each piece of text goes to onText as
  // it arrives; the whole reply is returned at the end.
  virtual Result<ModelReply> GenerateStream(const RunContext& ctx, const ModelRequest& req,
                                            const std::function<void(std::string_view)>& onText) = 0;
  // A client that runs the functions itself, in a loop of its own of at
  // most maxIterations turns: the agent hands it the functions and takes
  // its answer.
  virtual bool RunsTools() const { return false; }
  virtual Result<ModelReply> GenerateWithTools(const RunContext& ctx, const ModelRequest& req,
                                               const std::vector<std::shared_ptr<Tool>>& tools, int maxIterations) {
    return Fail("this model client does not run functions");
  }
};

// The conversation buffer: keeps the latest MaxSize messages.
class Memory {
 public:
  static constexpr size_t kDefaultSize = 100;
  explicit Memory(size_t maxSize = kDefaultSize) : max_(maxSize) {}
  void Add(Message m);
  std::vector<Message> Messages() const;
  size_t MaxSize() const { return max_; }

 private:
  size_t max_;
  mutable std::mutex mu_;
  std::deque<Message> msgs_;
};

// One event of a streaming run: "content", "tool_call", "tool_result",
// "error", "done".
struct Event {
  std::string Type;
  std::string Content;
  std::optional<Error> Err;
};

// A queue the run writes and closes; readers wait for the next event.
class EventQueue {
 public:
  void Push(Event e);
  void Close();
  // The next event, or nothing once the queue is closed and read out, or
  // when `wait` passes first (then *timedOut is set).
  std::optional<Event> Next(Duration wait, bool* timedOut);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> events_;
  bool closed_ = false;
};

inline constexpr int kDefaultMaxIterations = 10;

struct Options {
  std::shared_ptr<agent::Model> Model;
  std::shared_ptr<agent::Logger> Logger;
  ModelSettings Settings;
  bool RequirePlanApproval = true;
  std::string SystemPrompt;
  std::string OrgID;
  std::vector<LazyMCPConfig> LazyMCPConfigs;
  bool DisableFinalSummary = false;
  std::shared_ptr<agent::Memory> Memory;  // none: nothing is remembered
  std::vector<std::shared_ptr<Tool>> Tools;
  std::vector<std::shared_ptr<MCPServer>> MCPServers;
  int MaxIterations = kDefaultMaxIterations;
  std::optional<ResponseFormat> Format;
};

class Agent {
 public:
  explicit Agent(Options o) : o_(std::move(o)) {}
  const Options& Opts() const { return o_; }
  // Asks the model, runs the functions it calls and returns its answer.
  Result<std::string> Run(const RunContext& ctx, const std::string& prompt);
  // The same on a thread of its own; the queue closes when the run ends.
  Result<std::shared_ptr<EventQueue>> RunStream(const RunContext& ctx, const std::string& prompt);

 private:
  Result<std::string> loop(const RunContext& ctx, const std::string& prompt, EventQueue* events);
  Options o_;
};

Result<std::shared_ptr<Agent>> New(Options o);

}  // namespace morvelin::llm::agent
