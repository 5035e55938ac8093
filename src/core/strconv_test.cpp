/*
 * Checks the strconv functions mostly through tables, running each row through the function under
 * test and comparing the resulting value, or the whole error message, with a fixed expectation.
 * Where a loop asserts on a Result before reading it, a wrong outcome ends that test at once,
 * while an EXPECT lets the later rows run. The ParseBool and ParseFloat tests build their expected
 * messages with Quote, so a change in Quote can make them fail too.
 */
#include "core/strconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvelin::strconv {
namespace {

TEST(Strconv, ParseBool) {
  for (const char* s : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseBool(s)) << s;
  for (const char* s : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseBool(s)) << s;
  // Matching is by exact spelling: mixed case such as "tRUE" is refused, and a leading space is
  // not trimmed.
  for (const char* s : {"yes", "tRUE", "", " true"}) {
    auto r = ParseBool(s);
    ASSERT_FALSE(r) << s;
    EXPECT_EQ(r.error().Message(),
              std::string("strconv.ParseBool: parsing ") + Quote(s) + ": invalid syntax");
  }
}

// The rows sit on the edges of the rules. Eight bits hold -128 to 127, so "-128" parses and "128"
// does not. Base 0 reads "017" as octal, 1*8+7 = 15, and takes single underscores between digits;
// base 10 refuses the same underscore. A bare "0x" or "-" has no digits and is a syntax error,
// while a bad base gets a text of its own.
TEST(Strconv, ParseIntTable) {
  struct Case {
    const char* in;
    int base, bits;
    // Compared only when err is null; the 0 in the failing rows is a filler.
    int64_t want;
    const char* err;  // nullptr when it parses
  } cases[] = {
      {"0", 10, 64, 0, nullptr},
      {"-42", 10, 64, -42, nullptr},
      {"+7", 10, 64, 7, nullptr},
      {"9223372036854775807", 10, 64, std::numeric_limits<int64_t>::max(), nullptr},
      {"-9223372036854775808", 10, 64, std::numeric_limits<int64_t>::min(), nullptr},
      {"9223372036854775808", 10, 64, 0,
       "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {"99999999999999999999", 10, 64, 0,
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"128", 10, 8, 0, "strconv.ParseInt: parsing \"128\": value out of range"},
      {"-128", 10, 8, -128, nullptr},
      {"0x1F", 0, 64, 31, nullptr},
      {"0o17", 0, 64, 15, nullptr},
      {"0b101", 0, 64, 5, nullptr},
      {"017", 0, 64, 15, nullptr},
      {"1_000", 0, 64, 1000, nullptr},
      {"1_000", 10, 64, 0, "strconv.ParseInt: parsing \"1_000\": invalid syntax"},
      {"1__0", 0, 64, 0, "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
      {"0x", 0, 64, 0, "strconv.ParseInt: parsing \"0x\": invalid syntax"},
      {"ff", 16, 64, 255, nullptr},
      {"12a", 10, 64, 0, "strconv.ParseInt: parsing \"12a\": invalid syntax"},
      {" 1", 10, 64, 0, "strconv.ParseInt: parsing \" 1\": invalid syntax"},
      {"", 10, 64, 0, "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"-", 10, 64, 0, "strconv.ParseInt: parsing \"-\": invalid syntax"},
      {"1", 1, 64, 0, "strconv.ParseInt: parsing \"1\": invalid base 1"},
  };
  for (const auto& c : cases) {
    auto r = ParseInt(c.in, c.base, c.bits);
    if (c.err == nullptr) {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a successful result.
      ASSERT_TRUE(r) << c.in << ": " << r.error().Message();
      EXPECT_EQ(*r, c.want) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
}

TEST(Strconv, ErrorsCarryNumError) {
  // 300 is well formed but above 127, the largest 8-bit signed value, so the payload must report
  // range and not syntax.
  auto r = ParseInt("300", 10, 8);
  ASSERT_FALSE(r);
  const NumError* ne = As<NumError>(r.error());
  // Stops the test before the pointer is dereferenced, should the error carry no NumError.
  ASSERT_NE(ne, nullptr);
  EXPECT_EQ(ne->func, "ParseInt");
  EXPECT_EQ(ne->num, "300");
  EXPECT_TRUE(ne->IsRange());
  auto s = Atoi("x1");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "strconv.Atoi: parsing \"x1\": invalid syntax");
  EXPECT_TRUE(As<NumError>(s.error())->IsSyntax());
}

TEST(Strconv, AtoiAndParseUint) {
  EXPECT_EQ(*Atoi("-12"), -12);
  EXPECT_EQ(Atoi("99999999999999999999").error().Message(),
            "strconv.Atoi: parsing \"99999999999999999999\": value out of range");
  // This is 2^64 - 1, the largest value that fits, and it does not fit in an int64_t.
  EXPECT_EQ(*ParseUint("18446744073709551615", 10, 64), std::numeric_limits<uint64_t>::max());
  // A minus sign is a syntax error for the unsigned parser, not a range error.
  EXPECT_EQ(ParseUint("-1", 10, 64).error().Message(), "strconv.ParseUint: parsing \"-1\": invalid syntax");
  EXPECT_EQ(ParseUint("256", 10, 8).error().Message(),
            "strconv.ParseUint: parsing \"256\": value out of range");
}

// Overflow and underflow differ: "1e400" is an error, but "1e-400" quietly becomes 0. The hex form
// has a binary exponent, so "0x1p-2" is 1 * 2^-2 = 0.25.
TEST(Strconv, ParseFloat) {
  struct Case {
    const char* in;
    double want;
  } ok[] = {{"1.5", 1.5},     {"-0.25", -0.25}, {"1e3", 1000}, {"+.5", 0.5}, {"5.", 5},
            {"0x1p-2", 0.25}, {"1E-2", 0.01},   {"1e-400", 0}, {"1_0", 10}};
  for (const auto& c : ok) {
    auto r = ParseFloat(c.in, 64);
    ASSERT_TRUE(r) << c.in << ": " << r.error().Message();
    // An exact comparison, so "1E-2" must round to the same double as the compiler's 0.01.
    EXPECT_EQ(*r, c.want) << c.in;
  }
  EXPECT_TRUE(std::isinf(*ParseFloat("-Inf", 64)));
  EXPECT_TRUE(std::isinf(*ParseFloat("infinity", 64)));
  // NaN compares unequal even to itself, so it needs isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*ParseFloat("NaN", 64)));
  // "0x1" fails because a hex mantissa needs a p exponent, "1e" because the exponent has no
  // digits, and "+nan" because nan takes no sign although infinity does.
  for (const char* bad : {"x", "", "1.5x", "1e", ".", "1__0", "--1", "0x1", "+nan"}) {
    auto r = ParseFloat(bad, 64);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(),
              std::string("strconv.ParseFloat: parsing ") + Quote(bad) + ": invalid syntax");
  }
  EXPECT_EQ(ParseFloat("1e400", 64).error().Message(),
            "strconv.ParseFloat: parsing \"1e400\": value out of range");
  // 1e39 fits a double but exceeds the float maximum of about 3.4e38, so the bit size alone makes
  // it fail.
  EXPECT_EQ(ParseFloat("1e39", 32).error().Message(),
            "strconv.ParseFloat: parsing \"1e39\": value out of range");
}

// With 'g' and precision -1, exponents from -4 to 5 print plainly: 123456 and 0.0001 stay as they
// are, while 1e6 and 0.00001 switch to exponent form. An explicit precision moves the upper limit,
// so 1234.5678 at precision 3 gives "1.23e+03". Exponents have at least two digits, and the exact
// tie 2.5 rounds to the even "2".
TEST(Strconv, FormatFloat) {
  struct Case {
    double v;
    char fmt;
    int prec, bits;
    const char* want;
  } cases[] = {
      {1.5, 'g', -1, 64, "1.5"},
      {100, 'g', -1, 64, "100"},
      {1e21, 'g', -1, 64, "1e+21"},
      {1e-7, 'g', -1, 64, "1e-07"},
      {123456, 'g', -1, 64, "123456"},
      {1e6, 'g', -1, 64, "1e+06"},
      {0.0001, 'g', -1, 64, "0.0001"},
      {0.00001, 'g', -1, 64, "1e-05"},
      {0, 'g', -1, 64, "0"},
      {-2.5, 'g', -1, 64, "-2.5"},
      {0.1, 'g', -1, 64, "0.1"},
      {0.1, 'g', -1, 32, "0.1"},
      {1e21, 'f', -1, 64, "1000000000000000000000"},
      {1e-7, 'e', -1, 64, "1e-07"},
      {123.456, 'e', -1, 64, "1.23456e+02"},
      {1e100, 'e', -1, 64, "1e+100"},
      {3.14159, 'f', 2, 64, "3.14"},
      {2.5, 'f', 0, 64, "2"},
      {1234.5678, 'e', 3, 64, "1.235e+03"},
      {1234.5678, 'g', 3, 64, "1.23e+03"},
      {0.5, 'f', -1, 64, "0.5"},
      {std::numeric_limits<double>::infinity(), 'g', -1, 64, "+Inf"},
      {-std::numeric_limits<double>::infinity(), 'g', -1, 64, "-Inf"},
      {std::nan(""), 'g', -1, 64, "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.v, c.fmt, c.prec, c.bits), c.want) << c.v << " " << c.fmt << " " << c.prec;
  }
}

TEST(Strconv, FormatInt) {
  EXPECT_EQ(FormatInt(-255, 16), "-ff");
  EXPECT_EQ(FormatInt(42, 10), "42");
  EXPECT_EQ(FormatUint(5, 2), "101");
  // The magnitude of the minimum is one more than int64_t can hold, so negating it as a signed
  // value before formatting would overflow.
  EXPECT_EQ(Itoa(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

TEST(Strconv, Quote) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x1b[0m", R"("\x1b[0m")"},
      {"\x7f", R"("\x7f")"},
      {"\xff\xfe", R"("\xff\xfe")"},
      {"héllo wörld", "\"héllo wörld\""},
      {"日本語", "\"日本語\""},
      {"a\u200bb", R"("a\u200bb")"},
      {"\u00a0", R"("\u00a0")"},
      {"\u00ad", R"("\u00ad")"},
      {"\ufeff", R"("\ufeff")"},
      {"\U000e0001", R"("\U000e0001")"},
      {"\U0001F600", "\"\U0001F600\""},
      {"\u0378", R"("\u0378")"},
      {"\U000F0000", R"("\U000f0000")"},
      {"\u2028", R"("\u2028")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
  // The explicit length keeps the NUL inside the view; built from a plain C string, it would end
  // after "a".
  EXPECT_EQ(Quote(std::string_view("a\0b", 3)), R"("a\x00b")");
}

// A word shown bare escapes what %q escapes and nothing else; a message's
// text keeps its own lines.
TEST(Strconv, EscapeUnprintable) {
  struct Case {
    // A view, so that the row with an embedded NUL can carry its own length.
    std::string_view in;
    const char* word;
    // Differs from word only where the input has a newline or a tab; a carriage return is escaped
    // in both.
    const char* keepingLines;
  } cases[] = {
      {"--name", "--name", "--name"},
      {"a\"b\\c", "a\"b\\c", "a\"b\\c"},
      {"--x\x1b]0;T\a\x1b[2J", R"(--x\x1b]0;T\a\x1b[2J)", R"(--x\x1b]0;T\a\x1b[2J)"},
      {"one\ntwo\tthree\r", R"(one\ntwo\tthree\r)", "one\ntwo\tthree\\r"},
      {"\b\f\v\x7f", R"(\b\f\v\x7f)", R"(\b\f\v\x7f)"},
      {std::string_view("a\0b", 3), R"(a\x00b)", R"(a\x00b)"},
      {"\xff\x9b", R"(\xff\x9b)", R"(\xff\x9b)"},
      {"\u009b2J", R"(\u009b2J)", R"(\u009b2J)"},  // the one-character CSI
      {"a\u202eb", R"(a\u202eb)", R"(a\u202eb)"},
      {"héllo 日本語 \U0001F600", "héllo 日本語 \U0001F600", "héllo 日本語 \U0001F600"},
      {"", "", ""},
  };
  // The second escape changes nothing because the backslash is left alone: the ESC byte becomes
  // the four printable characters \x1b, which then pass through.
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeUnprintable(c.in), c.word) << Quote(c.in);
    EXPECT_EQ(EscapeUnprintableKeepingLines(c.in), c.keepingLines) << Quote(c.in);
    // Escaped once, a text is what a second escape leaves.
    EXPECT_EQ(EscapeUnprintable(EscapeUnprintable(c.in)), EscapeUnprintable(c.in)) << Quote(c.in);
  }
}

// A PEM handed over keeps its own line ends, CRLF or LF; a lone CR ends a
// line as an LF does; every other control byte is escaped.
TEST(Strconv, EscapeUnprintableKeepingLineEnds) {
  // In "a\r\r\nb" the first CR has no LF after it and becomes one, while the second belongs to a
  // CRLF pair and stays, giving "a\n\r\nb".
  struct Case {
    std::string_view in;
    const char* want;
  } cases[] = {
      {"-----BEGIN K-----\r\nazE=\r\n-----END K-----\r\n", "-----BEGIN K-----\r\nazE=\r\n-----END K-----\r\n"},
      {"-----BEGIN K-----\nazE=\n-----END K-----\n", "-----BEGIN K-----\nazE=\n-----END K-----\n"},
      {"a\rb\r", "a\nb\n"},
      {"a\r\r\nb", "a\n\r\nb"},
      {"\tk\x1b[2J\a", "\tk\\x1b[2J\\a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeUnprintableKeepingLineEnds(c.in), c.want) << Quote(c.in);
}

// Hex \x41 and octal \101 both give 65, the letter A. Back quotes leave escapes unread but drop a
// CR; single quotes must hold exactly one character. A lone double quote fails because it cannot
// be both the opening and the closing one.
TEST(Strconv, Unquote) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: invalid syntax
  } cases[] = {
      {R"("abc")", "abc"},
      {R"("a\tb\n")", "a\tb\n"},
      {R"("\x41\101\u00e9\U0001F600")", "AA\u00e9\U0001F600"},
      {R"("\"")", "\""},
      {"`a\\nb`", "a\\nb"},
      {"`a\r\nb`", "a\nb"},
      {R"('x')", "x"},
      {R"('ab')", nullptr},
      {R"("abc)", nullptr},
      {R"("a"b")", nullptr},
      {R"("\q")", nullptr},
      {R"("\'")", nullptr},
      {"\"a\nb\"", nullptr},
      {"abc", nullptr},
      {"\"", nullptr},
  };
  for (const auto& c : cases) {
    auto r = Unquote(c.in);
    if (c.want == nullptr) {
      ASSERT_FALSE(r) << c.in;
      // The bare text, without the "strconv.Func: parsing" prefix the number parsers add.
      EXPECT_EQ(r.error().Message(), "invalid syntax");
    } else {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.want);
    }
  }
}

TEST(Strconv, Utf8Helpers) {
  size_t n;
  EXPECT_EQ(DecodeRune("\xc3\xa9x", &n), U'\u00e9');
  EXPECT_EQ(n, 2u);
  // These two bytes would spell "/" (0x2f), which has a one-byte form. Size 1 lets a caller step
  // past the bad byte and resume at the next.
  EXPECT_EQ(DecodeRune("\xc0\xaf", &n), kRuneError);  // overlong
  EXPECT_EQ(n, 1u);
  // The bytes would decode to U+D800, which UTF-8 does not allow.
  EXPECT_EQ(DecodeRune("\xed\xa0\x80", &n), kRuneError);  // surrogate
  EXPECT_TRUE(ValidUTF8("héllo"));
  EXPECT_FALSE(ValidUTF8("a\xffz"));
  std::string s;
  AppendRune(s, 0x1F600);
  EXPECT_EQ(s, "\U0001F600");
}

}  // namespace
}  // namespace morvelin::strconv
