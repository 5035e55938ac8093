/*
 * Turns a conversation into requests to the ChatGPT backend, reduces the event stream that comes
 * back, and goes on while the model asks for functions. Control runs from the adapter's generate
 * through its send, which obtains a token, to the client's Send, which builds the body, posts it
 * and passes the reply to the stream parser. Text, function calls and raw items flow back the same
 * way. The adapter appends those items and the function outputs to its input, so each turn sends
 * the whole conversation again. The token store is shared with the caller and consulted before
 * each request.
 */
#include "llm/chatgpt_backend.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/json.h"
#include "infra/utils/utils.h"
#include "core/strconv.h"
#include "core/uuid.h"
#include "infra/http_ex/truncated.h"
#include "llm/chatgpt_oauth.h"
#include "llm/json_helpers.h"

namespace morvelin::llm {
namespace {

using namespace json_helpers;

// Raw bytes of a 401 body that are looked at; the text that comes out is cut far shorter by
// kMaxErrorText.
constexpr size_t kMaxUnauthorizedBody = 4096;
constexpr size_t kMaxFailureBody = 8192;
// 4 MiB, used both as the cap on the reply body and as the longest line the parser accepts.
constexpr size_t kMaxStream = 4194304;
// Counted in bytes of output, not in characters.
constexpr size_t kMaxErrorText = 128;

// The set supplies the order and removes duplicates: "b" and "a" give "[a b]", and an empty set
// gives "[]".
std::string joinSorted(const std::set<std::string>& s) {
  std::string out = "[";
  for (const auto& x : s) {
    if (out.size() > 1) out += ' ';
    out += x;
  }
  return out + "]";
}

// The raw item with "arguments" replaced; unchanged when it is no object.
std::string rawWithArguments(const std::string& raw, const std::string& arguments) {
  auto a = json::ParseAny(raw);
  if (!a || !a->As<AnyMap>()) return raw;
  AnyMap m = *a->As<AnyMap>();
  // The arguments are JSON text held in a string, so they go in as a string and not as a parsed
  // object.
  m["arguments"] = S(arguments);
  auto out = json::Marshal(M(std::move(m)));
  return out ? *out : raw;
}

// Reduces the finished items to one result. Each item is also kept in RawOutputItems, in its
// original order, because the next turn has to echo the list. Streamed text and streamed arguments
// come in separately, as they were collected from delta events.
Result<ChatGPTResponsesResult> summarizeChatGPTOutput(const std::vector<std::string>& items, const std::string& streamed,
                                                      const std::map<std::string, std::string>& args) {
  ChatGPTResponsesResult r;
  std::set<std::string> itemTypes, contentTypes;
  std::string message;
  for (const auto& raw : items) {
    auto a = json::ParseAny(raw);
    const AnyMap* it = a ? obj(*a) : nullptr;
    // What is no object cannot be classified, but it still belongs in the echo.
    if (it == nullptr) {
      r.RawOutputItems.push_back(raw);
      continue;
    }
    const std::string type = str(it, "type");
    itemTypes.insert(type);
    std::string kept = raw;
    if (type == "message") {
      if (const AnyList* content = list(it, "content")) {
        for (const auto& p : *content) {
          const AnyMap* part = obj(p);
          contentTypes.insert(str(part, "type"));
          if (str(part, "type") == "output_text") message += str(part, "text");
        }
      }
    } else if (type == "function_call") {
      std::string arguments = str(it, "arguments");
      // Deltas are filed under the item's "id", while the answer to a call is addressed by
      // "call_id"; the two must not be mixed up. Streamed arguments win over the item's own unless
      // they are empty.
      if (auto acc = args.find(str(it, "id")); acc != args.end() && !acc->second.empty()) {
        arguments = acc->second;
        // Written back so that the echoed call shows the same arguments the function was run with.
        kept = rawWithArguments(raw, arguments);
      }
      r.FunctionCalls.push_back({str(it, "call_id"), str(it, "name"), arguments});
    }
    r.RawOutputItems.push_back(std::move(kept));
  }
  // Text from finished messages replaces the streamed text and is not added to it, as both
  // normally hold the same words.
  r.Text = message.empty() ? streamed : message;
  // No items at all is accepted as an empty reply. Items that give neither text nor a call are an
  // error: a lone reasoning item ends as "(items=[reasoning])".
  if (!r.Text.empty() || !r.FunctionCalls.empty() || items.empty()) return r;
  std::string msg = "chatgpt backend response completed with no usable output (items=" + joinSorted(itemTypes);
  if (!contentTypes.empty()) msg += " message-content=" + joinSorted(contentTypes);
  return Fail(Error(msg + ")"));
}

}  // namespace

// One mutable instance for the whole process. A client takes its values when it is constructed, so
// a change affects only clients made afterwards.
ChatGPTBackendEndpoints& LLMChatGPTBackendEndpoints() {
  static ChatGPTBackendEndpoints e;
  return e;
}

// Makes a failure body fit for a one-line error message. Printable text passes through unchanged
// up to the cut, so this limits length and form, not content.
std::string redactChatGPTErrorBody(std::string_view body) {
  const std::string t = utils::TrimSpace(body);
  if (t.empty()) return "(empty body)";
  std::string out;
  for (size_t i = 0; i < t.size();) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    // The length of a UTF-8 sequence from its first byte: 0xE2 shifted right by 4 is 14, so three
    // bytes. A stray continuation byte such as 0x80 matches no pattern and gives 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The bounds test comes first, so the loop below does not read past the end when the body was
    // cut inside a character.
    bool valid = len > 0 && i + len <= t.size();
    for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(t[i + k]) & 0xC0) == 0x80;
    if (!valid) {
      // Emits U+FFFD and moves on by one byte only, so that valid text right after a bad byte is
      // kept.
      out += "\xEF\xBF\xBD";
      i += 1;
    } else {
      // Control characters vanish without a substitute, tabs and line breaks included: "a\tb\nc"
      // becomes "abc".
      if (!(len == 1 && (c < 0x20 || c == 0x7F))) out.append(t, i, len);
      i += len;
    }
    // Tested after a whole character went in, so no character is split. Starting from at most 127
    // bytes, a four-byte character can bring the output to 131 before the ellipsis.
    if (out.size() >= kMaxErrorText) {
      out += "\xE2\x80\xA6";
      break;
    }
  }
  // Reached with nothing in hand when the body held only control characters.
  return out.empty() ? "(non-printable body)" : out;
}

