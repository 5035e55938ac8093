// The user's Vault namespace list as the target checks and the Vault
// helpers read it. A text function only, so that the required checks of
// the targets layer and the Vault client share one reading.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::vault {

struct Namespaces {
  std::vector<std::string> list;  // "" is the root; "*" stands for every namespace
  bool wildcard = false;
};
// A comma-separated namespace list, trimmed, "/" read as the root, first
// occurrences kept; "*" only on its own.
Result<Namespaces> NormalizeVaultNamespaces(std::string_view text);

}  // namespace morvelin::vault
