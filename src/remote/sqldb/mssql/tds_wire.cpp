#include "remote/sqldb/mssql/tds_wire.h"

#include <fmt/format.h>
#include <iconv.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "core/utf16.h"
#include "remote/sqldb/time_text.h"

namespace morvelin::sqldb::tds {
namespace {

void le16(std::string& o, unsigned v) {
  o += char(v & 0xff);
  o += char((v >> 8) & 0xff);
}
void le32(std::string& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o += char((v >> (8 * i)) & 0xff);
}
void put16At(std::string& o, size_t at, unsigned v) {
  o[at] = char(v & 0xff);
  o[at + 1] = char((v >> 8) & 0xff);
}
void put32At(std::string& o, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) o[at + i] = char((v >> (8 * i)) & 0xff);
}

// Appends a code point as UTF-8.
void appendUtf8(std::string& o, uint32_t u) {
  if (u < 0x80) {
    o += char(u);
  } else if (u < 0x800) {
    o += char(0xc0 | (u >> 6));
    o += char(0x80 | (u & 0x3f));
  } else if (u < 0x10000) {
    o += char(0xe0 | (u >> 12));
    o += char(0x80 | ((u >> 6) & 0x3f));
    o += char(0x80 | (u & 0x3f));
  } else {
    o += char(0xf0 | (u >> 18));
    o += char(0x80 | ((u >> 12) & 0x3f));
    o += char(0x80 | ((u >> 6) & 0x3f));
    o += char(0x80 | (u & 0x3f));
  }
}

// UTF-16LE text turned into UTF-8 as its bytes come, in pieces that may
// split a unit or a surrogate pair; a byte left over at the end is
// dropped.
class WideText {
 public:
  explicit WideText(std::string* out) : out_(out) {}
  void add(std::string_view b) {
    size_t i = 0;
    if (odd_ >= 0 && !b.empty()) {
      unit(uint32_t(odd_) | (uint32_t(uint8_t(b[0])) << 8));
      odd_ = -1;
      i = 1;
    }
    for (; i + 1 < b.size(); i += 2) unit(uint32_t(uint8_t(b[i])) | (uint32_t(uint8_t(b[i + 1])) << 8));
    if (i < b.size()) odd_ = uint8_t(b[i]);
  }
  void finish() {
    if (high_ != 0) appendUtf8(*out_, utf16::kReplacement);
    high_ = 0;
    odd_ = -1;
  }

 private:
  void unit(uint32_t u) {
    if (high_ != 0) {
      size_t units = 0;
      const char32_t r = utf16::Rune(high_, u, &units);
      high_ = 0;
      appendUtf8(*out_, r);
      if (units == 2) return;
    }
    if (utf16::IsHighSurrogate(u)) {
      high_ = u;
      return;
    }
    appendUtf8(*out_, utf16::IsLowSurrogate(u) ? uint32_t{utf16::kReplacement} : u);
  }

  std::string* out_;
  uint32_t high_ = 0;  // a high surrogate waiting for its pair
  int odd_ = -1;       // the first byte of a unit split between pieces
};

}  // namespace

std::string Utf16(std::string_view s) {
  std::string o;
  o.reserve(s.size() * 2);
  auto unit = [&](unsigned u) { le16(o, u); };
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t u = 0xfffd;
    size_t n = 1;
    if (c < 0x80) {
      u = c;
    } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
      u = ((c & 0x1f) << 6) | (s[i + 1] & 0x3f);
      n = 2;
    } else if ((c >> 4) == 0xe && i + 2 < s.size()) {
      u = ((c & 0x0f) << 12) | ((s[i + 1] & 0x3f) << 6) | (s[i + 2] & 0x3f);
      n = 3;
    } else if ((c >> 3) == 0x1e && i + 3 < s.size()) {
      u = ((c & 0x07) << 18) | ((s[i + 1] & 0x3f) << 12) | ((s[i + 2] & 0x3f) << 6) | (s[i + 3] & 0x3f);
      n = 4;
    }
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) {
        u = 0xfffd;
        n = 1;
        break;
      }
    }
    i += n;
    if (u >= 0x10000 && u <= 0x10ffff) {
      u -= 0x10000;
      unit(0xd800 | (u >> 10));
      unit(0xdc00 | (u & 0x3ff));
    } else {
      unit(u > 0x10ffff ? 0xfffd : u);
    }
  }
  return o;
}

std::string Utf8(std::string_view s) {
  std::string o;
  o.reserve(s.size());
  WideText w(&o);
  w.add(s);
  w.finish();
  return o;
}

std::string Frame(uint8_t type, std::string_view payload, size_t packetSize) {
  const size_t room = packetSize - kHeaderSize;
  std::string out;
  uint8_t id = 1;
  size_t at = 0;
  do {
    const size_t n = std::min(room, payload.size() - at);
    const bool last = at + n == payload.size();
    const size_t len = n + kHeaderSize;
    out += char(type);
    out += char(last ? kEndOfMessage : 0);
    out += char((len >> 8) & 0xff);
    out += char(len & 0xff);
    out += std::string("\0\0", 2);
    out += char(id++);
    out += char(0);
    out.append(payload.substr(at, n));
    at += n;
  } while (at < payload.size());
  return out;
}

PacketHeader ParseHeader(const char* h) {
  return {uint8_t(h[0]), uint8_t(h[1]), uint16_t((uint8_t(h[2]) << 8) | uint8_t(h[3]))};
}

std::string PreloginRequest() {
  // Options: VERSION, ENCRYPTION, INSTOPT, THREADID, MARS, FEDAUTHREQUIRED.
  struct Opt {
    uint8_t token;
    std::string data;
  };
  const uint32_t pid = static_cast<uint32_t>(getpid());
  std::string thread;
  thread += char(pid >> 24);
  thread += char(pid >> 16);
  thread += char(pid >> 8);
  thread += char(pid);
  const Opt opts[] = {{0x00, std::string("\x01\x00\x00\x00\x00\x00", 6)},
                      {0x01, std::string(1, char(kEncryptOn))},
                      {0x02, std::string(1, '\0')},
                      {0x03, thread},
                      {0x04, std::string(1, '\0')},
                      {0x06, std::string(1, '\x01')}};
  const size_t head = std::size(opts) * 5 + 1;
  std::string out, data;
  for (const auto& o : opts) {
    const size_t off = head + data.size();
    out += char(o.token);
    out += char(off >> 8);
    out += char(off & 0xff);
    out += char(o.data.size() >> 8);
    out += char(o.data.size() & 0xff);
    data += o.data;
  }
  out += char(0xff);
  return out + data;
}

