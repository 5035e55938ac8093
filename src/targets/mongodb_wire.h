// What a MongoDB client and a test server of ours share of the wire: BSON
// documents as ordered JSON values (keys in their order on the wire), the
// OP_MSG frame, and the SCRAM computations (SHA-1 and SHA-256).
//
// Encoding: a signed integer that fits 32 bits is an int32, any other
// integer (and every unsigned one) an int64; binary values carry subtype 0.
// Decoding: int32 and int64 become integers, ObjectIds their 24 hex digits,
// dates RFC 3339 text in UTC, binary data a binary value with its subtype,
// timestamps {"T","I"}, decimals their decimal text; nesting is bounded.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/gotime.h"

namespace morvelin::targets::mongowire {

using Doc = nlohmann::ordered_json;

inline constexpr int32_t kOpMsg = 2013;
inline constexpr int32_t kMaxMessageBytes = 48000000;
inline constexpr int kMaxDepth = 100;

// Fields of a reply read without trusting their types: a missing field or
// one of another type reads as false or "".
inline bool BoolField(const Doc& d, std::string_view key) {
  auto it = d.find(key);
  return it != d.end() && it->is_boolean() && it->get<bool>();
}
inline std::string StringField(const Doc& d, std::string_view key) {
  auto it = d.find(key);
  return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// --- little-endian helpers ---------------------------------------------------

inline void PutI32(std::string& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
}
inline void PutI64(std::string& b, int64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff));
}
inline int32_t GetI32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return static_cast<int32_t>(v);
}
inline int64_t GetI64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return static_cast<int64_t>(v);
}

// --- BSON encoding -------------------------------------------------------------

namespace detail {

inline void putCString(std::string& b, std::string_view s) {
  b.append(s.substr(0, s.find('\0')));
  b.push_back('\0');
}

inline Result<void> putElements(std::string& b, const Doc& v, int depth);

inline Result<void> putDocument(std::string& b, const Doc& v, int depth) {
  if (depth > kMaxDepth) return Fail("bson: document nested too deeply");
  const size_t start = b.size();
  PutI32(b, 0);
  MORVELIN_TRY_VOID(putElements(b, v, depth));
  b.push_back('\0');
  const int32_t len = static_cast<int32_t>(b.size() - start);
  std::string lenBytes;
  PutI32(lenBytes, len);
  b.replace(start, 4, lenBytes);
  return {};
}

inline Result<void> putValue(std::string& b, std::string_view key, const Doc& v, int depth) {
  auto head = [&](char type) {
    b.push_back(type);
    putCString(b, key);
  };
  switch (v.type()) {
    case Doc::value_t::null:
    case Doc::value_t::discarded:
      head(0x0A);
      return {};
    case Doc::value_t::boolean:
      head(0x08);
      b.push_back(v.get<bool>() ? 1 : 0);
      return {};
    case Doc::value_t::number_integer: {
      const int64_t n = v.get<int64_t>();
      if (n >= INT32_MIN && n <= INT32_MAX) {
        head(0x10);
        PutI32(b, static_cast<int32_t>(n));
      } else {
        head(0x12);
        PutI64(b, n);
      }
      return {};
    }
    case Doc::value_t::number_unsigned:
      head(0x12);
      PutI64(b, static_cast<int64_t>(v.get<uint64_t>()));
      return {};
    case Doc::value_t::number_float: {
      head(0x01);
      const double d = v.get<double>();
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      PutI64(b, static_cast<int64_t>(bits));
      return {};
    }
    case Doc::value_t::string: {
      head(0x02);
      const auto& s = v.get_ref<const std::string&>();
      PutI32(b, static_cast<int32_t>(s.size() + 1));
      b.append(s);
      b.push_back('\0');
      return {};
    }
    case Doc::value_t::binary: {
      head(0x05);
      const auto& bin = v.get_binary();
      PutI32(b, static_cast<int32_t>(bin.size()));
      b.push_back(static_cast<char>(bin.has_subtype() ? bin.subtype() : 0));
      b.append(reinterpret_cast<const char*>(bin.data()), bin.size());
      return {};
    }
    case Doc::value_t::object:
      head(0x03);
      return putDocument(b, v, depth + 1);
    case Doc::value_t::array:
      head(0x04);
      return putDocument(b, v, depth + 1);
  }
  return Fail("bson: value of no known type");
}

inline Result<void> putElements(std::string& b, const Doc& v, int depth) {
  if (v.is_array()) {
    size_t i = 0;
    for (const auto& e : v) MORVELIN_TRY_VOID(putValue(b, std::to_string(i++), e, depth));
    return {};
  }
  for (const auto& [k, e] : v.items()) MORVELIN_TRY_VOID(putValue(b, k, e, depth));
  return {};
}

}  // namespace detail

