// The proactive cache's access layer: every read of the cache shared by all
// callers of a gateway is filtered by the caller's access rules, evaluated
// locally from the reverse-RBAC matrix the cache holds; values are written
// with their metadata through a fence that keeps a write from resurrecting a
// value invalidated meanwhile. The switch is off unless the gateway turns it
// on, so the command-line program never reaches the operations below.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "gateway/requests/gateway_cache.h"
#include "infra/cache_frontend/cache.h"
#include "infra/rbac/reverse_rbac/reverse_rbac.h"
#include "sdk/client.h"

namespace morvelin::gateway::requests {

using SubClaimsMap = std::map<std::string, std::vector<std::string>>;

bool IsNewProActiveCacheEnabled();
// The gateway's start-up: the switch and the cache.
void SetNewProActiveCache(bool enabled, std::shared_ptr<GatewayCache> c);

// The settings of the cache's background synchronisation, read from the
// environment once at start.
struct ProactiveCacheSettings {
  int workers = 3;
  Duration readRbacRedisTimeout = Seconds(10);
  Duration rbacInterval = Minutes(5);
  // The names the synchronisation runs under; both empty when
  // K8S_PROACTIVE_CONFIG_CACHING is set.
  std::string packageName = "proactive_cache";
  std::string listItemsPackageName = "proactive_cache_list_items";
};
ProactiveCacheSettings ReadProactiveCacheSettings();

// How a caller identifies itself (the SDK client implements it).
class SubClaimsProvider {
 public:
  virtual ~SubClaimsProvider() = default;
  struct Identity {
    SubClaimsMap subClaims;
    std::string accessId, other;
  };
  virtual Result<Identity> GetSubClaimsWithoutValidation() = 0;
};

struct CachedItemInfo {
  std::string ItemType;
  int64_t ItemID = 0;
  std::string DisplayId;
  std::vector<std::string> Tags;
};

Result<std::optional<reverse_rbac::RbacObject>> buildRbacObjectForClient(const std::string& accessId,
                                                                        const SubClaimsMap& subClaims);
Result<Any> getSecretValueIfRbacAllows(const std::string& path, const std::string& accessId,
                                       const SubClaimsMap& subClaims);
Result<Any> getSecretIfRbacAllowsByClient(const std::string& path, SubClaimsProvider& client);
Result<cache::RedisCacheItemMetadata> DescribeSecretFromCache(const std::string& path, SubClaimsProvider& client);
Result<cache::RedisCacheItemMetadata> describeSecretIfRbacAllowsByClient(const std::string& path,
                                                                         const std::string& accessId,
                                                                         const SubClaimsMap& subClaims);
Result<std::map<std::string, CachedItemInfo>> FilterAllowedSecretsFromCache(
    SubClaimsProvider& client, const std::map<std::string, cache::RedisCacheItemMetadata>& items);
Result<std::map<std::string, CachedItemInfo>> filterItemsByListRBAC(
    const std::string& accessId, const SubClaimsMap& subClaims,
    const std::map<std::string, cache::RedisCacheItemMetadata>& items);

// The cached secrets' metadata; the Redis scan's failure when it failed.
Result<std::map<std::string, cache::RedisCacheItemMetadata>> CachedSecretsMetadata();
Result<std::map<std::string, cache::RedisCacheItemMetadata>> ListItemsByPathFromCache(const std::string& path);
void rewriteValueCacheKeysInPlace(std::map<std::string, cache::RedisCacheItemMetadata>& items);
std::pair<int32_t, bool> CachedSecretVersion(const std::string& path);
std::pair<int64_t, bool> CachedSecretItemID(const std::string& path);

// The gateway administrator's client, asked for once and kept for the
// process; "Fail to get Gateway admin client %v" when it cannot be had.
Result<std::shared_ptr<sdk::Client>> getProActiveCacheClient();
// Tests: forgets the kept client.
void ResetProActiveCacheClientForTesting();
// The administrator's rules from the matrix; none when anything is missing.
std::optional<reverse_rbac::RbacObject> gatewayAdminRbacObject();
bool rbacAllowsReadOnPath(const std::optional<reverse_rbac::RbacObject>& obj, const std::string& path);
// Which of the paths the gateway administrator may read (empty when the
// administrator has no rules).
std::map<std::string, bool> GatewayAdminReadableSet(const std::vector<std::string>& paths);

void SaveSecretValueWithMetadata(const std::string& path, const Any& value, const cache::RedisCacheMetadataInput& md);
void saveSecretValueWithMetadataDirect(const std::string& path, const Any& value,
                                       const cache::RedisCacheMetadataInput& md);

// ---- value fence ----
int64_t ValueCacheFenceGeneration(const std::string& path);
void SaveSecretValueWithMetadataForFence(const std::string& path, const Any& value,
                                         const cache::RedisCacheMetadataInput& md, int64_t expected);
bool valueCacheFenceAllowsWrite(const std::string& path, int64_t expected);
std::pair<int64_t, bool> valueCacheFenceGenerationRedis(const std::string& path);
std::pair<int64_t, bool> bumpValueCacheFenceRedis(const std::string& path);

}  // namespace morvelin::gateway::requests