Result<PreloginReply> ParsePrelogin(std::string_view p) {
  PreloginReply r;
  bool sawEncryption = false;
  for (size_t at = 0;; at += 5) {
    if (at >= p.size()) return Fail("malformed pre-login reply: no terminator");
    const uint8_t token = uint8_t(p[at]);
    if (token == 0xff) break;
    if (at + 5 > p.size()) return Fail("malformed pre-login reply: truncated option list");
    const size_t off = (uint8_t(p[at + 1]) << 8) | uint8_t(p[at + 2]);
    const size_t len = (uint8_t(p[at + 3]) << 8) | uint8_t(p[at + 4]);
    if (off > p.size() || len > p.size() - off) return Fail("malformed pre-login reply: option {} out of bounds", token);
    if (token == 0x01) {
      if (len != 1) return Fail("malformed pre-login reply: encryption option of {} bytes", len);
      r.encryption = uint8_t(p[off]);
      sawEncryption = true;
    } else if (token == 0x06 && len >= 1) {
      r.fedAuthRequired = p[off] == 1;
    } else if (token == 0x07) {
      if (len != 32) return Fail("malformed pre-login reply: a nonce of {} bytes", len);
      r.nonce = std::string(p.substr(off, len));
    }
  }
  if (!sawEncryption) return Fail("malformed pre-login reply: no encryption option");
  return r;
}

std::string Login7Message(const Login7& l) {
  std::string m(94, '\0');
  put32At(m, 4, 0x74000004);  // TDS 7.4
  put32At(m, 8, kPacketSize);
  put32At(m, 12, 0x07000000);
  put32At(m, 16, static_cast<uint32_t>(getpid()));
  m[24] = char(0xe0);  // set language, fatal when the database cannot be used, warn on its change
  m[25] = char(0x03);  // fatal when the language cannot be set; ODBC defaults
  m[26] = char(0x00);
  m[27] = char(0x10);  // the feature extension follows
  put32At(m, 32, 0x0409);
  auto field = [&](size_t at, std::string_view utf8) {
    const std::string u = Utf16(utf8);
    put16At(m, at, static_cast<unsigned>(m.size()));
    put16At(m, at + 2, static_cast<unsigned>(u.size() / 2));
    m += u;
  };
  field(36, l.hostName);
  field(40, "");
  field(44, "");
  field(48, l.appName);
  field(52, l.serverName);
  // The extension field holds the offset of the feature data.
  put16At(m, 56, static_cast<unsigned>(m.size()));
  put16At(m, 58, 4);
  const size_t extAt = m.size();
  m += std::string(4, '\0');
  field(60, l.appName);
  field(64, "");
  field(68, l.database);
  put16At(m, 78, static_cast<unsigned>(m.size()));
  put16At(m, 82, static_cast<unsigned>(m.size()));
  put16At(m, 86, static_cast<unsigned>(m.size()));
  put32At(m, extAt, static_cast<uint32_t>(m.size()));
  // FEDAUTH: the security-token library, the echo bit, the token.
  const std::string token = Utf16(l.token);
  m += char(0x02);
  le32(m, static_cast<uint32_t>(1 + 4 + token.size() + l.nonce.size()));
  m += char((0x01 << 1) | (l.fedAuthEcho ? 1 : 0));
  le32(m, static_cast<uint32_t>(token.size()));
  m += token;
  m += l.nonce;
  m += char(0xff);
  put32At(m, 0, static_cast<uint32_t>(m.size()));
  return m;
}

std::string SqlBatchMessage(std::string_view sql) {
  std::string m;
  le32(m, 22);  // ALL_HEADERS: its length, then one transaction descriptor header
  le32(m, 18);
  le16(m, 2);
  m += std::string(8, '\0');  // no transaction
  le32(m, 1);                 // one outstanding request
  return m + Utf16(sql);
}

// ---- the token stream --------------------------------------------------------

ValueKind KindOfType(uint8_t type) {
  switch (type) {
    case 0x30: case 0x34: case 0x38: case 0x7f: case 0x26:
      return ValueKind::Integer;
    case 0x32: case 0x68:
      return ValueKind::Bool;
    case 0x3b: case 0x3e: case 0x6d:
      return ValueKind::Float;
    case 0x6a: case 0x6c: case 0x37: case 0x3f: case 0x7a: case 0x3c: case 0x6e:
      return ValueKind::Decimal;
    case 0x3a: case 0x3d: case 0x6f: case 0x28: case 0x29: case 0x2a: case 0x2b:
      return ValueKind::Time;
    case 0xa5: case 0xad: case 0x22: case 0xf0:
      return ValueKind::Bytes;
    default:
      return ValueKind::Text;
  }
}

