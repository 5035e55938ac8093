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

}  // namespace
}  // namespace morvelin::utils
