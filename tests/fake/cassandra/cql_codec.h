// The Cassandra test node's own codec of the native protocol (version 4),
// kept apart from any client's: frames, the notations of the protocol
// ([short], [int], [string], [long string], [bytes], [string map], type
// options), and column values from JSON in the terms of their CQL type.
//
// Values (null is a missing value throughout):
//   int, bigint, smallint, tinyint, counter, time (nanoseconds of the day):
//     a JSON integer;
//   varint and decimal: their decimal text ("-123456789012345678901234567890",
//     "3.14159"); double and float: a JSON number; boolean: true/false;
//   text, varchar, ascii: a string; blob: "0x" and its hex digits;
//   uuid, timeuuid: the 36-character text; inet: a dotted IPv4 address;
//   timestamp: milliseconds since the epoch; date: days since the epoch;
//   list and set: an array; map: an array of [key, value] pairs.
// Malformed input throws std::runtime_error.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake::cqlcodec {

using Json = nlohmann::json;

[[noreturn]] inline void bad(const std::string& what) { throw std::runtime_error("cql: " + what); }

// Opcodes of the frames.
enum Opcode : uint8_t {
  kError = 0x00,
  kStartup = 0x01,
  kReady = 0x02,
  kAuthenticate = 0x03,
  kOptions = 0x05,
  kSupported = 0x06,
  kQuery = 0x07,
  kResult = 0x08,
  kPrepare = 0x09,
  kExecute = 0x0A,
  kRegister = 0x0B,
  kAuthResponse = 0x0F,
  kAuthSuccess = 0x10,
};

// Type option ids.
enum TypeId : uint16_t {
  kAscii = 0x0001,
  kBigint = 0x0002,
  kBlob = 0x0003,
  kBoolean = 0x0004,
  kCounter = 0x0005,
  kDecimal = 0x0006,
  kDouble = 0x0007,
  kFloat = 0x0008,
  kInt = 0x0009,
  kTimestamp = 0x000B,
  kUuid = 0x000C,
  kVarchar = 0x000D,
  kVarint = 0x000E,
  kTimeuuid = 0x000F,
  kInet = 0x0010,
  kDate = 0x0011,
  kTime = 0x0012,
  kSmallint = 0x0013,
  kTinyint = 0x0014,
  kList = 0x0020,
  kMap = 0x0021,
  kSet = 0x0022,
};

struct CqlType {
  uint16_t id = kVarchar;
  std::vector<CqlType> params;  // element type; key and value types of a map
};
inline CqlType ListOf(CqlType t) { return {kList, {std::move(t)}}; }
inline CqlType SetOf(CqlType t) { return {kSet, {std::move(t)}}; }
inline CqlType MapOf(CqlType k, CqlType v) { return {kMap, {std::move(k), std::move(v)}}; }

// --- writing -----------------------------------------------------------------

inline void putBE(std::string& o, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) o.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void Short(std::string& o, uint16_t v) { putBE(o, v, 2); }
inline void Int(std::string& o, int32_t v) { putBE(o, static_cast<uint32_t>(v), 4); }
inline void String(std::string& o, std::string_view s) {
  Short(o, static_cast<uint16_t>(s.size()));
  o += s;
}
inline void Bytes(std::string& o, const std::string* b) {
  if (b == nullptr) return Int(o, -1);
  Int(o, static_cast<int32_t>(b->size()));
  o += *b;
}
inline void StringList(std::string& o, const std::vector<std::string>& l) {
  Short(o, static_cast<uint16_t>(l.size()));
  for (const auto& s : l) String(o, s);
}
inline void TypeOption(std::string& o, const CqlType& t) {
  Short(o, t.id);
  for (const auto& p : t.params) TypeOption(o, p);
}

// A frame of a response (version 0x84).
inline std::string Frame(int16_t stream, uint8_t opcode, const std::string& body, uint8_t version = 0x84) {
  std::string f;
  f.push_back(static_cast<char>(version));
  f.push_back(0);  // flags
  putBE(f, static_cast<uint16_t>(stream), 2);
  f.push_back(static_cast<char>(opcode));
  putBE(f, body.size(), 4);
  return f + body;
}