namespace {

struct Column {
  std::string name;
  uint8_t type = 0;
  uint32_t maxLen = 0;
  uint8_t precision = 0, scale = 0;
  uint32_t collation = 0;  // LCID and flags
  uint8_t sortId = 0;
  bool plp = false;
};

enum class LenKind { Fixed, Byte, Date, Short, Long, Plp, Variant };

bool isFixed(uint8_t t, uint32_t* len) {
  switch (t) {
    case 0x1f: *len = 0; return true;                            // NULL
    case 0x30: case 0x32: *len = 1; return true;                 // tinyint, bit
    case 0x34: *len = 2; return true;                            // smallint
    case 0x38: case 0x3a: case 0x3b: case 0x7a: *len = 4; return true;  // int, smalldatetime, real, smallmoney
    case 0x3c: case 0x3d: case 0x3e: case 0x7f: *len = 8; return true;  // money, datetime, float, bigint
    default: return false;
  }
}

LenKind lenKind(const Column& c) {
  uint32_t ignored;
  if (isFixed(c.type, &ignored)) return LenKind::Fixed;
  if (c.plp) return LenKind::Plp;
  switch (c.type) {
    case 0xa5: case 0xa7: case 0xad: case 0xaf: case 0xe7: case 0xef: return LenKind::Short;
    case 0x22: case 0x23: case 0x63: return LenKind::Long;
    case 0x62: return LenKind::Variant;
    default: return LenKind::Byte;
  }
}

class Reader {
 public:
  explicit Reader(std::string_view d) : d_(d) {}
  // Over a message's packets, pulled as their bytes are needed (see
  // ReplyReader::NextPacket); a token may take at most kMaxReply bytes.
  explicit Reader(ReplyReader::NextPacket pull) : pull_(std::move(pull)) {}
  size_t left() const { return d_.size() - at_; }
  bool empty() { return !need(1); }
  bool u8(uint8_t* v) {
    if (!need(1)) return false;
    *v = uint8_t(d_[at_++]);
    return true;
  }
  bool u16(uint16_t* v) {
    if (!need(2)) return false;
    *v = uint16_t(uint8_t(d_[at_]) | (uint8_t(d_[at_ + 1]) << 8));
    at_ += 2;
    return true;
  }
  bool u32(uint32_t* v) {
    if (!need(4)) return false;
    *v = 0;
    for (int i = 3; i >= 0; --i) *v = (*v << 8) | uint8_t(d_[at_ + i]);
    at_ += 4;
    return true;
  }
  bool u64(uint64_t* v) {
    uint32_t lo, hi;
    if (!need(8) || !u32(&lo) || !u32(&hi)) return false;
    *v = (uint64_t(hi) << 32) | lo;
    return true;
  }
  // A view of the next n bytes, valid until the next read from a pulling
  // reader (which may move its buffer).
  bool bytes(size_t n, std::string_view* v) {
    if (!need(n)) return false;
    *v = d_.substr(at_, n);
    at_ += n;
    return true;
  }
  bool skip(size_t n) {
    std::string_view ignored;
    return bytes(n, &ignored);
  }
  // A view of what follows, at least one byte and at most n: of a pulling
  // reader, what its packets hold now (a packet is pulled when none is
  // left). It first drops the bytes already read, so no view of them may
  // be held; the token under way still counts them.
  bool piece(size_t n, std::string_view* v) {
    if (pull_) drop();
    if (n == 0 || !need(1)) return false;
    *v = d_.substr(at_, std::min(n, left()));
    at_ += v->size();
    return true;
  }
  // A pulling reader drops the bytes already read (no view of them may be
  // held): called between tokens.
  void compact() {
    if (!pull_) return;
    drop();
    dropped_ = 0;
  }
  // Why a pulling reader ran short, beyond the message's end.
  bool pullFailed() const { return pullFailed_; }
  bool tokenTooLarge() const { return tooLarge_; }
  // Text of `chars` UTF-16 code units after a one- or two-byte count.
  bool bVarchar(std::string* s) {
    uint8_t n;
    std::string_view raw;
    if (!u8(&n) || !bytes(size_t{n} * 2, &raw)) return false;
    *s = Utf8(raw);
    return true;
  }
  bool usVarchar(std::string* s) {
    uint16_t n;
    std::string_view raw;
    if (!u16(&n) || !bytes(size_t{n} * 2, &raw)) return false;
    *s = Utf8(raw);
    return true;
  }

 private:
  void drop() {
    dropped_ += at_;
    buf_.erase(0, at_);
    at_ = 0;
    d_ = buf_;
  }
  bool need(size_t n) {
    while (left() < n) {
      if (!pull_ || last_ || pullFailed_) return false;
      if (dropped_ + at_ + n > kMaxReply) {
        tooLarge_ = true;
        return false;
      }
      auto got = pull_(&buf_);
      if (!got) {
        pullFailed_ = true;
        return false;
      }
      last_ = *got;
      d_ = buf_;
    }
    return true;
  }

