/*
 * Checks the JSON encoder by comparing its output with literal text, and uses the decoder where a
 * round trip shows that fields land in the right record. Many checks go through one helper that
 * turns a failed encoding into text, so values and error messages are compared alike. The
 * streaming writer and the size counter are held to what Marshal and MarshalIndent give for the
 * same value, which makes those two the reference for the rest. Small record types declared beside
 * the tests supply special cases: a member outside its record, a hook that fails, a type first met
 * by several threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <sstream>
#include <thread>
#include <vector>
#include "core/json.h"
#include "core/json_stream.h"
#include "core/json_test_types.h"

namespace morvelin::json {
namespace {

using namespace jsontest;

// Folds the two outcomes of Marshal into one string, the text or "ERROR: " and the message. A
// failure can then be expected with the same EXPECT_EQ as a value, and an unexpected error shows
// in the printed difference.
template <class T>
std::string Enc(const T& v, Options o = {}) {
  auto r = Marshal(v, o);
  if (!r) return "ERROR: " + r.error().Message();
  return *r;
}

// A blank Omit still writes its record r and its time t, while the other members vanish. Dropping
// a blank record or time takes omitzero, which the OmitZero test covers.
TEST(JsonEncode, OmitEmptyOnEachKind) {
  EXPECT_EQ(Enc(Omit{}), R"({"r":{"a":""},"t":"0001-01-01T00:00:00Z"})");
  Omit o;
  o.B = true;
  o.I = 1;
  o.U = 2;
  o.F = 0.5;
  o.S = "s";
  // P and X are set but hold zero, and both are written: being set is what keeps them, not the
  // value inside.
  o.P = 0;
  o.X = Any::Of(0.0);
  // The raw count goes out, so this is written as 5 with no unit.
  o.D = Duration(5);
  EXPECT_EQ(
      Enc(o),
      R"({"b":true,"i":1,"u":2,"f":0.5,"s":"s","p":0,"x":0,"r":{"a":""},"t":"0001-01-01T00:00:00Z","d":5})");
}

TEST(JsonEncode, TagsStringOptionNilAndEmpty) {
  EXPECT_EQ(
      Enc(Plain{}),
      R"({"Name":"","-":"","count":"0","ok":"false","str":"\"\"","l":null,"ol":null,"m":null,"im":null,)"
      R"("bytes":null,"f":0,"any":null,"p":null})");
  Plain p;
  p.Name = "n";
  // Skip and lower get values so that their absence from the expected text shows they are left out
  // and not merely blank. Dash does appear, under the key "-".
  p.Skip = "x";
  p.Dash = "d";
  p.lower = "l";
  p.Count = 42;
  p.Ok = true;
  p.Str = "a<b";
  p.L = {"x"};
  // An engaged optional around an empty list is written as [], where the blank Plain above gave
  // null for the same member.
  p.OL.emplace();
  p.M = {{"b", 2}, {"a", 1}};
  // Integer keys are ordered as text and not as numbers, hence -1, 10, 9 in the output.
  p.IM = {{10, "ten"}, {9, "nine"}, {-1, "neg"}};
  // These four bytes make aGk/Pg==, which covers both the '/' of the standard base64 alphabet and
  // the '=' padding.
  p.Bytes = {'h', 'i', '?', '>'};
  p.F = 1e21;
  p.AnyV =
      Any::Of(AnyMap{{"k", Any::Of(AnyList{Any::Of(1.5), Any::Of(std::string("s")), Any(), Any::Of(true)})}});
  p.P = Inner{"pa", 0};
  EXPECT_EQ(Enc(p),
            R"({"Name":"n","-":"d","count":"42","ok":"true","str":"\"a\\u003cb\"","l":["x"],"ol":[],)"
            R"("m":{"a":1,"b":2},"im":{"-1":"neg","10":"ten","9":"nine"},"bytes":"aGk/Pg==","f":1e+21,)"
            R"("any":{"k":[1.5,"s",null,true]},"p":{"a":"pa"}})");
}

// The values "bn", "s1" and "s2" are missing from the first result: a shallower field of the same
// name wins, and two at equal depth with nothing to choose between them both drop out.
TEST(JsonEncode, EmbeddedPromotion) {
  Emb e{Base{"1", "bn", "s1"}, Other{"s2", "x"}, "outer", 5};
  EXPECT_EQ(Enc(e), R"({"id":"1","extra":"x","name":"outer","own":5})");
  // Both embedded records offer an F at the same depth, and the tagged one beats the untagged one.
  EXPECT_EQ(Enc(Pick{Tg{"tagged"}, Ut{"untagged"}}), R"({"F":"tagged"})");
  EP ep;
  ep.Z = 1;
  EXPECT_EQ(Enc(ep), R"({"z":1})");
  // While the embedded pointer was null it added no key; once set, its a is promoted next to z.
  // The field list is kept per type and is the same in both cases, so the null has to be noticed
  // for the record being encoded.
  ep.inner = std::make_shared<Inner>(Inner{"q", 0});
  EXPECT_EQ(Enc(ep), R"({"a":"q","z":1})");
  // An embedded record whose tag gives it a name is nested under that name instead of being
  // flattened.
  EXPECT_EQ(Enc(ET{}), R"({"inner":{"a":""}})");
}

TEST(JsonEncode, Strings) {
  std::string s = "<a href=\"x\">&amp;</a>\u2028\u2029\x01\x1f\t\n\r\b\f\\";
  EXPECT_EQ(
      Enc(s),
      R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e\u2028\u2029\u0001\u001f\t\n\r\u0008\u000c\\")");
  EXPECT_EQ(Enc(s, Options{.escapeHTML = false}),
            R"("<a href=\"x\">&amp;</a>\u2028\u2029\u0001\u001f\t\n\r\u0008\u000c\\")");
  EXPECT_EQ(Enc(std::string("bad\xffutf")), R"("bad\ufffdutf")");
  EXPECT_EQ(Enc(std::string("héllo")), "\"héllo\"");
}

// Strings are taken sixteen bytes at a time: a byte to escape is found at
// every offset within a block.
TEST(JsonEncode, EscapesAtEveryOffsetOfABlock) {
  // html and plain are the expected forms with HTML escaping on and off; they differ for <, & and
  // >. The byte 0x7f and the two-byte é must come through unchanged.
  struct Case {
    std::string raw, html, plain;
  } specials[] = {
      {"\"", "\\\"", "\\\""}, {"\\", "\\\\", "\\\\"}, {"\n", "\\n", "\\n"},
      {"\x1f", "\\u001f", "\\u001f"}, {"<", "\\u003c", "<"},   {"&", "\\u0026", "&"},
      {">", "\\u003e", ">"},           {"\x7f", "\x7f", "\x7f"}, {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9"},
      {"\xff", "\\ufffd", "\\ufffd"},
  };
  // Forty lead lengths put the special byte at each offset of the first two blocks of the text and
  // into a third: before = 17 makes it the second byte of the second block.
  for (size_t before = 0; before < 40; ++before) {
    for (const auto& c : specials) {
      // The tail runs from 3 to 9 bytes, so what follows the special byte varies too: before = 13
      // gives 13 % 7 + 3 = 9.
      const std::string head(before, 'a'), tail(before % 7 + 3, 'z');
      EXPECT_EQ(QuoteString(head + c.raw + tail), "\"" + head + c.html + tail + "\"") << before;
      EXPECT_EQ(QuoteString(head + c.raw + tail, false), "\"" + head + c.plain + tail + "\"") << before;
      // The 2 is the pair of quotes. QuotedSize has to agree with QuoteString in both modes.
      EXPECT_EQ(QuotedSize(head + c.raw + tail), head.size() + c.html.size() + tail.size() + 2) << before;
      EXPECT_EQ(QuotedSize(head + c.raw + tail, false), head.size() + c.plain.size() + tail.size() + 2) << before;
    }
  }
}

// Plain digits reach from 1e-6 up to, but not including, 1e21. Beyond either end the exponent form
// takes over, with a plus sign for large values and no padding zero for small ones: 1e-7, not
// 1e-07.
TEST(JsonEncode, Floats) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {{1, "1"},
               {1.5, "1.5"},
               {1e20, "100000000000000000000"},
               {1e21, "1e+21"},
               {1e-6, "0.000001"},
               {1e-7, "1e-7"},
               {0.000001234, "0.000001234"},
               {0, "0"},
               {123456789.125, "123456789.125"},
               {3.0e-10, "3e-10"},
               {1.7976931348623157e308, "1.7976931348623157e+308"}};
  for (const auto& c : cases) EXPECT_EQ(Enc(c.v), c.want) << c.v;
  // A float gets the shortest digits that identify it as a float; widened to double first, it
  // would read 0.10000000149011612.
  EXPECT_EQ(Enc(0.1f), "0.1");
  EXPECT_EQ(Enc(std::nan("")), "ERROR: json: unsupported value: NaN");
  EXPECT_EQ(Enc(std::numeric_limits<double>::infinity()), "ERROR: json: unsupported value: +Inf");
  auto err = Marshal(std::numeric_limits<double>::infinity());
  // The kind of failure can be recognised by its type, without matching the message.
  ASSERT_NE(As<UnsupportedValueError>(err.error()), nullptr);
}

// A time keeps its own offset and fraction instead of being converted to UTC, and a blank Time is
// year 1, not 1970. Durations are counts of nanoseconds, so two seconds give 2000000000.
TEST(JsonEncode, TimesAndDurations) {
  Time t = *ParseRFC3339("2024-05-01T14:00:00Z");
  EXPECT_EQ(Enc(t), R"("2024-05-01T14:00:00Z")");
  EXPECT_EQ(Enc(*ParseRFC3339("2024-05-01T14:00:00.5+02:00")), R"("2024-05-01T14:00:00.5+02:00")");
  EXPECT_EQ(Enc(Time{}), R"("0001-01-01T00:00:00Z")");
  EXPECT_EQ(Enc(Seconds(2)), "2000000000");
}

// Records of one type at other addresses, and a type whose Reflect reports
// a member of another object: each record reads and writes its own fields.
struct Elsewhere {
  std::string name;
};
// The second field is reached through other, so its address has no fixed distance from the record.
// Reflect dereferences other, which must therefore point at an Elsewhere before the record is
// encoded or decoded.
struct Outside {
  std::string own;
  Elsewhere* other = nullptr;
  void Reflect(reflect::Fields& f) {
    f("Own", own, R"(json:"own")");
    f("Name", other->name, R"(json:"name")");
  }
};

TEST(JsonEncode, EachRecordsFieldsAreItsOwn) {
  std::vector<Inner> many(3);
  // Gives ("x", 0), ("y", 1) and ("z", 2); the zero b of the first is omitted from the expected
  // text.
  for (size_t i = 0; i < many.size(); ++i) many[i] = Inner{std::string(1, static_cast<char>('x' + i)), static_cast<int>(i)};
  EXPECT_EQ(Enc(many), R"([{"a":"x"},{"a":"y","b":1},{"a":"z","b":2}])");
  std::vector<Inner> back;
  ASSERT_TRUE(Unmarshal(R"([{"a":"p","b":7},{"a":"q","b":8}])", back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].A, "p");
  EXPECT_EQ(back[1].B, 8);

  Elsewhere e1{"one"}, e2{"two"};
  // o1 is encoded first, so what is remembered about the type is learned from it. An offset to
  // e1's name taken from o1 would lead o2 astray; LayoutOf finds that the member lies outside the
  // record, and the fields are gathered from each record instead.
  Outside o1{"a", &e1}, o2{"b", &e2};
  EXPECT_EQ(Enc(o1), R"({"own":"a","name":"one"})");
  EXPECT_EQ(Enc(o2), R"({"own":"b","name":"two"})");
  // The name must be written through o2's own pointer: e2 changes, and e1 keeps "one".
  ASSERT_TRUE(Unmarshal(R"({"own":"c","name":"three"})", o2));
  EXPECT_EQ(o2.own, "c");
  EXPECT_EQ(e2.name, "three");
  EXPECT_EQ(e1.name, "one");
}

// A type first met by many threads at once: each reads and writes its own
// records alike.
struct MetAtOnce {
  std::string Name;
  Inner In;
  void Reflect(reflect::Fields& f) {
    f("Name", Name, R"(json:"name")");
    f("In", In, R"(json:"in")");
  }
};

// No other test here uses MetAtOnce, so the eight threads compete to fill the per-type caches for
// it. Encoding the type once beforehand would leave nothing to race over.
TEST(JsonEncode, ATypeFirstMetByManyThreadsAtOnce) {
  // Sized before the threads start: each writes its own element, so no lock is needed, whereas
  // growing the vector meanwhile could move the strings under them.
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // i is captured by value because the loop variable moves on while the threads run.
    threads.emplace_back([&got, i] {
      MetAtOnce m;
      // b is i + 1 because a zero b would be omitted on encoding, and thread 0 could not reproduce
      // its text.
      const std::string text = R"({"name":"t)" + std::to_string(i) + R"(","in":{"a":"x","b":)" + std::to_string(i + 1) + "}}";
      if (auto ok = Unmarshal(text, m); !ok) {
        got[i] = ok.error().Message();
        return;
      }
      // The outcome goes back as a string, and the main thread compares it after the joins.
      got[i] = Enc(m) == text ? "same" : Enc(m);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, "same");
}

TEST(JsonEncode, AnyValues) {
  EXPECT_EQ(Enc(Any()), "null");
  EXPECT_EQ(Enc(Any::Of(Inner{"x", 2})), R"({"a":"x","b":2})");
  // An empty AnyList alone is null; inside an engaged optional it is []. Later tests wrap empty
  // lists and maps this way to get [] and {}.
  EXPECT_EQ(Enc(AnyList{}), "null");
  EXPECT_EQ(Enc(std::optional<AnyList>(AnyList{})), "[]");
  EXPECT_EQ(Enc(std::optional<std::map<std::string, int>>(std::map<std::string, int>{})), "{}");
}

// Hooks: MarshalJSON output is checked and compacted.
struct Hooked {
  // Returned as it stands, JSON or not, since checking it is left to the encoder; fail takes
  // precedence over it.
  std::string out;
  bool fail = false;
  Result<std::string> MarshalJSON() const {
    if (fail) return Fail("boom");
    return out;
  }
};
// Puts the hook under a key, so the tests see its text merged into surrounding output.
struct HasHooked {
  Hooked H;
  void Reflect(reflect::Fields& f) { f("H", H, R"(json:"h")"); }
};

TEST(JsonEncode, MarshalJSONHook) {
  // Spaces outside strings go and the < inside one is escaped, so a hook's text obeys the same
  // escaping as the encoder's own.
  EXPECT_EQ(Enc(HasHooked{Hooked{" { \"a\" : [1, 2], \"h\": \"<\" } "}}),
            R"({"h":{"a":[1,2],"h":"\u003c"}})");
  // Text that ends too early and a hook that reports failure get the same prefix naming the type;
  // just the cause after it differs.
  EXPECT_EQ(Enc(HasHooked{Hooked{"{", false}}),
            "ERROR: json: error calling MarshalJSON for type Hooked: unexpected end of JSON input");
  EXPECT_EQ(Enc(HasHooked{Hooked{"", true}}), "ERROR: json: error calling MarshalJSON for type Hooked: boom");
  // One quoted string: written as it is when it is already what compacting
  // gives, and escaped, checked or refused as any other text otherwise.
  const struct {
    std::string hook, want;
  } strings[] = {
      {R"("2024-01-02T03:04:05.5Z")", R"({"h":"2024-01-02T03:04:05.5Z"})"},
      {R"("")", R"({"h":""})"},
      {R"("a<b")", R"({"h":"a\u003cb"})"},
      {R"("a&b>c")", R"({"h":"a\u0026b\u003ec"})"},
      {R"("caf\u00e9")", R"({"h":"caf\u00e9"})"},
      {"\"\xe2\x80\xa8\"", R"({"h":"\u2028"})"},
      {R"(" ")", R"({"h":" "})"},
      {R"("a"b")", "ERROR: json: error calling MarshalJSON for type Hooked: invalid character 'b' after top-level value"},
      {"\"a\tb\"",
       "ERROR: json: error calling MarshalJSON for type Hooked: invalid character '\\t' in string literal"},
      {R"("a\")", "ERROR: json: error calling MarshalJSON for type Hooked: unexpected end of JSON input"},
  };
  for (const auto& c : strings) EXPECT_EQ(Enc(HasHooked{Hooked{c.hook}}), c.want) << c.hook;
  Options plain;
  plain.escapeHTML = false;
  EXPECT_EQ(Enc(HasHooked{Hooked{R"("a<b")"}}, plain), R"({"h":"a<b"})");
}

struct ZeroOpts {
  Inner R;
  Time T;
  std::optional<Inner> P;
  int N = 0;
  void Reflect(reflect::Fields& f) {
    f("R", R, R"(json:"r,omitzero")");
    f("T", T, R"(json:"t,omitzero")");
    f("P", P, R"(json:"p,omitzero")");
    f("N", N, R"(json:"n,omitzero")");
  }
};

TEST(JsonEncode, OmitZero) {
  EXPECT_EQ(Enc(ZeroOpts{}), "{}");
  ZeroOpts z;
  z.R.B = 1;
  // The Unix epoch is not the blank Time of year 1, so t is kept. Likewise an engaged P counts as
  // set although its Inner is blank, while N stays 0 and is left out.
  z.T = Time::Unix(0);
  z.P = Inner{};
  EXPECT_EQ(Enc(z), R"({"r":{"a":"","b":1},"t":"1970-01-01T00:00:00Z","p":{"a":""}})");
}

// Empty containers stay on one line as [] and {}, while filled ones put each element on a line of
// its own.
TEST(JsonEncode, IndentedForm) {
  AnyMap m{{"a", Any::Of(std::optional<AnyList>(AnyList{}))},
           {"b", Any::Of(std::optional<AnyMap>(AnyMap{}))},
           {"c", Any::Of(AnyList{Any::Of(1.0), Any::Of(2.0)})},
           {"d", Any::Of(AnyMap{{"x", Any::Of(1.0)}})}};
  auto r = MarshalIndent(m, "", "  ");
  ASSERT_TRUE(r);
  EXPECT_EQ(
      *r, "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    2\n  ],\n  \"d\": {\n    \"x\": 1\n  }\n}");
}

// A value far larger than one written piece, lists and maps of records
// among it, is written to a stream as the text MarshalIndent gives; one that
// cannot be encoded, though the failure comes after many pieces, writes
// nothing.
TEST(JsonEncode, IndentedFormWrittenInPieces) {
  AnyList items;
  AnyMap byName;
  for (int i = 0; i < 5000; ++i) {
    AnyMap item{{"name", Any::Of("/p/item-" + std::to_string(i))},
                {"n", Any::Of(static_cast<double>(i))},
                {"tags", Any::Of(AnyList{Any::Of(std::string("a<b>")), Any::Of(std::string(i % 5, 'x'))})},
                {"none", Any::Of(std::optional<AnyMap>(AnyMap{}))}};
    // This copy has to come before the next statement, which moves from item and may leave it
    // empty.
    byName.emplace("item-" + std::to_string(i), Any::Of(item));
    items.push_back(Any::Of(std::move(item)));
  }
  AnyMap doc{{"items", Any::Of(items)}, {"by_name", Any::Of(byName)}, {"next_page", Any::Of(std::string("t"))}};
  auto whole = MarshalIndent(doc, "", "  ");
  ASSERT_TRUE(whole);
  // Makes sure the document is above 1 MiB, so the comparison is not quietly run on a small text.
  ASSERT_GT(whole->size(), size_t{1} << 20);
  std::ostringstream out;
  ASSERT_TRUE(WriteIndentValue(out, &doc, reflect::TypeOf<AnyMap>(), "", "  "));
  // Compared with == inside EXPECT_TRUE, so a mismatch prints a short message and not two texts of
  // over a megabyte.
  EXPECT_TRUE(out.str() == *whole) << "the written text differs from MarshalIndent's";
  // by_name comes before items because keys are sorted. Item 0 has 0 % 5 = 0 letters x, hence the
  // "" among its tags.
  const std::string head =
      "{\n  \"by_name\": {\n    \"item-0\": {\n      \"n\": 0,\n      \"name\": \"/p/item-0\",\n      \"none\": {},\n"
      "      \"tags\": [\n        \"a\\u003cb\\u003e\",\n        \"\"\n      ]\n    },\n    \"item-1\": {";
  EXPECT_EQ(out.str().substr(0, head.size()), head);

  // The NaN stands behind 5000 good items, so pieces sent out before the whole value was known to
  // be good would show up in none.
  items.push_back(Any::Of(std::nan("")));
  AnyMap bad{{"items", Any::Of(items)}};
  std::ostringstream none;
  auto r = WriteIndentValue(none, &bad, reflect::TypeOf<AnyMap>(), "", "  ");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "json: unsupported value: NaN");
  EXPECT_EQ(none.str(), "");
}

// Written in pieces, a value that cannot be encoded writes nothing and fails
// with the error encoding it whole meets first: the first in the order its
// text is written (a map's keys as texts, so "10" before "9").
TEST(JsonEncode, IndentedFormOfAValueThatCannotBeWrittenWritesNothing) {
  AnyList hooks;
  for (int i = 0; i < 5000; ++i) hooks.push_back(Any::Of(HasHooked{Hooked{"\"h-" + std::to_string(i) + "\""}}));
  AnyList badText = hooks, failing = hooks;
  // The two lists hold the same two failures in opposite order. The expected error follows
  // whichever stands at 3000, so position decides and not the kind of failure.
  badText[3000] = Any::Of(HasHooked{Hooked{"{"}});
  badText[4000] = Any::Of(HasHooked{Hooked{"", true}});
  failing[3000] = Any::Of(HasHooked{Hooked{"", true}});
  failing[4000] = Any::Of(HasHooked{Hooked{"{"}});
  // In the map's numeric order 9 comes first and would give +Inf; in text order 10 comes first, so
  // the error names NaN.
  const std::map<int, double> byKey{{9, std::numeric_limits<double>::infinity()}, {10, std::nan("")}};
  AnyMap nested{{"a", Any::Of(hooks)}, {"b", Any::Of(AnyMap{{"x", Any::Of(1.5)}, {"y", Any::Of(-std::numeric_limits<double>::infinity())}})}};
  const struct {
    const char* name;
    Any value;
    std::string want;
  } cases[] = {
      {"a marshaler's text that is no JSON", Any::Of(badText),
       "json: error calling MarshalJSON for type Hooked: unexpected end of JSON input"},
      {"a marshaler that fails", Any::Of(failing), "json: error calling MarshalJSON for type Hooked: boom"},
      {"numbers JSON cannot hold, under keys", Any::Of(byKey), "json: unsupported value: NaN"},
      {"a number deep in an object", Any::Of(nested), "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    auto whole = MarshalIndent(c.value, "", "  ");
    ASSERT_FALSE(whole) << c.name;
    EXPECT_EQ(whole.error().Message(), c.want) << c.name;
    std::ostringstream out;
    // The pointer and the type must describe the same object: here the Any itself, not the value
    // inside it.
    auto r = WriteIndentValue(out, &c.value, reflect::TypeOf<Any>(), "", "  ");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want) << c.name;
    EXPECT_EQ(out.str(), "") << c.name;
  }
  // The same values made good are written whole, as encoding them whole gives.
  std::ostringstream out;
  ASSERT_TRUE(WriteIndentValue(out, &hooks, reflect::TypeOf<AnyList>(), "", "  "));
  const std::string head = "[\n  {\n    \"h\": \"h-0\"\n  },\n  {\n    \"h\": \"h-1\"";
  EXPECT_EQ(out.str().substr(0, head.size()), head);
  // The fallback "?" cannot equal the written text, so a failing MarshalIndent shows up as a
  // failed check.
  EXPECT_TRUE(out.str() == MarshalIndent(hooks, "", "  ").value_or("?"));
}

}  // namespace
}  // namespace morvelin::json

namespace morvelin::json {
namespace {

// A number carried as text keeps every digit, in a row of values as
// anywhere; text that is no JSON number is refused, not written.
TEST(JsonEncode, NumbersWrittenAsTheirDigits) {
  // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992. The decimal's
  // trailing zero must survive as well, and a blank Number is written as 0.
  std::map<std::string, Any> row{{"big", Any::Of(Number{"9007199254740993"})},
                                 {"dec", Any::Of(Number{"-12345678901234567890123456.1234567890"})},
                                 {"empty", Any::Of(Number{})}};
  auto text = Marshal(row);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text, R"({"big":9007199254740993,"dec":-12345678901234567890123456.1234567890,"empty":0})");
  auto bad = Marshal(Number{"NaN"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), R"(json: error calling MarshalJSON for type json.Number: json: invalid number literal "NaN")");
  // The whole text must fit JSON's number grammar: no leading plus, no zero before another digit,
  // digits on both sides of a point and after an e, and nothing behind, not even a space.
  for (std::string_view ok : {"0", "-0", "12", "-1.5", "1e9", "1E+9", "2.5e-3"}) EXPECT_TRUE(IsNumber(ok)) << ok;
  for (std::string_view no : {"", "-", "+1", ".5", "1.", "01", "1e", "NaN", "Infinity", "1 ", "0x10"})
    EXPECT_FALSE(IsNumber(no)) << no;
}

// The size of a value is its marshalled text's, byte for byte, without
// the text: escapes, runes and broken UTF-8, numbers, nothing, nesting.
TEST(JsonEncode, MarshaledSizeIsTheTextsLength) {
  // The text with a nul passes its length, 13, because the literal would otherwise end at the nul.
  // The broken one holds a stray 0xff, a cut-off two-byte sequence, an encoded surrogate and a
  // code point past U+10FFFF.
  const std::string tricky[] = {
      "",
      "plain text of some forty characters, row 1",
      "quote \" backslash \\ slash /",
      "\n\r\t\b\f",
      std::string("nul \0 and \x01\x1f\x7f", 13),
      "<tag a='1'>&amp;</tag>",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91",
      "line\xe2\x80\xa8para\xe2\x80\xa9",
      "broken \xff \xc3 \xed\xa0\x80 \xf4\x90\x80\x80",
      std::string(40, '"') + std::string(33, '<'),
  };
  std::vector<Any> values = {Any(),
                             Any::Of(true),
                             Any::Of(false),
                             Any::Of(Number{"9007199254740993"}),
                             Any::Of(Number{"-0.5e-3"}),
                             Any::Of(Number{}),
                             Any::Of(1.5),
                             Any::Of(int64_t{-42}),
                             Any::Of(1e21),
                             Any::Of(AnyList{}),
                             Any::Of(AnyMap{}),
                             Any::Of(Inner{"x<", 2})};
  for (const auto& t : tricky) values.push_back(Any::Of(t));
  values.push_back(Any::Of(AnyList{values.begin(), values.end()}));
  AnyMap nested;
  // Uses the tricky texts as keys too; the index at the end keeps the keys distinct when the ten
  // texts repeat.
  for (size_t i = 0; i < values.size(); ++i) nested[tricky[i % std::size(tricky)] + std::to_string(i)] = values[i];
  values.push_back(Any::Of(nested));
  values.push_back(Any::Of(AnyList{Any::Of(nested), Any::Of(AnyList{Any::Of(nested)})}));
  // A < takes one byte with HTML escaping off and six with it on, so the size has to follow the
  // option.
  for (bool html : {true, false}) {
    const Options o{.escapeHTML = html};
    for (size_t i = 0; i < values.size(); ++i) {
      auto text = Marshal(values[i], o);
      ASSERT_TRUE(text) << i;
      auto size = MarshaledSize(values[i], o);
      ASSERT_TRUE(size) << i;
      EXPECT_EQ(*size, text->size()) << i << " " << *text;
    }
    // Passes the map as an AnyMap and not wrapped in an Any, from an empty one to the nested one.
    for (const AnyMap& row : {AnyMap{}, AnyMap{{"", Any()}}, nested}) {
      auto size = MarshaledSize(row, o);
      ASSERT_TRUE(size);
      EXPECT_EQ(*size, Marshal(row, o)->size());
    }
  }
  // Where the text fails, so does its size.
  for (const Any& bad : {Any::Of(Number{"NaN"}), Any::Of(AnyList{Any::Of(std::nan(""))}),
                         Any::Of(AnyMap{{"k", Any::Of(Number{"1."})}})}) {
    // The bad number stands at the top, in a list and under a key, so an error from any of these
    // depths must reach the caller.
    ASSERT_FALSE(Marshal(bad));
    EXPECT_FALSE(MarshaledSize(bad));
  }
  EXPECT_EQ(*MarshaledSize(AnyMap{}), 4u);  // null
}

// The encoder's own text is indented as MarshalIndent indents it, however
// its strings hide brackets, commas, colons, quotes and backslashes.
TEST(JsonEncode, IndentedFormOfEveryShape) {
  const AnyList values = {
      Any(),
      Any::Of(true),
      Any::Of(-1.5e-9),
      Any::Of(std::string("")),
      Any::Of(std::string(R"(a"b\c)")),
      Any::Of(std::string("[{,:}] \"\\\" \\")),
      Any::Of(std::string("caf\xc3\xa9 \x01 \xe2\x80\xa8 <&>")),
      Any::Of(AnyList{}),
      Any::Of(AnyMap{}),
      Any::Of(AnyList{Any::Of(AnyList{}), Any::Of(AnyMap{}), Any::Of(AnyList{Any::Of(AnyList{Any()})})}),
      Any::Of(AnyMap{{"k\"[", Any::Of(AnyMap{{"", Any::Of(AnyList{Any::Of(1.0), Any::Of(std::string(","))})}})},
                     {"z", Any::Of(AnyMap{})}}),
  };
  // The second pair has a non-empty prefix and a tab, so a prefix lost or doubled by one of the
  // two writers would show.
  for (const auto& [prefix, indent] : {std::pair{"", "  "}, std::pair{">", "\t"}}) {
    for (size_t i = 0; i < values.size(); ++i) {
      auto whole = MarshalIndent(values[i], prefix, indent);
      ASSERT_TRUE(whole) << i;
      std::ostringstream out;
      ASSERT_TRUE(WriteIndentValue(out, &values[i], reflect::TypeOf<Any>(), prefix, indent)) << i;
      EXPECT_EQ(out.str(), *whole) << i;
    }
    // As one list, the same shapes sit a level deeper and the writer starts from AnyList instead
    // of Any.
    AnyList all = values;
    auto whole = MarshalIndent(all, prefix, indent);
    ASSERT_TRUE(whole);
    std::ostringstream out;
    ASSERT_TRUE(WriteIndentValue(out, &all, reflect::TypeOf<AnyList>(), prefix, indent));
    EXPECT_EQ(out.str(), *whole);
  }
}

}  // namespace
}  // namespace morvelin::json
