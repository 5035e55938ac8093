/*
 * Translates the agent's provider-neutral requests into the JSON of Anthropic, OpenAI-compatible
 * and Gemini services, and their replies back. In all three clients exchange() builds the address,
 * headers and body, and send() posts them and turns failures into errors. Generate then parses one
 * whole object, while GenerateStream feeds the arriving pieces to an event reader and accepts the
 * reply only after the provider's end signal. The wording of the errors matters, because
 * ClassifyLLMError sorts them by their text.
 */
#include "llm/model_clients.h"

#include <mutex>

#include <fmt/format.h>

#include "core/json.h"
#include "core/strconv.h"
#include "llm/json_helpers.h"
#include "llm/sse.h"
#include "llm/target_checks.h"

namespace morvelin::llm {
namespace {

using agent::ModelReply;
using agent::ModelRequest;
using agent::RunContext;
using agent::ToolCall;

using namespace json_helpers;

// Arguments are text written by a model and may be empty, broken or not an object. In those cases
// an empty object is sent, since the fields filled from here take an object: "[1]" becomes {}.
Any parseArgs(const std::string& text) {
  if (auto a = json::ParseAny(text.empty() ? "{}" : text); a && a->As<AnyMap>()) return *a;
  return M({});
}

// The schema instruction for a provider without a response-format field.
std::string formatInstruction(const std::optional<agent::ResponseFormat>& f) {
  if (!f) return "";
  // The blank line in front sets the instruction off from the system prompt it is appended to.
  std::string out = "\n\nAnswer with a single JSON object and nothing else.";
  if (!f->Schema.empty()) out += " It must match this JSON schema: " + marshal(M(f->Schema));
  return out;
}

std::shared_ptr<http_ex::HttpClient> sharedClient() {
  static std::mutex mu;
  static std::shared_ptr<http_ex::HttpClient> client;
  static http_ex::TlsConfig tls;
  static Duration timeout;
  // The lock covers both the comparison and the replacement, so two threads cannot swap the client
  // at once.
  std::lock_guard lock(mu);
  const auto& ep = LLMModelEndpoints();
  // The endpoint settings can change while the program runs, so the client is rebuilt when they
  // differ from those it was made with. A request still under way holds its own share of the old
  // client, which lives until that request is done.
  if (!client || !(tls == ep.tls) || timeout.ns != ep.timeout.ns) {
    tls = ep.tls;
    timeout = ep.timeout;
    client = std::make_shared<http_ex::HttpClient>(http_ex::ClientOptions{.timeout = timeout, .tls = tls});
  }
  return client;
}

std::string hideKey(std::string text, const std::string& key) {
  // An empty key would be found at position 0 again and again, and the loop below would not end.
  if (key.size() < 4) return text;
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), "[redacted]");
  return text;
}

// The provider's failure as one line of text: status, provider code and
// message.
Error apiError(std::string_view provider, int status, const std::string& body, const std::string& key) {
  std::string detail;
  // A body that is not a JSON object, such as an HTML page from a proxy, leaves detail empty and
  // is quoted below instead.
  if (auto a = json::ParseAny(body); a && obj(*a)) {
    const AnyMap* root = obj(*a);
    const AnyMap* e = obj(root, "error");
    // Some services put the fields at the top level or give "error" as a plain string; the root
    // object is then read instead.
    if (e == nullptr && list(root, "error") == nullptr) e = root;
    for (const char* k : {"type", "code", "status"}) {
      // A code that only repeats the HTTP status is skipped. With status 429 and an error of code
      // 429, status "RESOURCE_EXHAUSTED" and message "Quota", the text ends in "status 429 Too
      // Many Requests: RESOURCE_EXHAUSTED: Quota".
      if (auto v = str(e, k); !v.empty() && v != std::to_string(status)) detail += v + ": ";
    }
    detail += str(e, "message");
  }
  // Keeps at most the first 512 bytes, so a large error page does not fill the message.
  if (detail.empty()) detail = body.substr(0, 512);
  // Status 0 marks an error event inside a stream, which has no HTTP status of its own.
  if (status == 0) return Error(hideKey(fmt::format("{} API error: {}", provider, detail), key));
  return Error(hideKey(fmt::format("{} API error: status {} {}: {}", provider, status,
                                   http_ex::StatusText(status), detail),
                       key));
}

