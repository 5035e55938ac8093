#include "infra/cache_frontend/cache.h"

#include <mutex>
#include <shared_mutex>

#include "infra/cache_frontend/health_settings.h"
#include "infra/cache_frontend/item_metadata.h"
#include "infra/types/certificates.h"

namespace morvelin::cache {

namespace {

// The health-check settings are read as the process starts, with the rest
// of the package's state, so that a value that is not a number is reported
// then (by the process-wide logger, before a program silences it) and not
// at some later first use. This file is part of every program that uses
// the front-end, so the reading is too.
[[maybe_unused]] const bool healthSettingsRead = [] {
  ExtendedHealthCheck();
  HealthCheckInterval();
  ConnectivityCheckTimeout();
  return true;
}();

std::shared_mutex activeCacheLock;

std::shared_ptr<Cache>& activeCacheSlot() {
  static std::shared_ptr<Cache> c = std::make_shared<nopCache>();
  return c;
}

// Runs fn with the active cache while holding the read side of the lock.
template <class F>
auto withActiveCache(F&& fn) {
  std::shared_lock lock(activeCacheLock);
  return fn(*activeCacheSlot());
}

}  // namespace

std::optional<Any> Get(const std::string& key) {
  return withActiveCache([&](Cache& c) { return c.Get(key); });
}

void Remove(const std::string& key) {
  withActiveCache([&](Cache& c) { c.Remove(key); });
}

Result<std::map<std::string, Any>> Keys() {
  return withActiveCache([](Cache& c) { return c.Keys(""); });
}

bool HasDUZConnectivity() {
  return withActiveCache([](Cache& c) { return c.HasDUZConnectivity(); });
}

Result<void> Set(const std::string& key, Any value) {
  return withActiveCache([&](Cache& c) { return c.Set(key, std::move(value)); });
}

Result<void> SetWithOptions(const std::string& key, Any value, const CacheOptions* options) {
  return withActiveCache([&](Cache& c) { return c.SetWithOptions(key, std::move(value), options); });
}

bool Enabled() {
  return withActiveCache([](Cache& c) { return c.Enabled(); });
}

bool ClusterCachedEnabled() {
  return withActiveCache([](Cache& c) { return c.Enabled() && c.ClusterCacheEnabled(); });
}

bool ItemMetadataCacheEnabled() {
  auto active = ActiveCache();
  auto* c = dynamic_cast<ItemMetadataCache*>(active.get());
  return c != nullptr && c->ItemMetadataCacheEnabled();
}

std::shared_ptr<Cache> ActiveCache() {
  std::shared_lock lock(activeCacheLock);
  return activeCacheSlot();
}

void SetActiveCache(std::shared_ptr<Cache> c) {
  std::unique_lock lock(activeCacheLock);
  activeCacheSlot() = c ? std::move(c) : std::make_shared<nopCache>();
}

std::string CalcGetSecretCacheKey(std::string_view commandWord, std::string_view callerKey,
                                  const std::vector<std::string>& names) {
  std::string key;
  key.append(commandWord).append(":").append(callerKey).append(":");
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view n = names[i];
    if (!n.empty() && n.front() == '/') n.remove_prefix(1);
    if (i > 0) key += ',';
    key.append(n);
  }
  return key;
}

Result<SecretCacheKeyParts> UnCalcGetSecretCacheKey(std::string_view key) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t pos = key.find(':', start);
    if (pos == std::string_view::npos) {
      parts.push_back(key.substr(start));
      break;
    }
    parts.push_back(key.substr(start, pos - start));
    start = pos + 1;
  }
  if (parts.size() != 3) return Fail("invalid key format");
  static const std::map<std::string_view, std::string_view> valueTypes = {
      {"get-secret-value", "STATIC_SECRET"},
      {"export-classic-key", "CLASSIC_KEY"},
      {"get-certificate-value", "CERTIFICATE"},
      {"get-dynamic-secret-value", "DYNAMIC_SECRET"},
      {"get-rotated-secret-value", "ROTATED_SECRET"},
  };
  auto it = valueTypes.find(parts[0]);
  if (it == valueTypes.end()) return Fail("invalid type");
  return SecretCacheKeyParts{std::string(parts[2]), std::string(it->second)};
}

std::string Hash(std::string_view text) { return types::Sha256Fingerprint(text); }

std::string excludeSecret(std::string_view key) {
  for (std::string_view marker : {"client-t-", "str-", "cache-kvt-oauth-pending-"}) {
    if (key.find(marker) != std::string_view::npos) return "********";
  }
  return std::string(key);
}

}  // namespace morvelin::cache
