/*
 * Adapts the multi-layer cache to the interface that request handling uses. Calls are forwarded to
 * one shared cache object, and the adapter keeps no entries of its own. Where the underlying call
 * wants a context or an expiry that the interface lacks, a fixed one is supplied here.
 */
#include "gateway/requests/trevanic_gateway_cache.h"

namespace morvelin::gateway::requests {
namespace {

using cache::CacheOptions;
using cache::Ctx;

class trevanicGatewayCache final : public GatewayCache {
 public:
  explicit trevanicGatewayCache(std::shared_ptr<cache::TrevanicCache> c) : c_(std::move(c)) {}

  std::optional<Any> Get(const std::string& key) override { return c_->Get(key); }
  Result<void> SetWithOptions(const std::string& key, Any value, const CacheOptions* options) override {
    return c_->SetWithOptions(key, std::move(value), options);
  }
  void Remove(const std::string& key) override { c_->Remove(key); }
  bool HasDUZConnectivity() override { return c_->HasDUZConnectivity(); }
  bool IsRedisCacheEnabled() override { return c_->IsRedisCacheEnabled(); }
  Result<void> SetToRedisOnly(const std::string& key, const Any& value, const CacheOptions* options) override {
    return c_->SetToRedisOnly(key, value, options);
  }
  std::optional<Any> GetFromRedis(const std::string& key) override {
    // With Redis switched off this is a plain miss, and the cache is not asked.
    if (!c_->IsRedisCacheEnabled()) return std::nullopt;
    // A background context means a caller's cancellation does not reach this read.
    return c_->GetObjectFromRedisWithContext(Ctx::Background(), key);
  }
  bool TakeFromRedis(const std::string& key) override { return c_->TakeFromRedis(Ctx::Background(), key); }
  std::pair<std::string, bool> RedisGetString(const std::string& key) override { return c_->RedisGetString(key); }
  std::pair<int64_t, bool> RedisIncr(const std::string& key) override {
    // The interface has no expiry parameter, so a zero duration is passed.
    return c_->RedisIncrWithExpire(key, Duration(0));
  }
  std::optional<Any> GetFromLocalCache(const std::string& key) override { return c_->GetFromLocalCache(key); }
  std::pair<cache::RedisCacheItemMetadata, bool> Metadata(const std::string& key) override {
    return c_->Metadata(key);
  }
  Result<std::map<std::string, cache::RedisCacheItemMetadata>> KeysWithMetadataPrefix(
      const std::string& prefix) override {
    return c_->KeysWithMetadataPrefix(prefix);
  }

 private:
  // Shared ownership keeps the object alive as long as the adapter, but another owner can still
  // close it, as the test fixture does.
  std::shared_ptr<cache::TrevanicCache> c_;
};

}  // namespace

std::shared_ptr<GatewayCache> NewTrevanicGatewayCache(std::shared_ptr<cache::TrevanicCache> c) {
  // Null in gives null out, so an adapter from this factory has a cache behind it and the methods
  // can use c_ unchecked.
  if (!c) return nullptr;
  return std::make_shared<trevanicGatewayCache>(std::move(c));
}

}  // namespace morvelin::gateway::requests
