// Fuzzes the key scan that runs before every TOML file is parsed: any input
// is scanned without a crash; what the scan refuses (a key too deep, a
// character the library must not read) is never read; wherever the scan
// lets the TOML library read the text and the library reads it, the keys the
// scan counted on the way to the deepest key are those of the tree the
// library built. The library runs under the sanitizers: a character the scan
// should have refused stops the target.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "infra/config/toml_text.h"

namespace {

using namespace morvelin;

// Keys on the way to the deepest key: a table's members one deeper than
// the table, an array's elements as deep as the array.
size_t TreeKeyDepth(const toml::node& n, size_t depth) {
  size_t deepest = depth;
  if (const toml::table* t = n.as_table()) {
    for (const auto& [k, v] : *t) deepest = std::max(deepest, TreeKeyDepth(v, depth + 1));
  } else if (const toml::array* a = n.as_array()) {
    for (const auto& v : *a) deepest = std::max(deepest, TreeKeyDepth(v, depth));
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const infra_config::TomlKeyDepth measured = infra_config::MeasureTomlKeys(text);
  auto parsed = infra_config::ParseTomlText(text, "fuzz.toml");
  if (measured.over || measured.hazard != infra_config::TomlHazard::kNone) {
    if (parsed) std::abort();
    return 0;
  }
  if (parsed && TreeKeyDepth(*parsed, 0) != measured.deepest) std::abort();
  return 0;
}
