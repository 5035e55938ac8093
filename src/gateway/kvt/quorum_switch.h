// Two small services of the gateway-side target queries: whether the
// account lets the model quorum judge a query (from the gateway admin's
// account details, read through a short-lived cache), and the persister
// that writes a customer MCP server's new OAuth refresh token back into its
// static secret.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/duration.h"
#include "core/error.h"
#include "gateway/kvt/static_mcp.h"
#include "infra/types/accounts.h"
#include "sdk/client.h"

namespace morvelin::kvt {

class accountDetailsGetter {
 public:
  virtual ~accountDetailsGetter() = default;
  virtual Result<types::GetAccountDetailsOutput> GetAccountDetails() = 0;
};

// Where the account details come from: by default the gateway's admin
// client (none when there is no client).
using AccountDetailsClientGetter = std::function<Result<std::shared_ptr<accountDetailsGetter>>()>;
void SetAccountDetailsClientGetter(AccountDetailsClientGetter getter);
AccountDetailsClientGetter DefaultAccountDetailsClientGetter();

// The admin's account details, at most maxAge old (0: whatever the cache
// holds).
Result<types::GetAccountDetailsOutput> kvtAccountDetailsWithin(Duration maxAge);
// On unless the account's general settings say otherwise: no AI-quorum
// entry turns it off, unreadable details leave it on.
bool isAiQuorumEnabledForAccount();

// The lock that serialises the persister's writes of one secret.
std::mutex& refreshPersistLock(const std::string& secretName);
// Sets "oauth_refresh_token" in the secret's JSON value, keeping its other
// members, as a new version. The persister's wait for the lock and its two
// platform calls end with the context it is given.
RefreshTokenPersister buildRefreshTokenPersister(const std::string& secretName, std::shared_ptr<sdk::Client> admin);

}  // namespace morvelin::kvt