// The document's bytes; `doc` must be an object.
inline Result<std::string> EncodeDocument(const Doc& doc) {
  if (!doc.is_object()) return Fail("bson: a document must be an object");
  std::string b;
  MORVELIN_TRY_VOID(detail::putDocument(b, doc, 0));
  return b;
}

// --- BSON decoding -------------------------------------------------------------

namespace detail {

inline std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A date (milliseconds since the epoch) in RFC 3339, UTC, the fraction trimmed.
inline std::string dateText(int64_t ms) { return Time::UnixMilli(ms).FormatRFC3339Nano(); }

// IEEE 754-2008 decimal128 (binary integer form) as text.
inline std::string decimal128Text(uint64_t lo, uint64_t hi) {
  const bool negative = (hi >> 63) != 0;
  const std::string sign = negative ? "-" : "";
  if (((hi >> 58) & 0x1f) == 0x1f) return "NaN";
  if (((hi >> 58) & 0x1f) == 0x1e) return sign + "Infinity";
  int exponent;
  unsigned __int128 coefficient;
  if (((hi >> 61) & 3) == 3) {  // the coefficient would exceed its limit: zero
    exponent = static_cast<int>((hi >> 47) & 0x3fff) - 6176;
    coefficient = 0;
  } else {
    exponent = static_cast<int>((hi >> 49) & 0x3fff) - 6176;
    coefficient = (static_cast<unsigned __int128>(hi & 0x1ffffffffffffULL) << 64) | lo;
    if (coefficient > (static_cast<unsigned __int128>(0x1ed09bead87c0ULL) << 64 | 0x378d8e63ffffffffULL)) {
      coefficient = 0;
    }
  }
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(coefficient % 10)));
    coefficient /= 10;
  } while (coefficient != 0);
  const int n = static_cast<int>(digits.size());
  const int adjusted = exponent + n - 1;
  if (exponent <= 0 && adjusted >= -6) {
    if (exponent == 0) return sign + digits;
    const int point = n + exponent;
    if (point > 0) return sign + digits.substr(0, point) + "." + digits.substr(point);
    return sign + "0." + std::string(-point, '0') + digits;
  }
  std::string out = sign + digits.substr(0, 1);
  if (n > 1) out += "." + digits.substr(1);
  return out + "E" + (adjusted >= 0 ? "+" : "") + std::to_string(adjusted);
}

class Reader {
 public:
  Reader(const char* p, size_t n) : p_(p), n_(n) {}
  Result<Doc> document(bool array, int depth) {
    if (depth > kMaxDepth) return Fail("bson: document nested too deeply");
    if (n_ - pos_ < 5) return Fail("bson: document cut short");
    const int32_t len = GetI32(p_ + pos_);
    if (len < 5 || static_cast<size_t>(len) > n_ - pos_) return Fail("bson: document length out of range");
    const size_t end = pos_ + static_cast<size_t>(len) - 1;
    if (p_[end] != '\0') return Fail("bson: document not terminated");
    pos_ += 4;
    Doc out = array ? Doc::array() : Doc::object();
    while (pos_ < end) {
      const char type = p_[pos_++];
      MORVELIN_TRY(key, cstring(end));
      MORVELIN_TRY(value, element(type, end, depth));
      if (array) {
        out.push_back(std::move(value));
      } else {
        out[key] = std::move(value);
      }
    }
    if (pos_ != end) return Fail("bson: element runs past its document");
    ++pos_;
    return out;
  }
  size_t pos() const { return pos_; }

