/*
 * Converts between a Time and its calendar fields, RFC 3339 text and JSON. A Time counts seconds
 * from 1970-01-01 UTC plus nanoseconds from 0 to 999999999; its offset shifts the clock shown, not
 * the instant. Formatting goes through Date() and CivilFromDays to AppendRFC3339, or to the slower
 * DateTime, Fraction and Offset for times that one refuses. Parsing runs the other way, through
 * ParseRFC3339 and DaysFromCivil.
 */
#include "core/gotime.h"

#include <ctime>

#include "core/received_text.h"
#include "core/strconv.h"

namespace morvelin {

namespace {

constexpr int64_t kNanosPerSec = 1000000000;

// Days since 1970-01-01 <-> proleptic Gregorian civil date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so that a leap day falls at the very end. 1970-01-01 becomes y
  // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives day 0.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399: y = -1 gives era -1 and
  // yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days counted in doe before dividing by 365. Day 0 has doe 135080: (135080 -
  // 92 + 3 - 0) / 365 = 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March: 0 is March, 10 January, 11 February. The last two belong to the next civil
  // year, so the month must be set before the year, which reads it.
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// Plain division rounds toward zero, which would misplace times before 1970: -1 / 1000 is 0, while
// FloorDiv(-1, 1000) is -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool IsLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Needs m within 1 to 12, as it indexes the table.
int DaysIn(int m, int64_t y) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The width counts digits without the sign, and longer numbers are kept whole: -5 at width 4 gives
// "-0005".
void Pad(std::string& out, int64_t v, int width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  if (v < 0) out.push_back('-');
  for (int i = static_cast<int>(s.size()); i < width; ++i) out.push_back('0');
  out += s;
}

std::string DateTime(const Time& t, char sep) {
  Time::Civil c = t.Date();
  std::string out;
  Pad(out, c.year, 4);
  out.push_back('-');
  Pad(out, c.month, 2);
  out.push_back('-');
  Pad(out, c.day, 2);
  out.push_back(sep);
  Pad(out, c.hour, 2);
  out.push_back(':');
  Pad(out, c.minute, 2);
  out.push_back(':');
  Pad(out, c.second, 2);
  return out;
}

// ".5", ".123456789" or "" for a whole second.
std::string Fraction(int32_t nsec) {
  if (nsec == 0) return "";
  std::string digits = std::to_string(nsec);
  // Restores the leading zeros to_string leaves out: 5000000 becomes "005000000", then ".005" once
  // trimmed.
  digits.insert(0, 9 - digits.size(), '0');
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return "." + digits;
}

std::string Offset(int32_t off, bool colon) {
  std::string out;
  out.push_back(off < 0 ? '-' : '+');
  int32_t a = off < 0 ? -off : off;
  Pad(out, a / 3600, 2);
  if (colon) out.push_back(':');
  Pad(out, (a / 60) % 60, 2);
  return out;
}

// The RFC 3339 text of a time whose year has four digits and whose offset
// fewer than a hundred hours, written in one pass into `out`; false, and
// nothing written, for any other.
bool AppendRFC3339(std::string& out, const Time& t, const Time::Civil& c, bool nano) {
  const int32_t off = t.offset < 0 ? -t.offset : t.offset;
  // Each pair of digits comes from two(), which can write nothing above 99.
  if (c.year < 0 || c.year > 9999 || off / 3600 > 99) return false;
  // The longest text takes 35 characters: 19 for date and time, 10 for the fraction, 6 for the
  // offset.
  char buf[40];
  char* p = buf;
  const auto two = [&p](int v) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  const int y = static_cast<int>(c.year);
  two(y / 100);
  two(y % 100);
  *p++ = '-';
  two(c.month);
  *p++ = '-';
  two(c.day);
  *p++ = 'T';
  two(c.hour);
  *p++ = ':';
  two(c.minute);
  *p++ = ':';
  two(c.second);
  if (nano && t.nsec != 0) {
    // Nine digits, the trailing zeros left out.
    *p++ = '.';
    char* digits = p;
    int32_t n = t.nsec;
    for (int i = 8; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    // The cut below stops inside the fraction, because a nonzero nsec has at least one nonzero
    // digit.
    p += 9;
    while (p[-1] == '0') --p;
  }
  if (t.offset == 0) {
    *p++ = 'Z';
  } else {
    *p++ = t.offset < 0 ? '-' : '+';
    two(off / 3600);
    *p++ = ':';
    two((off / 60) % 60);
  }
  out.append(buf, p);
  return true;
}

std::string RFC3339(const Time& t, bool nano) {
  // Falls through for a year such as 12345, which the general path prints with all its digits.
  if (std::string fast; AppendRFC3339(fast, t, t.Date(), nano)) return fast;
  std::string out = DateTime(t, 'T');
  if (nano) out += Fraction(t.nsec);
  if (t.offset == 0) {
    out.push_back('Z');
  } else {
    out += Offset(t.offset, true);
  }
  return out;
}

}  // namespace

Time Time::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return Unix(ts.tv_sec, ts.tv_nsec);
}

Time Time::Unix(int64_t sec, int64_t nsec) {
  // Carries whole seconds out of nsec: Unix(5, -1) becomes sec 4, nsec 999999999.
  if (nsec < 0 || nsec >= kNanosPerSec) {
    int64_t n = FloorDiv(nsec, kNanosPerSec);
    sec += n;
    nsec -= n * kNanosPerSec;
  }
  return Time{sec, static_cast<int32_t>(nsec), 0};
}

Time Time::UnixMilli(int64_t ms) {
  // The remainder is taken from the floored second, so -1 ms is sec -1 plus 999 ms.
  return Unix(FloorDiv(ms, 1000), (ms - FloorDiv(ms, 1000) * 1000) * 1000000);
}

int64_t Time::UnixMilliseconds() const { return sec * 1000 + nsec / 1000000; }

Time Time::Add(Duration d) const {
  // Both parts keep the sign of d, so the nanosecond sum may be negative or exceed a second; Unix
  // carries it. Unix also sets the offset to 0, hence the restore below.
  Time t = Unix(sec + d.ns / kNanosPerSec, static_cast<int64_t>(nsec) + d.ns % kNanosPerSec);
  t.offset = offset;
  return t;
}

Duration Time::Sub(const Time& u) const {
  // Offsets play no part, since sec is UTC on both sides.
  return Duration((sec - u.sec) * kNanosPerSec + (static_cast<int64_t>(nsec) - u.nsec));
}

Time::Civil Time::Date() const {
  int64_t local = sec + offset;
  // Floored, so secs stays within 0 to 86399 before 1970 as well.
  int64_t days = FloorDiv(local, 86400);
  int64_t secs = local - days * 86400;
  Civil c{};
  CivilFromDays(days, &c.year, &c.month, &c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>((secs / 60) % 60);
  c.second = static_cast<int>(secs % 60);
  // Sunday is 0. The 11 is 4 for Thursday plus 7 to keep the sum positive: day -1 gives 10 % 7 =
  // 3, Wednesday.
  c.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  c.yday = static_cast<int>(days - DaysFromCivil(c.year, 1, 1) + 1);
  return c;
}

std::string Time::FormatRFC3339() const { return RFC3339(*this, false); }
std::string Time::FormatRFC3339Nano() const { return RFC3339(*this, true); }

std::string Time::GoString() const {
  std::string out = DateTime(*this, ' ') + Fraction(nsec) + " " + Offset(offset, false) + " ";
  // No zone name is stored, so a nonzero offset is printed twice, as in "+0200 +0200".
  out += offset == 0 ? "UTC" : Offset(offset, false);
  return out;
}

Result<std::string> Time::MarshalJSON() const {
  const Civil c = Date();
  if (c.year < 0 || c.year > 9999) return Fail("Time.MarshalJSON: year outside of range [0,9999]");
  std::string out = "\"";
  // A refusal leaves out with just its opening quote, so the fallback can append to it.
  if (!AppendRFC3339(out, *this, c, true)) out += FormatRFC3339Nano();
  out.push_back('"');
  return out;
}

Result<void> Time::UnmarshalJSON(std::string_view data) {
  // A JSON null succeeds and leaves the time as it was.
  if (data == "null") return {};
  // The size check keeps a lone quote from passing as both the opening and the closing one.
  if (data.size() < 2 || data.front() != '"' || data.back() != '"') {
    return Fail("Time.UnmarshalJSON: input is not a JSON string");
  }
  MORVELIN_TRY(t, ParseRFC3339(data.substr(1, data.size() - 2)));
  *this = t;
  return {};
}

Result<void> Time::Decode(std::string_view text) {
  // Returns on a bad text before the assignment, so a failed decode keeps the old value.
  MORVELIN_TRY(t, ParseRFC3339(text));
  *this = t;
  return {};
}

Result<Time> ParseRFC3339(std::string_view value) {
  // Quoted in messages, like the pieces of it passed to cannot; the parsing itself is written out
  // step by step.
  static constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";
  // The value quoted, for the messages alone; it and what is left of it are
  // what a peer sent, and quoted bounded.
  const auto quoted = [value] { return QuoteReceived(value); };
  auto cannot = [&](std::string_view rest, std::string_view elem) {
    return Fail(Error("parsing time " + quoted() + " as \"" + std::string(kLayout) + "\": cannot parse " +
                      QuoteReceived(rest) + " as " + strconv::Quote(elem)));
  };
  auto outOfRange = [&](std::string_view what) {
    return Fail(Error("parsing time " + quoted() + ": " + std::string(what) + " out of range"));
  };
  std::string_view s = value;
  auto num = [&](size_t width, int* out) -> bool {
    // On failure s stays where it was, so the message quotes the text from the start of the bad
    // field.
    if (s.size() < width) return false;
    int v = 0;
    for (size_t i = 0; i < width; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    *out = v;
    s.remove_prefix(width);
    return true;
  };
  auto lit = [&](char c) -> bool {
    if (s.empty() || s[0] != c) return false;
    s.remove_prefix(1);
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!num(4, &year)) return cannot(s, "2006");
  if (!lit('-')) return cannot(s, "-");
  if (!num(2, &month)) return cannot(s, "01");
  if (!lit('-')) return cannot(s, "-");
  if (!num(2, &day)) return cannot(s, "02");
  if (!lit('T')) return cannot(s, "T");
  if (!num(2, &hour)) return cannot(s, "15");
  if (!lit(':')) return cannot(s, ":");
  if (!num(2, &minute)) return cannot(s, "04");
  if (!lit(':')) return cannot(s, ":");
  if (!num(2, &second)) return cannot(s, "05");
  int32_t nsec = 0;
  // A point with no digit after it is not taken as a fraction and then fails as a time zone.
  if (!s.empty() && (s[0] == '.' || s[0] == ',') && s.size() > 1 && s[1] >= '0' && s[1] <= '9') {
    s.remove_prefix(1);
    size_t i = 0;
    // The first digit is worth 100000000 ns, so ".5" gives 500000000. After nine digits scale is
    // 0, and further digits are consumed but dropped, not rounded.
    int64_t scale = 100000000;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (scale > 0) {
        nsec += static_cast<int32_t>((s[i] - '0') * scale);
        scale /= 10;
      }
    }
    s.remove_prefix(i);
  }
  int32_t offset = 0;
  if (!s.empty() && s[0] == 'Z') {
    s.remove_prefix(1);
  } else {
    // Kept for the messages, as the steps below consume s piece by piece.
    std::string_view z = s;
    int oh, om;
    if (s.empty() || (s[0] != '+' && s[0] != '-')) return cannot(z, "Z07:00");
    bool neg = s[0] == '-';
    s.remove_prefix(1);
    if (!num(2, &oh) || !lit(':') || !num(2, &om)) return cannot(z, "Z07:00");
    if (oh > 24 || om > 59) return outOfRange("time zone offset");
    // "-07:30" gives (25200 + 1800) * -1 = -27000.
    offset = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  }
  if (!s.empty()) {
    return Fail(Error("parsing time " + quoted() + ": extra text: " + QuoteReceived(s)));
  }
  // Date and clock ranges wait until the whole text has the right shape. The month must be checked
  // before the day, since DaysIn indexes by it.
  if (month < 1 || month > 12) return outOfRange("month");
  if (day < 1 || day > DaysIn(month, year)) return outOfRange("day");
  if (hour > 23) return outOfRange("hour");
  if (minute > 59) return outOfRange("minute");
  if (second > 59) return outOfRange("second");
  int64_t days = DaysFromCivil(year, month, day);
  // The text holds local time, so the offset is subtracted to reach UTC: 1970-01-01T02:00:00+02:00
  // is 7200 - 7200 = 0.
  int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  return Time{secs, nsec, offset};
}

}  // namespace morvelin
