// The HANA test server's own codec of the SQL command network protocol,
// kept apart from any client's. Little-endian throughout:
//   the initialisation: a request of 14 bytes (4 filler bytes of 0xFF, the
//     product version (a byte and a 2-byte minor), the protocol version
//     likewise, a reserved byte, the option count, then (id, value) pairs:
//     one, the endianness) answered by 8 (product and protocol versions, two
//     reserved bytes);
//   a message: a header of 32 bytes (session id, packet count, the length
//     and the size of the variable part, the segment count, packet options,
//     a reserved byte, the compressed length, 4 reserved bytes), then its
//     segments, each a header of 24 bytes (length, offset, part count,
//     segment number, kind; a request's message type, commit flag and
//     command options, or a reply's reserved byte and 2-byte function code;
//     8 reserved bytes) and its parts, each a header of 16 bytes (kind,
//     attributes, argument count (-1: the 4-byte big count that follows
//     says it), buffer length, buffer size) and the buffer, filled to a
//     multiple of 8;
//   the field lists of the authentication parts (a 2-byte count, each field
//     a length byte and its bytes), the client proof (a list of one field
//     whose count goes big-endian), the SCRAMSHA256 proof itself, the
//     connect options (id, type code, value of that type), the error part,
//     result-set metadata, the values of a row in the forms of data format
//     version 7 (DAYDATE, SECONDTIME, SECONDDATE, LONGDATE, BOOLEAN), LOB
//     descriptors and the read-LOB request and reply, and text in CESU-8.
// A request that breaks these forms is refused (nullopt): the server ends
// the connection, as a server that cannot frame what it read must.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/strconv.h"

