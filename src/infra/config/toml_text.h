// The one parse of TOML text for every TOML file the program reads (the
// settings, the profiles, agent.toml, the gateway's settings files).
//
// The TOML library bounds how deep values nest (256 levels), but not how
// deep keys nest: a dotted key or a table header of 200,000 keys (a.a.a...)
// makes a table 200,000 levels deep, and taking it apart again runs the
// thread out of stack. The text is looked at first, in one pass that never
// recurses, and a key deeper than the library's own bound on values is
// refused before the library reads a byte of it; so is a value nested
// deeper than that bound, told in words (the library's own refusal names
// the macro it is built with).
#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.h"
#include "infra/config/toml_library.h"

namespace morvelin::infra_config {

// How many levels deep a value may lie (the arrays and inline tables it is
// in, and one more), the library's bound; and how many keys deep a key may.
inline constexpr size_t kTomlMaxValueDepth = TOML_MAX_NESTED_VALUES;
inline constexpr size_t kTomlMaxKeyDepth = kTomlMaxValueDepth;

// The keys on the way from the document to its deepest key: those of the
// table header it comes under ([a.b] and [[a.b]] are two), those of its
// own dotted key (c.d is two), and those of the inline tables it lies in
// (x = {y.z = 1} puts z three deep). Arrays add no key. A quoted key is one
// key whatever it holds ("a.b" is one); text in strings and comments is no
// key. The scan stops at the first key deeper than `bound`, or the first
// value deeper than `valueBound` (a value lies as deep as the arrays and
// inline tables it is in, and one more: `values` is then set): `over` is
// then set and `line` and `column` (both from 1, columns in characters)
// say where that key or value begins. Text that is no valid TOML is
// measured as far as it looks like TOML; what follows a place the scan
// cannot follow is left to the parse, which fails there or earlier.
struct TomlKeyDepth {
  size_t deepest = 0;
  bool over = false;
  bool values = false;
  size_t line = 0;
  size_t column = 0;
};
TomlKeyDepth MeasureTomlKeys(std::string_view text, size_t bound = kTomlMaxKeyDepth,
                             size_t valueBound = kTomlMaxValueDepth);

// `text` parsed as TOML 1.0, `sourceName` (the file's path) naming it. A
// parse failure is "toml: line L, column C of <sourceName>: <what>", the
// library's words, with a fix after them where there is one (a blank TOML
// does not take for one, such as U+00A0, outside a string). A failed check
// of the library's own (toml_library.h) is a failure too, never the end of
// the program: where the check is about the character at the parser's
// place, in the library's words with that character ("expected bare key
// starting character or string delimiter, saw '!'"); a value the library
// cannot scan ahead over is "value too long to tell its type", and a date
// and a blank with no more than a time's hours after them "Error while
// parsing date-time: a date-time cut short (...)", both at the column
// where the value begins; any other says "this text is no TOML that can
// be read here". A key deeper than
// kTomlMaxKeyDepth is the failure "toml: line L, column C of <sourceName>:
// exceeded maximum key depth of 256", a value deeper than
// kTomlMaxValueDepth "...: values nested deeper than 256 levels", neither
// read by the library.
Result<toml::table> ParseTomlText(std::string_view text, std::string_view sourceName);

}  // namespace morvelin::infra_config
