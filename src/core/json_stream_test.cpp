#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "core/json.h"
#include "core/json_hook.h"
#include "core/json_stream.h"
#include "core/stack_thread.h"

namespace morvelin::json {
namespace {

// A stream that keeps what it is given and the largest piece of one write.
class PieceSink : public std::streambuf {
 public:
  std::string text;
  size_t largest = 0;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text.append(s, static_cast<size_t>(n));
    largest = std::max(largest, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) xsputn(reinterpret_cast<const char*>(&c), 1);
    return c;
  }
};

struct Listing {
  EncodedList Items;
  std::string NextPage;
  void Reflect(reflect::Fields& f) {
    f("Items", Items, R"(json:"items,omitempty")");
    f("NextPage", NextPage, R"(json:"next_page,omitempty")");
  }
};

// A marshaler whose text is the encoding of another value, made in the
// encoding's place where an encoding calls it.
struct Wrapped {
  std::string text;
  double n = 1;
  AnyMap View() const { return {{"v", Any::Of(text)}, {"n", Any::Of(n)}}; }
  Result<std::string> MarshalJSON() const {
    const AnyMap view = View();
    if (auto inPlace = EncodeInMarshalersPlace(this, view)) {
      if (!*inPlace) return Fail(inPlace->error());
      return std::string("not read");
    }
    return Marshal(view);
  }
};

// A marshaler that asks another value's marshaler for its text directly.
struct AsksForText {
  Wrapped inner;
  Result<std::string> MarshalJSON() const {
    MORVELIN_TRY(text, inner.MarshalJSON());
    return "[" + text + "]";
  }
};

// Strings whose escaping shows where a piece is cut: HTML characters,
// U+2028, invalid UTF-8, control bytes, and characters of 2, 3 and 4 bytes
// laid over every place a 64 KiB piece can end.
AnyList Shapes() {
  AnyList out = {Any::Of(std::string("")), Any::Of(std::string("a<b>&c\xe2\x80\xa8 \x01\x7f \xff\xfe q\"\\")),
                 Any::Of(AnyMap{{"k<", Any::Of(AnyList{Any::Of(1.5), Any()})}}), Any::Of(AnyList{})};
  for (const std::string ch : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x80\xa8", "<"}) {
    for (size_t shift = 0; shift < 4; ++shift) {
      std::string s(shift, 'x');
      while (s.size() < (size_t{3} << 16)) s += ch;
      out.push_back(Any::Of(s));
    }
  }
  std::string broken(size_t{1} << 18, '\x80');  // continuation bytes alone
  broken[size_t{1} << 16] = '\xe2';
  out.push_back(Any::Of(broken));
  return out;
}

// Appended one by one, the elements are written as the list of them would
// be, within a record, indented or not, and whatever the escaping asked of
// the encoding around them (their own is Marshal's).
TEST(EncodedList, IsWrittenAsTheListOfItsElements) {
  const AnyList shapes = Shapes();
  Listing listing;
  AnyList all;
  for (int round = 0; round < 3; ++round) {
    for (const Any& v : shapes) {
      ASSERT_TRUE(listing.Items.Append(v));
      all.push_back(v);
    }
  }
  listing.NextPage = "t";
  EXPECT_EQ(listing.Items.size(), all.size());
  const AnyMap same{{"items", Any::Of(all)}, {"next_page", Any::Of(std::string("t"))}};
  const std::string compact = Marshal(same).value_or("?");
  EXPECT_TRUE(Marshal(listing).value_or("") == compact);
  EXPECT_TRUE(Marshal(listing, {.escapeHTML = false}).value_or("") == compact);
  const std::string indented = MarshalIndent(same, "", "  ").value_or("?");
  EXPECT_TRUE(MarshalIndent(listing, "", "  ").value_or("") == indented);
  PieceSink sink;
  std::ostream out(&sink);
  ASSERT_TRUE(WriteIndentValue(out, &listing, reflect::TypeOf<Listing>(), "", "  "));
  EXPECT_TRUE(sink.text == indented) << "the written text differs from MarshalIndent's";
  // Some 64 KiB of elements' text at a time, an escaped one's six times as much.
  EXPECT_LE(sink.largest, size_t{7} << 16);
  EXPECT_EQ(Marshal(listing.Items).value_or("?"), Marshal(all).value_or(""));
}

TEST(EncodedList, EmptyIsANilList) {
  Listing listing;
  EXPECT_EQ(Marshal(listing).value_or("?"), "{}");
  EXPECT_EQ(Marshal(listing.Items).value_or("?"), "null");
  std::ostringstream out;
  ASSERT_TRUE(WriteIndentValue(out, &listing, reflect::TypeOf<Listing>(), "", "  "));
  EXPECT_EQ(out.str(), "{}");
  listing.NextPage = "n";
  ASSERT_TRUE(listing.Items.Append(std::string("<")));
  EXPECT_EQ(MarshalIndent(listing, "", "  ").value_or("?"), "{\n  \"items\": [\n    \"\\u003c\"\n  ],\n  \"next_page\": \"n\"\n}");
}

// A value that cannot be encoded is not appended, and the list keeps what
// it held.
TEST(EncodedList, AValueThatCannotBeEncodedIsNotKept) {
  EncodedList list;
  ASSERT_TRUE(list.Append(std::string("a")));
  auto r = list.Append(AnyList{Any::Of(std::string("b")), Any::Of(std::nan(""))});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "json: unsupported value: NaN");
  ASSERT_TRUE(list.Append(std::string("c")));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(Marshal(list).value_or("?"), R"(["a","c"])");
}

