#include "infra/unicode_props/unicode_props.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace morvelin::unicode_props {
namespace {

TEST(UnicodeProps, AnswersComeFromIcu) {
  ASSERT_TRUE(IcuLoaded());
  EXPECT_EQ(CharType('A'), U_UPPERCASE_LETTER);
  EXPECT_EQ(CharType(0xE9), U_LOWERCASE_LETTER);      // é
  EXPECT_EQ(CharType(0x0663), U_DECIMAL_DIGIT_NUMBER);  // Arabic-Indic three
  EXPECT_EQ(CharType(0x00A0), U_SPACE_SEPARATOR);
  EXPECT_EQ(CharType(0x200B), U_FORMAT_CHAR);  // zero-width space
  EXPECT_EQ(CategoryMask(0x20AC), uint32_t{U_GC_SC_MASK});  // euro sign
  EXPECT_EQ(ToLower(0xC9), 0xE9);
  EXPECT_EQ(ToLower(0x0130), 0x69);  // dotted capital I
  EXPECT_EQ(FoldCase(0x1E9E, U_FOLD_CASE_DEFAULT), 0xDF);
  EXPECT_EQ(FoldCase('Q', U_FOLD_CASE_DEFAULT), 'q');
}

// Canonical composition, against the decompositions of the Unicode
// character database.
TEST(UnicodeProps, ComposeCanonically) {
  ASSERT_TRUE(IcuLoaded());
  const struct {
    std::string text, composed;
  } cases[] = {
      {"Vi\u0309t", "V\u1ec9t"},                   // i with hook above
      {"Vie\u0302\u0301t", "Vi\u1ebft"},           // e with circumflex, then acute
      {"\u00ea\u0301", "\u1ebf"},                   // the same from the precomposed e with circumflex
      {"A\u0301\u0323", "\u1ea0\u0301"},           // the dot below comes first in canonical order
      {"q\u0301", "q\u0301"},                       // no composite for it
      {"\u0915\u093c", "\u0915\u093c"},             // excluded from composition
      {"\U0001d160", "\U0001d158\U0001d165\U0001d16e"},  // composes into more than it was
      {"plain text", "plain text"},
      {"", ""},
      {"a\xff\u0301", "a\xff\u0301"},              // not UTF-8: as it is
  };
  for (const auto& c : cases) EXPECT_EQ(ComposeCanonically(c.text), c.composed) << c.text;
}

TEST(UnicodeProps, Utf8PrevStepsBackOneCodePoint) {
  struct Case {
    std::string text;
    UChar32 last;
    int32_t at;  // where the step ends
  };
  for (const auto& c : std::vector<Case>{
           {"ab", 'b', 1},
           {"a\xC3\xA9", 0xE9, 1},
           {"\xF0\x9F\x98\x80", 0x1F600, 0},
           {"a\xC3", -1, 1},          // a lead byte alone
           {"a\x80", -1, 1},          // a trail byte alone
           {"\xE2\x82", -1, 0},       // a sequence cut short, stepped over whole
       }) {
    SCOPED_TRACE(c.text);
    int32_t i = static_cast<int32_t>(c.text.size());
    EXPECT_EQ(Utf8Prev(reinterpret_cast<const uint8_t*>(c.text.data()), 0, &i), c.last);
    EXPECT_EQ(i, c.at);
  }
}

}  // namespace
}  // namespace morvelin::unicode_props
