// The one rule for UTF-16 code units that a server sends (directly, or
// inside CESU-8): a high surrogate followed by a low one is the character
// of the pair, and any other surrogate, lone, reads as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvelin::utf16 {

inline constexpr char32_t kReplacement = 0xFFFD;

constexpr bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u < 0xDC00; }
constexpr bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u < 0xE000; }

// The character that starts at the unit `u`, given the unit after it
// (`next`; 0 when there is none). *units is 2 when the two are a pair,
// else 1.
constexpr char32_t Rune(uint32_t u, uint32_t next, size_t* units) {
  *units = 1;
  if (IsHighSurrogate(u) && IsLowSurrogate(next)) {
    *units = 2;
    return 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
  }
  if (IsHighSurrogate(u) || IsLowSurrogate(u)) return kReplacement;
  return u;
}

}  // namespace morvelin::utf16