// One call, ready to send. If doer is set it carries the request; otherwise http does, and without
// either the shared client. The key is here only so that it can be blanked out of error texts; the
// headers already hold what the provider needs.
struct Exchange {
  std::string_view provider;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string key;
  std::shared_ptr<http_ex::HttpClient> http;
  HTTPDo doer;
};

// Sends the request; the 2xx body, else the provider's error. With onBody
// the reply is handed over as it arrives.
Result<std::string> send(const RunContext& ctx, const Exchange& x,
                         std::function<void(std::string_view)> onBody = nullptr) {
  http_ex::HttpRequest req{.method = "POST", .url = x.url, .headers = x.headers, .body = x.body};
  req.headers.emplace_back("Content-Type", "application/json");
  int status = 0;
  if (onBody) {
    req.headers.emplace_back("Accept", "text/event-stream");
    // Only a successful reply is an event stream.
    req.onBody = [&, cb = std::move(onBody)](std::string_view piece) {
      if (status == 0) status = -1;
      cb(piece);
    };
  }
  auto resp = x.doer ? x.doer(ctx.Cancel, req) : (x.http ? x.http : sharedClient())->Do(ctx.Cancel, req);
  // The transport error stays on as the cause, so a cancellation or a passed deadline can still be
  // found in the chain after the text was rewritten.
  if (!resp) return Fail(Error(hideKey(resp.error().Message(), x.key), resp.error()));
  // The status is judged before bodyError, so a refusal whose body broke off is still reported as
  // the provider's refusal.
  if (resp->status < 200 || resp->status > 299) return Fail(apiError(x.provider, resp->status, resp->body, x.key));
  // A success status does not mean that the whole body arrived; half a reply must not pass for an
  // answer.
  if (resp->bodyError) {
    return Fail(Error(fmt::format("{} reply cut short: {}", x.provider, resp->bodyError->Message()), *resp->bodyError));
  }
  return std::move(resp->body);
}

Result<AnyMap> parseObject(std::string_view provider, std::string_view text) {
  auto a = json::ParseAny(text);
  if (!a) return Fail("{} reply is not valid JSON: {}", provider, a.error().Message());
  if (!obj(*a)) return Fail("{} reply is not a JSON object", provider);
  // Returns a copy, because the parsed value ends with this function.
  return *obj(*a);
}

// ---- Anthropic -------------------------------------------------------------------------

class AnthropicModel final : public agent::Model {
 public:
  explicit AnthropicModel(AnthropicSettings s) : s_(std::move(s)) {}

  Result<ModelReply> Generate(const RunContext& ctx, const ModelRequest& req) override {
    MORVELIN_TRY(body, send(ctx, exchange(req, false)));
    MORVELIN_TRY(root, parseObject("anthropic", body));
    ModelReply out;
    const AnyList* content = list(&root, "content");
    // Only a missing list is an error; an empty one gives an empty reply. The phrase "no content
    // in response" makes ClassifyLLMError class the failure as upstream unavailable, which may be
    // tried again.
    if (content == nullptr) return Fail("anthropic reply has no content in response");
    for (const auto& part : *content) {
      const AnyMap* p = obj(part);
      // str() gives "" for a part that is not an object, so p is known to be non-null wherever a
      // type has matched.
      const std::string type = str(p, "type");
      if (type == "text") out.Content += str(p, "text");
      if (type == "tool_use") {
        auto it = p->find("input");
        // The agent keeps arguments as JSON text, so the parsed input is written out again.
        out.ToolCalls.push_back({str(p, "id"), str(p, "name"), it == p->end() ? "{}" : marshal(it->second)});
      }
    }
    return out;
  }

