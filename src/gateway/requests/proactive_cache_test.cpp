/*
 * Exercises the proactive cache against a real redis-server with a small RBAC matrix, covering
 * filtered reads and lists, settings from the environment, the administrator's readable paths and
 * the value fence. The Proactive fixture installs the cache and its matrix and switches the cache
 * off again when it goes out of scope. Hooks, environment variables and the kept administrator's
 * client belong to the whole process, so tests that set them also clear them. BumpingCache stands
 * between the code and the cache to move a fence at the exact moment of a write.
 */
#include "gateway/requests/proactive_cache.h"

#include <gtest/gtest.h>

#include "gateway/requests/runtime_hooks.h"
#include "gateway/requests/test_support.h"
#include "infra/types/classic_keys.h"
#include "infra/types/reverse_rbac.h"
#include "infra/types/secret_values.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::gateway::requests {
namespace {

using testing::ErrorOf;

// A proactive cache on redis-server holding an RBAC matrix in which the
// readers (by default "p-reader") may read and list everything but "/a/*".
struct Proactive {
  testing::InstalledCache installed;
  explicit Proactive(const std::vector<std::string>& readers = {"p-reader"}) {
    // The matrix goes only into local memory, which is where buildRbacObjectForClient looks for
    // it.
    installed.Trevanic().SetLocalOnly("RBAC:___MATRIX___", Any::Of(testing::ReadersMatrix("/a/*", readers)));
    SetNewProActiveCache(true, installed.Handle());
  }
  // The destructor's body runs before installed is destroyed, so the global handle is dropped
  // while the cache still exists.
  ~Proactive() { SetNewProActiveCache(false, nullptr); }
  // The two locks are separate: lockOnRead goes into the metadata, valueLock into the value
  // itself. Each must be enough on its own to refuse a read.
  void Put(const std::string& path, const std::string& value, bool lockOnRead = false, bool valueLock = false) {
    types::GetSecretValueOutput out;
    out.Value = value;
    out.LockOnRead = valueLock;
    cache::RedisCacheMetadataInput md;
    md.ItemID = "77";
    md.ItemName = path;
    md.LockOnRead = lockOnRead;
    saveSecretValueWithMetadataDirect(path, Any::Of(out), md);
  }
};

// Gives the value or "error:" and the message, so that one table can hold both outcomes. A
// successful result must hold a GetSecretValueOutput.
std::string ValueOf(const Result<Any>& r) {
  if (!r) return "error:" + r.error().Message();
  return r->As<types::GetSecretValueOutput>()->Value;
}

TEST(ProactiveCache, OffUnlessTheGatewayTurnsItOn) {
  SetNewProActiveCache(false, nullptr);
  EXPECT_FALSE(IsNewProActiveCacheEnabled());
  // The path is valid, so the failure comes from the missing cache and not from the check for an
  // empty path.
  EXPECT_EQ(ErrorOf(ListItemsByPathFromCache("/x")), "[ListItemsByPathFromCache] cache is not initialized");
}

TEST(ProactiveCache, ReadsAreFilteredByTheCallersRules) {
  Proactive pc;
  EXPECT_TRUE(IsNewProActiveCacheEnabled());
  pc.Put("/open/s", "v-open");
  // Stored although the reader may not see it, so the refusal below comes from the rules and not
  // from a miss.
  pc.Put("/a/b", "v-denied");
  pc.Put("/open/locked", "v-locked", true);
  pc.Put("/open/self-locked", "v-self", false, true);

  struct Case {
    std::string path, accessId, want;
  } cases[] = {
      {"/open/s", "p-reader", "v-open"},
      {"open/s", "p-reader", "v-open"},
      {"/a/b", "p-reader", "error:rbacObj - read not allowed for client"},
      // Without its leading "/" the path is still the denied one.
      {"a/b", "p-reader", "error:rbacObj - read not allowed for client"},
      {"/open/locked", "p-reader", "error:secret is configured with lock-on-read and cannot be retrieved from cache"},
      {"/open/self-locked", "p-reader",
       "error:secret is configured with lock-on-read and cannot be retrieved from cache"},
      {"/open/missing", "p-reader", "error:secret value - not in cache"},
      {"/open/s", "p-stranger", "error:no rbacObj for client"},
      {"/open/s", "", "error:missing accessId"},
  };
  // The claims are empty, so the access id alone selects the rules.
  for (const auto& c : cases) EXPECT_EQ(ValueOf(getSecretValueIfRbacAllows(c.path, c.accessId, {})), c.want) << c.path;

  auto cached = CachedSecretsMetadata();
  ASSERT_TRUE(cached) << cached.error().Message();
  auto listed = filterItemsByListRBAC("p-reader", {}, *cached);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->count("/open/s"));
  // "/a/b" is in the cached metadata, and the list rule removes it.
  EXPECT_FALSE(listed->count("/a/b"));
  EXPECT_EQ(listed->at("/open/s").ItemID, 77);
  // An unknown caller gets an empty list here, whereas a read by the same caller fails.
  EXPECT_TRUE(filterItemsByListRBAC("p-stranger", {}, *cached)->empty());
  EXPECT_EQ(CachedSecretItemID("/open/s"), (std::pair<int64_t, bool>{77, true}));
}

