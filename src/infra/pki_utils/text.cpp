/*
 * Works on raw bytes in string views to recognise and trim Unicode white space, split lists, lower
 * ASCII letters and check UTF-8. Trimming relies on the space test from both ends of the text.
 * TrimSpace and Split return views into the caller's text, which must outlive them, and nothing
 * here keeps state.
 */
#include "infra/pki_utils/text.h"

#include <cstdint>

namespace morvelin::pki_utils::text {

size_t SpaceAt(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c < 0x80) return 0;
  // Decode one UTF-8 sequence of two or three bytes.
  uint32_t r = 0;
  size_t n = 0;
  // U+00A0 arrives as C2 A0: (0x02 << 6) | 0x20 = 0xa0, so the result is 2. Four-byte sequences
  // fall through to 0, as no code point in the list below needs them.
  if ((c & 0xe0) == 0xc0 && s.size() >= 2) {
    r = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(s[1]) & 0x3fu);
    n = 2;
  } else if ((c & 0xf0) == 0xe0 && s.size() >= 3) {
    r = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(s[1]) & 0x3fu) << 6) |
        (static_cast<unsigned char>(s[2]) & 0x3fu);
    n = 3;
  } else {
    return 0;
  }
  const bool space = r == 0x85 || r == 0xa0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200a) || r == 0x2028 ||
                     r == 0x2029 || r == 0x202f || r == 0x205f || r == 0x3000;
  return space ? n : 0;
}

std::string_view TrimSpace(std::string_view s) {
  while (size_t n = SpaceAt(s)) s.remove_prefix(n);
  // Trailing: try the last one, two and three bytes.
  for (bool again = true; again && !s.empty();) {
    again = false;
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      // The match must span exactly the last n bytes, so that a shorter space inside the tail does
      // not cut off what follows it. For "a" plus C2 A0, n = 1 sees a lone A0 and fails; n = 2
      // matches.
      if (SpaceAt(s.substr(s.size() - n)) == n) {
        s.remove_suffix(n);
        again = true;
        break;
      }
    }
  }
  return s;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      // The rest is pushed even when empty: "a," gives "a" and "", and empty input gives one empty
      // element.
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t r = n == 1 ? c : n == 2 ? (c & 0x1fu) : n == 3 ? (c & 0x0fu) : (c & 0x07u);
    for (size_t k = 1; k < n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      r = (r << 6) | (cc & 0x3fu);
    }
    // Smallest code point for each sequence length; a lower value is an overlong form. C0 80
    // decodes to 0, below 0x80, and is rejected.
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (r < kMin[n] || r > 0x10ffff || (r >= 0xd800 && r <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

}  // namespace morvelin::pki_utils::text
