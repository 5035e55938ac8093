#include "infra/saslprep/saslprep.h"

#include <gtest/gtest.h>

#include <string>

namespace morvelin::saslprep {
namespace {

// The examples of the SASLprep profile's own definition (RFC 4013, section
// 3), and its mapping of non-ASCII spaces (section 2.1).
TEST(SaslPrep, TheProfilesExamplesMapAndFold) {
  struct Case {
    std::string in, want, note;
  } cases[] = {
      {"I\u00ADX", "IX", "soft hyphen mapped to nothing"},
      {"user", "user", "no transformation"},
      {"USER", "USER", "case preserved"},
      {"\u00AA", "a", "output is NFKC"},
      {"\u2168", "IX", "compatibility character folded"},
      {"a\u00A0b\u3000c", "a b c", "non-ASCII spaces mapped to a space"},
      {"\u00E9t\u00E9", "\u00E9t\u00E9", "composed letters kept"},
      {"e\u0301", "\u00E9", "decomposed letters composed"},
  };
  for (const auto& c : cases) {
    auto got = Prepare(c.in);
    ASSERT_TRUE(got) << c.note << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.note;
  }
}

TEST(SaslPrep, ProhibitedAndMixedDirectionTextIsRefused) {
  const std::string prefix = "the password cannot be prepared (SASLprep): ";
  struct Case {
    std::string in, err;
  } cases[] = {
      {"\u0007", "it holds a prohibited character (a control, private-use or non-character code point)"},
      {"pass\tword", "it holds a prohibited character (a control, private-use or non-character code point)"},
      {std::string("a\0b", 3), "it holds a prohibited character (a control, private-use or non-character code point)"},
      {"\uE000", "it holds a prohibited character (a control, private-use or non-character code point)"},
      {"\u0627\u0031", "it mixes right-to-left and left-to-right text"},
      {"a\u0627", "it mixes right-to-left and left-to-right text"},
      {"\u0221", "it holds a code point that Unicode 3.2 leaves unassigned"},
      {"a\xff", "it is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto got = Prepare(c.in);
    ASSERT_FALSE(got) << c.err;
    EXPECT_EQ(got.error().Message(), prefix + c.err);
  }
  // Right-to-left text alone is fine.
  auto rtl = Prepare("\u0627\u0628");
  ASSERT_TRUE(rtl) << rtl.error().Message();
  EXPECT_EQ(*rtl, "\u0627\u0628");
}

}  // namespace
}  // namespace morvelin::saslprep
