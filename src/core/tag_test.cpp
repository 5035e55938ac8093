/*
 * Looks keys up in one well-formed tag and in malformed or padded ones, and keeps a present but
 * empty value apart from an absent key.
 */
#include "core/tag.h"

#include <gtest/gtest.h>

namespace morvelin::reflect {
namespace {

TEST(Tag, LookupLikeStructTag) {
  std::string_view tag = R"(cli:"*n,name" usage:"Secret \"name\"" json:"names,omitempty" empty:"")";
  EXPECT_EQ(TagLookup(tag, "cli"), "*n,name");
  EXPECT_EQ(TagLookup(tag, "usage"), "Secret \"name\"");
  EXPECT_EQ(TagLookup(tag, "json"), "names,omitempty");
  EXPECT_EQ(TagLookup(tag, "empty"), "");
  EXPECT_EQ(TagLookup(tag, "dft"), std::nullopt);
  EXPECT_EQ(TagGet(tag, "dft"), "");
  EXPECT_EQ(TagLookup("", "json"), std::nullopt);
  // A malformed pair ends the scan, as in Go.
  EXPECT_EQ(TagLookup(R"(a:"1" b:2 c:"3")", "c"), std::nullopt);
  // The lookup returns at a, before the scan reaches the unquoted value of b.
  EXPECT_EQ(TagLookup(R"(a:"1" b:2 c:"3")", "a"), "1");
  EXPECT_EQ(TagLookup(R"(a:"unterminated)", "a"), std::nullopt);
  EXPECT_EQ(TagLookup(R"(  json:"x")", "json"), "x");
}

}  // namespace
}  // namespace morvelin::reflect
