/*
 * Keeps the gateway's cache, token provider and readable-names function in one process-wide record
 * behind a shared mutex. Setters lock it exclusively; readers share the lock, copy out what they
 * need and use the copy after release. Whatever was not set gives an empty answer, not an error.
 */
#include "client/commands/common/proactive_roads.h"

#include <mutex>
#include <shared_mutex>

#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

struct refs {
  std::shared_mutex mu;
  std::shared_ptr<cache::Cache> cache;
  std::function<std::string()> jwt;
  AdminReadableSetFunc adminReadable;
};

refs& state() {
  static refs r;
  return r;
}

}  // namespace

void SetGatewayTrevanicCache(std::shared_ptr<cache::Cache> c) {
  std::unique_lock lock(state().mu);
  state().cache = std::move(c);
}

std::shared_ptr<cache::Cache> gatewayTrevanicCache() {
  std::shared_lock lock(state().mu);
  return state().cache;
}

void SetGatewayJWTProvider(std::function<std::string()> provider) {
  std::unique_lock lock(state().mu);
  state().jwt = std::move(provider);
}

std::string gatewayJWTForCacheHitReport() {
  std::function<std::string()> provider;
  {
    std::shared_lock lock(state().mu);
    // Copied here and called after the lock is released, so a slow provider does not block the
    // setters and one that calls a setter does not deadlock.
    provider = state().jwt;
  }
  return provider ? utils::TrimSpace(provider()) : std::string();
}

void SetGatewayAdminReadableSet(AdminReadableSetFunc f) {
  std::unique_lock lock(state().mu);
  state().adminReadable = std::move(f);
}

std::map<std::string, bool> gatewayAdminReadableSet(const std::vector<std::string>& names) {
  AdminReadableSetFunc f;
  {
    std::shared_lock lock(state().mu);
    f = state().adminReadable;
  }
  return f ? f(names) : std::map<std::string, bool>{};
}

std::pair<cache::RedisCacheItemMetadata, bool> gatewayCacheKeyDetailsByIndex(const std::string& indexType,
                                                                             const std::string& value) {
  auto c = gatewayTrevanicCache();
  // The cast gives null both for no cache and for a cache without indexes, so both answer false.
  auto* indexed = dynamic_cast<cache::IndexedCache*>(c.get());
  if (indexed == nullptr) return {{}, false};
  return indexed->GetCacheKeyDetailsByIndex(indexType, value);
}

Result<gateway::requests::SubClaimsProvider::Identity> clientSubClaims::GetSubClaimsWithoutValidation() {
  if (client_ == nullptr) return Fail("no platform client");
  auto r = client_->GetSubClaimsWithoutValidation();
  if (!r) return Fail(r.error());
  return Identity{r->subClaims, r->accessId, r->uniqueId};
}

// Compares the whole message, so an error with text added around it no longer matches.
bool isLockOnReadError(const Error& err) { return err.Message() == kLockOnReadCacheError; }

// "a/b" becomes "/a/b", and an empty name becomes "/".
std::string withLeadingSlash(const std::string& name) { return name.starts_with('/') ? name : "/" + name; }

}  // namespace morvelin::commands
