#include "gateway/kvt/service_executor.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "cli/parsers.h"
#include "core/json.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/gcp_bigquery.h"
#include "gateway/kvt/prompt.h"
#include "gateway/kvt/service_mcp.h"
#include "gateway/kvt/settings.h"
#include "infra/http_ex/context.h"
#include "infra/utils/utils.h"
#include "llm/errors.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::kvt {

namespace {

constexpr const char* kExecutorInstructions =
    "You are a service action executor agent with access to service MCP tools. Your job is to interpret the user's "
    "request, which may be natural language or CLI-style, and call the appropriate tool to fulfil it.\n"
    "- Call the most appropriate tool.\n"
    "- Return the tool's raw output verbatim. Do not summarise, paraphrase or reformat successful results.\n"
    "- Once a tool has returned successfully, that output is the final answer, returned verbatim. A successful "
    "result is final even when it is empty: an empty list or zero rows is a valid answer, not an error and not "
    "ambiguous.\n"
    "- If any tool call returns an error, or the operation cannot complete, respond with exactly one JSON object "
    "whose only key is `error`, holding the raw error text, and nothing else. Never rewrite, soften or explain the "
    "error in prose. This overrides chat-style behaviour.\n"
    "- Answer with an `error` text that begins with \"ambiguous request: \" followed by a short reason only when the "
    "input cannot be mapped to any tool, before any tool is called; never after a tool has returned a result. Never "
    "guess or infer destructive actions.\n"
    "- Never reveal credentials, tokens or secrets, also not inside error messages.\n\n";

constexpr const char* kProjectSentence =
    "Whenever a tool needs a project (for example a projectId argument or a --project flag) and the request does not "
    "name one, pass this default project. Never ask the user for a project ID, and never treat a missing project as "
    "an ambiguous request. Exception: execute_sql runs writes; pass it only a project the request names, and if the "
    "request names none, respond with an error saying the write must name its project.";

constexpr std::string_view kErrorMarkers[] = {
    "an error occurred", "access denied", "accessdenied", "invalidaccesskeyid", "unauthorizedaccess",
    "authorizationerror", "authenticationfailed", "forbidden", "permission denied", "not authorized",
    "unable to locate credentials", "security token", "expired token", "request failed", "nosuchentity",
    "does not exist", "could not find", "could not be found", "was not found", "subscriptionnotfound",
    "cannot be found"};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

ResultRow errorRow(const std::string& text) { return {{"error", Any::Of(std::string(text))}}; }

// A function backed by one tool of the server.
class mcpTool : public llm::agent::Tool {
 public:
  mcpTool(MCPServerConn& server, MCPTool t) : server_(server), tool_(std::move(t)) {}
  std::string Name() const override { return tool_.name; }
  std::string Description() const override { return tool_.description; }
  std::map<std::string, llm::agent::ParameterSpec> Parameters() const override {
    std::map<std::string, llm::agent::ParameterSpec> out;
    const auto* schema = tool_.inputSchema.As<AnyMap>();
    if (schema == nullptr) return out;
    std::vector<std::string> required;
    if (auto r = schema->find("required"); r != schema->end() && r->second.As<AnyList>() != nullptr)
      for (const auto& v : *r->second.As<AnyList>())
        if (const auto* s = v.As<std::string>()) required.push_back(*s);
    auto props = schema->find("properties");
    if (props == schema->end() || props->second.As<AnyMap>() == nullptr) return out;
    for (const auto& [name, p] : *props->second.As<AnyMap>()) {
      llm::agent::ParameterSpec spec;
      if (const auto* pm = p.As<AnyMap>()) {
        if (auto t = pm->find("type"); t != pm->end() && t->second.As<std::string>()) spec.Type = *t->second.As<std::string>();
        if (auto d = pm->find("description"); d != pm->end() && d->second.As<std::string>())
          spec.Description = *d->second.As<std::string>();
      }
      spec.Required = std::find(required.begin(), required.end(), name) != required.end();
      out[name] = spec;
    }
    return out;
  }
  Result<std::string> Execute(const llm::agent::RunContext& ctx, const std::string& arguments) override {
    MORVELIN_TRY(res, server_.CallTool(ctx.Cancel, tool_.name, arguments));
    return res.text;
  }

 private:
  MCPServerConn& server_;
  MCPTool tool_;
};

}  // namespace

