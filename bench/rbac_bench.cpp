// Time per AllowOperation decision against the number of rules of the
// caller (prefixes, "+" segments and deny rules spread over 10 roles): the
// evaluation is a linear scan, so the time per rule must stay flat.
//
//   rbac_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <string>

#include "infra/rbac/rbac.h"

using namespace morvelin::rbac;

namespace {

std::shared_ptr<RBAC> Build(int rules) {
  std::vector<std::shared_ptr<Role>> roles;
  for (int r = 0; r < 10; r++) {
    auto role = std::make_shared<Role>();
    role->Id = r;
    roles.push_back(role);
  }
  for (int i = 0; i < rules; i++) {
    std::string path;
    std::vector<std::string> caps = {"read", "list"};
    switch (i % 4) {
      case 0: path = "/team" + std::to_string(i) + "/*"; break;
      case 1: path = "/env/+/svc" + std::to_string(i); break;
      case 2: path = "/app/+/cfg" + std::to_string(i) + "*"; break;
      default: path = "/deny/x" + std::to_string(i); caps = {"deny"}; break;
    }
    auto rule = DefaultModel().NewPathRule(path, "item-rule", caps);
    roles[i % 10]->PathRules.push_back(std::make_shared<PathRule>(*rule));
  }
  return *NewRbacWithRulesValidation(roles, false);
}

// A path that no rule covers: every rule is examined.
void AllowOperationMiss(benchmark::State& state) {
  auto rbac = Build(static_cast<int>(state.range(0)));
  AllowOperationParams p{.Operation = "read", .Path = "/nowhere/at/all", .RuleType = "item-rule"};
  for (auto _ : state) benchmark::DoNotOptimize(rbac->AllowOperation(p));
  state.counters["rules"] = static_cast<double>(state.range(0));
  state.counters["ns_per_rule"] = benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert) ;
}
BENCHMARK(AllowOperationMiss)->Arg(100)->Arg(1000)->Arg(10000);

// A granted path in the middle of the rules.
void AllowOperationHit(benchmark::State& state) {
  auto rbac = Build(static_cast<int>(state.range(0)));
  AllowOperationParams p{.Operation = "read", .Path = "/env/prod/svc" + std::to_string(state.range(0) / 2 + 1),
                         .RuleType = "item-rule"};
  for (auto _ : state) benchmark::DoNotOptimize(rbac->AllowOperation(p));
  state.counters["rules"] = static_cast<double>(state.range(0));
}
BENCHMARK(AllowOperationHit)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
