// The emoji of Unicode Emoji 14.0 (keycaps, single emoji with an optional
// U+FE0F, skin-tone modifiers, zero-width-joiner sequences, flags and tag
// sequences), matched from a table generated from the Unicode emoji data.
// The importer strips them from item titles before naming secrets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvelin::op {

class EmojiPattern {
 public:
  // Bytes of the longest emoji starting at byte `pos` of UTF-8 text; 0 when
  // none starts there.
  size_t MatchAt(std::string_view text, size_t pos) const;
  // True when the text holds an emoji.
  bool MatchString(std::string_view text) const;
  // Every emoji in order.
  std::vector<std::string> FindAllString(std::string_view text) const;
  // The text with every emoji replaced.
  std::string ReplaceAllString(std::string_view text, std::string_view replacement) const;
};

// The process-wide pattern, built on first use.
const EmojiPattern& EmojiRegexp();

}  // namespace morvelin::op
