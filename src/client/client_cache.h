// The client-configuration cache of a process that keeps the process-wide
// cache on (a gateway hosting the runner). The command-line program switches
// that cache off, so none of this runs there.
//
// Entries (all in the process-wide cache):
//   identity key  -> std::shared_ptr<sdk::Config> whose TokenAlias is the token key that stored it last
//   token key     -> the identity key (std::string), or, in the older form, the configuration itself
//   "cache-auth-method-<access id>" -> the auth method's access information (written by the gateway)
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/any.h"
#include "core/error.h"
#include "sdk/client.h"

namespace morvelin::client {

// The process-wide cache facade. The default holds nothing: Get never finds,
// Set drops, HasDUZConnectivity answers true.
class Cache {
 public:
  virtual ~Cache() = default;
  virtual std::optional<Any> Get(const std::string& key) = 0;
  virtual void Set(const std::string& key, Any value) = 0;
  virtual void Remove(const std::string& key) = 0;
  virtual bool HasDUZConnectivity() = 0;
};
void SetGlobalCache(std::shared_ptr<Cache> cache);  // nullptr restores the no-op cache
std::shared_ptr<Cache> GetGlobalCache();

// The view of a cache that the lookup needs.
class cacheOps {
 public:
  virtual ~cacheOps() = default;
  virtual std::optional<Any> Get(const std::string& key) = 0;
  virtual void Remove(const std::string& key) = 0;
};
// Forwards to the process-wide cache.
class globalCacheOps : public cacheOps {
 public:
  std::optional<Any> Get(const std::string& key) override;
  void Remove(const std::string& key) override;
};

// The health check the gateway registers for revived clients (none here).
void SetClientHealthCheck(std::function<bool()> fn);

// Checks a cached auth method's restrictions against a request (the
// access-rule engine installs it). Without one, offline credentials are
// refused.
using CachedAuthMethodValidator = std::function<Result<void>(
    const Any& accessInfo, const std::string& originalClientIP, const std::string& clientType)>;
void SetCachedAuthMethodValidator(CachedAuthMethodValidator fn);

// "***" for a key holding "t-", the key otherwise.
std::string maskCacheKey(const std::string& key);

// The access id of credentials: from the account-service token's claims, or
// the record's own AccessId when it holds no token but both ids.
std::string ResolveAccessId(const std::optional<sdk::Credentials>& creds);

Result<std::string> calcIdentityCacheKeyFromConfig(const sdk::Config* cfg, const std::string& headerDigest);
void SaveClientConfigInCache(const std::string& tokenKey, const sdk::Config* cfg,
                             const std::string& headerDigest);

struct CachedConfig {
  std::shared_ptr<sdk::Config> config;  // may be null only with found == false
  std::string key;                      // where it was found
  bool found = false;
};
Result<CachedConfig> GetClientConfigFromCache(cacheOps* cache, const std::string& tokenKey, bool removeBad);
Result<CachedConfig> GetClientConfigFromGlobalCache(const std::string& tokenKey, bool removeBad);

// A client rebuilt from the cached configuration, or null. The request's
// configuration (when given) decides the revived client's access
// restriction: a cached copy never carries one of its own.
Result<std::shared_ptr<sdk::AdminClient>> GetClientFromCache(const std::string& tokenKey,
                                                             const sdk::Config* request = nullptr);

Result<void> enforceCachedAuthMethodRestrictions(const sdk::Config& cached, const sdk::Config& request);
std::optional<Any> authMethodAccessInfoFromCache(const sdk::Config& cfg);
std::pair<std::string, std::string> usageAttrsFromConfig(const sdk::Config* cfg);

// Lower-case hexadecimal digests.
std::string Sha256Hex(std::string_view data);
std::string Md5Hex(std::string_view data);

}  // namespace morvelin::client
