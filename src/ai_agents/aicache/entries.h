// The two process-wide stores of the AI model configuration: the details of
// the administrating account (key "admin") and the resolved AI targets of
// each account, with the functions through which the configuration reaches
// them.
//
//   auto e = aicache::GetOrLoad(aicache::Key(cluster, account), [&] { return resolve(); });
//   aicache::InvalidateOnError(key, callErr);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ai_agents/aicache/store.h"
#include "infra/types/accounts.h"
#include "infra/types/targets.h"
#include "llm/records.h"

namespace morvelin::aicache {

// One resolved AI target of an account: usable when Reason is empty.
struct Entry {
  int64_t TargetID = 0;
  std::string LLMType;
  std::string APIKey;
  std::string ModelName;
  std::string BaseURL;
  std::shared_ptr<types::GetTargetDetailsOutput> Details;
  std::shared_ptr<llm::ChatGPTOAuthConfig> ChatGPTOAuth;
  std::shared_ptr<llm::AnthropicWIFConfig> AnthropicWIF;
  std::string Reason;

  bool HasCreds() const { return !APIKey.empty() || ChatGPTOAuth || AnthropicWIF; }
  bool Empty() const { return APIKey.empty() && !Details && !ChatGPTOAuth && !AnthropicWIF; }
};

using AccountDetails = std::shared_ptr<types::GetAccountDetailsOutput>;

// Details live 60 s, an empty answer 5 s; entries with credentials 60 s,
// others 5 s.
Store<AccountDetails>& accountDetailsStore();
Store<Entry>& entryStore();

// The account details at most maxAge old (0: up to their lifetime),
// fetched once per key at a time. A failing fetch serves the last known
// details, however old; without any it reports the fetch's error, and
// "account details unavailable" when a recent empty answer or another
// caller's failed fetch answered.
Result<AccountDetails> AccountDetailsWithin(const std::string& key, Duration maxAge,
                                            const std::function<Result<AccountDetails>()>& fetch);

Loaded<Entry> GetOrLoad(const std::string& key, const std::function<Entry()>& loader);
// cluster##account
std::string Key(const std::string& clusterID, const std::string& accountID);
// cluster##account##target##model
std::string ModelKey(const std::string& clusterID, const std::string& accountID, int64_t targetID,
                     const std::string& model);
void InvalidateKey(const std::string& key);
// Drops the entry when the key is not empty and a call with it failed.
void InvalidateOnError(const std::string& key, const std::optional<Error>& err);

}  // namespace morvelin::aicache
