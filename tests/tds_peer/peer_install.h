// Where tests/tds_peer/setup.sh installed the independent SQL Server client,
// and why it is missing when it could not.
#pragma once

#include <string>

#include "npm_peer/peer_install.h"

namespace morvelin::tds_peer {

inline std::string PeerDir() { return MORVELIN_TDS_PEER_DIR; }

// "" when the pinned client is installed; otherwise the reason.
inline std::string PeerMissing() {
  return npm_peer::PeerMissing(PeerDir(), "tedious", "the SQL Server client is", "tests/tds_peer/setup.sh");
}

}  // namespace morvelin::tds_peer
