#include "core/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvelin {
namespace {

TEST(Duration, String) {
  struct Case {
    int64_t ns;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1500000, "1.5ms"},
      {500000, "500\u00b5s"},
      {Hours(1).ns, "1h0m0s"},
      {Seconds(90).ns, "1m30s"},
      {-Seconds(2).ns, "-2s"},
      {(Hours(1) + Minutes(2) + Milliseconds(3500)).ns, "1h2m3.5s"},
      {Minutes(2).ns, "2m0s"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(Duration(c.ns).String(), c.want) << c.ns;
}

TEST(Duration, Parse) {
  struct Case {
    const char* in;
    int64_t want;
    const char* err;
  } cases[] = {
      {"1.5h", 5400000000000, nullptr},
      {"0", 0, nullptr},
      {"-1.5m", -90000000000, nullptr},
      {"+5s", 5000000000, nullptr},
      {"1h2m3.5s", 3723500000000, nullptr},
      {"300ms", 300000000, nullptr},
      {"1\u00b5s", 1000, nullptr},
      {"1\u03bcs", 1000, nullptr},
      {"1us", 1000, nullptr},
      {".5s", 500000000, nullptr},
      {"1.s", 1000000000, nullptr},
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max(), nullptr},
      {"", 0, R"(time: invalid duration "")"},
      {"x", 0, R"(time: invalid duration "x")"},
      {".s", 0, R"(time: invalid duration ".s")"},
      {"1d", 0, R"(time: unknown unit "d" in duration "1d")"},
      {"1", 0, R"(time: missing unit in duration "1")"},
      {"9223372036854775808ns", 0, R"(time: invalid duration "9223372036854775808ns")"},
      {"2562048h", 0, R"(time: invalid duration "2562048h")"},
      {"1s ", 0, R"(time: unknown unit "s " in duration "1s ")"},
      {"1\u00e9", 0, R"(time: unknown unit "\xc3\xa9" in duration "1\xc3\xa9")"},
  };
  for (const auto& c : cases) {
    auto r = ParseDuration(c.in);
    if (c.err == nullptr) {
      ASSERT_TRUE(r) << c.in << ": " << r.error().Message();
      EXPECT_EQ(r->ns, c.want) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
}

TEST(Duration, FlagAndJsonHooks) {
  Duration d;
  ASSERT_TRUE(d.Decode("1500"));
  EXPECT_EQ(d.ns, 1500);
  EXPECT_EQ(d.Decode("1s").error().Message(), R"(strconv.ParseInt: parsing "1s": invalid syntax)");
  EXPECT_EQ(*Seconds(3).MarshalJSON(), "3000000000");
  ASSERT_TRUE(d.UnmarshalJSON("42"));
  EXPECT_EQ(d.ns, 42);
  EXPECT_EQ(d.GoString(), "42ns");
}

}  // namespace
}  // namespace morvelin
