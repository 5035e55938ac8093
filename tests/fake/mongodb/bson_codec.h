// The MongoDB test server's own BSON codec, kept apart from any client's:
// documents are JSON values in Extended JSON (version 2) terms.
//
// Encoding takes canonical or relaxed Extended JSON: a JSON integer that
// fits 32 bits is an int32, any other integer an int64, a JSON fraction a
// double; {"$numberInt"}, {"$numberLong"}, {"$numberDouble"},
// {"$numberDecimal"}, {"$oid"}, {"$date": {"$numberLong"} | number},
// {"$binary": {"base64", "subType"}}, {"$timestamp": {"t", "i"}},
// {"$regularExpression": {"pattern", "options"}}, {"$minKey"}, {"$maxKey"}
// are their BSON types.
// Decoding gives int32s and finite doubles as JSON numbers and every other
// typed value in its canonical form ({"$numberLong": "7"}, {"$binary": ...}).
// Malformed input throws std::runtime_error.
#pragma once

#include <openssl/evp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fake::bson {

using Json = nlohmann::ordered_json;

// Bounds the recursion in both directions. The outermost document has depth 0, so 100 levels below
// it pass and the next one throws.
inline constexpr int kMaxDepth = 100;

// Being noreturn, it can end a function that returns a value, as Integer does.
[[noreturn]] inline void bad(const std::string& what) { throw std::runtime_error("bson: " + what); }

