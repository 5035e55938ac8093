// Masking of password-like words in error texts a gateway returns.
#include <gtest/gtest.h>

#include <string>

#include "sdk/internal/secret_write_helpers.h"

namespace morvelin::sdk {
namespace {

TEST(MaskPasswordInError, Cases) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      // 12 and 16 characters between spaces: the word and both spaces go.
      {"login a1b2c3d4e5f6 failed", "login*******failed"},
      {"login Pa$$w0rd!x?y1234 failed", "login*******failed"},
      {"x\tabcdefghijkl\ny", "x*******y"},
      // 11 and 17 characters stay.
      {"login a1b2c3d4e5f failed", "login a1b2c3d4e5f failed"},
      {"login a1b2c3d4e5f6g7h8i failed", "login a1b2c3d4e5f6g7h8i failed"},
      // At the very start or end there is no surrounding white space.
      {"a1b2c3d4e5f6 failed", "a1b2c3d4e5f6 failed"},
      {"failed a1b2c3d4e5f6", "failed a1b2c3d4e5f6"},
      // The word must begin and end with a letter or digit.
      {"login secretpass12! failed", "login secretpass12! failed"},
      {"login !secretpass12 failed", "login !secretpass12 failed"},
      // A character outside the class breaks the word.
      {"login secret-pass-12 failed", "login secret-pass-12 failed"},
      // Two words one space apart: the first match takes the shared space.
      {"a aaaaaaaaaaaa bbbbbbbbbbbb c", "a*******bbbbbbbbbbbb c"},
      // Every occurrence of a match is replaced.
      {"a passw0rdpassw0rd b passw0rdpassw0rd c", "a*******b*******c"},
      {"x zzzzzzzzzzzz y zzzzzzzzzzzz y", "x*******y*******y"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPasswordInError(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace morvelin::sdk
