#include "infra/config/toml_text.h"
#include "infra/config/testing/toml_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/json.h"

namespace morvelin::infra_config {
namespace {

using testing::TreeKeyDepth;

// The library's own reading of a small document, or nothing where it refuses it.
std::optional<size_t> LibraryKeyDepth(const std::string& text) {
  try {
    const toml::table root = toml::parse(text, std::string_view("fuzz.toml"));
    return TreeKeyDepth(root, 0);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

std::string Repeat(std::string_view piece, size_t n, std::string_view between) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += between;
    out += piece;
  }
  return out;
}

// Texts whose keys hide among the things that are not keys: quoted keys,
// blanks around dots, comments, strings of every kind, inline tables and
// arrays, line ends of both kinds. Each depth was counted by hand.
TEST(TomlKeyDepth, CountsOnlyTheKeysTheLibraryMakes) {
  const struct {
    const char* name;
    std::string text;
    size_t deepest;
  } cases[] = {
      {"empty", "", 0},
      {"one key", "a = 1\n", 1},
      {"dotted key", "a.b.c = 1\n", 3},
      {"blanks around dots", "a . b\t.\tc = 1\n", 3},
      {"quoted keys are one each", R"("a.b.c" = 1)" "\n" R"('x.y'.z = 2)" "\n", 2},
      {"escaped quote in a quoted key", R"("a\".b" . c = 1)" "\n", 2},
      {"table header", "[a.b]\nc = 1\n", 3},
      {"header with blanks and a comment", "[ a . 'b.c' ] # [x.y.z.w]\nd.e = 1\n", 4},
      {"array of tables", "[[a.b]]\nc = 1\n[[a.b]]\nc.d = 2\n", 4},
      {"a header ends the one before", "[a.b.c.d]\n[e]\nf = 1\n", 4},
      {"comment holds no key", "a = 1 # b.c.d.e = 2\n# [f.g.h.i.j]\n", 1},
      {"basic string", "a = \"[b.c.d] x.y.z = {w.v = 1} # \\\" ' \"\n", 1},
      {"literal string", "a = 'b.c.d = \"[e.f.g]\"'\n", 1},
      {"multi-line basic string", "a = \"\"\"\n[b.c.d.e]\nf.g.h = 1 \\\"\"\" \"\"\"\n", 1},
      {"multi-line string ending in quotes", "a = \"\"\"x\"\"\"\"\"\nb.c = 1\n", 2},
      {"multi-line literal string", "a = '''\n[b.c.d.e]\n'x.y' = '\n'''\nk = 1\n", 1},
      {"inline table", "a.b = {c.d = 1, e = {f = 2}}\n", 4},
      {"inline tables in an array", "a = [{b.c = 1}, {d = [{e.f.g = 2}]}]\n", 5},
      {"multi-line array with comments", "a = [\n  1, # x.y.z = [\n  {b = 2}, # ]\n]\nc = 3\n", 2},
      {"date with a blank", "a = 1979-05-27 07:32:00Z\nb.c = 1\n", 2},
      {"line ends of two characters", "[a.b]\r\nc.d = 1\r\n", 4},
      {"byte order mark", "\xEF\xBB\xBF[a.b.c]\n", 3},
      {"empty tables and arrays", "a = {}\nb = []\nc = [[], [{}]]\n", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MeasureTomlKeys(c.text).deepest, c.deepest) << c.name;
    EXPECT_FALSE(MeasureTomlKeys(c.text).over) << c.name;
    EXPECT_EQ(LibraryKeyDepth(c.text), std::optional<size_t>(c.deepest)) << c.name << ": the library reads it so";
  }
}

// A key as deep as the library's bound on values is read; one key more is
// refused with where it begins, never handed to the library.
TEST(TomlKeyDepth, AKeyPastTheBoundIsRefusedWhereItBegins) {
  const std::string atBound = Repeat("a", 256, ".") + " = 1\n";
  auto read = ParseTomlText("x = 1\n" + atBound, "at-bound.toml");
  ASSERT_TRUE(read) << read.error().Message();

  const struct {
    const char* name;
    std::string text;
    std::string err;
  } cases[] = {
      {"dotted key", "x = 1\n" + Repeat("a", 257, " . ") + " = 1\n",
       "toml: line 2, column " + std::to_string(256 * 4 + 1) + " of deep.toml: exceeded maximum key depth of 256"},
      {"table header", "[" + Repeat("b", 257, ".") + "]\n",
       "toml: line 1, column " + std::to_string(256 * 2 + 2) + " of deep.toml: exceeded maximum key depth of 256"},
      {"array-of-tables header", "[[" + Repeat("c", 257, ".") + "]]\n",
       "toml: line 1, column " + std::to_string(256 * 2 + 3) + " of deep.toml: exceeded maximum key depth of 256"},
      {"header and key together", "[" + Repeat("d", 200, ".") + "]\n" + Repeat("e", 57, ".") + " = 1\n",
       "toml: line 2, column " + std::to_string(56 * 2 + 1) + " of deep.toml: exceeded maximum key depth of 256"},
      {"inline tables add up", "f = {" + Repeat("g", 200, ".") + " = {" + Repeat("h", 56, ".") + " = 1}}\n",
       "toml: line 1, column " + std::to_string(5 + 399 + 4 + 55 * 2 + 1) + " of deep.toml: exceeded maximum key depth of 256"},
      {"columns in characters", "x = 1\n\"\xC3\xA9\"." + Repeat("i", 256, ".") + " = 1\n",
       "toml: line 2, column " + std::to_string(4 + 255 * 2 + 1) + " of deep.toml: exceeded maximum key depth of 256"},
  };
  for (const auto& c : cases) {
    auto r = ParseTomlText(c.text, "deep.toml");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err) << c.name;
  }
}

// A value nested as deep as the library's bound is read; one level more,
// by arrays or inline tables, is refused where it begins, in words. (Inline
// tables alone reach the bound on keys first: each holds a key.)
TEST(TomlText, AValueNestedPastTheBoundIsRefusedInWords) {
  auto read = ParseTomlText("a = " + std::string(255, '[') + "1" + std::string(255, ']') + "\n", "deep.toml");
  ASSERT_TRUE(read) << read.error().Message();

  const struct {
    const char* name;
    std::string text;
    std::string err;
  } cases[] = {
      {"arrays", "a = " + std::string(256, '[') + "1" + std::string(256, ']') + "\n",
       "toml: line 1, column 261 of deep.toml: values nested deeper than 256 levels"},
      {"arrays of a million", "x = 1\na = " + std::string(size_t{1} << 20, '['),
       "toml: line 2, column 261 of deep.toml: values nested deeper than 256 levels"},
      {"arrays and inline tables, in a table", "[t]\na = [" + Repeat("{b = [", 128, "") + "2]\n",
       "toml: line 2, column " + std::to_string(5 + 128 * 6) + " of deep.toml: values nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    auto r = ParseTomlText(c.text, "deep.toml");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err) << c.name;
  }
}

// A check of the library's own that fails is a refusal with the file, the
// line and the column, never the end of the program: in the parser, with
// the character it found where it is about that character; in the
// parser's reader, which may not throw, when the parser scans ahead over a
// value for longer than the reader looks back (a date, a blank and a
// digit, with underscores before them).
TEST(TomlText, AFailedCheckOfTheLibraryIsARefusalWithItsPlace) {
  const std::string underscores(115, '_');
  const struct {
    const char* name;
    std::string text;
    std::string err;
  } cases[] = {
      {"a header's key beginning with '!'", "[!]\n",
       "toml: line 1, column 2 of bad.toml: Error while parsing table header: expected bare key starting character "
       "or string delimiter, saw '!'"},
      {"a header's key beginning with '.'", "a = 1\n[.]\n",
       "toml: line 2, column 2 of bad.toml: Error while parsing table header: expected bare key starting character "
       "or string delimiter, saw '.'"},
      {"a header's key of two dots", "[..]\n",
       "toml: line 1, column 2 of bad.toml: Error while parsing table header: expected bare key starting character "
       "or string delimiter, saw '.'"},
      {"a lone bracket before a line end", "[\n",
       "toml: line 1, column 2 of bad.toml: Error while parsing table header: expected bare key starting character "
       "or string delimiter, saw '\\n'"},
      {"a header's key beginning with U+00A0", "[\xC2\xA0]\n",
       "toml: line 1, column 2 of bad.toml: Error while parsing table header: expected bare key starting character "
       "or string delimiter, saw '\xC2\xA0' (U+00A0 is no blank in TOML: where a blank is meant, write a space or a "
       "tab)"},
      {"a date-time with no time", "a = 1979-05-27T:\n",
       "toml: line 1, column 16 of bad.toml: Error while parsing date-time: expected a digit, saw ':'"},
  };
  for (const auto& c : cases) {
    auto r = ParseTomlText(c.text, "bad.toml");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err) << c.name;
  }

  // The reader's check: the text the fuzzer found, 130 bytes, and others
  // that step back as far; the place is where the value begins, whatever
  // the parser made of the characters it was given back.
  const struct {
    const char* name;
    std::string text;
    std::string err;
  } tooLong[] = {
      {"the text the fuzzer found", "0=098" + underscores + "9-05-27 0=",
       "toml: line 1, column 3 of long.toml: value too long to tell its type"},
      {"in a table, lines down", "[t]\nx = 1\nk = 098" + underscores + "9-05-27 07:32:00\n",
       "toml: line 3, column 5 of long.toml: value too long to tell its type"},
      {"in an array", "k = [098" + underscores + "9-05-27 07]\n",
       "toml: line 1, column 6 of long.toml: value too long to tell its type"},
      {"in an array, after a value", "k = [1, 098" + underscores + "9-05-27 07]\n",
       "toml: line 1, column 9 of long.toml: value too long to tell its type"},
      {"after a key-value pair of its own", "a = 'x'\nk = 1979" + std::string(116, '_') + "-05-27 00:00:00\n",
       "toml: line 2, column 5 of long.toml: value too long to tell its type"},
  };
  for (const auto& c : tooLong) {
    auto r = ParseTomlText(c.text, "long.toml");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err) << c.name;
    // The next parse on the thread is its own.
    EXPECT_TRUE(ParseTomlText("a = 1\n", "next.toml")) << c.name;
  }
}

