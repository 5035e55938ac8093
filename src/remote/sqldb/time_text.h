// The RFC 3339 text of the dates and times that every database road
// reads: a road reads its wire's form of a value into a CivilTime and this
// writes it, the way times of the engine's rows read:
//   "2024-02-29T13:45:30.123Z", "2024-02-29T15:45:30.5+02:00".
// A date reads as its midnight, a time of day alone as that time on
// 0001-01-01. Header-only, standard library only: it is built into the
// driver modules.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace morvelin::sqldb {

// A date and time of day in the fields of the proleptic Gregorian calendar,
// with the nanoseconds of the second. The road that reads a value checks
// its ranges; the writer writes the fields as they are.
struct CivilTime {
  int64_t year = 1;
  int month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  uint32_t nanos = 0;  // below 1,000,000,000
};

// The fraction of the second as a road writes it: `digits` digits (0 to 9:
// the column's precision; nanos cut, never rounded), and with `trim` none
// of their trailing zeros (nor the point when no digit is left).
struct Fraction {
  int digits = 9;
  bool trim = false;
};
// As many digits as the value needs, none when it is a whole second.
inline constexpr Fraction kShortestFraction{9, true};

// The offset from UTC that the fields are in: UTC written "Z", or an
// offset in minutes written "+hh:mm" / "-hh:mm" (zero as "+00:00").
struct Zone {
  std::optional<int> offsetMinutes;
  static Zone Utc() { return {}; }
  static Zone Offset(int minutes) { return {minutes}; }
};

namespace time_text_detail {
// v's digits at p, zeros before them up to `width`; the end.
inline char* putPadded(char* p, int64_t v, int width) {
  if (width == 2 && v >= 0 && v < 100) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
  }
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  for (int n = static_cast<int>(end - digits); n < width; ++n) *p++ = '0';
  return std::copy(digits, end, p);
}
}  // namespace time_text_detail

// The text of t: the year in four digits at least (after the sign of a
// year before the common era), each other field in two, the fraction as f
// says and the zone.
inline std::string Rfc3339(const CivilTime& t, Fraction f, Zone z) {
  using time_text_detail::putPadded;
  char out[128];  // the longest fields of every kind, with room to spare
  char* p = out;
  if (t.year < 0) *p++ = '-';
  p = putPadded(p, t.year < 0 ? -t.year : t.year, 4);
  *p++ = '-';
  p = putPadded(p, t.month, 2);
  *p++ = '-';
  p = putPadded(p, t.day, 2);
  *p++ = 'T';
  p = putPadded(p, t.hour, 2);
  *p++ = ':';
  p = putPadded(p, t.minute, 2);
  *p++ = ':';
  p = putPadded(p, t.second, 2);
  if (f.digits > 0) {
    char nine[9];
    uint32_t n = t.nanos % 1'000'000'000u;
    for (int i = 8; i >= 0; --i, n /= 10) nine[i] = static_cast<char>('0' + n % 10);
    size_t keep = static_cast<size_t>(f.digits > 9 ? 9 : f.digits);
    if (f.trim) {
      while (keep > 0 && nine[keep - 1] == '0') --keep;
    }
    if (keep > 0) {
      *p++ = '.';
      p = std::copy(nine, nine + keep, p);
    }
  }
  if (!z.offsetMinutes) {
    *p++ = 'Z';
  } else {
    const int m = *z.offsetMinutes < 0 ? -*z.offsetMinutes : *z.offsetMinutes;
    *p++ = *z.offsetMinutes < 0 ? '-' : '+';
    p = putPadded(p, m / 60, 2);
    *p++ = ':';
    p = putPadded(p, m % 60, 2);
  }
  return std::string(out, p);
}

// Days since 1970-01-01 (negative before it) as the civil date, at
// midnight, and back.
inline CivilTime CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int64_t>(yoe) + era * 400 + (t.month <= 2 ? 1 : 0);
  return t;
}
inline int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(month > 2 ? month - 3 : month + 9) + 2) / 5 +
                       static_cast<unsigned>(day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The days of a month of the proleptic Gregorian calendar.
inline int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A moment as seconds since 1970-01-01T00:00:00 (negative before it) and
// the nanoseconds after them, in civil fields; and back to seconds.
inline CivilTime CivilFromUnix(int64_t seconds, uint32_t nanos = 0) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  CivilTime t = CivilFromDays(days);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  t.nanos = nanos;
  return t;
}
inline int64_t UnixFromCivil(const CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace morvelin::sqldb
