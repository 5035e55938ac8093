/*
 * Checks the random text and UUID helpers by the properties their results must have, such as
 * length, alphabet, spread and layout, since the values themselves cannot be foretold.
 */
#include "infra/utils/random.h"

#include <gtest/gtest.h>

#include <map>

namespace morvelin::utils {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

TEST(RandomAlphaNumeric, GivesExactlyTheLengthAskedInTheAlphabet) {
  // 64 and 300 need more than one read of the random source.
  for (size_t n : {0, 1, 8, 42, 64, 300}) {
    auto s = RandomAlphaNumeric(n);
    ASSERT_TRUE(s) << n;
    EXPECT_EQ(s->size(), n);
    EXPECT_EQ(s->find_first_not_of(kAlphabet), std::string::npos) << *s;
  }
}

TEST(RandomAlphaNumeric, DrawsEveryCharacterAboutEquallyOften) {
  // 62 * 400 = 24800 draws over 62 characters. The limits below lie 150 from the mean, more than
  // seven standard deviations, so chance alone practically never fails the test.
  auto s = RandomAlphaNumeric(62 * 400);
  ASSERT_TRUE(s);
  std::map<char, int> counts;
  for (char c : *s) ++counts[c];
  ASSERT_EQ(counts.size(), kAlphabet.size());
  // 400 expected per character, a standard deviation of about 20.
  for (const auto& [c, n] : counts) {
    EXPECT_GT(n, 250) << c;
    EXPECT_LT(n, 550) << c;
  }
}

TEST(RandomAlphaNumeric, TwoDrawsDiffer) {
  auto a = RandomAlphaNumeric(42);
  auto b = RandomAlphaNumeric(42);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

TEST(NewUUIDv4, IsAVersion4UuidInLowerCase) {
  auto a = NewUUIDv4();
  auto b = NewUUIDv4();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(*a, *b);
  ASSERT_EQ(a->size(), 36u);
  for (size_t i = 0; i < a->size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ((*a)[i], '-');
    } else {
      EXPECT_NE(std::string_view("0123456789abcdef").find((*a)[i]), std::string_view::npos) << *a;
    }
  }
  // In the 8-4-4-4-12 layout index 14 opens the third group with the version digit. Index 19 opens
  // the fourth, where the variant bits 10 leave 8, 9, a or b.
  EXPECT_EQ((*a)[14], '4');
  EXPECT_NE(std::string_view("89ab").find((*a)[19]), std::string_view::npos) << *a;
}

}  // namespace
}  // namespace morvelin::utils
