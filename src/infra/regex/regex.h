// Regular expressions for text that comes from outside (flags, files,
// replies). The matcher runs in time linear in the input and never
// recurses, so a long input cannot overflow the stack as a backtracking
// matcher's can. Matching is byte-wise, as for `char` text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace morvelin::rx {

class Pattern {
 public:
  // `expr` is written by the program; an expression the matcher refuses
  // matches nothing.
  explicit Pattern(std::string_view expr, bool ignoreCase = false);
  // The same over UTF-8 text: a character is a code point, the Unicode
  // classes (\p{L}, \p{Z}, \p{N} ...) apply, and text that is not valid
  // UTF-8 matches nothing.
  struct Utf8 {};
  Pattern(Utf8, std::string_view expr);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // True when the whole text matches.
  bool Matches(std::string_view text) const;
  // True when a part of the text matches.
  bool Contains(std::string_view text) const;
  // The first match in the text: its group `group` (0 for the whole match);
  // nullopt when nothing matches or the group took no part in the match.
  std::optional<std::string> Find(std::string_view text, int group = 0) const;
  // The matcher's complaint about the expression; empty when it compiled.
  std::string CompileError() const;
  // The text with every match replaced by `with` (taken literally).
  std::string ReplaceAll(std::string_view text, std::string_view with) const;

 private:
  std::unique_ptr<re2::RE2> re_;
};

}  // namespace morvelin::rx
