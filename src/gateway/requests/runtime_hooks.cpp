#include "gateway/requests/runtime_hooks.h"

#include <mutex>
#include <shared_mutex>

namespace morvelin::gateway::requests {
namespace {
std::shared_mutex gMu;
RuntimeHooks& slot() {
  static RuntimeHooks h;
  return h;
}
}  // namespace

RuntimeHooks Hooks() {
  std::shared_lock lk(gMu);
  return slot();
}

void UpdateHooks(const std::function<void(RuntimeHooks&)>& change) {
  std::unique_lock lk(gMu);
  change(slot());
}

}  // namespace morvelin::gateway::requests
