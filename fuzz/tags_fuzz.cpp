// Fuzzes the tag scanner, tag decoding, default expansion and the arithmetic
// evaluator of numeric defaults. Input: a field name, a NUL byte, a tag text
// (without NUL the whole input is the tag).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/expr.h"
#include "cli/flags.h"

using namespace morvelin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view name = "Field";
  std::string_view tag = in;
  if (size_t nul = in.find('\0'); nul != std::string_view::npos) {
    name = in.substr(0, nul);
    tag = in.substr(nul + 1);
  }

  cli::multiTag mt(tag);
  for (const char* key : {"cli", "pw", "edit", "usage", "dft", "name", "sep", "parser", "hidden", ""}) {
    std::string v = mt.Get(key);
    if (!mt.Valid() && !v.empty()) __builtin_trap();  // a tag that fails to scan has no keys
  }

  auto parsed = cli::parseTag(name, tag);
  if (parsed && parsed->prop) {
    const cli::tagProperty& p = *parsed->prop;
    if (p.shortNames.empty() && p.longNames.empty()) __builtin_trap();  // a flag always has a name
    for (const std::string& s : p.shortNames)
      if (s.size() != 2 || s[0] != '-') __builtin_trap();
    for (const std::string& l : p.longNames)
      if (l.size() < 2 || l.compare(0, 2, "--") != 0) __builtin_trap();
    (void)cli::expandDefault(p.dft, false);
  }

  (void)cli::expandDefault(tag, true);
  (void)cli::EvalArithmetic(tag);
  return 0;
}
