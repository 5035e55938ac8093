/*
 * Both lookup inputs derive their cache identifier through one helper, so the precedence cannot
 * differ between them; with both names empty, id 42 gives "42" and id 0 gives "".
 */
#include "infra/types/item_lookup.h"

namespace morvelin::types {
namespace {

std::string Identifier(const std::string& name, const std::string& displayId, int64_t id) {
  if (!name.empty()) return name;
  if (!displayId.empty()) return displayId;
  if (id >= 1) return std::to_string(id);
  return "";
}

}  // namespace

std::string DescribeItemInput::CacheIdentifier() const { return Identifier(Name, DisplayId, ID); }
std::string GetClassicKeyValueInput::CacheIdentifier() const {
  return Identifier(ItemName, DisplayId, ItemId);
}

}  // namespace morvelin::types

MORVELIN_TYPES_ITEM_LOOKUP_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