  Result<ModelReply> GenerateStream(const RunContext& ctx, const ModelRequest& req,
                                    const std::function<void(std::string_view)>& onText) override {
    ModelReply out;
    std::optional<Error> streamErr;
    bool stopped = false;
    // Keyed by block index, which JSON parsing delivers as a double. The map's order puts the
    // calls back in the order of the blocks.
    std::map<double, ToolCall> calls;
    EventStreamReader reader([&](const StreamEvent& ev) {
      auto a = json::ParseAny(ev.Data);
      if (!a || !obj(*a)) {
        // Only the first malformed event is noted. Reading goes on, so a later error event from
        // the provider can still replace this text with a more telling one.
        if (!streamErr) streamErr = Error("anthropic stream event is not a JSON object");
        return;
      }
      const AnyMap* e = obj(*a);
      const std::string type = str(e, "type");
      const double index = [&] {
        auto it = e->find("index");
        const double* d = it == e->end() ? nullptr : it->second.As<double>();
        return d ? *d : 0.0;
      }();
      if (type == "content_block_start") {
        const AnyMap* block = obj(e, "content_block");
        // The start event brings the id and the name; the arguments follow in fragments.
        if (str(block, "type") == "tool_use") calls[index] = {str(block, "id"), str(block, "name"), ""};
      } else if (type == "content_block_delta") {
        const AnyMap* d = obj(e, "delta");
        if (str(d, "type") == "text_delta") {
          out.Content += str(d, "text");
          // Text is handed on at once, so the caller may have shown part of an answer before a
          // later failure is returned.
          onText(str(d, "text"));
        } else if (str(d, "type") == "input_json_delta") {
          // Fragments need not be valid JSON alone: {"ho and st":"a"} make sense only once joined,
          // so nothing is parsed here.
          calls[index].Arguments += str(d, "partial_json");
        }
      } else if (type == "message_stop") {
        stopped = true;
      } else if (type == "error") {
        streamErr = apiError("anthropic", 0, ev.Data, s_.APIKey);
      }
    });
    MORVELIN_TRY(body, send(ctx, exchange(req, true), [&](std::string_view piece) { reader.Feed(piece); }));
    (void)body;
    // Checked before the end marker, because a stream that reports an error may well stop without
    // message_stop, and the reported reason says more.
    if (streamErr) return Fail(*streamErr);
    if (!stopped) return Fail("anthropic stream ended before the reply was complete");
    // A call without argument fragments keeps an empty string, which parseArgs reads as {} when
    // the call is sent back.
    for (auto& [i, c] : calls) out.ToolCalls.push_back(std::move(c));
    return out;
  }

