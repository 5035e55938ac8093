// JSON texts nested deep, for the tests of the walks over decoded values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvelin::test_env {

// `pairs` objects, each holding a list under "a" that holds the next, the
// innermost list holding `inner`: 2 * `pairs` levels and those of `inner`.
inline std::string NestedInObjectsAndLists(size_t pairs, std::string_view inner) {
  std::string text;
  text.reserve(pairs * 8 + inner.size());
  for (size_t i = 0; i < pairs; ++i) text += R"({"a":[)";
  text += inner;
  for (size_t i = 0; i < pairs; ++i) text += "]}";
  return text;
}

}  // namespace morvelin::test_env