// Returns a copy in which each object schema that is silent about additionalProperties is closed
// with false; an explicit value, even true, stays. The recursion follows "items" and "properties"
// only, and what sits under other keys is copied as it is. No schema in gives none out, and a
// schema in always gives one out, so the recursive calls can dereference the result.
std::optional<AnyMap> chatGPTStrictJSONSchema(const std::optional<AnyMap>& schema) {
  if (!schema) return std::nullopt;
  AnyMap out;
  for (const auto& [k, v] : *schema) {
    if (k == "items" && v.As<AnyMap>()) {
      out[k] = M(*chatGPTStrictJSONSchema(*v.As<AnyMap>()));
    } else if (k == "properties" && v.As<AnyMap>()) {
      AnyMap props;
      for (const auto& [name, p] : *v.As<AnyMap>()) props[name] = p.As<AnyMap>() ? M(*chatGPTStrictJSONSchema(*p.As<AnyMap>())) : p;
      out[k] = M(std::move(props));
    } else {
      out[k] = v;
    }
  }
  // The key is known to exist once its value has compared equal to "object", which makes the
  // dereference valid. A type given as a list does not count.
  if (str(&out, "type") == "object" && out.find("type")->second.As<std::string>() && !out.contains("additionalProperties"))
    out["additionalProperties"] = B(false);
  return out;
}

