#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.h"
#include "core/json_internal.h"

namespace morvelin::json {
namespace {

TEST(JsonScanner, SyntaxErrorTexts) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"  ", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {R"({"a":1}})", "invalid character '}' after top-level value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{'a':1}", "invalid character '\\'' looking for beginning of object key string"},
      {"tru", "invalid character ' ' in literal true (expecting 'e')"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {R"("a\qb")", "invalid character 'q' in string escape code"},
      {"01", "invalid character '1' after top-level value"},
      {"-", "invalid character ' ' in numeric literal"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"\"\x01\"", "invalid character '\\x01' in string literal"},
      // After a run of plain string bytes, the byte that ends the run still counts.
      {"\"plain text\x01\"", "invalid character '\\x01' in string literal"},
      {R"({"k":"plain text then \q"})", "invalid character 'q' in string escape code"},
      {R"(["plain text")", "unexpected end of JSON input"},
      {"nul", "invalid character ' ' in literal null (expecting 'l')"},
      {"[1 2]", "invalid character '2' after array element"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {R"("\u12x4")", "invalid character 'x' in \\u hexadecimal character escape"},
      {"\xe9", "invalid character 'é' looking for beginning of value"},
      {"1e+", "invalid character ' ' in exponent of numeric literal"},
      {"falsy", "invalid character 'y' in literal false (expecting 'e')"},
  };
  for (const auto& c : cases) {
    auto r = Validate(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().Message(), c.want) << c.in;
    EXPECT_FALSE(Valid(c.in));
  }
  for (const char* ok : {"0", "-0.5e+10", R"({"a":[1,{"b":null}],"c":"\u00e9\n"})", " [ ] ", "\"\xff\""}) {
    EXPECT_TRUE(Valid(ok)) << ok;
  }
}

TEST(JsonScanner, StringsMixingPlainRunsEscapesAndUTF8Decode) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"("abc")", "abc"},
      {R"("")", ""},
      {R"("ab\ncd\"ef")", "ab\ncd\"ef"},
      {R"("\u00e9t\u00e9 plain")", "\xc3\xa9t\xc3\xa9 plain"},
      {"\"caf\xc3\xa9 au lait\"", "caf\xc3\xa9 au lait"},
      {"\"bad \xff byte\"", "bad \xef\xbf\xbd byte"},
      {R"("\ud83d\ude00 smile")", "\xf0\x9f\x98\x80 smile"},
      {R"("tail\\")", "tail\\"},
  };
  for (const auto& c : cases) {
    std::string out;
    auto r = Unmarshal(c.in, out);
    ASSERT_TRUE(r) << c.in << ": " << r.error().Message();
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(JsonScanner, CompactAndIndent) {
  const char* in = " { \"a\" : [ 1 , 2 ] , \"b\" : { } , \"c\" : [ ] , \"d\" : \"x <y> \" } ";
  EXPECT_EQ(*Compact(in), R"({"a":[1,2],"b":{},"c":[],"d":"x <y> "})");
  EXPECT_EQ(*Indent(R"({"a":[1,2],"b":{}})", ">", "\t"),
            "{\n>\t\"a\": [\n>\t\t1,\n>\t\t2\n>\t],\n>\t\"b\": {}\n>}");
  EXPECT_EQ(Compact("{").error().Message(), "unexpected end of JSON input");
  EXPECT_EQ(Indent("[1,}", "", "  ").error().Message(),
            "invalid character '}' looking for beginning of value");
}

// A document indented in pieces (of one written piece's size, and of a few
// bytes, so that pieces end inside strings, numbers and keys) comes out as
// the one text Indent makes; one that is not valid fails with Indent's error.
TEST(JsonScanner, IndentStreamIndentsADocumentHandedOverInPieces) {
  std::string doc = "[", want = "[";
  for (int i = 0; i < 20000; ++i) {
    const std::string v = "value-" + std::to_string(i) + std::string(i % 7, 'x');
    doc += std::string(i ? "," : "") + "{\"name\":\"" + v + "\",\"tags\":[],\"n\":" + std::to_string(i) + "}";
    want += std::string(i ? "," : "") + "\n> {\n>  \"name\": \"" + v + "\",\n>  \"tags\": [],\n>  \"n\": " +
            std::to_string(i) + "\n> }";
  }
  doc += "]";
  want += "\n>]";
  ASSERT_GT(want.size(), size_t{8} << 20 >> 3);  // well past one piece
  const auto inPieces = [](std::string_view text, size_t piece) -> Result<std::string> {
    detail::IndentStream st(">", " ");
    std::string out;
    for (size_t at = 0; at < text.size(); at += piece) MORVELIN_TRY_VOID(st.Feed(text.substr(at, piece), out));
    MORVELIN_TRY_VOID(st.End());
    return out;
  };
  for (const size_t piece : {detail::kIndentPieceBytes, size_t{7}}) {
    SCOPED_TRACE(piece);
    auto indented = inPieces(doc, piece);
    ASSERT_TRUE(indented) << indented.error().Message();
    // Compared by the first byte that differs: a diff of megabytes says nothing.
    const std::string& got = *indented;
    const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(at.first == got.end() && at.second == want.end())
        << "first difference at byte " << (at.first - got.begin()) << ": got "
        << got.substr(at.first - got.begin(), 60) << ", want " << want.substr(at.second - want.begin(), 60);
    EXPECT_TRUE(got == *Indent(doc, ">", " ")) << "(the same text as Indent)";

    auto r = inPieces(doc.substr(0, doc.size() - 1) + "}", piece);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "invalid character '}' after array element");
  }
}