TEST(ProactiveCache, SettingsFromTheEnvironment) {
  cache::testing::LogCapture logs;
  struct Case {
    const char* interval;
    int64_t wantMinutes;
  } cases[] = {{"2", 5}, {"10", 10}, {" 7 ", 7}, {"abc", 5}};
  // "2" is raised to the floor of five minutes, " 7 " is trimmed, and "abc" falls back to the
  // default, which is also five.
  for (const auto& c : cases) {
    ::setenv("PROACTIVE_CACHE_RBAC_INTERVAL_MIN", c.interval, 1);
    EXPECT_EQ(ReadProactiveCacheSettings().rbacInterval.ns, Minutes(c.wantMinutes).ns) << c.interval;
  }
  // The result for "abc" equals that for "2", so only this warning shows that the text was
  // rejected.
  EXPECT_TRUE(logs->Has("[proactive-cache] invalid PROACTIVE_CACHE_RBAC_INTERVAL_MIN=\"abc\", using default=5m0s"));
  ::unsetenv("PROACTIVE_CACHE_RBAC_INTERVAL_MIN");
  ::setenv("PROACTIVE_CACHE_WORKERS", "0", 1);
  ::setenv("READ_RBAC_REDIS_TIMEOUT_SEC", "30", 1);
  auto s = ReadProactiveCacheSettings();
  // "0" is a number but below the minimum of one worker, so the default of 3 stays.
  EXPECT_EQ(s.workers, 3);
  EXPECT_EQ(s.readRbacRedisTimeout.ns, Seconds(30).ns);
  EXPECT_TRUE(logs->Has("[proactive-cache] invalid PROACTIVE_CACHE_WORKERS=\"0\", using default=3"));
  EXPECT_TRUE(logs->Has("[proactive-cache] READ_RBAC_REDIS_TIMEOUT_SEC applied, read RBAC Redis timeout: 30s"));
  ::unsetenv("PROACTIVE_CACHE_WORKERS");
  ::unsetenv("READ_RBAC_REDIS_TIMEOUT_SEC");

  EXPECT_EQ(s.packageName, "proactive_cache");
  EXPECT_EQ(s.listItemsPackageName, "proactive_cache_list_items");
  ::setenv("K8S_PROACTIVE_CONFIG_CACHING", "true", 1);
  // The settings are read afresh on each call, so the variable set just above takes effect here.
  s = ReadProactiveCacheSettings();
  EXPECT_EQ(s.packageName, "");
  EXPECT_EQ(s.listItemsPackageName, "");
  ::unsetenv("K8S_PROACTIVE_CONFIG_CACHING");
}