namespace fake::hanacodec {

// Message types of requests.
inline constexpr int8_t kExecuteDirect = 2, kReadLob = 16, kAuthenticate = 65, kConnect = 66,
                        kCloseResultSet = 69, kFetchNext = 71, kDisconnect = 77;
// Function codes of replies.
inline constexpr int16_t kFunctionDDL = 1, kFunctionInsert = 2, kFunctionUpdate = 3, kFunctionDelete = 4,
                         kFunctionSelect = 5, kFunctionFetch = 10, kFunctionConnect = 14,
                         kFunctionReadLob = 16, kFunctionDisconnect = 18;
// Segment kinds.
inline constexpr int8_t kSegmentRequest = 1, kSegmentReply = 2, kSegmentError = 5;
// Part kinds.
inline constexpr int8_t kPartCommand = 3, kPartResultSet = 5, kPartError = 6, kPartRowsAffected = 12,
                        kPartResultSetId = 13, kPartReadLobRequest = 17, kPartReadLobReply = 18,
                        kPartAuthentication = 33, kPartConnectOptions = 42, kPartFetchSize = 45,
                        kPartResultSetMetadata = 48;
// Part attributes.
inline constexpr int8_t kLastPacket = 1, kNextPacket = 2;
// Connect options.
inline constexpr int8_t kOptionDataFormatVersion2 = 23;
// Options of a LOB value.
inline constexpr int8_t kLobNull = 1, kLobDataIncluded = 2, kLobLastData = 4;

// Type codes of values, named as the protocol names the types.
namespace types {
inline constexpr int8_t kTinyInt = 1, kSmallInt = 2, kInt = 3, kBigInt = 4, kDecimal = 5, kReal = 6,
                        kDouble = 7, kChar = 8, kVarChar = 9, kNChar = 10, kNVarChar = 11, kBinary = 12,
                        kVarBinary = 13, kDate = 14, kTime = 15, kTimestamp = 16, kClob = 25, kNClob = 26,
                        kBlob = 27, kBoolean = 28, kString = 29, kNString = 30, kBString = 33, kText = 51,
                        kShortText = 52, kLongDate = 61, kSecondDate = 62, kDayDate = 63, kSecondTime = 64;
}  // namespace types
using namespace types;

inline constexpr size_t kInitRequestLength = 14, kMessageHeader = 32, kSegmentHeader = 24, kPartHeader = 16;
// What a request may carry at most (the clients' packets are far smaller).
inline constexpr uint32_t kMaxRequest = 16u << 20;

// Integers little-endian, byte by byte.
template <class T>
void Put(std::string& out, T v) {
  static_assert(std::is_integral_v<T>);
  auto u = static_cast<std::make_unsigned_t<T>>(v);
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
template <class T>
T Get(std::string_view in, size_t at) {
  static_assert(std::is_integral_v<T>);
  std::make_unsigned_t<T> u = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    u |= static_cast<std::make_unsigned_t<T>>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return static_cast<T>(u);
}
inline size_t Filled(size_t n) { return (n + 7) & ~size_t{7}; }

struct Part {
  int8_t kind = 0;
  int8_t attributes = 0;
  int32_t arguments = 1;
  std::string buffer;
};

struct Request {
  int64_t sessionId = 0;
  int32_t packetCount = 0;
  int8_t messageType = 0;
  std::vector<Part> parts;
  const Part* Find(int8_t kind) const {
    for (const auto& p : parts) {
      if (p.kind == kind) return &p;
    }
    return nullptr;
  }
};

struct Reply {
  int64_t sessionId = 0;
  int8_t kind = kSegmentReply;
  int16_t functionCode = 0;
  std::vector<Part> parts;
};

// The initialisation request: filler, any product version, protocol major
// version 4, and one option, the endianness, which must be little.
inline bool IsInitRequest(std::string_view b) {
  return b.size() == kInitRequestLength && b.substr(0, 4) == "\xff\xff\xff\xff" && b[7] == 4 && b[11] == 1 &&
         b[12] == 1 && b[13] == 1;
}
// Product version 4.20, protocol version 4.1.
inline std::string InitReply() {
  std::string out;
  Put<int8_t>(out, 4);
  Put<int16_t>(out, 20);
  Put<int8_t>(out, 4);
  Put<int16_t>(out, 1);
  out.append(2, '\0');
  return out;
}

// One request through read(char*, n) (false: the client left), a message of
// one request segment whose parts lie within it.
template <class ReadFn>
std::optional<Request> ReadRequest(ReadFn&& read) {
  char head[kMessageHeader];
  if (!read(head, sizeof head)) return std::nullopt;
  const std::string_view h(head, sizeof head);
  Request r;
  r.sessionId = Get<int64_t>(h, 0);
  r.packetCount = Get<int32_t>(h, 8);
  const auto length = Get<uint32_t>(h, 12);
  if (length < kSegmentHeader || length > kMaxRequest || Get<int16_t>(h, 20) != 1) return std::nullopt;
  std::string body(length, '\0');
  if (!read(body.data(), body.size())) return std::nullopt;
  const auto segment = Get<int32_t>(body, 0);
  const auto parts = Get<int16_t>(body, 8);
  if (segment < static_cast<int32_t>(kSegmentHeader) || static_cast<uint32_t>(segment) > length ||
      Get<int32_t>(body, 4) != 0 || parts < 0 || Get<int8_t>(body, 12) != kSegmentRequest)
    return std::nullopt;
  r.messageType = Get<int8_t>(body, 13);
  const auto end = static_cast<size_t>(segment);
  size_t at = kSegmentHeader;
  for (int16_t i = 0; i < parts; ++i) {
    if (end - at < kPartHeader) return std::nullopt;
    Part p;
    p.kind = Get<int8_t>(body, at);
    p.attributes = Get<int8_t>(body, at + 1);
    const auto count = Get<int16_t>(body, at + 2);
    p.arguments = count == -1 ? Get<int32_t>(body, at + 4) : count;
    const auto size = Get<int32_t>(body, at + 8);
    at += kPartHeader;
    if (p.arguments < 0 || size < 0 || static_cast<size_t>(size) > end - at) return std::nullopt;
    p.buffer = body.substr(at, static_cast<size_t>(size));
    at += std::min(Filled(static_cast<size_t>(size)), end - at);
    r.parts.push_back(std::move(p));
  }
  return r;
}

// A reply message of one segment.
inline std::string EncodeReply(const Reply& m, int32_t packetCount) {
  std::string parts;
  for (const auto& p : m.parts) {
    Put<int8_t>(parts, p.kind);
    Put<int8_t>(parts, p.attributes);
    Put<int16_t>(parts, p.arguments > 32767 ? int16_t{-1} : static_cast<int16_t>(p.arguments));
    Put<int32_t>(parts, p.arguments > 32767 ? p.arguments : 0);
    Put<int32_t>(parts, static_cast<int32_t>(p.buffer.size()));
    Put<int32_t>(parts, static_cast<int32_t>(Filled(p.buffer.size())));
    parts += p.buffer;
    parts.append(Filled(p.buffer.size()) - p.buffer.size(), '\0');
  }
  const auto length = static_cast<uint32_t>(kSegmentHeader + parts.size());
  std::string out;
  Put<int64_t>(out, m.sessionId);
  Put<int32_t>(out, packetCount);
  Put<uint32_t>(out, length);
  Put<uint32_t>(out, length);
  Put<int16_t>(out, 1);   // segments
  out.append(2, '\0');    // packet options, reserved
  Put<uint32_t>(out, 0);  // not compressed
  out.append(4, '\0');
  Put<int32_t>(out, static_cast<int32_t>(length));
  Put<int32_t>(out, 0);  // offset
  Put<int16_t>(out, static_cast<int16_t>(m.parts.size()));
  Put<int16_t>(out, 1);  // segment number
  Put<int8_t>(out, m.kind);
  Put<int8_t>(out, 0);
  Put<int16_t>(out, m.functionCode);
  out.append(8, '\0');
  return out + parts;
}

// Field lists: a 2-byte count, each field a length byte and its bytes (the
// fields of a login are all short; a longer one is refused).
inline std::string EncodeFields(const std::vector<std::string>& fields) {
  std::string out;
  Put<uint16_t>(out, static_cast<uint16_t>(fields.size()));
  for (const auto& f : fields) {
    if (f.size() > 245) throw std::length_error("hana: a field of more than 245 bytes");
    Put<uint8_t>(out, static_cast<uint8_t>(f.size()));
    out += f;
  }
  return out;
}
inline std::optional<std::vector<std::string>> DecodeFields(std::string_view b) {
  if (b.size() < 2) return std::nullopt;
  const auto count = Get<uint16_t>(b, 0);
  std::vector<std::string> out;
  size_t at = 2;
  for (uint16_t i = 0; i < count; ++i) {
    if (at >= b.size()) return std::nullopt;
    const size_t len = static_cast<uint8_t>(b[at++]);
    if (len > 245 || len > b.size() - at) return std::nullopt;
    out.emplace_back(b.substr(at, len));
    at += len;
  }
  if (at != b.size()) return std::nullopt;
  return out;
}
// The client proof inside the connect request: a list of one field whose
// count is written big-endian.
inline std::optional<std::string> DecodeProof(std::string_view b) {
  if (b.size() < 3 || b[0] != 0 || b[1] != 1 || static_cast<uint8_t>(b[2]) != b.size() - 3)
    return std::nullopt;
  return std::string(b.substr(3));
}

// SCRAMSHA256: the salted password is HMAC-SHA256 keyed with the password
// over the salt, the key its SHA-256; the client signs salt, server key
// and client key with HMAC-SHA256 keyed with the key's SHA-256, and proves
// the password by that signature XOR the key.
inline std::string Sha256(std::string_view data) {
  unsigned char out[32];
  size_t n = 0;
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, data.data(), data.size(), out, &n) != 1) std::abort();
  return std::string(reinterpret_cast<char*>(out), n);
}
inline std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[32];
  size_t n = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, sizeof out,
                &n) == nullptr)
    std::abort();
  return std::string(reinterpret_cast<char*>(out), n);
}
inline std::string ClientProof(std::string_view password, std::string_view salt, std::string_view serverKey,
                               std::string_view clientKey) {
  const std::string key = Sha256(HmacSha256(password, salt));
  const std::string signed_ =
      HmacSha256(Sha256(key), std::string(salt) + std::string(serverKey) + std::string(clientKey));
  std::string proof = key;
  for (size_t i = 0; i < proof.size(); ++i) proof[i] = static_cast<char>(proof[i] ^ signed_[i]);
  return proof;
}

