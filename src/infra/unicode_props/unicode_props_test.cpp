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
