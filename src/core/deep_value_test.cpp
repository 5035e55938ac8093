// Every walk over a dynamic value holds a value nested as deep as the
// decoder admits on a thread of a small stack: its %v text, its encoding,
// its indented text (bounded in size), its conversion to a record, its
// copies and its destruction. A message quotes a large value cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/any.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/received_text.h"
#include "core/stack_thread.h"
#include "core/testing/refused_syscalls.h"

namespace morvelin {
namespace {

// A quarter of a cache-sync worker's stack.
constexpr size_t kSmallStack = size_t{256} << 10;
// The deepest nesting the decoder admits.
constexpr size_t kBound = 10000;

std::string Times(std::string_view piece, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += piece;
  return text;
}

// `body` on a thread of a small stack; false where no thread was granted.
bool OnSmallStack(const std::function<void()>& body) {
  auto t = StartStackThread(kSmallStack, [&](std::stop_token) { body(); });
  if (!t) return false;
  t->join();
  return true;
}

struct Reply {
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) { f("Token", Token, R"(json:"token")"); }
};

struct Shape {
  std::string name;
  std::string text;  // nested kBound levels
  std::string v;     // its %v, as Go prints the value decoded
};

std::vector<Shape> Shapes() {
  return {
      {"lists", std::string(kBound, '[') + std::string(kBound, ']'),
       std::string(kBound, '[') + std::string(kBound, ']')},
      {"objects", Times(R"({"a":)", kBound) + "1" + std::string(kBound, '}'),
       Times("map[a:", kBound) + "1" + std::string(kBound, ']')},
      {"lists of objects", Times(R"([{"b":)", kBound / 2) + "true" + Times("}]", kBound / 2),
       Times("[map[b:", kBound / 2) + "true" + Times("]]", kBound / 2)},
  };
}

TEST(DeepValue, EveryWalkHoldsAValueAtTheDecodersBoundOnASmallStack) {
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(s.name);
    bool decoded = false, copied = false, converted = false;
    size_t sized = 0;
    std::string formatted, encoded, indented, compacted, convertError;
    ASSERT_TRUE(OnSmallStack([&] {
      auto v = json::ParseAny(s.text);
      if (!v) return;
      decoded = true;
      formatted = gofmt::FormatV(*v);
      if (auto e = json::Marshal(*v)) encoded = *e;
      if (auto n = json::MarshaledSize(*v)) sized = *n;
      if (auto i = json::MarshalIndent(*v, "", "  ")) indented = *i;
      if (auto c = json::Compact(indented)) compacted = *c;
      // A reply's record read from a map that holds the value's first
      // element: as deep as the value.
      const Any inner = v->As<AnyList>() != nullptr ? v->As<AnyList>()->front() : v->As<AnyMap>()->begin()->second;
      AnyMap reply{{"token", Any::Of(std::string("t-1"))}, {"deep", inner}};
      Reply record;
      auto asText = json::Marshal(reply);
      Result<void> r = asText ? json::Unmarshal(*asText, record) : Result<void>(Fail(asText.error()));
      converted = r && record.Token == "t-1";
      if (!r) convertError = r.error().Message();
      // Copies share the value; each is let go of here, the last one too.
      Any copy = *v;
      Any typed = Any::FromTyped(&copy, reflect::TypeOf<Any>());
      AnyList holder{copy, typed};
      copied = gofmt::FormatV(Any::Of(holder)).size() == 2 * s.v.size() + 3;
    }));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(formatted, s.v);
    EXPECT_EQ(encoded, s.text);
    EXPECT_EQ(sized, s.text.size());
    EXPECT_TRUE(converted) << convertError;
    EXPECT_TRUE(copied);
    // The indented text reads back as the value, and is a small multiple
    // of the value's size (indented whole it would be thousands of times).
    EXPECT_EQ(compacted, s.text);
    EXPECT_LT(indented.size(), 70 * s.text.size());
  }
}

// `n` copies of `piece`, a comma between two.
std::string Joined(std::string_view piece, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text.push_back(',');
    text += piece;
  }
  return text;
}

