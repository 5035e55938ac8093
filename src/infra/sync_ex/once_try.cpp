#include "infra/sync_ex/once_try.h"

#include <exception>
#include <string>

#include "infra/utils/fatal_error.h"

namespace morvelin::sync_ex {

namespace {
Error recovered(const std::string& fault) {
  return Errorf("failed on OnceTry, panic recoverd. Error: {}", fault);
}
}  // namespace

Result<void> OnceTry::tryDoSlow(const std::function<Result<void>()>& action) {
  std::lock_guard lock(mutex_);
  if (done_.load(std::memory_order_relaxed) == 1) return {};
  Result<void> r;
  try {
    r = action();
  } catch (const std::exception& e) {
    return std::unexpected(recovered(e.what()));
  } catch (...) {
    return std::unexpected(recovered("unknown fault"));
  }
  if (!r) {
    if (const auto* fatal = r.error().As<utils::FatalError>()) return std::unexpected(recovered(fatal->Message));
    return r;
  }
  done_.store(1, std::memory_order_release);
  return {};
}

}  // namespace morvelin::sync_ex