  std::string_view d_;
  size_t at_ = 0;
  ReplyReader::NextPacket pull_;
  std::string buf_;
  size_t dropped_ = 0;  // bytes of the token under way dropped already
  bool last_ = false, pullFailed_ = false, tooLarge_ = false;
};

// ---- values as text ----

constexpr int64_t kDaysTo1900 = -25567;     // 1900-01-01 from 1970-01-01
constexpr int64_t kDaysToYear1 = -719162;   // 0001-01-01 from 1970-01-01

// A day and the nanoseconds into it, at an offset (none or 0: UTC), as
// times of the engine's rows read: as many fraction digits as needed.
std::string timestamp(int64_t unixDays, uint64_t nanosOfDay, std::optional<int> offsetMinutes) {
  const CivilTime t = CivilFromUnix(unixDays * 86400 + static_cast<int64_t>(nanosOfDay / 1000000000),
                                    static_cast<uint32_t>(nanosOfDay % 1000000000));
  const bool utc = !offsetMinutes || *offsetMinutes == 0;
  return Rfc3339(t, kShortestFraction, utc ? Zone::Utc() : Zone::Offset(*offsetMinutes));
}

uint64_t leUint(std::string_view b) {
  uint64_t v = 0;
  for (size_t i = b.size(); i-- > 0;) v = (v << 8) | uint8_t(b[i]);
  return v;
}

constexpr uint64_t kPow10[] = {1,         10,         100,         1000,         10000,        100000,
                               1000000,   10000000,   100000000,   1000000000};

// A time of `scale` digits as nanoseconds of the day.
bool timeNanos(std::string_view b, uint8_t scale, uint64_t* out) {
  if (scale > 7) return false;
  const uint64_t units = leUint(b);
  *out = units * kPow10[9 - scale];
  return *out < uint64_t{86400} * 1000000000;
}

// The byte length of a time of `scale` digits.
size_t timeLen(uint8_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

std::string decimalText(unsigned __int128 v, bool negative, unsigned scale) {
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  if (scale > 0) {
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - scale, 1, '.');
  }
  return (negative && digits.find_first_not_of("0.") != std::string::npos ? "-" : "") + digits;
}

std::string money(int64_t v) {
  const bool neg = v < 0;
  const unsigned __int128 mag = neg ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  return decimalText(mag, neg, 4);
}

template <class T>
std::string shortest(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string guidText(std::string_view b) {
  static constexpr int order[] = {3, 2, 1, 0, -1, 5, 4, -1, 7, 6, -1, 8, 9, -1, 10, 11, 12, 13, 14, 15};
  std::string out;
  for (int i : order) {
    if (i < 0) {
      out += '-';
      continue;
    }
    out += fmt::format("{:02X}", uint8_t(b[static_cast<size_t>(i)]));
  }
  return out;
}

// The Windows code page of a collation: from its SQL sort order when it has
// one, else from the locale of its Windows collation (the language and,
// where a language is written in more than one script, the script of its
// sublanguage; the four bits above the language id name a sort order only).
unsigned codePage(uint32_t collation, uint8_t sortId) {
  if (sortId != 0) {
    if (sortId >= 30 && sortId <= 34) return 437;
    if ((sortId >= 40 && sortId <= 49) || (sortId >= 55 && sortId <= 61)) return 850;
    if (sortId >= 80 && sortId <= 96) return 1250;
    if (sortId >= 104 && sortId <= 108) return 1251;
    if (sortId >= 112 && sortId <= 124) return 1253;
    if (sortId >= 128 && sortId <= 130) return 1254;
    if (sortId >= 136 && sortId <= 138) return 1255;
    if (sortId >= 144 && sortId <= 146) return 1256;
    if (sortId >= 152 && sortId <= 160) return 1257;
    return 1252;
  }
  const uint32_t langId = collation & 0xffff;
  switch (langId) {
    case 0x0c1a: case 0x1c1a: case 0x201a: case 0x281a: case 0x301a:
      return 1251;  // Serbian and Bosnian in Cyrillic
    case 0x082c: return 1251;  // Azeri in Cyrillic
    case 0x0443: return 1254;  // Uzbek in Latin
    case 0x0404: case 0x0c04: case 0x1404: return 950;  // Chinese of Taiwan, Hong Kong, Macao
    default: break;
  }
  switch (langId & 0x3ff) {
    case 0x05: case 0x0e: case 0x15: case 0x18: case 0x1a: case 0x1b: case 0x1c: case 0x24: case 0x42:
      return 1250;  // Czech, Hungarian, Polish, Romanian, Croatian and Serbian/Bosnian Latin, Slovak, Albanian,
                    // Slovenian, Turkmen
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2f: case 0x3f: case 0x40: case 0x43: case 0x44: case 0x50:
    case 0x6d: case 0x85:
      return 1251;  // Bulgarian, Russian, Ukrainian, Belarusian, Macedonian, Kazakh, Kyrgyz, Uzbek Cyrillic,
                    // Tatar, Mongolian, Bashkir, Yakut
    case 0x08: return 1253;
    case 0x1f: case 0x2c: return 1254;  // Turkish, Azeri Latin
    case 0x0d: return 1255;
    case 0x01: case 0x20: case 0x29: case 0x80: case 0x8c:
      return 1256;  // Arabic, Urdu, Persian, Uighur, Dari
    case 0x25: case 0x26: case 0x27: return 1257;
    case 0x2a: return 1258;
    case 0x1e: return 874;
    case 0x11: return 932;
    case 0x12: return 949;
    case 0x04: return 936;
    default: return 1252;
  }
}

class Decoder {
 public:
  ~Decoder() {
    for (auto& [cp, cd] : iconvs_) {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  }

  // Text of a code page as UTF-8 (the bytes themselves, when they are
  // UTF-8 or ASCII already).
  std::string narrow(std::string b, const Column& c) {
    if (c.collation & (1u << 26)) return b;  // a UTF-8 collation
    const unsigned cp = codePage(c.collation, c.sortId);
    if (cp == 1252 || cp == 437 || cp == 850) {
      bool ascii = true;
      for (char ch : b) ascii = ascii && uint8_t(ch) < 0x80;
      if (ascii) return b;
    }
    auto [it, added] = iconvs_.try_emplace(cp, reinterpret_cast<iconv_t>(-1));
    if (added) it->second = iconv_open("UTF-8", ("CP" + std::to_string(cp)).c_str());
    if (it->second == reinterpret_cast<iconv_t>(-1)) return latin1(b);
    if (cp != 1258) return convert(it->second, b);
    // Code page 1258 has few letters with their tone: a tone mark byte
    // follows its letter, and is its own character, as the code page's
    // chart gives it. The converter here would join a letter and the mark
    // after it into one character, so each byte is converted alone.
    if (chart1258_.empty()) {
      for (int i = 0; i < 256; ++i) {
        const char byte = static_cast<char>(i);
        chart1258_.push_back(convert(it->second, std::string_view(&byte, 1)));
      }
    }
    std::string chart;
    chart.reserve(b.size() * 2);
    for (char ch : b) chart += chart1258_[uint8_t(ch)];
    return chart;
  }

 private:
  static std::string convert(iconv_t cd, std::string_view b) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char* in = const_cast<char*>(b.data());
    size_t inLeft = b.size();
    char buf[1024];
    // A converter may hold back the last character until it knows that no
    // combining mark follows (those of code pages 1255 and 1258 do): a
    // flush writes it, at the end and before a byte the code page does not
    // map.
    const auto flush = [&] {
      char* o = buf;
      size_t oLeft = sizeof buf;
      iconv(cd, nullptr, nullptr, &o, &oLeft);
      out.append(buf, static_cast<size_t>(o - buf));
    };
    while (inLeft > 0) {
      char* o = buf;
      size_t oLeft = sizeof buf;
      const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
      out.append(buf, static_cast<size_t>(o - buf));
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
        flush();
        out += "\xef\xbf\xbd";  // a byte the code page does not map
        ++in;
        --inLeft;
      }
    }
    flush();
    return out;
  }
  static std::string latin1(std::string_view b) {
    std::string o;
    for (char ch : b) appendUtf8(o, uint8_t(ch));
    return o;
  }
  std::vector<std::string> chart1258_;  // the UTF-8 of each byte alone
  std::map<unsigned, iconv_t> iconvs_;
};

Result<std::string> valueText(const Column& c, std::string_view b, Decoder& dec) {
  auto wrongLength = [&]() -> Result<std::string> {
    return Fail("malformed reply: a value of {} bytes for column \"{}\" of type 0x{:02x}", b.size(), c.name, c.type);
  };
  switch (c.type) {
    case 0x30:  // tinyint
    case 0x34:
    case 0x38:
    case 0x7f:
    case 0x26: {  // intn
      if (c.type == 0x30 || (c.type == 0x26 && b.size() == 1)) {
        if (b.size() != 1) return wrongLength();
        return std::to_string(uint8_t(b[0]));
      }
      if (b.size() == 2) return std::to_string(int16_t(leUint(b)));
      if (b.size() == 4) return std::to_string(int32_t(leUint(b)));
      if (b.size() == 8) return std::to_string(int64_t(leUint(b)));
      return wrongLength();
    }
    case 0x32:
    case 0x68:  // bit
      if (b.size() != 1) return wrongLength();
      return std::string(b[0] != 0 ? "1" : "0");
    case 0x3b:
    case 0x3e:
    case 0x6d: {  // real, float
      if (b.size() == 4) {
        float f;
        const uint32_t bits = static_cast<uint32_t>(leUint(b));
        std::memcpy(&f, &bits, 4);
        return shortest(f);
      }
      if (b.size() == 8) {
        double d;
        const uint64_t bits = leUint(b);
        std::memcpy(&d, &bits, 8);
        return shortest(d);
      }
      return wrongLength();
    }
    case 0x7a:
    case 0x3c:
    case 0x6e: {  // smallmoney, money
      if (b.size() == 4) return money(int32_t(leUint(b)));
      if (b.size() == 8) {
        const uint64_t hi = leUint(b.substr(0, 4)), lo = leUint(b.substr(4, 4));
        return money(static_cast<int64_t>((hi << 32) | lo));
      }
      return wrongLength();
    }
    case 0x6a:
    case 0x6c:
    case 0x37:
    case 0x3f: {  // decimal, numeric
      if (b.size() < 2 || b.size() > 17) return wrongLength();
      unsigned __int128 v = 0;
      for (size_t i = b.size(); i-- > 1;) v = (v << 8) | uint8_t(b[i]);
      if (c.scale > 38) return Fail("malformed reply: decimal scale {} of column \"{}\"", c.scale, c.name);
      return decimalText(v, b[0] == 0, c.scale);
    }
    case 0x3a:
    case 0x3d:
    case 0x6f: {  // smalldatetime, datetime
      if (b.size() == 4) {
        const uint64_t days = leUint(b.substr(0, 2)), minutes = leUint(b.substr(2, 2));
        if (minutes >= 1440) return wrongLength();
        return timestamp(kDaysTo1900 + static_cast<int64_t>(days), minutes * 60 * 1000000000, std::nullopt);
      }
      if (b.size() == 8) {
        const int64_t days = int32_t(leUint(b.substr(0, 4)));
        const uint64_t ticks = leUint(b.substr(4, 4));  // 300ths of a second
        const uint64_t ms = (ticks * 20 + 3) / 6;
        if (ms >= uint64_t{86400} * 1000) return wrongLength();
        return timestamp(kDaysTo1900 + days, ms * 1000000, std::nullopt);
      }
      return wrongLength();
    }
    case 0x28:  // date
      if (b.size() != 3) return wrongLength();
      return timestamp(kDaysToYear1 + static_cast<int64_t>(leUint(b)), 0, std::nullopt);
    case 0x29:
    case 0x2a:
    case 0x2b: {  // time, datetime2, datetimeoffset
      const size_t tl = timeLen(c.scale);
      const size_t want = tl + (c.type == 0x29 ? 0 : 3) + (c.type == 0x2b ? 2 : 0);
      uint64_t nanos;
      if (b.size() != want) return wrongLength();
      if (!timeNanos(b.substr(0, tl), c.scale, &nanos)) return wrongLength();
      if (c.type == 0x29) return timestamp(kDaysToYear1, nanos, std::nullopt);
      int64_t days = kDaysToYear1 + static_cast<int64_t>(leUint(b.substr(tl, 3)));
      if (c.type == 0x2a) return timestamp(days, nanos, std::nullopt);
      // Stored in UTC; shown at its own offset.
      const int offset = int16_t(leUint(b.substr(tl + 3, 2)));
      if (offset < -14 * 60 || offset > 14 * 60) return wrongLength();
      int64_t local = static_cast<int64_t>(nanos) + int64_t{offset} * 60 * 1000000000;
      constexpr int64_t kDay = int64_t{86400} * 1000000000;
      if (local < 0) {
        local += kDay;
        --days;
      } else if (local >= kDay) {
        local -= kDay;
        ++days;
      }
      return timestamp(days, static_cast<uint64_t>(local), offset);
    }
    case 0x24:  // uniqueidentifier
      if (b.size() != 16) return wrongLength();
      return guidText(b);
    case 0xa5:
    case 0xad:
    case 0x22:
    case 0xf0:  // binary, image, CLR types: their bytes
      return std::string(b);
    case 0xa7:
    case 0xaf:
    case 0x23:  // varchar, char, text
      return dec.narrow(std::string(b), c);
    case 0xe7:
    case 0xef:
    case 0x63:
    case 0xf1:  // nvarchar, nchar, ntext, xml
      if (b.size() % 2 != 0) return wrongLength();
      return Utf8(b);
    default:
      return Fail("malformed reply: column \"{}\" has the unknown type 0x{:02x}", c.name, c.type);
  }
}

// TYPE_INFO of a column (or of a variant's base type with its properties).
Result<void> readTypeInfo(Reader& r, Column& c, bool variant) {
  uint32_t fixed;
  if (isFixed(c.type, &fixed)) {
    c.maxLen = fixed;
    return {};
  }
  auto bad = [&]() -> Result<void> { return Fail("malformed reply: truncated type of column \"{}\"", c.name); };
  uint8_t b8;
  uint16_t b16;
  uint32_t b32;
  auto collation = [&]() {
    std::string_view coll;
    if (!r.bytes(5, &coll)) return false;
    c.collation = static_cast<uint32_t>(leUint(coll.substr(0, 4)));
    c.sortId = uint8_t(coll[4]);
    return true;
  };
  switch (c.type) {
    case 0x24: case 0x26: case 0x68: case 0x6d: case 0x6e: case 0x6f:
      if (variant) return {};
      if (!r.u8(&b8)) return bad();
      c.maxLen = b8;
      return {};
    case 0x6a: case 0x6c: case 0x37: case 0x3f:
      if (!variant) {
        if (!r.u8(&b8)) return bad();
        c.maxLen = b8;
      }
      if (!r.u8(&c.precision) || !r.u8(&c.scale)) return bad();
      return {};
    case 0x28:
      return {};
    case 0x29: case 0x2a: case 0x2b:
      if (!r.u8(&c.scale)) return bad();
      if (c.scale > 7) return Fail("malformed reply: time scale {} of column \"{}\"", c.scale, c.name);
      return {};
    case 0xa5: case 0xad:
      if (!r.u16(&b16)) return bad();
      c.maxLen = b16;
      c.plp = b16 == 0xffff && !variant;
      return {};
    case 0xa7: case 0xaf: case 0xe7: case 0xef:
      if (!r.u16(&b16) || !collation()) return bad();
      c.maxLen = b16;
      c.plp = b16 == 0xffff && !variant;
      return {};
    case 0x22: case 0x23: case 0x63: {
      if (variant || !r.u32(&b32)) return bad();
      c.maxLen = b32;
      if (c.type != 0x22 && !collation()) return bad();
      uint8_t parts;
      if (!r.u8(&parts)) return bad();
      for (unsigned i = 0; i < parts; ++i) {
        std::string ignored;
        if (!r.usVarchar(&ignored)) return bad();
      }
      return {};
    }
    case 0xf1: {
      if (variant || !r.u8(&b8)) return bad();
      if (b8 != 0) {
        std::string ignored;
        if (!r.bVarchar(&ignored) || !r.bVarchar(&ignored) || !r.usVarchar(&ignored)) return bad();
      }
      c.plp = true;
      return {};
    }
    case 0xf0: {
      std::string ignored;
      if (variant || !r.u16(&b16) || !r.bVarchar(&ignored) || !r.bVarchar(&ignored) || !r.bVarchar(&ignored) ||
          !r.usVarchar(&ignored))
        return bad();
      c.plp = true;
      return {};
    }
    case 0x62:
      if (variant || !r.u32(&b32)) return bad();
      c.maxLen = b32;
      return {};
    default:
      return Fail("malformed reply: column \"{}\" has the unknown type 0x{:02x}", c.name, c.type);
  }
}

class Parser {
 public:
  explicit Parser(std::string_view d) : r_(d) {}
  // Rows of the first result set handed over one by one (nextRow).
  Parser(ReplyReader::NextPacket pull, ReadLimits limits)
      : r_(std::move(pull)), streaming_(true), limits_(limits) {}

