/*
 * Pins down what Pattern promises: whole against partial matches, groups, letter case, bytes as
 * characters, refused expressions, and very long inputs.
 */
#include "infra/regex/regex.h"

#include <gtest/gtest.h>

#include <string>

namespace morvelin::rx {
namespace {

TEST(Pattern, WholeAnywhereAndGroups) {
  Pattern id("p-([A-Za-z0-9]{14}|[A-Za-z0-9]{12})");
  EXPECT_TRUE(id.Matches("p-abcdefghijkl"));
  EXPECT_FALSE(id.Matches("x p-abcdefghijkl"));
  EXPECT_TRUE(id.Contains("x p-abcdefghijkl y"));
  EXPECT_EQ(id.Find("x p-abcdefghijkl y"), "p-abcdefghijkl");
  EXPECT_EQ(id.Find("x p-abcdefghijkl y", 1), "abcdefghijkl");
  EXPECT_EQ(id.Find("none"), std::nullopt);
  // The expression has one group, so 2 is out of range; group 3 of "host" below exists but takes
  // no part. Both give nullopt.
  EXPECT_EQ(id.Find("p-abcdefghijkl", 2), std::nullopt);

  Pattern port(R"(^([^:/]+)(:(\d+))?)");
  EXPECT_EQ(port.Find("host", 3), std::nullopt) << "a group outside the match";
  EXPECT_EQ(port.Find("host:80", 3), "80");

  Pattern icase("^_blank$", true);
  EXPECT_TRUE(icase.Matches("_BLANK"));
  EXPECT_FALSE(Pattern("^_blank$").Matches("_BLANK"));
  // Every byte is a character, as in the text itself.
  EXPECT_TRUE(Pattern("^[^ ]{2}$").Matches("\xc3\xa9"));
  // The unclosed group does not compile, so it fails to match even its own text.
  EXPECT_FALSE(Pattern("(").Contains("("));
}

TEST(Pattern, LongInputsNeitherCrashNorFail) {
  const std::string as(1 << 20, 'a');
  EXPECT_TRUE(Pattern("^[a-z]+$").Matches(as));
  EXPECT_TRUE(Pattern(R"((?:[a-z0-9-]+\.)+[a-z]{2,})").Contains([] {
    std::string s;
    for (int i = 0; i < 200000; i++) s += "a.";
    return s + "io";
  }()));
  // A million spaces and no "p-x": a backtracking matcher would give the spaces back one by one
  // before failing.
  EXPECT_FALSE(Pattern(R"(^\s*p-x)").Contains(std::string(1 << 20, ' ')));
}

}  // namespace
}  // namespace morvelin::rx
