// Cost of the Redis target's command executor over the bare command, on one
// redis-server on loopback started here: an LRANGE of 10,000 elements of
// 1 KiB through RedisExecuteCommand (connect, rows converted, size computed,
// limits checked) against the same LRANGE read through the same connection
// layer without conversion (also on a new connection each time).
//
// Not a row of bench/run.sh: the executor is the gateway's target query, not
// the command-line program, and has no goal yet (Google Benchmark's figures
// for comparison between versions).
#include <benchmark/benchmark.h>

#include "infra/redis_utils/resp.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "targets/redis_connector.h"

namespace {

using namespace morvelin;

struct Env {
  std::string dir = redis_testing::TempDir();
  redis_testing::RedisServer server{dir, {.password = "bench-pass"}};
  types::DbTargetDetails target;
  Env() {
    server.Start();
    target = {.DbUserName = "default", .DbHostName = "127.0.0.1", .DbPwd = "bench-pass",
              .DbPort = std::to_string(server.Port())};
    auto conn = redis_utils::NewConn({.address = server.Address(), .password = "bench-pass"});
    const auto ctx = redis_utils::Ctx::Background();
    (void)conn->Do(ctx, {"DEL", "big"});
    for (int batch = 0; batch < 10; ++batch) {
      redis_utils::Args cmd{"RPUSH", "big"};
      for (int i = 0; i < 1000; ++i) cmd.push_back(std::string(1024, static_cast<char>('a' + (i % 26))));
      (void)conn->Do(ctx, cmd);
    }
    conn->Close();
  }
  ~Env() {
    server.Stop();
    redis_testing::RemoveAll(dir);
  }
};

Env& env() {
  static Env e;
  return e;
}

void BM_BareLRange(benchmark::State& st) {
  const auto ctx = redis_utils::Ctx::Background();
  for (auto _ : st) {
    auto conn = redis_utils::NewConn({.address = env().server.Address(), .username = "default",
                                      .password = "bench-pass"});
    auto r = conn->Do(ctx, {"PING"});
    auto rows = conn->Do(ctx, {"LRANGE", "big", "0", "-1"});
    if (!rows || rows->elements.size() != 10000) st.SkipWithError("LRANGE failed");
    benchmark::DoNotOptimize(rows);
    conn->Close();
  }
}
BENCHMARK(BM_BareLRange)->Unit(benchmark::kMillisecond);

void BM_RedisExecuteCommand(benchmark::State& st) {
  const auto ctx = redis_utils::Ctx::Background();
  for (auto _ : st) {
    auto rows = targets::RedisExecuteCommand(ctx, env().target, "LRANGE big 0 -1", 10000, 10485760 * 2);
    if (!rows || rows->size() != 10000) st.SkipWithError("RedisExecuteCommand failed");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_RedisExecuteCommand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
