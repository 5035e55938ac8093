#include "remote/sqldb/hana/hana_rows.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "remote/sqldb/time_text.h"

namespace morvelin::sqldb::hana {
namespace {

constexpr size_t kColumnSize = 24;
constexpr size_t kLobHeader = 32;

Error Malformed(std::string_view what) { return Errorf("hanadb: malformed {} value", what); }

bool IsText(int8_t t) {
  return t == kChar || t == kVarChar || t == kNChar || t == kNVarChar || t == kString || t == kNString ||
         t == kText || t == kShortText;
}
bool IsBinary(int8_t t) { return t == kBinary || t == kVarBinary || t == kBString; }

bool Readable(int8_t t) {
  switch (t) {
    case kTinyInt:
    case kSmallInt:
    case kInt:
    case kBigInt:
    case kDecimal:
    case kSmallDecimal:
    case kReal:
    case kDouble:
    case kBoolean:
    case kDate:
    case kTime:
    case kTimestamp:
    case kLongDate:
    case kSecondDate:
    case kDayDate:
    case kSecondTime:
      return true;
    default:
      return IsText(t) || IsBinary(t) || IsLob(t);
  }
}

// A name from the metadata's name area: a length byte and the bytes.
Result<std::string> NameAt(std::string_view names, uint32_t offset) {
  if (offset == 0xFFFFFFFFu) return std::string();
  if (offset >= names.size()) return Fail("hanadb: malformed result set metadata");
  const size_t len = static_cast<unsigned char>(names[offset]);
  if (offset + 1 + len > names.size()) return Fail("hanadb: malformed result set metadata");
  return Cesu8ToUtf8(names.substr(offset + 1, len));
}

std::string TypeName(int8_t t) {
  switch (t) {
    case 48:
      return "ABAPITAB";
    case 49:
      return "ABAPSTRUCT";
    case 50:
      return "ARRAY";
    case kAlphanum:
      return "ALPHANUM";
    case 74:
      return "ST_GEOMETRY";
    case 75:
      return "ST_POINT";
    case kFixed8:
    case kFixed12:
    case kFixed16:
      return "FIXED";
    default:
      return "type code " + std::to_string(t);
  }
}

// Times are RFC 3339 in UTC (the types hold no zone): a date at midnight, a
// time of day on 0001-01-01. A moment of the day-count types: its day (0:
// 0001-01-01, in the calendar of the wire's day index), the second of that
// day and the nanoseconds after it, with `digits` fraction digits.
std::string DayTimeText(int64_t dayIndex, int64_t secondOfDay, uint32_t nanos, int digits) {
  int y = 0, m = 0, d = 0;
  CivilDate(dayIndex, &y, &m, &d);
  const CivilTime t{.year = y, .month = m, .day = d, .hour = static_cast<int>(secondOfDay / 3600),
                    .minute = static_cast<int>(secondOfDay / 60 % 60), .second = static_cast<int>(secondOfDay % 60),
                    .nanos = nanos};
  return Rfc3339(t, {digits, false}, Zone::Utc());
}

// The exact digits of a decimal128 (BID): sign, 113-bit coefficient,
// exponent biased by 6176.
Result<std::string> DecimalText(std::string_view cell) {
  const auto lo = Load<uint64_t>(cell, 0), hi = Load<uint64_t>(cell, 8);
  if ((hi >> 61 & 3) == 3) return Fail(Malformed("decimal"));
  const bool negative = hi >> 63;
  const int exponent = static_cast<int>((hi >> 49) & 0x3FFF) - 6176;
  unsigned __int128 coefficient = (static_cast<unsigned __int128>(hi & ((uint64_t{1} << 49) - 1)) << 64) | lo;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(coefficient % 10)));
    coefficient /= 10;
  } while (coefficient != 0);
  if (digits.size() > 38) return Fail(Malformed("decimal"));
  if (exponent >= 0) {
    if (digits != "0") digits.append(static_cast<size_t>(exponent), '0');
  } else {
    const auto scale = static_cast<size_t>(-exponent);
    if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
    digits.insert(digits.size() - scale, ".");
  }
  bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return (negative && !zero ? "-" : "") + digits;
}

// A REAL in the shortest digits that read back as the same REAL (0.1, not
// the digits of its widened double).
template <class F>
Value FloatValue(F d) {
  // NaN and the infinities, which JSON numbers cannot hold, by their names.
  Value v = Value::Of(ValueKind::Float, "");
  if (std::isnan(d)) {
    v.text = "NaN";
  } else if (std::isinf(d)) {
    v.text = d > 0 ? "Infinity" : "-Infinity";
  } else {
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, d);
    v.text.assign(b, r.ptr);
  }
  return v;
}

Value Make(ValueKind k, std::string text) { return Value::Of(k, std::move(text)); }

