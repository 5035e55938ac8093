/*
 * Checks the parsing, formatting, arithmetic and JSON of a time value against fixed expected texts
 * and numbers. Most tests walk a table: a row's input goes through the parser or a constructor,
 * and the result is compared with the row's expected output or exact error message. The tests
 * share no state, so they can run in any order. The messages are compared whole, so a change in
 * wording, quoting or escaping fails here too.
 */
#include "core/gotime.h"

#include <gtest/gtest.h>

namespace morvelin {
namespace {

// Every nano text equals its input, so the table is also a round trip through parser and
// formatter. A non-zero offset appears twice in str because it stands in for the zone name as
// well.
TEST(Time, ParseAndFormat) {
  struct Case {
    const char* in;
    const char* str;   // Go's String()
    const char* nano;  // RFC 3339 with nanoseconds
  } cases[] = {
      {"2024-05-01T14:00:00Z", "2024-05-01 14:00:00 +0000 UTC", "2024-05-01T14:00:00Z"},
      {"2024-05-01T14:00:00.5+02:00", "2024-05-01 14:00:00.5 +0200 +0200", "2024-05-01T14:00:00.5+02:00"},
      {"2024-05-01T14:00:00.123456789-07:30", "2024-05-01 14:00:00.123456789 -0730 -0730",
       "2024-05-01T14:00:00.123456789-07:30"},
      {"1969-12-31T23:59:59Z", "1969-12-31 23:59:59 +0000 UTC", "1969-12-31T23:59:59Z"},
      {"2000-02-29T00:00:00Z", "2000-02-29 00:00:00 +0000 UTC", "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.in);
    // ASSERT leaves the test on a failed parse, so the dereferences below never touch a result
    // that holds an error.
    ASSERT_TRUE(t) << c.in << ": " << t.error().Message();
    EXPECT_EQ(t->GoString(), c.str);
    EXPECT_EQ(t->FormatRFC3339Nano(), c.nano);
  }
  // 14:00 at +02:00 is 12:00 UTC, hence 1714572000 - 7200 = 1714564800 below. The half second is
  // dropped by FormatRFC3339, not rounded up.
  auto t = *ParseRFC3339("2024-05-01T14:00:00.5+02:00");
  EXPECT_EQ(t.FormatRFC3339(), "2024-05-01T14:00:00+02:00");
  EXPECT_EQ(t.UnixSeconds(), 1714564800);
  EXPECT_EQ(Time::Unix(1714572000).GoString(), "2024-05-01 14:00:00 +0000 UTC");
}

// RFC 3339 with nanoseconds, and its JSON, across the ends of the years
// JSON takes, fractions and offsets.
TEST(Time, FormatsEveryYearFractionAndOffset) {
  // Setting the offset after construction keeps the instant and moves only the printed fields:
  // 1714572000 is 14:00 UTC and prints as 13:30 with offset -1800.
  const auto at = [](int64_t sec, int32_t nsec, int32_t offset) {
    Time t = Time::Unix(sec, nsec);
    t.offset = offset;
    return t;
  };
  struct Case {
    Time t;
    const char* nano;
    const char* json;  // MarshalJSON, or its error
  } cases[] = {
      {at(-62167219200, 0, 0), "0000-01-01T00:00:00Z", R"("0000-01-01T00:00:00Z")"},
      {at(253402300799, 999999999, 0), "9999-12-31T23:59:59.999999999Z", R"("9999-12-31T23:59:59.999999999Z")"},
      {at(253402300800, 0, 0), "10000-01-01T00:00:00Z", "Time.MarshalJSON: year outside of range [0,9999]"},
      {at(-62167219201, 0, 0), "-0001-12-31T23:59:59Z", "Time.MarshalJSON: year outside of range [0,9999]"},
      {at(0, 100000000, 0), "1970-01-01T00:00:00.1Z", R"("1970-01-01T00:00:00.1Z")"},
      {at(0, 1, 0), "1970-01-01T00:00:00.000000001Z", R"("1970-01-01T00:00:00.000000001Z")"},
      {at(0, 120000, 0), "1970-01-01T00:00:00.00012Z", R"("1970-01-01T00:00:00.00012Z")"},
      {at(1714572000, 0, -1800), "2024-05-01T13:30:00-00:30", R"("2024-05-01T13:30:00-00:30")"},
      {at(1714572000, 500, 5 * 3600 + 45 * 60), "2024-05-01T19:45:00.0000005+05:45",
       R"("2024-05-01T19:45:00.0000005+05:45")"},
      {at(1714572000, 0, 14 * 3600), "2024-05-02T04:00:00+14:00", R"("2024-05-02T04:00:00+14:00")"},
      {at(0, 0, 100 * 3600), "1970-01-05T04:00:00+100:00", R"("1970-01-05T04:00:00+100:00")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t.FormatRFC3339Nano(), c.nano);
    auto j = c.t.MarshalJSON();
    // One column serves both outcomes: the JSON text, or the error message for years 10000 and -1,
    // which the plain formatter above still prints.
    EXPECT_EQ(j ? *j : j.error().Message(), c.json) << c.nano;
  }
  EXPECT_EQ(at(1714572000, 500, -7 * 3600).FormatRFC3339(), "2024-05-01T07:00:00-07:00");
}

// Two kinds of failure are covered. A well-formed field with an impossible value is named as out
// of range, while text that breaks the layout is quoted from the point where parsing stopped, with
// the layout piece expected there: after "2024-05-01" the rest is " 14:00:00Z" where "T" should
// be.
TEST(Time, ParseErrors) {
  struct Case {
    const char* in;
    const char* err;
  } cases[] = {
      {"2024-13-01T00:00:00Z", R"(parsing time "2024-13-01T00:00:00Z": month out of range)"},
      {"2024-02-30T00:00:00Z", R"(parsing time "2024-02-30T00:00:00Z": day out of range)"},
      {"2024-05-01 14:00:00Z",
       R"(parsing time "2024-05-01 14:00:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse " 14:00:00Z" as "T")"},
      {"x", R"(parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006")"},
      {"2024-05-01T14:00:00",
       R"(parsing time "2024-05-01T14:00:00" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
      {"2024-05-01T14:00:00Zjunk", R"(parsing time "2024-05-01T14:00:00Zjunk": extra text: "junk")"},
      {"2024-05-01T25:00:00Z", R"(parsing time "2024-05-01T25:00:00Z": hour out of range)"},
  };
  for (const auto& c : cases) {
    auto r = ParseRFC3339(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

// A value quoted in a parse error is what the peer sent: up to 64 bytes it
// is quoted whole; a longer one by its first 64 bytes (fewer where the 64th
// is within a character), then "... (N bytes)" with the whole value's
// length. The cut is made in the value's bytes, so an escape is never cut.
TEST(Time, ParseErrorsQuoteAReceivedValueBounded) {
  // These 20 bytes parse completely, so whatever a row appends becomes the extra text, and 44 more
  // bytes reach the 64-byte limit exactly.
  const std::string time = "2024-05-01T14:00:00Z";
  const std::string del(10 << 20, '\x7f');
  // The printed form of 16 DEL bytes, four characters each. A cut of 64 bytes therefore shows four
  // copies; behind the 20-byte time only 44 DELs fit, which is 16 + 16 + 12.
  const std::string escapes16 = "\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f";
  // pad43 puts the next byte at position 64, the last one quoted. The two-byte character there
  // would end at 65, so that cut falls back to 63 bytes.
  const std::string pad43(43, 'a'), pad44(44, 'a');
  struct Case {
    std::string name, in, err;
  } cases[] = {
      {"a short value, whole", time + "\x7f\x01\n",
       R"(parsing time "2024-05-01T14:00:00Z\x7f\x01\n": extra text: "\x7f\x01\n")"},
      {"64 bytes, whole", time + pad44, "parsing time \"" + time + pad44 + "\": extra text: \"" + pad44 + "\""},
      {"65 bytes: cut, with its length", time + pad44 + "b",
       "parsing time \"" + time + pad44 + "\"... (65 bytes): extra text: \"" + pad44 + "b\""},
      {"10 MiB of DEL after a valid time", time + del,
       "parsing time \"" + time + escapes16 + escapes16 + escapes16.substr(0, 12 * 4) +
           "\"... (10485780 bytes): extra text: \"" + escapes16 + escapes16 + escapes16 + escapes16 +
           "\"... (10485760 bytes)"},
      {"an escaped byte at the cut is quoted whole", time + pad43 + "\x01" "b",
       "parsing time \"" + time + pad43 + "\\x01\"... (65 bytes): extra text: \"" + pad43 + "\\x01b\""},
      {"a character across the cut ends the cut before it", time + pad43 + "\xc3\xa9z",
       "parsing time \"" + time + pad43 + "\"... (66 bytes): extra text: \"" + pad43 + "\xc3\xa9z\""},
      {"a byte of no character at the cut is cut as it is", time + pad43 + "\xc3zzz",
       "parsing time \"" + time + pad43 + "\\xc3\"... (67 bytes): extra text: \"" + pad43 + "\\xc3zzz\""},
      {"what is left to parse, cut where it is long", std::string(100, '9'),
       "parsing time \"" + std::string(64, '9') + "\"... (100 bytes) as \"2006-01-02T15:04:05Z07:00\": cannot parse \"" +
           std::string(64, '9') + "\"... (96 bytes) as \"-\""},
  };
  // The whole value and the unparsed rest are shortened separately: at 65 bytes the value is cut,
  // but its 45-byte rest is quoted in full. For the hundred nines, four are read as the year,
  // leaving 96.
  for (const auto& c : cases) {
    auto r = ParseRFC3339(c.in);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err) << c.name;
  }
}

TEST(Time, ZeroArithmeticAndJson) {
  Time z;
  EXPECT_TRUE(z.IsZero());
  EXPECT_EQ(z.FormatRFC3339Nano(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(*z.MarshalJSON(), R"("0001-01-01T00:00:00Z")");
  // Adding 2 ns to 999999999 must carry: 1000000001 ns becomes one more second and 1 ns.
  Time t = Time::Unix(10, 999999999);
  Time u = t.Add(Duration(2));
  EXPECT_EQ(u.sec, 11);
  EXPECT_EQ(u.nsec, 1);
  EXPECT_EQ(u.Sub(t).ns, 2);
  EXPECT_TRUE(t.Before(u));
  // Nanoseconds stay in 0..999999999, so a negative count borrows from the seconds: -1 ns is
  // second -1 plus 999999999 ns, and -1500 ms is second -2 plus 500000000 ns.
  EXPECT_EQ(Time::Unix(0, -1).sec, -1);
  EXPECT_EQ(Time::UnixMilli(-1500).UnixMilliseconds(), -1500);
  EXPECT_FALSE(Time::Now().IsZero());
  Time j;
  ASSERT_TRUE(j.UnmarshalJSON(R"("2024-05-01T14:00:00Z")"));
  EXPECT_EQ(j.UnixSeconds(), 1714572000);
  // j still holds the time decoded above, so a null that reset the value would show in the next
  // check.
  ASSERT_TRUE(j.UnmarshalJSON("null"));
  EXPECT_EQ(j.UnixSeconds(), 1714572000);
  EXPECT_EQ(Time::Unix(253402300800).MarshalJSON().error().Message(),
            "Time.MarshalJSON: year outside of range [0,9999]");
}

TEST(Time, UnixNano) {
  struct Case {
    Time t;
    int64_t want;
  };
  // Before the epoch the parts have opposite signs: -1 s plus 999999999 ns gives -1.
  const Case cases[] = {
      {Time::Unix(0), 0},
      {Time::Unix(1714572000, 5), 1714572000000000005},
      {Time::Unix(-1, 999999999), -1},
      // The last nanosecond that fits, and the zero time, whose value wraps.
      {Time::Unix(9223372036, 854775807), INT64_MAX},
      {Time{}, -6795364578871345152},
  };
  for (const auto& c : cases) EXPECT_EQ(c.t.UnixNano(), c.want) << c.t.FormatRFC3339Nano();
}

}  // namespace
}  // namespace morvelin
