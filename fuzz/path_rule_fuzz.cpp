// Fuzzes the path-rule builder and matcher: the input is split into a path,
// a rule type, capabilities and a requested path; building gives a rule or
// an error, never a crash, and evaluation of a built rule always answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "infra/rbac/rbac.h"

namespace {

std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    size_t nl = s.find('\n', at);
    out.emplace_back(s.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos) return out;
    at = nl + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvelin;
  std::vector<std::string> f = fields(std::string_view(reinterpret_cast<const char*>(data), size));
  f.resize(std::max<size_t>(f.size(), 4));
  std::vector<std::string> caps(f.begin() + 3, f.end());
  types::PathRule stored;
  stored.Path = f[0];
  stored.Type = types::PathRuleType(f[1]);
  stored.Capabilities = caps;
  stored.CapabilitiesBitmap = f[0].size();
  auto rules = rbac::BuildPathRules({stored});
  if (!rules) return 0;
  auto role = std::make_shared<rbac::Role>();
  for (rbac::PathRule& r : *rules) {
    for (rbac::PathRule& x : rbac::ApplyTemplateOnPath(r, {{"a", {"x", "y"}}, {"b", {"*"}}})) {
      role->PathRules.push_back(std::make_shared<rbac::PathRule>(x));
    }
  }
  auto obj = rbac::NewRbacWithRulesValidation({role}, true);
  if (!obj) std::abort();
  for (const char* op : {"read", "tvx_connect", "kvt_access", "bogus"}) {
    auto res = (*obj)->AllowOperation({.Operation = op, .Path = f[2], .RuleType = f[1]});
    if (!res) std::abort();  // no limited rules, so no fatal error
  }
  (void)(*obj)->PathPermissions({.Path = f[2], .RuleType = f[1], .MatchTemplates = true, .Recursive = true});
  return 0;
}
