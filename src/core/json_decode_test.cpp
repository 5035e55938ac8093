#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/json_internal.h"
#include "core/json_test_types.h"
#include "core/stack_thread.h"
#include "core/testing/refused_syscalls.h"

namespace morvelin::json {
namespace {

using namespace jsontest;

template <class T>
std::string Dec(std::string_view data, T& v) {
  auto r = Unmarshal(data, v);
  return r ? "" : r.error().Message();
}

TEST(JsonDecode, TypeMismatchesContinueAndReportTheFirst) {
  Item it;
  EXPECT_EQ(Dec(R"({"item_id":"x","name":"n","item_id":true})", it),
            "json: cannot unmarshal string into Go struct field Item.item_id of type int64");
  EXPECT_EQ(it.Name, "n");  // the rest was still decoded
  std::string s;
  EXPECT_EQ(Dec("5", s), "json: cannot unmarshal number into Go value of type string");
  Small sm;
  EXPECT_EQ(Dec(R"({"x":300})", sm),
            "json: cannot unmarshal number 300 into Go struct field Small.x of type uint8");
  Outer2 o2;
  EXPECT_EQ(Dec(R"({"in":{"n":"z"}})", o2),
            "json: cannot unmarshal string into Go struct field Inner2.in.n of type int");
  Plain pl;
  EXPECT_EQ(Dec(R"({"im":{"x":"y"}})", pl),
            "json: cannot unmarshal number x into Go struct field Plain.im of type int");
  EXPECT_EQ(Dec(R"({"bytes":"a"})", pl), "illegal base64 data at input byte 0");
  EXPECT_EQ(Dec(R"({"l":{}})", pl),
            "json: cannot unmarshal object into Go struct field Plain.l of type []string");
  EXPECT_EQ(Dec(R"({"m":[1]})", pl),
            "json: cannot unmarshal array into Go struct field Plain.m of type map[string]int");
  EXPECT_EQ(Dec(R"({"f":1.5e400})", pl),
            "json: cannot unmarshal number 1.5e400 into Go struct field Plain.f of type float64");
  bool b = false;
  EXPECT_EQ(Dec(R"("true")", b), "json: cannot unmarshal string into Go value of type bool");
  auto r = Unmarshal(R"({"x":300})", sm);
  const auto* te = As<UnmarshalTypeError>(r.error());
  ASSERT_NE(te, nullptr);
  EXPECT_EQ(te->field, "x");
  EXPECT_EQ(te->type, "uint8");
}

TEST(JsonDecode, StringOption) {
  Strs st;
  EXPECT_EQ(Dec(R"({"n":"12","s":"\"q\""})", st), "");
  EXPECT_EQ(st.N, 12);
  EXPECT_EQ(st.S, "q");
  EXPECT_EQ(Dec(R"({"n":12})", st),
            "json: invalid use of ,string struct tag, trying to unmarshal unquoted value into int64");
  EXPECT_EQ(Dec(R"({"n":"abc"})", st),
            R"(json: invalid use of ,string struct tag, trying to unmarshal "abc" into int64)");
  EXPECT_EQ(Dec(R"({"s":"abc"})", st),
            R"(json: invalid use of ,string struct tag, trying to unmarshal "abc" into string)");
  EXPECT_EQ(Dec(R"({"n":null})", st), "");
  EXPECT_EQ(st.N, 12);
}

// A value the decoder quotes in a message is cut to its first 64 bytes,
// followed by how many bytes it had; up to 64 it is quoted whole.
TEST(JsonDecode, AReceivedValueInAMessageIsQuotedBounded) {
  const std::string digits(100, '7'), letters(100, 'q');
  Small sm;
  Strs st;
  Plain pl;
  std::map<int8_t, int> byNumber;
  struct Case {
    std::string name, got, want;
  } cases[] = {
      {"a number too large, whole", Dec(R"({"x":3000000000000000000000000000000000000000000000000000000000000000})", sm),
       "json: cannot unmarshal number 3000000000000000000000000000000000000000000000000000000000000000 into Go struct "
       "field Small.x of type uint8"},
      {"a long number, cut", Dec(R"({"x":)" + digits + "}", sm),
       "json: cannot unmarshal number " + digits.substr(0, 64) +
           "... (100 bytes) into Go struct field Small.x of type uint8"},
      {"a long number for a float, cut", Dec(R"({"f":1)" + digits + "e400}", pl),
       "json: cannot unmarshal number 1" + digits.substr(0, 63) +
           "... (105 bytes) into Go struct field Plain.f of type float64"},
      {"a long map key, cut", Dec("{\"" + digits + "\":1}", byNumber),
       "json: cannot unmarshal number " + digits.substr(0, 64) + "... (100 bytes) into Go value of type int8"},
      {"a long text for a ,string number, cut", Dec(R"({"n":")" + letters + R"("})", st),
       R"(json: invalid use of ,string struct tag, trying to unmarshal ")" + letters.substr(0, 64) +
           R"("... (100 bytes) into int64)"},
      {"control bytes escaped, the cut in the bytes", Dec(R"({"n":"\u007f)" + letters + R"("})", st),
       R"(json: invalid use of ,string struct tag, trying to unmarshal "\x7f)" + letters.substr(0, 63) +
           R"("... (101 bytes) into int64)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(JsonDecode, CaseInsensitiveKeysExactMatchFirst) {
  CaseFold c;
  EXPECT_EQ(Dec(R"({"USERNAME":"a","other":"o","OTHER":"O2","unknown":{"deep":[1,2]}})", c), "");
  EXPECT_EQ(c.UserName, "a");
  EXPECT_EQ(c.Username, "");
  EXPECT_EQ(c.OtherV, "O2");
  EXPECT_EQ(Dec(R"({"username":"b","userName":"c"})", c), "");
  EXPECT_EQ(c.UserName, "c");
  EXPECT_EQ(c.Username, "b");
}

TEST(JsonDecode, NullAndMerge) {
  Inner in{"keep", 7};
  EXPECT_EQ(Dec(R"({"b":8})", in), "");
  EXPECT_EQ(in.A, "keep");
  EXPECT_EQ(in.B, 8);
  EXPECT_EQ(Dec(R"({"a":null})", in), "");
  EXPECT_EQ(in.A, "keep");

  Plain pl;
  pl.L = {"x"};
  pl.P = Inner{"p", 1};
  pl.AnyV = Any::Of(1.0);
  EXPECT_EQ(Dec(R"({"l":null,"p":null,"any":null,"Name":null})", pl), "");
  EXPECT_TRUE(pl.L.empty());
  EXPECT_FALSE(pl.P.has_value());
  EXPECT_TRUE(pl.AnyV.IsNil());

  // A map merges keys, but each decoded value starts from zero.
  std::map<std::string, Inner> m{{"k", {"old", 3}}, {"other", {"o", 1}}};
  EXPECT_EQ(Dec(R"({"k":{"a":"new"}})", m), "");
  EXPECT_EQ(m["k"].A, "new");
  EXPECT_EQ(m["k"].B, 0);
  EXPECT_EQ(m["other"].A, "o");

  // An existing referenced record is decoded into, not replaced.
  pl.P = Inner{"p", 1};
  EXPECT_EQ(Dec(R"({"p":{"a":"q"}})", pl), "");
  EXPECT_EQ(pl.P->A, "q");
  EXPECT_EQ(pl.P->B, 1);
}

TEST(JsonDecode, NilVersusEmptyBytesAndIntegerKeys) {
  Plain pl;
  EXPECT_EQ(Dec(R"({"bytes":"aGk=","ol":[],"im":{"3":"x","-2":"y"},"count":"5","ok":"true"})", pl), "");
  EXPECT_EQ(std::string(pl.Bytes.begin(), pl.Bytes.end()), "hi");
  ASSERT_TRUE(pl.OL.has_value());
  EXPECT_TRUE(pl.OL->empty());
  EXPECT_EQ(pl.IM.at(3), "x");
  EXPECT_EQ(pl.IM.at(-2), "y");
  EXPECT_EQ(pl.Count, 5);
  EXPECT_TRUE(pl.Ok);
  EXPECT_EQ(Dec(R"({"ol":null})", pl), "");
  EXPECT_FALSE(pl.OL.has_value());
}

TEST(JsonDecode, EmbeddedFieldsAreFilled) {
  Emb e;
  EXPECT_EQ(Dec(R"({"id":"1","name":"outer","shared":"lost","extra":"x"})", e), "");
  EXPECT_EQ(e.base.ID, "1");
  EXPECT_EQ(e.Name, "outer");
  EXPECT_EQ(e.base.Name, "");
  EXPECT_EQ(e.base.Shared, "");
  EXPECT_EQ(e.other.Extra, "x");
  EP ep;
  EXPECT_EQ(Dec(R"({"a":"made","z":2})", ep), "");
  ASSERT_NE(ep.inner, nullptr);
  EXPECT_EQ(ep.inner->A, "made");
}

TEST(JsonDecode, AnyGetsDynamicForms) {
  Any a;
  EXPECT_EQ(Dec(R"({"a":[1,"x",true,null,{"b":2.5}],"n":-0.5e1})", a), "");
  EXPECT_EQ(gofmt::TypeName(a), "map[string]interface {}");
  const AnyMap* m = a.As<AnyMap>();
  ASSERT_NE(m, nullptr);
  const AnyList* l = m->at("a").As<AnyList>();
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->size(), 5u);
  EXPECT_EQ(gofmt::TypeName((*l)[0]), "float64");
  EXPECT_EQ(gofmt::TypeName((*l)[1]), "string");
  EXPECT_EQ(gofmt::TypeName((*l)[2]), "bool");
  EXPECT_EQ(gofmt::TypeName((*l)[3]), "<nil>");
  EXPECT_EQ(*m->at("n").As<double>(), -5.0);
  EXPECT_EQ(gofmt::FormatV(a), "map[a:[1 x true <nil> map[b:2.5]] n:-5]");
}

TEST(JsonDecode, AnyRoundTrip) {
  const char* docs[] = {
      R"({"a":[],"b":{},"c":[1,2.5,"s",null,true,false],"d":{"e":{"f":"<&>"}},"g":1e-7,"h":12345678901})",
      R"([])",
      R"("x")",
      R"(null)",
  };
  for (const char* doc : docs) {
    auto a = ParseAny(doc);
    ASSERT_TRUE(a) << doc;
    auto out = Marshal(*a, Options{.escapeHTML = false});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, doc);
  }
}

