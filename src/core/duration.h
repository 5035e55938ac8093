// Go's time.Duration: a signed count of nanoseconds with Go's text forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin {

struct Duration {
  int64_t ns = 0;

  constexpr Duration() = default;
  constexpr explicit Duration(int64_t nanoseconds) : ns(nanoseconds) {}

  // "0s", "1.5ms", "500µs", "1h0m0s", "1m30s", "-2s".
  std::string String() const;
  std::string GoString() const { return String(); }
  // JSON: the integer count of nanoseconds.
  Result<std::string> MarshalJSON() const;
  Result<void> UnmarshalJSON(std::string_view data);
  // Holds nothing beside itself (what a decoding budget charges for it).
  size_t HeldBytes() const { return 0; }
  // Flag text: a decimal count of nanoseconds.
  Result<void> Decode(std::string_view text);
  std::string Encode() const;
  bool IsZero() const { return ns == 0; }

  constexpr int64_t Nanoseconds() const { return ns; }
  constexpr int64_t Milliseconds() const { return ns / 1000000; }
  double Seconds() const { return static_cast<double>(ns) / 1e9; }
  double Minutes() const { return static_cast<double>(ns) / 6e10; }
  double Hours() const { return static_cast<double>(ns) / 3.6e12; }

  friend constexpr bool operator==(Duration a, Duration b) { return a.ns == b.ns; }
  friend constexpr auto operator<=>(Duration a, Duration b) { return a.ns <=> b.ns; }
  friend constexpr Duration operator+(Duration a, Duration b) { return Duration(a.ns + b.ns); }
  friend constexpr Duration operator-(Duration a, Duration b) { return Duration(a.ns - b.ns); }
  friend constexpr Duration operator*(Duration a, int64_t n) { return Duration(a.ns * n); }
  friend constexpr Duration operator*(int64_t n, Duration a) { return Duration(a.ns * n); }
};

inline constexpr Duration kNanosecond{1};
inline constexpr Duration kMicrosecond{1000};
inline constexpr Duration kMillisecond{1000000};
inline constexpr Duration kSecond{1000000000};
inline constexpr Duration kMinute{60 * kSecond.ns};
inline constexpr Duration kHour{60 * kMinute.ns};

constexpr Duration Nanoseconds(int64_t n) { return Duration(n); }
constexpr Duration Milliseconds(int64_t n) { return Duration(n * kMillisecond.ns); }
constexpr Duration Seconds(int64_t n) { return Duration(n * kSecond.ns); }
constexpr Duration Minutes(int64_t n) { return Duration(n * kMinute.ns); }
constexpr Duration Hours(int64_t n) { return Duration(n * kHour.ns); }

// Go's time.ParseDuration: "300ms", "-1.5h", "2h45m"; units ns us µs μs ms s
// m h. Errors: `time: invalid duration "x"`, `time: unknown unit "d" in
// duration "1d"`, `time: missing unit in duration "1"`.
Result<Duration> ParseDuration(std::string_view s);

}  // namespace morvelin
