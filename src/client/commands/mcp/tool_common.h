// What every MCP tool handler of the platform shares: the admin-tool hook,
// the caller's token (or the "401 Unauthorized" result), and the reading of
// arguments by kind.
//
//   if (auto answered = callAdminTool(ctx, "list_roles", call)) return *answered;
//   auto token = CallerToken(ctx);
//   if (!token) return UnauthorizedResult();
//   MORVELIN_TRY(name, RequiredString(call.arguments, "name"));
//   int64_t days = WholeNumber(call.arguments, "delete_in_days", 0);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "platform/mcp/server.h"

namespace morvelin::commands::mcptools {

// A client that answers tool calls itself; placed in a call's context (as an
// AdminClientRef) under kAdminClientKey.
class AdminToolClient {
 public:
  virtual ~AdminToolClient() = default;
  virtual Result<mcp::CallToolResult> CallTool(const mcp::Context& ctx, const std::string& tool,
                                               const AnyMap& arguments) = 0;
};
inline constexpr std::string_view kAdminClientKey = "morvelin.mcp.adminClientKey";
struct AdminClientRef {
  std::shared_ptr<AdminToolClient> client;
  void Reflect(reflect::Fields&) {}
};

// The call's argument `name`, or null when absent or the arguments are not
// an object.
const Any* Arg(const Any& args, const std::string& name);

// The admin client's answer when the context holds one (the handler returns
// it unchanged), else nothing and the handler goes on.
std::optional<Result<mcp::CallToolResult>> callAdminTool(const mcp::Context& ctx, const std::string& tool,
                                                         const mcp::CallToolRequest& call);

// The caller's platform token; nothing when it cannot be had or is empty.
std::optional<std::string> CallerToken(const mcp::Context& ctx);
// The error result "401 Unauthorized".
mcp::CallToolResult UnauthorizedResult();

// Arguments by kind, from the call's arguments (a JSON object; anything
// else has no arguments).
// Present and a string: "required argument %q not found", "argument %q is not a string".
Result<std::string> RequiredString(const Any& args, const std::string& name);
// A string, else the default.
std::string String(const Any& args, const std::string& name, const std::string& dft = "");
// The string elements of an array, in order; anything else is empty.
std::vector<std::string> StringList(const Any& args, const std::string& name);
// A number (cut toward zero) or a decimal integer string; else the default.
int64_t WholeNumber(const Any& args, const std::string& name, int64_t dft);
// true/false, a number (not 0: true) or a truth word ("1", "t", "TRUE"...);
// else the default.
bool TruthValue(const Any& args, const std::string& name, bool dft);

}  // namespace morvelin::commands::mcptools
