/*
 * Wraps RE2 so that a refused expression is harmless: the matching methods check ok() first and
 * report no match, ReplaceAll returns the text unchanged, and CompileError gives the reason. The
 * two constructors differ in how text is split into characters, bytes or UTF-8 code points.
 */
#include "infra/regex/regex.h"

#include <vector>

#include <re2/re2.h>

namespace morvelin::rx {
namespace {

RE2::Options OptionsFor(bool ignoreCase) {
  RE2::Options o;
  // Bytes, not UTF-8: every byte of the text is one character.
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_case_sensitive(!ignoreCase);
  o.set_log_errors(false);
  return o;
}

}  // namespace

Pattern::Pattern(std::string_view expr, bool ignoreCase)
    : re_(std::make_unique<re2::RE2>(re2::StringPiece(expr.data(), expr.size()), OptionsFor(ignoreCase))) {}

Pattern::Pattern(Utf8, std::string_view expr) {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingUTF8);
  o.set_log_errors(false);
  re_ = std::make_unique<re2::RE2>(re2::StringPiece(expr.data(), expr.size()), o);
}

// Defined here because the header only forward-declares RE2, and unique_ptr needs the full type to
// delete it.
Pattern::~Pattern() = default;

bool Pattern::Matches(std::string_view text) const {
  if (!re_->ok()) return false;
  return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::ANCHOR_BOTH, nullptr, 0);
}

bool Pattern::Contains(std::string_view text) const {
  if (!re_->ok()) return false;
  return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

std::optional<std::string> Pattern::Find(std::string_view text, int group) const {
  if (!re_->ok() || group < 0 || group > re_->NumberOfCapturingGroups()) return std::nullopt;
  // Slot 0 is the whole match, so group 1 needs two slots.
  std::vector<re2::StringPiece> sub(static_cast<size_t>(group) + 1);
  if (!re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, sub.data(),
                  group + 1))
    return std::nullopt;
  const re2::StringPiece& g = sub[static_cast<size_t>(group)];
  // RE2 marks a group that took no part with a null pointer, unlike one that matched empty text.
  if (g.data() == nullptr) return std::nullopt;
  return std::string(g.data(), g.size());
}

std::string Pattern::CompileError() const { return re_->ok() ? std::string() : re_->error(); }

std::string Pattern::ReplaceAll(std::string_view text, std::string_view with) const {
  std::string out(text);
  if (!re_->ok()) return out;
  std::string rewrite;
  for (char c : with) {
    // RE2 reads \0 to \9 in a rewrite as groups; doubling the backslash makes a `with` of "\1"
    // come out as those two characters.
    if (c == '\\') rewrite += '\\';
    rewrite += c;
  }
  RE2::GlobalReplace(&out, *re_, rewrite);
  return out;
}

}  // namespace morvelin::rx
