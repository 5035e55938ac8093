#include "client/commands/common/rotated_secret_value.h"

#include <cctype>

#include "cli/context.h"
#include "client/cache/cache.h"
#include "client/cache/cache_sync.h"
#include "client/commands/common/util.h"

namespace morvelin::commands {

namespace {

constexpr const char* kCommandWord = "get-rotated-secret-value";
constexpr const char* kNoLinkedHosts = "[Warning] this Rotated Secret has no Linked Hosts.\n";
constexpr const char* kHostNotFound =
    "[Warning] requested host not found in Rotated Secret Value Linked Hosts, Returning all Secret value.\n";

}  // namespace

std::string rotatedSecretValueCacheKey(const std::string& callerKey, const std::string& name) {
  return client::cache::CalcGetSecretCacheKey(kCommandWord, callerKey, {name});
}

void adjustRotatedSecretOutputBase64(types::GetRotatedSecretValueOutput* record) {
  if (record == nullptr || record->Value.ServiceAccountKey.empty()) return;
  auto [raw, b64] = GetRawAndBase64(record->Value.ServiceAccountKey);
  record->Value.ServiceAccountKey = std::move(raw);
  record->Value.ServiceAccountKeyBase64 = std::move(b64);
}

void adjustRotatedSecretOutput(types::GetRotatedSecretValueOutput* record) {
  if (record == nullptr) return;
  adjustRotatedSecretOutputBase64(record);
  record->Value.LdapPayload.reset();
  record->Value.AzureStorageAccountPayload.reset();
  record->Value.GraceSecretKey.clear();
}

Result<void> GetRotatedSecretValueParams::preRun(const client::RunContext&, cli::Context&, bool) {
  return ValidateIgnoreCacheParams(ignoreCacheBoolean);
}

namespace {

// The platform read of one version; the latest one is written to (or, when
// locked on read, dropped from) the cache under key.
Result<types::GetRotatedSecretValueOutput> fetchWithCacheSave(sdk::Client* client, const std::string& key,
                                                              const std::string& name, int32_t version) {
  if (client == nullptr) return Fail("no platform client");
  types::GetRotatedSecretValueInput in;
  in.Name = name;
  in.Version = version;
  auto res = client->GetRotatedSecretValue(in);
  if (!res) {
    // A secret the platform no longer knows must not be served from the cache.
    removeZombieSecretFromCache(res.error(), name, key);
    return res;
  }
  adjustRotatedSecretOutput(&*res);
  if (client::cache::Enabled() && version == 0 && !key.empty()) {
    if (res->LockOnRead) {
      client::cache::Remove(key);
    } else {
      (void)client::cache::Set(key, Any::Of(*res));
    }
  }
  return res;
}

}  // namespace

Result<types::GetRotatedSecretValueOutput> GetRotatedSecretValueParams::getRotatedSecretValueWithCacheSave(
    sdk::Client* client, const std::string& key, const std::string& name) {
  return fetchWithCacheSave(client, key, name, Version);
}

void GetRotatedSecretValueParams::refreshInBackground(sdk::Client* client, const std::string& key,
                                                      const std::string& name) {
  if (!client::cache::HasDUZConnectivity()) return;
  client::cache::runRefreshAlone(
      [client, key, name, version = Version] { (void)fetchWithCacheSave(client, key, name, version); });
}

types::GetRotatedSecretValueOutput GetRotatedSecretValueParams::getRsValueForSpecificHost(
    const types::GetRotatedSecretValueOutput& record) {
  if (record.Value.LinkedHosts.empty()) {
    warningMessage = kNoLinkedHosts;
    return record;
  }
  // Only the host of exactly this name: a part of a name would hand out
  // another host's credentials.
  auto it = record.Value.LinkedHosts.find(Host);
  if (it == record.Value.LinkedHosts.end()) {
    warningMessage = kHostNotFound;
    return record;
  }
  types::GetRotatedSecretValueOutput out;
  out.Value = it->second;
  return out;
}

client::RunResult GetRotatedSecretValueParams::run(const client::RunContext&, sdk::Client* client, bool,
                                                   const std::string& name) {
  std::string key;
  if (client::cache::Enabled()) {
    if (auto callerKey = GetSecretCacheKey(client))
      key = rotatedSecretValueCacheKey(*callerKey, name);
  }

  std::optional<types::GetRotatedSecretValueOutput> record;
  if (Version == 0 && client::cache::Enabled() && !key.empty() &&
      (!client::cache::HasDUZConnectivity() || !ignoreCacheBoolean)) {
    if (auto hit = client::cache::Get(key)) {
      if (const auto* cached = hit->As<types::GetRotatedSecretValueOutput>()) {
        refreshInBackground(client, key, name);
        record = *cached;
      }
    }
  }
  if (!record) {
    auto res = getRotatedSecretValueWithCacheSave(client, key, name);
    if (!res) return Wrapf(res.error(), "failed to get the value of the requested secrets: {}");
    record = std::move(*res);
  }
  if (!Host.empty()) return Any::Of(getRsValueForSpecificHost(*record));
  return Any::Of(*record);
}

Result<void> GetRotatedSecretValueParams::output(cli::Context& fctx) {
  if (!warningMessage.empty()) fctx.Printf("{}", fctx.Color().Yellow(warningMessage));
  // The value itself is printed by the runner, as indented JSON.
  return Fail(client::ErrCommandNotExecuted());
}

}  // namespace morvelin::commands