TEST(JsonDecode, TimesDurationsAndHooks) {
  Stamps st;
  EXPECT_EQ(Dec(R"({"d":1500,"t":"2024-05-01T14:00:00.5+02:00"})", st), "");
  EXPECT_EQ(st.D.ns, 1500);
  EXPECT_EQ(st.T.FormatRFC3339Nano(), "2024-05-01T14:00:00.5+02:00");
  EXPECT_EQ(Dec(R"({"t":null})", st), "");
  EXPECT_EQ(st.T.FormatRFC3339Nano(), "2024-05-01T14:00:00.5+02:00");
  EXPECT_EQ(Dec(R"({"d":"1s"})", st),
            "json: cannot unmarshal string into Go struct field Stamps.d of type time.Duration");
  Duration d;
  EXPECT_EQ(Dec(R"("1s")", d), "json: cannot unmarshal string into Go value of type time.Duration");
  EXPECT_EQ(Dec(R"({"t":"bogus"})", st),
            R"(parsing time "bogus" as "2006-01-02T15:04:05Z07:00": cannot parse "bogus" as "2006")");
  EXPECT_EQ(Dec(R"({"t":5})", st), "Time.UnmarshalJSON: input is not a JSON string");
}

TEST(JsonDecode, SyntaxErrorsComeFirst) {
  Item it;
  auto r = Unmarshal(R"({"item_id":"x",})", it);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid character '}' looking for beginning of object key string");
  const auto* se = As<SyntaxError>(r.error());
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->offset, 16);
  EXPECT_EQ(it.ItemID, 0);
}

}  // namespace
}  // namespace morvelin::json

