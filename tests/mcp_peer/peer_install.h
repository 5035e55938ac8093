// Where tests/mcp_peer/setup.sh installed the npm MCP peers, and why they
// are missing when it could not.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace morvelin::mcp_peer {

inline std::string PeerDir() { return MORVELIN_MCP_PEER_DIR; }

// "" when the pinned SDK is installed; otherwise the reason, for the test to
// skip with (or fail with under CI).
inline std::string PeerMissing() {
  const std::string dir = PeerDir();
  if (std::filesystem::exists(dir + "/node_modules/@modelcontextprotocol/sdk")) return "";
  std::ifstream in(dir + "/.unavailable");
  std::stringstream why;
  why << in.rdbuf();
  if (!why.str().empty()) return why.str();
  return "the MCP peers are not installed in " + dir + " (tests/mcp_peer/setup.sh)";
}

}  // namespace morvelin::mcp_peer