// Long strings are taken a run at a time: escapes, other bytes and errors
// inside them must come out exactly as byte by byte.
TEST(JsonScanner, LongStringsKeepEscapesAndErrorOffsets) {
  const std::string body = std::string(5000, 'A') + "\\\"" + std::string(3000, 'b') + "\xc3\xa9\\u00e9\\n<>";
  const std::string lit = "\"" + body + "\"";
  const std::string doc = "{\"k\":" + lit + ",\"n\":[1," + lit + "]}";
  EXPECT_TRUE(Valid(doc));
  EXPECT_EQ(*Indent(doc, "", "  "), "{\n  \"k\": " + lit + ",\n  \"n\": [\n    1,\n    " + lit + "\n  ]\n}");
  std::string decoded;
  ASSERT_TRUE(Unmarshal(lit, decoded));
  EXPECT_EQ(decoded, std::string(5000, 'A') + "\"" + std::string(3000, 'b') + "\xc3\xa9\xc3\xa9\n<>");

  struct Case {
    std::string in;
    const char* want;
    int64_t offset;
  } cases[] = {
      {"\"" + std::string(4000, 'a') + "\x01\"", "invalid character '\\x01' in string literal", 4002},
      {"[\"" + std::string(4000, 'a') + "\\q\"]", "invalid character 'q' in string escape code", 4004},
      {"\"" + std::string(4000, 'a'), "unexpected end of JSON input", 4001},
  };
  for (const auto& c : cases) {
    auto valid = Validate(c.in);
    auto indented = Indent(c.in, "", " ");
    ASSERT_FALSE(valid);
    ASSERT_FALSE(indented);
    for (const Error& e : {valid.error(), indented.error()}) {
      EXPECT_EQ(e.Message(), c.want);
      const auto* syntax = e.template Payload<SyntaxError>();
      ASSERT_NE(syntax, nullptr);
      EXPECT_EQ(syntax->offset, c.offset) << c.want;
    }
  }
}

TEST(JsonScanner, QuoteString) {
  EXPECT_EQ(QuoteString("a<b\u2028"), R"("a\u003cb\u2028")");
  EXPECT_EQ(QuoteString("a<b", false), R"("a<b")");
}

}  // namespace
}  // namespace morvelin::json
