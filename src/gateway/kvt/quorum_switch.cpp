/*
 * Answers whether the account wants the quorum, and writes a renewed OAuth refresh token back into
 * its secret. The first goes through account details held by the shared cache, which are loaded
 * with a client from a replaceable getter. The second reads the secret, changes one key and writes
 * the whole value back, under a mutex per secret name so that writers in this process take turns.
 */
#include "gateway/kvt/quorum_switch.h"

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "ai_agents/aicache/entries.h"
#include "core/json.h"
#include "gateway/kvt/kvt_wiring_slot.h"
#include "gateway/runtime/admin_client.h"
#include "infra/log/log.h"

namespace morvelin::kvt {

namespace {

class adminAccountDetails final : public accountDetailsGetter {
 public:
  explicit adminAccountDetails(std::shared_ptr<sdk::AdminClient> c) : c_(std::move(c)) {}
  Result<types::GetAccountDetailsOutput> GetAccountDetails() override { return c_->GetAccountDetails(); }

 private:
  std::shared_ptr<sdk::AdminClient> c_;
};

// A function-local static, so the slot is built on first use, whichever caller comes first, and
// C++ makes that construction thread-safe.
replaceableSlot<AccountDetailsClientGetter>& getter() {
  static replaceableSlot<AccountDetailsClientGetter> slot(DefaultAccountDetailsClientGetter());
  return slot;
}

Result<aicache::AccountDetails> loadAccountDetails() {
  // Get() fetches the current function and the second pair of parentheses calls it, so a getter
  // set later takes effect at the next load.
  auto client = getter().Get()();
  if (!client) {
    log::Warnf("Kovantis: failed to get the admin client for account details: {}", client.error().Message());
    return Fail(client.error());
  }
  // A getter may succeed with a null pointer when there is no admin client. That becomes an error
  // here, before the pointer is used.
  if (!*client) return Fail("no admin client");
  auto details = (*client)->GetAccountDetails();
  if (!details) {
    log::Warnf("Kovantis: failed to get account details: {}", details.error().Message());
    return Fail(details.error());
  }
  return std::make_shared<types::GetAccountDetailsOutput>(std::move(*details));
}

}  // namespace

AccountDetailsClientGetter DefaultAccountDetailsClientGetter() {
  return []() -> Result<std::shared_ptr<accountDetailsGetter>> {
    MORVELIN_TRY(client, gateway::adminAccountClient());
    // Passes "no client" on as a successful null instead of wrapping a null pointer in the
    // adapter, which would hide it from the check in loadAccountDetails.
    if (!client) return std::shared_ptr<accountDetailsGetter>();
    return std::shared_ptr<accountDetailsGetter>(std::make_shared<adminAccountDetails>(client));
  };
}

void SetAccountDetailsClientGetter(AccountDetailsClientGetter g) { getter().Set(std::move(g)); }

Result<types::GetAccountDetailsOutput> kvtAccountDetailsWithin(Duration maxAge) {
  MORVELIN_TRY(details, aicache::AccountDetailsWithin("admin", maxAge, loadAccountDetails));
  // Returns a copy, so callers may change it without touching the shared details.
  return *details;
}

// Doubt means the stricter mode: details that cannot be loaded, or that lack general settings,
// turn the quorum on. Settings that are there but do not mention the quorum turn it off.
bool isAiQuorumEnabledForAccount() {
  auto details = kvtAccountDetailsWithin(Seconds(5));
  if (!details) return true;
  if (!details->GeneralSettings) return true;
  if (!details->GeneralSettings->AiQuorum) return false;
  return details->GeneralSettings->AiQuorum->Enable;
}

// The map's own mutex covers the lookup only; the caller locks the returned one afterwards.
// Entries are never removed and the map is never destroyed, so the reference stays valid, even for
// threads still running at exit.
std::mutex& refreshPersistLock(const std::string& secretName) {
  static std::mutex mapMu;
  static auto* locks = new std::map<std::string, std::unique_ptr<std::mutex>>;
  std::lock_guard lock(mapMu);
  auto& m = (*locks)[secretName];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

// The returned function keeps its own copy of the name and a share of the client, so it may
// outlive this call.
RefreshTokenPersister buildRefreshTokenPersister(const std::string& secretName, std::shared_ptr<sdk::Client> admin) {
  return [secretName, admin](const http_ex::CancelContext& ctx, const std::string& refreshToken) -> Result<void> {
    // The wait for another write of the secret and both platform calls end
    // with the request's context.
    // A plain mutex tried every 20 ms: the thread checker of GCC 12 does not
    // see the locks of std::timed_mutex's timed tries (pthread_mutex_clocklock)
    // and reports their unlocks as of an unlocked mutex.
    std::unique_lock lock(refreshPersistLock(secretName), std::defer_lock);
    while (!lock.try_lock() && !ctx.Err()) (void)ctx.SleepFor(Milliseconds(20));
    // The loop can end with or without the lock. An ended context returns here in both cases,
    // before any platform call, and the unique_lock releases the mutex only if it holds it.
    if (auto ended = ctx.Err()) return Fail(Wrapf(*ended, "failed to fetch latest secret value: {}"));
    http_ex::ThreadCallScope scope(ctx);
    // Read under the lock: two writers starting from the same old value would each write it back
    // whole, and one change would be lost.
    auto current = admin->GetSecretValue({.Name = secretName});
    if (!current) return Fail(Wrapf(current.error(), "failed to fetch latest secret value: {}"));
    AnyMap value;
    // An empty secret starts as an empty object, but text that does not parse is an error, so
    // unreadable content is not overwritten.
    if (!current->Value.empty()) {
      if (auto r = json::Unmarshal(current->Value, value); !r)
        return Fail(Wrapf(r.error(), "failed to parse existing secret value: {}"));
    }
    // Replaces this key alone; the other top-level keys of the secret are written back with it.
    value["oauth_refresh_token"] = Any::Of(refreshToken);
    auto text = json::Marshal(value);
    if (!text) return Fail(Wrapf(text.error(), "failed to marshal updated secret value: {}"));
    types::UpdateSecretValueInput in;
    in.SecretName = secretName;
    in.NewSecretValue = *text;
    in.CreateNewVersion = true;
    if (auto r = admin->UpdateSecretValue(in); !r) return Fail(Wrapf(r.error(), "failed to update secret: {}"));
    return {};
  };
}

}  // namespace morvelin::kvt
