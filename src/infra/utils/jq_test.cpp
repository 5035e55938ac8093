#include "infra/utils/jq.h"

#include <gtest/gtest.h>

namespace morvelin::utils {
namespace {

struct Item {
  std::string Name;
  int64_t Version = 0;
  std::vector<std::string> Tags;
  void Reflect(reflect::Fields& f) {
    f("Name", Name, R"(json:"item_name")");
    f("Version", Version, R"(json:"version")");
    f("Tags", Tags, R"(json:"tags")");
  }
};

TEST(JQuery, RendersResults) {
  const std::string doc = R"({
    "items": ["a", "b", "c"],
    "a": 1000000, "small": 0.0001, "tiny": 0.00000015, "half": 2.5, "plain": 100000,
    "obj": {"b": 1, "a": "x", "n": null, "list": [1, null, true]},
    "empty": "", "flag": false
  })";
  struct Case {
    std::string expr, out;
  };
  std::vector<Case> cases = {
      {".items[]", "a\nb\nc"},
      {".a", "1e+06"},
      {".plain", "100000"},
      {".small", "0.0001"},
      {".tiny", "1.5e-07"},
      {".half", "2.5"},
      {".obj", "map[a:x b:1 list:[1 <nil> true] n:<nil>]"},
      {".items | length", "3"},
      {".flag", "false"},
      {"(.empty, \"x\")", "x"},
      {".items", "[a b c]"},
  };
  for (const auto& c : cases) {
    auto r = ParseJQueryExpressionText(doc, c.expr);
    ASSERT_TRUE(r) << c.expr << ": " << r.error().Message();
    EXPECT_EQ(*r, c.out) << c.expr;
  }
}

TEST(JQuery, Errors) {
  auto bad = ParseJQueryExpressionText("{}", ".items[");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to parse JQuery expression: .items[, Error: "))
      << bad.error().Message();

  auto missing = ParseJQueryExpressionText(R"({"a":1})", ".missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "could not find expression .missing or the value is empty");

  auto eval = ParseJQueryExpressionText(R"({"a":1,"b":"x"})", ".a, .a + .b");
  ASSERT_FALSE(eval);
  EXPECT_TRUE(
      eval.error().Message().starts_with("error parse data value for jq format, data: {\"a\":1,\"b\":\"x\"}, "
                                         "JQuery expression: .a, .a + .b, Error: "))
      << eval.error().Message();

  auto list = ParseJQueryExpressionText(R"(["a"])", ".");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(),
            "json: cannot unmarshal array into Go value of type map[string]interface {}");

  auto nullDoc = ParseJQueryExpressionText("null", ". | keys");
  ASSERT_TRUE(nullDoc) << nullDoc.error().Message();
  EXPECT_EQ(*nullDoc, "[]");
}

TEST(JQuery, RecordsAndDynamicValues) {
  Item item{"db-pass", 3, {"prod", "eu"}};
  auto r = ParseJQueryExpression(item, ".item_name, .tags");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, "db-pass\n[prod eu]");

  AnyMap m;
  m["k"] = Any::Of(std::string("v"));
  auto viaMap = ParseJQueryExpression(Any::Of(m), ".k");
  ASSERT_TRUE(viaMap) << viaMap.error().Message();
  EXPECT_EQ(*viaMap, "v");

  auto viaText = ParseJQueryExpression(Any::Of(std::string(R"({"k":2})")), ".k");
  ASSERT_TRUE(viaText);
  EXPECT_EQ(*viaText, "2");

  auto notObject = ParseJQueryExpression(Any::Of(int64_t{5}), ".");
  ASSERT_FALSE(notObject);
  EXPECT_EQ(notObject.error().Message(),
            "json: cannot unmarshal number into Go value of type map[string]interface {}");
}

}  // namespace
}  // namespace morvelin::utils
