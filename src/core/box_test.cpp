#include "core/box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/json_test_types.h"

namespace morvelin {
namespace {

using jsontest::Inner;

// The same members held in place (an optional, records by value) and on the
// heap: whatever the JSON, the two must read and write alike.
struct InPlace {
  std::optional<Inner> O;
  Inner V;
  Inner Z;
  Inner W;
  void Reflect(reflect::DeferredFields auto& f) {
    f("O", O, R"(json:"o,omitempty")");
    f("V", V, R"(json:"v")");
    f("Z", Z, R"(json:"z,omitzero")");
    f("W", W, R"(json:"w,omitempty")");
  }
};
struct OnHeap {
  Box<Inner> O;
  ValueBox<Inner> V;
  ValueBox<Inner> Z;
  ValueBox<Inner> W;
  void Reflect(reflect::DeferredFields auto& f) {
    f("O", O, R"(json:"o,omitempty")");
    f("V", V, R"(json:"v")");
    f("Z", Z, R"(json:"z,omitzero")");
    f("W", W, R"(json:"w,omitempty")");
  }
};

TEST(Box, BoxedMembersReadAndWriteAsTheMembersHeldInPlace) {
  const std::vector<std::string> inputs = {
      "{}",
      R"({"o":{},"v":{},"z":{},"w":{}})",
      R"({"o":{"a":"x"},"v":{"a":"y","b":2},"z":{"b":3},"w":{"a":"w"}})",
      R"({"o":null,"v":null,"z":null,"w":null})",
      R"({"v":{"a":"first"},"V":{"b":4}})",
  };
  for (const auto& in : inputs) {
    InPlace plain;
    OnHeap boxed;
    ASSERT_TRUE(json::Unmarshal(in, plain)) << in;
    ASSERT_TRUE(json::Unmarshal(in, boxed)) << in;
    auto want = json::Marshal(plain);
    auto got = json::Marshal(boxed);
    ASSERT_TRUE(want && got) << in;
    EXPECT_EQ(*got, *want) << in;
    EXPECT_EQ(V(boxed), V(plain)) << in;
    EXPECT_EQ(PlusV(boxed), PlusV(plain)) << in;
    EXPECT_EQ(reflect::TypeOf<OnHeap>()->isZero(&boxed), reflect::TypeOf<InPlace>()->isZero(&plain)) << in;
  }
  EXPECT_EQ(*json::Marshal(OnHeap{}), R"({"v":{"a":""},"w":{"a":""}})");
  EXPECT_EQ(V(OnHeap{}), "{<nil> { 0} { 0} { 0}}");
}

// A value box that holds a zero record (reached through a non-const box, or
// assigned one) is zero as the record in place is: omitzero leaves it out.
TEST(Box, AValueBoxHoldingAZeroRecordIsZero) {
  struct Case {
    std::string name;
    void (*fill)(OnHeap&);
  };
  const std::vector<Case> cases = {
      {"made by Mut()",
       [](OnHeap& b) {
         b.V.Mut();
         b.Z.Mut();
         b.W.Mut();
       }},
      {"made by a non-const ->", [](OnHeap& b) { b.Z->A = ""; }},
      {"assigned Inner{}",
       [](OnHeap& b) {
         b.V = Inner{};
         b.Z = Inner{};
         b.W = Inner{};
       }},
      {"emplaced", [](OnHeap& b) { b.Z.emplace(); }},
  };
  const InPlace plain;
  for (const auto& c : cases) {
    OnHeap boxed;
    c.fill(boxed);
    EXPECT_EQ(*json::Marshal(boxed), R"({"v":{"a":""},"w":{"a":""}})") << c.name;
    EXPECT_EQ(V(boxed), V(plain)) << c.name;
    EXPECT_TRUE(reflect::TypeOf<ValueBox<Inner>>()->isZero(&boxed.Z)) << c.name;
    EXPECT_TRUE(reflect::TypeOf<OnHeap>()->isZero(&boxed)) << c.name;
  }
  OnHeap set;
  set.Z.Mut().B = 7;
  EXPECT_FALSE(reflect::TypeOf<ValueBox<Inner>>()->isZero(&set.Z));
  EXPECT_EQ(*json::Marshal(set), R"({"v":{"a":""},"z":{"a":"","b":7},"w":{"a":""}})");
}

// A value box pays for its record only when the record is not zero; an
// optional's box holds what was sent, empty or not.
TEST(Box, AValueBoxHoldsNothingForAZeroRecord) {
  OnHeap boxed;
  ASSERT_TRUE(json::Unmarshal(R"({"o":{},"v":{},"z":{"a":""},"w":null})", boxed));
  EXPECT_TRUE(boxed.O.has_value());
  EXPECT_EQ(boxed.V.Held(), nullptr);
  EXPECT_EQ(boxed.Z.Held(), nullptr);
  EXPECT_EQ(boxed.W.Held(), nullptr);
  ASSERT_TRUE(json::Unmarshal(R"({"v":{"b":1}})", boxed));
  ASSERT_NE(boxed.V.Held(), nullptr);
  EXPECT_EQ(boxed.V->B, 1);
  // null leaves a record held by value as it was, as it does in place.
  ASSERT_TRUE(json::Unmarshal(R"({"v":null})", boxed));
  EXPECT_EQ(boxed.V->B, 1);
}

TEST(Box, CopiesAreDeepAndReadingAConstBoxAllocatesNothing) {
  OnHeap a;
  a.O = Inner{"o", 1};
  a.V.Mut().A = "v";
  OnHeap b = a;
  b.O->A = "changed";
  b.V->A = "changed";
  EXPECT_EQ(a.O->A, "o");
  EXPECT_EQ(a.V->A, "v");
  const OnHeap empty;
  EXPECT_EQ(empty.V->A, "");
  EXPECT_EQ(empty.V.Held(), nullptr);
  EXPECT_FALSE(a.O == std::nullopt);
  b.O = std::nullopt;
  EXPECT_FALSE(b.O.has_value());
  EXPECT_EQ(sizeof(Box<Inner>), sizeof(void*));
  EXPECT_EQ(sizeof(ValueBox<Inner>), sizeof(void*));
}

}  // namespace
}  // namespace morvelin
