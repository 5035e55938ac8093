// Where tests/tds_peer/setup.sh installed the independent SQL Server client,
// and why it is missing when it could not.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace morvelin::tds_peer {

inline std::string PeerDir() { return MORVELIN_TDS_PEER_DIR; }

// "" when the pinned client is installed; otherwise the reason, for the test
// to skip with (or fail with under CI).
inline std::string PeerMissing() {
  const std::string dir = PeerDir();
  if (std::filesystem::exists(dir + "/node_modules/tedious")) return "";
  std::ifstream in(dir + "/.unavailable");
  std::stringstream why;
  why << in.rdbuf();
  if (!why.str().empty()) return why.str();
  return "the SQL Server client is not installed in " + dir + " (tests/tds_peer/setup.sh)";
}

}  // namespace morvelin::tds_peer
