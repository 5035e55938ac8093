#include "llm/bedrock.h"

#include <thread>

#include <fmt/format.h>

#include "core/json.h"
#include "core/strconv.h"
#include "core/thread_start.h"
#include "core/urlx.h"
#include "llm/json_helpers.h"
#include "llm/model_clients.h"

namespace morvelin::llm::bedrock {
namespace {

using namespace json_helpers;

// A 32-bit float as the shortest decimal that reads back to it.
Any float32(double v) {
  const std::string text = fmt::format("{}", static_cast<float>(v));
  return N(std::strtod(text.c_str(), nullptr));
}

AnyMap textBlock(std::string text) { return {{"text", S(std::move(text))}}; }
Any textMessage(const std::string& role, std::string text) {
  return M({{"role", S(role)}, {"content", L({M(textBlock(std::move(text)))})}});
}

void appendAlternating(AnyList& msgs, const std::string& role, const std::string& text) {
  if (!msgs.empty()) {
    AnyMap* last = msgs.back().As<AnyMap>();
    if (last && str(last, "role") == role) {
      AnyList* content = last->at("content").As<AnyList>();
      AnyMap* first = content && !content->empty() ? content->front().As<AnyMap>() : nullptr;
      if (first && first->contains("text")) {
        (*first)["text"] = S(str(first, "text") + "\n\n" + text);
        return;
      }
    }
  }
  msgs.push_back(textMessage(role, text));
}

std::string joinText(const AnyMap* message) {
  std::string out;
  if (const AnyList* content = list(message, "content")) {
    for (const auto& b : *content) {
      const AnyMap* block = obj(b);
      if (block && block->contains("text")) out += str(block, "text");
    }
  }
  return out;
}

std::vector<const AnyMap*> toolUseBlocks(const AnyMap* message) {
  std::vector<const AnyMap*> out;
  if (const AnyList* content = list(message, "content")) {
    for (const auto& b : *content) {
      if (const AnyMap* use = obj(obj(b), "toolUse")) out.push_back(use);
    }
  }
  return out;
}

std::string toolInputJSON(const AnyMap* use) {
  if (use == nullptr) return "{}";
  auto it = use->find("input");
  if (it == use->end() || !it->second.As<AnyMap>()) return "{}";
  auto text = json::Marshal(it->second);
  return text ? *text : "{}";
}

AnyMap inferenceConfig(const GenerateOptions& o) {
  AnyMap cfg{{"maxTokens", N(kMaxTokens)}};
  const agent::ModelSettings s = o.Settings.value_or(agent::ModelSettings{.Temperature = kDefaultTemperature});
  cfg["temperature"] = float32(s.Temperature);
  if (s.TopP != 0) cfg["topP"] = float32(s.TopP);
  if (!o.StopSequences.empty()) {
    AnyList stops;
    for (const auto& x : o.StopSequences) stops.push_back(S(x));
    cfg["stopSequences"] = L(std::move(stops));
  }
  return cfg;
}

AnyMap baseInput(const std::string& prompt, const GenerateOptions& o) {
  AnyMap input{{"messages", L(buildMessages(o.Memory, prompt))}, {"inferenceConfig", M(inferenceConfig(o))}};
  const std::string system = withResponseFormatInstructions(o.SystemMessage, o.Format);
  if (!system.empty()) input["system"] = L({M(textBlock(system))});
  return input;
}

std::optional<Any> convertTools(const std::vector<std::shared_ptr<agent::Tool>>& tools) {
  if (tools.empty()) return std::nullopt;
  AnyList specs;
  for (const auto& t : tools) {
    specs.push_back(M({{"toolSpec", M({{"name", S(t->Name())},
                                         {"description", S(t->Description())},
                                         {"inputSchema", M({{"json", paramsSchema(t->Parameters())}})}})}}));
  }
  return M({{"tools", L(std::move(specs))}});
}

AnyMap executeTool(const agent::RunContext& ctx, const AnyMap* use,
                   const std::vector<std::shared_ptr<agent::Tool>>& tools, const std::shared_ptr<agent::Logger>& log) {
  const std::string name = str(use, "name");
  AnyMap result{{"toolUseId", S(str(use, "toolUseId"))}};
  std::string text;
  auto it = std::find_if(tools.begin(), tools.end(), [&](const auto& t) { return t->Name() == name; });
  if (it == tools.end()) {
    result["status"] = S("error");
    text = "Error: tool " + strconv::Quote(name) + " not found";
  } else {
    const std::string args = toolInputJSON(use);
    if (log) log->Log(agent::Level::Info, fmt::format("Executing tool tool_name={} arguments={}", name, args));
    auto out = (*it)->Execute(ctx, args);
    if (!out) {
      if (log) {
        log->Log(agent::Level::Warn,
                 fmt::format("Tool execution failed tool_name={} error={}", name, out.error().Message()));
      }
      result["status"] = S("error");
      text = "Error executing tool: " + out.error().Message();
    } else {
      text = *out;
    }
  }
  if (text.empty()) text = "(no output)";
  result["content"] = L({M(textBlock(std::move(text)))});
  return {{"toolResult", M(std::move(result))}};
}

AnyList executeToolsParallel(const agent::RunContext& ctx, const std::vector<const AnyMap*>& uses,
                             const std::vector<std::shared_ptr<agent::Tool>>& tools,
                             const std::shared_ptr<agent::Logger>& log) {
  std::vector<AnyMap> slots(uses.size());
  std::vector<std::thread> workers;
  workers.reserve(uses.size());
  for (size_t i = 0; i < uses.size(); ++i) {
    auto one = [&, i] { slots[i] = executeTool(ctx, uses[i], tools, log); };
    // A tool that gets no thread of its own runs here.
    if (auto t = StartThread(one)) workers.push_back(std::move(*t));
    else one();
  }
  for (auto& w : workers) w.join();
  AnyList out;
  for (auto& s : slots) out.push_back(M(std::move(s)));
  return out;
}

GenerateOptions optionsOf(const agent::ModelRequest& req, std::string& prompt) {
  GenerateOptions o;
  o.Settings = req.Settings;
  o.SystemMessage = req.SystemPrompt;
  o.Format = req.Format;
  o.Memory = req.Messages;
  // The agent hands the prompt over as the last user message.
  if (!o.Memory.empty() && o.Memory.back().Role == "user") {
    prompt = o.Memory.back().Content;
    o.Memory.pop_back();
  }
  return o;
}

}  // namespace

Option WithModel(std::string model) {
  return [m = std::move(model)](clientOptions& o) { o.model = m; };
}
Option WithRegion(std::string region) {
  return [r = std::move(region)](clientOptions& o) {
    if (!r.empty()) o.region = r;
  };
}
Option WithLogger(std::shared_ptr<agent::Logger> logger) {
  return [l = std::move(logger)](clientOptions& o) { o.logger = l; };
}

std::string runtimeURL(const std::string& region) {
  std::string base = LLMModelEndpoints().bedrockRuntimeURL;
  if (base.empty()) return "https://bedrock-runtime." + region + ".amazonaws.com";
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

AnyList buildMessages(const std::vector<agent::Message>& memory, const std::string& prompt) {
  AnyList msgs;
  for (const auto& m : memory) {
    if (m.Content.empty()) continue;
    if (m.Role == "user") appendAlternating(msgs, "user", m.Content);
    else if (m.Role == "assistant" && m.ToolCalls.empty()) appendAlternating(msgs, "assistant", m.Content);
  }
  appendAlternating(msgs, "user", prompt);
  size_t drop = 0;
  while (drop < msgs.size() && str(obj(msgs[drop]), "role") != "user") ++drop;
  msgs.erase(msgs.begin(), msgs.begin() + static_cast<long>(drop));
  return msgs;
}

std::string withResponseFormatInstructions(const std::string& system, const std::optional<agent::ResponseFormat>& f) {
  if (!f) return system;
  std::string instruction =
      "You must respond with valid JSON that matches the requested schema. Return ONLY the raw JSON object, with no "
      "markdown formatting, code fences, or wrapper text.";
  if (auto schema = json::Marshal(M(f->Schema))) {
    if (auto indented = json::Indent(*schema, "", "  ")) instruction += "\n\nSchema:\n" + *indented;
  }
  return system.empty() ? instruction : system + "\n\n" + instruction;
}

std::optional<Usage> tokenUsage(const AnyMap* usage) {
  if (usage == nullptr) return std::nullopt;
  auto count = [&](const char* k) -> int64_t {
    auto it = usage->find(k);
    const double* d = it == usage->end() ? nullptr : it->second.As<double>();
    return d ? static_cast<int64_t>(*d) : 0;
  };
  Usage u{count("inputTokens"), count("outputTokens"), count("totalTokens")};
  if (u.TotalTokens == 0) u.TotalTokens = u.InputTokens + u.OutputTokens;
  return u;
}

Result<std::shared_ptr<Client>> NewClient(const http_ex::CancelContext&, const std::string& apiKey,
                                          const std::vector<Option>& opts) {
  clientOptions o;
  for (const auto& f : opts) f(o);
  if (apiKey.empty()) return Fail("bedrock: api key must not be empty");
  if (!o.logger) o.logger = std::make_shared<agent::Logger>();
  return std::make_shared<Client>(apiKey, o.region, o.model, o.logger);
}

Client::Client(std::string apiKey, std::string region, std::string model, std::shared_ptr<agent::Logger> logger)
    : Model(std::move(model)), apiKey_(std::move(apiKey)), region_(std::move(region)), logger_(std::move(logger)) {
  http_ex::ClientOptions opts;
  opts.tls = LLMModelEndpoints().tls;
  opts.timeout = LLMModelEndpoints().timeout;
  http_ = std::make_shared<http_ex::HttpClient>(opts);
}

void Client::warn(std::string_view msg, std::initializer_list<std::pair<std::string_view, std::string>> fields) const {
  if (!logger_) return;
  std::string line(msg);
  for (const auto& [k, v] : fields) line += fmt::format(" {}={}", k, v);
  logger_->Log(agent::Level::Warn, line);
}

Result<AnyMap> Client::converseOnce(const agent::RunContext& ctx, const AnyMap& input) {
  http_ex::HttpRequest req{.method = "POST",
                           .url = runtimeURL(region_) + "/model/" + urlx::PathEscape(Model) + "/converse",
                           .body = marshal(M(input))};
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"Authorization", "Bearer " + apiKey_}};
  auto fail = [&](Error cause) {
    warn("Bedrock Converse call failed", {{"error", cause.Message()}, {"model", Model}});
    return Fail(Wrapf(std::move(cause), "failed to invoke Bedrock model: {}"));
  };
  auto resp = http_->Do(ctx.Cancel, req);
  if (!resp) return fail(resp.error());
  if (resp->status < 200 || resp->status > 299) {
    std::string message;
    if (auto a = json::ParseAny(resp->body); a && obj(*a)) message = str(obj(*a), "message");
    if (message.empty()) message = resp->body.substr(0, 512);
    return fail(Errorf("bedrock converse: http {}: {}", resp->status, message));
  }
  if (resp->bodyError) return fail(*resp->bodyError);
  auto a = json::ParseAny(resp->body);
  if (!a || !obj(*a)) return fail(Errorf("bedrock converse: the reply is not a JSON object"));
  return *obj(*a);
}