// A long string is written in pieces, each piece's escaping that of the
// same bytes in the whole.
TEST(WriteIndentValue, ALongStringIsWrittenInPieces) {
  for (const Any& v : Shapes()) {
    PieceSink sink;
    std::ostream out(&sink);
    ASSERT_TRUE(WriteIndentValue(out, &v, reflect::TypeOf<Any>(), "", "  "));
    EXPECT_TRUE(sink.text == MarshalIndent(v, "", "  ").value_or("?"));
  }
  const Any many = Any::Of(std::string(size_t{10} << 20, '<'));
  PieceSink sink;
  std::ostream out(&sink);
  ASSERT_TRUE(WriteIndentValue(out, &many, reflect::TypeOf<Any>(), "", "  "));
  std::string want = "\"";
  for (size_t i = 0; i < (size_t{10} << 20); ++i) want += "\\u003c";
  want += "\"";
  EXPECT_TRUE(sink.text == want);
  EXPECT_LE(sink.largest, size_t{7} << 16);
}

// Within an encoding, a marshaler may have the value its text stands for
// written in its place: the same text as the marshaler's own, escaped as
// Marshal escapes it whatever the encoding's options, written in pieces.
TEST(EncodeInMarshalersPlace, WritesTheMarshalersTextAsItIsEncoded) {
  Wrapped w{std::string(size_t{4} << 20, '<') + "\xe2\x80\xa8"};
  const std::string own = Marshal(w.View()).value_or("?");
  EXPECT_EQ(w.MarshalJSON().value_or(""), own);  // called directly
  EXPECT_TRUE(Marshal(w).value_or("") == own);
  EXPECT_TRUE(Marshal(w, {.escapeHTML = false}).value_or("") == own);
  const AnyList list{Any::Of(w), Any::Of(w)};
  const std::string whole = MarshalIndent(list, "", "  ").value_or("?");
  EXPECT_TRUE(whole == MarshalIndent(AnyList{Any::Of(w.View()), Any::Of(w.View())}, "", "  ").value_or(""));
  PieceSink sink;
  std::ostream out(&sink);
  ASSERT_TRUE(WriteIndentValue(out, &list, reflect::TypeOf<AnyList>(), "", "  "));
  EXPECT_TRUE(sink.text == whole);
  EXPECT_LE(sink.largest, size_t{7} << 16);
  // A marshaler that asks another's for its text directly is given it whole.
  EXPECT_TRUE(Marshal(AsksForText{w}).value_or("") == "[" + own + "]");
  Wrapped bad{"x", std::nan("")};
  for (const auto& r : {Marshal(bad), Marshal(AnyList{Any::Of(bad)}), bad.MarshalJSON()}) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().ends_with("json: unsupported value: NaN")) << r.error().Message();
  }
  EXPECT_EQ(Marshal(bad).error().Message(), "json: error calling MarshalJSON for type Wrapped: json: unsupported value: NaN");
}

// A marshaler whose value, written in its place, writes a long text before
// thousands of containers where the walk crosses to its sized stack: each
// pass over it (the check and the print) hands its value over once, however
// many containers cross there, and the text is the value's own.
struct DeepInPlace {
  Any value;
  Result<std::string> MarshalJSON() const {
    if (auto inPlace = EncodeInMarshalersPlace(this, value)) {
      if (!*inPlace) return Fail(inPlace->error());
      return std::string("not read");
    }
    return Marshal(value);
  }
};

TEST(EncodeInMarshalersPlace, AValueThatCrossesIsHandedOverOnceAPass) {
  std::string lists;
  for (int i = 0; i < 5000; ++i) lists += i > 0 ? ",[0]" : "[0]";
  const std::string text =
      R"({"a":")" + std::string(100000, 'x') + R"(","b":)" + std::string(30, '[') + lists + std::string(30, ']') + "}";
  auto value = ParseAny(text);
  ASSERT_TRUE(value) << value.error().Message();
  const DeepInPlace deep{*value};
  PieceSink sink;
  std::ostream out(&sink);
  const size_t before = SizedStackHandOvers();
  ASSERT_TRUE(WriteIndentValue(out, &deep, reflect::TypeOf<DeepInPlace>(), "", ""));
  const size_t handed = SizedStackHandOvers() - before;
  EXPECT_GE(handed, size_t{1});
  EXPECT_LE(handed, size_t{2});
  auto back = Compact(sink.text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_TRUE(*back == text);
}

}  // namespace
}  // namespace morvelin::json
