// Decoding within a budget of bytes: what the decoded value holds is
// charged as it is allocated, and decoding stops once it would hold more.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/box.h"
#include "core/json.h"
#include "core/json_hook.h"
#include "core/json_test_types.h"

namespace morvelin::json {
namespace {

using jsontest::Inner;

std::string Repeat(std::string_view piece, size_t n, std::string_view sep = ",") {
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += sep;
    out += piece;
  }
  return out + "]";
}

// A record whose decoding hook decodes a list of its own.
struct Hooked {
  std::vector<Inner> list;
  Result<void> UnmarshalJSON(std::string_view data) { return Unmarshal(data, list); }
  std::string GoString() const { return "hooked"; }
};

// Records whose decoding hook decodes a list of records and keeps only
// their count: each holds nothing beside itself, which the first tells.
Result<void> CountInto(std::string_view data, size_t& n) {
  std::vector<Inner> list;
  MORVELIN_TRY_VOID(Unmarshal(data, list));
  n = list.size();
  return {};
}
struct Counted {
  size_t n = 0;
  Result<void> UnmarshalJSON(std::string_view data) { return CountInto(data, n); }
  size_t HeldBytes() const { return 0; }
  std::string GoString() const { return "counted"; }
};
struct CountedUntold {
  size_t n = 0;
  Result<void> UnmarshalJSON(std::string_view data) { return CountInto(data, n); }
  std::string GoString() const { return "counted"; }
};

// A record whose decoding hook decodes a list of records and keeps their
// texts joined.
struct Joined {
  std::string text;
  Result<void> UnmarshalJSON(std::string_view data) {
    std::vector<Inner> list;
    MORVELIN_TRY_VOID(Unmarshal(data, list));
    size_t size = 0;
    for (const auto& e : list) size += e.A.size();
    text.reserve(size);
    for (const auto& e : list) text += e.A;
    return {};
  }
  size_t HeldBytes() const { return HeldRoom(text); }
  std::string GoString() const { return text; }
};

struct Boxes {
  std::vector<Box<Inner>> boxes;
  std::vector<ValueBox<Inner>> values;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Boxes", boxes, R"(json:"boxes")");
    f("Values", values, R"(json:"values")");
  }
};

const std::string kSpent = "json: the decoded value would hold more than 100000 bytes";

// What each kind of value is charged: decoding 10,000 of them fails within
// 100,000 bytes and passes within 10 MB, having held at least `least`.
TEST(DecodeBudget, EveryAllocationIsChargedAndTheBoundStopsDecoding) {
  struct Case {
    std::string name;
    std::string json;
    std::function<Result<void>(std::string_view, DecodeBudget&)> decode;
    size_t least;
  };
  const auto into = [](auto sample) {
    return [sample](std::string_view data, DecodeBudget& b) mutable -> Result<void> {
      return Unmarshal(data, sample, b);
    };
  };
  std::map<std::string, int> keys;
  std::string keyed = "{";
  for (int i = 0; i < 10000; ++i) keyed += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":1";
  keyed += "}";
  const std::vector<Case> cases = {
      {"the elements of a list", Repeat("{}", 10000), into(std::vector<Inner>{}), 10000 * sizeof(Inner)},
      {"the room of a long string", "\"" + std::string(200000, 's') + "\"", into(std::string()), 200000},
      {"each box made present", R"({"boxes":)" + Repeat("{}", 10000) + "}", into(Boxes{}),
       10000 * (sizeof(Box<Inner>) + sizeof(Inner))},
      {"each map entry", keyed, into(std::map<std::string, int>{}), 10000 * (sizeof(std::string) + sizeof(int))},
      {"each dynamic value", Repeat("{}", 10000), into(Any()), 10000 * sizeof(Any)},
      {"what a hook's own decoding holds", Repeat("{}", 10000), into(Hooked{}), 10000 * sizeof(Inner)},
  };
  for (const auto& c : cases) {
    DecodeBudget small(100000);
    auto r = c.decode(c.json, small);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), kSpent) << c.name;
    const auto* spent = As<DecodeBudgetSpent>(r.error());
    ASSERT_NE(spent, nullptr) << c.name;
    EXPECT_EQ(spent->bound, 100000u) << c.name;
    EXPECT_LE(small.Held(), 100000u) << c.name;

    DecodeBudget large(10000000);
    auto ok = c.decode(c.json, large);
    EXPECT_TRUE(ok) << c.name << ": " << ok.error().Message();
    EXPECT_GE(large.Held(), c.least) << c.name;
  }
}

// A value box keeps no zero record, and what it let go is given back; a
// record it keeps is charged.
TEST(DecodeBudget, AValueBoxThatKeepsNothingIsNotCharged) {
  Boxes empty;
  DecodeBudget b(1 << 20);
  ASSERT_TRUE(Unmarshal(R"({"values":)" + Repeat("{}", 1000) + "}", empty, b));
  EXPECT_EQ(empty.values.size(), 1000u);
  EXPECT_EQ(empty.values[0].Held(), nullptr);
  EXPECT_LT(b.Held(), 1000 * (sizeof(ValueBox<Inner>) + sizeof(Inner)));
  Boxes kept;
  DecodeBudget k(1 << 20);
  ASSERT_TRUE(Unmarshal(R"({"values":)" + Repeat(R"({"b":1})", 1000) + "}", kept, k));
  EXPECT_GE(k.Held(), 1000 * (sizeof(ValueBox<Inner>) + sizeof(Inner)));
}

