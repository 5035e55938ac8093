/*
 * Pins how lists of day counts given as text become event offsets in seconds, and which texts are
 * refused. The expiration parser is driven through tables of good and bad lists, the rotation one
 * through a parameter record that also has a limit of three entries. The two word their errors
 * differently, so the messages are compared in full.
 */
#include "client/commands/common/expiration_events.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

TEST(ExpirationEvents, DayCountsBecomeSecondsInOrder) {
  struct Case {
    std::vector<std::string> days;
    std::vector<int64_t> seconds;
  };
  // Duplicates and negative counts are kept. 106751 days are 9223286400 seconds, whose nanoseconds
  // still fit a signed 64-bit integer.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"1", "5"}, {86400, 432000}},
      {{"7", "7"}, {604800, 604800}},
      {{"0", "-3", "+2"}, {0, -259200, 172800}},
      {{"106751"}, {106751LL * 86400}},
  };
  for (const auto& c : cases) {
    auto r = parseExpirationEvents(c.days);
    ASSERT_TRUE(r) << r.error().Message();
    std::vector<int64_t> got;
    for (const auto& e : *r) got.push_back(e.SecondsBefore);
    EXPECT_EQ(got, c.seconds);
  }
}

TEST(ExpirationEvents, BadValuesAreNamedQuoted) {
  struct Case {
    std::vector<std::string> days;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"1.5"}, R"("1.5" is not a valid amount of days)"},
      {{"1", "five"}, R"("five" is not a valid amount of days)"},
      {{""}, R"("" is not a valid amount of days)"},
      {{" 1"}, R"(" 1" is not a valid amount of days)"},
      {{"0x10"}, R"("0x10" is not a valid amount of days)"},
      // The nanoseconds of these many days would not fit in 64 bits.
      {{"106752"}, R"("106752" is not a valid amount of days)"},
      {{"-106752"}, R"("-106752" is not a valid amount of days)"},
      {{"99999999999999999999"}, R"("99999999999999999999" is not a valid amount of days)"},
  };
  for (const auto& c : cases) {
    auto r = parseExpirationEvents(c.days);
    ASSERT_FALSE(r) << c.days.back();
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

TEST(RotationEvents, AtMostThreeWholeDayCounts) {
  NextRotationEventsParams p{{"1", "2", "3"}};
  auto ok = p.ParseRotationEvents();
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[2].SecondsBefore, 259200);

  // A fourth entry on the same record breaks the limit, although it is valid as a number.
  p.RotationEventsInDays.push_back("4");
  EXPECT_EQ(p.ParseRotationEvents().error().Message(), "the maximum of 3 'expiration-event-in' can be defined");
  // Here the bad value stands without quotes, unlike in the expiration parser's message.
  EXPECT_EQ(NextRotationEventsParams{{"x"}}.ParseRotationEvents().error().Message(),
            "x is not a valid amount of days");
}

}  // namespace
}  // namespace morvelin::commands