Result<Any> toJSON(const ChatGPTInputItem& item) {
  // A raw echo takes precedence over all the other fields, whatever Type and Role say.
  if (!item.RawEcho.empty()) {
    auto a = json::ParseAny(item.RawEcho);
    if (!a) return Fail(Wrapf(a.error(), "failed to decode echoed input item: {}"));
    return *a;
  }
  if (item.Type == "function_call_output")
    return M({{"type", S("function_call_output")}, {"call_id", S(item.CallID)}, {"output", S(item.Output)}});
  // The comparison is exact: "assistant" gives output_text, while "Assistant" gives input_text
  // like any other role. An item whose Type is empty also ends up here.
  const char* t = item.Role == "assistant" ? "output_text" : "input_text";
  return M({{"type", S("message")}, {"role", S(item.Role)}, {"content", L({M({{"type", S(t)}, {"text", S(item.Text)}})})}});
}

// Collects text, arguments and items line by line and judges them only after the loop. Event names
// are ignored, because the JSON carries its own type. Each data line is taken as a complete event.
Result<ChatGPTResponsesResult> parseChatGPTResponsesSSE(std::string_view stream) {
  std::string text;
  std::vector<std::string> items;
  std::map<std::string, std::string> args;
  std::optional<AnyMap> last;
  // Stops at the first closing event; whatever follows it in the stream is not read.
  for (size_t pos = 0; pos < stream.size() && !last;) {
    size_t end = stream.find('\n', pos);
    if (end == std::string_view::npos) end = stream.size();
    std::string_view line = stream.substr(pos, end - pos);
    // For a last line without a line break, end is the stream's size, so this lands one past it
    // and ends the loop.
    pos = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > kMaxStream) return Fail("failed to read chatgpt backend response stream: line too long");
    if (!line.starts_with("data:")) continue;
    const std::string rest = utils::TrimSpace(line.substr(5));
    // "[DONE]" does not count as an ending: a stream that holds nothing else still fails below.
    if (rest.empty() || rest == "[DONE]") continue;
    auto a = json::ParseAny(rest);
    const AnyMap* ev = a ? obj(*a) : nullptr;
    // Undecodable data is skipped. If it was the closing event, cut off midway, the check after
    // the loop reports that.
    if (ev == nullptr) continue;
    const std::string type = str(ev, "type");
    if (type == "response.output_text.delta") {
      text += str(ev, "delta");
    } else if (type == "response.function_call_arguments.delta") {
      // The pieces are kept apart by item, so deltas of several calls may arrive interleaved.
      args[str(ev, "item_id")] += str(ev, "delta");
    } else if (type == "response.output_item.done") {
      if (auto it = ev->find("item"); it != ev->end() && !it->second.IsNil()) {
        if (auto raw = json::Marshal(it->second)) items.push_back(*raw);
      }
    } else if (type == "response.completed" || type == "response.failed" || type == "response.incomplete") {
      // A copy, because ev points into the parsed value, which dies with this pass of the loop.
      last = *ev;
    }
  }
  if (!last) return Fail("chatgpt backend response stream ended without a completed event");
  const AnyMap* resp = obj(&*last, "response");
  const std::string status = str(resp, "status");
  // From here the status inside the response decides, not the type of the event that carried it.
  if (status == "completed") {
    // The list in the closing event is used only when no item arrived on its own; taking both
    // would count items twice.
    if (items.empty()) {
      if (const AnyList* output = list(resp, "output")) {
        for (const auto& o : *output) items.push_back(marshal(o));
      }
    }
    return summarizeChatGPTOutput(items, text, args);
  }
  if (status == "incomplete") {
    std::string reason = str(obj(resp, "incomplete_details"), "reason");
    if (reason.empty()) reason = "unknown";
    return Fail(
        "chatgpt backend response incomplete (reason={}); the model may have exhausted its token budget on reasoning "
        "before producing output",
        strconv::Quote(reason));
  }
  return Fail("chatgpt backend response ended with status {}", strconv::Quote(status));
}

ChatGPTBackendClient::ChatGPTBackendClient(std::string baseURL, std::string installationID)
    : baseURL_(std::move(baseURL)), installationID_(std::move(installationID)) {
  // The reply is an event stream that lasts as long as the model writes: no
  // overall limit, the caller's context bounds each request.
  http_ = std::make_shared<http_ex::HttpClient>(
      http_ex::ClientOptions{.timeout = Duration(), .tls = LLMChatGPTBackendEndpoints().tls});
}

