#include "core/env_count.h"

#include <gtest/gtest.h>

#include <string>

namespace morvelin {
namespace {

using Kind = EnvCount::Kind;

TEST(EnvCount, ReadsEachKindOfValue) {
  struct Case {
    const char* value;
    Kind kind;
    int64_t number;
  } cases[] = {
      {nullptr, Kind::Unset, 0},
      {"", Kind::Unset, 0},
      {"12", Kind::Number, 12},
      {"256", Kind::Number, 256},
      {"-3", Kind::Number, -3},
      {"abc", Kind::NotANumber, 0},
      {"12x", Kind::NotANumber, 0},
      {"-99999999999999999999", Kind::NotANumber, 0},
      {"257", Kind::PastBound, 256},
      {"100000", Kind::PastBound, 256},
      {"99999999999999999999999", Kind::PastBound, 256},
  };
  for (const auto& c : cases) {
    const EnvCount got = ParseEnvCount("WORKERS", c.value, 256);
    EXPECT_EQ(got.kind, c.kind) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(got.number, c.number) << (c.value ? c.value : "(unset)");
  }
}

TEST(EnvCount, APastBoundValueIsNamedWithItsBound) {
  const EnvCount got = ParseEnvCount("CACHE_SYNC_MAX_WORKERS", "100000", 256);
  EXPECT_EQ(got.PastBoundText(), "CACHE_SYNC_MAX_WORKERS=100000 is above its bound of 256");
  EXPECT_EQ(got.Taken(), "CACHE_SYNC_MAX_WORKERS=100000 is above its bound of 256; 256 is taken");
}

TEST(EnvCount, AHugeValueIsQuotedBounded) {
  const std::string digits(100000, '9');
  const EnvCount got = ParseEnvCount("N", digits.c_str(), 10);
  EXPECT_EQ(got.PastBoundText(), "N=" + std::string(64, '9') + "... (100000 bytes) is above its bound of 10");
}

}  // namespace
}  // namespace morvelin