namespace morvelin::json {
namespace {

// Strings are scanned sixteen bytes at a time: a byte that ends a plain run is
// found at every offset within a block, and what follows it still decodes.
TEST(JsonDecode, StopBytesAtEveryOffsetOfAWord) {
  struct Case {
    std::string literal;  // inside the quotes
    std::string want;     // decoded; "!" marks a syntax error
  } specials[] = {
      {"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\\u00e9", "\xc3\xa9"},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\xef\xbf\xbd"}, {"\x7f", "\x7f"}, {"\x1f", "!"},
  };
  for (size_t before = 0; before < 40; ++before) {
    for (const auto& c : specials) {
      const std::string head(before, 'a'), tail(before % 5 + 7, 'b');
      std::string doc = "{\"v\":\"" + head + c.literal + tail + "\",\"w\":\"x\\\\\"}";
      std::map<std::string, std::string> got;
      auto r = Unmarshal(doc, got);
      if (c.want == "!") {
        EXPECT_FALSE(r) << before;
        EXPECT_FALSE(Valid(doc));
        continue;
      }
      ASSERT_TRUE(r) << before << " " << r.error().Message();
      EXPECT_EQ(got["v"], head + c.want + tail) << before;
      EXPECT_EQ(got["w"], "x\\");
    }
  }
}

// The decoder recurses once a level; the scan before it, which keeps its
// levels on a stack of its own, refuses text nested past 10,000 levels, so
// that no file the program reads (its own are up to 1 MiB) takes the
// decoder deeper, whatever it is decoded into.
TEST(JsonDecode, NestingPastTenThousandLevelsIsRefusedBeforeDecoding) {
  const auto arrays = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  const auto objects = [](size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += R"({"a":)";
    return text + "1" + std::string(n, '}');
  };
  EXPECT_TRUE(ParseAny(arrays(10000)));
  EXPECT_TRUE(ParseAny(objects(10000)));
  for (size_t n : {size_t{10001}, size_t{1} << 19}) {
    for (const std::string& text : {arrays(n), objects(n)}) {
      auto any = ParseAny(text);
      ASSERT_FALSE(any) << n;
      EXPECT_EQ(any.error().Message(), "invalid character '" + text.substr(0, 1) + "' exceeded max depth") << n;
      Item it;
      EXPECT_EQ(Dec(R"({"name":"n","unknown":)" + text + "}", it),
                "invalid character '" + text.substr(0, 1) + "' exceeded max depth")
          << n;
    }
  }
}


// A record that holds records of its own kind, three ways.
struct Tree {
  std::string Name;
  std::map<std::string, Tree> Children;
  std::vector<Tree> List;
  std::shared_ptr<Tree> Next;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"n")");
    f("Children", Children, R"(json:"c")");
    f("List", List, R"(json:"l")");
    f("Next", Next, R"(json:"x")");
  }
};