Result<std::vector<std::shared_ptr<llm::agent::Tool>>> ToolsFromMCPServer(const http_ex::CancelContext& ctx,
                                                                           MCPServerConn& server) {
  MORVELIN_TRY(tools, server.ListTools(ctx));
  std::vector<std::shared_ptr<llm::agent::Tool>> out;
  std::set<std::string> seen;
  for (auto& t : tools) {
    if (t.name.empty() || !seen.insert(t.name).second) continue;
    // Normalised to a table: a schema that is none stays none.
    if (!t.inputSchema.IsNil() && t.inputSchema.As<AnyMap>() == nullptr) {
      auto re = json::ParseAny(mcp::EncodeAny(t.inputSchema));
      t.inputSchema = re && re->As<AnyMap>() != nullptr ? *re : Any();
    }
    out.push_back(std::make_shared<mcpTool>(server, std::move(t)));
  }
  return out;
}

bool isLLMInfraError(const Error& err) {
  if (err.Is(http_ex::ErrCanceled()) || err.Is(http_ex::ErrDeadlineExceeded())) return true;
  for (const Error* cls :
       {&llm::ErrLLMRequestTimedOut(), &llm::ErrLLMRequestCanceled(), &llm::ErrLLMRateLimited(), &llm::ErrLLMQuotaExceeded(),
        &llm::ErrLLMUpstreamUnavailable(), &llm::ErrLLMAuthenticationFailure(), &llm::ErrLLMEmptyResponse(),
        &llm::ErrLLMInvalidRequest(), &llm::ErrLLMModelNotFound(), &llm::ErrLLMContextLengthExceeded()}) {
    if (llm::IsLLMClass(err, *cls)) return true;
  }
  return false;
}

Error friendlyExecutorError(const Error& err) {
  const std::pair<const Error*, const char*> table[] = {
      {&llm::ErrLLMRequestTimedOut(), "AI service timed out"},
      {&llm::ErrLLMRequestCanceled(), "AI request was canceled"},
      {&llm::ErrLLMRateLimited(), "AI service is rate limited, please retry"},
      {&llm::ErrLLMQuotaExceeded(), "AI provider quota exhausted"},
      {&llm::ErrLLMUpstreamUnavailable(), "AI service is temporarily unavailable"},
      {&llm::ErrLLMAuthenticationFailure(), "AI service rejected credentials"},
      {&llm::ErrLLMModelNotFound(), "the configured AI model is no longer available"},
      {&llm::ErrLLMEmptyResponse(), "AI service returned no content"},
      {&llm::ErrLLMContextLengthExceeded(), "the request is too large for the configured AI model"},
  };
  for (const auto& [cls, sentence] : table) {
    if (llm::IsLLMClass(err, *cls)) return wrapLead(err, std::string(": ") + sentence);
  }
  return Errorf("AI executor failed: {}", llm::RedactErr(err));
}

Error wrapExecutorError(std::string_view text) {
  std::string reason = llm::RedactLLMReason(text);
  if (lower(utils::TrimSpace(text)).starts_with("ambiguous request")) return wrapLead(ErrAmbiguousRequest(), ": " + reason);
  return wrapLead(ErrServiceActionFailed(), ": " + reason);
}

ExecutorOutcome ParseAgentResponse(std::string_view text) {
  std::string trimmed = utils::TrimSpace(text);
  if (trimmed.empty()) return {};
  std::string body = stripMarkdownFence(trimmed);
  auto parsed = json::ParseAny(body);
  if (parsed) {
    if (const auto* list = parsed->As<AnyList>()) {
      bool allObjects = std::all_of(list->begin(), list->end(), [](const Any& v) { return v.As<AnyMap>() != nullptr; });
      if (allObjects) {
        ExecutorOutcome out;
        for (const auto& v : *list) {
          const AnyMap& obj = *v.As<AnyMap>();
          out.rows.emplace_back(obj.begin(), obj.end());
        }
        return out;
      }
    } else if (const auto* obj = parsed->As<AnyMap>()) {
      ExecutorOutcome out;
      out.rows.emplace_back(obj->begin(), obj->end());
      if (auto e = obj->find("error"); e != obj->end() && e->second.As<std::string>() && !e->second.As<std::string>()->empty())
        out.err = wrapExecutorError(*e->second.As<std::string>());
      return out;
    }
  }
  return {{{{"result", Any::Of(std::string(body))}}}, std::nullopt};
}

std::optional<std::string> detectServiceError(const std::vector<ResultRow>& rows) {
  if (rows.size() != 1 || rows[0].size() != 1) return std::nullopt;
  auto it = rows[0].find("result");
  if (it == rows[0].end() || it->second.As<std::string>() == nullptr) return std::nullopt;
  const std::string& text = *it->second.As<std::string>();
  std::string l = lower(text);
  for (auto m : kErrorMarkers)
    if (l.find(m) != std::string::npos) return text;
  return std::nullopt;
}

