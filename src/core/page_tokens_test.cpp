#include "core/page_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A joined listing stops once it holds kMaxItems items or kMaxBytes bytes,
// whichever comes first, with a message of the page bound's kind.
TEST(PageTokens, AJoinedListingStopsAtTheBoundOfWhatItHolds) {
  static_assert(PageTokens::kMaxItems == 50000);
  static_assert(PageTokens::kMaxBytes == size_t{256} << 20);
  struct Case {
    std::string name;
    size_t items, bytes;  // a page
    size_t wantPages;
    std::string wantMessage;
  };
  const std::vector<Case> cases = {
      {"a thousand items a page", 1000, 1000 * 2048, 50,
       "list items: the listing did not end after 50000 items"},
      {"large items", 10, 10 << 20, 26, "list items: the listing did not end after 268435456 bytes"},
  };
  for (const auto& k : cases) {
    PageTokens seen;
    size_t pages = 0;
    Result<void> r;
    for (;;) {
      ++pages;
      r = seen.Next("p" + std::to_string(pages), "list items");
      if (r) r = seen.Hold(k.items, k.bytes, "list items");
      if (!r) break;
    }
    EXPECT_EQ(pages, k.wantPages) << k.name;
    EXPECT_EQ(r.error().Message(), k.wantMessage) << k.name;
  }
}

// A server that may hand back the token just sent (a directory's cookie):
// that pages on, and only a token seen before the last one (a cycle) stops
// the listing; the page bound still holds.
TEST(PageTokenSet, ARepeatableTokenPagesOnAndACycleStops) {
  using V = PageTokenSet::Verdict;
  PageTokenSet same;
  EXPECT_EQ(same.TakeRepeatable("a"), V::Go);
  EXPECT_EQ(same.TakeRepeatable("a"), V::Go);
  EXPECT_EQ(same.TakeRepeatable("a"), V::Go);
  EXPECT_EQ(same.TakeRepeatable("b"), V::Go);

  PageTokenSet cycle;
  EXPECT_EQ(cycle.TakeRepeatable("a"), V::Go);
  EXPECT_EQ(cycle.TakeRepeatable("b"), V::Go);
  EXPECT_EQ(cycle.TakeRepeatable("a"), V::Repeated);

  PageTokenSet endless;
  size_t pages = 1;
  while (endless.TakeRepeatable("a") == V::Go) ++pages;
  EXPECT_EQ(pages, PageTokenSet::kMaxPages);
  EXPECT_EQ(PageTokenSet::Message(V::TooManyPages, "paged search"),
            "paged search: the listing did not end after 10000 pages");
}

}  // namespace
}  // namespace morvelin
