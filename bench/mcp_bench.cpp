// Round trips of `morvelin mcp` over its pipes, with the fake gateway
// answering at once on loopback, against one direct POST of the same body
// to the same fake with the same HTTP client:
//
//   tools/list                      median and 99th percentile
//   tools/call list_groups          (one V2 POST) median and 99th percentile
//   the direct POST                 median and 99th percentile
//   tools/call with 8 in flight     median and 99th percentile per call,
//                                   each batch of 8 taken right after one
//                                   call alone, whose figures are printed
//                                   beside them ("1 beside 8 at once")
//   tools/call describe_item        (a read tool of the catalogue, one V2
//                                   POST) median and 99th percentile
//   one-shot describe-item          `morvelin describe-item` of an item of
//                                   the same name and type, kept credentials,
//                                   against the fake platform this program
//                                   also runs (the one-shot command reads
//                                   through the account service, the session
//                                   through the gateway's V2 API), its runs
//                                   taken between the describe_item calls
//
// The figures only: bench/run.sh holds the goals (its mcp rows).
//
// Usage: mcp_bench [rounds]   ($MORVELIN_BIN: the binary)
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json.h"
#include "e2e/interactive.h"
#include "e2e/process.h"
#include "fake/gateway/fake_gateway.h"
#include "fake/gateway/v2_store.h"
#include "fake/platform/platform.h"
#include "infra/http_ex/http_client.h"

using namespace morvelin;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  double median = 0, p99 = 0;
};
Figures Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

std::string Call(int id, const std::string& method, const std::string& params) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}","params":{}}})", id, method, params);
}