Result<std::shared_ptr<ChatGPTBackendClient>> NewChatGPTBackendClientWithBaseURL(std::string baseURL) {
  // The id stays the same for the life of one client and goes out with each of its requests.
  MORVELIN_TRY(id, NewUUIDv4());
  return std::make_shared<ChatGPTBackendClient>(std::move(baseURL), std::move(id));
}
Result<std::shared_ptr<ChatGPTBackendClient>> NewChatGPTBackendClient() {
  return NewChatGPTBackendClientWithBaseURL(LLMChatGPTBackendEndpoints().baseURL);
}

Result<std::string> ChatGPTBackendClient::buildRequestBody(const ChatGPTResponsesRequest& r) const {
  AnyList input;
  for (const auto& item : r.Input) {
    MORVELIN_TRY(v, toJSON(item));
    input.push_back(std::move(v));
  }
  // With store false the input has to carry the whole conversation, and stream must be true
  // because Send hands a successful reply to the event parser.
  AnyMap body{{"model", S(r.Model)},
              {"instructions", S(r.Instructions)},
              {"input", L(std::move(input))},
              {"tool_choice", S("auto")},
              {"parallel_tool_calls", B(false)},
              {"store", B(false)},
              {"stream", B(true)},
              {"include", L({})},
              {"client_metadata", M({{"x-codex-installation-id", S(installationID_)}})}};
  // Without tools the member is left out, not sent as an empty list.
  if (!r.Tools.empty()) {
    AnyList tools;
    for (const auto& t : r.Tools) {
      // A tool without parameters still gets a schema: an object with no properties.
      Any params = t.Parameters ? M(*t.Parameters) : M({{"type", S("object")}, {"properties", M({})}});
      tools.push_back(
          M({{"type", S("function")}, {"name", S(t.Name)}, {"description", S(t.Description)}, {"parameters", params}}));
    }
    body["tools"] = L(std::move(tools));
  }
  if (r.ResponseFormat) {
    // Always holds a value, because Schema itself is not optional.
    auto strict = chatGPTStrictJSONSchema(r.ResponseFormat->Schema);
    body["text"] = M({{"format", M({{"type", S("json_schema")},
                                    {"name", S(r.ResponseFormat->Name.empty() ? "structured_output" : r.ResponseFormat->Name)},
                                    {"schema", M(*strict)}})}});
  }
  return json::Marshal(M(std::move(body)));
}

Result<ChatGPTResponsesResult> ChatGPTBackendClient::Send(const http_ex::CancelContext& ctx,
                                                          const ChatGPTResponsesRequest& r) {
  // Checked before anything is built, so a missing token causes no request.
  if (r.AccessToken.empty()) return Fail("missing chatgpt access token");
  MORVELIN_TRY(body, buildRequestBody(r));
  // A new session id for each request, unlike the installation id.
  MORVELIN_TRY(session, NewUUIDv4());
  http_ex::HttpRequest req{.method = "POST", .url = baseURL_ + "/codex/responses", .body = std::move(body)};
  req.headers = {{"Content-Type", "application/json"},
                 {"Accept", "text/event-stream"},
                 {"Authorization", "Bearer " + r.AccessToken},
                 {"originator", "morvelin_gateway"},
                 {"session_id", session}};
  if (!r.AccountID.empty()) req.headers.emplace_back("chatgpt-account-id", r.AccountID);
  // A longer reply is cut at the cap, not refused. It then usually lacks its closing event, and
  // the parser reports that.
  auto resp = http_ex::DoTruncated(*http_, ctx, req, kMaxStream);
  if (!resp) return Fail(Wrapf(resp.error(), "failed to reach chatgpt backend: {}"));
  if (resp->status == 401) {
    // The typed payload is what lets the adapter tell an expired login from other failures and
    // refresh the token.
    ChatGPTUnauthorizedError e{redactChatGPTErrorBody(std::string_view(resp->body).substr(0, kMaxUnauthorizedBody))};
    // The message copies the body first, since e is moved from in the next statement.
    std::string msg = "chatgpt backend returned 401: " + e.Body;
    return Fail(Error::WithPayload(std::move(msg), std::move(e)));
  }
  if (resp->status >= 200 && resp->status <= 299) {
    // A read that broke off matters only for a success status; otherwise the bytes that did arrive
    // still go into the message below.
    if (resp->bodyError) return Fail(Wrapf(*resp->bodyError, "failed to read chatgpt backend response stream: {}"));
    return parseChatGPTResponsesSSE(resp->body);
  }
  return Fail("chatgpt backend request failed: http {}: {}", resp->status,
              redactChatGPTErrorBody(std::string_view(resp->body).substr(0, kMaxFailureBody)));
}