// A date and a blank with a time begun, cut short before the value ends,
// is refused where the value begins, as a date-time cut short; a date
// followed by two blanks is a date and a second value.
TEST(TomlText, ADateTimeCutShortIsRefusedWhereItBegins) {
  const std::string cutShort =
      "Error while parsing date-time: a date-time cut short (its time is hours, minutes and seconds, as 07:32:00)";
  const struct {
    const char* name;
    std::string text;
    std::string err;
  } cases[] = {
      {"in an array", "when = [1979-05-27 0]\n", "toml: line 1, column 9 of short.toml: " + cutShort},
      {"on its own", "when = 1979-05-27 0\n", "toml: line 1, column 8 of short.toml: " + cutShort},
      {"a blank after it", "when = [1979-05-27 0 ]\n", "toml: line 1, column 9 of short.toml: " + cutShort},
      {"a comment after it", "when = 1979-05-27 1 # c\n", "toml: line 1, column 8 of short.toml: " + cutShort},
      {"in an inline table, lines down", "[t]\nx = 1\nw = {a = 1, b = 1979-05-27 0}\n",
       "toml: line 3, column 17 of short.toml: " + cutShort},
      {"second in an array", "when = [1979-05-27, 1979-05-27 2,]\n",
       "toml: line 1, column 21 of short.toml: " + cutShort},
      {"two blanks", "when = [1979-05-27  0]\n",
       "toml: line 1, column 21 of short.toml: Error while parsing array: expected comma or closing ']', saw '0'"},
  };
  for (const auto& c : cases) {
    auto r = ParseTomlText(c.text, "short.toml");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err) << c.name;
  }
}

