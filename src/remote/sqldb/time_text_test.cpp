// The one writer of the roads' times, against the examples of RFC 3339
// (section 5.8) and the forms the roads ask of it.
#include "remote/sqldb/time_text.h"

#include <gtest/gtest.h>

namespace morvelin::sqldb {
namespace {

TEST(TimeText, WritesTheExamplesOfRfc3339) {
  const struct {
    CivilTime t;
    Fraction f;
    Zone z;
    const char* want;
  } cases[] = {
      // "This represents 20 minutes and 50.52 seconds after the 23rd hour of
      // April 12th, 1985 in UTC."
      {{1985, 4, 12, 23, 20, 50, 520'000'000}, kShortestFraction, Zone::Utc(), "1985-04-12T23:20:50.52Z"},
      // "39 minutes and 57 seconds after the 16th hour of December 19th, 1996
      // with an offset of -08:00 from UTC (Pacific Standard Time)."
      {{1996, 12, 19, 16, 39, 57, 0}, kShortestFraction, Zone::Offset(-8 * 60), "1996-12-19T16:39:57-08:00"},
      // The leap second, in UTC and in Pacific Standard Time.
      {{1990, 12, 31, 23, 59, 60, 0}, kShortestFraction, Zone::Utc(), "1990-12-31T23:59:60Z"},
      {{1990, 12, 31, 15, 59, 60, 0}, kShortestFraction, Zone::Offset(-8 * 60), "1990-12-31T15:59:60-08:00"},
      // "Noon ... in the Netherlands", 20 minutes and 27.87 seconds ahead of UTC.
      {{1937, 1, 1, 12, 0, 27, 870'000'000}, kShortestFraction, Zone::Offset(20), "1937-01-01T12:00:27.87+00:20"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rfc3339(c.t, c.f, c.z), c.want);
}

TEST(TimeText, FractionDigitsAndZonesAsTheRoadsAskThem) {
  const CivilTime t{2024, 2, 29, 13, 45, 30, 120'000'000};
  const struct {
    const char* name;
    CivilTime t;
    Fraction f;
    Zone z;
    const char* want;
  } cases[] = {
      {"the column's three digits", t, {3, false}, Zone::Utc(), "2024-02-29T13:45:30.120Z"},
      {"the column's six digits", t, {6, false}, Zone::Utc(), "2024-02-29T13:45:30.120000Z"},
      {"no trailing zeros", t, kShortestFraction, Zone::Utc(), "2024-02-29T13:45:30.12Z"},
      {"a column without fraction digits", t, {0, false}, Zone::Utc(), "2024-02-29T13:45:30Z"},
      {"digits cut, not rounded", {2024, 2, 29, 13, 45, 30, 999'999'999}, {3, false}, Zone::Utc(),
       "2024-02-29T13:45:30.999Z"},
      {"a whole second without trailing zeros", {2024, 2, 29, 13, 45, 30, 0}, kShortestFraction, Zone::Utc(),
       "2024-02-29T13:45:30Z"},
      {"one nanosecond", {2024, 2, 29, 13, 45, 30, 1}, kShortestFraction, Zone::Utc(),
       "2024-02-29T13:45:30.000000001Z"},
      {"a whole second in the column's digits", {2024, 2, 29, 13, 45, 30, 0}, {7, false}, Zone::Utc(),
       "2024-02-29T13:45:30.0000000Z"},
      {"UTC as a known offset", t, {0, false}, Zone::Offset(0), "2024-02-29T13:45:30+00:00"},
      {"an offset west of UTC with minutes", t, {0, false}, Zone::Offset(-(3 * 60 + 30)),
       "2024-02-29T13:45:30-03:30"},
      {"an offset of 14 hours", t, {0, false}, Zone::Offset(14 * 60), "2024-02-29T13:45:30+14:00"},
      {"a time of day on the first day", {1, 1, 1, 9, 5, 7, 0}, kShortestFraction, Zone::Utc(),
       "0001-01-01T09:05:07Z"},
      {"a year before the common era", {-44, 3, 15, 0, 0, 0, 0}, kShortestFraction, Zone::Utc(),
       "-0044-03-15T00:00:00Z"},
      {"a year of five digits", {12345, 1, 2, 0, 0, 0, 0}, kShortestFraction, Zone::Utc(), "12345-01-02T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rfc3339(c.t, c.f, c.z), c.want) << c.name;
}

TEST(TimeText, SecondsSinceTheEpochInCivilFields) {
  const struct {
    int64_t seconds;
    const char* want;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {951868800, "2000-03-01T00:00:00Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    const CivilTime t = CivilFromUnix(c.seconds);
    EXPECT_EQ(Rfc3339(t, kShortestFraction, Zone::Utc()), c.want) << c.seconds;
    EXPECT_EQ(UnixFromCivil(t), c.seconds) << c.want;
  }
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(1900, 1, 1), -25567);
}

}  // namespace
}  // namespace morvelin::sqldb
