/*
 * Turns the bytes of an Oracle query's reply into column descriptions, raw rows and, value by
 * value, text. ReadDescribe yields the columns, which CheckReadable vets and ReadRow needs to know
 * how each value is framed; ReadRowHeader and ReadBitVector supply the bit vector that ReadRow
 * consults. ReadRow keeps values as sent, so a later row can repeat them, and ValueText decodes
 * one by its column's type. The readers share a tns::Reader whose failure sticks: input that is
 * cut short gives a partial result and no error, so callers must check r.ok() before using it.
 */
#include "remote/sqldb/oracle/oracle_rows.h"

#include <charconv>
#include <cstring>

#include "core/utf16.h"
#include "remote/sqldb/time_text.h"

namespace morvelin::sqldb::oracle_rows {
namespace {

// No table has more columns than this.
constexpr uint64_t kMaxColumns = 1000;

// Both LOB types count as readable although ValueText refuses them, because ReadRow takes their
// locators. A type added here also needs a case in ValueText and framing that ReadRow understands.
bool readable(uint8_t type) {
  switch (type) {
    case kVarchar:
    case kNumber:
    case kDate:
    case kRaw:
    case kChar:
    case kBinaryFloat:
    case kBinaryDouble:
    case kTimestamp:
    case kTimestampTz:
    case kTimestampLtz:
    case kClob:
    case kBlob:
      return true;
    default:
      return false;
  }
}

std::string typeName(uint8_t type) {
  switch (type) {
    case kClob:
      return "CLOB";
    case kBlob:
      return "BLOB";
    case kLong:
      return "LONG";
    case kLongRaw:
      return "LONG RAW";
    case kRowid:
      return "ROWID";
    default:
      return "type " + std::to_string(type);
  }
}

// U+20AC, for example, takes the three-byte branch and gives e2 82 ac.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

}  // namespace

Result<std::string> Utf16Text(std::string_view b) {
  if (b.size() % 2 != 0) return Fail("oracle: national character data of odd length");
  std::string out;
  out.reserve(b.size());
  // Past the end this gives 0, which is no low surrogate, so a high surrogate in the last unit
  // finds no partner.
  auto unit = [&](size_t i) -> uint32_t {
    return i + 1 < b.size() ? (static_cast<uint8_t>(b[i]) << 8) | static_cast<uint8_t>(b[i + 1]) : 0;
  };
  for (size_t i = 0; i < b.size();) {
    size_t units = 1;
    appendUtf8(out, utf16::Rune(unit(i), unit(i + 2), &units));
    // i counts bytes, so a surrogate pair moves it by 4.
    i += 2 * units;
  }
  return out;
}

bool LobIsUtf16(const Column& c, std::string_view locator) {
  if (c.csfrm == kFormNational) return true;
  // The size test must come first: a locator too short to hold the flag byte counts as not UTF-16.
  return c.type == kClob && locator.size() > kLocatorFlags3 &&
         (static_cast<uint8_t>(locator[kLocatorFlags3]) & kLocatorVarLengthCharset);
}

namespace {

template <class F, class U>
Result<std::string> ieeeText(std::string_view b) {
  if (b.size() != sizeof(U)) return Fail("oracle: binary float of {} bytes", b.size());
  U bits = 0;
  for (unsigned char c : b) bits = static_cast<U>((bits << 8) | c);
  constexpr U sign = U(1) << (8 * sizeof(U) - 1);
  // The wire form sorts as plain bytes: positives have the sign bit flipped, negatives have every
  // bit inverted. So bf800000 becomes 3f800000 (1.0), and 407fffff becomes bf800000 (-1.0).
  bits = (bits & sign) ? (bits & ~sign) : ~bits;
  F v;
  std::memcpy(&v, &bits, sizeof v);
  // to_chars would write "nan" and "inf"; the infinities are spelled here as NumberText spells
  // them.
  if (v != v) return std::string("NaN");
  if (v == std::numeric_limits<F>::infinity()) return std::string("Infinity");
  if (v == -std::numeric_limits<F>::infinity()) return std::string("-Infinity");
  char buf[64];
  // v keeps its own width, so a float 0.1 prints as "0.1" and not with the extra digits of its
  // double value.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return Fail("oracle: unprintable binary float");
  return std::string(buf, end);
}

std::string twoDigits(int v) { return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

Result<std::string> timeText(const Column& c, std::string_view b) {
  const auto at = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(b[i])); };
  if (b.size() < 7) return Fail("oracle: time value of {} bytes", b.size());
  const bool zoned = c.type == kTimestampTz;
  // A DATE has exactly 7 bytes; a timestamp adds 4 for the nanoseconds, or leaves them out, and
  // only a zoned one may add 2 more for its zone.
  if (c.type == kDate ? b.size() != 7 : (b.size() != 7 && b.size() != 11 && !(zoned && b.size() == 13)))
    return Fail("oracle: time value of {} bytes", b.size());
  // Century and year are stored plus 100, the time fields plus 1: bytes 120, 124 give 2024, and an
  // hour byte of 1 is midnight.
  CivilTime t{.year = (at(0) - 100) * 100 + (at(1) - 100), .month = at(2), .day = at(3), .hour = at(4) - 1,
              .minute = at(5) - 1, .second = at(6) - 1, .nanos = b.size() >= 11 ? tns::GetU32(b, 7) : 0};
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59 || t.nanos > 999'999'999) {
    return Fail("oracle: time value out of range");
  }
  // A time without a zone (DATE, TIMESTAMP, and a local time zone's, which
  // the session gives in UTC) is read as UTC, as RFC 3339 wants a zone. A
  // zoned time is UTC; its zone is an offset, or a region this client
  // cannot name, in which case the time stays in UTC.
  Zone zone = Zone::Utc();
  if (zoned && b.size() == 13 && !(at(11) & 0x80)) {
    // The hour is stored plus 20 and the minute plus 60: bytes 25, 90 give 330 minutes (+05:30),
    // and 12, 60 give -480.
    const int offsetMinutes = (at(11) - 20) * 60 + (at(12) - 60);
    if (offsetMinutes < -15 * 60 || offsetMinutes > 15 * 60) return Fail("oracle: time zone out of range");
    // t holds UTC so far; it is moved to the zone's wall clock to match the offset printed beside
    // it.
    t = CivilFromUnix(UnixFromCivil(t) + int64_t{offsetMinutes} * 60, t.nanos);
    zone = Zone::Offset(offsetMinutes);
  }
  Fraction fraction{0, false};
  // A scale outside 0 to 9 falls back to 6 digits.
  if (c.type != kDate) fraction.digits = c.scale > 0 && c.scale <= 9 ? c.scale : (c.scale == 0 ? 0 : 6);
  return Rfc3339(t, fraction, zone);
}

}  // namespace

