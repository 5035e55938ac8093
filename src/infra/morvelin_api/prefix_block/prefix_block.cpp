/*
 * Builds a deny-list of path prefixes and refuses query values or names that begin with one of
 * them. Prefixes and tested values both pass through Normalize, so a missing leading slash on
 * either side makes no difference. NewPrefixBlocker fills the list once; the checks only read it
 * and stop at the first match.
 */
#include "infra/morvelin_api/prefix_block/prefix_block.h"

#include <cstdlib>

namespace morvelin::prefix_block {
namespace {

std::string Normalize(std::string_view v) {
  if (v.empty() || v.front() != '/') return "/" + std::string(v);
  return std::string(v);
}

// A plain, case-sensitive text comparison that ignores path boundaries: /secret/prod also matches
// /secret/production. The returned pointer refers into prefixes.
const std::string* Match(const std::vector<std::string>& prefixes, const std::string& value) {
  for (const auto& p : prefixes) {
    if (value.starts_with(p)) return &p;
  }
  return nullptr;
}

}  // namespace

const std::vector<std::string_view>& SingleValueKeys() {
  static const std::vector<std::string_view> keys = {
      "item_name", "target_name", "auth_method_name", "group_name", "path", "filter", "role_name",
      "secret_name", "dynamic_secret_name", "signer_key_name", "key_name", "associated_name",
      "config_k8s_auth_name",
      // Names an object is renamed or moved to are objects under the tree too.
      "new_item_name", "new_target_name", "new_group_name", "new_auth_method_name", "new_role_name",
      "folder_name"};
  return keys;
}

const std::vector<std::string_view>& ListKeys() {
  static const std::vector<std::string_view> keys = {"includes_folders", "item_names", "paths"};
  return keys;
}

PrefixBlocker NewPrefixBlocker(const std::vector<std::string>& prefixes) {
  PrefixBlocker b;
  for (const auto& entry : prefixes) {
    // Without this skip an empty entry would normalise to / and block everything, and back() below
    // needs a non-empty string. An entry of * does end up as / and so matches every value.
    if (entry.empty()) continue;
    std::string p = entry;
    if (p.back() == '*') p.pop_back();
    b.blockedPrefixes_.push_back(Normalize(p));
  }
  return b;
}

std::optional<PrefixBlocker> NewPrefixBlockerFromEnv() {
  const char* v = std::getenv("DENY_OBJECT_PREFIX");
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::vector<std::string> parts;
  std::string_view rest = v;
  while (true) {
    auto comma = rest.find(',');
    parts.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return NewPrefixBlocker(parts);
}

Result<void> PrefixBlocker::ShouldBlock(const urlx::Values& query) const {
  if (query.empty() || blockedPrefixes_.empty()) return {};
  for (std::string_view key : SingleValueKeys()) {
    auto it = query.find(std::string(key));
    if (it == query.end()) continue;
    for (const auto& value : it->second) {
      // An empty value is passed over; normalised, it would become / and match a prefix of /.
      if (value.empty()) continue;
      std::string n = Normalize(value);
      if (const std::string* p = Match(blockedPrefixes_, n))
        return Fail("{}={} blocked for prefix {}", key, n, *p);
    }
  }
  for (std::string_view key : ListKeys()) {
    auto it = query.find(std::string(key));
    if (it == query.end()) continue;
    for (const auto& value : it->second) {
      if (value.empty()) continue;
      std::string_view rest = value;
      // Empty pieces are tested too: a list value of "a," yields /a and then /.
      while (true) {
        auto comma = rest.find(',');
        std::string n = Normalize(rest.substr(0, comma));
        if (const std::string* p = Match(blockedPrefixes_, n))
          return Fail("{}={} blocked for prefix {}", key, n, *p);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
  }
  return {};
}

Result<void> PrefixBlocker::ShouldBlockPrefix(std::string_view name) const {
  // An empty name is tested as / here, so it is refused only when / itself is a prefix.
  std::string n = Normalize(name);
  if (const std::string* p = Match(blockedPrefixes_, n)) return Fail("{} blocked for prefix {}", n, *p);
  return {};
}

}  // namespace morvelin::prefix_block