// Connect options: id, type code, and a value of that type (a byte for
// BOOLEAN and TINYINT, 4 bytes for INT, 8 for BIGINT and DOUBLE, a 2-byte
// length and the bytes for STRING and BSTRING). Numbers are kept as they
// are, texts in `text`.
struct Option {
  int8_t id = 0;
  int8_t type = kInt;
  int64_t number = 0;
  std::string text;
};
inline std::optional<std::vector<Option>> DecodeOptions(const Part& p) {
  const std::string_view b = p.buffer;
  std::vector<Option> out;
  size_t at = 0;
  for (int32_t i = 0; i < p.arguments; ++i) {
    if (b.size() - at < 2) return std::nullopt;
    Option o{Get<int8_t>(b, at), Get<int8_t>(b, at + 1)};
    at += 2;
    size_t width = 0;
    if (o.type == kBoolean || o.type == kTinyInt) {
      width = 1;
    } else if (o.type == kInt) {
      width = 4;
    } else if (o.type == kBigInt || o.type == kDouble) {
      width = 8;
    } else if (o.type == kString || o.type == kBString) {
      if (b.size() - at < 2) return std::nullopt;
      width = Get<uint16_t>(b, at);
      at += 2;
    } else {
      return std::nullopt;
    }
    if (b.size() - at < width) return std::nullopt;
    if (o.type == kString || o.type == kBString) {
      o.text = std::string(b.substr(at, width));
    } else if (width == 1) {
      o.number = Get<int8_t>(b, at);
    } else if (width == 4) {
      o.number = Get<int32_t>(b, at);
    } else {
      o.number = Get<int64_t>(b, at);
    }
    at += width;
    out.push_back(std::move(o));
  }
  if (at != b.size()) return std::nullopt;
  return out;
}
inline std::string EncodeIntOption(int8_t id, int32_t value) {
  std::string out;
  Put<int8_t>(out, id);
  Put<int8_t>(out, kInt);
  Put<int32_t>(out, value);
  return out;
}

