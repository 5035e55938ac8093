// Whether one of the tests' npm peers was installed by its setup.sh (through
// npm_peer/install.sh), and why it is missing when it could not be.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace morvelin::npm_peer {

// "" when `module` is installed under dir/node_modules; otherwise the reason
// the installer left in dir/.unavailable, or that `what` is not installed,
// for the test to skip with (or fail with under CI).
inline std::string PeerMissing(const std::string& dir, const std::string& module, const std::string& what,
                               const std::string& setup) {
  if (std::filesystem::exists(dir + "/node_modules/" + module)) return "";
  std::ifstream in(dir + "/.unavailable");
  std::stringstream why;
  why << in.rdbuf();
  if (!why.str().empty()) return why.str();
  return what + " not installed in " + dir + " (" + setup + ")";
}

}  // namespace morvelin::npm_peer