// The gateway administrator (a real client logged in at the fake platform)
// is identified by its credentials' claims; its client is asked for once.
TEST(ProactiveCache, GatewayAdministratorReadableSet) {
  sdk::internal::platformtest::PlatformClient admin("[]");
  ASSERT_TRUE(admin.client);
  // The administrator's own access id becomes the reader in the matrix, so the claims of the real
  // client must lead to these rules.
  Proactive pc({admin.platform->Access().accessId});
  int asked = 0;
  // Installs a provider that returns r and counts its calls in asked.
  auto provide = [&](Result<std::shared_ptr<sdk::AdminClient>> r) {
    UpdateHooks([&asked, r](RuntimeHooks& h) {
      h.AdminAccountClient = [&asked, r] {
        asked++;
        return r;
      };
    });
  };
  // A client kept from earlier in the process would be returned without asking the provider, and
  // the count would be wrong.
  ResetProActiveCacheClientForTesting();
  provide(std::shared_ptr<sdk::AdminClient>(admin.client));

  // Paths come back as they were given: "a/b" is denied like "/a/b", and the empty path is present
  // with false.
  std::map<std::string, bool> want{{"/open/s", true}, {"open/s", true}, {"/a/b", false}, {"a/b", false}, {"", false}};
  EXPECT_EQ(GatewayAdminReadableSet({"/open/s", "open/s", "/a/b", "a/b", ""}), want);
  EXPECT_EQ(GatewayAdminReadableSet({"/other"}), (std::map<std::string, bool>{{"/other", true}}));
  // Two lookups, one request: the second one used the kept client.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(GatewayAdminReadableSet({}).empty());
  EXPECT_FALSE(rbacAllowsReadOnPath(std::nullopt, "/open/s"));

  // An administrator the matrix does not know has no rules.
  pc.installed.Trevanic().SetLocalOnly("RBAC:___MATRIX___", Any::Of(types::ReverseRBACMatrixOutput{}));
  EXPECT_FALSE(gatewayAdminRbacObject());
  // Without rules the set is empty, rather than holding the path with false.
  EXPECT_TRUE(GatewayAdminReadableSet({"/open/s"}).empty());

  // The working client is still kept and would hide the refused login.
  ResetProActiveCacheClientForTesting();
  provide(Fail("login refused"));
  EXPECT_EQ(ErrorOf(getProActiveCacheClient()), "Fail to get Gateway admin client login refused");
  EXPECT_TRUE(GatewayAdminReadableSet({"/open/s"}).empty());
  // The provider refers to the local asked, so the hook must be cleared before the test ends.
  UpdateHooks([](RuntimeHooks& h) { h.AdminAccountClient = nullptr; });
  ResetProActiveCacheClientForTesting();
}

TEST(ProactiveCache, RewritingValueKeys) {
  std::map<std::string, cache::RedisCacheItemMetadata> m{
      {"VALUE:/x/y", {.ObjType = "STATIC_SECRET"}},
      {"VALUE:", {.ObjType = "STATIC_SECRET"}},
      {"OTHER:/z", {.ObjType = "STATIC_SECRET"}},
      {"VALUE:/typeless", {}},
  };
  rewriteValueCacheKeysInPlace(m);
  // Only the first entry survives: the others lack a path, the right prefix or a type.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.begin()->first, "/x/y");
}

// Bumps the fence of a path while a value is being written, as an
// invalidation on another gateway would.
class BumpingCache : public GatewayCache {
 public:
  // The path must be given with its leading "/", because SetWithOptions appends it to the fence
  // prefix as it is.
  BumpingCache(std::shared_ptr<GatewayCache> inner, std::string path) : in_(std::move(inner)), path_(std::move(path)) {}
  std::optional<Any> Get(const std::string& k) override { return in_->Get(k); }
  Result<void> SetWithOptions(const std::string& k, Any v, const cache::CacheOptions* o) override {
    auto r = in_->SetWithOptions(k, std::move(v), o);
    // The bump follows the store, so it falls between the two fence checks of
    // SaveSecretValueWithMetadataForFence. The first check passes and the second must catch it.
    in_->RedisIncr("Fence:VALUE:" + path_);
    return r;
  }
  void Remove(const std::string& k) override { in_->Remove(k); }
  bool HasDUZConnectivity() override { return true; }
  bool IsRedisCacheEnabled() override { return in_->IsRedisCacheEnabled(); }
  Result<void> SetToRedisOnly(const std::string& k, const Any& v, const cache::CacheOptions* o) override {
    return in_->SetToRedisOnly(k, v, o);
  }
  std::optional<Any> GetFromRedis(const std::string& k) override { return in_->GetFromRedis(k); }
  bool TakeFromRedis(const std::string& k) override { return in_->TakeFromRedis(k); }
  std::pair<std::string, bool> RedisGetString(const std::string& k) override { return in_->RedisGetString(k); }
  std::pair<int64_t, bool> RedisIncr(const std::string& k) override { return in_->RedisIncr(k); }
  std::optional<Any> GetFromLocalCache(const std::string& k) override { return in_->GetFromLocalCache(k); }
  std::pair<cache::RedisCacheItemMetadata, bool> Metadata(const std::string& k) override { return in_->Metadata(k); }
  Result<std::map<std::string, cache::RedisCacheItemMetadata>> KeysWithMetadataPrefix(const std::string& p) override {
    return in_->KeysWithMetadataPrefix(p);
  }