  // Streaming: the tokens up to the first result set's columns, or the
  // whole reply when it has none.
  Result<void> start() {
    while (!out_.hasResult) {
      r_.compact();
      if (r_.empty()) return finish();
      uint8_t token = 0;
      if (!r_.u8(&token)) return Fail("malformed reply: truncated token");
      MORVELIN_TRY_VOID(one(token));
    }
    return {};
  }
  // Streaming: the first result set's next row; nullopt once the reply has
  // been read to its end.
  Result<std::optional<std::vector<std::optional<std::string>>>> nextRow() {
    while (!row_) {
      if (cut_) return Fail("the rows passed the limit of {} bytes and were read no further", limits_.maxBytes);
      if (ended_) return std::nullopt;
      r_.compact();
      if (r_.empty()) {
        MORVELIN_TRY_VOID(finish());
        return std::nullopt;
      }
      uint8_t token = 0;
      if (!r_.u8(&token)) return Fail("malformed reply: truncated token");
      MORVELIN_TRY_VOID(one(token));
    }
    auto row = std::move(row_);
    row_.reset();
    return row;
  }
  const Reply& reply() const { return out_; }
  const Reader& reader() const { return r_; }

  Result<Reply> run() {
    while (!r_.empty()) {
      uint8_t token = 0;
      if (!r_.u8(&token)) return Fail("malformed reply: truncated token");
      MORVELIN_TRY_VOID(one(token));
    }
    if (inResult_) MORVELIN_TRY_VOID(endResult(std::nullopt));
    return std::move(out_);
  }

