/*
 * Looks up single settings in attribute maps and turns an absent name into a plain default: false,
 * empty text or nullopt.
 */
#include "classic_keys/targets/base.h"

#include "core/strconv.h"

namespace morvelin::kms {

bool AttrBool(const AssocAttributes& attrs, const std::string& name) {
  auto it = attrs.find(name);
  if (it == attrs.end()) return false;
  auto b = strconv::ParseBool(it->second);
  return b && *b;
}

std::string AttrText(const AssocAttributes& attrs, const std::string& name) {
  auto it = attrs.find(name);
  return it == attrs.end() ? std::string() : it->second;
}

std::optional<std::string> FirstValue(const KeyAttributes& attrs, const std::string& name) {
  auto it = attrs.find(name);
  // The list is tested first because front() on an empty vector is undefined.
  if (it == attrs.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

}  // namespace morvelin::kms