 private:
  Result<std::string> cstring(size_t end) {
    const void* z = std::memchr(p_ + pos_, '\0', end - pos_);
    if (z == nullptr) return Fail("bson: name not terminated");
    std::string s(p_ + pos_, static_cast<size_t>(static_cast<const char*>(z) - (p_ + pos_)));
    pos_ += s.size() + 1;
    return s;
  }
  Result<std::string> fixed(size_t n, size_t end) {
    if (end - pos_ < n) return Fail("bson: value cut short");
    std::string s(p_ + pos_, n);
    pos_ += n;
    return s;
  }
  Result<std::string> string(size_t end) {
    MORVELIN_TRY(lenBytes, fixed(4, end));
    const int32_t len = GetI32(lenBytes.data());
    if (len < 1 || static_cast<size_t>(len) > end - pos_) return Fail("bson: string length out of range");
    if (p_[pos_ + static_cast<size_t>(len) - 1] != '\0') return Fail("bson: string not terminated");
    std::string s(p_ + pos_, static_cast<size_t>(len) - 1);
    pos_ += static_cast<size_t>(len);
    return s;
  }
  Result<Doc> sub(bool array, size_t end, int depth) {
    Reader inner(p_ + pos_, end - pos_);
    MORVELIN_TRY(d, inner.document(array, depth + 1));
    pos_ += inner.pos();
    return d;
  }
  Result<Doc> element(char type, size_t end, int depth) {
    switch (static_cast<unsigned char>(type)) {
      case 0x01: {
        MORVELIN_TRY(raw, fixed(8, end));
        const uint64_t bits = static_cast<uint64_t>(GetI64(raw.data()));
        double d;
        std::memcpy(&d, &bits, 8);
        return Doc(d);
      }
      case 0x02:
      case 0x0D:
      case 0x0E: {
        MORVELIN_TRY(s, string(end));
        return Doc(std::move(s));
      }
      case 0x03:
        return sub(false, end, depth);
      case 0x04:
        return sub(true, end, depth);
      case 0x05: {
        MORVELIN_TRY(lenBytes, fixed(4, end));
        const int32_t len = GetI32(lenBytes.data());
        if (len < 0) return Fail("bson: binary length out of range");
        MORVELIN_TRY(subtype, fixed(1, end));
        MORVELIN_TRY(data, fixed(static_cast<size_t>(len), end));
        return Doc::binary(std::vector<uint8_t>(data.begin(), data.end()), static_cast<uint8_t>(subtype[0]));
      }
      case 0x06:
      case 0x0A:
        return Doc(nullptr);
      case 0x07: {
        MORVELIN_TRY(id, fixed(12, end));
        return Doc(hex(id));
      }
      case 0x08: {
        MORVELIN_TRY(b, fixed(1, end));
        return Doc(b[0] != 0);
      }
      case 0x09: {
        MORVELIN_TRY(raw, fixed(8, end));
        return Doc(dateText(GetI64(raw.data())));
      }
      case 0x0B: {
        MORVELIN_TRY(pattern, cstring(end));
        MORVELIN_TRY(options, cstring(end));
        return Doc{{"Pattern", pattern}, {"Options", options}};
      }
      case 0x0C: {
        MORVELIN_TRY(ns, string(end));
        MORVELIN_TRY(id, fixed(12, end));
        return Doc{{"DB", ns}, {"Pointer", hex(id)}};
      }
      case 0x0F: {
        MORVELIN_TRY(lenBytes, fixed(4, end));
        const int32_t len = GetI32(lenBytes.data());
        if (len < 14 || static_cast<size_t>(len) - 4 > end - pos_) return Fail("bson: code length out of range");
        const size_t stop = pos_ + static_cast<size_t>(len) - 4;
        MORVELIN_TRY(code, string(stop));
        MORVELIN_TRY(scope, sub(false, stop, depth));
        if (pos_ != stop) return Fail("bson: code with scope of a wrong length");
        return Doc{{"Code", code}, {"Scope", scope}};
      }
      case 0x10: {
        MORVELIN_TRY(raw, fixed(4, end));
        return Doc(static_cast<int64_t>(GetI32(raw.data())));
      }
      case 0x11: {
        MORVELIN_TRY(raw, fixed(8, end));
        return Doc{{"T", static_cast<uint32_t>(GetI32(raw.data() + 4))}, {"I", static_cast<uint32_t>(GetI32(raw.data()))}};
      }
      case 0x12: {
        MORVELIN_TRY(raw, fixed(8, end));
        return Doc(GetI64(raw.data()));
      }
      case 0x13: {
        MORVELIN_TRY(raw, fixed(16, end));
        return Doc(decimal128Text(static_cast<uint64_t>(GetI64(raw.data())),
                                  static_cast<uint64_t>(GetI64(raw.data() + 8))));
      }
      case 0x7F:
        return Doc{{"$maxKey", 1}};
      case 0xFF:
        return Doc{{"$minKey", 1}};
      default: {
        char buf[48];
        std::snprintf(buf, sizeof buf, "bson: unknown element type 0x%02x", static_cast<unsigned char>(type));
        return Fail(Error(buf));
      }
    }
  }
  const char* p_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace detail

// One document at the start of `bytes`; `used` receives its length.
inline Result<Doc> DecodeDocument(std::string_view bytes, size_t* used = nullptr) {
  detail::Reader r(bytes.data(), bytes.size());
  MORVELIN_TRY(d, r.document(false, 0));
  if (used != nullptr) *used = r.pos();
  return d;
}

// --- OP_MSG --------------------------------------------------------------------

// A message of one body section.
inline Result<std::string> EncodeMsg(int32_t requestID, int32_t responseTo, const Doc& body) {
  MORVELIN_TRY(bson, EncodeDocument(body));
  std::string m;
  PutI32(m, 0);
  PutI32(m, requestID);
  PutI32(m, responseTo);
  PutI32(m, kOpMsg);
  PutI32(m, 0);  // flag bits
  m.push_back(0);
  m += bson;
  std::string len;
  PutI32(len, static_cast<int32_t>(m.size()));
  m.replace(0, 4, len);
  return m;
}

struct Msg {
  int32_t requestID = 0, responseTo = 0;
  Doc body;
};

// Reads one OP_MSG through `read(char*, n)` (false: closed or timed out).
// Document-sequence sections join the body as arrays under their names.
template <class ReadFn>
Result<Msg> ReadMsg(ReadFn&& read) {
  char header[16];
  if (!read(header, sizeof header)) return Fail("connection closed or timed out");
  const int32_t length = GetI32(header);
  if (length < 21 || length > kMaxMessageBytes) return Fail("message of {} bytes is out of range", length);
  Msg msg{GetI32(header + 4), GetI32(header + 8), Doc::object()};
  if (GetI32(header + 12) != kOpMsg) return Fail("unexpected operation code {}", GetI32(header + 12));
  std::string rest(static_cast<size_t>(length) - 16, '\0');
  if (!read(rest.data(), rest.size())) return Fail("connection closed or timed out");
  const uint32_t flags = static_cast<uint32_t>(GetI32(rest.data()));
  size_t end = rest.size();
  if ((flags & 1) != 0) {
    if (end < 8) return Fail("malformed message");
    end -= 4;
  }
  size_t pos = 4;
  bool haveBody = false;
  while (pos < end) {
    const char kind = rest[pos++];
    if (kind == 0) {
      size_t used = 0;
      MORVELIN_TRY(d, DecodeDocument(std::string_view(rest).substr(pos, end - pos), &used));
      for (auto& [k, v] : d.items()) msg.body[k] = std::move(v);
      haveBody = true;
      pos += used;
    } else if (kind == 1) {
      if (end - pos < 4) return Fail("malformed message");
      const int32_t size = GetI32(rest.data() + pos);
      if (size < 5 || static_cast<size_t>(size) > end - pos) return Fail("malformed message");
      const size_t stop = pos + static_cast<size_t>(size);
      pos += 4;
      const void* z = std::memchr(rest.data() + pos, '\0', stop - pos);
      if (z == nullptr) return Fail("malformed message");
      const std::string name(rest.data() + pos, static_cast<size_t>(static_cast<const char*>(z) - (rest.data() + pos)));
      pos += name.size() + 1;
      Doc seq = Doc::array();
      while (pos < stop) {
        size_t used = 0;
        MORVELIN_TRY(d, DecodeDocument(std::string_view(rest).substr(pos, stop - pos), &used));
        seq.push_back(std::move(d));
        pos += used;
      }
      msg.body[name] = std::move(seq);
    } else {
      return Fail("malformed message");
    }
  }
  if (!haveBody) return Fail("malformed message");
  return msg;
}

// --- SCRAM ---------------------------------------------------------------------

namespace scram {

inline const EVP_MD* digest(bool sha256) { return sha256 ? EVP_sha256() : EVP_sha1(); }

inline std::string Hash(bool sha256, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, digest(sha256), nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

inline std::string Hmac(bool sha256, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(digest(sha256), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

// The password as the mechanism hashes it: SCRAM-SHA-1 takes the hex MD5
// of "user:mongo:password", SCRAM-SHA-256 the password itself.
inline std::string MechanismPassword(bool sha256, std::string_view user, std::string_view password) {
  if (sha256) return std::string(password);
  unsigned char md[16];
  unsigned int n = 0;
  const std::string in = std::string(user) + ":mongo:" + std::string(password);
  EVP_Digest(in.data(), in.size(), md, &n, EVP_md5(), nullptr);
  return detail::hex(std::string_view(reinterpret_cast<char*>(md), n));
}

inline std::string SaltedPassword(bool sha256, std::string_view password, std::string_view salt, int iterations) {
  std::string out(sha256 ? 32 : 20, '\0');
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                    digest(sha256), static_cast<int>(out.size()), reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

inline std::string Xor(std::string a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
  return a;
}

// The user name as a SCRAM name: "=" as "=3D", "," as "=2C".
inline std::string SaslName(std::string_view user) {
  std::string out;
  for (char c : user) {
    if (c == '=') {
      out += "=3D";
    } else if (c == ',') {
      out += "=2C";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The attribute `name` of a SCRAM message ("r=...,s=...,i=...").
inline std::optional<std::string> Attribute(std::string_view message, char name) {
  size_t pos = 0;
  while (pos <= message.size()) {
    size_t comma = message.find(',', pos);
    if (comma == std::string_view::npos) comma = message.size();
    const std::string_view part = message.substr(pos, comma - pos);
    if (part.size() >= 2 && part[0] == name && part[1] == '=') return std::string(part.substr(2));
    pos = comma + 1;
  }
  return std::nullopt;
}

struct Proof {
  std::string clientFinal;      // "c=biws,r=<nonce>,p=<proof>"
  std::string serverSignature;  // what "v=" must carry, raw bytes
};

// The client's final message for the exchange so far. base64 encodes.
template <class Base64Fn>
Proof ClientProof(bool sha256, std::string_view clientFirstBare, std::string_view serverFirst,
                  std::string_view combinedNonce, std::string_view salted, Base64Fn&& base64) {
  const std::string withoutProof = "c=biws,r=" + std::string(combinedNonce);
  const std::string authMessage =
      std::string(clientFirstBare) + "," + std::string(serverFirst) + "," + withoutProof;
  const std::string clientKey = Hmac(sha256, salted, "Client Key");
  const std::string storedKey = Hash(sha256, clientKey);
  const std::string signature = Hmac(sha256, storedKey, authMessage);
  const std::string serverKey = Hmac(sha256, salted, "Server Key");
  return {withoutProof + ",p=" + base64(Xor(clientKey, signature)), Hmac(sha256, serverKey, authMessage)};
}

}  // namespace scram

}  // namespace morvelin::targets::mongowire