Result<std::string> NumberText(std::string_view b) {
  if (b.empty() || b.size() > 22) return Fail("oracle: number of {} bytes", b.size());
  const auto first = static_cast<uint8_t>(b[0]);
  if (b.size() == 1 && first == 0x80) return std::string("0");
  if (b.size() == 1 && first == 0x00) return std::string("-Infinity");
  // Must come before the general path, where the byte 101 would decode to 100 and be refused as
  // malformed.
  if (b.size() == 2 && first == 0xff && static_cast<uint8_t>(b[1]) == 101) return std::string("Infinity");
  const bool positive = first & 0x80;
  // The value is a run of base-100 digits, the first weighted by 100 to this exponent. Bytes c2 02
  // 18 2e have exponent 1 and digits 1, 23, 45, which gives 123.45.
  int exponent = positive ? first - 193 : 62 - first;
  std::string_view digits = b.substr(1);
  // Negative numbers may end in a 102 byte; left in place it would decode to -1 and fail. So 3e 60
  // 66 is -5.
  if (!positive && !digits.empty() && static_cast<uint8_t>(digits.back()) == 102) digits.remove_suffix(1);
  if (digits.empty()) return Fail("oracle: number without digits");
  std::string pairs;
  for (unsigned char c : digits) {
    const int d = positive ? c - 1 : 101 - c;
    if (d < 0 || d > 99) return Fail("oracle: malformed number");
    pairs += twoDigits(d);
  }
  std::string whole, frac;
  // With two whole pairs, "012345" splits into "0123" and "45". A count of zero or less puts zero
  // pairs before the fraction: exponent -2 with digit 10 gives "0010", printed as 0.001.
  const int wholePairs = exponent + 1;
  if (wholePairs > 0) {
    const size_t n = static_cast<size_t>(wholePairs) * 2;
    if (pairs.size() < n) pairs.append(n - pairs.size(), '0');
    whole = pairs.substr(0, n);
    frac = pairs.substr(n);
  } else {
    whole = "0";
    frac = std::string(static_cast<size_t>(-wholePairs) * 2, '0') + pairs;
  }
  const size_t nonzero = whole.find_first_not_of('0');
  whole = nonzero == std::string::npos ? "0" : whole.substr(nonzero);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  std::string out = positive ? "" : "-";
  out += whole;
  if (!frac.empty()) out += "." + frac;
  return out;
}

// Takes a value that is not NULL; the caller handles RawValue's nullopt first.
Result<std::string> ValueText(const Column& c, std::string_view b) {
  switch (c.type) {
    case kVarchar:
    case kChar:
      if (c.csfrm == kFormNational) return Utf16Text(b);
      return std::string(b);
    case kRaw:
      return std::string(b);
    case kNumber:
      return NumberText(b);
    case kBinaryFloat:
      return ieeeText<float, uint32_t>(b);
    case kBinaryDouble:
      return ieeeText<double, uint64_t>(b);
    case kDate:
    case kTimestamp:
    case kTimestampLtz:
    case kTimestampTz:
      return timeText(c, b);
    case kClob:
    case kBlob:
      return Fail("oracle: a LOB is read through its locator");
    default:
      return Fail("oracle: this client does not read {} values", typeName(c.type));
  }
}

