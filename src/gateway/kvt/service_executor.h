// The AI service executor: a model carries out a request in natural or
// command-line language with the tools of the target's MCP server, and its
// final text becomes result rows.
//
//   auto out = ExecuteServiceAction(ctx, "aws", &details, dsValue, "list all S3 buckets");
//   if (out.err && Is(*out.err, ErrAmbiguousRequest())) ...   // rows may still be shown
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "gateway/kvt/mcp_client.h"
#include "gateway/kvt/static_mcp.h"
#include "infra/http_ex/context.h"
#include "infra/types/target_details.h"
#include "llm/agent.h"

namespace morvelin::kvt {

using ResultRow = AnyRow;

// Rows, and the error that may come with them.
struct ExecutorOutcome {
  std::vector<ResultRow> rows;
  std::optional<Error> err;
};

ExecutorOutcome ExecuteServiceAction(const http_ex::CancelContext& ctx, std::string_view targetType,
                                     const types::TargetTypeDetailsInput* details, std::string_view dsValue,
                                     const std::string& payload);
ExecutorOutcome ExecuteStaticMCPAction(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                       const std::string& payload, const std::string& code, const std::string& state,
                                       const RefreshTokenPersister& persist);
ExecutorOutcome runAIExecutorOnMCPServer(const http_ex::CancelContext& ctx, MCPServerConn& server,
                                         const std::string& suffix, const std::string& label, const std::string& payload);

// The model's final text as rows: a fenced or bare array of objects, one
// object (whose "error" text becomes the error), or a "result" row.
ExecutorOutcome ParseAgentResponse(std::string_view text);

// The MCP server's tools as functions the model may call.
Result<std::vector<std::shared_ptr<llm::agent::Tool>>> ToolsFromMCPServer(const http_ex::CancelContext& ctx,
                                                                           MCPServerConn& server);

Error friendlyExecutorError(const Error& err);
Error wrapExecutorError(std::string_view text);
std::optional<std::string> detectServiceError(const std::vector<ResultRow>& rows);
bool isLLMInfraError(const Error& err);
// "scheme://host" of a customer MCP address ("static-mcp" without a host).
std::string staticMCPLabel(std::string_view mcpURL);
std::string servicePromptSuffix(std::string_view targetType, const types::TargetTypeDetailsInput* details,
                                std::string_view dsValue);

}  // namespace morvelin::kvt