 private:
  Exchange exchange(const ModelRequest& req, bool stream) const {
    AnyList messages;
    for (const auto& m : req.Messages) {
      // This API has no "tool" role; a result travels as a user message that names the call by its
      // id.
      if (m.Role == "tool") {
        messages.push_back(M({{"role", S("user")},
                              {"content", L({M({{"type", S("tool_result")},
                                                {"tool_use_id", S(m.ToolCallID)},
                                                {"content", S(m.Content)}})})}}));
      } else if (!m.ToolCalls.empty()) {
        AnyList parts;
        // An empty text part is left out, since the service refuses blank text blocks.
        if (!m.Content.empty()) parts.push_back(M({{"type", S("text")}, {"text", S(m.Content)}}));
        for (const auto& c : m.ToolCalls) {
          parts.push_back(M({{"type", S("tool_use")}, {"id", S(c.ID)}, {"name", S(c.Name)}, {"input", parseArgs(c.Arguments)}}));
        }
        messages.push_back(M({{"role", S("assistant")}, {"content", L(std::move(parts))}}));
      } else {
        messages.push_back(M({{"role", S(m.Role)}, {"content", S(m.Content)}}));
      }
    }
    // max_tokens is mandatory in this API, so it is sent with every request.
    AnyMap body{{"model", S(s_.Model)}, {"max_tokens", N(kDefaultMaxTokens)}, {"messages", L(std::move(messages))}};
    // There is no response-format field in this body, so the wish for JSON goes into the system
    // prompt.
    const std::string system = req.SystemPrompt + formatInstruction(req.Format);
    if (!system.empty()) body["system"] = S(system);
    // Zero means "not set", so the provider's default applies. A temperature of exactly 0
    // therefore cannot be asked for.
    if (req.Settings.Temperature != 0) body["temperature"] = N(req.Settings.Temperature);
    if (req.Settings.TopP != 0) body["top_p"] = N(req.Settings.TopP);
    if (!req.Functions.empty()) {
      AnyList tools;
      for (const auto& f : req.Functions) {
        tools.push_back(M({{"name", S(f.Name)}, {"description", S(f.Description)}, {"input_schema", paramsSchema(f.Parameters)}}));
      }
      body["tools"] = L(std::move(tools));
    }
    if (stream) body["stream"] = B(true);
    std::string base = s_.BaseURL.empty() ? LLMProviderEndpoints().anthropicBaseURL : s_.BaseURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    Exchange x{.provider = "anthropic", .url = base + "/v1/messages", .body = marshal(M(std::move(body))), .key = s_.APIKey, .http = s_.HTTP, .doer = s_.Do};
    // Without a key, as with workload identity, the header is left out and the Do function given
    // in the settings has to authenticate the request.
    if (!s_.APIKey.empty()) x.headers.emplace_back("x-api-key", s_.APIKey);
    x.headers.emplace_back("anthropic-version", std::string(kAnthropicAPIVersion));
    return x;
  }

  AnthropicSettings s_;
};

// ---- OpenAI-compatible -----------------------------------------------------------------

class OpenAIModel final : public agent::Model {
 public:
  explicit OpenAIModel(OpenAISettings s) : s_(std::move(s)) {}

  Result<ModelReply> Generate(const RunContext& ctx, const ModelRequest& req) override {
    MORVELIN_TRY(body, send(ctx, exchange(req, false)));
    MORVELIN_TRY(root, parseObject("openai", body));
    const AnyList* choices = list(&root, "choices");
    if (choices == nullptr || choices->empty()) return Fail("openai reply has no content in response");
    // Only the first choice is read; the request does not ask for more than one.
    const AnyMap* msg = obj(obj((*choices)[0]), "message");
    if (msg == nullptr) return Fail("openai reply has no content in response");
    // A reply made only of function calls carries a null content, which str() reads as "".
    ModelReply out{.Content = str(msg, "content")};
    if (const AnyList* calls = list(msg, "tool_calls")) {
      for (const auto& c : *calls) {
        const AnyMap* f = obj(obj(c), "function");
        out.ToolCalls.push_back({str(obj(c), "id"), str(f, "name"), str(f, "arguments")});
      }
    }
    return out;
  }

