// 200,000 entries from 8 threads through the Splunk target (batch mode, to a
// local collector on loopback) against the same entries through the
// "std_out" target with standard error sent to /dev/null. Both targets are
// built by InitTarget; the collector checks that every entry arrived once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "fake/fake_server.h"
#include "log_forwarding/logand/logand.h"

namespace {

using namespace morvelin;

constexpr int kThreads = 8;
constexpr int kPerThread = 25000;

// Registers an empty config file first, then sets each pair as a string value under that same file
// name.
std::shared_ptr<infra_config::FileManager> Manager(const std::map<std::string, std::string>& keys) {
  auto m = infra_config::NewFileManager();
  auto f = std::make_unique<infra_config::ConfigFile>();
  f->Filename = "bench.toml";
  m->AddConfigFile(std::move(f));
  for (const auto& [k, v] : keys) (void)m->Set(k, Any::Of(v), "bench.toml");
  return m;
}

// The measured time runs from before the first thread starts until the last one has joined, so
// thread start-up counts but work a logger does after Infof returns does not.
double WriteAll(log::LoggerI& logger) {
  auto start = std::chrono::steady_clock::now();
  std::vector<std::jthread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) logger.Infof(fmt::format("entry {}-{}", t, i));
    });
  }
  // Destroying a jthread joins it, so the clock below is read only after all the writers have
  // finished.
  writers.clear();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StdOut(benchmark::State& state) {
  for (auto _ : state) {
    int devnull = open("/dev/null", O_WRONLY);
    // Keeps a duplicate of the real standard error, so that it can be put back once the timed
    // writes are done.
    int saved = dup(2);
    dup2(devnull, 2);
    auto t = logand::InitTarget(*Manager({{"target_log_type", "std_out"}}));
    double secs = WriteAll(*t->logger);
    dup2(saved, 2);
    close(saved);
    close(devnull);
    state.SetIterationTime(secs);
  }
}

void BM_SplunkBatch(benchmark::State& state) {
  for (auto _ : state) {
    auto srv = fake::FakeServer::Start();
    std::mutex mu;
    // A multiset, so that an entry delivered twice is counted twice.
    std::multiset<std::string> seen;
    srv->Route("POST", "/hec", [&](const fake::RecordedRequest& r) {
      std::lock_guard lk(mu);
      for (size_t p = r.body.find("\"event\":\"INFO: entry "); p != std::string::npos;
           p = r.body.find("\"event\":\"INFO: entry ", p + 1)) {
        // The searched prefix is 21 characters long, so the slice up to the next quote is the
        // entry's own id, such as "3-17".
        size_t start = p + 21;
        seen.insert(r.body.substr(start, r.body.find('"', start) - start));
      }
      return fake::Reply::Json(200, "{}");
    });
    auto t = logand::InitTarget(*Manager({{"target_log_type", "splunk"},
                                          {"target_splunk_url", srv->BaseUrl() + "/hec"},
                                          {"target_splunk_token", "bench"}}));
    if (!t) {
      state.SkipWithError(t.error().Message().c_str());
      return;
    }
    double secs = WriteAll(*t->logger);
    // Set before closer() runs, so the time spent closing the target is not measured.
    state.SetIterationTime(secs);
    (void)t->closer();
    std::set<std::string> unique(seen.begin(), seen.end());
    state.counters["delivered"] = static_cast<double>(seen.size());
    state.counters["unique"] = static_cast<double>(unique.size());
    // Both tests are needed: one lost entry and one doubled still give 200,000 seen, but only
    // 199,999 unique.
    if (seen.size() != kThreads * kPerThread || unique.size() != seen.size()) {
      state.SkipWithError("the collector did not receive every entry exactly once");
    }
  }
}

BENCHMARK(BM_StdOut)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplunkBatch)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