inline std::string ErrorBody(int32_t code, const std::string& message) {
  std::string b;
  Int(b, code);
  String(b, message);
  return b;
}

namespace detail {

// Two's complement, big-endian, in the fewest bytes, of a decimal integer text.
inline std::string varintBytes(const std::string& text) {
  if (text.empty()) bad("empty varint");
  const bool negative = text[0] == '-';
  std::string digits = text.substr(negative || text[0] == '+' ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
    bad("malformed varint " + text);
  // The magnitude's bytes, least significant first, by long division by 256.
  std::vector<uint8_t> mag;
  while (!(digits.size() == 1 && digits[0] == '0')) {
    std::string quotient;
    unsigned rest = 0;
    for (char c : digits) {
      rest = rest * 10 + static_cast<unsigned>(c - '0');
      if (!quotient.empty() || rest / 256 != 0) quotient.push_back(static_cast<char>('0' + rest / 256));
      rest %= 256;
    }
    mag.push_back(static_cast<uint8_t>(rest));
    digits = quotient.empty() ? "0" : quotient;
  }
  if (mag.empty()) mag.push_back(0);
  if (negative) {  // two's complement: invert and add one
    unsigned carry = 1;
    for (auto& b : mag) {
      const unsigned v = static_cast<uint8_t>(~b) + carry;
      b = static_cast<uint8_t>(v);
      carry = v >> 8;
    }
  }
  // A byte more when the top bit would give the wrong sign; fewer when redundant.
  const bool top = (mag.back() & 0x80) != 0;
  if (top != negative) mag.push_back(negative ? 0xff : 0x00);
  while (mag.size() > 1 && ((mag.back() == 0x00 && (mag[mag.size() - 2] & 0x80) == 0) ||
                            (mag.back() == 0xff && (mag[mag.size() - 2] & 0x80) != 0))) {
    mag.pop_back();
  }
  return std::string(mag.rbegin(), mag.rend());
}

inline std::string uuidBytes(const std::string& text) {
  std::string hex;
  for (char c : text) {
    if (c != '-') hex.push_back(c);
  }
  if (hex.size() != 32 || text.size() != 36) bad("malformed uuid " + text);
  std::string out;
  for (size_t i = 0; i < 32; i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace detail

// The bytes of a value of type t (see the top of this file).
inline std::string Value(const CqlType& t, const Json& v) {
  std::string o;
  auto fixed = [&](int bytes) { putBE(o, static_cast<uint64_t>(v.get<int64_t>()), bytes); };
  switch (t.id) {
    case kTinyint:
      fixed(1);
      break;
    case kSmallint:
      fixed(2);
      break;
    case kInt:
      fixed(4);
      break;
    case kBigint:
    case kCounter:
    case kTime:
    case kTimestamp:
      fixed(8);
      break;
    case kDate:
      putBE(o, static_cast<uint32_t>(v.get<int64_t>() + (int64_t{1} << 31)), 4);
      break;
    case kVarint:
      o = detail::varintBytes(v.get<std::string>());
      break;
    case kDecimal: {
      const std::string text = v.get<std::string>();
      const size_t point = text.find('.');
      const int32_t scale = point == std::string::npos ? 0 : static_cast<int32_t>(text.size() - point - 1);
      std::string unscaled = text;
      if (point != std::string::npos) unscaled.erase(point, 1);
      Int(o, scale);
      o += detail::varintBytes(unscaled);
      break;
    }
    case kDouble: {
      const double d = v.get<double>();
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      putBE(o, bits, 8);
      break;
    }
    case kFloat: {
      const float f = v.get<float>();
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      putBE(o, bits, 4);
      break;
    }
    case kBoolean:
      o.push_back(v.get<bool>() ? 1 : 0);
      break;
    case kAscii:
    case kVarchar:
      o = v.get<std::string>();
      break;
    case kBlob: {
      const std::string hex = v.get<std::string>();
      if (!hex.starts_with("0x") || hex.size() % 2 != 0) bad("a blob is 0x and hex digits: " + hex);
      for (size_t i = 2; i < hex.size(); i += 2)
        o.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      break;
    }
    case kUuid:
    case kTimeuuid:
      o = detail::uuidBytes(v.get<std::string>());
      break;
    case kInet: {
      in_addr a{};
      if (inet_pton(AF_INET, v.get<std::string>().c_str(), &a) != 1) bad("malformed inet " + v.dump());
      o.assign(reinterpret_cast<const char*>(&a), 4);
      break;
    }
    case kList:
    case kSet:
    case kMap: {
      if (!v.is_array()) bad("a collection is an array");
      Int(o, static_cast<int32_t>(v.size()));
      for (const auto& e : v) {
        if (t.id == kMap) {
          if (!e.is_array() || e.size() != 2) bad("a map entry is a [key, value] pair");
          const std::string k = Value(t.params[0], e[0]), val = Value(t.params[1], e[1]);
          Bytes(o, &k);
          Bytes(o, &val);
        } else {
          const std::string b = Value(t.params[0], e);
          Bytes(o, &b);
        }
      }
      break;
    }
    default:
      bad("type " + std::to_string(t.id) + " is not served here");
  }
  return o;
}

// --- reading -----------------------------------------------------------------

struct Request {
  uint8_t version = 0, flags = 0, opcode = 0;
  int16_t stream = 0;
  std::string body;
};

// One request frame through read(char*, n) (false: the peer left); a body
// over `limit` bytes ends the connection.
template <class ReadFn>
bool ReadRequest(ReadFn&& read, Request& r, uint32_t limit = 1u << 24) {
  char h[9];
  if (!read(h, sizeof h)) return false;
  r.version = static_cast<uint8_t>(h[0]);
  r.flags = static_cast<uint8_t>(h[1]);
  r.stream = static_cast<int16_t>((static_cast<uint8_t>(h[2]) << 8) | static_cast<uint8_t>(h[3]));
  r.opcode = static_cast<uint8_t>(h[4]);
  uint32_t len = 0;
  for (int i = 5; i < 9; ++i) len = (len << 8) | static_cast<uint8_t>(h[i]);
  if (len > limit) return false;
  r.body.assign(len, '\0');
  return len == 0 || read(r.body.data(), len);
}

// Reads the notations of a request body in order.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  uint8_t Byte() { return static_cast<uint8_t>(take(1)[0]); }
  uint16_t Short() { return static_cast<uint16_t>(be(2)); }
  int32_t Int() { return static_cast<int32_t>(be(4)); }
  int64_t Long() { return static_cast<int64_t>(be(8)); }
  std::string String() { return std::string(take(Short())); }
  std::string LongString() {
    const int32_t n = Int();
    if (n < 0) bad("negative length");
    return std::string(take(static_cast<size_t>(n)));
  }
  // Null for a missing value.
  std::optional<std::string> Bytes() {
    const int32_t n = Int();
    if (n < 0) return std::nullopt;
    return std::string(take(static_cast<size_t>(n)));
  }
  std::map<std::string, std::string> StringMap() {
    std::map<std::string, std::string> m;
    for (uint16_t n = Short(); n > 0; --n) {
      std::string k = String();
      m[k] = String();
    }
    return m;
  }
  bool AtEnd() const { return pos_ == b_.size(); }

 private:
  std::string_view take(size_t n) {
    if (b_.size() - pos_ < n) bad("body cut short");
    auto s = b_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  uint64_t be(int n) {
    uint64_t v = 0;
    for (char c : take(static_cast<size_t>(n))) v = (v << 8) | static_cast<uint8_t>(c);
    return v;
  }
  std::string_view b_;
  size_t pos_ = 0;
};

}  // namespace fake::cqlcodec