  Result<ModelReply> GenerateStream(const RunContext& ctx, const ModelRequest& req,
                                    const std::function<void(std::string_view)>& onText) override {
    ModelReply out;
    std::optional<Error> streamErr;
    bool done = false;
    std::map<double, ToolCall> calls;
    EventStreamReader reader([&](const StreamEvent& ev) {
      // This closing marker is not JSON, so it must be caught before the parse below, which would
      // record it as an error.
      if (ev.Data == "[DONE]") {
        done = true;
        return;
      }
      auto a = json::ParseAny(ev.Data);
      if (!a || !obj(*a)) {
        if (!streamErr) streamErr = Error("openai stream event is not a JSON object");
        return;
      }
      if (obj(obj(*a), "error") != nullptr) {
        streamErr = apiError("openai", 0, ev.Data, s_.APIKey);
        return;
      }
      const AnyList* choices = list(obj(*a), "choices");
      // Chunks without choices, such as one that only reports usage, are no error and are passed
      // over.
      if (choices == nullptr || choices->empty()) return;
      const AnyMap* delta = obj(obj((*choices)[0]), "delta");
      if (auto text = str(delta, "content"); !text.empty()) {
        out.Content += text;
        onText(text);
      }
      if (const AnyList* tc = list(delta, "tool_calls")) {
        for (const auto& c : *tc) {
          const AnyMap* cm = obj(c);
          auto it = cm ? cm->find("index") : AnyMap::const_iterator{};
          // When cm is null the iterator is a bare placeholder; testing cm first keeps it from
          // being compared or read.
          const double* idx = cm && it != cm->end() ? it->second.As<double>() : nullptr;
          // The index ties the fragments of one call together; without one they all go to call 0.
          ToolCall& call = calls[idx ? *idx : 0];
          // The id and name usually come in the first fragment alone, so an empty value later must
          // not wipe them. The arguments are appended piece by piece.
          if (auto id = str(cm, "id"); !id.empty()) call.ID = id;
          const AnyMap* f = obj(cm, "function");
          if (auto n = str(f, "name"); !n.empty()) call.Name = n;
          call.Arguments += str(f, "arguments");
        }
      }
    });
    MORVELIN_TRY(body, send(ctx, exchange(req, true), [&](std::string_view piece) { reader.Feed(piece); }));
    (void)body;
    if (streamErr) return Fail(*streamErr);
    // A connection that closes early looks like a normal end of the body, so without this check a
    // cut answer would pass as complete.
    if (!done) return Fail("openai stream ended before the reply was complete");
    for (auto& [i, c] : calls) out.ToolCalls.push_back(std::move(c));
    return out;
  }

 private:
  Exchange exchange(const ModelRequest& req, bool stream) const {
    AnyList messages;
    // The system prompt goes first in the message list, not into a field of its own.
    if (!req.SystemPrompt.empty()) messages.push_back(M({{"role", S("system")}, {"content", S(req.SystemPrompt)}}));
    for (const auto& m : req.Messages) {
      if (m.Role == "tool") {
        messages.push_back(M({{"role", S("tool")}, {"tool_call_id", S(m.ToolCallID)}, {"content", S(m.Content)}}));
      } else if (!m.ToolCalls.empty()) {
        AnyList calls;
        for (const auto& c : m.ToolCalls) {
          calls.push_back(M({{"id", S(c.ID)},
                             {"type", S("function")},
                             {"function", M({{"name", S(c.Name)}, {"arguments", S(c.Arguments.empty() ? "{}" : c.Arguments)}})}}));
        }
        messages.push_back(M({{"role", S("assistant")}, {"content", S(m.Content)}, {"tool_calls", L(std::move(calls))}}));
      } else {
        messages.push_back(M({{"role", S(m.Role)}, {"content", S(m.Content)}}));
      }
    }
    AnyMap body{{"model", S(s_.Model)}, {"messages", L(std::move(messages))}};
    if (req.Settings.Temperature != 0) body["temperature"] = N(req.Settings.Temperature);
    if (req.Settings.TopP != 0) body["top_p"] = N(req.Settings.TopP);
    if (!req.Functions.empty()) {
      AnyList tools;
      for (const auto& f : req.Functions) {
        tools.push_back(M({{"type", S("function")},
                           {"function", M({{"name", S(f.Name)}, {"description", S(f.Description)}, {"parameters", paramsSchema(f.Parameters)}})}}));
      }
      body["tools"] = L(std::move(tools));
    }
    if (req.Format) {
      // Without a schema only the kind of output is named, "json_object" by default. With one, the
      // format needs a name as well, and "response" fills in for an empty one.
      if (req.Format->Schema.empty()) {
        body["response_format"] = M({{"type", S(req.Format->Type.empty() ? "json_object" : req.Format->Type)}});
      } else {
        body["response_format"] = M({{"type", S("json_schema")},
                                     {"json_schema", M({{"name", S(req.Format->Name.empty() ? "response" : req.Format->Name)},
                                                        {"schema", M(req.Format->Schema)}})}});
      }
    }
    if (stream) body["stream"] = B(true);
    // There is no default address at this point; NewSDKLLMWithAuth settles it before the client is
    // made.
    std::string base = s_.BaseURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    Exchange x{.provider = "openai", .url = base + "/chat/completions", .body = marshal(M(std::move(body))), .key = s_.APIKey};
    x.headers.emplace_back("Authorization", "Bearer " + s_.APIKey);
    return x;
  }

