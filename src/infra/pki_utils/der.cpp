/*
 * Encodes DER from the inside out: a builder returns a complete element in a new vector, which
 * callers pass on as content of the next one, and TLV puts tag and length in front. Reading runs
 * the other way: Read checks one header and returns views into the caller's buffer without
 * copying, so that buffer must outlive the elements. ReadAll and ParseOidContent take content that
 * has already been cut out this way. The builders report no errors, while the readers return a
 * failure for input they refuse.
 */
#include "infra/pki_utils/der.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace morvelin::pki_utils {
namespace der {

namespace {

// Lengths below 128 take one byte. Longer ones take a byte with the top bit set and the count of
// length bytes, then the length big-endian: 300 becomes 82 01 2c. The loop stops at zero, so no
// leading zero byte appears, as DER demands.
void AppendLength(Bytes& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
    return;
  }
  uint8_t buf[sizeof(size_t)];
  int len = 0;
  while (n > 0) {
    buf[len++] = static_cast<uint8_t>(n & 0xff);
    n >>= 8;
  }
  out.push_back(static_cast<uint8_t>(0x80 | len));
  for (int i = len - 1; i >= 0; --i) out.push_back(buf[i]);
}

void AppendBase128(Bytes& out, uint64_t v) {
  uint8_t buf[10];
  int n = 0;
  // The body runs at least once so that 0 still yields a byte. Groups of seven bits are collected
  // lowest first and written in reverse, with the top bit set on all but the last: 840 becomes 86
  // 48.
  do {
    buf[n++] = static_cast<uint8_t>(v & 0x7f);
    v >>= 7;
  } while (v > 0);
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(buf[i] | (i > 0 ? 0x80 : 0)));
}

}  // namespace

Bytes TLV(uint8_t tag, ByteView content) {
  Bytes out;
  // Six bytes cover the tag and a length of up to four bytes with its prefix; a longer one would
  // only cost a reallocation.
  out.reserve(content.size() + 6);
  out.push_back(tag);
  AppendLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

void Append(Bytes& out, ByteView part) { out.insert(out.end(), part.begin(), part.end()); }

Bytes Concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView p : parts) Append(out, p);
  return out;
}

Bytes Sequence(std::initializer_list<ByteView> parts) { return TLV(kSequence, Concat(parts)); }

Bytes Sequence(const std::vector<Bytes>& parts) {
  Bytes content;
  for (const Bytes& p : parts) Append(content, p);
  return TLV(kSequence, content);
}

Bytes SetOf(std::vector<Bytes> parts) {
  // Byte-wise, shorter first on a common prefix. The comparison is written
  // out: GCC 12 at -O3 reports a memcmp bound of 2^63 bytes and more
  // (-Wstringop-overread) inside the standard library's comparison of two
  // byte vectors once the sort inlines it, a bound no vector can have.
  std::sort(parts.begin(), parts.end(), [](const Bytes& a, const Bytes& b) {
    const size_t common = std::min(a.size(), b.size());
    // The data pointer of an empty vector may be null, which memcmp must not be given even for
    // zero bytes.
    const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    return order != 0 ? order < 0 : a.size() < b.size();
  });
  Bytes content;
  for (const Bytes& p : parts) Append(content, p);
  return TLV(kSet, content);
}

Bytes Boolean(bool v) {
  // DER allows only ff for true, although BER accepts any nonzero byte.
  const uint8_t b = v ? 0xff : 0x00;
  return TLV(kBoolean, ByteView(&b, 1));
}

Bytes Null() { return Bytes{kNull, 0x00}; }

Bytes Integer(int64_t v) {
  Bytes content;
  for (int shift = 56; shift >= 0; shift -= 8) content.push_back(static_cast<uint8_t>((v >> shift) & 0xff));
  // Drop leading bytes that only repeat the sign.
  size_t i = 0;
  // The last byte is kept whatever its value, so 0 encodes as 00. For 128 the bytes 00 80 both
  // stay, because 80 alone would read as -128.
  while (i + 1 < content.size() && ((content[i] == 0x00 && (content[i + 1] & 0x80) == 0) ||
                                     (content[i] == 0xff && (content[i + 1] & 0x80) != 0))) {
    ++i;
  }
  return TLV(kInteger, ByteView(content).subspan(i));
}

Bytes IntegerFromMagnitude(ByteView be, bool negative) {
  size_t i = 0;
  while (i < be.size() && be[i] == 0) ++i;
  Bytes mag(be.begin() + static_cast<std::ptrdiff_t>(i), be.end());
  // Zero has no sign, so it is settled before the negative case.
  if (mag.empty()) return TLV(kInteger, Bytes{0x00});
  if (!negative) {
    if (mag[0] & 0x80) mag.insert(mag.begin(), 0x00);
    return TLV(kInteger, mag);
  }
  // Two's complement of the magnitude: invert and add one.
  Bytes v = mag;
  for (auto& b : v) b = static_cast<uint8_t>(~b);
  // The carry moves left only while a byte wraps to 0. It cannot run off the front, since the
  // magnitude is not zero here.
  for (size_t k = v.size(); k-- > 0;) {
    if (++v[k] != 0) break;
  }
  // A clear top bit would read as positive: magnitude 81 (129) turns into 7f and needs ff in
  // front, while 80 (128) stays 80.
  if ((v[0] & 0x80) == 0) v.insert(v.begin(), 0xff);
  // A minimal form never starts with ff followed by a byte with the top bit set.
  size_t j = 0;
  while (j + 1 < v.size() && v[j] == 0xff && (v[j + 1] & 0x80) != 0) ++j;
  return TLV(kInteger, ByteView(v).subspan(j));
}

