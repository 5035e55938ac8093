#include <gtest/gtest.h>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"

namespace morvelin {
namespace {

struct Inner {
  std::string A;
  void Reflect(reflect::Fields& f) { f("A", A, R"(json:"a")"); }
};
struct Outer {
  Inner in;
  std::vector<std::string> Names;
  std::optional<int64_t> N;
  std::map<std::string, std::vector<int>> M;
  void Reflect(reflect::Fields& f) {
    f.Embed("Inner", in);
    f("Names", Names, R"(json:"names")");
    f("N", N);
    f("M", M);
  }
};

TEST(Reflect, DescribesRecordFields) {
  Outer o;
  auto fields = reflect::FieldsOf(reflect::TypeOf<Outer>(), &o);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_TRUE(fields[0].embedded);
  EXPECT_EQ(fields[1].type->name, "[]string");
  EXPECT_EQ(fields[2].type->name, "*int64");
  EXPECT_EQ(fields[3].type->name, "map[string][]int");
  EXPECT_EQ(reflect::TypeOf<Outer>()->name, "Outer");
  EXPECT_TRUE(reflect::TypeOf<Outer>()->isZero(&o));
  o.Names.push_back("x");
  EXPECT_FALSE(reflect::TypeOf<Outer>()->isZero(&o));
  EXPECT_EQ(reflect::TypeOf<AnyList>()->name, "[]interface {}");
  EXPECT_EQ(reflect::TypeOf<AnyMap>()->name, "map[string]interface {}");
}

TEST(Error, WrapKeepsCauseInspectable) {
  const Error sentinel("item not found");
  struct Payload { int code; };
  Error api = Error::WithPayload("api failed", Payload{7}, sentinel);
  Error top = Wrapf(api, "failed to get the value of the requested secrets: {}");
  EXPECT_EQ(top.Message(), "failed to get the value of the requested secrets: api failed");
  EXPECT_TRUE(Is(top, sentinel));
  EXPECT_FALSE(Is(top, Error("item not found")));
  ASSERT_NE(As<Payload>(top), nullptr);
  EXPECT_EQ(As<Payload>(top)->code, 7);
}

Result<int> Half(int x) {
  if (x % 2) return Fail("odd number {}", x);
  return x / 2;
}
Result<int> Quarter(int x) {
  MORVELIN_TRY(h, Half(x));
  MORVELIN_TRY(q, Half(h));
  return q;
}

TEST(Error, TryPropagates) {
  EXPECT_EQ(*Quarter(8), 2);
  EXPECT_EQ(Quarter(6).error().Message(), "odd number 3");
}

}  // namespace
}  // namespace morvelin
