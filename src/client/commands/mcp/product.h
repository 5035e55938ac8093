// The product code that marks the platform traffic of the MCP server: the
// "Morvelin-Product" header of its logins, carried by the run context's
// custom headers.
#pragma once

#include <string>

#include "client/run_context.h"
#include "sdk/client.h"

namespace morvelin::commands::mcptools {

// The product code of the mcp command (MORVELIN_PRODUCT and the header).
inline constexpr const char* kMcpProductCode = "mcp";
inline constexpr const char* kProductHeader = "Morvelin-Product";

// One header: "Morvelin-Product" with the code.
sdk::Header productHTTPHeaders(const std::string& code);

// The context (a fresh one when none) whose custom headers are the product
// header and every inherited custom header of another name.
client::RunContext contextWithProduct(const client::RunContext* ctx, const std::string& code);

}  // namespace morvelin::commands::mcptools
