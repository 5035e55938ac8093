#include "infra/utils/vault_namespaces.h"

#include <set>

#include "infra/utils/utils.h"

namespace morvelin::vault {

Result<Namespaces> NormalizeVaultNamespaces(std::string_view text) {
  Namespaces out;
  if (utils::TrimSpace(text).empty()) return out;
  std::set<std::string> seen;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string part = utils::TrimSpace(text.substr(start, comma - start));
    start = comma + 1;
    if (part.empty()) continue;
    if (part == "/") part.clear();
    if (part == "*") out.wildcard = true;
    if (seen.contains(part)) continue;
    seen.insert(part);
    out.list.push_back(part);
    if (out.wildcard && out.list.size() > 1) {
      return Fail("invalid vault namespaces: '*' must be used as the only namespace value");
    }
  }
  return out;
}

}  // namespace morvelin::vault
