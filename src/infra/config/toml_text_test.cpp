#include "infra/config/toml_text.h"
#include "infra/config/testing/toml_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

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
       "toml: line 2, column " + std::to_string(256 * 4 + 1) + ": exceeded maximum key depth of 256"},
      {"table header", "[" + Repeat("b", 257, ".") + "]\n",
       "toml: line 1, column " + std::to_string(256 * 2 + 2) + ": exceeded maximum key depth of 256"},
      {"array-of-tables header", "[[" + Repeat("c", 257, ".") + "]]\n",
       "toml: line 1, column " + std::to_string(256 * 2 + 3) + ": exceeded maximum key depth of 256"},
      {"header and key together", "[" + Repeat("d", 200, ".") + "]\n" + Repeat("e", 57, ".") + " = 1\n",
       "toml: line 2, column " + std::to_string(56 * 2 + 1) + ": exceeded maximum key depth of 256"},
      {"inline tables add up", "f = {" + Repeat("g", 200, ".") + " = {" + Repeat("h", 56, ".") + " = 1}}\n",
       "toml: line 1, column " + std::to_string(5 + 399 + 4 + 55 * 2 + 1) + ": exceeded maximum key depth of 256"},
      {"columns in characters", "x = 1\n\"\xC3\xA9\"." + Repeat("i", 256, ".") + " = 1\n",
       "toml: line 2, column " + std::to_string(4 + 255 * 2 + 1) + ": exceeded maximum key depth of 256"},
  };
  for (const auto& c : cases) {
    auto r = ParseTomlText(c.text, "deep.toml");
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

// Characters the library must not be let read where it asks whether they
// are blanks: each range by its ends, between tokens, after a value, in a
// bare key, in a header, in an array, after a backslash in a multi-line
// basic string; a '}' where an array's element begins. Columns count
// characters.
TEST(TomlUnreadable, IsRefusedWhereTheLibraryWouldClassifyIt) {
  const struct {
    const char* name;
    std::string text;
    std::string err;
  } cases[] = {
      {"the input that stopped the fuzzer", std::string("\xEF\xBB\xBD[a.B]\n\t\n\0\0\0\0\x15\0\0\0\0 ", 21),
       "toml: line 1, column 1: the character U+FEFD cannot be read"},
      {"U+00A1 beginning a line", "a = 1\n\xC2\xA1 = 2\n", "toml: line 2, column 1: the character U+00A1 cannot be read"},
      {"U+00E9 after a value", "a = [1]\xC3\xA9\n", "toml: line 1, column 8: the character U+00E9 cannot be read"},
      {"U+0499 in a bare key", "k\xD2\x99 = 1\n", "toml: line 1, column 2: the character U+0499 cannot be read"},
      {"U+2C5E after a blank", "a = 'x' \xE2\xB1\x9E\n", "toml: line 1, column 9: the character U+2C5E cannot be read"},
      {"U+2FFF after a header", "[a] \xE2\xBF\xBF\n", "toml: line 1, column 5: the character U+2FFF cannot be read"},
      {"U+3001 in a header", "[a.\xE3\x80\x81]\n", "toml: line 1, column 4: the character U+3001 cannot be read"},
      {"U+3057 after a quoted key", "\"k\"\xE3\x81\x97 = 1\n",
       "toml: line 1, column 4: the character U+3057 cannot be read"},
      {"U+FB26 in an inline table", "a = {b = 1, \xEF\xAC\xA6}\n",
       "toml: line 1, column 13: the character U+FB26 cannot be read"},
      {"U+FEFE after a string", "a = 'x'\xEF\xBB\xBE\n", "toml: line 1, column 8: the character U+FEFE cannot be read"},
      {"NEL in an array", "a = [\xC2\x85]\n", "toml: line 1, column 6: the character U+0085 cannot be read"},
      {"U+2028 after a comma", "a = [1, \xE2\x80\xA8]\n", "toml: line 1, column 9: the character U+2028 cannot be read"},
      {"U+2029 after a header", "[a]\xE2\x80\xA9\n", "toml: line 1, column 4: the character U+2029 cannot be read"},
      {"right after a backslash in a multi-line string", "a = \"\"\"\\\xE3\x80\x81\"\"\"\n",
       "toml: line 1, column 9: the character U+3001 cannot be read"},
      {"after a line-ending backslash", "a = \"\"\"x \\  \r\n\n   \xC3\xA9t\xC3\xA9\"\"\"\n",
       "toml: line 3, column 4: the character U+00E9 cannot be read"},
      {"after a line-ending backslash and wide blanks", "a = \"\"\"\\\n\xEF\xBB\xBF\n\xC2\xA0\xE3\x80\x80\xEF\xBB\xB7\"\"\"\n",
       "toml: line 3, column 3: the character U+FEF7 cannot be read"},
      {"in a quoted key's multi-line string", "\"\"\"\\ \xC2\xA1\"\"\" = 1\n",
       "toml: line 1, column 6: the character U+00A1 cannot be read"},
      {"columns in characters", "a = \"\xC3\xA9\xC3\xA9\" \xC3\xA9\n",
       "toml: line 1, column 10: the character U+00E9 cannot be read"},
      {"'}' opening an array", "a = [}]\n", "toml: line 1, column 6: expected a value or ']', saw '}'"},
      {"'}' after a comma and a comment", "a = [1, # c\n}]\n",
       "toml: line 2, column 1: expected a value or ']', saw '}'"},
      {"'}' in an array in an inline table", "a = {b = [}\n",
       "toml: line 1, column 11: expected a value or ']', saw '}'"},
      {"'}' in a nested array", "a = [[}]]\n", "toml: line 1, column 7: expected a value or ']', saw '}'"},
      {"one digit after a date, then ']'", "a = [1979-05-27 0]\n",
       "toml: line 1, column 6: expected a string, a number, a boolean, a date or a time, an array or an inline table"},
      {"one digit after a date, then the line's end", "x = 1\na = 1979-05-27 7\n",
       "toml: line 2, column 5: expected a string, a number, a boolean, a date or a time, an array or an inline table"},
      {"a value holding a character of the ranges", "a = 1979-05-27T=[1979-05-27 \xEF\xBB\xBD\n",
       "toml: line 1, column 5: expected a string, a number, a boolean, a date or a time, an array or an inline table"},
      {"a date-time with no time", "a = 1979-05-27T:\n",
       "toml: line 1, column 5: expected a string, a number, a boolean, a date or a time, an array or an inline table"},
      {"no number in an array", "a = [1, 1x]\n",
       "toml: line 1, column 9: expected a string, a number, a boolean, a date or a time, an array or an inline table"},
      {"no boolean in an inline table", "a = {b = tru}\n",
       "toml: line 1, column 10: expected a string, a number, a boolean, a date or a time, an array or an inline table"},
      {"a header's key beginning with a backquote", "[`]\n",
       "toml: line 1, column 2: a table header's key cannot begin with the character U+0060"},
      {"an array of tables' key beginning with a bracket", "[[ [a]]]\n",
       "toml: line 1, column 4: a table header's key cannot begin with the character U+005B"},
      {"a header's key beginning on the next line", "x = 1\n[\t\na]\n",
       "toml: line 2, column 3: a table header's key cannot begin with the character U+000A"},
      {"a header's key beginning with U+20AC", "[\xE2\x82\xAC]\n",
       "toml: line 1, column 2: a table header's key cannot begin with the character U+20AC"},
  };
  for (const auto& c : cases) {
    auto r = ParseTomlText(c.text, "unreadable.toml");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err) << c.name;
  }
}

