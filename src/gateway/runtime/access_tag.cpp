#include "gateway/runtime/access_tag.h"

#include "infra/types/access_types.h"

namespace morvelin::gateway {

std::pair<std::string, bool> GetAccessTypeFromId(const std::string& id) {
  if (id.size() <= 14) return {"", false};
  auto t = types::AccessTagToAccessType(id[14]);
  if (!t) return {"", false};
  return {t->str(), true};
}

}  // namespace morvelin::gateway