 private:
  Result<void> truncated(const char* what) { return Fail("malformed reply: truncated {} token", what); }

  Result<void> one(uint8_t token) {
    switch (token) {
      case 0x81: return colMetadata();
      case 0xd1: return row(false);
      case 0xd2: return row(true);
      case 0xfd: case 0xfe: case 0xff: return done();
      case 0xaa: case 0xab: return message(token == 0xaa);
      case 0xad: return loginAck();
      case 0xe3: return envChange();
      case 0xae: return featureExtAck();
      case 0x79: return r_.skip(4) ? Result<void>{} : truncated("return status");
      case 0xee: case 0xe4: {  // FEDAUTHINFO, SESSIONSTATE: a four-byte length
        uint32_t n;
        if (!r_.u32(&n) || !r_.skip(n)) return truncated("session");
        return {};
      }
      case 0xa9: case 0xa5: case 0xa4: case 0xed: {  // ORDER, COLINFO, TABNAME, SSPI
        MORVELIN_TRY_VOID(tokenBody("column information"));
        return {};
      }
      default:
        return Fail("malformed reply: unknown token 0x{:02x}", token);
    }
  }

  Result<void> colMetadata() {
    if (inResult_) MORVELIN_TRY_VOID(endResult(std::nullopt));
    uint16_t n;
    if (!r_.u16(&n)) return truncated("column metadata");
    cols_.clear();
    if (n == 0xffff) return {};  // no columns
    for (unsigned i = 0; i < n; ++i) {
      Column c;
      uint32_t userType;
      uint16_t flags;
      if (!r_.u32(&userType) || !r_.u16(&flags) || !r_.u8(&c.type)) return truncated("column metadata");
      MORVELIN_TRY_VOID(readTypeInfo(r_, c, false));
      if (!r_.bVarchar(&c.name)) return truncated("column metadata");
      cols_.push_back(std::move(c));
    }
    inResult_ = true;
    rowsInSet_ = 0;
    if (!out_.hasResult) {
      out_.hasResult = true;
      for (const auto& c : cols_) {
        out_.columns.push_back(c.name);
        out_.kinds.push_back(KindOfType(c.type));
      }
    }
    return {};
  }