// The text before a refused character is read by the library first: a
// fault it finds there is told where it lies, in the library's words, even
// where the scan could no longer tell strings and comments from the rest.
TEST(TomlUnreadable, AFaultBeforeTheCharacterIsToldFirst) {
  const struct {
    const char* name;
    std::string text;
    std::string where;
  } cases[] = {
      {"a key without its value, lines before", "a = 1\nb = {c}\nd = \xC3\xA9\n", "toml: line 2, column 7: "},
      {"a comment past text that is no TOML", "a = {b} # \xC3\xA9\n", "toml: line 1, column 7: "},
      {"'}' past text that is no TOML", "a = {b}\nc = [\n}]\n", "toml: line 1, column 7: "},
      {"a header past text that is no TOML", "a = {b}\n[`]\n", "toml: line 1, column 7: "},
  };
  for (const auto& c : cases) {
    auto r = ParseTomlText(c.text, "earlier.toml");
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Message().starts_with(c.where)) << c.name << ": " << r.error().Message();
    EXPECT_EQ(r.error().Message().find("cannot be"), std::string::npos) << c.name << ": " << r.error().Message();
    EXPECT_EQ(r.error().Message().find("expected a value or ']'"), std::string::npos) << r.error().Message();
  }
}

// Just outside each range the library's own tables hold, and it refuses the
// character in its own words; nothing is refused that it reads.
TEST(TomlUnreadable, CharactersBesideTheRangesAreTheLibrarys) {
  for (const std::string ch : {"\xC2\xA0", "\xD2\x9A", "\xE2\xB1\x9D", "\xE3\x80\x80", "\xE3\x81\x98", "\xEF\xAC\xA5",
                               "\xEF\xBB\xBF", "\xE2\x80\xA7", "\xC2\x84"}) {
    auto r = ParseTomlText("a = 1" + ch + "\n", "beside.toml");
    ASSERT_FALSE(r) << ch;
    EXPECT_TRUE(r.error().Message().starts_with("toml: line 1, column ")) << r.error().Message();
    EXPECT_EQ(r.error().Message().find("cannot be read"), std::string::npos) << r.error().Message();
  }
}

// Every way TOML writes a number, a boolean, a date or a time is read, in
// arrays and inline tables too, with blanks and comments after it.
TEST(TomlUnreadable, EveryKindOfPlainValueIsRead) {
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
TEST(TomlUnreadable, StringsAndCommentsHoldAnyCharacter) {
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