// ---- the adapter -------------------------------------------------------------------------

namespace {

bool isUnauthorized(const Error& e) {
  // Walks the chain of causes, so a 401 is recognised even after another error was wrapped round
  // it.
  for (const Error* c = &e; c != nullptr; c = c->Cause()) {
    if (c->As<ChatGPTUnauthorizedError>()) return true;
  }
  return false;
}

AnyMap toJSONSchema(const std::map<std::string, agent::ParameterSpec>& params) {
  return *paramsSchema(params).As<AnyMap>();
}

// Presents the backend as an agent model that runs functions itself, which RunsTools reports to
// the caller.
class chatGPTOAuthLLM final : public agent::Model {
 public:
  chatGPTOAuthLLM(std::string model, std::shared_ptr<chatGPTBackendSender> backend, std::shared_ptr<ChatGPTOAuthConfig> cfg)
      : model_(std::move(model)), backend_(std::move(backend)), store_(std::move(cfg)) {}

  Result<agent::ModelReply> Generate(const agent::RunContext& ctx, const agent::ModelRequest& req) override {
    MORVELIN_TRY(text, generate(ctx, req, {}));
    return agent::ModelReply{.Content = text};
  }
  Result<agent::ModelReply> GenerateStream(const agent::RunContext& ctx, const agent::ModelRequest& req,
                                           const std::function<void(std::string_view)>& onText) override {
    // There is no partial text: onText gets the whole reply in one call at the end, and no call at
    // all when it is empty.
    MORVELIN_TRY(r, Generate(ctx, req));
    if (onText && !r.Content.empty()) onText(r.Content);
    return r;
  }
  bool RunsTools() const override { return true; }
  // The unnamed last argument is ignored; kChatGPTMaxToolTurns bounds the loop instead.
  Result<agent::ModelReply> GenerateWithTools(const agent::RunContext& ctx, const agent::ModelRequest& req,
                                              const std::vector<std::shared_ptr<agent::Tool>>& tools, int) override {
    MORVELIN_TRY(text, generate(ctx, req, tools));
    return agent::ModelReply{.Content = text};
  }

 private:
  Result<std::string> generate(const agent::RunContext& ctx, const agent::ModelRequest& req,
                               const std::vector<std::shared_ptr<agent::Tool>>& tools) {
    // Tools and format are prepared once, as they stay the same over the turns; only the input
    // grows.
    std::vector<ChatGPTToolDef> defs;
    for (const auto& t : tools) defs.push_back({t->Name(), t->Description(), toJSONSchema(t->Parameters())});
    std::optional<ChatGPTResponseFormat> format;
    if (req.Format && req.Format->Type == "json_object" && !req.Format->Schema.empty())
      format = ChatGPTResponseFormat{req.Format->Name, req.Format->Schema};
    std::vector<ChatGPTInputItem> input = buildInput(req.Messages);
    for (int turns = 0;; ++turns) {
      MORVELIN_TRY(result, send(ctx, req.SystemPrompt, input, format, defs));
      // Function calls are run for turns 0 to 4. The sixth reply arrives with turns at 5 and its
      // text is returned, even if it asks for functions again.
      if (result.FunctionCalls.empty() || turns >= kChatGPTMaxToolTurns) return result.Text;
      // The echoes go in before the outputs, so that each output follows the call its id refers
      // to.
      for (const auto& raw : result.RawOutputItems) input.push_back({.RawEcho = raw});
      for (const auto& call : result.FunctionCalls) {
        // A failed or unknown function does not end the loop; the model reads the error as that
        // call's output and can react to it.
        auto out = runChatGPTTool(ctx, tools, call);
        input.push_back({.Type = "function_call_output",
                         .CallID = call.CallID,
                         .Output = out ? *out : "error: " + out.error().Message()});
      }
    }
  }