// The files that ended the program by a signal: 200,000 keys deep in 400 KB,
// within the own files' 1 MiB bound, as a dotted key, a header and an
// inline table. A quoted key holding as many dots is one key, and read.
TEST(TomlKeyDepth, TwoHundredThousandKeysDeepIsRefusedAtOnce) {
  const std::string deep = Repeat("a", 200000, ".");
  for (const std::string& text : {deep + " = 1\n", "[" + deep + "]\n", "[[" + deep + "]]\n", "x = {" + deep + " = 1}\n"}) {
    auto r = ParseTomlText(text, "deep.toml");
    ASSERT_FALSE(r) << text.substr(0, 8);
    EXPECT_NE(r.error().Message().find(": exceeded maximum key depth of 256"), std::string::npos)
        << r.error().Message();
  }
  auto quoted = ParseTomlText("\"" + deep + "\" = 'sEcr3t-7Qx9Lm2Zp4'\n", "quoted.toml");
  ASSERT_TRUE(quoted) << quoted.error().Message();
  EXPECT_EQ(quoted->get_as<std::string>(deep)->get(), "sEcr3t-7Qx9Lm2Zp4");
}

// Text that is no TOML, a megabyte of it, is scanned through in one pass:
// it neither recurses (arrays a million deep) nor goes back over itself.
TEST(TomlKeyDepth, HostileTextIsScannedInOnePass) {
  const size_t n = size_t{1} << 20;
  for (const std::string& text :
       {std::string(n, '['), "a = " + std::string(n, '['), "a = " + Repeat("{b=", n / 3, ""), std::string(n, '"'),
        std::string(n, '\''), "a = \"\"\"" + std::string(n, '\\'), std::string(n, '.'), Repeat("a=", n / 2, "\n"),
        "a = [" + Repeat("1", n / 2, ",\n#\n")}) {
    const TomlKeyDepth d = MeasureTomlKeys(text);
    EXPECT_LE(d.deepest, kTomlMaxKeyDepth + 1);
    EXPECT_FALSE(ParseTomlText(text, "hostile.toml")) << text.substr(0, 8);
  }
}

