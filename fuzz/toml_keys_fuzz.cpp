// Fuzzes the one parse of TOML text: any input is scanned and parsed
// without a crash (the library runs under the sanitizers, its assumptions
// turned into checks, infra/config/toml_library.h); every refusal has its
// line and column and names its cause, never a build macro of the
// library's; a failed check of the library's never ends the program (it is
// a refusal like any other); a key or a value the scan finds too deep is
// never read; wherever the library reads the text, the keys the scan
// counted on the way to the deepest key are those of the tree the library
// built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "infra/config/toml_text.h"
#include "infra/config/testing/toml_tree.h"

using namespace morvelin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const infra_config::TomlKeyDepth measured = infra_config::MeasureTomlKeys(text);
  auto parsed = infra_config::ParseTomlText(text, "fuzz.toml");
  if (!parsed) {
    const std::string m = parsed.error().Message();
    if (!m.starts_with("toml: line ") || m.find(", column ") == std::string::npos) std::abort();
    // Each names its cause: never the library's build macro (its own
    // nesting refusal names it), never the words of a check the refusal
    // could not tell the cause of (a message may quote the text, which may
    // hold either).
    for (const std::string_view words : {std::string_view("TOML_MAX_NESTED_VALUES"),
                                         std::string_view("this text is no TOML that can be read here")}) {
      if (m.find(words) != std::string::npos && text.find(words) == std::string_view::npos) std::abort();
    }
  }
  if (measured.over) {
    if (parsed) std::abort();
    return 0;
  }
  if (parsed && infra_config::testing::TreeKeyDepth(*parsed, 0) != measured.deepest) std::abort();
  return 0;
}
