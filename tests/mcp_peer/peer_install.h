// Where tests/mcp_peer/setup.sh installed the npm MCP peers, and why they
// are missing when it could not.
#pragma once

#include <string>

#include "npm_peer/peer_install.h"

namespace morvelin::mcp_peer {

inline std::string PeerDir() { return MORVELIN_MCP_PEER_DIR; }

// "" when the pinned SDK is installed; otherwise the reason.
inline std::string PeerMissing() {
  return npm_peer::PeerMissing(PeerDir(), "@modelcontextprotocol/sdk", "the MCP peers are",
                               "tests/mcp_peer/setup.sh");
}

}  // namespace morvelin::mcp_peer