  // The conversation's user, system and assistant messages; the prompt is
  // the last of them (the agent hands it over that way).
  static std::vector<ChatGPTInputItem> buildInput(const std::vector<agent::Message>& msgs) {
    std::vector<ChatGPTInputItem> out;
    for (const auto& m : msgs) {
      // Also drops assistant messages that held nothing but function calls; tool messages fall out
      // at the role test.
      if (m.Content.empty()) continue;
      if (m.Role == "user" || m.Role == "system" || m.Role == "assistant")
        out.push_back({.Type = "message", .Role = m.Role, .Text = m.Content});
    }
    return out;
  }

  static Result<std::string> runChatGPTTool(const agent::RunContext& ctx,
                                            const std::vector<std::shared_ptr<agent::Tool>>& tools,
                                            const ChatGPTFunctionCall& call) {
    for (const auto& t : tools) {
      if (t->Name() == call.Name) return t->Execute(ctx, call.Arguments);
    }
    return Fail("model requested unknown tool {}", strconv::Quote(call.Name));
  }

  Result<ChatGPTResponsesResult> send(const agent::RunContext& ctx, const std::string& instructions,
                                      const std::vector<ChatGPTInputItem>& input,
                                      const std::optional<ChatGPTResponseFormat>& format,
                                      const std::vector<ChatGPTToolDef>& defs) {
    auto token = EnsureFreshChatGPTOAuthToken(ctx.Cancel, *store_, false);
    if (!token) return Fail(Wrapf(token.error(), "chatgpt oauth token refresh failed: {}"));
    // Reads the account id from the store at the time of each call, so the resend sees the store
    // as the refresh left it.
    auto build = [&](const std::string& t) {
      return ChatGPTResponsesRequest{t, store_->AccountID, model_, instructions, input, defs, format};
    };
    auto r = backend_->Send(ctx.Cancel, build(*token));
    // Only a 401 earns a second try; other errors go back unchanged.
    if (r || !isUnauthorized(r.error())) return r;
    // Here true demands a new token even though the current one may not look expired, since the
    // backend has just refused it.
    auto fresh = EnsureFreshChatGPTOAuthToken(ctx.Cancel, *store_, true);
    if (!fresh) return Fail(Wrapf(fresh.error(), "chatgpt backend request unauthorized and token refresh failed: {}"));
    // The second answer is final. Another 401 is returned as it is, which keeps a refused account
    // from looping.
    return backend_->Send(ctx.Cancel, build(*fresh));
  }

  std::string model_;
  std::shared_ptr<chatGPTBackendSender> backend_;
  // Shared with the caller, who sees the refreshed tokens in the same object.
  std::shared_ptr<ChatGPTOAuthConfig> store_;
};

}  // namespace

Result<std::shared_ptr<agent::Model>> newChatGPTOAuthLLMWithBackend(const std::string& model,
                                                                    std::shared_ptr<chatGPTBackendSender> backend,
                                                                    std::shared_ptr<ChatGPTOAuthConfig> cfg) {
  // Checked here so that an incomplete login fails when the model is made and not at its first
  // refresh. The access token is not among the checks.
  if (!cfg) return Fail("missing chatgpt oauth config");
  if (cfg->RefreshToken.empty()) return Fail("missing chatgpt oauth refresh token");
  if (cfg->AccountID.empty()) return Fail("missing chatgpt oauth account id");
  if (!cfg->Persist) return Fail("missing chatgpt oauth token persist callback");
  return std::shared_ptr<agent::Model>(std::make_shared<chatGPTOAuthLLM>(model, std::move(backend), std::move(cfg)));
}

Result<std::shared_ptr<agent::Model>> newChatGPTOAuthLLM(const std::string& model, std::shared_ptr<ChatGPTOAuthConfig> cfg) {
  MORVELIN_TRY(client, NewChatGPTBackendClient());
  return newChatGPTOAuthLLMWithBackend(model, std::move(client), std::move(cfg));
}

}  // namespace morvelin::llm