 private:
  std::shared_ptr<GatewayCache> in_;
  std::string path_;
};

TEST(ProactiveCache, ValueFence) {
  Proactive pc;
  cache::testing::LogCapture logs;
  auto& redis = pc.installed.Redis();
  types::GetClassicKeyValueOutput key;
  cache::RedisCacheMetadataInput md;

  // The generation is written straight to Redis, as if another gateway had set it.
  redis.Cli({"SET", "Fence:VALUE:/k/one", "3"});
  // Read without the leading "/", which must lead to the same fence key.
  EXPECT_EQ(ValueCacheFenceGeneration("k/one"), 3);
  SaveSecretValueWithMetadataForFence("/k/one", Any::Of(key), md, 3);
  EXPECT_TRUE(pc.installed.Handle()->Get("VALUE:/k/one"));

  // An invalidation during the write: the value is removed again.
  SetNewProActiveCache(true, std::make_shared<BumpingCache>(pc.installed.Handle(), "/k/two"));
  redis.Cli({"SET", "Fence:VALUE:/k/two", "3"});
  SaveSecretValueWithMetadataForFence("/k/two", Any::Of(key), md, 3);
  // The fence went from 3 to 4 during the store, which shows that the write did take place and was
  // then undone.
  EXPECT_EQ(redis.Cli({"GET", "Fence:VALUE:/k/two"}), "4");
  // The value is looked up in the wrapped cache itself, where the store had put it.
  EXPECT_FALSE(pc.installed.Handle()->Get("VALUE:/k/two"));
  EXPECT_TRUE(logs->Has("[Proactive Cache Curl V2] removing VALUE: for /k/two: fence advanced during write"));
  SetNewProActiveCache(true, pc.installed.Handle());

  // A tombstone without its generation: re-created by one INCR, and a writer
  // expecting 0 is refused.
  redis.Cli({"SET", "Fence:VALUE:tomb:/k/three", "1"});
  // No generation exists, so even the expectation of a path that was never fenced is refused.
  EXPECT_FALSE(valueCacheFenceAllowsWrite("/k/three", 0));
  SaveSecretValueWithMetadataForFence("/k/three", Any::Of(key), md, 0);
  EXPECT_FALSE(pc.installed.Handle()->Get("VALUE:/k/three"));
  EXPECT_TRUE(logs->Has("skip VALUE: write for /k/three: fence advanced or unknown after invalidate (expected 0)"));
  // INCR on the missing key starts at 1. Reading the generation is what re-creates the fence; the
  // refused write before it did not.
  EXPECT_EQ(ValueCacheFenceGeneration("/k/three"), 1);
  // A TTL of -1 means that the key exists and has no expiry.
  EXPECT_EQ(redis.Cli({"TTL", "Fence:VALUE:/k/three"}), "-1");

  // Classic-key values go through the fence with the generation read now.
  SaveSecretValueWithMetadata("/k/four", Any::Of(key), md);
  // The path has no fence, so the generation read is 0, both checks agree with it and the value
  // stays.
  EXPECT_TRUE(pc.installed.Handle()->Get("VALUE:/k/four"));
}

}  // namespace
}  // namespace morvelin::gateway::requests