// A document of `levels` lists and objects, each the only value of the
// one around it, in one of the shapes below.
enum class Shape { AnyArrays, AnyObjects, TreeMap, TreeList, TreeNext };
std::string Nested(Shape shape, size_t levels) {
  const auto times = [](std::string_view piece, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += piece;
    return text;
  };
  const size_t pairs = levels / 2;  // of a record and its map or list
  switch (shape) {
    case Shape::AnyArrays:
      return std::string(levels, '[') + std::string(levels, ']');
    case Shape::AnyObjects:
      return times(R"({"a":)", levels) + "1" + std::string(levels, '}');
    case Shape::TreeMap:
      return times(R"({"c":{"k":)", pairs) + (levels % 2 ? "{}" : "null") + times("}}", pairs);
    case Shape::TreeList:
      return times(R"({"l":[)", pairs) + (levels % 2 ? "{}" : "") + times("]}", pairs);
    case Shape::TreeNext:
      return times(R"({"x":)", levels - 1) + "{}" + std::string(levels - 1, '}');
  }
  return "";
}

// The records of a Tree along its one line of descendants.
size_t Records(const Tree& t) {
  size_t n = 0;
  for (const Tree* at = &t; at != nullptr; ++n) {
    at = !at->Children.empty() ? &at->Children.begin()->second
         : !at->List.empty()   ? &at->List.front()
                               : at->Next.get();
  }
  return n;
}

// Decodes the shape's document into its type, on this thread; the value
// is handed to `keep`, to be let go elsewhere.
Result<void> DecodeShape(Shape shape, const std::string& text, std::shared_ptr<void>& keep) {
  if (shape == Shape::AnyArrays || shape == Shape::AnyObjects) {
    auto v = std::make_shared<Any>();
    keep = v;
    return Unmarshal(text, *v);
  }
  auto v = std::make_shared<Tree>();
  keep = v;
  return Unmarshal(text, *v);
}

