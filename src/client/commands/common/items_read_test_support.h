// The fixture shared by the tests of the item commands: a registry with one
// family of commands over a fake platform, with every client of the run being
// that platform (included by *_test.cpp only).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/cache/cache.h"
#include "client/cache/cache_sync.h"
#include "client/commands/common/families.h"
#include "client/test_support.h"
#include "core/urlx.h"

namespace morvelin::commands::testing {

template <class Platform, void (*RegisterFamily)(client::Registry&) = RegisterItemReadCommands>
class ItemCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client::ProfileServices s;
    s.isCacheDisabled = [] { return true; };
    s.getClientProfile = [](const std::string& name, bool) -> Result<config::ClientProfile> {
      config::ClientProfile p;
      p.ProfileName = name;
      return p;
    };
    s.resolveDefaultProfileName = [] { return std::string("default"); };
    s.createClientFromProfile =
        [this](const config::ClientProfile&,
               const std::vector<sdk::ClientOption>&) -> Result<std::shared_ptr<sdk::AdminClient>> {
      clientsBuilt++;
      return std::shared_ptr<sdk::AdminClient>(platform);
    };
    client::SetProfileServices(s);
    client::RunnerHooks h;
    h.gatewayURL = [] { return std::string(); };
    h.isCurlContext = [] { return false; };
    h.applyTrustedTLSCertificateFile = [](const std::string&) {};
    client::SetRunnerHooks(h);
    RegisterFamily(reg);
  }
  void TearDown() override {
    client::ResetProfileServices();
    client::ResetRunnerHooks();
  }

  client::testing::RunOutcome Run(const std::vector<std::string>& args) { return client::testing::RunLine(reg, args); }

  std::shared_ptr<Platform> platform = std::make_shared<Platform>();
  int clientsBuilt = 0;
  client::Registry reg;
};

// A cache held in memory, as a process with a real cache would have.
class MemoryCache final : public client::cache::Cache {
 public:
  std::atomic<bool> online{true};
  void Close() override {}
  bool ClusterCacheEnabled() override { return false; }
  void DeleteAllItemsForTest() override {}
  bool Enabled() override { return true; }
  std::optional<Any> Get(const std::string& key) override {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  bool HasDUZConnectivity() override { return online; }
  Result<std::map<std::string, Any>> Keys(const std::string&) override {
    std::lock_guard lock(mu_);
    return entries_;
  }
  void Remove(const std::string& key) override {
    std::lock_guard lock(mu_);
    entries_.erase(key);
  }
  Result<void> Set(const std::string& key, Any value) override {
    std::lock_guard lock(mu_);
    entries_[key] = std::move(value);
    return {};
  }
  Result<void> SetWithOptions(const std::string& key, Any value, const client::cache::CacheOptions*) override {
    return Set(key, std::move(value));
  }
  std::map<std::string, std::string> Values(const std::string& key) {
    auto v = Get(key);
    if (!v || v->As<std::map<std::string, std::string>>() == nullptr) return {};
    return *v->As<std::map<std::string, std::string>>();
  }

 private:
  std::mutex mu_;
  std::map<std::string, Any> entries_;
};

// Puts a memory cache behind the cache front-end for the life of the object;
// at its end started refreshes are let finish and the no-op cache returns.
struct ActiveMemoryCache {
  std::shared_ptr<MemoryCache> cache = std::make_shared<MemoryCache>();
  ActiveMemoryCache() { client::cache::SetActiveCache(cache); }
  ~ActiveMemoryCache() {
    client::cache::ResetCacheSyncForTesting();
    client::cache::SetActiveCache(nullptr);
  }
};

// Platform credentials whose token names the caller "p-1" with sub_params
// "s": the caller key of a cache entry is then
// "p-1_03c7c0ace395d80182db07ae2c30f034".
inline void GiveCallerKey(client::testing::FakeClient& platform) {
  platform.creds.creds.DUZAccessCredentials =
      "h." + urlx::Base64RawURLEncode(R"({"access_id":"p-1","sub_params":"s"})") + ".sig";
}

}  // namespace morvelin::commands::testing
