// The one parse of TOML text for every TOML file the program reads (the
// settings, the profiles, agent.toml, the gateway's settings files).
//
// The TOML library bounds how deep values nest (TOML_MAX_NESTED_VALUES), but
// not how deep keys nest: a dotted key or a table header of 200,000 keys
// (a.a.a...) makes a table 200,000 levels deep, and taking it apart again
// runs the thread out of stack. The text is looked at first, in one pass
// that never recurses, and a key deeper than the library's own bound on
// values is refused before the library reads a byte of it. The same pass
// refuses the characters the library cannot be let read where it would
// classify them (see ParseTomlText).
#pragma once

#include <cstddef>
#include <string_view>

#include <toml++/toml.h>

#include "core/error.h"

namespace morvelin::infra_config {

// How many keys deep a key may lie: the library's bound on nested values.
inline constexpr size_t kTomlMaxKeyDepth = TOML_MAX_NESTED_VALUES;

// The keys on the way from the document to its deepest key: those of the
// table header it comes under ([a.b] and [[a.b]] are two), those of its
// own dotted key (c.d is two), and those of the inline tables it lies in
// (x = {y.z = 1} puts z three deep). Arrays add no key. A quoted key is one
// key whatever it holds ("a.b" is one); text in strings and comments is no
// key. The scan stops at the first key deeper than `bound`: `over` is then
// set and `line` and `column` (both from 1, columns in characters) say
// where that key begins. Text that is no valid TOML is measured as far as
// it looks like TOML; what follows a place the scan cannot follow is left
// to the parse, which fails there or earlier.
//
// The scan stops as well at the first text that the library must not read
// (see ParseTomlText): `hazard` says what it is, `character` is the
// character there, and `at` (its byte), `line` and `column` say where it
// stands.
enum class TomlHazard {
  kNone,
  kCharacter,       // a character of the ranges below
  kBraceInArray,    // '}' where an array's element begins
  kHeaderKeyStart,  // what cannot begin a table header's first key
  kDigitAfterDate,  // a date, a blank, one digit and the value's end, in
                    // text the scan does not follow (else kPlainValue)
  kPlainValue,      // a value that is none of TOML's
};
struct TomlKeyDepth {
  size_t deepest = 0;
  bool over = false;
  TomlHazard hazard = TomlHazard::kNone;
  char32_t character = 0;
  size_t at = 0;
  size_t line = 0;
  size_t column = 0;
};
TomlKeyDepth MeasureTomlKeys(std::string_view text, size_t bound = kTomlMaxKeyDepth);

// `text` parsed as TOML, `sourceName` naming it in the library's own
// records. A parse failure is "toml: line L, column C: <what>", the
// library's words; a key deeper than kTomlMaxKeyDepth is the failure
// "toml: line L, column C: exceeded maximum key depth of 256", never read
// by the library.
//
// Nor does the library read text that would lead it into undefined
// behaviour: outside strings and comments, and in a multi-line basic
// string as the first character after a backslash past blanks (U+00A0,
// U+3000, U+FEFF and the others the library takes for blanks as well) and
// line ends, the characters U+0085, U+00A1..U+0499, U+2028, U+2029,
// U+2C5E..U+2FFF, U+3001..U+3057 and U+FB26..U+FEFE are the failure
// "toml: line L, column C: the character U+XXXX cannot be read". TOML
// allows none of them outside strings and comments; after a line-ending
// backslash it does, and such a text is refused all the same. A '}' where an array's element begins is
// "toml: line L, column C: expected a value or ']', saw '}'"; what is no
// bare-key character nor a quote (nor ']', nor after a lone '[' a second
// '[') where a table header's first key begins, past blanks, is
// "toml: line L, column C: a table header's key cannot begin with the
// character U+XXXX"; a date followed by a blank and one digit where the
// value ends ("1979-05-27 0]") is "toml: line L, column C: expected a time
// of day after the date, saw one digit"; any other value that TOML does
// not write so (no string, array or inline table, and no boolean, number,
// date or time: "1979-05-27T:", "1x", "tru") is "toml: line L, column C:
// expected a string, a number, a boolean, a date or a time, an array or an
// inline table", where the value begins (before any of the above it
// holds). Where the text is no TOML and the scan cannot follow
// it, these are refused wherever they stand after that place. A fault the
// library finds in the text before such a place is told in its place.
Result<toml::table> ParseTomlText(std::string_view text, std::string_view sourceName);

}  // namespace morvelin::infra_config
