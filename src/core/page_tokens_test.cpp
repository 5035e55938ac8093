#include "core/page_tokens.h"

#include <gtest/gtest.h>

#include <string>

namespace morvelin {
namespace {

TEST(PageTokens, ATokenHandedBackASecondTimeStopsTheListing) {
  PageTokens seen;
  EXPECT_TRUE(seen.Next("p2", "list zones"));
  EXPECT_TRUE(seen.Next("p3", "list zones"));
  auto again = seen.Next("p2", "list zones");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "list zones: the server handed back a page token it already gave");
  // The token a listing resumes from counts as given.
  PageTokens resumed("p7");
  EXPECT_FALSE(resumed.Next("p7", "list items"));
  EXPECT_TRUE(PageTokens("").Next("p1", "list items"));
}

// Tokens that never repeat, one byte longer each page: the listing reads
// kMaxPages pages and stops.
TEST(PageTokens, AListingWhoseTokensNeverRepeatStopsAtTheBound) {
  static_assert(PageTokens::kMaxPages == 10000);
  PageTokens seen;
  std::string token;
  size_t pages = 0;
  Result<void> r;
  for (;;) {
    ++pages;  // a page read
    token += 'x';
    r = seen.Next(token, "list zones");
    if (!r) break;
  }
  EXPECT_EQ(pages, 10000u);
  EXPECT_EQ(r.error().Message(), "list zones: the listing did not end after 10000 pages");
}

}  // namespace
}  // namespace morvelin
