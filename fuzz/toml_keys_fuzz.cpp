// Fuzzes the key scan that runs before every TOML file is parsed: any input
// is scanned without a crash; what the scan refuses (a key too deep, a
// character the library must not read) is never read; wherever the scan
// lets the TOML library read the text and the library reads it, the keys the
// scan counted on the way to the deepest key are those of the tree the
// library built. The library runs under the sanitizers: a character the scan
// should have refused stops the target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "infra/config/toml_text.h"
#include "infra/config/testing/toml_tree.h"

using namespace morvelin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const infra_config::TomlKeyDepth measured = infra_config::MeasureTomlKeys(text);
  auto parsed = infra_config::ParseTomlText(text, "fuzz.toml");
  if (measured.over || measured.hazard != infra_config::TomlHazard::kNone) {
    if (parsed) std::abort();
    return 0;
  }
  if (parsed && infra_config::testing::TreeKeyDepth(*parsed, 0) != measured.deepest) std::abort();
  return 0;
}
