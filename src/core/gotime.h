// A point in time with a fixed UTC offset, with Go's time.Time text forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin {

struct Time {
  // Seconds since 1970-01-01T00:00:00Z. The default value is Go's zero time,
  // 0001-01-01T00:00:00Z.
  static constexpr int64_t kZeroUnix = -62135596800;
  int64_t sec = kZeroUnix;
  int32_t nsec = 0;    // 0..999999999
  int32_t offset = 0;  // seconds east of UTC, used when formatting

  static Time Now();
  // UTC time from Unix seconds and nanoseconds (nsec may be outside 0..1e9).
  static Time Unix(int64_t sec, int64_t nsec = 0);
  static Time UnixMilli(int64_t ms);

  bool IsZero() const { return sec == kZeroUnix && nsec == 0; }
  int64_t UnixSeconds() const { return sec; }
  // Outside the years 1678..2262 the nanoseconds do not fit: they wrap
  // around, as Go's do (the zero time gives -6795364578871345152), rather
  // than overflow.
  int64_t UnixNano() const {
    return static_cast<int64_t>(static_cast<uint64_t>(sec) * 1000000000u + static_cast<uint64_t>(int64_t{nsec}));
  }
  int64_t UnixMilliseconds() const;
  Time UTC() const { return Time{sec, nsec, 0}; }
  Time In(int32_t offsetSeconds) const { return Time{sec, nsec, offsetSeconds}; }
  Time Add(Duration d) const;
  Duration Sub(const Time& u) const;
  bool Before(const Time& u) const { return sec < u.sec || (sec == u.sec && nsec < u.nsec); }
  bool After(const Time& u) const { return u.Before(*this); }
  bool Equal(const Time& u) const { return sec == u.sec && nsec == u.nsec; }

  // Calendar fields in the time's own offset.
  struct Civil {
    int64_t year;
    int month, day, hour, minute, second;
    int weekday;  // 0 = Sunday
    int yday;     // 1..366
  };
  Civil Date() const;

  // "2006-01-02T15:04:05Z07:00" (no fraction).
  std::string FormatRFC3339() const;
  // "2006-01-02T15:04:05.999999999Z07:00" (fraction trimmed of zeros).
  std::string FormatRFC3339Nano() const;
  // Go's String(): "2024-05-01 14:00:00 +0000 UTC", fraction trimmed.
  std::string GoString() const;
  // JSON: a quoted RFC 3339 text with nanoseconds; "null" leaves the value.
  Result<std::string> MarshalJSON() const;
  Result<void> UnmarshalJSON(std::string_view data);
  // Holds nothing beside itself (what a decoding budget charges for it).
  size_t HeldBytes() const { return 0; }
  // Text hooks (Go's TextMarshaler): RFC 3339 with nanoseconds.
  std::string Encode() const { return FormatRFC3339Nano(); }
  Result<void> Decode(std::string_view text);

  friend bool operator==(const Time& a, const Time& b) = default;
};

// Accepts RFC 3339 with an optional fraction: 2024-05-01T14:00:00Z,
// 2024-05-01T14:00:00.5+02:00. Errors read like Go's time.Parse.
Result<Time> ParseRFC3339(std::string_view s);
inline std::string FormatRFC3339(const Time& t) { return t.FormatRFC3339(); }

}  // namespace morvelin