  OpenAISettings s_;
};

// ---- Gemini ----------------------------------------------------------------------------

class GeminiModel final : public agent::Model {
 public:
  explicit GeminiModel(GeminiSettings s) : s_(std::move(s)) {}

  Result<ModelReply> Generate(const RunContext& ctx, const ModelRequest& req) override {
    MORVELIN_TRY(body, send(ctx, exchange(req, false)));
    MORVELIN_TRY(root, parseObject("gemini", body));
    ModelReply out;
    if (!collect(root, out, nullptr)) return Fail("gemini reply has empty candidates");
    return out;
  }

  Result<ModelReply> GenerateStream(const RunContext& ctx, const ModelRequest& req,
                                    const std::function<void(std::string_view)>& onText) override {
    ModelReply out;
    std::optional<Error> streamErr;
    bool finished = false;
    EventStreamReader reader([&](const StreamEvent& ev) {
      auto a = json::ParseAny(ev.Data);
      if (!a || !obj(*a)) {
        if (!streamErr) streamErr = Error("gemini stream event is not a JSON object");
        return;
      }
      if (obj(obj(*a), "error") != nullptr) {
        streamErr = apiError("gemini", 0, ev.Data, s_.APIKey);
        return;
      }
      // True means that the candidates list is present and not empty, which is what allows the [0]
      // below.
      if (collect(*obj(*a), out, &onText)) {
        const AnyList* cands = list(obj(*a), "candidates");
        // This stream has no closing marker; a non-empty finishReason on the first candidate is
        // the end signal.
        if (!str(obj((*cands)[0]), "finishReason").empty()) finished = true;
      }
    });
    MORVELIN_TRY(body, send(ctx, exchange(req, true), [&](std::string_view piece) { reader.Feed(piece); }));
    (void)body;
    if (streamErr) return Fail(*streamErr);
    if (!finished) return Fail("gemini stream ended before the reply was complete");
    return out;
  }

 private:
  // Adds the first candidate's parts; false when there is none.
  static bool collect(const AnyMap& root, ModelReply& out, const std::function<void(std::string_view)>* onText) {
    const AnyList* cands = list(&root, "candidates");
    if (cands == nullptr || cands->empty()) return false;
    const AnyList* parts = list(obj(obj((*cands)[0]), "content"), "parts");
    // A candidate without parts still counts, since the last event of a stream may bring nothing
    // but its finishReason.
    if (parts == nullptr) return true;
    for (const auto& p : *parts) {
      const AnyMap* pm = obj(p);
      if (auto t = str(pm, "text"); !t.empty()) {
        out.Content += t;
        if (onText) (*onText)(t);
      }
      if (const AnyMap* fc = obj(pm, "functionCall")) {
        auto it = fc->find("args");
        const std::string name = str(fc, "name");
        // The name also serves as the call's id, because no id is read from the reply. exchange()
        // accordingly sends a result back under its function name.
        out.ToolCalls.push_back({name, name, it == fc->end() ? "{}" : marshal(it->second)});
      }
    }
    return true;
  }

