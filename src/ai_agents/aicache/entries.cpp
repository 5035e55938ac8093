/*
 * Builds the two process-wide stores on first use and gives the configuration its ways into them.
 * Account details go through a load that cannot itself report an error, so the failure travels
 * beside it in a local of the calling function. Resolved entries pass straight to their store,
 * which shares one load among concurrent callers of a key.
 */
#include "ai_agents/aicache/entries.h"

namespace morvelin::aicache {

Store<AccountDetails>& accountDetailsStore() {
  static Store<AccountDetails> s({.TTL = Seconds(60),
                                  .NegativeTTL = Seconds(5),
                                  .IsPositive = [](const AccountDetails& d) { return d != nullptr; }});
  return s;
}

Store<Entry>& entryStore() {
  static Store<Entry> s(
      {.TTL = Seconds(60), .NegativeTTL = Seconds(5), .IsPositive = [](const Entry& e) { return e.HasCreds(); }});
  return s;
}

Result<AccountDetails> AccountDetailsWithin(const std::string& key, Duration maxAge,
                                            const std::function<Result<AccountDetails>()>& fetch) {
  std::optional<Error> loadErr;
  auto got = accountDetailsStore().GetOrLoadWithin(key, maxAge, [&]() -> AccountDetails {
    auto fetched = fetch();
    if (!fetched) {
      loadErr = fetched.error();
    } else if (*fetched) {
      return *fetched;
    } else {
      loadErr = Error("GetAccountDetails returned nil account");
    }
    // Old details returned here are stored as a new value, so callers without a maximum age fetch
    // again only after another 60 s; null is kept 5 s.
    if (auto old = accountDetailsStore().Peek(key); old.found && old.value) return old.value;
    return nullptr;
  });
  if (got.value) return got.value;
  if (loadErr) return Fail(*loadErr);
  return Fail("account details unavailable");
}

Loaded<Entry> GetOrLoad(const std::string& key, const std::function<Entry()>& loader) {
  return entryStore().GetOrLoad(key, loader);
}

std::string Key(const std::string& clusterID, const std::string& accountID) { return clusterID + "##" + accountID; }

std::string ModelKey(const std::string& clusterID, const std::string& accountID, int64_t targetID,
                     const std::string& model) {
  return Key(clusterID, accountID) + "##" + std::to_string(targetID) + "##" + model;
}

// Matches the whole key: dropping Key(c, a) leaves the entries stored under ModelKey for that
// account.
void InvalidateKey(const std::string& key) { entryStore().InvalidateKey(key); }

void InvalidateOnError(const std::string& key, const std::optional<Error>& err) {
  if (!key.empty() && err) InvalidateKey(key);
}

}  // namespace morvelin::aicache
