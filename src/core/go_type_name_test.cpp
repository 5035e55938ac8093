/*
 * Pins the names GoTypeName gives to C++ types, both for values held in a std::any and for bare
 * type_info. One table covers scalars, containers, records, references and nothing at all; the
 * later tests hold those names against TypeOf and try types outside that scheme.
 */
#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/any.h"
#include "core/reflect.h"

namespace morvelin::reflect {
namespace {

struct Item {
  std::string Name;
  void Reflect(Fields& f) { f("Name", Name); }
};

namespace inner {
// Sits in a namespace of its own to show that the printed name is "Nested", with no qualifier.
struct Nested {
  int N = 0;
  void Reflect(Fields& f) { f("N", N); }
};
}  // namespace inner

// The names messages print for a value's type (%T).
TEST(GoTypeName, NamesTypesAsTheMessagesDo) {
  // What counts is the type the std::any ends up holding: "literal" is stored as a const char*,
  // the typed null Item* still names "*Item", while nullptr and an empty std::any both read
  // "<nil>".
  struct Case {
    std::any value;
    std::string_view want;
  } cases[] = {
      {std::string("x"), "string"},
      {std::string_view("x"), "string"},
      {"literal", "string"},
      {1, "int"},
      {int64_t{1}, "int64"},
      {uint64_t{1}, "uint64"},
      {uint8_t{1}, "uint8"},
      {int16_t{1}, "int16"},
      {true, "bool"},
      {1.5, "float64"},
      {1.5f, "float32"},
      {std::vector<std::string>{}, "[]string"},
      {std::vector<uint8_t>{}, "[]uint8"},
      {std::map<std::string, std::string>{}, "map[string]string"},
      {std::map<std::string, int64_t>{}, "map[string]int64"},
      {std::map<std::string, std::map<std::string, std::string>>{}, "map[string]map[string]string"},
      {std::unordered_map<std::string, bool>{}, "map[string]bool"},
      {std::map<std::string, std::vector<int>>{}, "map[string][]int"},
      {Item{}, "Item"},
      {inner::Nested{}, "Nested"},
      {std::optional<Item>{}, "*Item"},
      {std::shared_ptr<Item>{}, "*Item"},
      {static_cast<Item*>(nullptr), "*Item"},
      {std::vector<Item>{}, "[]Item"},
      {Any{}, "interface {}"},
      {AnyMap{}, "map[string]interface {}"},
      {AnyList{}, "[]interface {}"},
      {nullptr, "<nil>"},
      {std::any(), "<nil>"},
  };
  for (const auto& c : cases) {
    // The rows carry no label, so a failure also prints the short C++ name of the held type.
    EXPECT_EQ(GoTypeName(c.value), c.want) << ShortTypeName(c.value.type());
  }
}

// One naming for both roads: a value's type named at run time reads as the
// reflected type's own name.
TEST(GoTypeName, AgreesWithTheReflectedNames) {
  EXPECT_EQ(GoTypeName(typeid(std::vector<std::map<std::string, int64_t>>)),
            (TypeOf<std::vector<std::map<std::string, int64_t>>>()->name));
  EXPECT_EQ(GoTypeName(typeid(std::optional<std::vector<Item>>)), (TypeOf<std::optional<std::vector<Item>>>()->name));
  // Where int64_t is long, long long is a separate type with its own type_info, so it needs a
  // check of its own.
  EXPECT_EQ(GoTypeName(typeid(long long)), TypeOf<long long>()->name);
  EXPECT_EQ(GoTypeName(typeid(unsigned)), TypeOf<unsigned>()->name);
  EXPECT_EQ(GoTypeName(typeid(char)), TypeOf<char>()->name);
}

TEST(GoTypeName, OtherTypesByTheirShortName) {
  auto lambda = [](int, int) { return 0; };
  // A lambda's type has no name that can be spelled in source, so the test asks just for some
  // text.
  EXPECT_FALSE(GoTypeName(typeid(lambda)).empty());
  // Namespace and template arguments are both dropped from the short name.
  EXPECT_EQ(GoTypeName(typeid(std::pair<int, int>)), "pair");
}

}  // namespace
}  // namespace morvelin::reflect