// An error part's error: code, position, text length, level (1: error),
// SQL state, text.
inline std::string EncodeError(int32_t code, std::string_view text) {
  std::string out;
  Put<int32_t>(out, code);
  Put<int32_t>(out, 0);
  Put<int32_t>(out, static_cast<int32_t>(text.size()));
  Put<int8_t>(out, 1);
  out += "HY000";
  out += text;
  return out;
}

// Text in CESU-8: a character past U+FFFF as its two UTF-16 surrogates of
// three bytes each. Text that is no UTF-8 goes as it is.
inline std::string Cesu8(const std::string& utf8) {
  std::string out;
  const auto put3 = [&out](uint32_t u) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > utf8.size()) return utf8;
    uint32_t cp = n == 1 ? b : b & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) return utf8;
      cp = cp << 6 | (c & 0x3F);
    }
    if (n == 4) {
      put3(0xD800 + ((cp - 0x10000) >> 10));
      put3(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out.append(utf8, i, n);
    }
    i += n;
  }
  return out;
}

// The UTF-16 units of CESU-8 text, as a character LOB counts them: one for
// each sequence.
inline int64_t Units(std::string_view cesu8) {
  int64_t n = 0;
  for (char c : cesu8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// CESU-8 text (a statement) in UTF-8; nullopt when it is none.
inline std::optional<std::string> Utf8(std::string_view cesu8) {
  std::vector<uint32_t> units;
  for (size_t i = 0; i < cesu8.size();) {
    const auto b = static_cast<unsigned char>(cesu8[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
    if (n == 0 || i + n > cesu8.size()) return std::nullopt;
    uint32_t u = n == 1 ? b : b & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(cesu8[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      u = u << 6 | (c & 0x3F);
    }
    units.push_back(u);
    i += n;
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp < 0xE000) {
      return std::nullopt;
    }
    ::morvelin::strconv::AppendRune(out, cp);
  }
  return out;
}

// Result-set metadata: per column 24 bytes (options (2: nullable), type,
// fraction, length, 2 reserved bytes, the offsets of the table, schema,
// column and display names in the name area, -1 for none), then the names,
// each a length byte and its CESU-8.
struct Column {
  std::string name;
  int8_t type = kNVarChar;
  int16_t fraction = 0, length = 0;
};
inline std::string EncodeMetadata(const std::vector<Column>& columns) {
  std::string described, names;
  for (const auto& c : columns) {
    const auto offset = static_cast<int32_t>(names.size());
    const std::string name = Cesu8(c.name);
    names += static_cast<char>(name.size());
    names += name;
    Put<int8_t>(described, 2);
    Put<int8_t>(described, c.type);
    Put<int16_t>(described, c.fraction);
    Put<int16_t>(described, c.length);
    Put<int16_t>(described, 0);
    Put<int32_t>(described, -1);
    Put<int32_t>(described, -1);
    Put<int32_t>(described, offset);
    Put<int32_t>(described, offset);
  }
  return described + names;
}

// A value of variable length: a length byte up to 245, 246 and 2 bytes, 247
// and 4 bytes; 255 alone is NULL.
inline std::string LengthPrefixed(std::string_view data) {
  std::string out;
  if (data.size() <= 245) {
    Put<uint8_t>(out, static_cast<uint8_t>(data.size()));
  } else if (data.size() <= 32767) {
    Put<uint8_t>(out, 246);
    Put<int16_t>(out, static_cast<int16_t>(data.size()));
  } else {
    Put<uint8_t>(out, 247);
    Put<int32_t>(out, static_cast<int32_t>(data.size()));
  }
  return out + std::string(data);
}
inline constexpr char kNullLength = '\xff';

// Days from 0001-01-01 of the Julian calendar (day 0), as the server counts
// them: in the Julian calendar up to 1582-10-04, in the Gregorian from the
// next day, 1582-10-15, on.
inline int64_t DayIndex(int year, int month, int day) {
  static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool gregorian = year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)));
  const bool leap = year % 4 == 0 && (!gregorian || year % 100 != 0 || year % 400 == 0);
  const int64_t before = year - 1;
  int64_t days = 365 * before + before / 4 + kDaysBefore[month - 1] + (month > 2 && leap) + (day - 1);
  // Gregorian 0001-01-01 is Julian 0001-01-03.
  if (gregorian) days += before / 400 - before / 100 + 2;
  return days;
}

// The NULL values of the day-count types.
inline constexpr int64_t kLongDateNull = 3155380704000000001, kSecondDateNull = 315538070401;
inline constexpr int32_t kDayDateNull = 3652062, kSecondTimeNull = 86402;

// A decimal128 (BID) from its digits ("-12.345"): 34 digits at most, more
// rounded away into the exponent (half to even).
inline std::string Decimal128(const std::string& text) {
  const bool negative = text[0] == '-';
  std::string digits;
  int exponent = 0;
  bool fraction = false;
  for (char c : text) {
    if (c == '.') fraction = true;
    if (c < '0' || c > '9') continue;
    digits += c;
    if (fraction) --exponent;
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  if (digits.size() > 34) {
    const std::string rest = digits.substr(34);
    digits.resize(34);
    exponent += static_cast<int>(rest.size());
    const bool tie = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
    if (rest[0] > '5' || (rest[0] == '5' && !tie) || (tie && (digits.back() - '0') % 2 == 1)) {
      size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
      } else {
        ++digits[i - 1];
      }
    }
  }
  unsigned __int128 coefficient = 0;
  for (char c : digits) coefficient = coefficient * 10 + static_cast<unsigned>(c - '0');
  auto high = static_cast<uint64_t>(coefficient >> 64);
  high |= static_cast<uint64_t>(exponent + 6176) << 49;
  if (negative) high |= uint64_t{1} << 63;
  std::string out;
  Put<uint64_t>(out, static_cast<uint64_t>(coefficient));
  Put<uint64_t>(out, high);
  return out;
}

namespace detail {
inline int64_t Seconds(const std::string& t) {  // "HH:MM:SS"
  return std::stoll(t.substr(0, 2)) * 3600 + std::stoll(t.substr(3, 2)) * 60 + std::stoll(t.substr(6, 2));
}
inline int64_t Day(const std::string& d) {  // "YYYY-MM-DD"
  return DayIndex(std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)), std::stoi(d.substr(8, 2)));
}
// 100 ns ticks of the fraction of "... HH:MM:SS.fffffff".
inline int64_t Ticks(const std::string& ts) {
  if (ts.size() <= 20) return 0;
  std::string f = ts.substr(20);
  f.resize(7, '0');
  return std::stoll(f);
}
inline double Float(const std::string& v) {
  if (v == "NaN") return std::nan("");
  if (v == "Infinity") return HUGE_VAL;
  if (v == "-Infinity") return -HUGE_VAL;
  return std::strtod(v.c_str(), nullptr);
}
}  // namespace detail