// A hook whose type tells what it holds is charged that once it returns:
// what its own decoding allocated for records it then dropped is given
// back. A thousand hooks whose temporaries take some 40 KB each (40 MB in
// all) decode within 200,000 bytes, holding the list's room for 1,024 (as it
// grew by doubling) and what they kept. A hook that tells nothing stays
// charged what its decoding allocated.
TEST(DecodeBudget, AHookIsChargedWhatItsValueHoldsNotWhatItsDecodingAllocated) {
  const std::string temporaries = Repeat(R"({"a":"abcdefghij"})", 1000);
  const std::string list = Repeat(temporaries, 1000);
  struct Case {
    std::string name;
    std::function<Result<void>(DecodeBudget&)> decode;
    size_t held;
  };
  std::vector<Counted> counted;
  std::vector<Joined> joined;
  std::vector<CountedUntold> untold;
  const std::vector<Case> cases = {
      {"a hook that keeps nothing", [&](DecodeBudget& b) { return Unmarshal(list, counted, b); },
       1024 * sizeof(Counted)},
      {"a hook that keeps a text of 10,000 bytes",
       [&](DecodeBudget& b) { return Unmarshal(Repeat(temporaries, 10), joined, b); },
       16 * sizeof(Joined) + 10 * 10001},
  };
  for (const auto& c : cases) {
    DecodeBudget b(200000);
    auto r = c.decode(b);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_EQ(b.Held(), c.held) << c.name;
  }
  ASSERT_EQ(counted.size(), 1000u);
  EXPECT_EQ(counted.back().n, 1000u);
  ASSERT_EQ(joined.size(), 10u);
  EXPECT_EQ(joined.back().text.size(), 10000u);

  DecodeBudget told(200000);
  auto r = Unmarshal(list, untold, told);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "json: the decoded value would hold more than 200000 bytes");
}

// A hook's temporaries are charged as they are allocated: one whose own
// decoding would pass the bound stops there, whatever the hook then keeps.
TEST(DecodeBudget, AHooksTemporariesStopAtTheBound) {
  std::vector<Counted> counted;
  DecodeBudget b(100000);
  auto r = Unmarshal("[" + Repeat(R"({"a":"abcdefghij"})", 10000) + "]", counted, b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), kSpent);
  EXPECT_LE(b.Held(), 100000u);
}

// A record whose decoding hook keeps its value as compact JSON text, which
// it charges before writing it.
struct Written {
  std::string text;
  Result<void> UnmarshalJSON(std::string_view data) {
    MORVELIN_TRY(v, ParseAny(data));
    MORVELIN_TRY(size, MarshaledSize(v));
    MORVELIN_TRY_VOID(ChargeWithinDecoding(HeldRoomOfText(size)));
    MORVELIN_TRY(written, MarshalSized(v, size));
    text = std::move(written);
    return {};
  }
  size_t HeldBytes() const { return HeldRoom(text); }
  std::string GoString() const { return text; }
};

// What a hook writes is charged before it is written: 20,000 "<" in a
// reply are 120,004 bytes of text (each "<" written as "\u003c"), past a
// bound of 100,000 although the reply and its value fit, and nothing is
// written. Within a larger bound the text is Marshal's, in room of its
// size, and that room is what stays charged. Without a budget nothing is
// counted.
TEST(DecodeBudget, WhatAHookWritesIsChargedBeforeItIsWritten) {
  const std::string reply = "[\"" + std::string(20000, '<') + "\"]";
  std::string want = "[\"";
  for (int i = 0; i < 20000; ++i) want += "\\u003c";
  want += "\"]";
  Written small;
  DecodeBudget b(100000);
  auto r = Unmarshal(reply, small, b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), kSpent);
  EXPECT_NE(As<DecodeBudgetSpent>(r.error()), nullptr);
  EXPECT_EQ(small.text, "");

  Written large;
  DecodeBudget l(1000000);
  ASSERT_TRUE(Unmarshal(reply, large, l));
  EXPECT_EQ(large.text, want);
  EXPECT_EQ(large.text.capacity(), want.size());
  EXPECT_EQ(l.Held(), want.size() + 1);

  Written unbounded;
  ASSERT_TRUE(Unmarshal(reply, unbounded));
  EXPECT_EQ(unbounded.text, want);
}

// One budget serves decodings one after another: what they hold adds up.
TEST(DecodeBudget, OneBudgetBoundsSeveralDecodings) {
  DecodeBudget b(100000);
  const std::string page = Repeat("{}", 1000);  // some 40 KB of records
  std::vector<std::vector<Inner>> pages(3);
  EXPECT_TRUE(Unmarshal(page, pages[0], b));
  EXPECT_TRUE(Unmarshal(page, pages[1], b));
  auto third = Unmarshal(page, pages[2], b);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().Message(), kSpent);
  // Without a budget nothing is bounded.
  std::vector<Inner> unbounded;
  EXPECT_TRUE(Unmarshal(Repeat("{}", 100000), unbounded));
  EXPECT_EQ(unbounded.size(), 100000u);
}

}  // namespace
}  // namespace morvelin::json
