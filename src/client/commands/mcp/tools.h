// The handlers of the platform tools that the mcp command serves: each
// reads its arguments, takes the caller's token, sends one V2 operation
// (update_item: two) through the shared platform client and answers with
// compact JSON text, an error result or a handler error.
#pragma once

#include <string>
#include <vector>

#include "client/commands/mcp/catalogue.h"
#include "core/any.h"
#include "core/error.h"

namespace morvelin::api_client {
struct Item;
}

namespace morvelin::commands::mcptools {

// Every registered tool's handler, by tool name.
const ToolHandlers& PlatformToolHandlers();

Result<mcp::CallToolResult> CreateSecretToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> DeleteItemToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> DescribeItemToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> GetAnalyticsDataToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> GetAuthMethodToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> GetRoleToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> GetTagsToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> ListItemsToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> ListAuthMethodsToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> ListRolesToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> ListTargetsToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> ListGatewaysToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> ListGroupsToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> QjnListToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> TargetGetToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> UpdateItemToolFunc(const mcp::Context&, const mcp::CallToolRequest&);
Result<mcp::CallToolResult> MoveObjectsToolFunc(const mcp::Context&, const mcp::CallToolRequest&);

// The list_items entries: one per item, each holding the keys the output
// fields name; with the count, {"NumberOfItems": n, "items": entries}.
Result<std::string> FilterItems(const std::vector<api_client::Item>& items, const std::vector<std::string>& fields,
                                bool withCount);
AnyMap FilterItemByOutputFields(const api_client::Item& item, const std::vector<std::string>& fields);

// The members of auth method records that hold secrets ("ldap_bind_password",
// "kerberos_keytab", "client_secret", "hash_pass"), written as kMaskedValue
// in the results of get_auth_method and list_auth_methods.
inline constexpr const char* kMaskedValue = "***";
const std::vector<std::string>& AuthMethodSecretMembers();
// The JSON text with every member named in `names` (at any depth) masked.
Result<std::string> MaskMembers(const std::string& jsonText, const std::vector<std::string>& names);

}  // namespace morvelin::commands::mcptools