// The id of an answer line (-1 when it has none).
int IdOf(const std::string& line) {
  auto v = json::ParseAny(line);
  const AnyMap* m = v ? v->As<AnyMap>() : nullptr;
  if (m == nullptr) return -1;
  auto it = m->find("id");
  const double* d = it == m->end() ? nullptr : it->second.As<double>();
  return d != nullptr ? static_cast<int>(*d) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  e2e::TempDir home;
  auto p = fake::FakePlatform::Start({.kfmCount = 3});
  if (!p) {
    std::cerr << p.error().Message() << "\n";
    return 2;
  }
  auto& platform = **p;
  auto gw = fake::FakeGateway::Start();
  if (!gw) return 2;
  gw->V2().AddItem(R"({"item_name":"/bench/item","item_type":"STATIC_SECRET","item_tags":["bench"]})");
  fake::WriteClientSettings(home.path(), platform.AccountUrl());
  e2e::ProcessOptions o;
  o.home = home.path();
  o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
  o.unsetEnv = {"MORVELIN_GATEWAY_URL"};
  o.timeoutSeconds = 600;

  // The one-shot command's item and kept credentials on the fake platform.
  for (const std::vector<std::string>& setup :
       {std::vector<std::string>{"configure", "--access-id", platform.Access().accessId, "--access-key",
                                 platform.Access().accessKey},
        std::vector<std::string>{"create-secret", "--name", "/bench/item", "--value", "bench", "--tag", "bench"},
        std::vector<std::string>{"describe-item", "--name", "/bench/item"}}) {
    auto r = e2e::RunMorvelin(setup, o);
    if (r.exitCode != 0) {
      std::cerr << "morvelin " << setup[0] << ": " << r.err << "\n";
      return 2;
    }
  }

  e2e::Interactive mcp(e2e::MorvelinBinary(),
                       {"mcp", "--gateway-url", gw->V2BaseUrl(), "--access-id", platform.Access().accessId,
                        "--access-key", platform.Access().accessKey},
                       o);
  int id = 0;
  auto roundTrip = [&](const std::string& method, const std::string& params) -> double {
    auto start = Clock::now();
    mcp.WriteLine(Call(++id, method, params));
    auto line = mcp.ReadLine(std::chrono::seconds(30));
    if (!line) {
      std::cerr << "no answer: " << mcp.Err() << "\n";
      std::exit(2);
    }
    return Ms(Clock::now() - start);
  };
  roundTrip("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{}})");
  // Warm up the connections of both sides.
  for (int i = 0; i < 50; ++i) roundTrip("tools/call", R"({"name":"list_groups","arguments":{}})");

  std::vector<double> list, call, describe;
  for (int i = 0; i < rounds; ++i) list.push_back(roundTrip("tools/list", "{}"));
  for (int i = 0; i < rounds; ++i) call.push_back(roundTrip("tools/call", R"({"name":"list_groups","arguments":{}})"));
  const std::string describeItem = R"({"name":"describe_item","arguments":{"name":"/bench/item"}})";
  // The read must describe the item, or its timing says nothing.
  mcp.WriteLine(Call(++id, "tools/call", describeItem));
  auto described = mcp.ReadLine(std::chrono::seconds(30));
  if (!described || described->find("/bench/item") == std::string::npos ||
      described->find(R"("isError":true)") != std::string::npos) {
    std::cerr << "describe_item did not describe the item: " << described.value_or(mcp.Err()) << "\n";
    return 2;
  }
  // The one-shot runs between the session's calls, so that both see the
  // same machine.
  std::vector<double> oneShot;
  const int oneShots = 30;
  for (int i = 0; i < rounds; ++i) {
    describe.push_back(roundTrip("tools/call", describeItem));
    if (i % std::max(1, rounds / oneShots) == 0 && static_cast<int>(oneShot.size()) < oneShots) {
      auto start = Clock::now();
      auto r = e2e::RunMorvelin({"describe-item", "--name", "/bench/item"}, o);
      if (r.exitCode != 0 || r.out.find("/bench/item") == std::string::npos) {
        std::cerr << "describe-item did not describe the item: " << r.err << "\n";
        return 2;
      }
      oneShot.push_back(Ms(Clock::now() - start));
    }
  }

  // The same body, sent directly.
  auto sent = gw->V2Requests("ListGroups");
  const std::string body = sent.empty() ? R"({"filter":"","token":"t"})" : sent.back().body;
  http_ex::ClientOptions copts;
  copts.timeout = Seconds(55);
  http_ex::HttpClient client(copts);
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = gw->BaseUrl() + fake::FakeGateway::V2Path("ListGroups");
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  req.body = body;
  std::vector<double> direct;
  for (int i = 0; i < 50; ++i) (void)client.Do(http_ex::CancelContext::Background(), req);
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto r = client.Do(http_ex::CancelContext::Background(), req);
    if (!r) {
      std::cerr << r.error().Message() << "\n";
      return 2;
    }
    direct.push_back(Ms(Clock::now() - start));
  }

  // Eight callers in flight: eight calls written at once, each timed until
  // its own answer; one call alone before each batch.
  std::vector<double> eight, alone;
  for (int batch = 0; batch < rounds / 8; ++batch) {
    alone.push_back(roundTrip("tools/call", R"({"name":"list_groups","arguments":{}})"));
    std::map<int, Clock::time_point> started;
    for (int k = 0; k < 8; ++k) {
      started[++id] = Clock::now();
      mcp.WriteLine(Call(id, "tools/call", R"({"name":"list_groups","arguments":{}})"));
    }
    for (int k = 0; k < 8; ++k) {
      auto line = mcp.ReadLine(std::chrono::seconds(30));
      if (!line) return 2;
      auto it = started.find(IdOf(*line));
      if (it != started.end()) eight.push_back(Ms(Clock::now() - it->second));
    }
  }
  auto end = mcp.Wait();

  const Figures l = Summarise(list), c = Summarise(call), d = Summarise(direct), e = Summarise(eight),
                a = Summarise(alone), r = Summarise(describe), o1 = Summarise(oneShot);
  std::cout << fmt::format("rounds {} (exit {})\n", rounds, end.exitCode);
  std::cout << fmt::format("tools/list            median {:.3f} ms  p99 {:.3f} ms\n", l.median, l.p99);
  std::cout << fmt::format("tools/call (1 POST)   median {:.3f} ms  p99 {:.3f} ms\n", c.median, c.p99);
  std::cout << fmt::format("direct POST           median {:.3f} ms  p99 {:.3f} ms\n", d.median, d.p99);
  std::cout << fmt::format("tools/call, 8 at once median {:.3f} ms  p99 {:.3f} ms\n", e.median, e.p99);
  std::cout << fmt::format("tools/call, 1 beside 8 at once median {:.3f} ms  p99 {:.3f} ms\n", a.median, a.p99);
  std::cout << fmt::format("describe_item call    median {:.3f} ms  p99 {:.3f} ms\n", r.median, r.p99);
  std::cout << fmt::format("one-shot describe-item median {:.3f} ms  p99 {:.3f} ms\n", o1.median, o1.p99);
  return 0;
}