  Exchange exchange(const ModelRequest& req, bool stream) const {
    AnyList contents;
    for (const auto& m : req.Messages) {
      if (m.Role == "tool") {
        // The response field takes an object, so the plain text of the result is wrapped as
        // {"result": ...}.
        contents.push_back(M({{"role", S("user")},
                              {"parts", L({M({{"functionResponse", M({{"name", S(m.ToolName)}, {"response", M({{"result", S(m.Content)}})}})}})})}}));
      } else if (!m.ToolCalls.empty()) {
        AnyList parts;
        for (const auto& c : m.ToolCalls) parts.push_back(M({{"functionCall", M({{"name", S(c.Name)}, {"args", parseArgs(c.Arguments)}})}}));
        contents.push_back(M({{"role", S("model")}, {"parts", L(std::move(parts))}}));
      } else {
        // This API knows the roles "user" and "model"; "assistant" becomes "model", and anything
        // else is sent as "user".
        contents.push_back(M({{"role", S(m.Role == "assistant" ? "model" : "user")}, {"parts", L({M({{"text", S(m.Content)}})})}}));
      }
    }
    AnyMap body{{"contents", L(std::move(contents))}};
    if (!req.SystemPrompt.empty()) body["systemInstruction"] = M({{"parts", L({M({{"text", S(req.SystemPrompt)}})})}});
    AnyMap gen;
    if (req.Settings.Temperature != 0) gen["temperature"] = N(req.Settings.Temperature);
    if (req.Settings.TopP != 0) gen["topP"] = N(req.Settings.TopP);
    if (req.Format) {
      gen["responseMimeType"] = S("application/json");
      if (!req.Format->Schema.empty()) gen["responseJsonSchema"] = M(req.Format->Schema);
    }
    // Sent only when thinking is off, with a negative budget raised to 0. Otherwise the field is
    // absent and the model's default applies.
    if (!s_.Thinking) gen["thinkingConfig"] = M({{"thinkingBudget", N(s_.ThinkingBudget < 0 ? 0 : s_.ThinkingBudget)}});
    if (!gen.empty()) body["generationConfig"] = M(std::move(gen));
    if (!req.Functions.empty()) {
      AnyList decls;
      for (const auto& f : req.Functions) {
        decls.push_back(M({{"name", S(f.Name)}, {"description", S(f.Description)}, {"parameters", paramsSchema(f.Parameters)}}));
      }
      // All functions go into one tools entry, as a list of declarations.
      body["tools"] = L({M({{"functionDeclarations", L(std::move(decls))}})});
    }
    std::string base = LLMModelEndpoints().geminiAPIBaseURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The model name is part of the path and streaming is a different method; alt=sse asks for
    // server-sent events, which EventStreamReader expects.
    const std::string url = base + "/v1beta/models/" + s_.Model + (stream ? ":streamGenerateContent?alt=sse" : ":generateContent");
    Exchange x{.provider = "gemini", .url = url, .body = marshal(M(std::move(body))), .key = s_.APIKey};
    x.headers.emplace_back("x-goog-api-key", s_.APIKey);
    return x;
  }

  GeminiSettings s_;
};

}  // namespace

// Hands out one changeable object for the whole process. Gemini's address is read from it for each
// request, and sharedClient compares its TLS settings and timeout whenever it is called, so
// changes also reach models that already exist.
ModelEndpoints& LLMModelEndpoints() {
  static ModelEndpoints e;
  return e;
}

std::shared_ptr<agent::Model> NewAnthropicModel(AnthropicSettings s) { return std::make_shared<AnthropicModel>(std::move(s)); }
std::shared_ptr<agent::Model> NewOpenAIModel(OpenAISettings s) { return std::make_shared<OpenAIModel>(std::move(s)); }
Result<std::shared_ptr<agent::Model>> NewGeminiModel(GeminiSettings s) {
  // The key is the sole means of authentication in this client, so an empty one is refused here
  // rather than at the first request.
  if (s.APIKey.empty()) return Fail("gemini: an API key is required");
  return std::shared_ptr<agent::Model>(std::make_shared<GeminiModel>(std::move(s)));
}

}  // namespace morvelin::llm
