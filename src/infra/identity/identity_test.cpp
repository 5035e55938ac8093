#include "infra/identity/identity.h"

#include <gtest/gtest.h>

namespace morvelin::identity {
namespace {

TEST(Normalize, Cases) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  Alice.Smith@Example.COM  ", "alice.smith@example.com"},
      {"   ", ""},
      {"", ""},
      {"\xef\xbc\xa1\xef\xbd\x82\xef\xbd\x83", "abc"},     // fullwidth ＡｂＣ
      {"Cafe\xcc\x81", "caf\xc3\xa9"},                      // NFC
      {"\xc3\x89LODIE", "\xc3\xa9lodie"},                   // É
      {"two words", ""},                                    // a space inside is refused
      {"\xe2\x85\xa8", ""},                                 // Ⅸ: a compatibility form
      {"a\xe2\x80\x8b" "b", ""},                            // zero-width space
      {"\xd7\x90\xd7\x91" "1", "\xd7\x90\xd7\x91" "1"},     // right-to-left, ends in a digit
      {"1\xd7\x90", ""},                                    // right-to-left text starting with a digit
      {"\xd7\x90" "a", ""},                                 // left-to-right letter in right-to-left text
      {"123user", "123user"},
      {"bad\xff", ""},                                      // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(Normalize(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace morvelin::identity