// TOML's rule for a line-ending backslash in a multi-line basic string:
// the backslash, the line end and every space, tab and line end after it
// up to the next other character are trimmed; that character and what
// follows are the string's. So each letter of a script, and each character
// beyond ASCII that looks like a blank (U+00A0, U+3000, U+FEFF, ...), that
// begins the continued line is the string's, as the lines after it are.
TEST(TomlText, AfterALineEndingBackslashOnlySpacesTabsAndLineEndsAreTrimmed) {
  const struct {
    const char* name;
    std::string begin;  // UTF-8
  } cases[] = {
      {"U+00E9", "\xC3\xA9"},        {"U+00DF", "\xC3\x9F"},        {"Greek U+03BB", "\xCE\xBB"},
      {"Cyrillic U+0416", "\xD0\x96"}, {"CJK U+6F22", "\xE6\xBC\xA2"}, {"U+0085", "\xC2\x85"},
      {"U+2028", "\xE2\x80\xA8"},    {"U+2029", "\xE2\x80\xA9"},    {"U+00A1", "\xC2\xA1"},
      {"U+0499", "\xD2\x99"},        {"U+2C5E", "\xE2\xB1\x9E"},    {"U+2FFF", "\xE2\xBF\xBF"},
      {"U+3001", "\xE3\x80\x81"},    {"U+3057", "\xE3\x81\x97"},    {"U+FB26", "\xEF\xAC\xA6"},
      {"U+FEFE", "\xEF\xBB\xBE"},    {"U+00A0", "\xC2\xA0"},        {"U+3000", "\xE3\x80\x80"},
      {"U+FEFF", "\xEF\xBB\xBF"},    {"U+1680", "\xE1\x9A\x80"},    {"U+205F", "\xE2\x81\x9F"},
      {"U+180E", "\xE1\xA0\x8E"},    {"U+200B", "\xE2\x80\x8B"},    {"U+202F", "\xE2\x80\xAF"},
      {"U+2060", "\xE2\x81\xA0"},    {"U+2000", "\xE2\x80\x80"},    {"U+2001", "\xE2\x80\x81"},
      {"U+2002", "\xE2\x80\x82"},    {"U+2003", "\xE2\x80\x83"},    {"U+2004", "\xE2\x80\x84"},
      {"U+2005", "\xE2\x80\x85"},    {"U+2006", "\xE2\x80\x86"},    {"U+2007", "\xE2\x80\x87"},
      {"U+2008", "\xE2\x80\x88"},    {"U+2009", "\xE2\x80\x89"},    {"U+200A", "\xE2\x80\x8A"},
  };
  for (const auto& c : cases) {
    // Blanks and line ends of TOML's before it; after it, a blank and a
    // line end that are the string's too.
    const std::string text = "x = 1\nv = \"\"\"a \\  \t\r\n\n \t" + c.begin + " b\n \"\"\"\nw = \"\"\"\\\n" + c.begin +
                             "\"\"\"\n[t]\nu = \"\"\"\\\n\t" + c.begin + "\\\n  c\"\"\"\n";
    auto r = ParseTomlText(text, "continued.toml");
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_EQ(r->at_path("v").value_or(std::string("(none)")), "a " + c.begin + " b\n ") << c.name;
    EXPECT_EQ(r->at_path("w").value_or(std::string("(none)")), c.begin) << c.name;
    EXPECT_EQ(r->at_path("t.u").value_or(std::string("(none)")), c.begin + "c") << c.name;
  }
}

// Text that is no TOML is refused, never read past what TOML allows, with
// the file, the line and the column where it stops being TOML: a character
// that looks like a blank or a line end outside a string with the fix.
TEST(TomlText, TextNoTomlIsRefusedWithTheFileLineAndColumn) {
  const std::string blankFix = " is no blank in TOML: where a blank is meant, write a space or a tab)";
  const std::string lineFix = " is no line end in TOML: where a line end is meant, write a newline)";
  const struct {
    const char* name;
    std::string text;
    std::string where;  // "line L, column C"
    std::string fix;    // the message's end, if any
  } cases[] = {
      {"the input that stopped the fuzzer", std::string("\xEF\xBB\xBD[a.B]\n\t\n\0\0\0\0\x15\0\0\0\0 ", 21),
       "line 1, column 1", ""},
      {"U+00A1 beginning a line", "a = 1\n\xC2\xA1 = 2\n", "line 2, column 1", ""},
      {"U+00E9 after a value", "a = [1]\xC3\xA9\n", "line 1, column 8", ""},
      {"U+0499 in a bare key", "k\xD2\x99 = 1\n", "line 1, column 2", ""},
      {"U+2C5E after a blank", "a = 'x' \xE2\xB1\x9E\n", "line 1, column 9", ""},
      {"U+2FFF after a header", "[a] \xE2\xBF\xBF\n", "line 1, column 5", ""},
      {"U+3001 in a header", "[a.\xE3\x80\x81]\n", "line 1, column 4", ""},
      {"U+3057 after a quoted key", "\"k\"\xE3\x81\x97 = 1\n", "line 1, column 4", ""},
      {"U+FB26 in an inline table", "a = {b = 1, \xEF\xAC\xA6}\n", "line 1, column 13", ""},
      {"U+FEFE after a string", "a = 'x'\xEF\xBB\xBE\n", "line 1, column 8", ""},
      {"U+00A0 after a value", "a = 1\xC2\xA0\n", "line 1, column 6", " (U+00A0" + blankFix},
      {"U+3000 before an equals sign", "x = 1\na\xE3\x80\x80= 2\n", "line 2, column 2", " (U+3000" + blankFix},
      {"U+FEFF after a key", "a\xEF\xBB\xBF = 1\n", "line 1, column 2", " (U+FEFF" + blankFix},
      {"U+2003 in an array", "a = [1,\xE2\x80\x83 2]\n", "line 1, column 8", " (U+2003" + blankFix},
      {"NEL in an array", "a = [\xC2\x85]\n", "line 1, column 6", " (U+0085" + lineFix},
      {"U+2028 after a comma", "a = [1, \xE2\x80\xA8]\n", "line 1, column 9", " (U+2028" + lineFix},
      {"U+2029 after a header", "[a]\xE2\x80\xA9\n", "line 1, column 4", " (U+2029" + lineFix},
      {"U+3001 right after a backslash in a multi-line string", "a = \"\"\"\\\xE3\x80\x81\"\"\"\n", "line 1, column 9",
       ""},
      {"U+00A0 right after a backslash in a multi-line string", "a = \"\"\"\\\xC2\xA0\n\"\"\"\n", "line 1, column 9",
       " (U+00A0" + blankFix},
      {"'}' opening an array", "a = [}]\n", "line 1, column 6", ""},
      {"'}' after a comma and a comment", "a = [1, # c\n}]\n", "line 2, column 1", ""},
      {"'}' in an array in an inline table", "a = {b = [}\n", "line 1, column 11", ""},
      {"'}' in a nested array", "a = [[}]]\n", "line 1, column 7", ""},
      {"one digit after a date, then ']'", "a = [1979-05-27 0]\n", "line 1, column 6", ""},
      {"one digit after a date, then the line's end", "x = 1\na = 1979-05-27 7\n", "line 2, column 5", ""},
      {"a date-time with no time", "a = 1979-05-27T:\n", "line 1, column 16", ""},
      {"no number in an array", "a = [1, 1x]\n", "line 1, column 10", ""},
      {"no boolean in an inline table", "a = {b = tru}\n", "line 1, column 13", ""},
      {"a header's key beginning with a backquote", "[`]\n", "line 1, column 2", ""},
      {"an array of tables' key beginning with a bracket", "[[ [a]]]\n", "line 1, column 4", ""},
      {"a header's key beginning with U+20AC", "[\xE2\x82\xAC]\n", "line 1, column 2", ""},
  };
  for (const auto& c : cases) {
    auto r = ParseTomlText(c.text, "/home/u/bad.toml");
    ASSERT_FALSE(r) << c.name;
    const std::string m = r.error().Message();
    EXPECT_TRUE(m.starts_with("toml: " + c.where + " of /home/u/bad.toml: ")) << c.name << ": " << m;
    EXPECT_TRUE(m.ends_with(c.fix)) << c.name << ": " << m;
    if (c.fix.empty()) {
      EXPECT_EQ(m.find("TOML: "), std::string::npos) << c.name << ": " << m;
    }
  }
}