// A typed document deep enough for the decoder's thread of its own, where
// the system grants no thread: the decode fails with the refusal's text,
// and the process goes on; a shallow one still decodes on the caller's.
TEST(JsonDecode, ADeepTypedDocumentWhoseThreadIsRefusedFailsWithTheRefusal) {
  const std::string got = test_env::InChildWithoutThreads([] {
    std::shared_ptr<void> kept;
    const Result<void> deep = DecodeShape(Shape::TreeNext, Nested(Shape::TreeNext, 100), kept);
    const Result<void> shallow = DecodeShape(Shape::TreeNext, Nested(Shape::TreeNext, 10), kept);
    return (deep ? std::string("decoded") : deep.error().Message()) + " | " +
           (shallow ? std::string("decoded") : shallow.error().Message());
  });
  EXPECT_EQ(got,
            "json: a value nested 100 levels deep cannot be decoded: cannot start a thread: Resource temporarily "
            "unavailable | decoded");
}

// The deepest depth of a document's value: its levels of Tree, or of Any.
size_t Depth(const Any& v) {
  size_t depth = 0;
  for (const Any* at = &v; at != nullptr; ++depth) {
    const Any* next = nullptr;
    if (const auto* l = at->As<AnyList>()) {
      if (!l->empty()) next = &l->front();
    } else if (const auto* m = at->As<AnyMap>()) {
      if (!m->empty()) next = &m->begin()->second;
    } else {
      return depth;
    }
    at = next;
  }
  return depth;
}

TEST(JsonDecode, AValueNestedAsDeepAsTheScannerAdmitsDecodesOnASmallStack) {
  // 256 KiB: a quarter of a cache-sync worker's stack.
  constexpr size_t kSmallStack = size_t{256} << 10;
  for (const Shape shape : {Shape::AnyArrays, Shape::AnyObjects, Shape::TreeMap, Shape::TreeList, Shape::TreeNext}) {
    for (const size_t levels : {size_t{10000}, size_t{10001}}) {
      const std::string text = Nested(shape, levels);
      std::shared_ptr<void> kept;
      std::optional<Result<void>> r;
      auto t = StartStackThread(kSmallStack, [&](std::stop_token) { r = DecodeShape(shape, text, kept); });
      ASSERT_TRUE(t) << t.error();
      t->join();
      ASSERT_TRUE(r.has_value());
      const std::string what = "shape " + std::to_string(static_cast<int>(shape)) + ", " + std::to_string(levels);
      if (levels > 10000) {
        ASSERT_FALSE(*r) << what;
        EXPECT_EQ(r->error().Message(), "invalid character '" + text.substr(0, 1) + "' exceeded max depth") << what;
        continue;
      }
      ASSERT_TRUE(*r) << what << ": " << r->error().Message();
      if (shape == Shape::AnyArrays || shape == Shape::AnyObjects) {
        // The innermost list is empty, the innermost object holds 1.
        EXPECT_EQ(Depth(*static_cast<Any*>(kept.get())), levels) << what;
        continue;
      }
      // A record and its map or list, or a record, in each level; the
      // innermost map's null is a record as well.
      const size_t records = shape == Shape::TreeNext ? levels : levels / 2 + (shape == Shape::TreeMap ? 1 : 0);
      EXPECT_EQ(Records(*static_cast<Tree*>(kept.get())), records) << what;
    }
  }
}

// What the decoder admits encodes back on a small stack as well, as it was
// read: the walk past the caller's first levels goes on a stack of its own.
// A value deeper than any the decoder gives fails with a message.
TEST(JsonEncode, AValueNestedAsDeepAsTheScannerAdmitsEncodesOnASmallStack) {
  constexpr size_t kSmallStack = size_t{256} << 10;
  for (const Shape shape : {Shape::AnyArrays, Shape::AnyObjects, Shape::TreeList}) {
    const std::string text = Nested(shape, 10000);
    std::shared_ptr<void> kept;
    ASSERT_TRUE(DecodeShape(shape, text, kept));
    std::optional<Result<std::string>> encoded;
    auto t = StartStackThread(kSmallStack, [&](std::stop_token) {
      encoded = shape == Shape::TreeList ? Marshal(*static_cast<Tree*>(kept.get()))
                                         : Marshal(*static_cast<Any*>(kept.get()));
    });
    ASSERT_TRUE(t) << t.error();
    t->join();
    ASSERT_TRUE(encoded.has_value());
    ASSERT_TRUE(*encoded) << encoded->error().Message();
    if (shape != Shape::TreeList) {
      EXPECT_EQ(**encoded, text);
      continue;
    }
    // A record and its list in each level.
    Tree back;
    std::optional<Result<void>> decoded;
    auto again = StartStackThread(kSmallStack, [&](std::stop_token) { decoded = Unmarshal(**encoded, back); });
    ASSERT_TRUE(again) << again.error();
    again->join();
    ASSERT_TRUE(decoded.has_value() && *decoded);
    EXPECT_EQ(Records(back), size_t{5000});
  }
  Any deeper = Any::Of(AnyList{});
  for (int i = 0; i < 20000; ++i) deeper = Any::Of(AnyList{deeper});
  auto r = Marshal(deeper);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "json: a value nested deeper than 30000 levels cannot be encoded");
}

