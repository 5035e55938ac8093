// The username merged into a JSON secret value on read and on write.
#include <gtest/gtest.h>

#include "sdk/internal/client_impl.h"
#include "sdk/internal/static_secret.h"

namespace morvelin::sdk::internal {
namespace {

TEST(AddUsernameToSecretValue, KeepsNumbersAsTheEncoderWritesThem) {
  struct Case {
    std::string value, want;
  };
  const std::vector<Case> cases = {
      // 2^53 + 1 has no exact double; it must come back unchanged.
      {R"({"id":9007199254740993})", "{\n    \"id\": 9007199254740993,\n    \"username\": \"u\"\n}"},
      {R"({"id":-9007199254740993})", "{\n    \"id\": -9007199254740993,\n    \"username\": \"u\"\n}"},
      {R"({"big":18446744073709551615})", "{\n    \"big\": 18446744073709551615,\n    \"username\": \"u\"\n}"},
      {R"({"f":1.0,"g":0.5,"h":1e21})",
       "{\n    \"f\": 1,\n    \"g\": 0.5,\n    \"h\": 1e+21,\n    \"username\": \"u\"\n}"},
      // An existing username is replaced; keys come out sorted.
      {R"({"username":"old","a":[1,{"z":2}]})",
       "{\n    \"a\": [\n        1,\n        {\n            \"z\": 2\n        }\n    ],\n    \"username\": \"u\"\n}"},
      {"not json", "not json"},
      {"[1,2]", "[1,2]"},
      {"9007199254740993", "9007199254740993"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(addUsernameToSecretValue(c.value, "u"), c.want);
  }
}

}  // namespace
}  // namespace morvelin::sdk::internal