// A fault the library finds early in the text is told where it lies, in
// the library's words, whatever stands after it.
TEST(TomlText, TheFirstFaultIsTold) {
  const struct {
    const char* name;
    std::string text;
    std::string where;
  } cases[] = {
      {"a key without its value, lines before", "a = 1\nb = {c}\nd = \xC3\xA9\n", "toml: line 2, column 7 of "},
      {"a comment past text that is no TOML", "a = {b} # \xC3\xA9\n", "toml: line 1, column 7 of "},
      {"'}' past text that is no TOML", "a = {b}\nc = [\n}]\n", "toml: line 1, column 7 of "},
      {"a header past text that is no TOML", "a = {b}\n[`]\n", "toml: line 1, column 7 of "},
  };
  for (const auto& c : cases) {
    auto r = ParseTomlText(c.text, "earlier.toml");
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Message().starts_with(c.where + "earlier.toml: ")) << c.name << ": " << r.error().Message();
  }
}

// The file's name and the library's words, which quote the text they
// stopped at, are shown with their control characters and line ends
// escaped: the refusal is one line that moves no terminal's cursor.
TEST(TomlText, TheNameAndTheQuotedTextAreShownEscaped) {
  const std::string name = "bad\x1b]0;mv-title-T8j\a\nmv-line-T8j.toml";
  const std::string of = R"( of bad\x1b]0;mv-title-T8j\a\nmv-line-T8j.toml: )";
  const struct {
    const char* what;
    std::string text;
    std::string err;
  } cases[] = {
      {"a boolean cut by ESC", "a = tr\x1b]0;T\n",
       "toml: line 1, column 7" + of + R"(Error while parsing boolean: expected 'true', saw 'tr\x1b')"},
      {"a boolean cut by BEL", "a = fa\a\n",
       "toml: line 1, column 7" + of + R"(Error while parsing boolean: expected 'false', saw 'fa\a')"},
      {"a boolean cut by a line end", "a = t\nb = 1\n",
       "toml: line 1, column 6" + of + R"(Error while parsing boolean: expected 'true', saw 't\n')"},
      {"an infinity cut by DEL", "a = in\x7f\n",
       "toml: line 1, column 7" + of + R"(Error while parsing floating-point: expected 'inf', saw 'in\x7f')"},
      {"values nested too deep", "a = " + std::string(300, '['),
       "toml: line 1, column 261" + of + "values nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    auto r = ParseTomlText(c.text, name);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Message(), c.err) << c.what;
  }
}

// Every way TOML writes a number, a boolean, a date or a time is read, in
// arrays and inline tables too, with blanks and comments after it.
TEST(TomlText, EveryKindOfPlainValueIsRead) {
  const std::string text =
      "ints = [0, -0, +17, 1_000, 0xDEAD_beef, 0o755, 0b1101, 9_223_372_036_854_775_807]\n"
      "floats = [3.14, -0.01, 5e+22, 1e06, -2E-2, 6.626e-34, 224_617.445_991, 0.0, inf, +inf, -inf, nan, +nan, -nan]\n"
      "bools = [true , false\t]\n"
      "odt = [1979-05-27T07:32:00Z, 1979-05-27T00:32:00-07:00, 1979-05-27T00:32:00.999999+07:00,\n"
      "       1979-05-27 07:32:00Z, 1979-05-27t07:32:00z]\n"
      "ldt = [1979-05-27T07:32:00, 1979-05-27T00:32:00.999999]\n"
      "ld = 1979-05-27 # a date\n"
      "lt = {a = 07:32:00, b = 00:32:00.999999 }\n"
      "n = 42\t# the answer\n";
  auto r = ParseTomlText(text, "values.toml");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->at_path("ints").as_array()->size(), 8u);
  EXPECT_EQ(r->at_path("ints[4]").value_or(int64_t{0}), int64_t{0xDEADBEEF});
  EXPECT_EQ(r->at_path("floats").as_array()->size(), 14u);
  EXPECT_EQ(r->at_path("odt").as_array()->size(), 5u);
  EXPECT_EQ(r->at_path("n").value_or(int64_t{0}), 42);
}