Result<AnyMap> Client::converse(const agent::RunContext& ctx, AnyMap& input) {
  auto out = converseOnce(ctx, input);
  if (out || out.error().Message().find("is deprecated for this model") == std::string::npos) return out;
  AnyMap* cfg = input["inferenceConfig"].As<AnyMap>();
  bool stripped = false;
  if (cfg) stripped = cfg->erase("temperature") + cfg->erase("topP") > 0;
  if (!stripped) return out;
  warn("Bedrock model rejected temperature/topP as deprecated, retrying without them", {{"model", Model}});
  return converseOnce(ctx, input);
}

Result<Response> Client::GenerateDetailed(const agent::RunContext& ctx, const std::string& prompt,
                                          const GenerateOptions& o) {
  AnyMap input = baseInput(prompt, o);
  MORVELIN_TRY(out, converse(ctx, input));
  const AnyMap* message = obj(obj(&out, "output"), "message");
  if (message == nullptr) return Fail("bedrock: empty response from Converse");
  return Response{.Content = joinText(message),
                  .Model = Model,
                  .StopReason = str(&out, "stopReason"),
                  .TokenUsage = tokenUsage(obj(&out, "usage")),
                  .Metadata = {{"provider", S("bedrock")}}};
}

Result<Response> Client::GenerateWithToolsDetailed(const agent::RunContext& ctx, const std::string& prompt,
                                                   const std::vector<std::shared_ptr<agent::Tool>>& tools,
                                                   const GenerateOptions& o) {
  AnyMap input = baseInput(prompt, o);
  if (auto cfg = convertTools(tools)) input["toolConfig"] = *cfg;
  const int limit = o.MaxIterations < 1 ? kDefaultToolIterations : o.MaxIterations;
  int64_t in = 0, outTokens = 0;
  for (int turn = 1; turn <= limit; ++turn) {
    MORVELIN_TRY(out, converse(ctx, input));
    const AnyMap* message = obj(obj(&out, "output"), "message");
    if (message == nullptr) return Fail("bedrock: empty response from Converse");
    if (auto u = tokenUsage(obj(&out, "usage"))) in += u->InputTokens, outTokens += u->OutputTokens;
    const auto uses = toolUseBlocks(message);
    const std::string stop = str(&out, "stopReason");
    if (uses.empty() || stop != "tool_use") {
      return Response{.Content = joinText(message),
                      .Model = Model,
                      .StopReason = stop,
                      .TokenUsage = Usage{in, outTokens, in + outTokens},
                      .Metadata = {{"provider", S("bedrock")}, {"iterations", N(turn)}}};
    }
    AnyList* msgs = input["messages"].As<AnyList>();
    msgs->push_back(M(*message));
    msgs->push_back(M({{"role", S("user")}, {"content", L(executeToolsParallel(ctx, uses, tools, logger_))}}));
  }
  return Fail("bedrock: exceeded max tool iterations ({})", limit);
}

Result<agent::ModelReply> Client::Generate(const agent::RunContext& ctx, const agent::ModelRequest& req) {
  std::string prompt;
  GenerateOptions o = optionsOf(req, prompt);
  MORVELIN_TRY(r, GenerateDetailed(ctx, prompt, o));
  return agent::ModelReply{.Content = r.Content};
}

Result<agent::ModelReply> Client::GenerateStream(const agent::RunContext& ctx, const agent::ModelRequest& req,
                                                 const std::function<void(std::string_view)>& onText) {
  MORVELIN_TRY(r, Generate(ctx, req));
  if (onText && !r.Content.empty()) onText(r.Content);
  return r;
}

Result<agent::ModelReply> Client::GenerateWithTools(const agent::RunContext& ctx, const agent::ModelRequest& req,
                                                    const std::vector<std::shared_ptr<agent::Tool>>& tools,
                                                    int maxIterations) {
  std::string prompt;
  GenerateOptions o = optionsOf(req, prompt);
  o.MaxIterations = maxIterations;
  MORVELIN_TRY(r, GenerateWithToolsDetailed(ctx, prompt, tools, o));
  return agent::ModelReply{.Content = r.Content};
}

}  // namespace morvelin::llm::bedrock