// `levels` lists around `inner`.
std::string Nested(size_t levels, std::string_view inner) {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// A value wide where a walk goes on to its sized stack, nested 20, 32 and 64
// lists deep, or made of many containers that each cross, with or without a
// long text written before them: every walk of it (its decoding as a
// reply's record, its %v and the message's quote of it, its encoding, size
// and indented text, its text kept as an encoded list's element, its
// destruction) starts at most one thread, on a small stack, hands over to it
// once at most however many containers cross, and gives what a shallow one
// gives.
TEST(DeepValue, AWalkStartsAtMostOneThreadHoweverWideTheValueIsWhereItCrosses) {
  constexpr size_t kWide = 20000;
  // Texts joined by commas, and the same joined by blanks, as %v writes
  // a list's elements.
  auto both = [](std::string_view text, std::string_view v) {
    std::string blanks = Joined(v, kWide);
    std::replace(blanks.begin(), blanks.end(), ',', ' ');
    return std::make_pair(Joined(text, kWide), blanks);
  };
  const auto zeros = both("0", "0");
  const auto lists = both("[0]", "[0]");
  const auto maps = both(R"({"a":[0]})", "map[a:[0]]");
  struct Case {
    std::string name;
    std::string text, v;
    bool crosses = true;  // on every build (a sanitizer's crosses sooner)
  };
  const std::vector<Case> cases = {
      {"20 levels", Nested(20, zeros.first), Nested(20, zeros.second), false},
      {"32 levels", Nested(32, zeros.first), Nested(32, zeros.second), false},
      {"64 levels", Nested(64, zeros.first), Nested(64, zeros.second)},
      // The innermost list's elements each a container at the crossing.
      {"lists at the crossing", Nested(31, lists.first), Nested(31, lists.second)},
      {"objects at the crossing", Nested(31, maps.first), Nested(31, maps.second)},
      // More than a piece of text written (and handed on, where the value is
      // written in pieces) before 20,000 containers cross: the walk still
      // goes to the sized stack once, whole.
      {"a long text, then lists at the crossing",
       R"({"a":")" + std::string(100000, 'x') + R"(","b":)" + Nested(30, lists.first) + "}",
       "map[a:" + std::string(100000, 'x') + " b:" + Nested(30, lists.second) + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, size_t>> started, handed;
    std::string formatted, encoded, indented, compacted, streamed, kept, convertError, quoted;
    size_t sized = 0;
    bool converted = false;
    ASSERT_TRUE(OnSmallStack([&] {
      auto walk = [&](const std::string& name, const std::function<void()>& body) {
        const size_t before = SizedStackThreadsStarted();
        const size_t handedBefore = SizedStackHandOvers();
        body();
        started.emplace_back(name, SizedStackThreadsStarted() - before);
        handed.emplace_back(name, SizedStackHandOvers() - handedBefore);
      };
      std::optional<Any> v;
      walk("decoded", [&] {
        if (auto parsed = json::ParseAny(c.text)) v = std::move(*parsed);
      });
      if (!v) return;
      walk("%v", [&] { formatted = gofmt::FormatV(*v); });
      walk("quoted", [&] { quoted = ReceivedV(*v); });
      walk("encoded", [&] {
        if (auto e = json::Marshal(*v)) encoded = *e;
      });
      walk("sized", [&] {
        if (auto n = json::MarshaledSize(*v)) sized = *n;
      });
      walk("indented", [&] {
        if (auto i = json::MarshalIndent(*v, "", "  ")) indented = *i;
      });
      if (auto back = json::Compact(indented)) compacted = *back;
      walk("written indented", [&] {
        std::ostringstream w;
        if (json::WriteIndentValue(w, &*v, reflect::TypeOf<Any>(), "", "  ")) {
          if (auto back = json::Compact(w.str())) streamed = *back;
        }
      });
      walk("kept encoded", [&] {
        json::EncodedList list;
        if (list.Append(&*v, reflect::TypeOf<Any>())) {
          if (auto text = list.MarshalJSON()) kept = *text;
        }
      });
      const std::string reply = R"({"token":"t-1","deep":)" + c.text + "}";
      walk("read as a record", [&] {
        Reply record;
        auto r = json::Unmarshal(reply, record);
        converted = r && record.Token == "t-1";
        if (!r) convertError = r.error().Message();
      });
      walk("let go of", [&] { v.reset(); });
    }));
    ASSERT_EQ(started.size(), size_t{10}) << "the value was not decoded";
    for (const auto& [name, n] : started) EXPECT_LE(n, size_t{1}) << name;
    for (const auto& [name, n] : handed) {
      EXPECT_LE(n, size_t{1}) << name;
      // The walks by recursion of the value itself: the hand-over is seen.
      const bool recursive = name == "%v" || name == "quoted" || name == "encoded" || name == "indented" ||
                             name == "written indented" || name == "kept encoded";
      if (c.crosses && recursive) {
        EXPECT_EQ(n, size_t{1}) << name;
      }
    }
    EXPECT_EQ(encoded, c.text);
    EXPECT_EQ(sized, c.text.size());
    EXPECT_EQ(compacted, c.text);
    EXPECT_EQ(streamed, c.text);
    EXPECT_EQ(kept, "[" + c.text + "]");
    EXPECT_TRUE(converted) << convertError;
    EXPECT_EQ(formatted, c.v);
    EXPECT_EQ(quoted, c.v.substr(0, 1024) + "... (" + std::to_string(c.v.size()) + " bytes)");
  }
}

// Values made deeper than any the decoder gives (a million levels) are let
// go of on a small stack, lists and maps alike.
TEST(DeepValue, AnyDepthIsDestroyedOnASmallStack) {
  for (const bool maps : {false, true}) {
    SCOPED_TRACE(maps);
    bool made = false;
    ASSERT_TRUE(OnSmallStack([&] {
      Any v = Any::Of(AnyList{});
      for (int i = 0; i < 1000000; ++i) {
        if (maps) {
          v = Any::Of(AnyMap{{"k", std::move(v)}, {"s", Any::Of(std::string("x"))}});
        } else {
          v = Any::Of(AnyList{std::move(v), Any::Of(1.0)});
        }
      }
      // A list held by no Any lets go of it as well.
      AnyList outer{std::move(v)};
      made = true;
    }));
    EXPECT_TRUE(made);
  }
}

// The %v of a value deeper than any the decoder gives ends in "..." where
// it passes its most levels, on a small stack; where no thread is granted
// for the levels past the caller's first ones, they are "..." as well.
TEST(DeepValue, TheTextOfAValueTooDeepIsCut) {
  std::string text;
  ASSERT_TRUE(OnSmallStack([&] {
    Any v = Any::Of(AnyList{});
    for (int i = 0; i < 40000; ++i) v = Any::Of(AnyList{std::move(v)});
    text = gofmt::FormatV(v);
  }));
  // Two levels a list (the Any and its list), 30,000 in all.
  EXPECT_EQ(text, std::string(15000, '[') + "..." + std::string(15000, ']'));

  const std::string refused = test_env::InChildWithoutThreads([] {
    Any v = Any::Of(AnyList{});
    for (int i = 0; i < 99; ++i) v = Any::Of(AnyList{std::move(v)});
    return gofmt::FormatV(v) + " " + gofmt::FormatV(Any::Of(AnyList{Any::Of(AnyList{})}));
  });
  // The levels on the caller's stack, then the cut.
  const size_t cut = refused.find("...");
  ASSERT_NE(cut, std::string::npos) << refused;
  EXPECT_GT(cut, size_t{0});
  EXPECT_EQ(refused, std::string(cut, '[') + "..." + std::string(cut, ']') + " [[]]");
}

// Indentation: every level up to the 32nd has lines of its own, as Go
// indents; deeper levels are written compact on their holder's line.
TEST(DeepValue, IndentationStopsPastThirtyTwoLevels) {
  // 32 levels: indented whole.
  std::string want32;
  for (int d = 0; d < 32; ++d) want32 += "[\n" + std::string(2 * (d + 1), ' ');
  want32 += "1";
  for (int d = 31; d >= 0; --d) want32 += "\n" + std::string(2 * d, ' ') + "]";
  auto got = json::Indent(std::string(32, '[') + "1" + std::string(32, ']'), "", "  ");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, want32);

  // 34 levels, and an object past the 32nd: the 33rd level's value and all
  // below it on the 32nd level's line, compact.
  std::string want;
  for (int d = 0; d < 32; ++d) want += "[\n" + std::string(2 * (d + 1), ' ');
  want += R"([{"a":1,"b":[2,3]},4])";
  for (int d = 31; d >= 0; --d) want += "\n" + std::string(2 * d, ' ') + "]";
  const std::string deep = std::string(33, '[') + R"({ "a" : 1, "b": [2, 3]}, 4)" + std::string(33, ']');
  got = json::Indent(deep, "", "  ");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, want);
  auto v = json::ParseAny(deep);
  ASSERT_TRUE(v);
  auto marshaled = json::MarshalIndent(*v, "", "  ");
  ASSERT_TRUE(marshaled);
  EXPECT_EQ(*marshaled, want);
}

// A message quotes a value a peer sent whole up to 1 KiB, else cut with its
// size; its control characters escaped. The lines of a gateway's failure
// keep their line ends, up to 16 KiB.
TEST(DeepValue, AMessageQuotesAValueCut) {
  EXPECT_EQ(ReceivedV(Any::Of(AnyList{})), "[]");
  EXPECT_EQ(ReceivedV(Any::Of(AnyList{Any::Of(std::string("a\x1b]0;T\a"))})), "[a\\x1b]0;T\\a]");
  AnyList many(2000, Any::Of(std::string("line")));
  const std::string full = gofmt::FormatV(Any::Of(many));
  EXPECT_EQ(ReceivedV(Any::Of(many)), full.substr(0, 1024) + "... (" + std::to_string(full.size()) + " bytes)");

  EXPECT_EQ(CutServerLines("first\nsecond\tthird\x1b"), "first\nsecond\tthird\\x1b");
  const std::string lines = Times("a failure's line\n", 2000);
  EXPECT_EQ(CutServerLines(lines), lines.substr(0, 16384) + "... (" + std::to_string(lines.size()) + " bytes)");
}

}  // namespace
}  // namespace morvelin
