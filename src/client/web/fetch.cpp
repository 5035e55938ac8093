#include "client/web/fetch.h"

#include <mutex>
#include <shared_mutex>

namespace morvelin::web {

namespace {
std::shared_mutex gMu;
FetchAllHook& hookSlot() {
  static FetchAllHook h;
  return h;
}
}  // namespace

void SetFetchAllHook(FetchAllHook hook) {
  std::unique_lock lock(gMu);
  hookSlot() = std::move(hook);
}

bool HasFetchAllHook() {
  std::shared_lock lock(gMu);
  return static_cast<bool>(hookSlot());
}

void CallFetchAllHook(sdk::Client* client, const std::string& key) {
  FetchAllHook h;
  {
    std::shared_lock lock(gMu);
    h = hookSlot();
  }
  if (h) h(client, key);
}

const Error& ErrUnknownCommand() {
  static const Error e("unknown command");
  return e;
}
const Error& ErrInvalidRequestBody() {
  static const Error e("invalid request body");
  return e;
}
const Error& ErrClientNotAvailable() {
  static const Error e("morvelin client is not available");
  return e;
}
const Error& ErrMissingRequiredArguments() {
  static const Error e("missing required arguments");
  return e;
}
const Error& ErrInternalServerError() {
  static const Error e("internal server error");
  return e;
}
const Error& ErrCommandNotAvailableOnPublic() {
  static const Error e("command is not available on public gateway");
  return e;
}

}  // namespace morvelin::web
