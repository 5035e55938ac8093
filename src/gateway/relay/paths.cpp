#include "gateway/relay/paths.h"

#include <mutex>

#include "infra/utils/utils.h"

namespace morvelin::gateway {

namespace {
std::mutex gMu;
std::string& rootSlot() {
  static std::string root;
  return root;
}
}  // namespace

std::string GatewayPath(std::string_view absolute) {
  std::lock_guard lock(gMu);
  return rootSlot() + std::string(absolute);
}

void SetGatewayRootForTesting(std::string root) {
  std::lock_guard lock(gMu);
  rootSlot() = std::move(root);
}

std::string RunId() { return utils::GetUUIDAt(GatewayPath(kRunIdFile)); }

}  // namespace morvelin::gateway