// Text in every language in strings, quoted keys and comments, the same
// characters included, is read as it was written.
TEST(TomlText, StringsAndCommentsHoldAnyCharacter) {
  const std::string text =
      "# Gr\xC3\xBC\xC3\x9F" "e \xC2\xA1 \xE3\x80\x81\xE3\x81\x97 \xEF\xAC\xA6\xEF\xBB\xBE \xC2\x85\n"
      "name = \"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xD0\x9F\xD1\x80\xD0\xB8 \xC2\xA1\" # \xC3\xA9\n"
      "lit = '\xE3\x80\x81\xE3\x81\x97'\n"
      "ml = \"\"\"\n\xD0\x9F\xD1\x80\xD0\xB8 \\\\\xC3\xA9 \\\n  x \xEF\xBB\xBE\"\"\"\n"
      "mll = '''\\\n\xC3\xA9'''\n"
      "arr = [\"\xC3\xA9\", # \xC3\xA9\n  '\xE2\x80\xA8']\n"
      "[\"\xCE\xA9\"]\n"
      "k = {\"\xC3\xA9\" = \"\xEF\xAC\xA6\"}\n";
  auto r = ParseTomlText(text, "letters.toml");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->at_path("name").value_or(std::string()),
            "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xD0\x9F\xD1\x80\xD0\xB8 \xC2\xA1");
  EXPECT_EQ(r->at_path("lit").value_or(std::string()), "\xE3\x80\x81\xE3\x81\x97");
  EXPECT_EQ(r->at_path("ml").value_or(std::string()), "\xD0\x9F\xD1\x80\xD0\xB8 \\\xC3\xA9 x \xEF\xBB\xBE");
  EXPECT_EQ(r->at_path("mll").value_or(std::string()), "\\\n\xC3\xA9");
  EXPECT_EQ(r->at_path("arr[1]").value_or(std::string()), "\xE2\x80\xA8");
  const toml::table* inner = (*r)["\xCE\xA9"]["k"].as_table();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ((*inner)["\xC3\xA9"].value_or(std::string()), "\xEF\xAC\xA6");
}

// The TOML project's own test cases, as the Debian package of a Go library
// ships them (scripts/install-deps): valid/<case>.toml beside
// valid/<case>.json, its values as {"type": ..., "value": ...}, and
// invalid/<case>.toml.
const char kTomlSuite[] = "/usr/share/gocode/src/github.com/BurntSushi/toml/internal/toml-test/tests";

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The digits of `s` from `i` on, `n` of them, as a number; -1 where they
// are not there.
int DigitsAt(const std::string& s, size_t i, size_t n) {
  if (i + n > s.size()) return -1;
  int v = 0;
  for (size_t k = i; k < i + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return -1;
    v = v * 10 + (s[k] - '0');
  }
  return v;
}

// A time of day "HH:MM:SS[.fraction]" at s[i], its fraction in nanoseconds
// (digits past nine cut off); `i` is moved past it.
std::optional<toml::time> TimeAt(const std::string& s, size_t& i) {
  const int h = DigitsAt(s, i, 2), m = DigitsAt(s, i + 3, 2), sec = DigitsAt(s, i + 6, 2);
  if (h < 0 || m < 0 || sec < 0) return std::nullopt;
  i += 8;
  uint32_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    size_t digits = 0;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
      if (digits < 9) nanos = nanos * 10 + static_cast<uint32_t>(s[i] - '0');
    }
    for (; digits < 9; ++digits) nanos *= 10;
  }
  return toml::time{static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(sec), nanos};
}

