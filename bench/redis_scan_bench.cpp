// A Redis key scan of a large cache against what the server holds for it:
// one redis-server on loopback started here, N hashes CachedObject-<i> of
// one small field ("n" = i) written by one server-side script, then listed
// with HGetKeysValues at 500 a round. Prints one line:
//
//   scan keys N peak BYTES server BYTES held BYTES seconds S
//
// peak: the rise of this process's peak resident size (VmHWM) over its
// resident size before the scan; server: the server's used_memory once
// loaded; held: what the listing counts against its bound.
//
//   build-bench/bench/redis_scan_bench [N]     # N defaults to 5,000,000
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "infra/redis_utils/redis_client.h"
#include "infra/redis_utils/testing/redis_server.h"

namespace {

using namespace morvelin;

// A "Name:   123 kB" line of /proc/self/status, in bytes.
size_t statusBytes(const std::string& name) {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10) * 1024;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 5000000;
  const std::string dir = redis_testing::TempDir();
  int status = 2;
  {
    redis_testing::RedisServer server(dir, {.password = "bench-pass"});
    if (!server.Start()) {
      std::fprintf(stderr, "redis_scan_bench: redis-server could not be started\n");
    } else {
      const std::string loaded = server.Cli(
          {"EVAL",
           "for i = 1, tonumber(ARGV[1]) do redis.call('HSET', 'CachedObject-' .. i, 'n', i) end "
           "return redis.call('DBSIZE')",
           "0", std::to_string(n)});
      const std::string info = server.Cli({"INFO", "memory"});
      const auto at = info.find("used_memory:");
      const size_t used = at == std::string::npos ? 0 : std::strtoull(info.c_str() + at + 12, nullptr, 10);
      auto c = redis_utils::CreateNewRedisClient(server.Address(), "bench-pass", std::nullopt, {});
      const size_t before = statusBytes("VmRSS");
      const auto start = std::chrono::steady_clock::now();
      auto all = c->HGetKeysValues("CachedObject-", 500);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const size_t peak = statusBytes("VmHWM") - before;
      if (loaded != std::to_string(n) || used == 0) {
        std::fprintf(stderr, "redis_scan_bench: the server holds %s keys (INFO gave %zu bytes)\n", loaded.c_str(),
                     used);
      } else if (!all) {
        std::fprintf(stderr, "redis_scan_bench: %s\n", all.error().Message().c_str());
      } else if (all->size() != static_cast<size_t>(n)) {
        std::fprintf(stderr, "redis_scan_bench: listed %zu of %ld keys\n", all->size(), n);
      } else {
        std::printf("scan keys %ld peak %zu server %zu held %zu seconds %.1f\n", n, peak, used, all->HeldBytes(),
                    seconds);
        status = 0;
      }
      c->Close();
    }
  }
  redis_testing::RemoveAll(dir);
  return status;
}
