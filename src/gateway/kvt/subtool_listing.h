// The gateway's answer to "which sub-tools can I call through this secret":
// a customer MCP server's tools for a static MCP secret, a service MCP
// server's tools for a dynamic or rotated secret of a service target, the
// engine's remote sub-tools for remote targets and certificate issuers, or
// a fixed list for some cloud and code-hosting targets. Started servers'
// lists are kept ten minutes per MCP URL or target type. No session record
// is made for a listing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "gateway/kvt/mcp_client.h"
#include "gateway/kvt/records.h"
#include "gateway/kvt/service_mcp.h"
#include "gateway/kvt/target_query.h"
#include "gateway/requests/request.h"

namespace morvelin::kvt {

// The servers whose tools are listed, replaceable in tests. The fixed and
// remote lists come from the sub-tool catalogue.
struct subToolSources {
  std::function<Result<std::unique_ptr<MCPServerConn>>(const http_ex::CancelContext&, const StaticMCPConfig&,
                                                       const RefreshTokenPersister&)>
      spawnStatic;
  std::function<Result<ServiceMCPServer>(const http_ex::CancelContext&, std::string_view,
                                         const types::TargetTypeDetailsInput*, std::string_view)>
      spawnService;
};
subToolSources DefaultSubToolSources();
subToolSources SetSubToolSourcesForTests(subToolSources s);

// The listing of one request, with the platform calls of its caller and of
// the gateway admin.
Result<ListSubToolsResponse> listSubTools(const http_ex::CancelContext& ctx, const kvtPlatform& platform,
                                          const ListSubToolsRequest& req);

// The sub-tool slot of the hook table.
Result<std::optional<ListSubToolsResponse>> executeListSubTools(const http_ex::CancelContext& ctx,
                                                                const gateway::requests::Request& httpReq,
                                                                const ListSubToolsRequest& req);

// The server's named tools, in its order.
Result<std::vector<ListSubToolsTool>> listToolsFromMCPServer(const http_ex::CancelContext& ctx, MCPServerConn& server);

}  // namespace morvelin::kvt
