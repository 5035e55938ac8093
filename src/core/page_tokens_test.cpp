#include "core/page_tokens.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace morvelin