// Where the library's reading of a value differs from the suite's JSON for
// it, what differs; "" where they agree. `values` counts the values met.
std::string Differs(const toml::node& n, const Any& want, const std::string& at, size_t& values) {
  if (const auto* obj = want.As<AnyMap>()) {
    const auto type = obj->find("type"), value = obj->find("value");
    if (obj->size() == 2 && type != obj->end() && value != obj->end() && type->second.As<std::string>() &&
        value->second.As<std::string>()) {
      const std::string& t = *type->second.As<std::string>();
      const std::string& v = *value->second.As<std::string>();
      ++values;
      const std::string wrong = at + ": the library read " + std::string(toml::impl::node_type_friendly_names[static_cast<int>(n.type())]) + ", the suite says " + t + " " + v;
      if (t == "string") return n.value<std::string>() == v ? "" : wrong;
      if (t == "integer") return n.is_integer() && n.value<int64_t>() == std::strtoll(v.c_str(), nullptr, 10) ? "" : wrong;
      if (t == "bool") return n.is_boolean() && *n.value<bool>() == (v == "true") ? "" : wrong;
      if (t == "float") {
        if (!n.is_floating_point()) return wrong;
        const double got = *n.value<double>(), expected = std::strtod(v.c_str(), nullptr);
        return (std::isnan(got) && std::isnan(expected)) || got == expected ? "" : wrong;
      }
      const int y = DigitsAt(v, 0, 4), mo = DigitsAt(v, 5, 2), d = DigitsAt(v, 8, 2);
      const toml::date date{y, static_cast<unsigned>(mo), static_cast<unsigned>(d)};
      size_t i = 0;
      if (t == "time-local") {
        const auto tm = TimeAt(v, i);
        return n.is_time() && tm && *n.value<toml::time>() == *tm ? "" : wrong;
      }
      if (t == "date-local") return n.is_date() && *n.value<toml::date>() == date ? "" : wrong;
      i = 11;
      const auto tm = TimeAt(v, i);
      if (!n.is_date_time() || !tm) return wrong;
      const toml::date_time got = *n.value<toml::date_time>();
      std::optional<toml::time_offset> offset;
      if (i < v.size() && (v[i] == 'Z' || v[i] == 'z')) {
        offset = toml::time_offset{};
      } else if (i < v.size()) {
        const int sign = v[i] == '-' ? -1 : 1;
        offset = toml::time_offset{static_cast<int8_t>(sign * DigitsAt(v, i + 1, 2)),
                                   static_cast<int8_t>(sign * DigitsAt(v, i + 4, 2))};
      }
      if (t == "datetime-local" && offset) return wrong;
      if (t == "datetime" && !offset) return wrong;
      return got.date == date && got.time == *tm && got.offset == offset ? "" : wrong;
    }
    const toml::table* table = n.as_table();
    if (!table || table->size() != obj->size()) return at + ": the keys differ";
    for (const auto& [k, v] : *obj) {
      const toml::node* member = table->get(k);
      if (!member) return at + ": no key " + k;
      if (std::string d = Differs(*member, v, at + "." + k, values); !d.empty()) return d;
    }
    return "";
  }
  if (const auto* list = want.As<AnyList>()) {
    const toml::array* array = n.as_array();
    if (!array || array->size() != list->size()) return at + ": the arrays differ in length";
    for (size_t k = 0; k < list->size(); ++k) {
      if (std::string d = Differs(*array->get(k), (*list)[k], at + "[" + std::to_string(k) + "]", values);
          !d.empty())
        return d;
    }
    return "";
  }
  return at + ": the suite's JSON holds no value here";
}

// Every valid case is read with the values the suite gives; every invalid
// one is refused with its file, line and column (a line of the text). The
// one valid case left out is TOML 1.1's, not 1.0's: the escape "\e".
TEST(TomlText, TheTomlSuiteIsReadAsItSays) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(fs::is_directory(fs::path(kTomlSuite) / "valid"))
      << kTomlSuite << " is missing: scripts/install-deps installs it";
  size_t valid = 0, invalid = 0, values = 0;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(kTomlSuite) / "valid")) {
    if (e.path().extension() != ".toml") continue;
    const std::string name = e.path().lexically_relative(kTomlSuite).string();
    if (name == "valid/string/escape-esc.toml") continue;
    auto want = json::ParseAny(ReadFile(fs::path(e.path()).replace_extension(".json")));
    ASSERT_TRUE(want) << name << ": " << want.error().Message();
    auto r = ParseTomlText(ReadFile(e.path()), e.path().string());
    ASSERT_TRUE(r) << name << ": " << r.error().Message();
    EXPECT_EQ(Differs(*r, *want, name, values), "");
    ++valid;
  }
  for (const auto& e : fs::recursive_directory_iterator(fs::path(kTomlSuite) / "invalid")) {
    if (e.path().extension() != ".toml") continue;
    const std::string text = ReadFile(e.path());
    auto r = ParseTomlText(text, e.path().string());
    ASSERT_FALSE(r) << e.path();
    const std::string m = r.error().Message();
    const std::string head = "toml: line ";
    ASSERT_TRUE(m.starts_with(head)) << m;
    const size_t line = std::strtoul(m.c_str() + head.size(), nullptr, 10);
    EXPECT_GE(line, 1u) << m;
    EXPECT_LE(line, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1) << m;
    EXPECT_NE(m.find(" of " + e.path().string() + ": "), std::string::npos) << m;
    // Each refusal names its cause, as the library does, in words.
    EXPECT_EQ(m.find("this text is no TOML that can be read here"), std::string::npos) << m;
    EXPECT_EQ(m.find("TOML_MAX_NESTED_VALUES"), std::string::npos) << m;
    ++invalid;
  }
  EXPECT_EQ(valid, 99u);
  EXPECT_GT(values, 400u);  // the values compared, so that no case passes by comparing none
  EXPECT_EQ(invalid, 234u);
}

