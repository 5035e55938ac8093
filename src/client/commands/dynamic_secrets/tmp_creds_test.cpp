#include "client/commands/dynamic_secrets/tmp_creds.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

// "custom_ttl" arrives in milliseconds from creation and is shown as the
// whole seconds left from now, truncated toward zero.
TEST(TmpCredsListing, CustomTtlBecomesTheSecondsLeft) {
  const Time now = Time::UnixMilli(1'700'000'000'000);
  struct Case {
    int64_t createdAgoMs;
    int64_t ttlMs;
    int64_t want;
  };
  for (const Case& c : std::vector<Case>{
           {600'000, 3'600'000, 3000},
           {7'200'000, 3'600'000, -3600},
           {1'500, 1'000, 0},
           {0, 2'999, 2},
           {2'999, 0, -2},
       }) {
    TmpUserData e;
    e.ID = "x";
    e.CreationDate = Time::UnixMilli(now.UnixMilliseconds() - c.createdAgoMs);
    e.CustomTTL = c.ttlMs;
    auto shown = tmpCredsWithSecondsLeft({e}, now);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].CustomTTL, c.want) << c.createdAgoMs << " " << c.ttlMs;
    EXPECT_EQ(shown[0].ID, "x");
  }
}

}  // namespace
}  // namespace morvelin::commands