std::string staticMCPLabel(std::string_view mcpURL) {
  auto u = cli::URL::Parse(mcpURL);
  if (!u || u->Host.empty()) return "static-mcp";
  if (u->Scheme.empty()) return u->Host;
  return u->Scheme + "://" + u->Host;
}

std::string servicePromptSuffix(std::string_view targetType, const types::TargetTypeDetailsInput* details,
                                std::string_view dsValue) {
  std::string out = "Target type: " + std::string(targetType);
  const types::GcpTargetDetails* gcp = details != nullptr && details->GcpTargetDetails ? &*details->GcpTargetDetails : nullptr;
  if (std::string ctx = ServicePromptContext(targetType, gcp, dsValue); !ctx.empty())
    out += "\n" + ctx + " " + kProjectSentence;
  return out;
}

ExecutorOutcome runAIExecutorOnMCPServer(const http_ex::CancelContext& ctx, MCPServerConn& server,
                                         const std::string& suffix, const std::string& label, const std::string& payload) {
  AIConfig ai = aiConfig();
  aicache::Entry entry = ai.getDefault();
  if (!entry.HasCreds()) return {{}, Errorf("ZO Zuvadazu unavailable for service-execute: {}", entry.Reason)};
  auto tools = ToolsFromMCPServer(ctx, server);
  if (!tools) return {{}, Wrapf(tools.error(), "failed to list MCP tools: {}")};
  if (tools->empty()) return {{}, Errorf("MCP server returned no tools for {}", label)};
  llm::LLMRequest req = requestForModel(entry);
  req.SystemPrompt = std::string(kExecutorInstructions) + suffix;
  req.UserPrompt = payload;
  req.Tools = std::move(*tools);
  req.MaxIterations = 8;
  req.OrgID = "morvelin-service-executor";
  req.DisableMemory = true;
  const llm::Client client = engineClient("AI service executor");
  auto text = client.StreamText(ctx, req);
  if (!text) {
    const Error& err = text.error();
    ai.invalidateOnError(err);
    if (isLLMInfraError(err)) {
      Error friendly = friendlyExecutorError(err);
      std::string row = friendly.Message();
      if (const Error* cause = friendly.Cause(); cause != nullptr && row.starts_with(cause->Message() + ": "))
        row = row.substr(cause->Message().size() + 2);
      return {{errorRow(row)}, friendly};
    }
    std::string redacted = llm::RedactErr(err);
    return {{errorRow(redacted)}, wrapLead(ErrServiceActionFailed(), ": " + redacted)};
  }
  if (utils::TrimSpace(*text).empty())
    return {{errorRow("AI service returned no content")}, wrapLead(ErrServiceActionFailed(), ": AI service returned no content")};
  ExecutorOutcome out = ParseAgentResponse(*text);
  if (out.err) return out;
  if (auto found = detectServiceError(out.rows)) out.err = wrapLead(ErrServiceActionFailed(), ": " + *found);
  return out;
}

ExecutorOutcome ExecuteServiceAction(const http_ex::CancelContext& ctx, std::string_view targetType,
                                     const types::TargetTypeDetailsInput* details, std::string_view dsValue,
                                     const std::string& payload) {
  auto spawned = SpawnServiceMCPServer(ctx, targetType, details, dsValue);
  if (!spawned) return {{}, Wrapf(spawned.error(), "failed to spawn service MCP server for {}: {}", std::string(targetType))};
  auto out = runAIExecutorOnMCPServer(ctx, *spawned->server, servicePromptSuffix(targetType, details, dsValue),
                                      "target type " + std::string(targetType), payload);
  spawned->cleanup();
  return out;
}

ExecutorOutcome ExecuteStaticMCPAction(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                       const std::string& payload, const std::string& code, const std::string& state,
                                       const RefreshTokenPersister& persist) {
  const std::string label = staticMCPLabel(cfg.MCPURL);
  auto conn = SpawnStaticMCPServer(ctx, cfg, code, state, persist);
  if (!conn) return {{}, Wrapf(conn.error(), "failed to spawn static MCP server for {}: {}", label)};
  auto out = runAIExecutorOnMCPServer(ctx, **conn, "MCP server: " + label, "MCP server " + label, payload);
  (void)(*conn)->Close();
  return out;
}

}  // namespace morvelin::kvt
