#include "remote/op/emoji.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace morvelin::op {
namespace {

#include "emoji_table.inc"

constexpr char32_t kVariationSelector = 0xFE0F;

bool InRanges(const char32_t (*ranges)[2], size_t n, char32_t cp) {
  const char32_t(*end)[2] = ranges + n;
  auto it = std::upper_bound(ranges, end, cp, [](char32_t v, const char32_t(&r)[2]) { return v < r[0]; });
  if (it == ranges) return false;
  --it;
  return cp <= (*it)[1];
}

bool IsSingle(char32_t cp) { return InRanges(kEmojiSingles, std::size(kEmojiSingles), cp); }
bool IsModifierBase(char32_t cp) { return InRanges(kEmojiModifierBases, std::size(kEmojiModifierBases), cp); }
bool IsModifier(char32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }

// One code point of UTF-8 text at pos, and its length; length 1 and
// U+FFFD for a malformed byte.
std::pair<char32_t, size_t> Decode(std::string_view s, size_t pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || pos + len > s.size()) return {0xFFFD, 1};
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t i = 1; i < len; ++i) {
    auto c = static_cast<unsigned char>(s[pos + i]);
    if ((c >> 6) != 2) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len};
}

struct Node {
  bool terminal = false;
  std::map<char32_t, std::unique_ptr<Node>> next;
};

const Node& Trie() {
  static const Node* root = [] {
    auto* r = new Node;
    for (size_t i = 0; i < std::size(kEmojiSequences);) {
      size_t n = kEmojiSequences[i++];
      Node* at = r;
      for (size_t k = 0; k < n; ++k) {
        auto& child = at->next[kEmojiSequences[i + k]];
        if (!child) child = std::make_unique<Node>();
        at = child.get();
      }
      at->terminal = true;
      i += n;
    }
    return r;
  }();
  return *root;
}

// pos advanced over one U+FE0F, if there is one.
size_t SkipVariation(std::string_view s, size_t pos) {
  if (pos < s.size()) {
    auto [cp, len] = Decode(s, pos);
    if (cp == kVariationSelector) return pos + len;
  }
  return pos;
}

}  // namespace

size_t EmojiPattern::MatchAt(std::string_view text, size_t pos) const {
  if (pos >= text.size()) return 0;
  size_t best = 0;
  // A single emoji, with its variation selector and skin tone.
  auto [first, firstLen] = Decode(text, pos);
  if (IsSingle(first)) {
    size_t end = SkipVariation(text, pos + firstLen);
    if (IsModifierBase(first) && end < text.size()) {
      auto [cp, len] = Decode(text, end);
      if (IsModifier(cp)) end = SkipVariation(text, end + len);
    }
    best = end - pos;
  }
  // The longest listed sequence (keycaps, flags, modifier, tag and joiner
  // sequences).
  const Node* at = &Trie();
  size_t i = pos;
  while (i < text.size()) {
    auto [cp, len] = Decode(text, i);
    auto it = at->next.find(cp);
    if (it == at->next.end()) break;
    at = it->second.get();
    i = SkipVariation(text, i + len);
    if (at->terminal) best = std::max(best, i - pos);
  }
  return best;
}

bool EmojiPattern::MatchString(std::string_view text) const {
  for (size_t i = 0; i < text.size(); i += Decode(text, i).second) {
    if (MatchAt(text, i) > 0) return true;
  }
  return false;
}

std::vector<std::string> EmojiPattern::FindAllString(std::string_view text) const {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    if (size_t n = MatchAt(text, i); n > 0) {
      out.emplace_back(text.substr(i, n));
      i += n;
    } else {
      i += Decode(text, i).second;
    }
  }
  return out;
}

std::string EmojiPattern::ReplaceAllString(std::string_view text, std::string_view replacement) const {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (size_t n = MatchAt(text, i); n > 0) {
      out += replacement;
      i += n;
    } else {
      size_t len = Decode(text, i).second;
      out += text.substr(i, len);
      i += len;
    }
  }
  return out;
}

const EmojiPattern& EmojiRegexp() {
  static const EmojiPattern pattern;
  (void)Trie();
  return pattern;
}

}  // namespace morvelin::op