// A value of a row (any type but a LOB) from its text: integers and
// decimals in digits, floats as digits or "NaN"/"Infinity"/"-Infinity",
// booleans "true"/"false", dates "2024-02-29", times "13:45:30", timestamps
// "2024-02-29 13:45:30.1234567" (fraction optional), text as UTF-8 (sent as
// CESU-8), bytes as they are.
inline std::string Value(int8_t type, const std::optional<std::string>& v) {
  using namespace detail;
  std::string out;
  switch (type) {
    case kTinyInt:
    case kSmallInt:
    case kInt:
    case kBigInt: {
      // An indicator byte (0: NULL) before the number.
      Put<uint8_t>(out, v ? 1 : 0);
      if (!v) return out;
      const int64_t n = std::stoll(*v);
      if (type == kTinyInt) Put<uint8_t>(out, static_cast<uint8_t>(n));
      if (type == kSmallInt) Put<int16_t>(out, static_cast<int16_t>(n));
      if (type == kInt) Put<int32_t>(out, static_cast<int32_t>(n));
      if (type == kBigInt) Put<int64_t>(out, n);
      return out;
    }
    case kDecimal:
      if (!v) return std::string(15, '\0') + '\x70';
      return Decimal128(*v);
    case kReal:
      Put<uint32_t>(out, v ? std::bit_cast<uint32_t>(static_cast<float>(Float(*v))) : 0xFFFFFFFFu);
      return out;
    case kDouble:
      Put<uint64_t>(out, v ? std::bit_cast<uint64_t>(Float(*v)) : ~uint64_t{0});
      return out;
    case kBoolean:  // 0 false, 1 NULL, 2 true
      Put<uint8_t>(out, !v ? 1 : *v == "true" ? 2 : 0);
      return out;
    // The day-count types count from 1; 0 is never sent.
    case kDayDate:
      Put<int32_t>(out, v ? static_cast<int32_t>(Day(*v) + 1) : kDayDateNull);
      return out;
    case kSecondTime:
      Put<int32_t>(out, v ? static_cast<int32_t>(Seconds(*v) + 1) : kSecondTimeNull);
      return out;
    case kSecondDate:
      Put<int64_t>(out, v ? Day(*v) * 86400 + Seconds(v->substr(11)) + 1 : kSecondDateNull);
      return out;
    case kLongDate:
      Put<int64_t>(
          out, v ? (Day(*v) * 86400 + Seconds(v->substr(11))) * 10'000'000 + Ticks(*v) + 1 : kLongDateNull);
      return out;
    // The older types: a date as its year (the high bit set: not NULL), its
    // month from 0 and its day; a time as its hour (the high bit set), its
    // minute and its milliseconds; a timestamp as both.
    case kDate:
    case kTime:
    case kTimestamp: {
      if (type != kTime) {
        if (!v) return std::string(type == kDate ? 4 : 8, '\0');
        Put<uint16_t>(out, static_cast<uint16_t>(std::stoi(v->substr(0, 4)) | 0x8000));
        Put<uint8_t>(out, static_cast<uint8_t>(std::stoi(v->substr(5, 2)) - 1));
        Put<uint8_t>(out, static_cast<uint8_t>(std::stoi(v->substr(8, 2))));
      }
      if (type != kDate) {
        if (!v) return std::string(4, '\0');
        const std::string t = type == kTime ? *v : v->substr(11);
        Put<uint8_t>(out, static_cast<uint8_t>(std::stoi(t.substr(0, 2)) | 0x80));
        Put<uint8_t>(out, static_cast<uint8_t>(std::stoi(t.substr(3, 2))));
        const int ms =
            std::stoi(t.substr(6, 2)) * 1000 + (type == kTimestamp ? static_cast<int>(Ticks(*v) / 10000) : 0);
        Put<uint16_t>(out, static_cast<uint16_t>(ms));
      }
      return out;
    }
    case kVarBinary:
    case kBinary:
    case kBString:
      return v ? LengthPrefixed(*v) : std::string(1, kNullLength);
    default:
      return v ? LengthPrefixed(Cesu8(*v)) : std::string(1, kNullLength);
  }
}

