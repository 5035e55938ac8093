#include "client/commands/mcp/token_store.h"

#include <ctime>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace morvelin::commands::mcptools {
namespace {

struct Store {
  std::shared_mutex mu;
  std::optional<TokenRecord> record;
};

Store& TheStore() {
  static Store s;
  return s;
}

struct Hook {
  std::mutex mu;       // guards fn
  std::mutex loginMu;  // one login at a time
  MorvelinTokenFunc fn;
};

Result<std::string> InitialHook() { return std::string(); }

Hook& TheHook() {
  static Hook h{.fn = InitialHook};
  return h;
}

MorvelinTokenFunc CurrentHook() {
  Hook& h = TheHook();
  std::lock_guard lock(h.mu);
  return h.fn;
}

const std::string* TextValue(const mcp::Context& ctx, std::string_view key) {
  const Any* v = ctx.Value(key);
  return v != nullptr ? v->As<std::string>() : nullptr;
}

std::optional<std::string> Unexpired(const mcp::Context& ctx) {
  auto rec = ReadStoredToken(ctx);
  if (rec && !rec->Expired()) return rec->accessToken;
  return std::nullopt;
}

}  // namespace

bool TokenRecord::Expired() const { return expiry != 0 && std::time(nullptr) > expiry; }

Result<TokenRecord> ReadStoredToken(const mcp::Context& ctx) {
  if (auto err = ctx.cancel.Err()) return Fail(*err);
  Store& s = TheStore();
  std::shared_lock lock(s.mu);
  if (!s.record) return Fail("no token available");
  return *s.record;
}

Result<void> StoreToken(const mcp::Context& ctx, std::string accessToken, int64_t expiry) {
  if (auto err = ctx.cancel.Err()) return Fail(*err);
  Store& s = TheStore();
  std::unique_lock lock(s.mu);
  s.record = TokenRecord{std::move(accessToken), expiry};
  return {};
}

void ClearStoredToken() {
  Store& s = TheStore();
  std::unique_lock lock(s.mu);
  s.record.reset();
}

void SetMorvelinTokenFunc(MorvelinTokenFunc hook) {
  Hook& h = TheHook();
  std::lock_guard lock(h.mu);
  h.fn = std::move(hook);
}

void ResetMorvelinTokenFunc() { SetMorvelinTokenFunc(InitialHook); }

bool IsPlatformToken(std::string_view s) { return s.size() >= 2 && s.starts_with("t-"); }

Result<std::string> getTokenfromStoreOrAuth(const mcp::Context& ctx) {
  if (auto token = Unexpired(ctx)) return *token;
  MorvelinTokenFunc hook = CurrentHook();
  if (!hook) return Fail("MorvelinTokenFunc is not set");
  std::lock_guard login(TheHook().loginMu);
  // Another caller's login may have saved a fresh token while we waited.
  if (auto token = Unexpired(ctx)) return *token;
  return hook();
}

Result<std::string> TokenFromContext(const mcp::Context& ctx) {
  if (const std::string* t = TextValue(ctx, kTokenFromRequestKey); t != nullptr && IsPlatformToken(*t)) return *t;
  // The session keeps the token of the moment it started; once the store no
  // longer holds it unexpired (it expired, or a login replaced it), the
  // store and the hook decide.
  if (const std::string* t = TextValue(ctx, kSessionTokenKey); t != nullptr && IsPlatformToken(*t)) {
    auto rec = ReadStoredToken(ctx);
    if (rec && rec->accessToken == *t && !rec->Expired()) return *t;
  }
  return getTokenfromStoreOrAuth(ctx);
}

mcp::Context AuthFromStore(mcp::Context ctx) {
  auto token = getTokenfromStoreOrAuth(ctx);
  return ctx.WithValue(std::string(kSessionTokenKey), Any::Of(token ? *token : std::string()));
}

}  // namespace morvelin::commands::mcptools
