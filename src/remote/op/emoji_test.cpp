#include "remote/op/emoji.h"

#include <gtest/gtest.h>

namespace morvelin::op {
namespace {

TEST(EmojiRegexp, MatchesWholeEmoji) {
  struct Case {
    std::string text;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"plain title 123 #*", {}},
      {"keycaps 1\u20E3 #\uFE0F\u20E3", {"1\u20E3", "#\uFE0F\u20E3"}},
      {"flags \U0001F1EB\U0001F1F7\U0001F1EF\U0001F1F5", {"\U0001F1EB\U0001F1F7", "\U0001F1EF\U0001F1F5"}},
      {"tone \U0001F44D\U0001F3FD!", {"\U0001F44D\U0001F3FD"}},
      {"family \U0001F468\u200D\U0001F469\u200D\U0001F467", {"\U0001F468\u200D\U0001F469\u200D\U0001F467"}},
      {"heart \u2764\uFE0F and \u2764", {"\u2764\uFE0F", "\u2764"}},
      {"rainbow flag \U0001F3F3\uFE0F\u200D\U0001F308", {"\U0001F3F3\uFE0F\u200D\U0001F308"}},
      {"england \U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
       {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"}},
      {"\u00A9\uFE0F 2024", {"\u00A9\uFE0F"}},
      // Emoji 14.0 is in; 15.0 (shaking face, pink heart) is not.
      {"\U0001FAE0 \U0001FAE8\U0001FA77", {"\U0001FAE0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EmojiRegexp().FindAllString(c.text), c.found) << c.text;
    EXPECT_EQ(EmojiRegexp().MatchString(c.text), !c.found.empty()) << c.text;
  }
}

TEST(EmojiRegexp, ReplaceAll) {
  EXPECT_EQ(EmojiRegexp().ReplaceAllString("\U0001F511 db \U0001F468\u200D\U0001F4BB pass 1\u20E3", ""), " db  pass ");
  // Malformed UTF-8 passes through untouched.
  EXPECT_EQ(EmojiRegexp().ReplaceAllString("a\xff\xfe" "b", ""), "a\xff\xfe" "b");
}

}  // namespace
}  // namespace morvelin::op