// A LOB in a row: its type and options alone when NULL; else 2 reserved
// bytes, its length in characters (UTF-16 units of a character LOB, bytes of
// a BLOB) and in bytes, its 8-byte locator, and the length and bytes of the
// piece the row carries.
inline std::string NullLob(int8_t type) {
  std::string out;
  Put<int8_t>(out, type);
  Put<int8_t>(out, kLobNull);
  return out;
}
inline std::string LobValue(int8_t type, int8_t options, int64_t chars, int64_t bytes,
                            std::string_view locator, std::string_view piece) {
  std::string out;
  Put<int8_t>(out, type);
  Put<int8_t>(out, options);
  Put<int16_t>(out, 0);
  Put<int64_t>(out, chars);
  Put<int64_t>(out, bytes);
  out += locator;
  Put<int32_t>(out, static_cast<int32_t>(piece.size()));
  out += piece;
  return out;
}

// A read-LOB request: the locator, the offset (1: the first unit), the
// length in units, 4 reserved bytes.
struct LobRequest {
  std::string locator;
  int64_t offset = 0;
  int32_t length = 0;
};
inline std::optional<LobRequest> DecodeLobRequest(std::string_view b) {
  if (b.size() != 24) return std::nullopt;
  return LobRequest{std::string(b.substr(0, 8)), Get<int64_t>(b, 8), Get<int32_t>(b, 16)};
}
// Its reply: the locator, options, the length of the data, 3 reserved
// bytes, the data.
inline std::string LobReply(std::string_view locator, int8_t options, int32_t length, std::string_view data) {
  std::string out(locator);
  Put<int8_t>(out, options);
  Put<int32_t>(out, length);
  out.append(3, '\0');
  return out + std::string(data);
}

}  // namespace fake::hanacodec