size_t FixedSize(int8_t t) {
  switch (t) {
    case kTinyInt:
      return 2;
    case kSmallInt:
      return 3;
    case kInt:
      return 5;
    case kBigInt:
      return 9;
    case kDecimal:
    case kSmallDecimal:
      return 16;
    case kReal:
    case kDate:
    case kTime:
    case kDayDate:
    case kSecondTime:
      return 4;
    case kDouble:
    case kTimestamp:
    case kLongDate:
    case kSecondDate:
      return 8;
    case kBoolean:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

bool IsLob(int8_t t) { return t == kClob || t == kNClob || t == kBlob; }

Result<std::vector<Column>> ParseResultSetMetadata(const Part& part) {
  const size_t n = part.arguments < 0 ? 0 : static_cast<size_t>(part.arguments);
  std::string_view d = part.data;
  if (d.size() < n * kColumnSize) return Fail("hanadb: malformed result set metadata");
  const std::string_view names = d.substr(n * kColumnSize);
  std::vector<Column> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = i * kColumnSize;
    Column c;
    c.type = Load<int8_t>(d, at + 1);
    c.fraction = Load<int16_t>(d, at + 2);
    c.length = Load<int16_t>(d, at + 4);
    MORVELIN_TRY(display, NameAt(names, Load<uint32_t>(d, at + 20)));
    if (display.empty()) {
      MORVELIN_TRY(name, NameAt(names, Load<uint32_t>(d, at + 16)));
      display = std::move(name);
    }
    c.name = std::move(display);
    if (!Readable(c.type)) {
      return Fail("hanadb: column {} is of a type this client does not read ({})", c.name, TypeName(c.type));
    }
    out.push_back(std::move(c));
  }
  return out;
}

Result<size_t> CellSize(const Column& column, std::string_view data, size_t at) {
  const size_t left = at <= data.size() ? data.size() - at : 0;
  size_t size = FixedSize(column.type);
  // A NULL integer is its indicator alone.
  if ((column.type == kTinyInt || column.type == kSmallInt || column.type == kInt || column.type == kBigInt) &&
      left >= 1 && data[at] == 0)
    size = 1;
  if (size == 0 && IsLob(column.type)) {
    if (left < 2) return Fail("hanadb: malformed result set");
    if (Load<int8_t>(data, at + 1) & kLobNull) {
      size = 2;
    } else {
      if (left < kLobHeader) return Fail("hanadb: malformed result set");
      const auto chunk = Load<int32_t>(data, at + 28);
      if (chunk < 0) return Fail("hanadb: malformed result set");
      size = kLobHeader + static_cast<size_t>(chunk);
    }
  } else if (size == 0) {
    if (left < 1) return Fail("hanadb: malformed result set");
    const auto ind = static_cast<unsigned char>(data[at]);
    if (ind <= 245) {
      size = 1 + ind;
    } else if (ind == 246) {
      if (left < 3) return Fail("hanadb: malformed result set");
      size = 3 + static_cast<uint16_t>(Load<int16_t>(data, at + 1));
    } else if (ind == 247) {
      if (left < 5) return Fail("hanadb: malformed result set");
      const auto n = Load<int32_t>(data, at + 1);
      if (n < 0) return Fail("hanadb: malformed result set");
      size = 5 + static_cast<size_t>(n);
    } else if (ind == 255) {
      size = 1;
    } else {
      return Fail("hanadb: malformed result set");
    }
  }
  if (size > left) return Fail("hanadb: malformed result set");
  return size;
}

Result<Value> DecodeValue(const Column& column, std::string_view cell) {
  const int8_t t = column.type;
  switch (t) {
    case kTinyInt:
      if (cell[0] == 0) return Value{};
      return Make(ValueKind::Integer, std::to_string(Load<uint8_t>(cell, 1)));
    case kSmallInt:
      if (cell[0] == 0) return Value{};
      return Make(ValueKind::Integer, std::to_string(Load<int16_t>(cell, 1)));
    case kInt:
      if (cell[0] == 0) return Value{};
      return Make(ValueKind::Integer, std::to_string(Load<int32_t>(cell, 1)));
    case kBigInt:
      if (cell[0] == 0) return Value{};
      return Make(ValueKind::Integer, std::to_string(Load<int64_t>(cell, 1)));
    case kDecimal:
    case kSmallDecimal: {
      if (Load<uint64_t>(cell, 0) == 0 && Load<uint64_t>(cell, 8) == uint64_t{0x70} << 56) return Value{};
      MORVELIN_TRY(digits, DecimalText(cell));
      return Make(ValueKind::Decimal, std::move(digits));
    }
    case kReal:
      if (Load<uint32_t>(cell, 0) == 0xFFFFFFFFu) return Value{};
      return FloatValue(Load<float>(cell, 0));
    case kDouble:
      if (Load<uint64_t>(cell, 0) == ~uint64_t{0}) return Value{};
      return FloatValue(Load<double>(cell, 0));
    case kBoolean: {
      const auto b = Load<uint8_t>(cell, 0);
      if (b == 1) return Value{};
      if (b != 0 && b != 2) return Fail(Malformed("boolean"));
      return Make(ValueKind::Bool, b == 2 ? "true" : "false");
    }
    case kDate:
    case kTime:
    case kTimestamp: {
      CivilTime when;
      if (t != kTime) {
        const auto year = Load<uint16_t>(cell, 0);
        if (!(year & 0x8000)) return Value{};
        const int month = Load<uint8_t>(cell, 2) + 1, day = Load<uint8_t>(cell, 3);
        if (month > 12 || day < 1 || day > 31) return Fail(Malformed("date"));
        when.year = year & 0x7FFF;
        when.month = month;
        when.day = day;
      }
      if (t != kDate) {
        const std::string_view time = cell.substr(t == kTime ? 0 : 4);
        const auto hour = Load<uint8_t>(time, 0);
        if (!(hour & 0x80)) return Value{};
        const int h = hour & 0x7F, m = Load<uint8_t>(time, 1), ms = Load<uint16_t>(time, 2);
        // A TIME's range ends at 24:00:00.
        const bool endOfDay = t == kTime && h == 24 && m == 0 && ms == 0;
        if ((h > 23 && !endOfDay) || m > 59 || ms > 59999) return Fail(Malformed("time"));
        when.hour = h;
        when.minute = m;
        when.second = ms / 1000;
        when.nanos = static_cast<uint32_t>(ms % 1000) * 1'000'000;
      }
      // TIME holds seconds; the old timestamp milliseconds.
      return Make(ValueKind::Time, Rfc3339(when, {t == kTimestamp ? 3 : 0, false}, Zone::Utc()));
    }
    case kDayDate: {
      const auto v = Load<int32_t>(cell, 0);
      if (v == kDayDateNull || v == 0) return Value{};
      if (v < 0 || v > kDayDateNull) return Fail(Malformed("date"));
      return Make(ValueKind::Time, DayTimeText(v - 1, 0, 0, 0));
    }
    case kSecondTime: {
      const auto v = Load<int32_t>(cell, 0);
      if (v == kSecondTimeNull || v == 0) return Value{};
      // 00:00:00 to 24:00:00, each second counted from 1.
      if (v < 0 || v > 86401) return Fail(Malformed("time"));
      return Make(ValueKind::Time, DayTimeText(0, v - 1, 0, 0));
    }
    case kSecondDate: {
      const auto v = Load<int64_t>(cell, 0);
      if (v == kSecondDateNull || v == 0) return Value{};
      if (v < 0 || v > kSecondDateNull) return Fail(Malformed("timestamp"));
      return Make(ValueKind::Time, DayTimeText((v - 1) / 86400, (v - 1) % 86400, 0, 0));
    }
    case kLongDate: {
      const auto v = Load<int64_t>(cell, 0);
      if (v == kLongDateNull || v == 0) return Value{};
      if (v < 0 || v > kLongDateNull) return Fail(Malformed("timestamp"));
      constexpr int64_t kTicksPerSecond = 10'000'000;
      const int64_t seconds = (v - 1) / kTicksPerSecond;
      const auto nanos = static_cast<uint32_t>((v - 1) % kTicksPerSecond * 100);
      return Make(ValueKind::Time, DayTimeText(seconds / 86400, seconds % 86400, nanos, 7));
    }
    default:
      break;
  }
  if (IsText(t) || IsBinary(t)) {
    const auto ind = static_cast<unsigned char>(cell[0]);
    if (ind == 255) return Value{};
    const size_t skip = ind <= 245 ? 1 : ind == 246 ? 3 : 5;
    if (IsBinary(t)) return Make(ValueKind::Bytes, std::string(cell.substr(skip)));
    MORVELIN_TRY(text, Cesu8ToUtf8(cell.substr(skip)));
    return Make(ValueKind::Text, std::move(text));
  }
  return Fail("hanadb: column {} is of a type this client does not read ({})", column.name, TypeName(t));
}

Result<Lob> ParseLob(std::string_view cell) {
  Lob lob;
  lob.type = Load<int8_t>(cell, 0);
  const auto options = Load<int8_t>(cell, 1);
  if (options & kLobNull) {
    lob.null = true;
    return lob;
  }
  lob.charLength = Load<int64_t>(cell, 4);
  lob.byteLength = Load<int64_t>(cell, 12);
  lob.locator = std::string(cell.substr(20, 8));
  lob.data = std::string(cell.substr(kLobHeader));
  lob.last = (options & kLobLastData) != 0 || lob.byteLength == 0;
  if (lob.charLength < 0 || lob.byteLength < 0) return Fail(Malformed("LOB"));
  return lob;
}

std::string ReadLobRequest(std::string_view locator, int64_t offset, int32_t length) {
  std::string out(locator);
  Store<int64_t>(out, offset);
  Store<int32_t>(out, length);
  out.append(4, '\0');
  return out;
}

Result<LobChunk> ParseReadLobReply(const Part& part) {
  std::string_view d = part.data;
  if (d.size() < 16) return Fail(Malformed("LOB"));
  const auto options = Load<int8_t>(d, 8);
  const auto len = Load<int32_t>(d, 9);
  if (len < 0 || 16 + static_cast<size_t>(len) > d.size()) return Fail(Malformed("LOB"));
  return LobChunk{(options & kLobLastData) != 0, std::string(d.substr(16, static_cast<size_t>(len)))};
}

}  // namespace morvelin::sqldb::hana