Bytes ObjectIdentifier(const Oid& oid) {
  Bytes content;
  if (oid.size() >= 2) {
    // The first two arcs share one number, so 2.5 becomes 85, the byte 55.
    AppendBase128(content, static_cast<uint64_t>(oid[0]) * 40 + static_cast<uint64_t>(oid[1]));
    for (size_t i = 2; i < oid.size(); ++i) AppendBase128(content, static_cast<uint64_t>(oid[i]));
  } else if (oid.size() == 1) {
    AppendBase128(content, static_cast<uint64_t>(oid[0]) * 40);
  }
  return TLV(kOid, content);
}

Bytes OctetString(ByteView v) { return TLV(kOctetString, v); }

Bytes BitString(ByteView v, int unusedBits) {
  Bytes content;
  content.reserve(v.size() + 1);
  content.push_back(static_cast<uint8_t>(unusedBits));
  Append(content, v);
  return TLV(kBitString, content);
}

Bytes Timestamp(const morvelin::Time& t) {
  const auto c = t.UTC().Date();
  // UTCTime has a two-digit year that X.509 reads as 1950 to 2049, so 2050 needs the four-digit
  // form.
  if (c.year >= 1950 && c.year < 2050) {
    return TLV(kUTCTime, fmt::format("{:02}{:02}{:02}{:02}{:02}{:02}Z", c.year % 100, c.month, c.day, c.hour,
                                     c.minute, c.second));
  }
  return TLV(kGeneralizedTime,
             fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}Z", c.year, c.month, c.day, c.hour, c.minute, c.second));
}

Bytes AlgorithmIdentifier(const Oid& oid, ByteView params) {
  return Sequence({ObjectIdentifier(oid), params});
}

Result<Element> Read(ByteView in, ByteView* rest) {
  if (in.size() < 2) return Fail("asn1: syntax error: data truncated");
  Element e;
  e.tag = in[0];
  // Five set low bits announce a tag number continued in further bytes.
  if ((e.tag & 0x1f) == 0x1f) return Fail("asn1: syntax error: high-tag-number form not supported");
  size_t pos = 2;
  size_t len = in[1];
  if (len & 0x80) {
    const size_t n = len & 0x7f;
    // A count of 0 is the indefinite length, which DER forbids; four bytes is the most this reader
    // accepts.
    if (n == 0 || n > 4) return Fail("asn1: syntax error: unsupported length form");
    if (in.size() < 2 + n) return Fail("asn1: syntax error: data truncated");
    len = 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | in[2 + i];
    // Each length has one valid form: 81 7f is refused because 7f fits the short form, and 82 00
    // 80 for its leading zero.
    if (len < 0x80 || (n > 1 && in[2] == 0)) return Fail("asn1: structure error: non-minimal length");
    pos += n;
  }
  // Subtracting avoids an overflow in pos + len; pos never exceeds the size at this point.
  if (in.size() - pos < len) return Fail("asn1: syntax error: data truncated");
  e.content = in.subspan(pos, len);
  e.whole = in.subspan(0, pos + len);
  if (rest != nullptr) *rest = in.subspan(pos + len);
  return e;
}

Result<std::vector<Element>> ReadAll(ByteView content) {
  std::vector<Element> out;
  while (!content.empty()) {
    // The view is passed by value and also receives the rest, so each pass moves on by at least
    // two bytes. One bad element fails the whole call.
    MORVELIN_TRY(e, Read(content, &content));
    out.push_back(e);
  }
  return out;
}

Result<Oid> ParseOidContent(ByteView content) {
  if (content.empty()) return Fail("asn1: syntax error: zero length OBJECT IDENTIFIER");
  Oid out;
  uint64_t v = 0;
  bool first = true;
  for (size_t i = 0; i < content.size(); ++i) {
    v = (v << 7) | (content[i] & 0x7f);
    // The first number holds two arcs, so its limit is 80 higher, which lets 2.2147483647 through.
    // Checking at every byte also keeps v from overflowing.
    if (v > 0x7fffffff && !(first && v <= 0x7fffffffULL + 80)) return Fail("asn1: structure error: base 128 integer too large");
    if (content[i] & 0x80) {
      if (i + 1 == content.size()) return Fail("asn1: syntax error: truncated base 128 integer");
      continue;
    }
    if (first) {
      // Values below 80 belong to roots 0 and 1, whose second arc is at most 39; everything above
      // is root 2. So 85 gives 2.5.
      if (v < 80) {
        out.push_back(static_cast<int>(v / 40));
        out.push_back(static_cast<int>(v % 40));
      } else {
        out.push_back(2);
        out.push_back(static_cast<int>(v - 80));
      }
      first = false;
    } else {
      out.push_back(static_cast<int>(v));
    }
    v = 0;
  }
  return out;
}

}  // namespace der

std::string OidString(const Oid& oid) {
  std::string s;
  for (size_t i = 0; i < oid.size(); ++i) {
    if (i > 0) s += '.';
    s += std::to_string(oid[i]);
  }
  return s;
}

}  // namespace morvelin::pki_utils
