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
    // nesting refusal names it; a message may quote the text, which may
    // hold it, and no escape forms its capitals and underscores), never the
    // words of a check the refusal could not tell the cause of. Those are
    // told by being the whole cause: a quoting of the text, which may hold
    // them or have its escapes spell them ("\t" before "his text ..."),
    // comes after the library's own words.
    constexpr std::string_view kMacro = "TOML_MAX_NESTED_VALUES";
    if (m.find(kMacro) != std::string::npos && text.find(kMacro) == std::string_view::npos) std::abort();
    constexpr std::string_view kOf = " of fuzz.toml: ";
    const size_t of = m.find(kOf);
    if (of == std::string::npos) std::abort();
    if (std::string_view(m).substr(of + kOf.size()) == "this text is no TOML that can be read here") std::abort();
  }
  if (measured.over) {
    if (parsed) std::abort();
    return 0;
  }
  if (parsed && infra_config::testing::TreeKeyDepth(*parsed, 0) != measured.deepest) std::abort();
  return 0;
}