// Fields that are not kept must still be read, in this order, since nothing else marks where the
// next one starts.
Result<std::vector<Column>> ReadDescribe(tns::Reader& r) {
  r.Bytes();  // the description in the server's own form
  r.UInt();   // longest row
  const uint64_t n = r.UInt();
  if (n > kMaxColumns) return Fail("oracle: malformed column count {}", n);
  if (n > 0) r.U8();
  std::vector<Column> columns;
  for (uint64_t i = 0; i < n && r.ok(); ++i) {
    Column c;
    c.type = r.U8();
    r.U8();  // flags
    c.precision = static_cast<int8_t>(r.U8());
    // Signed, as a scale can be negative: byte 0x81 is -127.
    c.scale = static_cast<int8_t>(r.U8());
    c.bufferSize = static_cast<uint32_t>(r.UInt());
    r.UInt();  // array elements
    r.UInt();  // content flags
    // The count only tells whether a byte string follows; the string carries its own length.
    if (r.UInt() > 0) r.Bytes();  // type identifier
    r.UInt();                     // type version
    c.charset = static_cast<uint16_t>(r.UInt());
    c.csfrm = r.U8();
    r.UInt();  // largest value
    if (kFieldVersion >= 8) r.UInt();  // column id
    r.U8();                            // nulls allowed
    r.U8();
    if (r.UInt() > 0) c.name = r.Bytes();
    if (r.UInt() > 0) r.Bytes();  // schema
    if (r.UInt() > 0) r.Bytes();  // type name
    r.UInt();                     // position
    r.UInt();                     // flags
    columns.push_back(std::move(c));
  }
  if (r.UInt() > 0) r.Bytes();  // current date
  for (int i = 0; i < 4; ++i) r.UInt();
  if (r.UInt() > 0) r.Bytes();
  return columns;
}

Result<void> CheckReadable(const std::vector<Column>& columns) {
  for (const Column& c : columns) {
    if (!readable(c.type))
      return Fail("oracle: column {} is of a type this client does not read ({})", c.name, typeName(c.type));
  }
  return {};
}

void ReadRowHeader(tns::Reader& r, BitVector* bits) {
  r.U8();    // flags
  r.UInt();  // requests
  r.UInt();  // iteration
  r.UInt();  // iterations
  r.UInt();  // buffer length
  // With a length of 0, *bits keeps what the caller passed in. An oversized length marks the input
  // malformed rather than truncated, so it isn't taken for a message that continues in the next
  // packet.
  if (const uint64_t n = r.UInt(); n > 0 && n <= tns::kMaxPacket) {
    r.U8();
    *bits = r.Raw(n);
  } else if (n > 0) {
    r.Invalid<int>();
  }
  if (r.UInt() > 0) r.Bytes();  // row address
}

void ReadBitVector(tns::Reader& r, size_t columns, BitVector* bits) {
  r.UInt();  // columns sent
  *bits = r.Raw((columns + 7) / 8);
}

Result<RawRow> ReadRow(tns::Reader& r, const std::vector<Column>& columns, const BitVector& bits,
                       const RawRow* previous) {
  RawRow row;
  row.reserve(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    // Bits run from the lowest up: 0x05 over three columns means columns 0 and 2 are sent and
    // column 1 is copied. Columns beyond the vector's end count as sent.
    if (!bits.empty() && i / 8 < bits.size() && !(static_cast<uint8_t>(bits[i / 8]) & (1u << (i % 8)))) {
      if (previous == nullptr || previous->size() != columns.size())
        return Fail("oracle: a row repeats a value of no row before it");
      row.push_back((*previous)[i]);
      continue;
    }
    if (IsLob(columns[i].type)) {
      // The locator's length (0: NULL), the LOB's length and chunk size,
      // then the locator.
      const uint64_t locatorLength = r.UInt();
      // A failed read returns 0, which would otherwise pass for a NULL.
      if (!r.ok()) return row;
      if (locatorLength == 0) {
        row.emplace_back();
        continue;
      }
      RawValue v;
      v.lobLength = r.UInt();
      r.UInt();
      v.bytes = r.Bytes();
      if (!r.ok()) return row;
      if (v.bytes->empty()) return Fail("oracle: a LOB value without a locator");
      row.push_back(std::move(v));
      continue;
    }
    const uint8_t len = r.U8();
    if (!r.ok()) return row;
    // The length byte is read here rather than by Reader::Bytes, which would take 0xff as a length
    // of 255 instead of NULL.
    if (len == 0 || len == 0xff) {
      row.emplace_back();
      continue;
    }
    std::string raw;
    if (len == 0xfe) {
      raw = r.ChunkedAfterMarker();
    } else {
      raw = r.Raw(len);
    }
    // Checked before the push, so a value cut short doesn't enter the row as an empty string.
    if (!r.ok()) return row;
    row.push_back(RawValue{.bytes = std::move(raw)});
  }
  return row;
}

}  // namespace morvelin::sqldb::oracle_rows
