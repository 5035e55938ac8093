/*
 * Holds the urlx functions to literal results: escaped strings, parsed maps, cleaned paths, header
 * names and base64 text. Failures are compared by their full message, so a changed wording or byte
 * offset breaks a test. Base64 is also checked by round trips long enough to go through the
 * whole-group tables.
 */
#include "core/urlx.h"

#include <gtest/gtest.h>

namespace morvelin::urlx {
namespace {

TEST(Urlx, Escaping) {
  // The last character is two bytes in UTF-8, so it takes two escapes.
  EXPECT_EQ(QueryEscape("a b/c?d=e&f+g~h.i_j-k*l'm(n)\u00e9"),
            "a+b%2Fc%3Fd%3De%26f%2Bg~h.i_j-k%2Al%27m%28n%29%C3%A9");
  // A path segment keeps = & + : @ and $, which the query form escapes, while ';' and ',' are
  // escaped in both.
  EXPECT_EQ(PathEscape("a b/c?d=e&f+g~h.i_j-k*l'm:n@o$p;q,r"),
            "a%20b%2Fc%3Fd=e&f+g~h.i_j-k%2Al%27m:n@o$p%3Bq%2Cr");
  EXPECT_EQ(*QueryUnescape("a+b%41"), "a bA");
  EXPECT_EQ(*PathUnescape("a+b%20"), "a+b ");
  EXPECT_EQ(QueryUnescape("a%zzb").error().Message(), R"(invalid URL escape "%zz")");
  // An escape cut short by the end of the text is quoted as far as it goes.
  EXPECT_EQ(QueryUnescape("ab%4").error().Message(), R"(invalid URL escape "%4")");
}

TEST(Urlx, Query) {
  // The map orders the keys, but the values of b stay as given, 2 before 1.
  EXPECT_EQ(Encode(Values{{"b", {"2", "1"}}, {"a", {"x y"}}, {"c d", {"&"}}}), "a=x+y&b=2&b=1&c+d=%26");
  EXPECT_EQ(Encode(Values{}), "");
  auto q = ParseQuery("a=1&b=2&a=3&c&e=5");
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, (Values{{"a", {"1", "3"}}, {"b", {"2"}}, {"c", {""}}, {"e", {"5"}}}));
  Values partial;
  auto r = ParseQueryInto(partial, "a=1&d=%zz&e=5");
  EXPECT_EQ(r.error().Message(), R"(invalid URL escape "%zz")");
  // The bad pair in the middle is missing, and e, which comes after it, was still read.
  EXPECT_EQ(partial, (Values{{"a", {"1"}}, {"e", {"5"}}}));
  EXPECT_EQ(ParseQuery("a=1;b=2&c=3").error().Message(), "invalid semicolon separator in query");
}

TEST(Urlx, PathClean) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},       {"/", "/"},    {"a//b", "a/b"}, {"/a/./b/../c/", "/a/c"}, {"../../a", "../../a"},
      {"/../a", "/a"}, {"a/..", "."}, {"./", "."},     {"a/b/../../..", ".."},   {"//x//", "/x"}};
  // "/../a" loses its step up at the root, while "../../a" has no root and keeps both.
  for (const auto& c : cases) EXPECT_EQ(PathClean(c.in), c.want) << c.in;
}

TEST(Urlx, CanonicalHeaderKey) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"content-type", "Content-Type"},
               {"X-FOO-bar", "X-Foo-Bar"},
               {"x forwarded", "x forwarded"},
               {"a_b", "A_b"},
               {"\u00fcn\u00ef", "\u00fcn\u00ef"},
               {"-x-", "-X-"},
               {"", ""},
               {"www-authenticate", "Www-Authenticate"}};
  for (const auto& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.in), c.want) << c.in;
}