  Result<void> value(const Column& c, std::optional<std::string>* out) {
    std::string_view b;
    switch (lenKind(c)) {
      case LenKind::Fixed:
        if (c.type == 0x1f) return {};
        if (!r_.bytes(c.maxLen, &b)) return truncated("row");
        break;
      case LenKind::Byte: case LenKind::Date: {
        uint8_t n;
        if (!r_.u8(&n) || !r_.bytes(n, &b)) return truncated("row");
        if (n == 0) return {};
        break;
      }
      case LenKind::Short: {
        uint16_t n;
        if (!r_.u16(&n)) return truncated("row");
        if (n == 0xffff) return {};
        if (!r_.bytes(n, &b)) return truncated("row");
        break;
      }
      case LenKind::Long: {
        uint8_t ptr;
        uint32_t n;
        if (!r_.u8(&ptr)) return truncated("row");
        if (ptr == 0) return {};
        if (!r_.skip(size_t{ptr} + 8) || !r_.u32(&n)) return truncated("row");
        if (!streaming_ && n > r_.left()) return truncated("row");
        LongValue v(c);
        MORVELIN_TRY(whole, longBytes(n, v));
        return longText(c, v, whole, out);
      }
      case LenKind::Plp: {
        constexpr uint64_t kUnknown = ~uint64_t{0} - 1;
        uint64_t total;
        if (!r_.u64(&total)) return truncated("row");
        if (total == ~uint64_t{0}) return {};
        // (A pulling reader holds only part of the value yet; its chunks
        // are checked as they come.)
        if (!streaming_ && total != kUnknown && total > r_.left()) return truncated("row");
        LongValue v(c);
        for (;;) {
          uint32_t n;
          if (!r_.u32(&n)) return truncated("row");
          if (n == 0) break;
          MORVELIN_TRY(whole, longBytes(n, v));
          if (!whole) return longText(c, v, false, out);
        }
        if (total != kUnknown && v.raw != total)
          return Fail("malformed reply: column \"{}\" announced {} bytes and sent {}", c.name, total, v.raw);
        return longText(c, v, true, out);
      }
      case LenKind::Variant: {
        uint32_t n;
        if (!r_.u32(&n)) return truncated("row");
        if (n == 0) return {};
        std::string_view whole;
        if (!r_.bytes(n, &whole)) return truncated("row");
        Reader v(whole);
        Column base;
        base.name = c.name;
        uint8_t props;
        if (!v.u8(&base.type) || !v.u8(&props) || props > v.left()) return truncated("row");
        std::string_view propBytes;
        v.bytes(props, &propBytes);
        Reader pr(propBytes);
        MORVELIN_TRY_VOID(readTypeInfo(pr, base, true));
        std::string_view data;
        v.bytes(v.left(), &data);
        MORVELIN_TRY(text, valueText(base, data, dec_));
        *out = std::move(text);
        return {};
      }
    }
    MORVELIN_TRY(text, valueText(c, b, dec_));
    *out = std::move(text);
    return {};
  }

  Result<void> row(bool nullBitmap) {
    if (!inResult_) return Fail("malformed reply: a row without column metadata");
    std::string_view bitmapView;
    if (nullBitmap && !r_.bytes((cols_.size() + 7) / 8, &bitmapView)) return truncated("row");
    const std::string bitmap(bitmapView);  // a pulling reader's views end with its next read
    std::vector<std::optional<std::string>> vals(cols_.size());
    rowBytes_ = 0;
    for (size_t i = 0; i < cols_.size() && !cut_; ++i) {
      if (nullBitmap && (uint8_t(bitmap[i / 8]) >> (i % 8)) & 1) continue;
      MORVELIN_TRY_VOID(value(cols_[i], &vals[i]));
      rowBytes_ += vals[i] ? vals[i]->size() : 0;
      // Past the byte limit the reply is read no further.
      if (passed(0)) cut_ = true;
    }
    resultBytes_ += rowBytes_;
    // Rows handed over one by one are held one at a time.
    if (streaming_) decoded_ = 0;
    decoded_ += 16 + 40 * vals.size();
    for (const auto& v : vals) decoded_ += v ? v->size() : 0;
    if (decoded_ > kMaxDecoded) return Fail("malformed reply: the rows take more than {} bytes", kMaxDecoded);
    ++rowsInSet_;
    if (firstSet_ && streaming_) row_ = std::move(vals);
    else if (firstSet_) out_.rows.push_back(std::move(vals));
    return {};
  }

  // A long value's text as it is read: wide text turned into UTF-8 as it
  // comes, other bytes appended once (a code page's text is converted at
  // its end).
  struct LongValue {
    explicit LongValue(const Column& c)
        : wide(c.type == 0xe7 || c.type == 0xef || c.type == 0x63 || c.type == 0xf1), w(&text) {}
    const bool wide;
    std::string text;
    WideText w;
    uint64_t raw = 0;  // bytes read
  };

  // Reads n more bytes of a long value piece by piece: false when the byte
  // limit ended it first.
  Result<bool> longBytes(uint64_t n, LongValue& v) {
    while (n > 0) {
      std::string_view p;
      if (!r_.piece(static_cast<size_t>(std::min<uint64_t>(n, kMaxReply)), &p)) return Fail(truncated("row").error());
      n -= p.size();
      v.raw += p.size();
      if (v.wide) {
        v.w.add(p);
      } else {
        v.text.append(p);
      }
      if (passed(v.text.size())) {
        cut_ = true;
        return false;
      }
    }
    return true;
  }

  // The text of a long value read (`whole`: to its end).
  Result<void> longText(const Column& c, LongValue& v, bool whole, std::optional<std::string>* out) {
    if (v.wide) {
      if (whole && v.raw % 2 != 0)
        return Fail("malformed reply: a value of {} bytes for column \"{}\" of type 0x{:02x}", v.raw, c.name, c.type);
      v.w.finish();
      *out = std::move(v.text);
      return {};
    }
    if (c.type == 0xa7 || c.type == 0xaf || c.type == 0x23) {
      *out = dec_.narrow(std::move(v.text), c);
      return {};
    }
    if (c.type == 0xa5 || c.type == 0xad || c.type == 0x22 || c.type == 0xf0) {
      *out = std::move(v.text);
      return {};
    }
    return Fail("malformed reply: column \"{}\" has the unknown type 0x{:02x}", c.name, c.type);
  }

  // Whether the first result set's text, with `more` bytes of the value
  // under way, passes the byte limit of a reply read row by row.
  bool passed(size_t more) const {
    return streaming_ && firstSet_ && limits_.maxBytes > 0 && resultBytes_ + rowBytes_ + more > limits_.maxBytes;
  }