inline void putLE(std::string& b, uint64_t v, int bytes) {
  // Lowest byte first: 300 in 4 bytes becomes 2c 01 00 00. Bits above the requested width are
  // dropped.
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline uint64_t getLE(const char* p, int bytes) {
  uint64_t v = 0;
  // Starts at the highest byte, so 2c 01 gives 0x01 and then 0x012c, which is 300. The uint8_t
  // cast prevents sign extension of bytes above 0x7f. The caller must have checked that the bytes
  // are there.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

inline std::string Base64(std::string_view raw) {
  // Four characters for each started group of three bytes, plus one for the terminator
  // EVP_EncodeBlock writes. Five bytes reserve 9 and are cut to the 8 characters returned.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}
inline std::string Unbase64(std::string_view text) {
  if (text.size() % 4 != 0) bad("base64 text of a wrong length");
  std::string out(text.size() / 4 * 3 + 1, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) bad("malformed base64 text");
  // EVP_DecodeBlock counts padding as decoded zero bytes, so one byte comes off for each trailing
  // '='. For "YQ==" it returns 3 and one byte remains.
  size_t len = static_cast<size_t>(n);
  if (text.size() >= 1 && text.back() == '=') --len;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

// {"$binary": ...} of these bytes and subtype.
inline Json Binary(std::string_view bytes, int subtype = 0) {
  // Room for two hex digits and the terminator; the mask keeps it to two, so subtype 5 gives "05".
  char st[3];
  std::snprintf(st, sizeof st, "%02x", subtype & 0xff);
  return Json{{"$binary", {{"base64", Base64(bytes)}, {"subType", st}}}};
}
// The bytes of a {"$binary": ...} value ("" for anything else).
inline std::string BinaryBytes(const Json& v) {
  // Each check guards the next: operator[] on a const object needs the key to exist.
  if (!v.is_object() || !v.contains("$binary") || !v["$binary"].is_object()) return "";
  return Unbase64(v["$binary"].value("base64", ""));
}
inline Json Long(int64_t n) { return Json{{"$numberLong", std::to_string(n)}}; }
// A JSON integer or {"$numberLong"} / {"$numberInt"} as a number.
inline int64_t Integer(const Json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  // A fraction is truncated toward zero, so 2.9 gives 2.
  if (v.is_number_float()) return static_cast<int64_t>(v.get<double>());
  if (v.is_object() && v.size() == 1) {
    const auto it = v.begin();
    if ((it.key() == "$numberLong" || it.key() == "$numberInt") && it->is_string()) {
      return std::stoll(it->get<std::string>());
    }
  }
  bad("not an integer: " + v.dump());
}

namespace detail {

using u128 = unsigned __int128;

// Yields 34 nines, the largest decimal128 coefficient. It is below 2^113, so it fits the 49 bits
// left in the high word plus the 64 of the low one.
inline u128 maxCoefficient() {
  u128 m = 1;
  for (int i = 0; i < 34; ++i) m *= 10;
  return m - 1;
}

// decimal128 (the binary integer form) from its text: [-]digits[.digits][E[+-]n].
inline std::string decimalBytes(const std::string& text) {
  // The digits form one integer and the point only lowers the exponent. "-1.50" gives coefficient
  // 150 and exponent -2, stored as 6174 after the bias, with the sign in bit 63; trailing zeros
  // are thus kept.
  std::string b;
  size_t i = 0;
  const bool negative = !text.empty() && (text[0] == '-' || text[0] == '+') ? text[0] == '-' : false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  const std::string rest = text.substr(i);
  uint64_t hi = 0, lo = 0;
  if (rest == "Infinity" || rest == "Inf") {
    hi = 0x7800000000000000ULL;
  } else if (rest == "NaN") {
    hi = 0x7c00000000000000ULL;
  } else {
    u128 coefficient = 0;
    int digits = 0, exponent = 0;
    bool point = false, any = false;
    for (; i < text.size() && text[i] != 'E' && text[i] != 'e'; ++i) {
      const char c = text[i];
      if (c == '.' && !point) {
        point = true;
        continue;
      }
      if (c < '0' || c > '9') bad("malformed decimal " + text);
      any = true;
      // Leading zeros do not count toward the 34 digits: "0.0010" counts two, with coefficient 10
      // and exponent -4.
      if (digits > 0 || c != '0') ++digits;
      if (digits > 34) bad("decimal of more than 34 digits: " + text);
      coefficient = coefficient * 10 + static_cast<unsigned>(c - '0');
      if (point) --exponent;
    }
    if (!any) bad("malformed decimal " + text);
    // The written exponent adds to the one from the point: "1.5E+3" has coefficient 15 and
    // exponent -1 + 3 = 2.
    if (i < text.size()) exponent += std::stoi(text.substr(i + 1));
    if (exponent < -6176 || exponent > 6111 || coefficient > maxCoefficient())
      bad("decimal out of range: " + text);
    // The range check leaves 0 to 12287 here, so the top two of the 14 exponent bits are never
    // both set. That pattern marks the other layout, which decimalText tells apart.
    const auto biased = static_cast<uint64_t>(exponent + 6176);
    hi = (biased << 49) | static_cast<uint64_t>(coefficient >> 64);
    lo = static_cast<uint64_t>(coefficient);
  }
  if (negative) hi |= 1ULL << 63;
  // The low half goes first, as the whole 128-bit value is little-endian.
  putLE(b, lo, 8);
  putLE(b, hi, 8);
  return b;
}

// Its text as the decimal128 specification writes it.
inline std::string decimalText(uint64_t lo, uint64_t hi) {
  const std::string sign = (hi >> 63) != 0 ? "-" : "";
  // The five bits below the sign: all ones is NaN, 11110 is infinity, and anything else is a
  // finite number.
  const unsigned combination = static_cast<unsigned>((hi >> 58) & 0x1f);
  if (combination == 0x1f) return "NaN";
  if (combination == 0x1e) return sign + "Infinity";
  int exponent;
  u128 coefficient;
  // In this layout the exponent sits two bits lower than in the usual one.
  if (((hi >> 61) & 3) == 3) {
    exponent = static_cast<int>((hi >> 47) & 0x3fff) - 6176;
    coefficient = 0;  // beyond the largest coefficient: zero
  } else {
    exponent = static_cast<int>((hi >> 49) & 0x3fff) - 6176;
    coefficient = (static_cast<u128>(hi & ((1ULL << 49) - 1)) << 64) | lo;
    if (coefficient > maxCoefficient()) coefficient = 0;
  }
  std::string digits = coefficient == 0 ? "0" : "";
  for (u128 c = coefficient; c != 0; c /= 10)
    digits.insert(digits.begin(), static_cast<char>('0' + int(c % 10)));
  const int n = static_cast<int>(digits.size());
  // The exponent the number would have with one digit before the point; it decides between plain
  // and scientific notation. Coefficient 12 with exponent 3 gives 4 and is written "1.2E+4".
  const int adjusted = exponent + n - 1;
  if (exponent > 0 || adjusted < -6) {
    std::string out = sign + digits[0];
    if (n > 1) out += "." + digits.substr(1);
    return out + "E" + (adjusted >= 0 ? "+" : "-") + std::to_string(std::abs(adjusted));
  }
  if (exponent == 0) return sign + digits;
  // For coefficient 150 and exponent -2 this is 1, giving "1.50".
  const int whole = n + exponent;  // digits before the point
  if (whole > 0)
    return sign + digits.substr(0, static_cast<size_t>(whole)) + "." +
           digits.substr(static_cast<size_t>(whole));
  // whole is zero or negative here, and its size is the number of zeros after the point:
  // coefficient 5 with exponent -3 gives -2 and so "0.005".
  return sign + "0." + std::string(static_cast<size_t>(-whole), '0') + digits;
}

inline std::string hexOf(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}
inline std::string unhex(const std::string& text) {
  if (text.size() % 2 != 0) bad("odd hex text " + text);
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

inline void cstring(std::string& b, const std::string& s) {
  // Names and regular expression parts end at their first zero byte, so one inside would cut the
  // text short and shift the bytes after it.
  if (s.find('\0') != std::string::npos) bad("a name holds a zero byte");
  b += s;
  b.push_back('\0');
}

// Declared ahead because document and element call each other for nested values.
inline void document(std::string& b, const Json& v, int depth);

inline void element(std::string& b, const std::string& key, const Json& v, int depth) {
  // An element starts with its type byte and its name, so head must run before the value's bytes
  // are appended.
  auto head = [&](int type) {
    b.push_back(static_cast<char>(type));
    cstring(b, key);
  };
  // Only the first key is looked at. An object with an unlisted one, such as {"$set": {...}},
  // falls through to the switch and is encoded as an ordinary document.
  if (v.is_object() && !v.empty() && v.begin().key().starts_with("$")) {
    const std::string k = v.begin().key();
    const Json& x = v.begin().value();
    if (k == "$numberInt")
      return head(0x10), putLE(b, static_cast<uint32_t>(std::stoi(x.get<std::string>())), 4);
    if (k == "$numberLong")
      return head(0x12), putLE(b, static_cast<uint64_t>(std::stoll(x.get<std::string>())), 8);
    if (k == "$numberDouble") {
      const std::string s = x.get<std::string>();
      const double d = s == "Infinity"    ? INFINITY
                       : s == "-Infinity" ? -INFINITY
                       : s == "NaN"       ? NAN
                                          : std::stod(s);
      uint64_t bits;
      // memcpy takes the bit pattern of the double, which putLE then writes in the same byte order
      // on any host.
      std::memcpy(&bits, &d, 8);
      return head(0x01), putLE(b, bits, 8);
    }
    if (k == "$numberDecimal") return head(0x13), void(b += decimalBytes(x.get<std::string>()));
    if (k == "$oid") {
      const std::string raw = unhex(x.get<std::string>());
      if (raw.size() != 12) bad("an ObjectId has 12 bytes");
      return head(0x07), void(b += raw);
    }
    if (k == "$date") return head(0x09), putLE(b, static_cast<uint64_t>(Integer(x)), 8);
    if (k == "$binary") {
      const std::string raw = Unbase64(x.at("base64").get<std::string>());
      head(0x05);
      // The length covers the payload only, not the subtype byte that follows it.
      putLE(b, raw.size(), 4);
      b.push_back(static_cast<char>(std::stoi(x.at("subType").get<std::string>(), nullptr, 16)));
      b += raw;
      return;
    }
    if (k == "$timestamp") {
      head(0x11);
      // The increment comes before the time because it is the low half of a little-endian 64-bit
      // value.
      putLE(b, x.at("i").get<uint32_t>(), 4);
      putLE(b, x.at("t").get<uint32_t>(), 4);
      return;
    }
    if (k == "$regularExpression") {
      head(0x0B);
      cstring(b, x.at("pattern").get<std::string>());
      cstring(b, x.at("options").get<std::string>());
      return;
    }
    if (k == "$minKey") return head(0xFF);
    if (k == "$maxKey") return head(0x7F);
  }
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return head(0x0A);
    case Json::value_t::boolean:
      head(0x08);
      b.push_back(v.get<bool>() ? 1 : 0);
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      // BSON integers are signed, so a larger unsigned value would come out negative.
      if (v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX) bad("integer beyond 64 bits");
      const int64_t n = v.get<int64_t>();
      // 2147483647 is still an int32, while 2147483648 becomes an int64.
      if (n >= INT32_MIN && n <= INT32_MAX) return head(0x10), putLE(b, static_cast<uint32_t>(n), 4);
      return head(0x12), putLE(b, static_cast<uint64_t>(n), 8);
    }
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      return head(0x01), putLE(b, bits, 8);
    }
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      head(0x02);
      // The length counts the closing zero, so "hi" is written with 3. As the length rules, a
      // string value may hold zero bytes, unlike a name.
      putLE(b, s.size() + 1, 4);
      b += s;
      b.push_back('\0');
      return;
    }
    case Json::value_t::binary: {
      const auto& bin = v.get_binary();
      head(0x05);
      putLE(b, bin.size(), 4);
      b.push_back(static_cast<char>(bin.has_subtype() ? bin.subtype() : 0));
      b.append(bin.begin(), bin.end());
      return;
    }
    case Json::value_t::object:
    case Json::value_t::array:
      head(v.is_array() ? 0x04 : 0x03);
      return document(b, v, depth + 1);
  }
}

inline void document(std::string& b, const Json& v, int depth) {
  if (depth > kMaxDepth) bad("nested too deeply");
  // Nested documents append to the same buffer, so the length must be measured from this
  // document's own start. It is unknown until the elements are written, hence the four bytes held
  // free and filled in below. An empty document is 05 00 00 00 00.
  const size_t start = b.size();
  b.append(4, '\0');
  if (v.is_array()) {
    size_t i = 0;
    // BSON stores an array as a document whose names are "0", "1" and so on.
    for (const auto& e : v) element(b, std::to_string(i++), e, depth);
  } else {
    for (const auto& [k, e] : v.items()) element(b, k, e, depth);
  }
  b.push_back('\0');
  std::string len;
  putLE(len, b.size() - start, 4);
  b.replace(start, 4, len);
}

// Reads by moving pos_ through bytes it does not own, so they must outlive it. pos_ never passes
// end_, and document lowers end_ to its own terminator while it runs, so a value cannot read into
// the bytes of an enclosing document.
class Reader {
 public:
  Reader(const char* p, size_t n) : p_(p), end_(n) {}

  Json document(bool array, int depth) {
    if (depth > kMaxDepth) bad("nested too deeply");
    // Five bytes make the smallest document: the length and the terminator.
    need(5);
    const auto len = static_cast<int32_t>(getLE(p_ + pos_, 4));
    // The test against 5 also catches negative lengths before the cast to size_t would make them
    // huge.
    if (len < 5 || static_cast<size_t>(len) > end_ - pos_) bad("document length out of range");
    const size_t stop = pos_ + static_cast<size_t>(len) - 1;
    if (p_[stop] != '\0') bad("document not terminated");
    // Kept so that the enclosing document's limit can return once this one is read.
    const size_t outer = end_;
    end_ = stop;
    pos_ += 4;
    Json out = array ? Json::array() : Json::object();
    while (pos_ < stop) {
      const auto type = static_cast<uint8_t>(p_[pos_++]);
      const std::string key = name();
      Json v = value(type, depth);
      if (array) {
        // Array names are read but not used; the order of the elements decides their places.
        out.push_back(std::move(v));
      } else {
        // A repeated name keeps its last value. The ordered JSON type otherwise keeps names in the
        // order of the bytes.
        out[key] = std::move(v);
      }
    }
    end_ = outer;
    // Steps over the terminator, so that pos_ stands at whatever follows the document.
    ++pos_;
    return out;
  }
  size_t pos() const { return pos_; }

 private:
  void need(size_t n) const {
    // Comparing the bytes left avoids the overflow that pos_ + n could have with a large n.
    if (end_ - pos_ < n) bad("value cut short");
  }
  std::string take(size_t n) {
    need(n);
    std::string s(p_ + pos_, n);
    pos_ += n;
    return s;
  }
  uint64_t le(int n) { return getLE(take(static_cast<size_t>(n)).data(), n); }
  std::string name() {
    // The search stops at end_, so a name without its zero byte is reported and not read past the
    // document.
    const void* z = std::memchr(p_ + pos_, '\0', end_ - pos_);
    if (z == nullptr) bad("name not terminated");
    std::string s(p_ + pos_, static_cast<size_t>(static_cast<const char*>(z) - (p_ + pos_)));
    pos_ += s.size() + 1;
    return s;
  }
  std::string string() {
    const auto len = static_cast<int32_t>(le(4));
    // The length includes the closing zero, so 1 is the empty string and anything less is
    // malformed.
    if (len < 1) bad("string length out of range");
    std::string s = take(static_cast<size_t>(len));
    if (s.back() != '\0') bad("string not terminated");
    s.pop_back();
    return s;
  }
  Json value(uint8_t type, int depth) {
    switch (type) {
      case 0x01: {
        const uint64_t bits = le(8);
        double d;
        std::memcpy(&d, &bits, 8);
        // JSON numbers cannot express infinities or NaN, so those keep a typed wrapper.
        if (std::isfinite(d)) return Json(d);
        return Json{{"$numberDouble", std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity"}};
      }
      case 0x02:
        return Json(string());
      case 0x03:
      case 0x04:
        return document(type == 0x04, depth + 1);
      case 0x05: {
        const auto len = static_cast<int32_t>(le(4));
        if (len < 0) bad("binary length out of range");
        // Read in a statement of its own because the subtype byte precedes the payload, and the
        // order in which call arguments are evaluated is not fixed.
        const int subtype = static_cast<uint8_t>(take(1)[0]);
        return Binary(take(static_cast<size_t>(len)), subtype);
      }
      case 0x07:
        return Json{{"$oid", hexOf(take(12))}};
      case 0x08:
        return Json(take(1)[0] != 0);
      case 0x09:
        return Json{{"$date", Long(static_cast<int64_t>(le(8)))}};
      case 0x0A:
        return Json(nullptr);
      case 0x0B: {
        std::string pattern = name();
        std::string options = name();
        return Json{{"$regularExpression", {{"pattern", pattern}, {"options", options}}}};
      }
      case 0x10:
        return Json(static_cast<int32_t>(le(4)));
      case 0x11: {
        // Separate statements fix the reading order, matching the increment-first order the
        // encoder writes.
        const auto i = static_cast<uint32_t>(le(4));
        const auto t = static_cast<uint32_t>(le(4));
        return Json{{"$timestamp", {{"t", t}, {"i", i}}}};
      }
      case 0x12:
        return Long(static_cast<int64_t>(le(8)));
      case 0x13: {
        // Declarators are evaluated from left to right, so the low half is read first.
        const uint64_t lo = le(8), hi = le(8);
        return Json{{"$numberDecimal", decimalText(lo, hi)}};
      }
      case 0x7F:
        return Json{{"$maxKey", 1}};
      case 0xFF:
        return Json{{"$minKey", 1}};
      default:
        // An unknown type cannot be skipped, as its length depends on the type, so decoding ends
        // here.
        bad("element type " + std::to_string(type) + " is not served here");
    }
  }
  const char* p_;
  size_t end_;
  size_t pos_ = 0;
};

}  // namespace detail

// The bytes of the document `doc` (a JSON object).
inline std::string Encode(const Json& doc) {
  // Only the outermost value is held to this; arrays may appear inside it.
  if (!doc.is_object()) bad("a document must be an object");
  std::string b;
  detail::document(b, doc, 0);
  return b;
}

// The document at the start of `bytes`; `used` receives its length.
inline Json Decode(std::string_view bytes, size_t* used = nullptr) {
  detail::Reader r(bytes.data(), bytes.size());
  Json d = r.document(false, 0);
  // Bytes after the document are left alone, so a caller can go on at this offset. A leading empty
  // document gives 5. On malformed input the exception leaves `used` as it was.
  if (used != nullptr) *used = r.pos();
  return d;
}

}  // namespace fake::bson