// Groups are coded through tables: every symbol of both alphabets in every
// place of a group, and every byte value in every place of a group of three.
TEST(Urlx, Base64EverySymbolInEveryPlace) {
  const std::string stdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string urlAlphabet = stdAlphabet;
  urlAlphabet[62] = '-';
  urlAlphabet[63] = '_';
  for (int r = 0; r < 4; ++r) {
    // Turning the alphabet by r moves each symbol to another place of its group, so four turns
    // cover all four places. 64 symbols are 16 whole groups, so neither form needs padding.
    const std::string s = stdAlphabet.substr(r) + stdAlphabet.substr(0, r);
    const std::string u = urlAlphabet.substr(r) + urlAlphabet.substr(0, r);
    auto sd = Base64StdDecode(s);
    auto ud = Base64RawURLDecode(u);
    ASSERT_TRUE(sd && ud) << r;
    EXPECT_EQ(*sd, *ud);
    EXPECT_EQ(Base64StdEncode(*sd), s);
    EXPECT_EQ(Base64RawURLEncode(*ud), u);
  }
  std::string bytes;
  // 7 is odd, so each run of 256 steps goes through every byte value once.
  for (int i = 0; i < 256 * 3; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  for (size_t n = 0; n < 40; ++n) {
    // Up to n = 21 the slices are whole groups, 768 - 3n bytes. At n = 22 the start wraps round to
    // 2 and 746 bytes remain, two more than 248 groups, which brings in the tail code.
    const std::string in = bytes.substr(n * 3 % 64, bytes.size() - n);
    EXPECT_EQ(*Base64StdDecode(Base64StdEncode(in)), in) << n;
    EXPECT_EQ(*Base64RawURLDecode(Base64RawURLEncode(in)), in) << n;
  }
}

TEST(Urlx, Base64) {
  EXPECT_EQ(Base64StdEncode("hi?>"), "aGk/Pg==");
  EXPECT_EQ(Base64RawURLEncode("hi?>"), "aGk_Pg");
  EXPECT_EQ(Base64StdEncode("a"), "YQ==");
  EXPECT_EQ(Base64StdEncode("hiahi"), "aGlhaGk=");
  EXPECT_EQ(Base64StdEncode(""), "");
  struct Case {
    const char* in;
    const char* want;  // nullptr: error
    // Read only where want is null. A group cut short reports its start ("Y" gives 0), and a
    // foreign byte its own place ('$' in "aGlha$==" gives 5).
    int at;
  } std_cases[] = {{"aGk=", "hi", 0},     {"aGk", nullptr, 0},   {"a", nullptr, 0},    {"aG=k", nullptr, 2},
                   {"aGk=x", nullptr, 4}, {"aGk==", nullptr, 4}, {"a$==", nullptr, 1}, {"aGk=\n", "hi", 0},
                   {"YQ==", "a", 0},      {"YQ=", nullptr, 3},   {"Y", nullptr, 0},    {"aG\r\nk=", "hi", 0},
                   // Whole groups first, then the rest: offsets still count from the start.
                   {"aGlhaGk=", "hiahi", 0}, {"aGlh\naGk=", "hiahi", 0}, {"aGlha$==", nullptr, 5},
                   {"aGlhaGlh", "hiahia", 0}, {"aGlhaGk", nullptr, 4}};
  for (const auto& c : std_cases) {
    auto r = Base64StdDecode(c.in);
    if (c.want != nullptr) {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().Message(), "illegal base64 data at input byte " + std::to_string(c.at)) << c.in;
    }
  }
  EXPECT_EQ(*Base64RawURLDecode("aGk"), "hi");
  // The tail "-w" is 62 and 48, which make the byte 0xFB.
  EXPECT_EQ(*Base64RawURLDecode("aGk_-w"), "hi?\xfb");
  EXPECT_EQ(Base64RawURLDecode("aGk=").error().Message(), "illegal base64 data at input byte 3");
  EXPECT_EQ(Base64RawURLDecode("a").error().Message(), "illegal base64 data at input byte 0");
}

}  // namespace
}  // namespace morvelin::urlx