  // The end of a result set; a DONE that counts its rows must count those sent.
  Result<void> endResult(std::optional<uint64_t> counted) {
    if (counted && *counted != rowsInSet_)
      return Fail("malformed reply: the server counted {} rows and sent {}", *counted, rowsInSet_);
    inResult_ = false;
    firstSet_ = false;
    return {};
  }

  Result<void> done() {
    uint16_t status, cmd;
    uint64_t count;
    if (!r_.u16(&status) || !r_.u16(&cmd) || !r_.u64(&count)) return truncated("done");
    const bool counts = status & 0x10;
    // The count is the server's word: one a signed total cannot hold, or
    // that would carry the total past what it holds, is a lie, not a wrap.
    if (counts && (count > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
                   __builtin_add_overflow(out_.affected, static_cast<int64_t>(count), &out_.affected)))
      return Fail("malformed reply: a row count of {} carries the affected total past {}", count,
                  std::numeric_limits<int64_t>::max());
    if (inResult_) MORVELIN_TRY_VOID(endResult(counts ? std::optional<uint64_t>(count) : std::nullopt));
    return {};
  }

  // The body of a token whose length takes two bytes.
  Result<Reader> tokenBody(const char* what) {
    uint16_t n;
    std::string_view body;
    if (!r_.u16(&n) || !r_.bytes(n, &body)) return std::unexpected(truncated(what).error());
    return Reader(body);
  }

  Result<void> message(bool error) {
    MORVELIN_TRY(m, tokenBody("message"));
    ServerMessage sm;
    uint32_t number;
    if (!m.u32(&number) || !m.u8(&sm.state) || !m.u8(&sm.severity) || !m.usVarchar(&sm.text))
      return truncated("message");
    sm.number = static_cast<int32_t>(number);
    if (error || sm.severity > 10) out_.errors.push_back(std::move(sm));
    return {};
  }

  Result<void> loginAck() {
    MORVELIN_TRY(a, tokenBody("login acknowledgement"));
    uint8_t iface;
    std::string_view version;
    if (!a.u8(&iface) || !a.bytes(4, &version)) return truncated("login acknowledgement");
    out_.loginAck = true;
    out_.tdsVersion = (uint32_t(uint8_t(version[0])) << 24) | (uint32_t(uint8_t(version[1])) << 16) |
                      (uint32_t(uint8_t(version[2])) << 8) | uint8_t(version[3]);
    return {};
  }

  Result<void> envChange() {
    MORVELIN_TRY(e, tokenBody("environment change"));
    uint8_t type;
    if (!e.u8(&type)) return truncated("environment change");
    if (type == 1) {
      std::string db;
      if (!e.bVarchar(&db)) return truncated("environment change");
      out_.database = std::move(db);
    } else if (type == 4) {
      std::string size;
      if (!e.bVarchar(&size)) return truncated("environment change");
      uint32_t v = 0;
      auto [p, ec] = std::from_chars(size.data(), size.data() + size.size(), v);
      if (ec != std::errc() || p != size.data() + size.size() || v < 512 || v > 32767)
        return Fail("malformed reply: packet size \"{}\"", size);
      out_.packetSize = v;
    } else if (type == 20) {
      uint16_t len, port;
      uint8_t protocol;
      Reply::Route route;
      if (!e.u16(&len) || len > e.left() || !e.u8(&protocol) || !e.u16(&port) || !e.usVarchar(&route.server))
        return truncated("routing");
      if (protocol != 0 || port == 0 || route.server.empty()) return Fail("malformed reply: unusable routing");
      route.port = port;
      out_.routing = std::move(route);
    }
    return {};
  }

  Result<void> featureExtAck() {
    for (;;) {
      uint8_t id;
      if (!r_.u8(&id)) return truncated("feature acknowledgement");
      if (id == 0xff) return {};
      uint32_t n;
      if (!r_.u32(&n) || !r_.skip(n)) return truncated("feature acknowledgement");
      if (id == 0x02) out_.fedAuthAck = true;
    }
  }

  // The end of the reply (or of the packets that could be read).
  Result<void> finish() {
    if (r_.pullFailed() || r_.tokenTooLarge()) return truncated("reply");
    ended_ = true;
    if (inResult_) MORVELIN_TRY_VOID(endResult(std::nullopt));
    return {};
  }

  Reader r_;
  bool streaming_ = false, ended_ = false;
  const ReadLimits limits_;
  size_t resultBytes_ = 0, rowBytes_ = 0;  // text of the first result set's rows, and of the row under way
  bool cut_ = false;                        // the byte limit ended the read
  std::optional<std::vector<std::optional<std::string>>> row_;
  Reply out_;
  Decoder dec_;
  std::vector<Column> cols_;
  bool inResult_ = false, firstSet_ = true;
  uint64_t rowsInSet_ = 0;
  size_t decoded_ = 0;
};

}  // namespace

Result<Reply> ParseReply(std::string_view data) { return Parser(data).run(); }

struct ReplyReader::State {
  State(NextPacket pull, ReadLimits limits) : parser(std::move(pull), limits) {}
  Parser parser;
};

ReplyReader::ReplyReader(NextPacket next, ReadLimits limits)
    : state_(std::make_unique<State>(std::move(next), limits)) {}
ReplyReader::~ReplyReader() = default;

// A parse that ran short because a packet could not be read is the
// transport's failure, not a malformed reply: the puller gives its reason.
Result<void> ReplyReader::Start() {
  auto r = state_->parser.start();
  if (!r) return Fail(shortReason(r.error()));
  return {};
}

const Reply& ReplyReader::Head() const { return state_->parser.reply(); }

Result<std::optional<std::vector<std::optional<std::string>>>> ReplyReader::NextRow() {
  auto r = state_->parser.nextRow();
  if (!r) return Fail(shortReason(r.error()));
  return r;
}

Error ReplyReader::shortReason(const Error& parseError) const {
  const Reader& r = state_->parser.reader();
  if (r.pullFailed()) return Error(kPullFailed);
  if (r.tokenTooLarge()) return Errorf("a row takes more than {} bytes", kMaxReply);
  return parseError;
}

}  // namespace morvelin::sqldb::tds