// A value deep enough for the encoder's thread of its own, where the system
// grants no thread: the encoding fails with the refusal's text, and the
// process goes on; a shallow one still encodes on the caller's. The depths
// come from the build's threshold (a sanitizer's build takes the thread
// sooner); a level of `nested` is two values, an Any and its list.
TEST(JsonEncode, ADeepValueWhoseThreadIsRefusedFailsWithTheRefusal) {
  constexpr int kThreshold = detail::kEncodeLevelsOnCallersStack;
  const std::string got = test_env::InChildWithoutThreads([] {
    auto nested = [](int levels) {
      Any v = Any::Of(AnyList{});
      for (int i = 0; i < levels; ++i) v = Any::Of(AnyList{v});
      return v;
    };
    const auto deep = Marshal(nested(kThreshold));
    const auto shallow = Marshal(nested(kThreshold / 2 - 1));
    return (deep ? std::string("encoded") : deep.error().Message()) + " | " +
           (shallow ? std::string("encoded") : shallow.error().Message());
  });
  EXPECT_EQ(got,
            "json: a value nested " + std::to_string(kThreshold) +
                " levels deep cannot be encoded: cannot start a thread: Resource temporarily unavailable | "
                "encoded");
}

// The stack the calling thread's function took, at most `room` of it:
// the stack below the caller's frame is filled with a mark first, and the
// deepest byte no longer marked after the function tells.
size_t StackTaken(size_t room, const std::function<void()>& f) {
  size_t taken = 0;
  auto t = StartStackThread(room + (size_t{1} << 20), [&](std::stop_token) {
    pthread_attr_t attr;
    void* low = nullptr;
    size_t size = 0;
    ASSERT_EQ(::pthread_getattr_np(::pthread_self(), &attr), 0);
    ::pthread_attr_getstack(&attr, &low, &size);
    ::pthread_attr_destroy(&attr);
    // Below this frame and the calls that fill and read the mark (as
    // numbers: the addresses are of no object of the program's).
    const uintptr_t top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - (uintptr_t{16} << 10);
    const uintptr_t bottom = reinterpret_cast<uintptr_t>(low) + (uintptr_t{16} << 10);
    for (uintptr_t a = bottom; a < top; ++a) *reinterpret_cast<volatile char*>(a) = '\xa5';
    f();
    uintptr_t a = bottom;
    while (a < top && *reinterpret_cast<volatile char*>(a) == '\xa5') ++a;
    taken = top - a;
  });
  EXPECT_TRUE(t) << t.error();
  if (t) t->join();
  return taken;
}

TEST(JsonDecode, ALevelOfARecordOfItsOwnKindTakesAtMostHalfTheStackAllowedForIt) {
  // Nested as deep as the caller's stack holds; the value is let go after
  // the measure (letting go is no decoding).
  constexpr size_t kLevels = 60;
  for (const Shape shape : {Shape::TreeMap, Shape::TreeList, Shape::TreeNext}) {
    std::shared_ptr<void> kept;
    const std::string text = Nested(shape, kLevels);
    const size_t taken = StackTaken(kLevels * detail::kDecodeStackPerLevel, [&] {
      ASSERT_TRUE(DecodeShape(shape, text, kept));
    });
    EXPECT_GT(taken, 0u);
    EXPECT_LE(taken, kLevels * detail::kDecodeStackPerLevel / 2) << static_cast<int>(shape);
  }
}

}  // namespace
}  // namespace morvelin::json