// Random documents of the kinds above, and random edits of them: wherever
// the library reads the text, the scan counts the keys the library made.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Document() {
    std::string out;
    const int sections = Pick(0, 4);
    for (int s = 0; s < sections; ++s) {
      if (s > 0 || Chance(2)) {
        const bool array = Chance(3);
        out += array ? "[[" : "[";
        out += Blank() + Key(Pick(1, 4)) + Blank();
        out += array ? "]]" : "]";
        out += Comment() + LineEnd();
      }
      const int lines = Pick(0, 4);
      for (int l = 0; l < lines; ++l) {
        if (Chance(4)) out += Comment() + LineEnd();
        out += Key(Pick(1, 3)) + Blank() + "=" + Blank() + Value(2) + Blank() + Comment() + LineEnd();
      }
    }
    return out;
  }

  std::string Edit(std::string text) {
    static constexpr std::string_view kPieces[] = {".", "\"", "'", "[", "]", "{", "}", "#", "\n", "=", ",",
                                                   "a", " ", "\\", "\"\"\"", "'''", "x.y", "[[", "]]"};
    const int edits = Pick(1, 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = static_cast<size_t>(Pick(0, static_cast<int>(text.size()) - 1));
      if (Chance(3)) {
        text.erase(at, 1);
      } else {
        text.insert(at, kPieces[static_cast<size_t>(Pick(0, static_cast<int>(std::size(kPieces)) - 1))]);
      }
    }
    return text;
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int oneIn) { return Pick(1, oneIn) == 1; }
  std::string Blank() { return std::string(static_cast<size_t>(Pick(0, 2)), Chance(2) ? ' ' : '\t'); }
  std::string LineEnd() { return Chance(5) ? "\r\n" : "\n"; }
  std::string Comment() { return Chance(3) ? " # [c.d] e.f = \"g\" '''" : ""; }

  // Text that looks like the structure it is not.
  std::string Tricky() {
    static constexpr std::string_view kBits[] = {"a.b", " ", "#", "=", "[x.y]", "{z.w = 1}", ",", "]", "}", "[["};
    std::string out;
    for (int i = Pick(0, 4); i > 0; --i) out += kBits[static_cast<size_t>(Pick(0, static_cast<int>(std::size(kBits)) - 1))];
    return out;
  }

  // A key segment made unique by a counter, so that no two keys clash.
  std::string Segment() {
    const std::string id = std::to_string(next_++);
    switch (Pick(0, 3)) {
      case 0:
        return "\"q." + Tricky() + "\\\"" + id + "\"";
      case 1:
        return "'l." + Tricky() + "\"" + id + "'";
      default:
        return "k-" + id;
    }
  }
  std::string Key(int segments) {
    std::string out;
    for (int i = 0; i < segments; ++i) {
      if (i > 0) out += Blank() + "." + Blank();
      out += Segment();
    }
    return out;
  }

  std::string Value(int room) {
    switch (Pick(0, room > 0 ? 9 : 6)) {
      case 0:
        return std::to_string(Pick(-9, 999));
      case 1:
        return Chance(2) ? "true" : "3.25";
      case 2:
        return Chance(2) ? "1979-05-27 07:32:00Z" : "07:32:00";
      case 3:
        return "\"" + Tricky() + "'\\\"\"";
      case 4:
        return "'" + Tricky() + "\"'";
      case 5:
        return "\"\"\"" + LineEnd() + Tricky() + LineEnd() + "[m.n]" + LineEnd() + "o.p = \\\"\"\" " + Tricky() +
               "\"\"\"" + (Chance(2) ? "\"" : "");
      case 6:
        return "'''" + Tricky() + LineEnd() + "[[r.s]]" + LineEnd() + "'''";
      case 7: {
        std::string out = "[";
        const bool lines = Chance(2);
        for (int i = Pick(0, 3); i > 0; --i) {
          if (lines) out += LineEnd() + Comment() + LineEnd();
          out += Value(room - 1) + ",";
        }
        if (!out.ends_with('[') && Chance(2)) out.pop_back();
        return out + (lines ? LineEnd() : "") + "]";
      }
      default: {
        std::string out = "{";
        for (int i = Pick(0, 3); i > 0; --i) {
          if (!out.ends_with('{')) out += ",";
          out += Blank() + Key(Pick(1, 3)) + Blank() + "=" + Blank() + Value(room - 1);
        }
        return out + Blank() + "}";
      }
    }
  }

  std::mt19937 rng_;
  uint64_t next_ = 0;
};

TEST(TomlKeyDepth, AgreesWithTheLibraryOnEveryTextItReads) {
  Generator gen(20270102);
  size_t read = 0, editsRead = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string doc = gen.Document();
    const auto library = LibraryKeyDepth(doc);
    ASSERT_TRUE(library.has_value()) << "the generator made a document the library refuses:\n" << doc;
    ++read;
    ASSERT_EQ(MeasureTomlKeys(doc).deepest, *library) << doc;
    for (int e = 0; e < 8; ++e) {
      const std::string edited = gen.Edit(doc);
      const TomlKeyDepth measured = MeasureTomlKeys(edited);
      if (const auto got = LibraryKeyDepth(edited)) {
        ++editsRead;
        ASSERT_EQ(measured.deepest, *got) << edited;
      }
    }
  }
  EXPECT_EQ(read, 3000u);
  // Many edits leave a document the library still reads.
  EXPECT_GT(editsRead, 2000u);
}

}  // namespace
}  // namespace morvelin::infra_config
