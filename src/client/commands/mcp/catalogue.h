// The MCP tools the mcp command offers: their definitions (name,
// description, input schema, hints) and their registration on a server with
// the handlers that fill the slots.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/mcp/server.h"

namespace morvelin::commands::mcptools {

// One argument of a tool's input schema.
struct ToolArg {
  std::string name;
  std::string type;  // "string", "number", "boolean", "array"
  bool required = false;
  std::string dft;                  // JSON text of the default, "" for none
  std::vector<std::string> values;  // allowed values ("enum", of the items for an array)
  std::string description;
  std::string items;  // JSON text of "items" for a non-array argument, "" for none
  // The argument names what the tool acts on (an item, target, role, auth
  // method, connector, a new name), required or optional: a string given
  // empty or blank (whole_tree::IsBlank, the one set of blanks), or a list
  // with such an element, names nothing, and the call is refused before the
  // tool's handler runs, so before any request: "<name> is empty or blank:
  // it names nothing; nothing was done". An argument that names nothing the
  // tool acts on is listed with its reason (client/naming_flags_exempt.inc).
  bool names = false;
  // With names: the meaning the empty string has (it is then taken as a
  // value); every other blank still names nothing.
  std::string emptyMeans;
};

struct ToolDef {
  std::string name;
  std::string title;  // "" for none
  std::string description;
  std::vector<ToolArg> args;
  mcp::Tool Tool() const;
};

// Every definition, by name: the seventeen registered tools and the two
// defined but unregistered ones ("auth", "get_secret_value").
const std::map<std::string, ToolDef>& ToolDefinitions();
// The names AddTools registers, in its order.
const std::vector<std::string>& RegisteredToolNames();

// The handler of each registered tool, by tool name. A tool whose handler
// is missing answers every call with a handler error. Every call first
// passes the rule of the arguments that name (ToolArg::names).
using ToolHandlers = std::map<std::string, mcp::ToolHandler>;
void AddTools(mcp::Server& server, const ToolHandlers& handlers);

}  // namespace morvelin::commands::mcptools
