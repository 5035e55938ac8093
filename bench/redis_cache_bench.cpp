// Cost of the gateway cache's Redis layer over the bare commands, on one
// redis-server on loopback started here: a cached 4 KiB secret value read
// (HGETALL, AES-SIV, JSON) against a bare HGETALL of the same hash, and its
// write (the hash, both index entries and the expiry entry in one pipeline)
// against a bare pipelined HSET of the same fields.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/urlx.h"
#include "infra/cache/trevanic_cache.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "infra/types/secret_values.h"

namespace {

using namespace morvelin;

struct Env {
  std::string dir = redis_testing::TempDir();
  redis_testing::RedisServer server{dir, {.password = "bench-pass"}};
  std::shared_ptr<cache::TrevanicCache> c;
  Any value;
  cache::CacheOptions opts;
  std::vector<std::string> fields;
  Env() {
    server.Start();
    setenv("REDIS_ADDR", server.Address().c_str(), 1);
    setenv("REDIS_PASS", "bench-pass", 1);
    setenv("CACHE_ENCRYPTION_KEY", urlx::Base64StdEncode(std::string(64, 'k')).c_str(), 1);
    c = cache::NewTrevanicCache({});
    c->SetupRedisCache(http_ex::CancelContext::Background());
    types::GetSecretValueOutput v;
    v.Value = std::string(4096, 'x');
    v.Version = 3;
    value = Any::Of(v);
    opts.Metadata = cache::RedisCacheMetadataInput{.DisplayId = "d-1", .ItemID = "101", .ItemName = "/bench"};
    opts.ExpirationDuration = Hours(1);
    opts.LastModifiedTs = 1;
    (void)c->setToRedisWithOptions("bench", value, &opts);
    auto h = c->RedisClient()->HGetAll("CachedObject-bench");
    for (const auto& [k, val] : *h) {
      fields.push_back(k);
      fields.push_back(val);
    }
  }
  ~Env() {
    c->Close();
    server.Stop();
    redis_testing::RemoveAll(dir);
  }
};

Env& env() {
  static Env e;
  return e;
}

void BM_BareHGetAll(benchmark::State& st) {
  auto conn = env().c->RedisClient()->GetClient();
  for (auto _ : st) benchmark::DoNotOptimize(conn->Do(http_ex::CancelContext::Background(), {"HGETALL", "CachedObject-bench"}));
}
void BM_CachedRead(benchmark::State& st) {
  for (auto _ : st) {
    auto v = env().c->GetObjectFromRedisWithContext(http_ex::CancelContext::Background(), "bench");
    if (!v) st.SkipWithError("miss");
    benchmark::DoNotOptimize(v);
  }
}
void BM_BarePipelinedHSet(benchmark::State& st) {
  auto conn = env().c->RedisClient()->GetClient();
  redis_utils::Args cmd{"HSET", "CachedObject-bare"};
  cmd.insert(cmd.end(), env().fields.begin(), env().fields.end());
  for (auto _ : st) benchmark::DoNotOptimize(conn->Pipeline(http_ex::CancelContext::Background(), {cmd}));
}
void BM_CachedWrite(benchmark::State& st) {
  for (auto _ : st) {
    if (!env().c->setToRedisWithOptions("bench", env().value, &env().opts)) st.SkipWithError("write failed");
  }
}

BENCHMARK(BM_BareHGetAll);
BENCHMARK(BM_CachedRead);
BENCHMARK(BM_BarePipelinedHSet);
BENCHMARK(BM_CachedWrite);

}  // namespace

BENCHMARK_MAIN();
