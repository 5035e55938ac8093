// Tests: what the TOML library built, measured as the key scan measures a
// text, for the tests and the fuzz target that hold the scan to the library.
#pragma once

#include <algorithm>
#include <cstddef>

#include "infra/config/toml_text.h"

namespace morvelin::infra_config::testing {

// The keys on the way to the deepest key of a parsed document, as the
// library built it: a table's members lie one key deeper than the table,
// an array's elements as deep as the array.
inline size_t TreeKeyDepth(const toml::node& n, size_t depth) {
  size_t deepest = depth;
  if (const toml::table* t = n.as_table()) {
    for (const auto& [k, v] : *t) deepest = std::max(deepest, TreeKeyDepth(v, depth + 1));
  } else if (const toml::array* a = n.as_array()) {
    for (const auto& v : *a) deepest = std::max(deepest, TreeKeyDepth(v, depth));
  }
  return deepest;
}

}  // namespace morvelin::infra_config::testing
