// Unicode character properties (general category, case mapping) and the
// backwards UTF-8 step, answered by ICU. libicuuc is opened on the first
// call, not linked: it is large and brings the shared C++ run-time with it,
// and most commands never need it.
//
// When ICU cannot be opened the answers come from ASCII alone: letters and
// digits keep their categories, other visible ASCII characters count as
// punctuation, every other code point (space and controls included) is
// unassigned, and only ASCII letters change case. Text outside ASCII then
// never passes a check that asks for a letter or a graphic character.
#pragma once

#include <cstdint>

#include <unicode/umachine.h>

namespace morvelin::unicode_props {

// u_charType: a UCharCategory value.
int8_t CharType(UChar32 c);
// U_GET_GC_MASK: the category as a bit mask (U_GC_*_MASK).
inline uint32_t CategoryMask(UChar32 c) { return uint32_t{1} << CharType(c); }
// u_tolower and u_foldCase.
UChar32 ToLower(UChar32 c);
UChar32 FoldCase(UChar32 c, uint32_t options);
// U8_PREV: steps *i back over the code point that ends before s[*i] (never
// before `start`) and returns it, or a negative value for ill-formed bytes.
// *i must be above `start`.
UChar32 Utf8Prev(const uint8_t* s, int32_t start, int32_t* i);

// Whether ICU was opened (opens it when not tried yet).
bool IcuLoaded();

}  // namespace morvelin::unicode_props
