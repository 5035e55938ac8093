// One render of the agent through a gateway store, against the same fetches
// made by a plain pool: 200 templates of 5 fetches each (every fetch with its
// relay login), the fake gateway answering at once on 127.0.0.1. Prints both
// times, their ratio, and the resident memory after 2 and after 102 renders.
//
// Not a row of bench/run.sh: it has no goal of its own, it shows what the
// gateway store adds to the same fetches; the agent's row there measures
// the agent as a user runs it (`agent start`, 100 templates).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/agent/gateway_store.h"
#include "client/agent/renderer.h"
#include "fake/gateway/fake_gateway.h"

using namespace morvelin;

namespace {

long rssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  auto gw = fake::FakeGateway::Start();
  if (!gw) return 1;
  gw->AnswerRelayLogins("t");
  for (int i = 0; i < 5; ++i) gw->SetAgentSecret("/s" + std::to_string(i), "v" + std::to_string(i));
  char tmpl[] = "/tmp/agent-bench-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  agent::RendererConfig cfg;
  std::string text;
  for (int i = 0; i < 5; ++i) text += "{{ (secret \"/s" + std::to_string(i) + "\").Data.Value }}\n";
  for (int i = 0; i < 200; ++i) {
    std::string src = dir + "/t" + std::to_string(i) + ".tmpl";
    std::ofstream(src) << text;
    cfg.Files.push_back({src, dir + "/out" + std::to_string(i)});
  }
  agent::AuthConfig auth{"access_key", "p-bench", "k", "", gw->BaseUrl()};
  auto tokens = agent::NewCurlTokenProviderFromConfig(auth);
  auto store = std::make_shared<agent::ProxyClient>(gw->BaseUrl(), *tokens);
  std::atomic<int> failures{0};
  auto r = agent::Renderer::New(cfg, store, [&](const std::string&, const std::string&, const Error& e) {
    if (failures++ == 0) std::fprintf(stderr, "%s\n", e.Message().c_str());
  });
  if (!r) return 1;

  (*r)->Render();  // warm-up: connections and caches
  auto t0 = std::chrono::steady_clock::now();
  (*r)->Render();
  double render = seconds(std::chrono::steady_clock::now() - t0);

  std::atomic<int> next{0};
  t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (size_t w = 0; w < agent::kRenderPoolSize; ++w)
    pool.emplace_back([&] {
      while (next.fetch_add(1) < 2000) (void)store->GetSecretValue(agent::Context::Background(), "/s1");
    });
  for (auto& t : pool) t.join();
  double plain = seconds(std::chrono::steady_clock::now() - t0);

  // The fake keeps every request it served; it is emptied between renders
  // so that only the agent's memory is measured.
  gw->Server().ClearRequests();
  long before = rssKiB();
  for (int i = 0; i < 100; ++i) {
    (*r)->Render();
    gw->Server().ClearRequests();
  }
  long after = rssKiB();
  std::printf("render of 200 templates x 5 fetches: %.3f s\nplain pool of %zu, 2000 fetches: %.3f s\nratio: %.2f\n",
              render, agent::kRenderPoolSize, plain, render / plain);
  std::printf("resident memory: %ld KiB after 2 renders, %ld KiB after 102\nfailures: %d\n", before, after,
              failures.load());
  std::filesystem::remove_all(dir);
  return 0;
}
